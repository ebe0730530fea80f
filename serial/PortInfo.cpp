#include "PortInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>
#endif

namespace {

AccessCheck &accessCheckForTests()
{
    static AccessCheck check;
    return check;
}

QString canonical(const QString &path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QFileInfo(path).absoluteFilePath() : resolved;
}

QString adapterDescription(const QString &node)
{
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &port : ports) {
        if (canonical(port.systemLocation()) == node)
            return port.description().trimmed();
    }
    return {};
}

#ifdef Q_OS_UNIX
// udev's stable names of USB adapters: links in /dev/serial/by-id to the node.
QString byIdLink(const QString &node)
{
    const QDir dir(QStringLiteral("/dev/serial/by-id"));
    const auto entries = dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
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
    long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(std::size_t(size > 0 ? size : 16384));
    struct group entry
    {
    };
    struct group *found = nullptr;
    if (::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->gr_name);
    return QString::number(st.st_gid);
}
#endif

} // namespace

DeviceInfo DescribeDevice(const QString &device)
{
    DeviceInfo info;
    info.device = device;
    const QFileInfo file(device);
    info.exists = file.exists();
    if (!info.exists)
        return info;
    const QString node = canonical(device);
    info.description = adapterDescription(node);
#ifdef Q_OS_UNIX
    info.byId = byIdLink(node);
    info.group = owningGroup(device);
    info.accessible
            = accessCheckForTests() ? accessCheckForTests()(device) : mayReadAndWrite(device);
#else
    // Windows grants a serial port to whoever opens it first; there is no right to check.
    info.accessible = accessCheckForTests() ? accessCheckForTests()(device) : true;
#endif
    return info;
}

void SetAccessCheckForTests(AccessCheck check)
{
    accessCheckForTests() = std::move(check);
}

QString PermissionAdvice(const DeviceInfo &info)
{
#ifdef Q_OS_UNIX
    if (!info.group.isEmpty() && info.group != QLatin1String("root")) {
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
