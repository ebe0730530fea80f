// Implements client/base/LocalTime.h: local times without a look-up of the zone per call.
#include "client/base/LocalTime.h"

namespace client {

namespace {

constexpr qint64 HourMs = 3'600'000;

// A span of time (UTC ms, end excluded) with one offset.
struct Span
{
    qint64 from = 0;
    qint64 to = 0; // from == to: nothing known
    int offset = 0;
    bool holds(qint64 t) const { return t >= from && t < to; }
};

// Per thread: the windows and the command line poll from one thread each.
thread_local Span known[2];
thread_local qint64 lookups = 0;

int systemOffset(qint64 t)
{
    ++lookups;
    return QDateTime::fromMSecsSinceEpoch(t, Qt::UTC).toLocalTime().offsetFromUtc();
}

qint64 hourStart(qint64 t)
{
    return t >= 0 ? t / HourMs * HourMs : -((-t + HourMs - 1) / HourMs) * HourMs;
}

// The spans of the hour that holds t: one, or two around a change of offset.
void learnHour(qint64 t)
{
    const qint64 start = hourStart(t);
    const qint64 end = start + HourMs;
    const int first = systemOffset(start);
    const int last = systemOffset(end - 1);
    if (first == last) {
        known[0] = { start, end, first };
        known[1] = {};
        return;
    }
    // The first millisecond of the new offset.
    qint64 low = start, high = end - 1; // offset(low) == first, offset(high) == last
    while (high - low > 1) {
        const qint64 mid = low + (high - low) / 2;
        (systemOffset(mid) == first ? low : high) = mid;
    }
    known[0] = { start, high, first };
    known[1] = { high, end, last };
}

} // namespace

int LocalOffsetAt(qint64 t)
{
    for (const Span &s : known) {
        if (s.holds(t))
            return s.offset;
    }
    learnHour(t);
    return known[0].holds(t) ? known[0].offset : known[1].offset;
}

QDateTime LocalTimeOf(const QDateTime &time)
{
    if (!time.isValid())
        return {};
    const qint64 t = time.toMSecsSinceEpoch();
    return QDateTime::fromMSecsSinceEpoch(t, Qt::OffsetFromUTC, LocalOffsetAt(t));
}

qint64 LocalZoneLookups()
{
    return lookups;
}

} // namespace client
