// One owner of a serial device at a time across the tool's windows: the main
// window's serial object and the module clients of the other windows each claim
// a device once they have opened it (OpenAndClaim), and a previous owner is told
// to close only when that is what stands in the way. Devices are compared by
// their real device (RealDevice), whatever name opened them.
#pragma once

#include <QString>

#include <functional>

namespace PortOwnership {

// Claims device for owner. If another owner holds the same device, its release
// function runs first (synchronously) and must close the port. An owner holds at
// most one device: a new claim replaces its old one.
void Claim(const void *owner, const QString &device, std::function<void()> release);

enum class OpenResult {
    Opened,
    Busy, // the device is held (perhaps by another owner of this tool)
    Failed, // anything else: settings the device refuses, no device, ...
};
// Opens through open() and claims the device for owner only once it is open.
// When open() finds the device busy and another owner of this tool holds it,
// that owner lets go (its release runs) and open() is tried once more; any
// other failure leaves the other owner and its port as they were.
bool OpenAndClaim(const void *owner, const QString &device, const std::function<OpenResult()> &open,
                  std::function<void()> release);

// The owner closed its port itself.
void Release(const void *owner);
// The owner of the device, or nullptr.
const void *OwnerOf(const QString &device);

} // namespace PortOwnership
