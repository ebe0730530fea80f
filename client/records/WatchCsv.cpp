// Implements client/records/WatchCsv.h: the recording format of watching a module.
#include "client/records/WatchCsv.h"

#include "client/base/FileSync.h"
#include "client/base/Items.h"
#include "client/base/LocalTime.h"
#include "client/base/SafeFile.h"
#include "client/base/Texts.h"
#include "client/link/Link.h"
#include "client/records/RecordingReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace client {

namespace {

// The info lines before a header: of a line's recording, one for each of its
// modules (at most 247) besides its station, hardware id, port and name.
constexpr int MaxInfoLines = 4 + 247;

// The next line of the file, at most `most` bytes of it: the rest is passed over
// (an info line is known by its start).
QByteArray ReadLineStart(QIODevice &file, qsizetype most)
{
    const QByteArray start = file.readLine(most);
    if (!start.endsWith('\n')) {
        while (!file.atEnd() && !file.readLine(64 * 1024).endsWith('\n')) {
        }
    }
    return start;
}

// The hour or day a time belongs to, in local time.
QString Period(Rotation rotation, const QDateTime &time)
{
    const QDateTime local = LocalTimeOf(time);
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

Error FileError(const QString &path, const QString &why)
{
    return Error(
            ErrorKind::BadInput,
            QCoreApplication::translate("client::WatchCsv", "cannot write %1: %2").arg(path, why));
}

} // namespace

QString OneLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.trimmed();
}

QString WatchRow::status() const
{
    return reopened ? QString(ReopenedStatus) : PollOutcome::status();
}

RecordingInfo InfoOf(const LineSettings &line)
{
    RecordingInfo info;
    info.station = line.address;
    const QString serial
            = QStringLiteral("%1 bit/s %2").arg(QString::number(line.baud), FormatText(line));
    const Result<Link> link = ParseLink(line.port);
    if (link.ok() && link.value.kind == LinkKind::ModbusTcp)
        info.port = link.value.text() + QStringLiteral(", Modbus TCP");
    else if (link.ok() && link.value.kind == LinkKind::RtuOverTcp)
        info.port = link.value.text() + QStringLiteral(", RTU over TCP at ") + serial;
    else if (link.ok() && link.value.kind == LinkKind::Rfc2217)
        info.port = link.value.text() + QStringLiteral(", RFC 2217 at ") + serial;
    else
        info.port = line.port + QStringLiteral(", ") + serial;
    return info;
}

QString InfoLines(const RecordingInfo &info)
{
    QString lines;
    if (info.station)
        lines += QStringLiteral("# %1: %2\n").arg(infokey::Station, QString::number(*info.station));
    if (info.hardwareId)
        lines += QStringLiteral("# %1: %2 (0x%3)\n")
                         .arg(infokey::HardwareId, QString::number(*info.hardwareId),
                              QString::number(*info.hardwareId, 16)
                                      .toUpper()
                                      .rightJustified(4, QLatin1Char('0')));
    if (!info.port.isEmpty()) {
        const QString port = OneLine(info.port);
        lines += QStringLiteral("# %1: %2\n")
                         .arg(IsNetworkLink(port.section(QLatin1Char(','), 0, 0)) ? infokey::Link
                                                                                  : infokey::Port,
                              port);
    }
    if (!info.lineName.isEmpty())
        lines += QStringLiteral("# %1: %2\n").arg(infokey::Line, OneLine(info.lineName));
    for (const QStringList &tags : info.tags) {
        QStringList cells;
        for (const QString &cell : tags)
            cells << OneLine(cell);
        lines += QStringLiteral("# %1: %2\n").arg(infokey::Tags, CsvRecord(cells));
    }
    return lines;
}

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

namespace {

// The cells of a row in order, the one place they are made: each to sink.text()
// as a text, or a temperature to sink.degrees().
template<typename Sink> void EachCell(const WatchRow &row, Sink &sink)
{
    sink.text(LocalIsoTime(row.time));
    // A row is one line: a reader that reads by line reads it whole.
    if (!row.module.isEmpty()) {
        sink.text(OneLine(row.module));
        sink.text(QString::number(row.station));
    }
    const bool shown = row.isAnswered() && !row.reopened;
    for (const auto &t : row.values) {
        if (t && shown)
            sink.degrees(*t);
        else
            sink.text(QString());
    }
    sink.text(row.status());
}

} // namespace

QString CsvLine(const WatchRow &row)
{
    // Straight into one text: a recording makes one at each poll.
    struct Line
    {
        QString out;
        bool first = true;
        void separate()
        {
            if (!std::exchange(first, false))
                out += QLatin1Char(',');
        }
        void text(const QString &cell)
        {
            separate();
            out += CsvCell(cell);
        }
        void degrees(qint16 tenths)
        {
            separate();
            AppendDegreesText(out, tenths);
        }
    } line;
    line.out.reserve(160);
    EachCell(row, line);
    return line.out;
}

QStringList RowCells(const WatchRow &row)
{
    struct Cells
    {
        QStringList cells;
        void text(QString cell) { cells << std::move(cell); }
        void degrees(qint16 tenths) { cells << DegreesText(tenths); }
    } cells;
    cells.cells.reserve(Channels + 4);
    EachCell(row, cells);
    return cells.cells;
}

QString SpreadsheetTime(const QDateTime &time)
{
    return time.isValid() ? LocalTimeOf(time).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                          : QString();
}

QStringList SpreadsheetHeader(const RecordingInfo &info)
{
    if (!info.line)
        return CsvHeader().split(QLatin1Char(','));
    QStringList cells { QStringLiteral("time"), QStringLiteral("module"),
                        QStringLiteral("station") };
    for (const QString &module : info.modules) {
        const QString name = OneLine(module);
        QStringList tags;
        for (const QStringList &t : info.tags) {
            if (OneLine(t.value(0)) == name)
                tags = t.mid(1);
        }
        for (int c = 1; c <= Channels; ++c) {
            QString cell = QStringLiteral("%1 CH%2").arg(name).arg(c);
            const QString key = QString::number(c) + QLatin1Char('=');
            for (const QString &tag : tags) {
                if (tag.startsWith(key) && tag.size() > key.size())
                    cell += QLatin1Char(' ') + OneLine(tag.mid(key.size()));
            }
            cells << cell;
        }
    }
    cells << QStringLiteral("status");
    return cells;
}

QStringList SpreadsheetCells(const WatchRow &row, const RecordingInfo &info)
{
    QStringList cells = RowCells(row);
    cells[0] = SpreadsheetTime(row.time);
    if (!info.line)
        return cells;
    // time, module, station, CH1..CH20, status: the values go to the module's columns.
    const QStringList values = cells.mid(3, Channels);
    QStringList out = cells.mid(0, 3);
    for (const QString &module : info.modules) {
        const bool mine = OneLine(module) == OneLine(row.module);
        for (int c = 0; c < Channels; ++c)
            out << (mine ? values[c] : QString());
    }
    out << cells.last();
    return out;
}

QByteArray SpreadsheetStart(const RecordingInfo &info)
{
    return "\xEF\xBB\xBF" + CsvRecord(SpreadsheetHeader(info)).toUtf8() + '\n';
}

QByteArray SpreadsheetLine(const WatchRow &row, const RecordingInfo &info)
{
    return CsvRecord(SpreadsheetCells(row, info)).toUtf8() + '\n';
}

QString RotatedPath(const QString &path, const QDateTime &start)
{
    const QFileInfo info(path);
    const QString stamp = LocalTimeOf(start).toString(QStringLiteral("yyyyMMdd-HHmm"));
    QString name = info.completeBaseName() + QLatin1Char('-') + stamp;
    if (!info.suffix().isEmpty())
        name += QLatin1Char('.') + info.suffix();
    return info.dir() == QDir(QStringLiteral(".")) && !path.contains(QLatin1Char('/'))
            ? name
            : info.dir().filePath(name);
}

struct WatchRecorder::Private
{
    QString path; // as given; rotated files are named from it
    Rotation rotation = Rotation::None;
    QString period; // of the open file, when rotating
    RecordingForm form = RecordingForm::Tool;
    RecordingInfo sheetInfo; // a spreadsheet recording's, as its header says
    QFile file;
    qint64 rows = 0;
    // The open file's size as our writes leave it: asked of the system once at
    // the open, not at each row.
    qint64 size = 0;
    RecordingInfo recordingInfo;
    bool infoWritten = false; // into the open file since the last change
    PeriodicSync sync;

    void closeFile()
    {
        sync.detach();
        file.close();
    }

    Error openFile(const QString &filePath)
    {
        infoWritten = true;
        file.setFileName(filePath);
        const QFileInfo info(filePath);
        // A FIFO would hold the open until a reader comes, a device takes rows
        // nobody keeps: refused before opening.
        if (NotAFilePlace(info))
            return Error(ErrorKind::BadInput, OutputPathProblem(filePath));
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
        sync.attach(file, created);
        QByteArray start;
        const bool sheet = form == RecordingForm::Spreadsheet;
        const QByteArray header = sheet ? CsvRecord(SpreadsheetHeader(sheetInfo)).toUtf8()
                                        : CsvHeader(recordingInfo.line).toUtf8();
        size = file.size();
        if (size == 0) {
            start = sheet ? SpreadsheetStart(sheetInfo)
                          : InfoLines(recordingInfo).toUtf8() + header + '\n';
        } else {
            file.seek(0);
            QByteArray first = ReadLineStart(file, MaxRowBytes).trimmed();
            if (first.startsWith("\xEF\xBB\xBF"))
                first.remove(0, 3);
            // The info lines before the header.
            for (int lines = 0;
                 !sheet && first.startsWith('#') && lines < MaxInfoLines && !file.atEnd(); ++lines)
                first = ReadLineStart(file, MaxRowBytes).trimmed();
            if (first != header) {
                closeFile();
                return FileError(
                        filePath,
                        QCoreApplication::translate("client::WatchCsv",
                                                    "it is not a recording of this tool (its first "
                                                    "line is not the header)"));
            }
            // A row cut short (a crash) must not swallow the next one.
            file.seek(size - 1);
            if (file.read(1) != "\n")
                start = "\n";
            // The rows from here on may come from another module.
            if (!sheet)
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

    QString lastError;
    // Whole or not at all: a row the disk took only in part is cut off again,
    // so the file stays as it was before it.
    bool writeOut(const QByteArray &bytes)
    {
        const qint64 before = size;
        lastError = WriteAll(file, bytes);
        if (lastError.isEmpty()) {
            size += bytes.size();
            sync.written();
            return true;
        }
        if (file.size() != before)
            file.resize(before);
        closeFile();
        return false;
    }
};

WatchRecorder::WatchRecorder()
    : d(std::make_unique<Private>())
{
}

WatchRecorder::~WatchRecorder() = default;

Error WatchRecorder::open(const QString &path, Rotation rotation, const QDateTime &start,
                          const RecordingInfo &info, RecordingForm form)
{
    close();
    d->recordingInfo = info;
    d->form = form;
    d->sheetInfo = info;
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
        if (period != d->period) {
            d->closeFile();
            d->period = period;
            if (Error e = d->openFile(RotatedPath(d->path, row.time)); !e.ok())
                return e;
        }
    }
    const QString filePath = d->file.fileName();
    QByteArray bytes;
    if (d->form == RecordingForm::Spreadsheet)
        bytes = SpreadsheetLine(row, d->sheetInfo);
    else if (d->infoWritten)
        bytes = CsvLine(row).toUtf8() + '\n';
    else
        bytes = (InfoLines(d->recordingInfo) + CsvLine(row)).toUtf8() + '\n';
    if (!d->writeOut(bytes))
        return WriteError(filePath, d->lastError);
    d->infoWritten = true;
    ++d->rows;
    return {};
}

void WatchRecorder::setInfo(const RecordingInfo &info)
{
    if (info == d->recordingInfo)
        return;
    d->recordingInfo = info;
    d->infoWritten = false;
}

void WatchRecorder::close()
{
    d->closeFile();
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
    return d->file.isOpen() ? d->file.fileName() : QString();
}

qint64 WatchRecorder::rowsWritten() const
{
    return d->rows;
}

qint64 WatchRecorder::syncs() const
{
    return d->sync.syncs();
}

QStringList ModulesOf(const WatchFile &file)
{
    QStringList modules;
    for (const WatchRow &row : file.rows) {
        if (!row.module.isEmpty() && !modules.contains(row.module))
            modules << row.module;
    }
    return modules;
}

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
        out.info.station = row.station;
        WatchRow r = row;
        r.module.clear();
        r.station = 0;
        out.rows << r;
    }
    return out;
}

namespace {

// Every row, as WatchRows.
RecordingRowFn Into(WatchFile &file)
{
    return [&file](const RecordingRow &row) { file.rows.append(row.toWatchRow()); };
}

Result<WatchFile> Held(const Result<RecordingSummary> &read, WatchFile &file)
{
    if (!read.ok())
        return read.error;
    file.skippedLines = int(read.value.skippedLines);
    file.info = read.value.info;
    return std::move(file);
}

} // namespace

Result<WatchFile> ReadWatchCsv(const QString &path)
{
    RecordingReadOptions options;
    options.maxBytes = MaxWatchCsvBytes;
    WatchFile file;
    return Held(ReadRecording(path, Into(file), options), file);
}

Result<WatchFile> ParseWatchCsv(const QByteArray &content)
{
    RecordingReadOptions options;
    options.maxBytes = MaxWatchCsvBytes;
    WatchFile file;
    return Held(ParseRecording(content, Into(file), options), file);
}

} // namespace client
