// How the command line shows the readings of a line's modules: one JSON object,
// CSV row or table block per module and poll.
#pragma once

#include "client/line/LineFile.h"
#include "client/line/LinePoll.h"
#include "client/records/ReadingJson.h"
#include "client/records/WatchCsv.h"

#include <QJsonObject>
#include <QString>

namespace cli {

// A reading as one JSON object, as the MQTT messages carry it too.
using client::ReadingJson;

// time,module,station,CH1,...,CH20,status
QString LineCsvHeader();
QString LineCsvRow(const client::Line &line, const client::ModuleReading &reading);

// The table form of a watch's rows: time, the line (lineWidth 0: none), the
// module and its station (nameWidth 0: a watch of one module, none), the 20
// channels and the status, `note` after it (a broker away).
QString WatchTableHeader(int lineWidth, int nameWidth);
QString WatchTableRow(const client::WatchRow &row, const QString &note, const QString &line,
                      int lineWidth, int nameWidth);

// "M1, station 10, <time>: ok" and a table of channel, tag, degrees and alarm.
QString ReadingTable(const client::Line &line, const client::ModuleReading &reading);

// "M1 (station 10)": a module where a message names it.
QString ModuleLabel(const client::LineModule &m);

// The exit code of a line's result: the worst of its modules' (the port before
// a file not written, no answer, a refusal, a difference, a failed sensor or a
// crossed limit, done).
int WorseExit(int a, int b);
// A module's own exit code: its error's, or a failed sensor's or alarm's.
int ReadingExit(const client::ModuleReading &reading);

} // namespace cli
