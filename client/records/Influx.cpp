// Implements client/records/Influx.h: InfluxDB line protocol for what a watch polls, so
// that a collector reading standard input (Telegraf's, InfluxDB's own) takes it as it is.
#include "client/records/Influx.h"

#include "client/base/Items.h"

namespace client {

namespace {

// Replaces character by character, so "\r\n" becomes two spaces and the length stays the same.
QString OneLineText(QString text)
{
    for (QChar &c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    }
    return text;
}

} // namespace

QString InfluxTagText(QString text)
{
    text = OneLineText(std::move(text));
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        // A backslash too: one at a value's end would escape the separator after it.
        if (c == QLatin1Char(',') || c == QLatin1Char('=') || c == QLatin1Char(' ')
            || c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

// Within the quotes, commas, spaces and equals signs stand for themselves, so only the quote and
// the backslash are escaped, unlike in InfluxTagText.
QString InfluxStringField(const QString &text)
{
    QString escaped = QStringLiteral("\"");
    for (const QChar c : OneLineText(text)) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped + QLatin1Char('"');
}

QStringList InfluxLines(const WatchRow &row, const QString &line, const QStringList &tags)
{
    const bool answered = row.isAnswered() && !row.reopened;
    // Each tag brings its own leading comma, so the pieces can be joined straight onto the
    // measurement, and an empty value leaves no trace. The key is not escaped and must be plain
    // text.
    const auto tag = [](const char *key, const QString &value) {
        return value.isEmpty()
                ? QString()
                : QLatin1Char(',') + QLatin1String(key) + QLatin1Char('=') + InfluxTagText(value);
    };
    // Station 0 counts as no station and gives no tag.
    const QString where = tag("line", line) + tag("module", row.module)
            + tag("station", row.station ? QString::number(row.station) : QString());
    // Milliseconds times 1000000 are nanoseconds: 1799999999123 becomes 1799999999123000000. All
    // points of the row share this time.
    const QString time = QLatin1Char(' ') + QString::number(row.time.toMSecsSinceEpoch() * 1000000);

    QStringList lines;
    lines << InfluxPollMeasurement + where + QStringLiteral(" answered=")
                    + (answered ? QStringLiteral("true") : QStringLiteral("false"))
                    + QStringLiteral(",status=") + InfluxStringField(row.status()) + time;
    if (!answered)
        return lines;
    // Channels count from 1, the lists from 0. QStringList::value gives an empty string beyond the
    // end, so a short `tags` simply leaves the tag out.
    for (int c = 1; c <= Channels; ++c) {
        const auto &t = row.values[c - 1];
        const QString fields = t ? QStringLiteral("celsius=") + DegreesText(*t)
                                         + QStringLiteral(",ok=true")
                                 : QStringLiteral("ok=false");
        lines << InfluxMeasurement + where + tag("channel", QString::number(c))
                        + tag("tag", tags.value(c - 1)) + QLatin1Char(' ') + fields + time;
    }
    return lines;
}

} // namespace client
