// Reading what a line's report needs of each module, one module after another.
#pragma once

#include "client/line/LinePoll.h"
#include "client/records/Report.h"

#include <functional>

namespace client {

// What a line's report needs of each of `modules` (all when empty): its
// configuration and readings at its station, the line file's plan of its
// channels, or why it could not be had (a hardware id other than the line names
// is OtherModule). `data` gives the report's project, operator and time.
std::function<void()> ReadLineReport(ModuleClient &client, const LineReportData &data,
                                     QList<int> modules,
                                     std::function<void(LineReportData)> done);

} // namespace client
