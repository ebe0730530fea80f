/*
 * Judges what a path is before it is opened, and completes bare device names. On Linux
 * CheckSerialDevice takes the device number from stat and looks it up in the kernel's driver list.
 * On Windows it leaves the question open, and elsewhere it can rule out only missing paths, files
 * and directories.
 */
#include "serial/SerialDevice.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

#ifdef Q_OS_LINUX
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

namespace {

#ifdef Q_OS_LINUX
// /proc/tty/drivers lists every terminal driver with its major number and its
// minor numbers ("64" or "0-1048575"), one driver a line.
bool terminalDriverHas(unsigned major, unsigned minor)
{
    QFile drivers(QStringLiteral("/proc/tty/drivers"));
    if (!drivers.open(QIODevice::ReadOnly))
        return true; // cannot tell: let the open decide
    const QList<QByteArray> lines = drivers.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 4)
            continue;
        bool ok = false;
        // toUInt gives 0 for text that is no number, so without the ok test such a field would
        // match major 0.
        if (fields.at(2).toUInt(&ok) != major || !ok)
            continue;
        const QList<QByteArray> range = fields.at(3).split('-');
        bool firstOk = false, lastOk = false;
        const unsigned first = range.at(0).toUInt(&firstOk);
        // A lone number is a range of one, while "64-95" takes in 64 through 95.
        const unsigned last = range.size() > 1 ? range.at(1).toUInt(&lastOk) : first;
        if (range.size() == 1)
            lastOk = firstOk;
        if (firstOk && lastOk && minor >= first && minor <= last)
            return true;
    }
    return false;
}
#endif

} // namespace

DeviceKind CheckSerialDevice(const QString &device)
{
#ifdef Q_OS_LINUX
    struct stat st
    {
    };
    // stat follows symbolic links, so a link is judged by its target. Any failure counts as
    // Absent, a directory that may not be searched included.
    if (::stat(QFile::encodeName(device).constData(), &st) != 0)
        return DeviceKind::Absent;
    if (!S_ISCHR(st.st_mode))
        return DeviceKind::NotSerial;
    return terminalDriverHas(major(st.st_rdev), minor(st.st_rdev)) ? DeviceKind::Serial
                                                                   : DeviceKind::NotSerial;
#elif defined(Q_OS_WIN)
    Q_UNUSED(device);
    return DeviceKind::Unknown;
#else
    const QFileInfo info(device);
    if (!info.exists())
        return DeviceKind::Absent;
    if (info.isFile() || info.isDir())
        return DeviceKind::NotSerial;
    return DeviceKind::Unknown;
#endif
}

QString DevicePath(const QString &name)
{
#ifdef Q_OS_WIN
    return name;
#else
    // An empty name stays empty instead of becoming "/dev/".
    if (!name.isEmpty() && !name.contains(QLatin1Char('/')))
        return QStringLiteral("/dev/") + name;
    return name;
#endif
}
