// Implements client/records/RecordingReader.h: reading a watch recording back, row by
// row, without holding it.
#include "client/records/RecordingReader.h"

#include "client/records/RecordingCells.h"

#include "client/base/Texts.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSet>

#include <cmath>
#include <cstring>
#include <deque>

namespace client {

namespace {

// A line longer than this without its end is passed over without being held.
constexpr qsizetype MaxRecordBytes = 1 << 20;
// Distinct module names remembered with what they are (a line has at most 247).
constexpr std::size_t MaxCachedModules = 1024;

using namespace recordingcells;

// Takes the records of a recording as its bytes come.
class Parser
{
public:
    // Keeps a reference to onRow, not a copy, so the function must outlive the parser. The headers
    // are held as UTF-8 so that record() compares them with the raw bytes of a line.
    Parser(const RecordingRowFn &onRow, const RecordingReadOptions &options)
        : m_onRow(onRow)
        , m_header(CsvHeader().toUtf8())
        , m_lineHeader(CsvHeader(true).toUtf8())
    {
        // A list that is given but empty still filters: no row of a line's recording is delivered
        // then, whereas without a list all of them are. The rows of a one-module recording are not
        // filtered.
        if (options.modules) {
            m_filter = true;
            m_wanted = QSet<QString>(options.modules->begin(), options.modules->end());
        }
    }

    // Takes every record of buf that is whole; returns where the first one that
    // is not begins (atEnd: every record is whole). After an error, stops.
    qsizetype consume(QByteArrayView buf, bool atEnd)
    {
        qsizetype pos = 0;
        const qsizetype n = buf.size();
        if (!m_started) {
            // The byte order mark is three bytes long, so a shorter first piece waits for more,
            // unless the end has come.
            if (n < 3 && !atEnd)
                return 0;
            m_started = true;
            if (buf.startsWith("\xEF\xBB\xBF"))
                pos = 3;
        }
        while (pos < n && !m_error) {
            // The rest of an overlong line is dropped up to its line end. Returning n tells Feed
            // that all bytes are taken, so nothing of that line piles up in its buffer.
            if (m_discarding) {
                const char *nl = Find(buf.data() + pos, buf.data() + n, '\n');
                if (!nl)
                    return n;
                m_discarding = false;
                pos = nl - buf.data() + 1;
                continue;
            }
            const qsizetype end = RecordEnd(buf, pos, atEnd);
            if (end < 0) {
                // An unfinished record of up to 1 MiB is left for the next call, which sees it
                // again from its start. A longer one is judged once, here, by its beginning, and
                // its remainder is discarded.
                if (n - pos <= MaxRecordBytes)
                    return pos;
                overlong(buf.sliced(pos).trimmed());
                m_discarding = true;
                return n;
            }
            record(buf.sliced(pos, end - pos).trimmed());
            pos = end + 1;
        }
        // A last record without a line end gives end == n, which puts pos at n + 1; the caller
        // must not be told of more bytes than it gave.
        return std::min(pos, n);
    }

    Result<RecordingSummary> finish()
    {
        if (m_error)
            return *m_error;
        if (!m_headerSeen)
            return Error(ErrorKind::BadInput,
                         QCoreApplication::translate("client::WatchCsv",
                                                     "not a watch recording: it has no header"));
        // Set only now, from the kind of header seen: each new block of info lines resets the info
        // and would wipe an earlier value.
        m_summary.info.line = m_ofLine;
        return m_summary;
    }

    bool failed() const { return m_error.has_value(); }

private:
    // One spelling of a module cell and what was worked out for it, so that later rows with the
    // same bytes need no unquoting, decoding or lookup of the name.
    struct Module
    {
        QByteArray raw; // the cell as written
        QByteArray name; // trimmed, UTF-8
        QString text;
        bool wanted = false;
        bool listed = false;
    };

    void notAHeader()
    {
        m_error = Error(
                ErrorKind::BadInput,
                QCoreApplication::translate("client::WatchCsv",
                                            "not a watch recording: the first line is not \"%1\"")
                        .arg(CsvHeader()));
    }

    // Called once per overlong line with its trimmed beginning, and decides as record() would by
    // the first byte: an info line, a missing header or a skipped row.
    void overlong(QByteArrayView start)
    {
        if (start.startsWith('#')) {
            // An info line nobody writes: it starts a block and says nothing.
            if (!m_inInfo)
                m_summary.info = {};
            m_inInfo = true;
            return;
        }
        m_inInfo = false;
        if (!m_headerSeen)
            notAHeader();
        else
            ++m_summary.skippedLines;
    }

    void record(QByteArrayView line)
    {
        if (line.isEmpty())
            return;
        if (line.front() == '#') {
            // A new block of info lines speaks for the rows after it alone.
            if (!m_inInfo)
                m_summary.info = {};
            m_inInfo = true;
            ReadInfoLine(line, m_summary.info);
            return;
        }
        m_inInfo = false;
        // A recording appended to another one keeps its header; a file is of a
        // line or of one module by its first header.
        if ((line == m_header && (!m_headerSeen || !m_ofLine))
            || (line == m_lineHeader && (!m_headerSeen || m_ofLine))) {
            if (!m_headerSeen)
                m_ofLine = line == m_lineHeader;
            m_headerSeen = true;
            return;
        }
        // The first line that is neither empty nor an info line must be a header of one of the
        // three kinds; anything else ends the reading with an error.
        if (!m_headerSeen) {
            if (!takeSheetHeader(line))
                notAHeader();
            return;
        }
        // Taken before the MaxRowBytes test, which therefore does not apply to spreadsheet rows:
        // these hold a block of columns for every module of the line and grow with their number.
        if (m_sheet) {
            sheetRow(line);
            return;
        }
        if (line.size() > MaxRowBytes) {
            ++m_summary.skippedLines;
            return;
        }
        if (m_ofLine)
            lineRow(line);
        else if (parse(line, nullptr, nullptr))
            deliver();
        else
            ++m_summary.skippedLines;
    }

    // The header of a line's spreadsheet recording (WatchCsv.h): each module's
    // 20 columns "<module> CH<c>[ <tag>]"; the modules and tags into the info.
    bool takeSheetHeader(QByteArrayView line)
    {
        const auto cells = SplitCells(QString::fromUtf8(line));
        if (!cells || cells->size() < 4 + Channels || (cells->size() - 4) % Channels != 0
            || cells->at(0) != QLatin1String("time") || cells->at(1) != QLatin1String("module")
            || cells->at(2) != QLatin1String("station")
            || cells->last() != QLatin1String("status"))
            return false;
        // Four cells belong to no block: time, module, station and the status at the end. With 20
        // channels, 44 cells make two blocks.
        const int blocks = int(cells->size() - 4) / Channels;
        QList<QStringList> tags;
        QStringList modules;
        QHash<QString, int> blockOf;
        for (int b = 0; b < blocks; ++b) {
            const QStringList block = cells->mid(3 + b * Channels, Channels);
            // "K2-A CH1 ..." and "K2-A CH2 ...": the name is what comes before " CH".
            qsizetype common = 0;
            while (common < block[0].size() && common < block[1].size()
                   && block[0][common] == block[1][common])
                ++common;
            // The cells differ at the digits 1 and 2 at the latest, so the common part cannot
            // reach into a tag: "K2-A CH1 in" and "K2-A CH2 out" share "K2-A CH", which leaves
            // "K2-A".
            QString prefix = block[0].left(common);
            if (!prefix.endsWith(QLatin1String(" CH")))
                return false;
            const QString name = prefix.chopped(3);
            // A name that comes twice is refused, since a row finds its columns by the name alone.
            if (name.isEmpty() || blockOf.contains(name))
                return false;
            QStringList moduleTags { name };
            for (int c = 1; c <= Channels; ++c) {
                const QString head = QStringLiteral("%1 CH%2").arg(name).arg(c);
                const QString &cell = block[c - 1];
                if (cell == head)
                    continue;
                // The cell must carry its own channel number, followed by a space and the tag, so
                // columns out of order refuse the header. "K2-A CH3 inlet" becomes "3=inlet".
                if (!cell.startsWith(head + QLatin1Char(' ')))
                    return false;
                moduleTags << QStringLiteral("%1=%2").arg(c).arg(cell.mid(head.size() + 1));
            }
            blockOf.insert(name, b);
            modules << name;
            if (moduleTags.size() > 1)
                tags << moduleTags;
        }
        // The members are set only after the last check, so a refused line leaves the parser as it
        // was. The info lines read before this header are replaced by what the header tells.
        m_sheet = true;
        m_sheetColumns = int(cells->size());
        m_sheetBlocks = std::move(blockOf);
        m_ofLine = true;
        m_headerSeen = true;
        m_summary.info = {};
        m_summary.info.tags = std::move(tags);
        m_summary.info.modules = std::move(modules);
        return true;
    }

    // A row of a line's spreadsheet recording: its module's columns hold its values.
    void sheetRow(QByteArrayView line)
    {
        const auto cells = SplitCells(QString::fromUtf8(line));
        if (!cells || cells->size() != m_sheetColumns) {
            ++m_summary.skippedLines;
            return;
        }
        const QDateTime time = RecordedTime(cells->at(0));
        const QString name = cells->at(1).trimmed();
        bool ok = false;
        const int station = cells->at(2).trimmed().toInt(&ok);
        // -1 stands for a module the header does not name; its row is skipped below, as there are
        // no columns to take values from.
        const int block = m_sheetBlocks.value(name, -1);
        if (!time.isValid() || !ok || station < 0 || station > 255 || block < 0) {
            ++m_summary.skippedLines;
            return;
        }
        ChannelValues values {};
        for (int c = 0; c < Channels; ++c) {
            // Block 1 starts at cell 23 when there are 20 channels. What stands in the other
            // modules' columns is not looked at.
            if (!TakeValue(cells->at(3 + block * Channels + c), values[c])) {
                ++m_summary.skippedLines;
                return;
            }
        }
        if (!TakeStatus(cells->last().trimmed().toUtf8(), values, m_row, m_row.reopened)) {
            ++m_summary.skippedLines;
            return;
        }
        // Held in a member, so that the bytes are still there when m_row is handed on after this
        // assignment.
        m_slowModule = name.toUtf8();
        m_row.module = m_slowModule;
        m_row.station = station;
        m_row.msecs = time.toMSecsSinceEpoch();
        m_row.offsetSecs = time.offsetFromUtc();
        // Listed before the filter is asked, so the summary names the modules of the recording and
        // not just the wanted ones. The station is that of the module's first good row.
        if (!m_listed.contains(name)) {
            m_listed.insert(name);
            m_summary.modules << RecordingModule { name, station };
        }
        if (!m_filter || m_wanted.contains(name))
            deliver();
    }

    // A row of a line's recording: its module first.
    void lineRow(QByteArrayView line)
    {
        Module *module = nullptr;
        const char *d = line.data();
        const char *end = d + line.size();
        // A quoted time could hold a comma, so the module cell is not looked for behind it. The
        // module then stays null, and parse() takes the slow way.
        const char *c1 = d[0] == '"' ? nullptr : Find(d, end, ',');
        const char *c2 = c1 ? CellEnd(c1 + 1, end) : nullptr;
        if (c2)
            module = moduleOf(QByteArrayView(c1 + 1, c2 - c1 - 1));
        // Once an unwanted module is listed, its rows are passed over unparsed, which is what
        // makes filtering a long recording quick. Malformed rows among them are then not counted
        // as skipped.
        if (module && m_filter && !module->wanted) {
            // Another module's row: parsed only to list the module it names.
            if (!module->listed) {
                if (parse(line, module, c2))
                    list(*module);
                else
                    ++m_summary.skippedLines;
            }
            return;
        }
        if (!parse(line, module, c2)) {
            ++m_summary.skippedLines;
            return;
        }
        if (module) {
            list(*module);
            deliver();
            return;
        }
        // Read the slow way: its module is known now.
        const QString name = QString::fromUtf8(m_row.module);
        // The same listing and filter as for a cached module, but by name, because there is no
        // cache entry to hold the flags.
        if (!m_listed.contains(name)) {
            m_listed.insert(name);
            m_summary.modules << RecordingModule { name, m_row.station };
        }
        if (!m_filter || m_wanted.contains(name))
            deliver();
    }

    Module *moduleOf(QByteArrayView raw)
    {
        // The rows come in the line's order: the one after the last is likely next.
        const std::size_t count = m_modules.size();
        // Starts after the last hit and wraps around: with three modules and the last hit at 0,
        // the order is 1, 2, 0. With an empty cache the loop does not run, so there is no division
        // by zero.
        for (std::size_t k = 0; k < count; ++k) {
            Module &m = m_modules[(m_lastModule + 1 + k) % count];
            if (m.raw.size() == raw.size() && QByteArrayView(m.raw) == raw) {
                m_lastModule = (m_lastModule + 1 + k) % count;
                return &m;
            }
        }
        // A full cache refuses no row: null sends the row through the slow reading, which finds
        // the module's name itself.
        if (count >= MaxCachedModules)
            return nullptr;
        Module m;
        m.raw = raw.toByteArray();
        m.text = QString::fromUtf8(CellText(raw)).trimmed();
        m.name = m.text.toUtf8();
        m.wanted = m_wanted.contains(m.text);
        if (m.text.isEmpty())
            return nullptr; // not a row; read the slow way to be refused
        m_modules.push_back(std::move(m));
        m_lastModule = m_modules.size() - 1;
        return &m_modules.back();
    }

    void list(Module &module)
    {
        if (module.listed)
            return;
        module.listed = true;
        // The cache goes by the bytes as written, so a name with and without quotes has two
        // entries; m_listed keeps the second from being listed again.
        if (m_listed.contains(module.text))
            return;
        m_listed.insert(module.text);
        m_summary.modules << RecordingModule { module.text, m_row.station };
    }

    // Counts the rows handed on, not those filtered out. m_row is filled anew for the next row, so
    // a receiver that keeps rows needs its own copy.
    void deliver()
    {
        ++m_summary.rows;
        if (m_onRow)
            m_onRow(m_row);
    }

    // Into m_row; module: the row's module cell as cached (null: not known),
    // moduleEnd: the separator after it.
    bool parse(QByteArrayView line, const Module *module, const char *moduleEnd)
    {
        // A failed fast attempt may leave m_row half filled. That does no harm, because the slow
        // reading below sets every part of it or the row is refused.
        if (fastParse(line, module, moduleEnd))
            return true;
        const std::optional<WatchRow> row = ParseRow(QString::fromUtf8(line), m_ofLine);
        if (!row)
            return false;
        m_slowModule = row->module.toUtf8();
        static_cast<PollOutcome &>(m_row) = *row;
        m_row.reopened = row->reopened;
        m_row.msecs = row->time.toMSecsSinceEpoch();
        m_row.offsetSecs = row->time.offsetFromUtc();
        m_row.module = m_slowModule;
        m_row.station = row->station;
        return true;
    }

    // The row as CsvLine writes it; false for anything else (the slow reading
    // then takes it or refuses it).
    bool fastParse(QByteArrayView line, const Module *module, const char *moduleEnd)
    {
        // The fast way does not unquote a module cell itself; it needs the name from the cache and
        // the place where the cell ends.
        if (m_ofLine && !module)
            return false;
        const char *p = line.data();
        const char *const end = p + line.size();
        QByteArrayView cell;
        // Cuts the next cell at the plain comma and moves p behind it. A quote in the cell gives
        // up, since that comma may lie inside the quotes.
        const auto next = [&] {
            const char *comma = Find(p, end, ',');
            if (!comma)
                return false;
            cell = QByteArrayView(p, comma - p);
            p = comma + 1;
            return !cell.contains('"');
        };
        if (!next())
            return false;
        // A time in another form is read by RecordedTime, and only the time: the rest of the row
        // still goes the fast way.
        if (const auto msecs = FastIsoMsecs(cell, &m_row.offsetSecs)) {
            m_row.msecs = *msecs;
        } else {
            const QDateTime time = RecordedTime(QString::fromUtf8(cell));
            if (!time.isValid())
                return false;
            m_row.msecs = time.toMSecsSinceEpoch();
            m_row.offsetSecs = time.offsetFromUtc();
        }
        if (m_ofLine) {
            // Jumps over the module cell by the end that CellEnd found, since a quoted name may
            // hold commas that next() would stop at.
            p = moduleEnd + 1;
            if (!next() || !FastStation(cell, m_row.station))
                return false;
            m_row.module = module->name;
        } else {
            m_row.module = {};
            m_row.station = 0;
        }
        // An empty cell has to reset the value, because m_row still holds the previous row's. It
        // is also tested before FastTenths, which looks at the first byte at once.
        for (auto &value : m_row.values) {
            if (!next())
                return false;
            qint16 tenths = 0;
            if (cell.isEmpty())
                value.reset();
            else if (FastTenths(cell, tenths))
                value = tenths;
            else
                return false;
        }
        // The rest of the line is the status. An unquoted comma in it means too many cells, so
        // such a row is left to the slow reading, which checks their number.
        QByteArrayView status(p, end - p);
        if (status.contains('"') || status.contains(',')) {
            // A quoted status ("sensor failed: 3,7"), without quotes inside.
            if (status.size() < 2 || status.front() != '"' || status.back() != '"')
                return false;
            status = status.sliced(1, status.size() - 2);
            if (status.contains('"'))
                return false;
        }
        if (!TrimsAsBytes(status))
            return false;
        // The values passed are those of m_row itself, which TakeStatus notices by the address and
        // does not copy.
        return TakeStatus(status.trimmed(), m_row.values, m_row, m_row.reopened);
    }

    const RecordingRowFn &m_onRow;
    const QByteArray m_header, m_lineHeader;
    bool m_filter = false;
    QSet<QString> m_wanted;
    RecordingSummary m_summary;
    std::optional<Error> m_error;
    bool m_started = false;
    bool m_discarding = false; // passing over a line too long to hold
    bool m_headerSeen = false;
    // True from one info line to the next until another kind of record comes; the first info line
    // after that clears the info and begins a new block.
    bool m_inInfo = false;
    bool m_ofLine = false;
    bool m_sheet = false; // a line's spreadsheet recording
    int m_sheetColumns = 0;
    QHash<QString, int> m_sheetBlocks; // module -> its block of columns
    std::deque<Module> m_modules; // deque: a module stays where it is
    std::size_t m_lastModule = 0;
    // Names already in m_summary.modules, which itself keeps the order of first appearance.
    QSet<QString> m_listed;
    RecordingRow m_row;
    QByteArray m_slowModule;
};

Error PathError(const QString &path, const QString &why)
{
    return Error(ErrorKind::BadInput,
                 QCoreApplication::translate("client::WatchCsv", "%1: %2").arg(path, why));
}

QString TooLarge(qint64 maxBytes)
{
    // The shift counts whole units of 1048576 bytes, rounded down: a limit of 209715200 is shown
    // as 200.
    return QCoreApplication::translate("client::WatchCsv", "larger than %1 MB, too large to read")
            .arg(maxBytes >> 20);
}

// Negative, so that they cannot be taken for a number of bytes read, which may be 0.
constexpr qint64 ReadFailed = -1, TooMany = -2;

// Feeds the parser chunk by chunk from read(into, most): the bytes read, 0 at the
// end, -1 on failure. The bytes read in all; ReadFailed, or TooMany past maxBytes.
// Stops at the parser's error.
qint64 Feed(Parser &parser, const RecordingReadOptions &options,
            const std::function<qint64(char *, qsizetype)> &read)
{
    // At least one byte is asked for, as a read of none would look like the end.
    const qsizetype chunk = std::max<qsizetype>(1, options.chunkBytes);
    QByteArray buf;
    qsizetype held = 0; // bytes of buf not yet taken
    qint64 total = 0;
    for (;;) {
        // The buffer grows only to fit a record begun earlier plus a full chunk. Since consume()
        // keeps back at most 1 MiB, its size stays bounded however long a line is.
        if (buf.size() < held + chunk)
            buf.resize(held + chunk);
        const qint64 got = read(buf.data() + held, chunk);
        if (got < 0)
            return ReadFailed;
        held += qsizetype(got);
        total += got;
        // Tested before the new bytes are parsed, but rows of earlier chunks have been delivered
        // by then; a caller that gets TooMany may already have received rows.
        if (options.maxBytes > 0 && total > options.maxBytes)
            return TooMany;
        // The read that brings nothing still leads to one more consume(), which takes a last
        // record without a line end.
        const bool atEnd = got == 0;
        const qsizetype taken = parser.consume(QByteArrayView(buf.constData(), held), atEnd);
        if (parser.failed() || atEnd)
            return total;
        held -= taken;
        // The untaken bytes move to the front, where the next chunk is added behind them. The
        // ranges may overlap, hence memmove.
        if (held > 0 && taken > 0)
            std::memmove(buf.data(), buf.constData() + taken, std::size_t(held));
    }
}

} // namespace

// Reads only the 29-byte form sketched below, and gives nothing for any other, which callers can
// still read by a slower way. offsetSecs may be null and is written only on success.
std::optional<qint64> FastIsoMsecs(QByteArrayView t, int *offsetSecs)
{
    // 2026-12-31T08:00:00.123+01:00
    // 0123456789012345678901234567
    if (t.size() != 29 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':'
        || t[19] != '.' || (t[23] != '+' && t[23] != '-') || t[26] != ':')
        return std::nullopt;
    const char *p = t.data();
    // Digits gives -1 where a character is no digit, so the lower bounds in the test below refuse
    // malformed numbers as well as those out of range.
    const int year = Digits(p, 4), month = Digits(p + 5, 2), day = Digits(p + 8, 2);
    const int hour = Digits(p + 11, 2), minute = Digits(p + 14, 2), second = Digits(p + 17, 2);
    const int ms = Digits(p + 20, 3), offsetHours = Digits(p + 24, 2),
              offsetMinutes = Digits(p + 27, 2);
    if (year < 1 || month < 1 || month > 12 || day < 1 || ms < 0 || hour < 0 || hour > 23
        || minute < 0 || minute > 59 || second < 0 || second > 59 || offsetMinutes < 0
        || offsetMinutes > 59 || offsetHours < 0 || offsetHours * 60 + offsetMinutes > 14 * 60)
        return std::nullopt;
    // DaysInMonth indexes a table by the month, so this has to follow the check that the month
    // lies in 1 to 12.
    if (day > DaysInMonth(year, month))
        return std::nullopt;
    const qint64 offset = (t[23] == '-' ? -1 : 1) * qint64(offsetHours * 60 + offsetMinutes);
    // The offset is subtracted to get from local time to UTC. The time sketched above is day
    // 20818, 480 minutes less 60, which gives 1798700400123 ms and an offset of 3600 s.
    const qint64 minutes = DaysFromCivil(year, month, day) * 1440 + hour * 60 + minute - offset;
    if (offsetSecs)
        *offsetSecs = int(offset * 60);
    return (minutes * 60 + second) * 1000 + ms;
}

WatchRow RecordingRow::toWatchRow() const
{
    // Built with the recorded offset, so the row shows the clock time of the place of recording
    // and not that of this computer.
    WatchRow row(QDateTime::fromMSecsSinceEpoch(msecs, Qt::OffsetFromUTC, offsetSecs), *this);
    row.reopened = reopened;
    row.module = moduleName();
    row.station = station;
    return row;
}

Result<RecordingSummary> ParseRecording(QByteArrayView content, const RecordingRowFn &onRow,
                                        const RecordingReadOptions &options)
{
    if (options.maxBytes > 0 && content.size() > options.maxBytes)
        return Error(ErrorKind::BadInput, TooLarge(options.maxBytes));
    Parser parser(onRow, options);
    qsizetype at = 0;
    // Goes through the same Feed as a file, so both ways cut and judge records alike. Neither
    // failure value can come back: the lambda gives no negative count, and the size was checked
    // above.
    const qint64 total = Feed(parser, options, [&](char *into, qsizetype most) {
        const qsizetype n = std::min(most, content.size() - at);
        if (n > 0)
            std::memcpy(into, content.data() + at, std::size_t(n));
        at += n;
        return qint64(n);
    });
    Result<RecordingSummary> result = parser.finish();
    if (result.ok())
        result.value.bytes = total;
    return result;
}

Result<RecordingSummary> ReadRecording(const QString &path, const RecordingRowFn &onRow,
                                       const RecordingReadOptions &options)
{
    const QFileInfo info(path);
    if (!info.exists())
        return Error(ErrorKind::BadInput,
                     QCoreApplication::translate("client::WatchCsv", "%1: no such file").arg(path));
    // A pipe or a device would hold the reading until it ends, if ever.
    if (!info.isFile())
        return Error(ErrorKind::BadInput,
                     QCoreApplication::translate("client::WatchCsv", "%1: not a regular file")
                             .arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return PathError(path, file.errorString());
    // Put in its place in the meantime.
    if (file.isSequential())
        return Error(ErrorKind::BadInput,
                     QCoreApplication::translate("client::WatchCsv", "%1: not a regular file")
                             .arg(path));
    // Refuses a file that is too large before any row is delivered; Feed counts again for one that
    // grows meanwhile.
    if (options.maxBytes > 0 && file.size() > options.maxBytes)
        return PathError(path, TooLarge(options.maxBytes));

    Parser parser(onRow, options);
    const qint64 total = Feed(parser, options,
                              [&](char *into, qsizetype most) { return file.read(into, most); });
    if (total == ReadFailed)
        return PathError(path, file.errorString());
    if (total == TooMany) // grown while read
        return PathError(path, TooLarge(options.maxBytes));
    Result<RecordingSummary> result = parser.finish();
    if (!result.ok()) {
        // The parser knows no file name, so the path is put before its message here.
        result.error.detail = QCoreApplication::translate("client::WatchCsv", "%1: %2")
                                      .arg(path, result.error.detail);
        return result;
    }
    result.value.bytes = total;
    return result;
}

} // namespace client
