#include "serial/ExclusiveOpen.h"

#include "serial/SerialDevice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

QString RealDevice(const QString &device)
{
    // A bare name is one under /dev, as QSerialPort takes it.
    const QString path = DevicePath(device);
#ifdef Q_OS_UNIX
    const QString real = QFileInfo(path).canonicalFilePath();
    if (!real.isEmpty())
        return real;
#endif
    return path;
}

QSerialPort::SerialPortError OpenExclusive(QSerialPort &port, QIODevice::OpenMode mode)
{
    if (!port.open(mode))
        return port.error() == QSerialPort::NoError ? QSerialPort::OpenError : port.error();
#ifdef Q_OS_UNIX
    int result = 0;
    do {
        result = ::flock(int(port.handle()), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const bool held = errno == EWOULDBLOCK;
        port.close();
        return held ? QSerialPort::PermissionError : QSerialPort::OpenError;
    }
#endif
    return QSerialPort::NoError;
}

#ifdef Q_OS_LINUX
namespace {

QString ProcessText(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    QString name;
    if (comm.open(QIODevice::ReadOnly))
        name = QString::fromLocal8Bit(comm.readAll()).trimmed();
    // The process id reads the same in every language.
    return name.isEmpty() ? QStringLiteral("PID %1").arg(pid)
                          : QStringLiteral("%1 (PID %2)").arg(name).arg(pid);
}

} // namespace
#endif

QString PortHolder(const QString &device)
{
#ifdef Q_OS_LINUX
    const QString real = RealDevice(device);
    struct stat st {};
    if (::stat(QFile::encodeName(real).constData(), &st) != 0)
        return {};
    // A lock on the device, as OpenExclusive takes it: "1: FLOCK ADVISORY WRITE
    // PID MAJ:MIN:INODE 0 EOF", the numbers of the file system the node is on.
    QFile locks(QStringLiteral("/proc/locks"));
    if (locks.open(QIODevice::ReadOnly)) {
        const QString node = QStringLiteral("%1:%2:%3")
                                     .arg(major(st.st_dev), 2, 16, QLatin1Char('0'))
                                     .arg(minor(st.st_dev), 2, 16, QLatin1Char('0'))
                                     .arg(quint64(st.st_ino));
        for (const QByteArray &line : locks.readAll().split('\n')) {
            const QList<QByteArray> f = line.simplified().split(' ');
            // "->" marks a waiter, one field more.
            const int at = f.size() > 5 && f.at(1) == "->" ? 1 : 0;
            if (f.size() > 5 + at && QString::fromLatin1(f.at(5 + at)) == node)
                return ProcessText(f.at(4 + at).toLongLong());
        }
    }
    // Else whoever has it open, of the processes this user may look into.
    const qint64 self = ::getpid();
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &p : pids) {
        bool number = false;
        const qint64 pid = p.toLongLong(&number);
        if (!number || pid == self)
            continue;
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QFileInfo &fd : fds.entryInfoList(QDir::Files | QDir::System)) {
            if (fd.symLinkTarget() == real)
                return ProcessText(pid);
        }
    }
#else
    Q_UNUSED(device)
#endif
    return {};
}
