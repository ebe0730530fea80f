// The bus scan window: which ports, rates, formats and addresses to try, the
// scan's progress in words with a cancel button, and the modules found, each of
// which can be used: its port, rate, format and address go to the main window's
// fields and to whoever listens to used(). The scan is client::Scanner, the one
// the command line's scan runs.
#pragma once

#include "client/base/LineSettings.h"
#include "client/scan/Scanner.h"
#include "windows/shared/Dialogs.h"

#include <QList>
#include <QWidget>

class FrameMonitor;
class QCheckBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QLineEdit;
class QSpinBox;
class QTableWidget;

class ScanWindow : public QWidget
{
    Q_OBJECT
public:
    // mainWindow: whose connection fields "use" fills (may be null).
    explicit ScanWindow(QWidget *mainWindow, Dialogs dialogs, QWidget *parent = nullptr);
    ~ScanWindow() override;

    // What the choices say, as the scanner takes it.
    client::ScanPlan plan() const;
    // Lists the ports again (every one that exists; those this user may open are
    // ticked).
    void refreshPorts();

    void startScan();
    void cancelScan();
    bool scanning() const;
    // Uses the row'th module found.
    void useModule(int row);
    // Asks for a file and writes the found modules as CSV.
    void saveCsv();

    const QList<client::FoundModule> &foundModules() const { return m_found; }
    client::Scanner &scanner() { return *m_scanner; }
    // The frames of the scan (shown with 帧监视).
    FrameMonitor *monitor() const { return m_monitor; }

signals:
    void used(const client::LineSettings &settings);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onProgress(int step, int steps, const QString &words);
    void onFound(const client::FoundModule &module);
    void onFinished(const client::ScanSummary &summary);
    void addRow(const client::FoundModule &module);
    void fitPortColumn();
    void setRunning(bool running);
    QString countText(const client::ScanSummary &summary) const;

    QWidget *m_mainWindow;
    Dialogs m_dialogs;
    client::Scanner *m_scanner;
    QList<client::FoundModule> m_found;

    QListWidget *m_ports;
    QListWidget *m_bauds;
    QListWidget *m_formats;
    QSpinBox *m_firstAddress;
    QSpinBox *m_lastAddress;
    QCheckBox *m_stopAtFirst;
    QSpinBox *m_margin;
    QLineEdit *m_addresses; // asked at every rate and format
    QPushButton *m_start;
    QPushButton *m_cancel;
    QPushButton *m_save;
    QProgressBar *m_progress;
    QLabel *m_step;
    QTableWidget *m_table;
    QLabel *m_status;
    FrameMonitor *m_monitor;
    QPushButton *m_monitorButton;
};
