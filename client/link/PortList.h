// The serial ports a technician can choose from, with what they are.
#pragma once

#include <QList>
#include <QString>

namespace client {

struct PortEntry
{
    QString name; // "COM7"
    QString device; // "/dev/ttyUSB0" or the mapped path
    QString byId; // its stable name under /dev/serial/by-id, when there is one
    QString description; // the adapter's description from QSerialPortInfo
    bool accessible = false; // this user may open it for reading and writing
    QString advice; // when not accessible: the owning group and how to join it
};

// Every COM number (1..100) whose device exists.
QList<PortEntry> ListPorts();

} // namespace client
