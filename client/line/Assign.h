// Giving a new module its place on a line: the plan's station address, the
// line's serial settings and the channels' planned input type, offset and error
// output, written, the module restarted, found again at its new settings and
// checked to hold the plan. The command line's `assign` and the line window's
// wizard share it.
#pragma once

#include "client/base/ClientError.h"
#include "client/line/LineFile.h"
#include "client/line/Record.h"
#include "client/module/ModuleConfig.h"

#include <functional>

namespace client {

class ModuleClient;

// What the module holds once it follows the plan: `current` with the module's
// address, the line's rate, parity and stop bits and every planned channel value.
ModuleConfig PlannedConfig(const ModuleConfig &current, const Line &line,
                           const LineModule &module);

struct Assigned
{
    ModuleConfig config; // as read back at the new settings
    QList<Difference> planned; // what the plan changes, in the order it is written
    QList<Difference> written; // of those, written and read back
    bool restarted = false;
    bool found = false; // answered at its new settings after the restart
};

// With `client` open at the module's present settings (a new module: station 1,
// 9600 8N1), alone on the line: reads it, writes what the plan changes, restarts
// it when the address or a serial setting changed, reconnects at the line's
// settings and the plan's address, and reads it again. VerifyFailed names what it
// holds otherwise; a damaged first answer says that more than one module may be
// answering. The returned function stops it (Cancelled): a write or the restart on
// the line ends first, so that what was done is known. An error's result still
// holds what was done before it.
std::function<void()> AssignModule(ModuleClient &client, const Line &line, const LineModule &module,
                                   std::function<void(Result<Assigned>)> done);

// What an assignment did, as the line's record keeps it: the module assigned
// (its hardware id) and each value written, before and after.
QList<RecordEvent> AssignedEvents(const LineModule &planned, const Assigned &assigned,
                                  const QDateTime &time);

} // namespace client
