// Implements client/link/PortList.h: the serial ports a technician can choose from, with
// what they are.
#include "client/link/PortList.h"

#include "serial/PortInfo.h"
#include "serial/PortMap.h"

namespace client {

QList<PortEntry> ListPorts()
{
    // One reading of the settings file for all port numbers.
    const PortMap map = PortMap::Read();
    QList<int> numbers;
    QStringList devices;
    for (int n = PortMap::FirstPort; n <= PortMap::LastPort; ++n) {
        const QString device = map.device(n);
        if (!device.isEmpty()) {
            numbers << n;
            devices << device;
        }
    }
    // One enumeration of the system's ports for the whole list.
    const std::vector<DeviceInfo> described = DescribeDevices(devices);
    QList<PortEntry> entries;
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        const DeviceInfo &info = described.at(std::size_t(i));
        if (!info.exists)
            continue;
        PortEntry entry;
        entry.name = QStringLiteral("COM%1").arg(numbers.at(i));
        entry.device = devices.at(i);
        entry.byId = info.byId;
        entry.description = info.description;
        entry.accessible = info.accessible;
        if (!info.accessible)
            entry.advice = PermissionAdvice(info);
        entries << entry;
    }
    return entries;
}

} // namespace client
