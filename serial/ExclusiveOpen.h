// Opening a serial port so that one device has one owner across programs,
// whatever name opened it: a /dev/serial/by-id link, a port map's link to a
// pseudo-terminal and /dev/pts/N are one device.
#pragma once

#include <QSerialPort>
#include <QString>

// The device a name stands for, links resolved ("/dev/pts/3" for a link to it);
// the name itself where the system cannot say (Windows names, a missing node).
QString RealDevice(const QString &device);

// Opens port and, on Unix, then holds an advisory lock (flock) on the open
// device itself. QSerialPort's lock file is named after the name it was given
// (a link and its /dev/pts/N take two lock files), and a terminal's exclusive
// mode lets root through; the lock on the device is one for every name, so no
// other program opening it through this layer can hold it at the same time,
// root included. Qt's own lock stays, for other programs that open the same
// name. NoError when open; otherwise why not, PermissionError for a device
// another program holds, as Qt says for its own lock.
QSerialPort::SerialPortError OpenExclusive(QSerialPort &port, QIODevice::OpenMode mode);

// Who holds device open, where the system tells: "tqm2410-cli (PID 4711)"
// for the process that locks it, else for one that has it open (on Linux, of
// the processes this user may look into). Empty where nobody can be named.
QString PortHolder(const QString &device);
