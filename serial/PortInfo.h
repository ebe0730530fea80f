// What a serial device is and whether this user may open it, for the port lists
// of the main window and the module client.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

struct DeviceInfo
{
    QString device; // the path asked about
    bool exists = false;
    QString description; // the adapter's description from QSerialPortInfo, if any
    QString byId; // its stable name under /dev/serial/by-id, if any
    bool accessible = false; // this user may open it for reading and writing
    QString group; // the group that owns the device node ("dialout"), if known
};

DeviceInfo DescribeDevice(const QString &device);
// Whether this user may open the device for reading and writing: the device alone
// is asked, no port of the system listed (what opening a port checks first).
bool MayOpen(const QString &device);
// The same for several devices, enumerating the system's serial ports once.
std::vector<DeviceInfo> DescribeDevices(const QStringList &devices);

// Tests running as root replace the access check (device path -> may open).
using AccessCheck = std::function<bool(const QString &device)>;
void SetAccessCheckForTests(AccessCheck check); // empty: the real check

// Translated advice for a device this user may not open: the owning group and the
// command to join it ("sudo usermod -aG dialout $USER", then log in again).
QString PermissionAdvice(const DeviceInfo &info);
