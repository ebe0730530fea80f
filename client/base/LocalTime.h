// The local time of a moment without asking the system's zone each time: a
// poll's row costs no look-up of the zone (glibc checks /etc/localtime with a
// stat at each one), yet gives the same fields and offset as QDateTime::toLocalTime.
#pragma once

#include <QDateTime>

namespace client {

// The offset from UTC, in seconds, of local time at the moment (ms since the
// epoch), as toLocalTime() gives it. The offset of a UTC hour is looked up at
// its start and its end; the same at both, it holds for the whole hour (no zone
// changes its offset twice within an hour), else the change's millisecond is
// found. So a moment in the hour of the last look-up asks the system nothing; a
// moment elsewhere (the next hour, or any time after a jump of the wall clock)
// looks its hour up afresh. A change of the system's zone shows from the next
// hour on.
int LocalOffsetAt(qint64 msecsSinceEpoch);

// The moment as local time, with its offset from UTC (Qt::OffsetFromUTC): the
// fields toLocalTime() gives, for formatting; invalid for an invalid time.
QDateTime LocalTimeOf(const QDateTime &time);

// How many times the system's zone was asked so far, in this thread: for tests
// and benchmarks.
qint64 LocalZoneLookups();

} // namespace client
