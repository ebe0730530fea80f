// Reading a whole line: every module's 20 temperatures, one module after another
// at its own station on the one port, with the channels' limits applied.
#pragma once

#include "LineFile.h"
#include "ModuleClient.h"
#include "PollOutcome.h"
#include "Report.h"
#include "WatchCsv.h"

#include <QDateTime>
#include <QList>

#include <functional>

namespace client {

// One module's poll in a round: its outcome (error ok: `values` are the
// module's answer to this request, `alarms` the limits they cross), the module
// and the time. status() is the recording's status cell.
struct ModuleReading : PollOutcome
{
    int module = -1; // position in Line::modules
    QDateTime time; // when the answer came (or the request failed)
};

// The reading of one answer to a read of the module's temperatures.
ModuleReading MakeReading(const LineModule &module, int index, const Result<Temperatures> &r,
                          const QDateTime &time);

// The reading as a row of a line's recording.
WatchRow RowOf(const Line &line, const ModuleReading &reading);
// The info lines of a line's recording: its name, port and the chosen modules'
// tags (`modules` as for ReadLine: all when empty).
RecordingInfo RecordingInfoOf(const Line &line, const QList<int> &modules);

// Reads `modules` (positions in line.modules; all when empty) once, in order, on
// `client`, which is open at the line's link. A module that does not answer gets
// its error and the others are read on; `each` hears every reading as it comes
// and `done` all of them at the end. The function returned ends the round before
// its next module (and cancels the client's request on the line); so does a
// request cancelled by another hand.
std::function<void()> ReadLine(ModuleClient &client, const Line &line, QList<int> modules,
              std::function<void(const ModuleReading &)> each,
              std::function<void(QList<ModuleReading>)> done);

// What a line's report needs of each of `modules` (all when empty): its
// configuration and readings at its station, the line file's plan of its
// channels, or why it could not be had (a hardware id other than the line names
// is OtherModule). `data` gives the report's project, operator and time.
std::function<void()> ReadLineReport(ModuleClient &client, const LineReportData &data,
                                     QList<int> modules,
                                     std::function<void(LineReportData)> done);

} // namespace client
