// Implements client/link/SerialLine.h: what the module client and the scan share about
// opening a serial port.
#include "client/link/SerialLine.h"

#include "serial/ExclusiveOpen.h"
#include "serial/PortInfo.h"
#include "serial/SerialDevice.h"

#include <QCoreApplication>

namespace client {

QSerialPort::Parity SerialParity(Parity parity)
{
    switch (parity) {
    case Parity::Odd:
        return QSerialPort::OddParity;
    case Parity::Even:
        return QSerialPort::EvenParity;
    case Parity::None:
        break;
    }
    return QSerialPort::NoParity;
}

Error CheckBeforeOpen(const QString &device, bool rights)
{
    switch (CheckSerialDevice(device)) {
    case DeviceKind::Absent:
        return Error(ErrorKind::PortNotFound, device);
    case DeviceKind::NotSerial:
        return Error(ErrorKind::PortFailure,
                     QCoreApplication::translate("client::SerialLine", "%1 is not a serial device")
                             .arg(device));
    case DeviceKind::Serial:
        // A node with rights to test: say why it cannot be opened before trying.
        if (!rights)
            break;
        // The device alone first; the system's ports are listed only to explain a refusal.
        if (!MayOpen(device)) {
            if (const DeviceInfo described = DescribeDevice(device); !described.accessible)
                return Error(ErrorKind::PortPermission, PermissionAdvice(described));
        }
        break;
    case DeviceKind::Unknown:
        break;
    }
    return {};
}

Error OpenError(QSerialPort::SerialPortError error, const QString &device, const QString &why)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return Error(ErrorKind::PortNotFound, device);
    case QSerialPort::PermissionError: {
        // Qt says "permission" both for a device this user may not open and for
        // one that another program has open or locked.
        const DeviceInfo info = DescribeDevice(device);
        if (!info.accessible)
            return Error(ErrorKind::PortPermission, PermissionAdvice(info));
        const QString holder = PortHolder(device);
        return Error(ErrorKind::PortBusy,
                     holder.isEmpty() ? device
                                      : QCoreApplication::translate("client::SerialLine",
                                                                    "%1, held by %2")
                                                .arg(device, holder));
    }
    default:
        return Error(ErrorKind::PortFailure,
                     QCoreApplication::translate("client::SerialLine",
                                                 "%1 is not a serial port that can be opened (%2)")
                             .arg(device, why));
    }
}

} // namespace client
