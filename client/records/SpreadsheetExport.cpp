// Implements client/records/SpreadsheetExport.h.
#include "client/records/SpreadsheetExport.h"

#include "client/records/RecordingReader.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace client {

// Copies a recording into a spreadsheet file in two readings. The first collects the info and the
// modules that the header is made from, because the header is written before any row; the second
// hands the rows one at a time to the writer. The writer is used in the order open, append,
// commit, and it keeps the info given to open so that every row is laid out for the same columns
// as the header. An error in reading or writing returns before commit is reached.
Error SpreadsheetWriter::open(const QString &path, const RecordingInfo &info)
{
    m_info = info;
    m_rows = 0;
    if (const Error e = m_file.open(path); !e.ok())
        return e;
    return m_file.write(SpreadsheetStart(m_info));
}

Error SpreadsheetWriter::append(const WatchRow &row)
{
    const Error e = m_file.write(SpreadsheetLine(row, m_info));
    // Counts a row only once its write succeeded; the header is not counted.
    if (e.ok())
        ++m_rows;
    return e;
}

Error SpreadsheetWriter::commit()
{
    return m_file.commit();
}

Result<SpreadsheetExported> ExportRecording(const QString &source, const QString &target,
                                            const std::optional<QString> &module)
{
    const QFileInfo from(source), to(target);
    // canonicalFilePath() resolves links and relative parts, but is empty for a missing file, so
    // existence is checked first.
    if (to.exists() && from.exists() && to.canonicalFilePath() == from.canonicalFilePath())
        return Error(ErrorKind::BadInput,
                     QCoreApplication::translate("client::SpreadsheetExport",
                                                 "%1 is the recording itself: the export goes "
                                                 "into a file of its own")
                             .arg(target));
    if (const Error e = CheckOutputPath(target); !e.ok())
        return e;
    // A first reading for what the header names: the modules and their tags.
    RecordingReadOptions listOnly;
    listOnly.modules = QStringList();
    const Result<RecordingSummary> listed = ReadRecording(
            source, [](const RecordingRow &) {}, listOnly);
    if (!listed.ok())
        return listed.error;
    RecordingInfo info = listed.value.info;
    RecordingReadOptions options;
    if (info.line) {
        info.modules.clear();
        for (const RecordingModule &m : listed.value.modules)
            info.modules << m.name;
        if (module) {
            if (!info.modules.contains(*module))
                return Error(ErrorKind::BadInput,
                             QCoreApplication::translate("client::SpreadsheetExport",
                                                         "%1 holds no rows of the module %2")
                                     .arg(source, *module));
            options.modules = QStringList { *module };
            info.line = false;
            info.tags.clear();
        }
    }
    // Both infos are needed: info.line may have been cleared just above.
    const bool asModule = info.line == false && listed.value.info.line;
    SpreadsheetWriter writer;
    if (const Error e = writer.open(target, info); !e.ok())
        return e;
    Error failed;
    const Result<RecordingSummary> read = ReadRecording(
            source,
            [&](const RecordingRow &r) {
                // The callback cannot stop the reading, so the first write error is kept and later
                // rows are passed over.
                if (!failed.ok())
                    return;
                WatchRow row = r.toWatchRow();
                // A row that names a module gets 24 cells, but this header has 22 columns.
                if (asModule) {
                    row.module.clear();
                    row.station = 0;
                }
                failed = writer.append(row);
            },
            options);
    if (!read.ok())
        return read.error;
    if (!failed.ok())
        return failed;
    if (const Error e = writer.commit(); !e.ok())
        return e;
    return SpreadsheetExported { writer.rows(), read.value.skippedLines };
}

} // namespace client
