// InfluxDB line protocol for what a watch polls, so that a collector reading
// standard input (Telegraf's, InfluxDB's own) takes it as it is. Per poll and
// module one point of the poll and one per channel answered:
//   tqm2410_poll,line=Kiln\ 2,module=K2-A,station=11 answered=true,status="ok" 1799999999123000000
//   tqm2410,line=Kiln\ 2,module=K2-A,station=11,channel=1,tag=TT-101 celsius=25.3,ok=true 1799...
// A failed sensor's point has ok=false and no celsius; a poll not answered has
// only its poll point. Tags without a value (no line, no tag) are left out, as the
// protocol has no empty tag value. Times are nanoseconds since 1970 UTC.
#pragma once

#include "client/records/WatchCsv.h"

#include <QString>
#include <QStringList>

namespace client {

inline constexpr QLatin1String InfluxMeasurement("tqm2410"), InfluxPollMeasurement("tqm2410_poll");

// A tag key or value, or a field key: commas, equals signs, spaces and
// backslashes escaped with a backslash; line ends made spaces (a point is one line).
QString InfluxTagText(QString text);
// A string field's value, quoted, with its quotes and backslashes escaped.
QString InfluxStringField(const QString &text);

// The points of one row, each a line without its end (a row that is no poll,
// "reopened", is one not answered). `line` is the line's name (empty for a
// single module); `tags` the channels' tags, 1..20 at 0..19 (missing or empty:
// no tag).
QStringList InfluxLines(const WatchRow &row, const QString &line = {},
                        const QStringList &tags = {});

} // namespace client
