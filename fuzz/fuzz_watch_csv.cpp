// The recording reader: any bytes are refused or give rows, the info lines read
// are written and read again as the same, and every row read whose status the
// recorder could have written is written and read again as the same row.
#include "WatchCsv.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), qsizetype(size));
    const client::Result<client::WatchFile> file = client::ParseWatchCsv(content);
    if (!file.ok())
        return 0;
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
        // The recorder writes only its own status words (a separator among them:
        // "sensor failed: 3,7"); a hand-made status with a line break or a quote in
        // it is read, but need not come back.
        if (std::any_of(row.status.begin(), row.status.end(), [](QChar c) {
                return c.unicode() < 0x20 || c == QLatin1Char('"');
            }))
            continue;
        const QByteArray one
                = (client::CsvHeader(file.value.info.line) + '\n' + client::CsvLine(row) + '\n')
                          .toUtf8();
        const client::Result<client::WatchFile> again = client::ParseWatchCsv(one);
        if (!again.ok() || again.value.rows.size() != 1 || again.value.skippedLines != 0)
            std::abort();
        const client::WatchRow &back = again.value.rows.front();
        if (back.tenths != row.tenths || back.status != row.status || back.time != row.time
            || back.module != row.module || back.station != row.station)
            std::abort();
    }
    return 0;
}
