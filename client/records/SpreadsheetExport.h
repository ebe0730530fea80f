// A recording, or the polls a window holds, written for a spreadsheet program in
// a file of its own, whole or not at all: the bytes a spreadsheet recording has
// (WatchRecorder's RecordingForm::Spreadsheet: the byte order mark, one header
// row with module, channel and tag, local time, no "#" lines).
#pragma once

#include "client/base/ClientError.h"
#include "client/base/SafeFile.h"
#include "client/records/WatchCsv.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace client {

class SpreadsheetWriter
{
public:
    // The header made from `info` (a line's modules and tags, or one module's
    // columns). A path that is not a regular file or new is BadInput.
    Error open(const QString &path, const RecordingInfo &info);
    Error append(const WatchRow &row);
    // The file at its path, whole; before this nothing of it is there.
    Error commit();
    qint64 rows() const { return m_rows; }

private:
    WholeFileWriter m_file;
    RecordingInfo m_info;
    qint64 m_rows = 0;
};

struct SpreadsheetExported
{
    qint64 rows = 0; // written
    qint64 skippedLines = 0; // of the recording, that did not parse
};

// The recording at `source` (either form) for a spreadsheet at `target`. A
// line's recording keeps every module's columns (its modules and their tags as
// the recording names them); with `module`, that module's rows alone, as a
// recording of one module. `target` must not be `source`: a file being
// recorded to would lose its rows.
Result<SpreadsheetExported> ExportRecording(const QString &source, const QString &target,
                                            const std::optional<QString> &module = {});

} // namespace client
