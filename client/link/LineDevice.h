// A serial line as the scan drives it: its bytes (a QIODevice) and the few
// controls of a port it needs, and the ports it opens them on. The program's are
// QSerialPort ones (SerialLinePorts); a test gives its own line, whose bytes come
// when it says.
#pragma once

#include "client/base/ClientError.h"
#include "client/base/LineSettings.h"

#include <QString>

#include <functional>

class QIODevice;
class QObject;

namespace client {

class LineDevice
{
public:
    virtual QIODevice &io() = 0;
    // A rate or format the adapter cannot run is an error; the device stays open.
    virtual Error setLine(qint32 baud, Format format) = 0;
    // Hands what was written to the driver before it returns.
    virtual void flush() = 0;
    // Called once the line is gone (unplugged, hung up).
    virtual void whenGone(std::function<void()> gone) = 0;
    // Closed: whoever opened it uses it no more (the device may delete itself
    // later, from the event loop).
    virtual void close() = 0;

protected:
    ~LineDevice() = default;
};

class LinePorts
{
public:
    virtual ~LinePorts() = default;
    // Whether the device can be a line at all, before another owner is asked to
    // let go of it.
    virtual Error check(const QString &device) = 0;
    // Opened for reading and writing, or the error; parent outlives it.
    virtual LineDevice *open(const QString &device, QObject *parent, Error &error) = 0;
};

// The system's serial ports, each opened for one owner.
LinePorts &SerialLinePorts();

// An open device (a serial port, a socket that carries the line's frames) as a
// line; it stays its owner's, and close() lets go of it, leaving it open.
LineDevice *LineOn(QIODevice &device);

} // namespace client
