/*
 * Turns watch rows into CSV text and back, and keeps the files they are appended to. WatchRecorder
 * checks or writes the header when it opens a file, adds one row per append() and moves to a new
 * file when the rotation period changes; append() needs an open() that succeeded. Info lines ("#
 * key: value") stand before the rows they speak for, and setInfo() only marks them as due for the
 * next row. Reading goes the other way: ParseWatchCsv cuts the content into records, hands them to
 * ReadInfoLine or ParseRow, and counts rows that do not parse instead of failing.
 */
#include "WatchCsv.h"

#include "Items.h"
#include "SafeFile.h"
#include "Texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <cmath>
#include <cstdlib>

namespace client {

namespace {

// A row is about 150 bytes; a much longer line is not one of ours.
constexpr qsizetype MaxLineBytes = 4096;
// The time and the status around the channels; the recording of a line has two more, module and
// station.
constexpr int Columns = 2 + Channels;
constexpr char SensorFailedStatus[] = "sensor failed: ";

// The cells of one line, quotes undone; empty on a quote left open.
std::optional<QStringList> SplitCells(const QString &line)
{
    QStringList cells;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // Inside quotes a doubled quote stands for one: "x""y" reads as x"y. The second is
                // skipped here, or it would close the cell.
                if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                    cell += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell += c;
            }
        } else if (c == QLatin1Char('"') && cell.isEmpty()) {
            // Quotes count only at the start of a cell; further in, as in 5"x, they are plain
            // text.
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            cells << cell;
            cell.clear();
        } else {
            cell += c;
        }
    }
    if (quoted)
        return std::nullopt;
    // The last cell has no comma after it, so even an empty line gives one cell, and "a," gives
    // two, the second empty.
    cells << cell;
    return cells;
}

// Where the record that starts at pos ends: the next line end outside a quoted
// cell (a status may hold one). A quote left open past any row's length is damage:
// then the plain line end, so that one bad line costs only itself.
qsizetype RecordEnd(const QByteArray &content, qsizetype pos)
{
    const qsizetype plain = content.indexOf('\n', pos);
    const qsizetype lineEnd = plain < 0 ? content.size() : plain;
    bool quoted = false;
    bool canQuote = true; // at a cell's start, or just after its closing quote ("")
    for (qsizetype i = pos; i < content.size() && i - pos <= MaxLineBytes; ++i) {
        const char c = content[i];
        if (quoted) {
            if (c == '"') {
                // A doubled quote needs no look-ahead here: the first one closes the cell, and the
                // second reopens it at once because canQuote is set. In "a""\nb" the line end
                // therefore stays inside the cell.
                quoted = false;
                canQuote = true;
            }
            continue;
        }
        if (c == '\n')
            return i;
        quoted = c == '"' && canQuote;
        // After other text a quote opens nothing, the same rule as in SplitCells; if the two
        // differed, records would be cut where cells are not.
        canQuote = c == ',';
    }
    return lineEnd;
}

// Gives a row only if each cell holds up: one bad cell drops the whole record, so the caller never
// gets a row read by half. With ofLine, module and station are expected between the time and the
// channels.
std::optional<WatchRow> ParseRow(const QString &line, bool ofLine)
{
    const auto cells = SplitCells(line);
    const int first = ofLine ? 3 : 1; // the first channel's column
    // With ofLine first is 3, which adds the two extra columns to the count; otherwise it is 1 and
    // adds none. Past this check the fixed indexes below are within the list.
    if (!cells || cells->size() != Columns + first - 1)
        return std::nullopt;
    WatchRow row;
    row.time = ParseIsoTime(cells->at(0));
    if (!row.time.isValid())
        return std::nullopt;
    if (ofLine) {
        row.module = cells->at(1).trimmed();
        bool ok = false;
        row.station = cells->at(2).trimmed().toInt(&ok);
        if (row.module.isEmpty() || !ok || row.station < 0 || row.station > 255)
            return std::nullopt;
    }
    for (int i = 0; i < Channels; ++i) {
        // An empty cell is how CsvLine writes a channel without a value, so it leaves the channel
        // unset and is no error.
        const QString cell = cells->at(first + i).trimmed();
        if (cell.isEmpty())
            continue;
        bool ok = false;
        // The C locale reads a decimal point whatever the user's own settings are. Text such as
        // "nan" can pass as a number, hence the check for a finite value.
        const double degrees = QLocale::c().toDouble(cell, &ok);
        if (!ok || !std::isfinite(degrees))
            return std::nullopt;
        // Degrees are kept as whole tenths: 23.46 becomes 235. The range is checked before the
        // cast, since casting a double that does not fit is undefined; 3276.7 is the highest value
        // taken, -3276.8 the lowest.
        const double tenths = std::round(degrees * 10.0);
        if (tenths < -32768.0 || tenths > 32767.0)
            return std::nullopt;
        row.tenths[i] = static_cast<qint16>(tenths);
    }
    // CsvLine puts the status last, and a row without one is refused as incomplete.
    row.status = cells->last().trimmed();
    if (row.status.isEmpty())
        return std::nullopt;
    return row;
}

// The hour or day a time belongs to, in local time.
QString Period(Rotation rotation, const QDateTime &time)
{
    // The caller compares only the texts: 14:59 and 15:00 differ when hourly and are equal when
    // daily. Without rotation the text is empty.
    const QDateTime local = time.toLocalTime();
    switch (rotation) {
    case Rotation::Hourly:
        return local.toString(QStringLiteral("yyyyMMddHH"));
    case Rotation::Daily:
        return local.toString(QStringLiteral("yyyyMMdd"));
    case Rotation::None:
        break;
    }
    return {};
}

// For a file that opened but cannot be continued; failures of opening and writing go through
// WriteError.
Error FileError(const QString &path, const QString &why)
{
    return Error(
            ErrorKind::BadInput,
            QCoreApplication::translate("client::WatchCsv", "cannot write %1: %2").arg(path, why));
}

} // namespace

namespace {

// InfoLines writes these keys and ReadInfoLine looks for them, letter for letter. After a change
// here, the lines in existing files would be passed over without a word.
const QLatin1String StationKey("station"), HardwareIdKey("hardware id"), PortKey("port"),
        LineKey("line"), TagsKey("tags");

// A name in one line, whatever it holds.
QString OneLine(QString text)
{
    // A line end left in the text would split the info line, and its second half would be read as
    // a row.
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.trimmed();
}

// What a "# key: value" line says; other comment lines say nothing.
void ReadInfoLine(QByteArrayView line, RecordingInfo &info)
{
    const QString text = QString::fromUtf8(line.sliced(1)).trimmed();
    // Split at the first colon, so a value may hold colons itself: "port: a:b" gives "a:b".
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return;
    const QString key = text.left(colon).trimmed();
    const QString value = text.mid(colon + 1).trimmed();
    bool ok = false;
    if (key == StationKey) {
        const int station = value.toInt(&ok);
        // A number that does not parse or is out of range leaves the station as it was.
        if (ok && station >= 0 && station <= 255)
            info.station = station;
    } else if (key == HardwareIdKey) {
        // The value reads like "171 (0x00AB)"; the decimal number before the space is enough.
        const uint id = value.section(QLatin1Char(' '), 0, 0).toUInt(&ok);
        if (ok && id <= 0xFFFF)
            info.hardwareId = quint16(id);
    } else if (key == PortKey) {
        info.port = OneLine(value);
    } else if (key == LineKey) {
        info.lineName = OneLine(value);
    } else if (key == TagsKey) {
        auto cells = SplitCells(value);
        if (!cells)
            return;
        // As the writer keeps them: one line each, trimmed.
        for (QString &cell : *cells)
            cell = OneLine(cell);
        // SplitCells gives at least one cell, so first() exists. Each tags line adds one list,
        // unless its first cell is empty.
        if (!cells->first().isEmpty())
            info.tags << *cells;
    }
}

} // namespace

// Fills in what the line's settings can tell, the station and the port; the hardware id, the
// line's name and the tags are left for the caller.
RecordingInfo InfoOf(const LineSettings &line)
{
    RecordingInfo info;
    info.station = line.address;
    // The three texts are put in by one arg() call, so a percent sign in a port's name is not
    // taken for a place to fill.
    info.port = QStringLiteral("%1, %2 bit/s %3")
                        .arg(line.port, QString::number(line.baud), FormatText(line));
    return info;
}

// One line for each value that is known, each with its own line end, and an empty text if there is
// none. Callers can therefore put the result straight before a header or a row.
QString InfoLines(const RecordingInfo &info)
{
    QString lines;
    if (info.station)
        lines += QStringLiteral("# %1: %2\n").arg(StationKey, QString::number(*info.station));
    // The id is written as decimal and as four hex digits: 171 gives "# hardware id: 171
    // (0x00AB)".
    if (info.hardwareId)
        lines += QStringLiteral("# %1: %2 (0x%3)\n")
                         .arg(HardwareIdKey, QString::number(*info.hardwareId),
                              QString::number(*info.hardwareId, 16)
                                      .toUpper()
                                      .rightJustified(4, QLatin1Char('0')));
    if (!info.port.isEmpty())
        lines += QStringLiteral("# %1: %2\n").arg(PortKey, OneLine(info.port));
    if (!info.lineName.isEmpty())
        lines += QStringLiteral("# %1: %2\n").arg(LineKey, OneLine(info.lineName));
    for (const QStringList &tags : info.tags) {
        QStringList cells;
        for (const QString &cell : tags)
            cells << OneLine(cell);
        // The cells share one line as a CSV record, which ReadInfoLine takes apart again with
        // SplitCells.
        lines += QStringLiteral("# %1: %2\n").arg(TagsKey, CsvRecord(cells));
    }
    return lines;
}

// openFile writes this text, and both openFile and ParseWatchCsv compare a file's line with it
// byte for byte. A changed column name would make existing recordings unreadable and stop them
// from being continued.
QString CsvHeader(bool line)
{
    QStringList cells { QStringLiteral("time") };
    if (line)
        cells << QStringLiteral("module") << QStringLiteral("station");
    for (int i = 1; i <= Channels; ++i)
        cells << QStringLiteral("CH%1").arg(i);
    cells << QStringLiteral("status");
    return cells.join(QLatin1Char(','));
}

// Numbers count from 1, like the CH columns: values missing at index 0 and 2 give 1 and 3.
QList<int> FailedChannels(const std::array<std::optional<qint16>, Channels> &tenths)
{
    QList<int> failed;
    for (int c = 0; c < Channels; ++c) {
        if (!tenths[c])
            failed << c + 1;
    }
    return failed;
}

// With channels 1 and 3 missing this gives "sensor failed: 1,3". Answered() knows such rows by the
// same prefix.
QString AnsweredStatus(const std::array<std::optional<qint16>, Channels> &tenths)
{
    const QList<int> failed = FailedChannels(tenths);
    if (failed.isEmpty())
        return QStringLiteral("ok");
    QStringList numbers;
    for (int c : failed)
        numbers << QString::number(c);
    return QLatin1String(SensorFailedStatus) + numbers.join(QLatin1Char(','));
}

// Goes by the status text alone, so a row read back from a file is judged like a fresh one. It has
// to accept both forms that AnsweredStatus makes.
bool Answered(const WatchRow &row)
{
    return row.status == QLatin1String("ok")
            || row.status.startsWith(QLatin1String(SensorFailedStatus));
}

// Without a module both the module and the station cell are left out, which fits the shorter
// header; a row that names a module needs a file with the header of a line. The line end is added
// by append().
QString CsvLine(const WatchRow &row)
{
    QStringList cells { LocalIsoTime(row.time) };
    if (!row.module.isEmpty())
        cells << row.module << QString::number(row.station);
    for (const auto &t : row.tenths)
        cells << (t ? DegreesText(*t) : QString());
    cells << row.status;
    return CsvRecord(cells);
}

// Puts the local start time, to the minute, before the suffix: log.csv started at 15:00 gets a
// name that ends in "-1500.csv". Only the last suffix counts, so a.b.csv keeps "a.b" in front of
// the stamp.
QString RotatedPath(const QString &path, const QDateTime &start)
{
    const QFileInfo info(path);
    const QString stamp = start.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmm"));
    QString name = info.completeBaseName() + QLatin1Char('-') + stamp;
    if (!info.suffix().isEmpty())
        name += QLatin1Char('.') + info.suffix();
    // A bare file name stays bare; for other paths the new name goes into the same directory.
    return info.dir() == QDir(QStringLiteral(".")) && !path.contains(QLatin1Char('/'))
            ? name
            : info.dir().filePath(name);
}

// The state behind one recorder. Every byte goes through writeOut(), and openFile() serves both
// the first file and those that follow by rotation.
struct WatchRecorder::Private
{
    QString path; // as given; rotated files are named from it
    Rotation rotation = Rotation::None;
    QString period; // of the open file, when rotating
    QFile file;
    // Counts since open(), across all rotated files.
    qint64 rows = 0;
    RecordingInfo recordingInfo;
    bool infoWritten = false; // into the open file since the last change

    // Starts an empty file with info lines and header, or continues an existing one after checking
    // that its header is the same. On each error the file is left closed.
    Error openFile(const QString &filePath)
    {
        // Both branches below write the info lines, so the next append() need not repeat them.
        infoWritten = true;
        file.setFileName(filePath);
        const QFileInfo info(filePath);
        // A FIFO would hold the open until a reader comes, a device takes rows
        // nobody keeps: refused before opening.
        if (NotAFilePlace(info))
            return Error(ErrorKind::BadInput, OutputPathProblem(filePath));
        // Asked before opening, which creates a missing file; the answer decides whether a failed
        // start may remove it again.
        const bool created = !info.exists();
        // Unbuffered: every row reaches the system in the write that makes it,
        // so a full disk shows at that row.
        if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered))
            return WriteError(filePath, file.errorString());
        // Opened in the meantime as something else: not ours to write into.
        if (file.isSequential()) {
            file.close();
            return Error(ErrorKind::BadInput, OutputPathProblem(filePath));
        }
        QByteArray start;
        if (file.size() == 0) {
            start = InfoLines(recordingInfo).toUtf8() + CsvHeader(recordingInfo.line).toUtf8()
                    + '\n';
        } else {
            // Reading moves the position, but in Append mode what is written still goes to the
            // end.
            file.seek(0);
            // trimmed() drops the line end, CRLF included, so the comparison with the header sees
            // the text alone.
            QByteArray first = file.readLine(MaxLineBytes).trimmed();
            if (first.startsWith("\xEF\xBB\xBF"))
                first.remove(0, 3);
            // The info lines before the header.
            for (int lines = 0; first.startsWith('#') && lines < 64 && !file.atEnd(); ++lines)
                first = file.readLine(MaxLineBytes).trimmed();
            if (first != CsvHeader(recordingInfo.line).toUtf8()) {
                file.close();
                return FileError(
                        filePath,
                        QCoreApplication::translate("client::WatchCsv",
                                                    "it is not a recording of this tool (its first "
                                                    "line is not the header)"));
            }
            // A row cut short (a crash) must not swallow the next one.
            file.seek(file.size() - 1);
            if (file.read(1) != "\n")
                start = "\n";
            // The rows from here on may come from another module.
            start += InfoLines(recordingInfo).toUtf8();
        }
        if (!start.isEmpty() && !writeOut(start)) {
            // Nothing of ours is left behind: a new file goes again.
            if (created)
                QFile::remove(filePath);
            return WriteError(filePath, lastError);
        }
        return {};
    }

    // The reason the last writeOut() failed, empty if it went through. It is kept here because the
    // file is already closed when the caller words its error.
    QString lastError;
    // Whole or not at all: a row the disk took only in part is cut off again,
    // so the file stays as it was before it.
    bool writeOut(const QByteArray &bytes)
    {
        const qint64 before = file.size();
        lastError = WriteAll(file, bytes);
        if (lastError.isEmpty())
            return true;
        // If 40 of 120 bytes reached a file of 1000, its size is now 1040 and it is cut back to
        // 1000.
        if (file.size() != before)
            file.resize(before);
        // After a failed write the recorder is closed: further append() calls get NotOpen until
        // open() is called again.
        file.close();
        return false;
    }
};

WatchRecorder::WatchRecorder()
    : d(std::make_unique<Private>())
{
}

// Defined here, where Private is complete, because the unique_ptr needs the whole type to delete
// it.
WatchRecorder::~WatchRecorder() = default;

// Ends a recording still open and counts rows from zero. With rotation the file's name and period
// come from the same moment, start or, if that is not valid, now.
Error WatchRecorder::open(const QString &path, Rotation rotation, const QDateTime &start,
                          const RecordingInfo &info)
{
    close();
    d->recordingInfo = info;
    d->path = path;
    d->rotation = rotation;
    d->rows = 0;
    if (rotation == Rotation::None)
        return d->openFile(path);
    const QDateTime when = start.isValid() ? start : QDateTime::currentDateTime();
    d->period = Period(rotation, when);
    return d->openFile(RotatedPath(path, when));
}

Error WatchRecorder::append(const WatchRow &row)
{
    if (!d->file.isOpen())
        return Error(ErrorKind::NotOpen,
                     QCoreApplication::translate("client::WatchCsv", "no recording is open"));
    if (d->rotation != Rotation::None && row.time.isValid()) {
        const QString period = Period(d->rotation, row.time);
        // Any other period starts a new file, an earlier one too. If that file cannot be opened,
        // the row is not written and the recorder stays closed.
        if (period != d->period) {
            d->file.close();
            d->period = period;
            if (Error e = d->openFile(RotatedPath(d->path, row.time)); !e.ok())
                return e;
        }
    }
    const QString filePath = d->file.fileName();
    QByteArray bytes;
    if (!d->infoWritten)
        bytes = InfoLines(d->recordingInfo).toUtf8();
    // Info lines that are due go out in one write with the row, so a failure takes back both.
    if (!d->writeOut(bytes + CsvLine(row).toUtf8() + '\n'))
        return WriteError(filePath, d->lastError);
    d->infoWritten = true;
    ++d->rows;
    return {};
}

// Equal info returns early, so calling this before each row does not repeat the lines in the file.
void WatchRecorder::setInfo(const RecordingInfo &info)
{
    if (info == d->recordingInfo)
        return;
    d->recordingInfo = info;
    d->infoWritten = false;
}

// Closes only the file: rowsWritten() and rotation() still answer for the ended recording until
// the next open().
void WatchRecorder::close()
{
    d->file.close();
}

bool WatchRecorder::isOpen() const
{
    return d->file.isOpen();
}

Rotation WatchRecorder::rotation() const
{
    return d->rotation;
}

QString WatchRecorder::currentPath() const
{
    // With rotation this is the stamped name, not the path given to open().
    return d->file.isOpen() ? d->file.fileName() : QString();
}

qint64 WatchRecorder::rowsWritten() const
{
    return d->rows;
}

// Names come in the order of their first row; the recording of a single module names none and
// gives an empty list.
QStringList ModulesOf(const WatchFile &file)
{
    QStringList modules;
    for (const WatchRow &row : file.rows) {
        if (!row.module.isEmpty() && !modules.contains(row.module))
            modules << row.module;
    }
    return modules;
}

// Shapes the rows of one module like a recording of that module alone: module and station leave
// the rows, and the station moves to the info. The count of skipped lines stays that of the whole
// file.
WatchFile RowsOfModule(const WatchFile &file, const QString &module)
{
    WatchFile out;
    out.skippedLines = file.skippedLines;
    out.info = file.info;
    out.info.line = false;
    out.info.tags.clear();
    for (const WatchRow &row : file.rows) {
        if (row.module != module)
            continue;
        // The last matching row decides; if none matches, the station from the file's info stays.
        out.info.station = row.station;
        WatchRow r = row;
        r.module.clear();
        r.station = 0;
        out.rows << r;
    }
    return out;
}

Result<WatchFile> ReadWatchCsv(const QString &path)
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
        return Error(ErrorKind::BadInput,
                     QCoreApplication::translate("client::WatchCsv", "%1: %2")
                             .arg(path, file.errorString()));
    // One byte over the limit is enough for ParseWatchCsv to refuse the content, without loading
    // the rest of a huge file.
    const QByteArray content = file.read(MaxWatchCsvBytes + 1);
    Result<WatchFile> result = ParseWatchCsv(content);
    // ParseWatchCsv knows no path, so the path is put before its detail here.
    if (!result.ok())
        result.error.detail = QCoreApplication::translate("client::WatchCsv", "%1: %2")
                                      .arg(path, result.error.detail);
    return result;
}

Result<WatchFile> ParseWatchCsv(const QByteArray &content)
{
    if (content.size() > MaxWatchCsvBytes)
        return Error(ErrorKind::BadInput,
                     QCoreApplication::translate("client::WatchCsv",
                                                 "larger than %1 MB, too large to read")
                             .arg(MaxWatchCsvBytes >> 20));
    const QByteArray header = CsvHeader().toUtf8();
    const QByteArray lineHeader = CsvHeader(true).toUtf8();
    WatchFile out;
    bool headerSeen = false;
    bool inInfo = false;
    bool ofLine = false;
    // A byte order mark left in place would keep the first line from matching the header.
    qsizetype pos = content.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (pos < content.size()) {
        // An info line is one line, whatever quotes it holds.
        qsizetype end = content.indexOf('\n', pos);
        if (content[pos] != '#')
            end = RecordEnd(content, pos);
        else if (end < 0)
            end = content.size();
        const QByteArrayView line = QByteArrayView(content).sliced(pos, end - pos).trimmed();
        // Steps over the line end; after a last line without one this goes past the size and ends
        // the loop.
        pos = end + 1;
        if (line.isEmpty())
            continue;
        if (line.startsWith('#')) {
            // A new block of info lines speaks for the rows after it alone.
            if (!inInfo)
                out.info = {};
            inInfo = true;
            ReadInfoLine(line, out.info);
            continue;
        }
        inInfo = false;
        // A recording appended to another one keeps its header; a file is of a
        // line or of one module by its first header.
        if ((line == header && (!headerSeen || !ofLine))
            || (line == lineHeader && (!headerSeen || ofLine))) {
            // The first header decides for the whole file. One of the other kind further down
            // fails the test above, then ParseRow, and counts as a skipped line.
            if (!headerSeen)
                ofLine = line == lineHeader;
            headerSeen = true;
            continue;
        }
        if (!headerSeen)
            return Error(ErrorKind::BadInput,
                         QCoreApplication::translate(
                                 "client::WatchCsv",
                                 "not a watch recording: the first line is not \"%1\"")
                                 .arg(CsvHeader()));
        if (line.size() > MaxLineBytes) {
            ++out.skippedLines;
            continue;
        }
        if (auto row = ParseRow(QString::fromUtf8(line), ofLine))
            out.rows.append(std::move(*row));
        else
            ++out.skippedLines;
    }
    // Reached with empty content, or with nothing but info lines and blank ones.
    if (!headerSeen)
        return Error(ErrorKind::BadInput,
                     QCoreApplication::translate("client::WatchCsv",
                                                 "not a watch recording: it has no header"));
    // Set at the end, because each new block of info lines resets out.info and this flag with it.
    out.info.line = ofLine;
    return out;
}

} // namespace client
