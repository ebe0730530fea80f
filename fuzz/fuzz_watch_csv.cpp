// The recording reader: any bytes are refused or give rows, the info lines read
// are written and read again as the same, and every row read (a poll's outcome,
// as the recorder writes it) is written and read again as the same row. Taken a
// few bytes at a time, as from a file, the bytes give what they give whole; read
// for one module of a line, the rows of that module alone.
#include "client/records/RecordingReader.h"
#include "client/records/WatchCsv.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

bool SameRow(const client::WatchRow &a, const client::WatchRow &b)
{
    return a.values == b.values && a.alarms == b.alarms && a.error.kind == b.error.kind
            && a.error.exceptionCode == b.error.exceptionCode && a.reopened == b.reopened
            && a.status() == b.status() && a.time == b.time && a.module == b.module
            && a.station == b.station;
}

// The bytes a few at a time, as a file is read; the rows of `modules` alone when set.
client::Result<client::WatchFile> Chunked(const QByteArray &content, qsizetype chunk,
                                          const std::optional<QStringList> &modules = {})
{
    client::WatchFile out;
    client::RecordingReadOptions options;
    options.chunkBytes = chunk;
    options.modules = modules;
    const auto read = client::ParseRecording(
            content, [&](const client::RecordingRow &row) { out.rows << row.toWatchRow(); },
            options);
    if (!read.ok())
        return read.error;
    out.skippedLines = int(read.value.skippedLines);
    out.info = read.value.info;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), qsizetype(size));
    const client::Result<client::WatchFile> file = client::ParseWatchCsv(content);
    const client::Result<client::WatchFile> chunked = Chunked(content, 1 + qsizetype(size % 7));
    if (chunked.ok() != file.ok())
        std::abort();
    if (!file.ok())
        return 0;
    if (chunked.value.rows.size() != file.value.rows.size()
        || chunked.value.skippedLines != file.value.skippedLines
        || !(chunked.value.info == file.value.info))
        std::abort();
    for (qsizetype i = 0; i < file.value.rows.size(); ++i)
        if (!SameRow(chunked.value.rows[i], file.value.rows[i]))
            std::abort();
    const QStringList modules = client::ModulesOf(file.value);
    if (!modules.isEmpty()) {
        const client::Result<client::WatchFile> one
                = Chunked(content, 64, QStringList { modules.last() });
        if (!one.ok())
            std::abort();
        QList<client::WatchRow> want;
        for (const client::WatchRow &row : file.value.rows)
            if (row.module == modules.last())
                want << row;
        if (one.value.rows.size() != want.size())
            std::abort();
        for (qsizetype i = 0; i < want.size(); ++i)
            if (!SameRow(one.value.rows[i], want[i]))
                std::abort();
    }
    if (file.value.skippedLines < 0 || file.value.rows.size() > content.count('\n') + 1)
        std::abort();
    // The info read is the info written back.
    const QByteArray info
            = (client::InfoLines(file.value.info) + client::CsvHeader(file.value.info.line) + '\n')
                      .toUtf8();
    const client::Result<client::WatchFile> infoAgain = client::ParseWatchCsv(info);
    if (!infoAgain.ok() || !(infoAgain.value.info == file.value.info))
        std::abort();
    for (const client::WatchRow &row : file.value.rows) {
        // Every row read is a poll's outcome, which the recorder writes as it was
        // read; a module's name is written in one line, so one with a control
        // character in it need not come back.
        if (std::any_of(row.module.begin(), row.module.end(),
                        [](QChar c) { return c.unicode() < 0x20; }))
            continue;
        const QByteArray one
                = (client::CsvHeader(file.value.info.line) + '\n' + client::CsvLine(row) + '\n')
                          .toUtf8();
        const client::Result<client::WatchFile> again = client::ParseWatchCsv(one);
        if (!again.ok() || again.value.rows.size() != 1 || again.value.skippedLines != 0)
            std::abort();
        const client::WatchRow &back = again.value.rows.front();
        if (!SameRow(back, row))
            std::abort();
    }
    return 0;
}
