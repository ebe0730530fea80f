// The line window: the modules of a line file (or of the scan window's list), one
// row each with its station, hardware id, last poll, status and the 20 channels'
// values, the tags and limits in the cells' tooltips; every module polled in turn
// at an interval, the line recorded to CSV, all modules backed up, the line's
// report, tags and limits edited and saved, and new modules given their places
// one after another. It works through client/, the code of the command line's
// --line commands.
#pragma once

#include "Dialogs.h"
#include "LineFile.h"
#include "LinePoll.h"
#include "WatchCsv.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;
class LineTrend;

namespace client {
class ModuleClient;
struct FoundModule;
} // namespace client

class LineWindow : public QWidget
{
    Q_OBJECT
public:
    explicit LineWindow(Dialogs dialogs, QWidget *parent = nullptr);
    ~LineWindow() override;

    // Reads a line file; a damaged one is told and the window keeps its line.
    bool openLine(const QString &path);
    // Asks for a file and writes the line there (tags and limits as edited).
    void saveLine();
    bool saveLineTo(const QString &path);
    // The modules a scan found (collisions left out, with a message).
    void takeScan(const QList<client::FoundModule> &found);
    // Where 取自扫描结果 takes the modules from (the scan window's list).
    void setScanSource(std::function<QList<client::FoundModule>()> source)
    {
        m_scanSource = std::move(source);
    }
    void setLine(const client::Line &line, const QString &path = {});
    const client::Line &line() const { return m_line; }
    QString linePath() const { return m_path; }

    // Tag and limits of a channel (1..20) of the row'th module.
    void setChannelPlan(int row, int channel, const QString &tag, std::optional<double> low,
                        std::optional<double> high);

    void startPolling();
    void stopPolling();
    bool polling() const;
    // Asks for a file; the line's rows go there from the next poll on.
    void startRecording();
    bool startRecordingTo(const QString &path, client::Rotation rotation);
    void stopRecording();
    bool recording() const;

    // Asks for a folder (or takes `dir`) and backs up every module there.
    void backupAll(const QString &dir = {});
    // Asks for a file (or takes `path`) and writes the line's report there.
    void writeReport(const QString &path = {});
    // The next module without a hardware id gets its place: the new module is
    // alone on the line at station 1, 9600 8N1.
    void assignNext();

    // The trend of chosen channels of the line's modules, fed by every poll from
    // the first time it is opened on (its window, shown and raised).
    LineTrend *openTrend();
    LineTrend *trend() const { return m_trend; }
    // A reading of a module, as the round's poll gives it: its row, the
    // recording and the trend take it.
    void showReading(const client::ModuleReading &reading);

    QTableWidget *table() const { return m_table; }
    QString statusText() const;

signals:
    // A poll, backup, report or assignment ended (for tests and the status bar).
    void roundDone();
    void backupDone();
    void reportDone();
    void assignDone(bool ok);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildRows();
    void paintChannelTips(int row);
    void poll();
    bool openClient();
    void setBusy(bool busy);
    void editChannel(int row, int column);
    void updateStatus();

    Dialogs m_dialogs;
    client::Line m_line;
    QString m_path;
    std::unique_ptr<client::ModuleClient> m_client;
    std::function<void()> m_cancel; // of the round, backup or assignment on the line
    QTimer *m_timer;
    client::WatchRecorder m_recorder;
    bool m_busy = false; // a round, backup, report or assignment is on the line
    int m_polls = 0;
    int m_misses = 0;
    QString m_lastMessage;
    client::Error m_openError; // why openClient() did not open

    std::function<QList<client::FoundModule>()> m_scanSource;
    QPushButton *m_fromScan;
    QLineEdit *m_port;
    QDoubleSpinBox *m_interval;
    QComboBox *m_rotation;
    QPushButton *m_pollButton;
    QPushButton *m_recordButton;
    QPushButton *m_backupButton;
    QPushButton *m_reportButton;
    QPushButton *m_assignButton;
    QPushButton *m_trendButton;
    LineTrend *m_trend = nullptr;
    QTableWidget *m_table;
    QLabel *m_status;
};
