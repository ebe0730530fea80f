// Reading a watch recording back, row by row, without holding it: the file is
// read in chunks (1 MiB by default) and each row is handed to a callback as a
// RecordingRow, then forgotten. Memory is one chunk and one row whatever the
// file's size: a day of a 32-module line at 1 s (2.8 million rows, 415 MB) reads
// in about the memory of a day of one module.
//
// The format is the one WatchRecorder writes (WatchCsv.h):
//   time,CH1,...,CH20,status                    a recording of one module
//   time,module,station,CH1,...,CH20,status     a recording of a line
// with "# key: value" info lines before the header and wherever they change.
//
// What it checks, as ReadWatchCsv always did:
// - the header comes first (after info lines and empty lines): a file without it
//   is refused (BadInput); a second header of the same kind further down (an
//   appended recording) is passed over;
// - a row is one line (a quote left open ends with it: a stray quote costs its
//   own row, never the next);
// - a row that does not parse (a cell too few or too many, a bad time, a value
//   that is not a number of at most 16 bits of tenths, a status that is not a
//   poll's outcome (ParseOutcome) or does not fit the row's values, a line of
//   more than 4096 bytes) is counted in skippedLines and passed over;
// - a path that is not a regular file (a folder, a FIFO, a device) is refused
//   before it is opened, so nothing blocks.
//
// Times: the form CsvLine writes ("2026-12-31T08:00:00.123+01:00", local time
// with milliseconds and the UTC offset) is read by hand into msecs since the
// epoch; any other ISO 8601 form (no milliseconds, "Z", no offset: local time)
// goes through QDateTime, as before. Values: "-12.3" forms by hand, anything
// else a number may look like through QLocale::c(). Either way the result is the
// same as the slow reading's.
//
// Modules: with `modules` set, a recording of a line gives only the rows of those
// modules (by name, as the rows write it, trimmed). The module cell is looked at
// before anything else of the row, so the other modules' rows cost a search for
// their line end and a comparison; they are not parsed (but for a module's rows
// until one of them parses, which lists it), so a damaged row of another module
// is not counted as skipped once that module is listed. A recording of one
// module gives all its rows whatever `modules` says. An empty list gives no rows
// and still lists the modules (RecordingSummary::modules): what to ask the user
// before reading.
//
// Limits: a line of more than 1 MiB without a line end is passed over whole
// (counted as skipped; before the header it refuses the file). The info is that of
// the last block of info lines in the file. No size limit of its own (maxBytes);
// ReadWatchCsv, which holds every row, keeps MaxWatchCsvBytes.
#pragma once

#include "client/base/ClientError.h"
#include "client/module/ModuleConfig.h"
#include "client/records/WatchCsv.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace client {

// One row as read: the poll's outcome (PollOutcome: its values, failed sensors
// and alarms, or its error) with its time and module; its views are valid only
// during the callback.
struct RecordingRow : PollOutcome
{
    qint64 msecs = 0; // the poll's time, msecs since the epoch
    int offsetSecs = 0; // its UTC offset as written (local time's where none is)
    // In a recording of a line: the module's name (UTF-8, trimmed) and station;
    // empty and 0 in a recording of one module.
    QByteArrayView module;
    int station = 0;
    // Not a poll: the port came back after it went away ("reopened"), no values.
    bool reopened = false;

    QString moduleName() const { return QString::fromUtf8(module); }
    // As a WatchRow (a QDateTime at the offset written, and QStrings: for the few
    // rows that need one).
    WatchRow toWatchRow() const;
};

// A module a recording of a line holds rows of.
struct RecordingModule
{
    QString name;
    int station = 0; // of its first row
    bool operator==(const RecordingModule &) const = default;
};

struct RecordingSummary
{
    RecordingInfo info; // of the last block of info lines; info.line: a line's recording
    qint64 rows = 0; // handed to the callback
    qint64 skippedLines = 0; // rows looked at that did not parse
    // In a recording of a line: every module with a row that parses, in the order
    // they first come, whether their rows were asked for or not.
    QList<RecordingModule> modules;
    qint64 bytes = 0; // read
};

struct RecordingReadOptions
{
    // Unset: every row. Set: in a recording of a line, only these modules' rows
    // (an empty list: none, the summary only).
    std::optional<QStringList> modules;
    // Refuse (BadInput) a file larger than this; 0: no limit.
    qint64 maxBytes = 0;
    // The size of one read; small in tests, to put rows across chunk boundaries.
    qsizetype chunkBytes = 1 << 20;
};

using RecordingRowFn = std::function<void(const RecordingRow &)>;

// Reads the recording at path, handing each row (of the modules asked for) to
// onRow in file order. BadInput (the message names the path) for a file that is
// not there, not a regular file, cannot be opened, has no header or is over
// maxBytes.
Result<RecordingSummary> ReadRecording(const QString &path, const RecordingRowFn &onRow,
                                       const RecordingReadOptions &options = {});
// The same for a recording already in memory, taken chunkBytes at a time as a
// file is.
Result<RecordingSummary> ParseRecording(QByteArrayView content, const RecordingRowFn &onRow,
                                        const RecordingReadOptions &options = {});

// The ISO time CsvLine writes, "2026-12-31T08:00:00.123+01:00" (exactly that
// form: 4-digit year, milliseconds, offset), as msecs since the epoch; empty for
// any other form or a date that does not exist (then QDateTime may still read it).
// The offset written, in seconds, into offsetSecs when given.
std::optional<qint64> FastIsoMsecs(QByteArrayView text, int *offsetSecs = nullptr);

} // namespace client
