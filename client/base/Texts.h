// Times and CSV cells as the tool's files and outputs write them.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace client {

// Local ISO 8601 with milliseconds and the UTC offset,
// "2026-12-31T08:00:00.123+01:00"; empty for an invalid time. (Qt 6.4's ISO form leaves the offset
// out of local times, so the offset is written here.)
QString LocalIsoTime(const QDateTime &time);
// The same to the second, as a customer reads it on paper:
// "2026-12-31 08:00:00 UTC+01:00"; empty for an invalid time.
QString ReadableLocalTime(const QDateTime &time);
// Reads the ISO form (and any ISO 8601 time Qt reads); invalid when it does not parse.
QDateTime ParseIsoTime(const QString &text);

// One CSV cell, RFC 4180: quoted when it holds a separator, a quote or a line
// end (kept: a reader that honours the quotes reads the text back whole).
QString CsvCell(QString text);
// One CSV record of such cells, without the line end.
QString CsvRecord(const QStringList &cells);

} // namespace client
