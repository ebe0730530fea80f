// Implements client/base/Texts.h: times and CSV cells as the tool's files and outputs
// write them.
#include "client/base/Texts.h"

#include "client/base/LocalTime.h"

#include <cstdlib>

namespace client {

namespace {

// "+01:00", "-05:30": the offset of a local time from UTC.
QString OffsetText(const QDateTime &local)
{
    // The sign comes from the raw offset and the digits from its absolute value, so the minus
    // appears once. An offset of -19800 s gives 330 minutes, 5 hours and 30, written "-05:30".
    // Seconds beyond a whole minute are dropped.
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
    const qint64 utc = time.toMSecsSinceEpoch();
    const int offset = LocalOffsetAt(utc);
    // The local time's fields by arithmetic (days to a civil date as in
    // H. Hinnant's chrono algorithms): each recorded row starts with one, and
    // QDateTime::toString() took a third of the row's time.
    const qint64 local = utc + qint64(offset) * 1000;
    // Division rounded down, since C++ rounds towards zero: 1 ms before 1970 must be day -1 with
    // msOfDay 86399999, not day 0 with -1, which put() could not write.
    const qint64 days = local >= 0 ? local / 86'400'000 : -((-local + 86'399'999) / 86'400'000);
    const qint64 msOfDay = local - days * 86'400'000;
    // Days are counted from 1 March of year 0, so that a leap day falls at the end of its counted
    // year. 1970-01-01 becomes z 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, and so day 1,
    // month 1.
    const qint64 z = days + 719'468;
    const qint64 era = (z >= 0 ? z : z - 146'096) / 146'097;
    const qint64 doe = z - era * 146'097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February close a year that began in March, so they belong to the next civil
    // year: 369 + 1600 + 1 is 1970.
    const qint64 year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    // The buffer below has room for exactly four year digits; other years take the slower way
    // through QDateTime.
    if (year < 1000 || year > 9999) {
        const QDateTime t = LocalTimeOf(time);
        return t.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) + OffsetText(t);
    }
    const int minutes = std::abs(offset) / 60;
    char text[29];
    // Fills the field from its last digit back, padding with zeros: 7 in width 3 is "007". Digits
    // beyond the width would be lost, hence the year check above.
    const auto put = [&text](int at, qint64 value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10)
            text[at + i] = char('0' + value % 10);
    };
    put(0, year, 4);
    text[4] = '-';
    put(5, month, 2);
    text[7] = '-';
    put(8, day, 2);
    text[10] = 'T';
    put(11, msOfDay / 3'600'000, 2);
    text[13] = ':';
    put(14, msOfDay / 60'000 % 60, 2);
    text[16] = ':';
    put(17, msOfDay / 1000 % 60, 2);
    text[19] = '.';
    put(20, msOfDay % 1000, 3);
    text[23] = offset < 0 ? '-' : '+';
    put(24, minutes / 60, 2);
    text[26] = ':';
    put(27, minutes % 60, 2);
    // The array has no terminating zero, so its length must be passed.
    return QString::fromLatin1(text, sizeof text);
}

QString ReadableLocalTime(const QDateTime &time)
{
    if (!time.isValid())
        return {};
    // Converted once, so that the digits and the offset after them come from the same local time.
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
    // Inner quotes are doubled before the outer pair goes on, otherwise the outer ones would be
    // doubled too: a"b becomes "a""b".
    text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString CsvRecord(const QStringList &cells)
{
    // Room for a comma per cell and two quotes around each. Doubled inner quotes can exceed it,
    // and then the string simply grows.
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
