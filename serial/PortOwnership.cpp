#include "serial/PortOwnership.h"

#include "serial/ExclusiveOpen.h"

#include <QFileInfo>

#include <map>

namespace PortOwnership {

namespace {

struct Holding
{
    QString device; // canonical
    std::function<void()> release;
};

// Owners live in the GUI thread: claims come from opening a port in a window.
std::map<const void *, Holding> &holdings()
{
    static std::map<const void *, Holding> map;
    return map;
}

// Links (by-id names, a port map's pty links) and the node itself are one device.
QString canonical(const QString &device)
{
    return QFileInfo(RealDevice(device)).absoluteFilePath();
}

} // namespace

void Claim(const void *owner, const QString &device, std::function<void()> release)
{
    const QString path = canonical(device);
    auto &map = holdings();
    map.erase(owner);
    // The previous owner's release may close its port and call Release itself:
    // take it out of the map before running it.
    for (auto it = map.begin(); it != map.end();) {
        if (it->second.device == path) {
            std::function<void()> previous = std::move(it->second.release);
            map.erase(it);
            if (previous)
                previous();
            it = map.begin();
        } else {
            ++it;
        }
    }
    map[owner] = Holding { path, std::move(release) };
}

bool OpenAndClaim(const void *owner, const QString &device, const std::function<OpenResult()> &open,
                  std::function<void()> release)
{
    OpenResult result = open();
    if (result == OpenResult::Busy) {
        const void *holder = OwnerOf(device);
        if (!holder || holder == owner)
            return false;
        // Only the other window stands in the way: it lets go, and the port is
        // tried again.
        Claim(owner, device, {});
        result = open();
    }
    if (result != OpenResult::Opened) {
        Release(owner);
        return false;
    }
    Claim(owner, device, std::move(release));
    return true;
}

void Release(const void *owner)
{
    holdings().erase(owner);
}

const void *OwnerOf(const QString &device)
{
    const QString path = canonical(device);
    for (const auto &[owner, holding] : holdings()) {
        if (holding.device == path)
            return owner;
    }
    return nullptr;
}

} // namespace PortOwnership
