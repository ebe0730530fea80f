#include "ExclusiveOpen.h"

#include "SerialDevice.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/file.h>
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
