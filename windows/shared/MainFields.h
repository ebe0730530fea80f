// The main window's connection as its fields hold it: the port list ComboPort,
// the PC's rate Combt, Parity, StopBit and the station address Slaveaddr, found
// by their object names. This is the one place of windows/ that knows those
// names: the windows of the menu bar take a connection from there when they
// were never used before, list its ports, and the scan window's "use" and a
// restart at other settings put a module's connection there.
#pragma once

#include "client/base/LineSettings.h"

#include <QStringList>

class QWidget;

namespace MainFields {

// What the fields say; a field that does not hold a usable value leaves the
// default of LineSettings (an address of 0, the broadcast, too).
client::LineSettings Read(const QWidget *mainWindow);

// Selects port, rate, parity and stop bits and sets the station address. False
// when a field could not take its value (the port is not in the list or the
// main window's port is open on another, a rate the list does not offer); the
// other fields are set all the same.
bool Apply(QWidget *mainWindow, const client::LineSettings &settings);

// The ports the main window's list offers ("COM1", ...); none without it.
QStringList Ports(const QWidget *mainWindow);

} // namespace MainFields
