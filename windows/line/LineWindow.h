// The line window: the modules of a line file (or of the scan window's list), one
// row each with its station, hardware id, last poll, status and the 20 channels'
// values, the tags and limits in the cells' tooltips; every module polled in turn
// at an interval, the line recorded to CSV, all modules backed up, the line's
// report, tags and limits edited and saved, and new modules given their places
// one after another; each module checked against its plan and the line's events
// kept in its record (LineWindowRecord.cpp). It works through client/, the code
// of the command line's --line commands.
#pragma once

#include "client/line/LineFile.h"
#include "client/line/LinePoll.h"
#include "client/line/PollPacer.h"
#include "client/records/WatchCsv.h"
#include "windows/shared/Dialogs.h"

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
class QTableWidgetItem;
class QUndoStack;
class QBoxLayout;
class QSplitter;
class LineTrend;
class LineWindowMqtt;
class LineWindowSheet;
class FrameMonitor;
class LineEventList;
struct LineRecordParts;
class CalibrationDialog;
class LoopCheckDialog;
class QDialog;

namespace client {
class LineIdentity;
class ModuleClient;
struct FoundModule;
struct LineReportData;
struct ModuleCheck;
struct ModuleConfig;
struct PlanDifference;
struct Record;
struct RecordCheck;
struct RecordEvent;
} // namespace client

class LineWindow : public QWidget
{
    Q_OBJECT
public:
    // What the channel cells show: the last readings, or the plan's tags or
    // limits, edited in place.
    enum class CellView { Values, Tags, Lows, Highs };

    explicit LineWindow(Dialogs dialogs, QWidget *parent = nullptr);
    ~LineWindow() override;

    // Reads a line file; a damaged one is told and the window keeps its line.
    bool openLine(const QString &path);
    // Asks for a file and writes the line there (tags and limits as edited).
    bool saveLine();
    bool saveLineTo(const QString &path);
    // Ctrl+S: to the file the line came from, else as saveLine.
    bool save();
    // The line differs from its file (or has none and was edited).
    bool modified() const;
    // Unsaved changes asked about (save, discard or cancel): false to keep them
    // and stay.
    bool maybeSave();
    // The line file opened or saved last ([Config] LastLineFile), if it still
    // reads; false and the window stays empty otherwise.
    bool reopenLastLine();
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

    // The line as edited (undoable, one step of the undo stack); the rows keep
    // their readings while the modules stay the same.
    void changeLine(const client::Line &after, const QString &what);
    QUndoStack *undoStack() const { return m_undo; }
    // The last edit undone (or the next redone); one that adds, removes or
    // moves modules waits for the line to be quiet.
    void undoOrRedo(bool undo);

    void setCellView(CellView view);
    CellView cellView() const { return m_cellView; }
    // A module after the current row (or at the end): the next free station,
    // named M<station>. Modules are added, removed and moved only while the
    // line is not polled.
    void addModule();
    // The modules of the selected rows.
    void removeModules();
    // The current row's module one place up (-1) or down (+1).
    void moveModule(int delta);
    // Tab-separated text as a spreadsheet copies it, at the current cell: rows
    // of channel ("3", "CH3" or "K2-A CH3"), tag, low and high for the current
    // row's module (or the one named); or, in the tag and limit views, a block
    // of cells from the current one. One undo step; refused whole (false, the
    // status says why) when a cell does not fit.
    bool pasteText(const QString &text);
    // The selected cells as tab-separated text (Ctrl+C), as they are shown.
    QString selectedText() const;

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
    // alone on the line at the settings it holds now, asked for ("1 9600 8N1",
    // the factory's, or those of a module used before).
    void assignNext();
    // The current row's module in the module window: polling stops first, so
    // that the port is free for it.
    void openModuleWindow();
    // Every module's settings against its plan, as check --line: a module that
    // differs is coloured and its differences named in its state and tooltip;
    // the check goes into the line's record.
    void checkPlan();
    // The current row's module, checked again: another module in its place with
    // every planned value (or one whose id the file lacks) has its hardware id
    // written into the line file, after asking, and recorded as adopted.
    void adoptModule();
    // What happened on the line: its record's events and this window's.
    LineEventList *eventList() const;
    // The calibration of the current cell's channel (of its row's module) and the
    // loop check of the current row's module (its channel expected), each a dialog
    // on the line's client while the line is quiet: polling stops first, and the
    // dialog opens once the round on the line has ended (null until then).
    CalibrationDialog *calibrate();
    LoopCheckDialog *loopCheck();

    // The trend of chosen channels of the line's modules, fed by every poll from
    // the first time it is opened on (its window, shown and raised).
    LineTrend *openTrend();
    LineTrend *trend() const { return m_trend; }
    // A reading of a module, as the round's poll gives it: its row, the
    // recording and the trend take it.
    void showReading(const client::ModuleReading &reading);

    // The readings to an MQTT broker while the line is polled (its setting and
    // the broker's state), and the recording's export for a spreadsheet.
    LineWindowMqtt *mqtt() const { return m_mqtt; }
    LineWindowSheet *sheet() const { return m_sheet; }

    QTableWidget *table() const { return m_table; }
    // The frames of the window's line (shown with 帧监视).
    FrameMonitor *monitor() const { return m_monitor; }
    QString statusText() const;

signals:
    // The module of a row wanted in the module window, at its settings on the line.
    void moduleWanted(const client::LineSettings &settings);
    // A poll, backup, report or assignment ended (for tests and the status bar).
    void roundDone();
    void backupDone();
    void reportDone();
    void assignDone(bool ok);
    void checkDone();
    void adoptDone(bool ok);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // The buttons (at the end of `actions`, before its stretch) and the table's
    // menu entries of calibrate() and loopCheck().
    void addCommissioningActions(QBoxLayout *actions);
    // The dialog made once the line is quiet and its client open, and the line
    // its until it closes; null when that is not now (a round still ending: then
    // once it has).
    QDialog *lineQuietFor(const std::function<QDialog *()> &make);
    // The line is the dialog's until it closes.
    void takeLineFor(QDialog *dialog);
    void buildRows();
    void paintRow(int row);
    void paintChannels(int row);
    void onItemEdited(QTableWidgetItem *item);
    // Structure edits wait for the line to be quiet; false (and said) while it is not.
    bool canEditStructure();
    void refuse(const QString &why);
    bool eventFilter(QObject *watched, QEvent *event) override;
    void applyLine(const client::Line &line);
    void paintChannelTips(int row);
    void poll();
    bool openClient();
    // The client of the window's line, its frames in the monitor.
    client::ModuleClient &lineClient();
    // Closed while the window does not poll, so other programs and windows may
    // use the port.
    void releasePort();
    void updateMonitorModules();
    void setBusy(bool busy);
    void editChannel(int row, int column);
    void updateStatus();
    void updateTitle();
    // Widths from the header and the widest text each column can hold, not
    // from the readings, so the table stands still while polls come in.
    void fixColumnWidths();

    // The line's record (LineWindowRecord.cpp), hooked into the window's work.
    void buildRecordParts(QBoxLayout *window, QBoxLayout *actions, QSplitter *split);
    void setRecordIdle(bool idle);
    // Rows started afresh or kept (their modules the same); a new file's record read.
    void recordLineChanged(bool sameRows, bool newFile);
    void recordPortOpened();
    // The list shows the record's events again (a dialog added to the record).
    void reloadRecordEvents();
    client::LineIdentity *lineIdentity();
    // A reading shown: its last answer, its events, the plan's words in its state.
    void recordReading(const client::ModuleReading &reading);
    void flushRecordEvents();
    void addToRecord(const QList<client::RecordEvent> &events,
                     const QList<client::RecordCheck> &checks = {});
    // The plan's colour and words on a row; `newState`: the state cell was just
    // written by a reading.
    void paintPlan(int row, bool newState);
    void takeCheck(const client::ModuleCheck &check, const QDateTime &time);
    // The record as its file holds it now (none without a line file).
    client::Record recordNow() const;
    QList<client::PlanDifference> planDifferences(int row, const client::ModuleConfig &found,
                                                  const client::Record &record) const;
    void takeReport(const client::LineReportData &read);
    // Project, location and operator asked before the first report, kept in the line file.
    bool askReportHeads();
    // The record for the line's report; empty when a damaged one was said.
    std::optional<client::Record> reportRecord();

    Dialogs m_dialogs;
    client::Line m_line;
    QString m_path;
    std::unique_ptr<client::ModuleClient> m_client;
    std::unique_ptr<LineRecordParts> m_record;
    std::function<void()> m_cancel; // of the round, backup or assignment on the line
    std::unique_ptr<client::PollPacer> m_pacer;
    client::WatchRecorder m_recorder;
    bool m_busy = false; // a round, backup, report or assignment is on the line
    client::PollTally m_tally;
    QString m_lastMessage;
    client::Error m_openError; // why openClient() did not open
    QUndoStack *m_undo;
    bool m_unsaved = false; // changed beyond the undo stack (an assigned hardware id not saved)

    std::function<QList<client::FoundModule>()> m_scanSource;
    QPushButton *m_fromScan;
    QPushButton *m_saveButton;
    QLineEdit *m_port;
    QLineEdit *m_lineName;
    QLineEdit *m_lineLocation;
    QLineEdit *m_lineProject;
    QLineEdit *m_lineOperator;
    QComboBox *m_cellViewBox;
    QList<QPushButton *> m_structureButtons;
    CellView m_cellView = CellView::Values;
    // The last reading of each row, drawn again when the values are shown.
    QList<std::optional<client::ModuleReading>> m_readings;
    QDoubleSpinBox *m_interval;
    QComboBox *m_rotation;
    QPushButton *m_pollButton;
    QPushButton *m_recordButton;
    QPushButton *m_backupButton;
    QPushButton *m_reportButton;
    QPushButton *m_assignButton;
    QPushButton *m_trendButton;
    LineTrend *m_trend = nullptr;
    FrameMonitor *m_monitor;
    QPushButton *m_monitorButton;
    QTableWidget *m_table;
    QLabel *m_status;
    LineWindowMqtt *m_mqtt;
    LineWindowSheet *m_sheet;
};
