// One owner of a serial device at a time across the tool's windows: the main
// window's serial object and the module clients of the other windows each claim
// a device before opening it, and the device's previous owner is told to close
// first. Devices are compared by their canonical path.
#pragma once

#include <QString>

#include <functional>

namespace PortOwnership {

// Claims device for owner. If another owner holds the same device, its release
// function runs first (synchronously) and must close the port. An owner holds at
// most one device: a new claim replaces its old one.
void Claim(const void *owner, const QString &device, std::function<void()> release);
// The owner closed its port itself.
void Release(const void *owner);
// The owner of the device, or nullptr.
const void *OwnerOf(const QString &device);

} // namespace PortOwnership
