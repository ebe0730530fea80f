// Whether a path names a serial device, told before it is opened: a regular file,
// a directory or a device such as /dev/null is refused with a clear error, not
// after the serial layer has taken the device's lock.
#pragma once

#include <QString>

enum class DeviceKind {
    Absent, // nothing at the path
    NotSerial, // a file, a directory, or a device that is no terminal
    Serial, // a terminal device (a UART, a USB serial adapter, a pseudo-terminal)
    Unknown, // the system cannot say without opening it (Windows names)
};

DeviceKind CheckSerialDevice(const QString &device);

// The path of a device as it is given to a serial port: a bare name ("ttyUSB0")
// is one under /dev, as QSerialPort takes it; Windows names ("COM3") stay as they are.
QString DevicePath(const QString &name);
