// Implements client/base/Texts.h: times and CSV cells as the tool's files and outputs
// write them.
#include "client/base/Texts.h"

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
    const QDateTime local = time.toLocalTime();
    return local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) + OffsetText(local);
}

QString ReadableLocalTime(const QDateTime &time)
{
    if (!time.isValid())
        return {};
    const QDateTime local = time.toLocalTime();
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" UTC")
            + OffsetText(local);
}

QDateTime ParseIsoTime(const QString &text)
{
    return QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
}

QString CsvCell(QString text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"'))
        && !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString CsvRecord(const QStringList &cells)
{
    QStringList out;
    out.reserve(cells.size());
    for (const QString &c : cells)
        out << CsvCell(c);
    return out.join(QLatin1Char(','));
}

} // namespace client
