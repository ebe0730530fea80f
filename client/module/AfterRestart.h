// What follows a restart of the module: the line it answers on afterwards, taken
// from its configuration, and the reconnect that waits for it to answer there.
// The command line's `restart --reconnect` and the module window share both.
#pragma once

#include "client/base/ClientError.h"
#include "client/base/LineSettings.h"
#include "client/module/ModuleConfig.h"

#include <functional>

namespace client {

class ModuleClient;

// The line of `now` at the station address, rate, parity and stop bits of the
// configuration. A baud code past the module's rates, a parity code above 2 or
// 1.5 stop bits give no line (BadInput naming them): no port opens at such a
// setting, and a guess would only talk to nothing.
Result<LineSettings> LineAfterRestart(const LineSettings &now, const ModuleConfig &config);

// A restarted module needs a moment before it answers: how long to keep asking.
inline constexpr int ReconnectBudgetMs = 10000;

// Asks the module for its hardware id until it answers or budgetMs pass, opening
// client at next where it is not open, and again after a port error. done gets
// the id, or the last error; Cancelled at once on the client's cancelAll() or the
// returned stop function (a window closed while it waits: the port stays closed).
std::function<void()> ReconnectAfterRestart(ModuleClient &client, const LineSettings &next,
                                            std::function<void(Result<quint16>)> done,
                                            int budgetMs = ReconnectBudgetMs);

} // namespace client
