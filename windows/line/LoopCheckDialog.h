// The loop check dialog of the line window: the 20 channels of a module of the
// line watched while the engineer warms (or cools) one sensor, the channel that
// moved named against the one expected, its input type and reading against the
// plan, and each check kept in the line's record, as the command line's loopcheck.
#pragma once

#include "client/line/LineFile.h"
#include "client/line/Record.h"
#include "windows/shared/Dialogs.h"

#include <QDialog>
#include <QElapsedTimer>

#include <functional>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

namespace client {
class ModuleClient;
}

class LoopCheckDialog : public QDialog
{
    Q_OBJECT
public:
    // The client is open and stays the caller's; the dialog sets its station.
    // linePath: the line file whose record takes the checks (empty: none kept).
    // module: the line's module proposed; channel 1..20 expected, 0 for any.
    LoopCheckDialog(client::ModuleClient &client, const client::Line &line, const QString &linePath,
                    int module, int channel, Dialogs dialogs, QWidget *parent = nullptr);
    ~LoopCheckDialog() override;

    // Reads the expected channel's input type where it is planned, then watches.
    void start();
    // Stops the watch; nothing of it is kept.
    void stop();
    bool watching() const { return m_watching; }

    void setModule(int module);
    void setExpectedChannel(int channel); // 0: any channel
    int expectedChannel() const;

    // The checks of this dialog, the last one last.
    const QList<client::LoopCheck> &checks() const { return m_checks; }
    QTableWidget *results() const { return m_results; }
    QString statusText() const;
    QString resultText() const;

signals:
    // A check ended (pass or fail) or stopped.
    void checkDone();

protected:
    void reject() override;

private:
    void watch(const client::LineModule &m, std::optional<int> expected,
               std::optional<bool> typeAsPlanned);
    void finish(client::LoopCheck check);
    void setWatching(bool on);
    void say(const QString &text, bool problem = false);
    QString label(const client::LineModule &m, int channel) const;
    const client::LineModule &module() const;

    client::ModuleClient &m_client;
    client::Line m_line;
    QString m_linePath;
    Dialogs m_dialogs;
    QString m_recordProblem;
    QList<client::LoopCheck> m_checks;
    std::function<void()> m_stop;
    int m_run = 0; // the watch whose answers count
    bool m_watching = false;
    QElapsedTimer m_since;
    QString m_watchingText; // what the engineer is asked to do, shown with the time waited
    QTimer *m_clock;

    QComboBox *m_module;
    QComboBox *m_channel;
    QDoubleSpinBox *m_rise;
    QDoubleSpinBox *m_within;
    QDoubleSpinBox *m_interval;
    QLabel *m_recordLine;
    QLabel *m_status;
    QLabel *m_result;
    QTableWidget *m_results;
    QPushButton *m_start;
    QPushButton *m_stopButton;
    QPushButton *m_close;
};
