// The recording format of watching a module: one CSV row per poll,
//   time,CH1,...,CH20,status
// time in local ISO 8601 with milliseconds and UTC offset, a temperature in
// degrees with one decimal ("." always), an empty cell for a failed sensor or a
// missed poll, and the poll's outcome as PollOutcome::status() writes it ("ok",
// "sensor failed: 3,7", "alarm: 1 high", "timeout"...). A row "reopened" (no
// values) is no poll: the port came back after it went away. Every row is one
// line. Before the header, and again wherever they change, lines that begin with
// "#" say which module the rows come from:
//   # station: 5
//   # hardware id: 48879 (0xBEEF)
//   # port: COM7, 19200 bit/s 8E1
//   # link: tcp://gateway:502, Modbus TCP        (a network link instead of a port)
// A reader skips them (files without them read as before). The command line
// and the windows write it through WatchRecorder alone and read it through
// RecordingReader.h alone.
#pragma once

#include "client/base/ClientError.h"
#include "client/base/LineSettings.h"
#include "client/line/PollOutcome.h"
#include "client/module/ModuleConfig.h"

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QString>

#include <array>
#include <memory>
#include <optional>

namespace client {

// One row: a poll's time and outcome (values, failed sensors, alarms; or its
// error).
struct WatchRow : PollOutcome
{
    QDateTime time;
    // In a recording of a line: the module's name and station (empty and 0 in a
    // recording of one module).
    QString module;
    int station = 0;
    // Not a poll: the port came back after it went away; no values.
    bool reopened = false;

    WatchRow() = default;
    WatchRow(const QDateTime &t, const PollOutcome &outcome)
        : PollOutcome(outcome)
        , time(t)
    {
    }
    // The status cell: the outcome's, or "reopened".
    QString status() const;
};
// The status cell of a row that is no poll.
inline constexpr QLatin1String ReopenedStatus("reopened");

// The module the rows come from; what is not known is left out of the lines.
struct RecordingInfo
{
    std::optional<int> station;
    std::optional<quint16> hardwareId;
    // The port and its settings, "COM7, 19200 bit/s 8E1", or the network link,
    // "tcp://gateway:502, Modbus TCP" (written as "# link: ...").
    QString port;
    // A recording of a line: its rows name their module and station
    //   time,module,station,CH1,...,CH20,status
    // and the info lines hold the line's name and each module's channel tags:
    //   # line: Kiln 2
    //   # tags: M1,1=TT-101,20=TT-120
    bool line = false;
    QString lineName;
    QList<QStringList> tags; // per module: its name, then "channel=tag" cells
    // Every module of a line's recording in its order, tagged or not: what a
    // spreadsheet recording has columns for (no info line holds it).
    QStringList modules;

    bool isEmpty() const
    {
        return !station && !hardwareId && port.isEmpty() && lineName.isEmpty() && tags.isEmpty();
    }
    bool operator==(const RecordingInfo &) const = default;
};
// A row is about 150 bytes, a header some more: a longer line is none of them
// (an info line may be longer: the tags of a module).
inline constexpr qsizetype MaxRowBytes = 4096;
// The keys of the info lines: "# station: 5".
namespace infokey {
inline constexpr QLatin1String Station("station"), HardwareId("hardware id"), Port("port"),
        Link("link"), Line("line"), Tags("tags");
} // namespace infokey
// A name in one line, whatever it holds: line ends made spaces, trimmed.
QString OneLine(QString text);

// The station and the port of a line (a network link as a link: "tcp://host:502,
// Modbus TCP", "rtu+tcp://host:4001, RTU over TCP at 9600 bit/s 8N1",
// "rfc2217://host:4001, RFC 2217 at 19200 bit/s 8N1"); the
// hardware id is the module's to say.
RecordingInfo InfoOf(const LineSettings &line);
// Its "# key: value" lines, each with its line end; empty when nothing is known.
QString InfoLines(const RecordingInfo &info);

QString CsvHeader(bool line = false);
// Without the line end; with the module and station where the row names a module.
QString CsvLine(const WatchRow &row);
// Its cells before they are joined, each in one line: the one place a row's text
// is made, for any other form of the recording.
QStringList RowCells(const WatchRow &row);

// The form a recording is written in: the tool's own (above), or one that a
// spreadsheet program opens by a double-click as it is: UTF-8 with a byte order
// mark, one header row and no "#" lines, local time as spreadsheets read a date
// and time ("2027-01-04 20:15:21.053"), and in a line's recording a column for
// every channel of every module, named by module, channel and tag:
//   time,module,station,K2-A CH1 TT-101,K2-A CH2,...,K2-B CH20,status
// one row per module and poll, that module's columns filled. A recording of one
// module keeps the columns time,CH1,...,CH20,status. ReadRecording reads both.
enum class RecordingForm { Tool, Spreadsheet };
// "2027-01-04 20:15:21.053", in local time.
QString SpreadsheetTime(const QDateTime &time);
// The header's cells of a spreadsheet recording; a line's modules are those of
// info.modules, in their order, with their tags from info.tags.
QStringList SpreadsheetHeader(const RecordingInfo &info);
// A row's cells in a spreadsheet recording of `info` (from RowCells: the same
// texts). A module that info.modules does not list keeps its status, not its values.
QStringList SpreadsheetCells(const WatchRow &row, const RecordingInfo &info);
// The bytes of a spreadsheet recording, each with its line end: its start (the
// byte order mark and the header row) and a row's line. WatchRecorder and
// SpreadsheetWriter (an export) write these alone.
QByteArray SpreadsheetStart(const RecordingInfo &info);
QByteArray SpreadsheetLine(const WatchRow &row, const RecordingInfo &info);

// A new file at each hour or day, the start time in its name:
// "cabinet.csv" becomes "cabinet-20261231-0800.csv".
enum class Rotation { None, Hourly, Daily };
// The name of the file that starts at `start` (local time, to the minute).
QString RotatedPath(const QString &path, const QDateTime &start);

class WatchRecorder
{
public:
    WatchRecorder();
    ~WatchRecorder();

    // Appends to an existing file (header only when new). A path that is not a
    // regular file (a folder, a FIFO, a device: refused before it is opened, so
    // nothing blocks) or an existing file that is not a recording of this format
    // is BadInput; a file that cannot be written (no permission, a full disk) is
    // WriteFailed. Either way nothing is open and an earlier file is as it was.
    // With rotation the first file is named by `start` (empty: now); a row of a
    // later hour or day starts the file named by its own time.
    // The info lines go before the header of a new file, and at the end of an
    // existing one. A spreadsheet recording has none: its header, made from the
    // info at the open, is the one of an existing file it appends to (or the file
    // is refused), and later info changes nothing in it.
    Error open(const QString &path, Rotation rotation = Rotation::None, const QDateTime &start = {},
               const RecordingInfo &info = {}, RecordingForm form = RecordingForm::Tool);
    // Changed info (the hardware id learned, another station) goes into the file
    // before the next row.
    void setInfo(const RecordingInfo &info);
    // Writes one row whole or not at all (starting a new file first when rotation
    // says so). An error (a full disk: WriteFailed) closes the recording; the
    // file ends with the last row written whole.
    Error append(const WatchRow &row);
    void close();
    bool isOpen() const;
    QString currentPath() const;
    Rotation rotation() const; // as opened
    qint64 rowsWritten() const; // since open, across rotated files
    // The rows reach the system in the write that makes them, and the disk at
    // most a second later (PeriodicSync, off the writing thread): a power cut
    // loses at most the last second of rows. How many syncs were made so far.
    qint64 syncs() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Reads a file written by WatchRecorder (or by hand in its format) whole into
// WatchRows, through the reader of RecordingReader.h (its checks and limits).
// Rows that do not parse are counted and skipped; a file without the header, or
// larger than MaxWatchCsvBytes, is refused. What holds no rows (the watch window,
// a line's trend) reads with ReadRecording instead, at any size.
inline constexpr qint64 MaxWatchCsvBytes = 64 * 1024 * 1024;
struct WatchFile
{
    QList<WatchRow> rows;
    int skippedLines = 0;
    RecordingInfo info; // from the last block of info lines
};
// The modules a recording of a line holds rows of, in the order they first come.
QStringList ModulesOf(const WatchFile &file);
// The rows of one module of a line's recording, as a recording of that module
// (its station in the info).
WatchFile RowsOfModule(const WatchFile &file, const QString &module);
Result<WatchFile> ReadWatchCsv(const QString &path);
Result<WatchFile> ParseWatchCsv(const QByteArray &content);

} // namespace client
