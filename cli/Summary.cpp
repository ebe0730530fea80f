// summary: what a recording comes to, per module and channel, read row by row
// at any size of file.
#include "cli/Session.h"

#include "client/base/Texts.h"
#include "client/records/RecordingStats.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace cli {

namespace {

// No value gives an empty string, which summary() later shows as "-" in a table and as an empty
// field in CSV.
QString TenthsText(const std::optional<qint16> &tenths)
{
    return tenths ? client::DegreesText(*tenths) : QString();
}

// The mean is printed as it comes, to two decimals (25.3333 gives "25.33"), while the lowest and
// highest go through TenthsText.
QString MeanText(const std::optional<double> &mean)
{
    return mean ? QString::number(*mean, 'f', 2) : QString();
}

// The recording's times are milliseconds since the epoch; they are shown in local time.
QString TimeText(const std::optional<qint64> &msecs)
{
    return msecs ? client::LocalIsoTime(QDateTime::fromMSecsSinceEpoch(*msecs)) : QString();
}

// An empty text becomes null rather than "", so the key stays in the object and a reader can tell
// that there is no value.
QJsonValue OrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// The optional is tested, not the number: a mean of 0.0 stays 0 and only a missing one becomes
// null.
QJsonValue Number(const std::optional<double> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

} // namespace

// The whole recording is read first, and the module names are checked against what it held. A
// usage error therefore comes before any output.
int Session::summary()
{
    // Left empty without the option, which is not the same as an empty list. "a, b" gives the
    // names "a" and "b", the blanks around each taken off.
    std::optional<QStringList> modules;
    if (has(Opt::Module)) {
        QStringList names;
        for (const QString &part : value(Opt::Module).split(QLatin1Char(',')))
            names << part.trimmed();
        modules = names;
    }
    const QString path = args.value(0);
    const client::Result<client::RecordingStats> read = client::ReadRecordingStats(path, modules);
    if (!read.ok())
        return usage(read.error.message());
    const client::RecordingStats &stats = read.value;
    if (modules) {
        // Only a line's recording can be narrowed to some of its modules, so this is refused
        // before any name is looked up.
        if (!stats.read.info.line)
            return usage(tr("%1 is the recording of one module: --module is for a line's "
                            "recording.")
                                 .arg(path));
        QStringList held;
        for (const client::RecordingModule &m : stats.read.modules)
            held << m.name;
        // Names must match exactly, case included. The first unknown one ends the command, even if
        // the others are held.
        for (const QString &name : *modules) {
            if (!held.contains(name))
                return usage(tr("The recording holds no module \"%1\" (it holds %2).")
                                     .arg(name,
                                          held.isEmpty() ? tr("none")
                                                         : held.join(QStringLiteral(", "))));
        }
    }

    // One failed sensor or one value beyond a limit, in any channel, is enough to change the exit
    // code.
    bool flagged = false;
    // The JSON object takes these by index and CSV prints them as its header. A new column must go
    // to the same place here, in the JSON object, in the row below and in the table's header.
    const QStringList keys { QStringLiteral("module"),       QStringLiteral("channel"),
                             QStringLiteral("tag"),          QStringLiteral("polls"),
                             QStringLiteral("answered"),     QStringLiteral("missed"),
                             QStringLiteral("sensorFailed"), QStringLiteral("aboveHigh"),
                             QStringLiteral("belowLow"),     QStringLiteral("lowest"),
                             QStringLiteral("mean"),         QStringLiteral("highest"),
                             QStringLiteral("first"),        QStringLiteral("last") };
    QJsonArray array;
    QList<QStringList> rows;
    for (const client::ChannelStats &s : stats.channels) {
        flagged = flagged || s.sensorFailed || s.aboveHigh || s.belowLow;
        const QString &module = s.module; // empty in a recording of one module
        if (format == OutputFormat::Json) {
            // Counts go in as doubles, exact up to 2^53. The mean is rounded to the two decimals
            // of the other formats: 25.3333 * 100 rounds to 2533, which gives 25.33.
            array.append(QJsonObject {
                    { keys[0], OrNull(module) },
                    { keys[1], s.channel },
                    { keys[2], OrNull(s.tag) },
                    { keys[3], double(s.polls) },
                    { keys[4], double(s.answered) },
                    { keys[5], double(s.missed) },
                    { keys[6], double(s.sensorFailed) },
                    { keys[7], double(s.aboveHigh) },
                    { keys[8], double(s.belowLow) },
                    { keys[9], CelsiusJson(s.lowest) },
                    { keys[10],
                      Number(s.mean() ? std::optional<double>(std::round(*s.mean() * 100) / 100)
                                      : std::nullopt) },
                    { keys[11], CelsiusJson(s.highest) },
                    { keys[12], OrNull(TimeText(s.first)) },
                    { keys[13], OrNull(TimeText(s.last)) } });
            continue;
        }
        // A table shows a dash where a value is missing; a CSV field stays empty, so that a
        // program does not read the dash as data.
        const QString none = format == OutputFormat::Table ? QStringLiteral("-") : QString();
        const auto cell = [&](const QString &text) { return text.isEmpty() ? none : text; };
        rows << QStringList { cell(module),
                              QStringLiteral("CH%1").arg(s.channel),
                              cell(s.tag),
                              QString::number(s.polls),
                              QString::number(s.answered),
                              QString::number(s.missed),
                              QString::number(s.sensorFailed),
                              QString::number(s.aboveHigh),
                              QString::number(s.belowLow),
                              cell(TenthsText(s.lowest)),
                              cell(MeanText(s.mean())),
                              cell(TenthsText(s.highest)),
                              cell(TimeText(s.first)),
                              cell(TimeText(s.last)) };
    }
    if (format == OutputFormat::Json) {
        print(Json(array).trimmed());
    } else if (format == OutputFormat::Csv) {
        // The header is there even without rows, so there is a last newline for chopped(1) to take
        // off. JSON gives an empty array in that case, and a table prints nothing.
        QString text = CsvRecord(keys) + QLatin1Char('\n');
        for (const QStringList &r : rows)
            text += CsvRecord(r) + QLatin1Char('\n');
        print(text.chopped(1));
    } else if (!rows.isEmpty()) {
        print(TableText({ tr("MODULE"), tr("CHANNEL"), tr("TAG"), tr("POLLS"), tr("ANSWERED"),
                          tr("MISSED"), tr("SENSOR FAILED"), tr("ABOVE HIGH"), tr("BELOW LOW"),
                          tr("LOWEST"), tr("MEAN"), tr("HIGHEST"), tr("FIRST"), tr("LAST") },
                        rows)
                      .trimmed());
    }
    if (stats.read.skippedLines)
        note(tr("%1: %n line(s) that are not rows of a recording passed over.", nullptr,
                int(stats.read.skippedLines))
                     .arg(path));
    if (stats.channels.isEmpty())
        note(tr("%1 holds no polls.").arg(path));
    // Missed polls and skipped lines are reported but do not change the exit code, and neither
    // does a recording without polls.
    return flagged ? ExitSensor : ExitDone;
}

} // namespace cli
