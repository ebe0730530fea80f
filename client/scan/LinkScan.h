// The scan over a network link (tcp://, rtu+tcp://): the rate and format are the
// gateway's or the device server's, so only the plan's addresses are asked, one
// by one, through the module client. A unit id counts as a module only when its
// reply is valid and names that address in the module's own address register,
// and a second request there is answered too: a gateway that answers every unit
// id with exception 0B ("target device failed to respond"), or a device that
// answers every unit id as itself, is not listed as 247 modules.
#pragma once

#include "client/scan/Scanner.h"

namespace client {

// When the plan is one network link: starts its scan as a child of scanner,
// which then emits progress, found and finished for it, and gives true.
bool StartLinkScan(Scanner *scanner, const ScanPlan &plan);
// Whether a link scan runs under scanner; cancel it (finished follows).
bool LinkScanRunning(const Scanner *scanner);
void CancelLinkScan(Scanner *scanner);

} // namespace client
