// The watch window: the module's 20 channels polled at an interval from 0.2 s
// to 1 h and drawn on one time axis; a legend that shows or hides each channel
// and gives its current, lowest and highest value; recording to the CSV of
// `tqm2410-cli watch` (client::WatchRecorder), a new file each hour or day if
// wanted; an earlier recording opened into the chart, or into a window of its
// own while this one polls or records; the chart as a PNG; two markers, each
// showing the values of the poll it stands on. The status bar says in words what the last poll got
// and counts polls and misses. Polling goes on through errors; a port that goes away is opened
// again when it comes back; a port another window takes stops the polling.
#pragma once

#include "client/base/ClientError.h"
#include "client/base/LineSettings.h"
#include "client/line/PollPacer.h"
#include "client/module/ModuleClient.h"
#include "client/records/RecordingReader.h"
#include "client/records/WatchCsv.h"
#include "windows/shared/Dialogs.h"
#include "windows/watch/TrendData.h"

#include <QDateTime>
#include <QImage>
#include <QMainWindow>
#include <QPointer>

#include <deque>
#include <memory>
#include <optional>
#include <utility>

class ConnectionBar;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QTableWidget;
class TrendView;


class WatchWindow : public QMainWindow
{
    Q_OBJECT
public:
    // mainWindow: whose connection fields the window takes when it was never
    // used before, and whose ports it lists (may be null).
    explicit WatchWindow(QWidget *mainWindow, Dialogs dialogs, QWidget *parent = nullptr);
    ~WatchWindow() override;

    client::LineSettings settings() const;
    void setSettings(const client::LineSettings &settings);
    // Seconds between polls, 0.2 to 3600.
    double interval() const;
    void setInterval(double seconds);

    void start();
    void stop();
    bool polling() const;

    // Records every poll from now on; an error (the path cannot be written) is
    // said and nothing records.
    client::Error startRecording(const QString &path,
                                 client::Rotation rotation = client::Rotation::None);
    void stopRecording();
    bool recording() const;
    const client::WatchRecorder &recorder() const { return *m_recorder; }

    // Shows a recording: in this window while it neither polls, records nor holds
    // polls; else in a window of its own (fileViews()), this one going on.
    client::Error openCsv(const QString &path);
    QList<WatchWindow *> fileViews() const;
    // The chart as it is shown with a title (module, station, hardware id), the
    // time range and a legend; as a PNG file.
    QImage exportImage() const;
    bool exportPng(const QString &path);
    // What the chart holds (its polls, or the recording it shows) for a
    // spreadsheet program, as --spreadsheet writes a recording, whole or not at all.
    client::Error exportSpreadsheet(const QString &path);
    // The module the polls or the recording opened come from, as far as known.
    const client::RecordingInfo &moduleInfo() const { return m_info; }

    const TrendData &data() const { return m_data; }
    TrendView &chartView() const { return *m_view; }
    client::ModuleClient &client() const { return *m_client; }
    int polls() const { return m_tally.polls; }
    int misses() const { return m_tally.misses; }
    // What the status bar says of the last poll.
    QString lastPollText() const;
    const client::Error &lastError() const { return m_lastError; }
    QString markerText() const;

    void setChannelShown(int channel, bool shown);

signals:
    // After each poll, answered or not, once it is in the chart (and the file).
    void polled(const client::WatchRow &row);
    void recordingStopped(const client::Error &error);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildUi();
    void poll();
    void learnHardwareId();
    client::RecordingInfo liveInfo() const;
    void pollDone(const QDateTime &time, const client::Result<client::Temperatures> &result);
    void take(const client::WatchRow &row);
    void onPortLost(const client::Error &error);
    void portTaken();
    void updateLegend();
    void updateStatus();
    void updateMarkers();
    void updateRunning();
    void askRecording();
    void askOpenCsv();
    void askExportPng();
    void askExportSpreadsheet();
    // Keeps why a poll got no answer, for the export (the chart holds only that it did not).
    void noteMiss(const client::WatchRow &row);
    QString proposedName(const QString &suffix) const;
    void setLastPoll(const QString &text, bool ok);
    // Shows the polls read from the file (its summary and the info of the module
    // shown) in place of what the window held.
    void showFile(const QString &path, const client::RecordingSummary &file,
                  const client::RecordingInfo &info, TrendData &&data);
    int pollAt(qint64 msecs) const;

    QPointer<QWidget> m_mainWindow;
    Dialogs m_dialogs;
    client::ModuleClient *m_client;
    std::unique_ptr<client::WatchRecorder> m_recorder;
    TrendData m_data;
    std::unique_ptr<client::PollPacer> m_pacer;
    bool m_busy = false;
    bool m_mayTakePort = false; // the next open may take the port from another window
    bool m_fromFile = false;
    // The missed polls the chart holds: when, and why (without the detail).
    std::deque<std::pair<qint64, client::Error>> m_missed;
    QString m_sheetSource; // the recording shown
    std::optional<QString> m_sheetModule; // its module, of a line's recording
    bool m_fileView = false; // a window that only shows a file
    qint64 m_fileSpacingMs = 0; // between the shown file's polls
    QList<QPointer<WatchWindow>> m_fileViews;
    client::RecordingInfo m_info;
    client::PollTally m_tally;
    QString m_lastPoll;
    client::Error m_lastError;

    ConnectionBar *m_line = nullptr;
    QDoubleSpinBox *m_interval = nullptr;
    QPushButton *m_start = nullptr;
    QPushButton *m_stop = nullptr;
    QPushButton *m_record = nullptr;
    QComboBox *m_rotation = nullptr;
    QCheckBox *m_follow = nullptr;
    QCheckBox *m_markers = nullptr;
    TrendView *m_view = nullptr;
    QTableWidget *m_legend = nullptr;
    QLabel *m_markerInfo = nullptr;
    QLabel *m_pollStatus = nullptr;
    QLabel *m_counts = nullptr;
    QLabel *m_recordStatus = nullptr;
};
