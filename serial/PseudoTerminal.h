// Whether a device is a pseudo-terminal, whose line has no parity bit: Linux
// refuses parity on one, and a frame over it never carries the bit anyway.
#pragma once

#include <QSerialPort>
#include <QString>

bool IsPseudoTerminal(const QString &device);
// The same for the device an open port holds.
bool IsPseudoTerminal(const QSerialPort &port);

// Sets the parity of an open port; false with the port's error when that fails.
// Linux keeps a pseudo-terminal at no parity and refuses a request whose only
// change is the parity-enable flag as an invalid argument (which depends on what
// the last opener left: a process ended by kill -9 leaves raw mode behind, and
// the open's own settings then change nothing else). The frames go out the same
// there, so that refusal counts as set.
bool SetParity(QSerialPort &port, QSerialPort::Parity parity);
