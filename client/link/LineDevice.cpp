// The system's serial ports as lines (see LineDevice.h).
#include "client/link/LineDevice.h"

#include "client/link/Rfc2217Link.h"
#include "client/link/SerialLine.h"
#include "serial/ExclusiveOpen.h"
#include "serial/PseudoTerminal.h"

#include <QSerialPort>

namespace client {

namespace {

class SerialDevice final : public LineDevice
{
public:
    SerialDevice(const QString &device, QObject *parent)
        : m_port(new QSerialPort(device, parent))
    {
        QObject::connect(m_port, &QSerialPort::errorOccurred, m_port,
                         [this](QSerialPort::SerialPortError e) {
                             // A hung-up line reads as the end of the file (a
                             // pseudo-terminal whose far end closed): Qt says
                             // ReadError there, ResourceError for a device unplugged.
                             const bool gone = e == QSerialPort::ResourceError
                                     || e == QSerialPort::ReadError || e == QSerialPort::WriteError;
                             if (gone && m_gone)
                                 std::exchange(m_gone, nullptr)();
                         });
    }

    QSerialPort &port() { return *m_port; }
    QIODevice &io() override { return *m_port; }

    Error setLine(qint32 baud, Format format) override
    {
        // On a pseudo-terminal the frames go out the same: the line is set as asked.
        const bool parityOk = SetParity(*m_port, SerialParity(format.parity));
        if (!m_port->setBaudRate(baud) || !m_port->setDataBits(QSerialPort::Data8) || !parityOk
            || !m_port->setStopBits(format.stopBits == 2 ? QSerialPort::TwoStop
                                                         : QSerialPort::OneStop)
            || !m_port->setFlowControl(QSerialPort::NoFlowControl)) {
            const QString why = m_port->errorString();
            m_port->clearError();
            return Error(ErrorKind::PortFailure, why);
        }
        return {};
    }

    void flush() override { m_port->flush(); }
    void whenGone(std::function<void()> gone) override { m_gone = std::move(gone); }

    void close() override
    {
        m_gone = nullptr;
        QObject::disconnect(m_port, nullptr, nullptr, nullptr);
        m_port->close();
        // Maybe from within the port's own signal: deleted from the event loop.
        m_port->deleteLater();
        delete this;
    }

private:
    ~SerialDevice() = default;

    QSerialPort *m_port;
    std::function<void()> m_gone;
};

class SerialPorts : public LinePorts
{
public:
    // A device server whose port the scan sets (rfc2217://) is a line too.
    Error check(const QString &device) override
    {
        if (IsNetworkLink(device))
            return Rfc2217LinePorts().check(device);
        return CheckBeforeOpen(device, false);
    }

    LineDevice *open(const QString &device, QObject *parent, Error &error) override
    {
        if (IsNetworkLink(device))
            return Rfc2217LinePorts().open(device, parent, error);
        auto *line = new SerialDevice(device, parent);
        if (const auto e = OpenExclusive(line->port(), QIODevice::ReadWrite);
            e != QSerialPort::NoError) {
            error = OpenError(e, device, line->port().errorString());
            line->close();
            return nullptr;
        }
        return line;
    }
};

class DeviceLine final : public LineDevice
{
public:
    explicit DeviceLine(QIODevice &device)
        : m_device(device)
    {
    }

    QIODevice &io() override { return m_device; }

    Error setLine(qint32 baud, Format format) override
    {
        auto *port = qobject_cast<QSerialPort *>(&m_device);
        if (!port)
            return {}; // a socket's far end sets its own line
        const bool parityOk = SetParity(*port, SerialParity(format.parity));
        if (!port->setBaudRate(baud) || !parityOk
            || !port->setStopBits(format.stopBits == 2 ? QSerialPort::TwoStop
                                                       : QSerialPort::OneStop)) {
            const QString why = port->errorString();
            port->clearError();
            return Error(ErrorKind::PortFailure, why);
        }
        return {};
    }

    // The network module's sockets write at once by themselves.
    void flush() override
    {
        if (auto *port = qobject_cast<QSerialPort *>(&m_device))
            port->flush();
    }

    void whenGone(std::function<void()>) override { } // the owner watches its device
    void close() override { delete this; }

private:
    ~DeviceLine() = default;

    QIODevice &m_device;
};

} // namespace

LineDevice *LineOn(QIODevice &device)
{
    return new DeviceLine(device);
}

LinePorts &SerialLinePorts()
{
    static SerialPorts ports;
    return ports;
}

} // namespace client
