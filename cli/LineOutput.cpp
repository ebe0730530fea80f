/*
 * Turns module readings into the command line's tables and CSV rows, and results into exit codes.
 * The watch table's header and rows are built separately and line up only because both use the
 * same column widths and are given the same lineWidth and nameWidth. Exit codes are compared by a
 * severity rank, so the results of several modules can be folded into one, pair by pair.
 */
#include "cli/LineOutput.h"

#include "cli/ExitCodes.h"
#include "cli/Output.h"
#include "client/base/Texts.h"
#include "client/records/LineRecording.h"

#include <QCoreApplication>
#include <QJsonArray>

namespace cli {

namespace {

QString Tr(const char *text)
{
    return QCoreApplication::translate("Cli", text);
}

// Orders the codes by severity, whatever their numeric values. A code not listed ranks above all
// the others.
int Rank(int code)
{
    switch (code) {
    case ExitDone:
        return 0;
    case ExitSensor:
        return 1;
    case ExitVerify:
        return 2;
    case ExitRefused:
        return 3;
    case ExitNoAnswer:
        return 4;
    case ExitFile:
        return 5;
    case ExitPort:
        return 6;
    default:
        return 7; // usage and what is not ours: nothing was done
    }
}

} // namespace

// ExitDone has the lowest rank, so it serves as the starting value of a fold. With ExitSensor (1)
// and ExitNoAnswer (4) the second wins; on equal ranks `a` stays.
int WorseExit(int a, int b)
{
    return Rank(a) >= Rank(b) ? a : b;
}

// The error is looked at first: channels count only when the module was read.
int ReadingExit(const client::ModuleReading &reading)
{
    if (!reading.error.ok())
        return ExitCodeFor(reading.error);
    if (!reading.failedChannels().isEmpty() || !reading.alarmChannels().isEmpty())
        return ExitSensor;
    return ExitDone;
}

namespace {

constexpr int TimeWidth = 29; // 2026-12-31T09:00:00.123+01:00
constexpr int CellWidth = 6;

} // namespace

// With lineWidth 0, nameWidth 6 and 20 channels, the text before STATUS takes 29 + 7 + 8 + 20 * 7
// = 184 characters, and a row must come to the same.
QString WatchTableHeader(int lineWidth, int nameWidth)
{
    QString h = QStringLiteral("TIME").leftJustified(TimeWidth);
    if (lineWidth)
        h += QLatin1Char(' ') + QStringLiteral("LINE").leftJustified(lineWidth);
    if (nameWidth)
        h += QLatin1Char(' ') + QStringLiteral("MODULE").leftJustified(nameWidth)
                + QStringLiteral(" STATION");
    for (int c = 1; c <= client::Channels; ++c)
        h += QLatin1Char(' ') + QStringLiteral("CH%1").arg(c).rightJustified(CellWidth);
    return h + QStringLiteral("  STATUS");
}

QString WatchTableRow(const client::WatchRow &row, const QString &note, const QString &line,
                      int lineWidth, int nameWidth)
{
    QString r = client::LocalIsoTime(row.time).leftJustified(TimeWidth);
    if (lineWidth)
        r += QLatin1Char(' ') + line.leftJustified(lineWidth);
    // The 7 is the length of "STATION" in the header.
    if (nameWidth)
        r += QLatin1Char(' ') + row.module.leftJustified(nameWidth) + QLatin1Char(' ')
                + QString::number(row.station).rightJustified(7);
    // A channel without a value gets a blank cell, so that the later channels stay under their
    // headings.
    for (const auto &t : row.values)
        r += QLatin1Char(' ') + (t ? client::DegreesText(*t) : QString()).rightJustified(CellWidth);
    return r + QStringLiteral("  ") + row.status() + note;
}

QString LineCsvHeader()
{
    return client::CsvHeader(true);
}

QString LineCsvRow(const client::Line &line, const client::ModuleReading &reading)
{
    return client::CsvLine(client::RowOf(line, reading));
}

QString ReadingTable(const client::Line &line, const client::ModuleReading &reading)
{
    const client::LineModule &m = line.modules.at(reading.module);
    // The values go in with one arg() call, so a "%2" inside a module's name is not taken for a
    // placeholder.
    QString text = QCoreApplication::translate("Cli", "%1, station %2, %3: %4")
                           .arg(m.name, QString::number(m.address),
                                client::LocalIsoTime(reading.time), reading.status())
            + QLatin1Char('\n');
    // After an error the message stands in place of the channel table.
    if (!reading.error.ok())
        return text + QStringLiteral("  ") + reading.error.message() + QLatin1Char('\n');
    QList<QStringList> rows;
    for (int c = 1; c <= client::Channels; ++c) {
        // Channels count from 1, the arrays from 0: channel 1 is values[0].
        const auto &t = reading.values[c - 1];
        QString alarm;
        switch (reading.alarms[c - 1]) {
        case client::Alarm::Low:
            alarm = Tr("below the low limit");
            break;
        case client::Alarm::High:
            alarm = Tr("above the high limit");
            break;
        case client::Alarm::None:
            break;
        }
        rows << QStringList { ChannelText(c), m.channels[c - 1].tag,
                              t ? client::DegreesText(*t) : Tr("sensor failed"), alarm };
    }
    return text + TableText({ Tr("CHANNEL"), Tr("TAG"), Tr("°C"), Tr("ALARM") }, rows);
}

QString ModuleLabel(const client::LineModule &m)
{
    return QCoreApplication::translate("Cli", "%1 (station %2)")
            .arg(m.name, QString::number(m.address));
}

} // namespace cli
