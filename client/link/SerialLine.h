// What the module client and the scan share about opening a serial port: the
// parity in Qt's terms, the checks before an open, and an open that failed as a
// typed error.
#pragma once

#include "client/base/ClientError.h"
#include "client/base/LineSettings.h"

#include <QSerialPort>

namespace client {

QSerialPort::Parity SerialParity(Parity parity);

// Whether the device can be a serial port this user opens, told before it is
// opened (and its lock taken): nothing there, not a serial device, and with
// `rights` no right to open it (that asks the system for every serial port it
// has: some milliseconds; a failed open says the same).
Error CheckBeforeOpen(const QString &device, bool rights = true);

// The error of a failed open, from Qt's code for it (why: Qt's text, shown for
// failures that have no kind of their own).
Error OpenError(QSerialPort::SerialPortError error, const QString &device, const QString &why);

} // namespace client
