// Implements client/base/Texts.h: times and CSV cells as the tool's files and outputs
// write them.
#include "client/base/Texts.h"

#include "client/base/LocalTime.h"

#include <cstdio>
#include <cstdlib>

namespace client {

namespace {

// "+01:00", "-05:30": the offset of a local time from UTC.
QString OffsetText(const QDateTime &local)
{
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return QLatin1Char(offset < 0 ? '-' : '+')
            + QStringLiteral("%1:%2").arg(QString::number(minutes / 60).rightJustified(2, u'0'),
                                          QString::number(minutes % 60).rightJustified(2, u'0'));
}

} // namespace

QString LocalIsoTime(const QDateTime &time)
{
    if (!time.isValid())
        return {};
    const QDateTime local = LocalTimeOf(time);
    const QDate d = local.date();
    if (d.year() < 1000 || d.year() > 9999)
        return local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) + OffsetText(local);
    // By hand: each recorded row starts with one, and toString() took a third
    // of the row's time.
    const QTime t = local.time();
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    char text[40];
    const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d",
                                d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(),
                                t.msec(), offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return QString::fromLatin1(text, n);
}

QString ReadableLocalTime(const QDateTime &time)
{
    if (!time.isValid())
        return {};
    const QDateTime local = LocalTimeOf(time);
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" UTC")
            + OffsetText(local);
}

QDateTime ParseIsoTime(const QString &text)
{
    return QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
}

namespace {

// One pass: a row's twenty-odd cells are looked through at each poll.
bool NeedsQuotes(QStringView text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u',' || u == u'"' || u == u'\n' || u == u'\r')
            return true;
    }
    return false;
}

} // namespace

QString CsvCell(QString text)
{
    if (!NeedsQuotes(text))
        return text;
    text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString CsvRecord(const QStringList &cells)
{
    qsizetype size = cells.size();
    for (const QString &c : cells)
        size += c.size() + 2;
    QString out;
    out.reserve(size);
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        if (NeedsQuotes(cells[i]))
            out += CsvCell(cells[i]);
        else
            out += cells[i];
    }
    return out;
}

} // namespace client
