/*
 * Collects what the system knows about a serial device: whether it exists, its description, stable
 * name, owning group and whether it may be opened. Single and list queries both enumerate the
 * adapters first and hand them to one routine, which matches them by resolved node on Unix and by
 * port name elsewhere. A replaceable access check, shared by all queries, takes precedence over
 * the real one. The group found for a device later decides which advice the user gets.
 */
#include "serial/PortInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <vector>

namespace {

// Holds the one replacement check of the process. An empty function means that the real check
// applies.
AccessCheck &accessCheckForTests()
{
    static AccessCheck check;
    return check;
}

QString canonical(const QString &path)
{
    // canonicalFilePath is empty for a path that does not exist; the absolute path then stands in,
    // so the result can still be compared.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QFileInfo(path).absoluteFilePath() : resolved;
}

struct Adapter
{
    QString node; // canonical path of its device
    QString name; // "ttyUSB0", "COM5"
    QString description;
};

// Enumerating takes a walk through udev or the registry: once per listing.
std::vector<Adapter> adapters()
{
    std::vector<Adapter> found;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &port : ports)
        found.push_back({ canonical(port.systemLocation()), port.portName(),
                          port.description().trimmed() });
    return found;
}

#ifdef Q_OS_UNIX
// udev's stable names of USB adapters: links in /dev/serial/by-id to the node.
QString byIdLink(const QString &node)
{
    const QDir dir(QStringLiteral("/dev/serial/by-id"));
    // QDir::System is needed because links to device nodes count as system entries, which the
    // listing would otherwise leave out.
    const auto entries = dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // Compares resolved targets, so node must already be canonical; a link passed in as node
        // would match nothing.
        if (entry.canonicalFilePath() == node)
            return entry.absoluteFilePath();
    }
    return {};
}

bool mayReadAndWrite(const QString &device)
{
    // The real user's rights, as opening the device would see them (ACLs included).
    return ::access(QFile::encodeName(device).constData(), R_OK | W_OK) == 0;
}

QString owningGroup(const QString &device)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(device).constData(), &st) != 0)
        return {};
    // sysconf gives -1 when the system states no size, and the buffer then gets 16384 bytes.
    long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(std::size_t(size > 0 ? size : 16384));
    struct group entry
    {
    };
    struct group *found = nullptr;
    // A group id without an entry also returns 0 but leaves found null, so both are tested. The
    // name points into buffer and is copied into the QString before buffer goes.
    if (::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->gr_name);
    // Without a name the numeric id still tells which group owns the node.
    return QString::number(st.st_gid);
}
#endif

} // namespace

namespace {

DeviceInfo describe(const QString &device, const std::vector<Adapter> &known)
{
    DeviceInfo info;
    info.device = device;
    const AccessCheck &check = accessCheckForTests();
#ifdef Q_OS_UNIX
    info.exists = QFileInfo::exists(device);
    // For a missing device the remaining fields keep their defaults, so accessible stays false.
    if (!info.exists)
        return info;
    // Resolved once so that a by-id link finds the same adapter as the node it points to.
    const QString node = canonical(device);
    for (const Adapter &adapter : known) {
        if (adapter.node == node)
            info.description = adapter.description;
    }
    info.byId = byIdLink(node);
    info.group = owningGroup(device);
    info.accessible = check ? check(device) : mayReadAndWrite(device);
#else
    // "COM5" is no file: the ports are the ones the system enumerates.
    for (const Adapter &adapter : known) {
        // Case is ignored, so "com5" finds the adapter named "COM5".
        if (adapter.name.compare(device, Qt::CaseInsensitive) == 0) {
            info.exists = true;
            info.description = adapter.description;
        }
    }
    if (!info.exists)
        return info;
    // Windows knows no group rights on a serial port; it is busy or free.
    info.accessible = check ? check(device) : true;
#endif
    return info;
}

} // namespace

bool MayOpen(const QString &device)
{
    // Asked first, as in describe, so that both give the same answer for a device that exists.
    const AccessCheck &check = accessCheckForTests();
    if (check)
        return check(device);
#ifdef Q_OS_UNIX
    return mayReadAndWrite(device);
#else
    // Windows knows no group rights on a serial port; it is busy or free.
    return true;
#endif
}

DeviceInfo DescribeDevice(const QString &device)
{
    return describe(device, adapters());
}

std::vector<DeviceInfo> DescribeDevices(const QStringList &devices)
{
    // One enumeration serves the whole list; the results keep the order of devices, one for each
    // entry, missing devices included.
    const std::vector<Adapter> known = adapters();
    std::vector<DeviceInfo> infos;
    infos.reserve(std::size_t(devices.size()));
    for (const QString &device : devices)
        infos.push_back(describe(device, known));
    return infos;
}

void SetAccessCheckForTests(AccessCheck check)
{
    accessCheckForTests() = std::move(check);
}

QString PermissionAdvice(const DeviceInfo &info)
{
#ifdef Q_OS_UNIX
    // A device owned by group root gets the general advice below, so nobody is told to join root.
    if (!info.group.isEmpty() && info.group != QLatin1String("root")) {
        // The two-argument arg() fills both places in one pass, so a "%2" within the device path
        // is not replaced by the group.
        return QCoreApplication::translate(
                       "PortInfo",
                       "%1 belongs to the group \"%2\". To open it, join that group:\n"
                       "    sudo usermod -aG %2 $USER\n"
                       "then log out and in again.")
                .arg(info.device, info.group);
    }
#endif
    return QCoreApplication::translate(
                   "PortInfo",
                   "This user may not open %1. Ask the administrator for the right "
                   "to read and write it.")
            .arg(info.device);
}
