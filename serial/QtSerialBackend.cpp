#include "serial/QtSerialBackend.h"

#include "serial/ExclusiveOpen.h"
#include "serial/Global.h"
#include "serial/PortMap.h"
#include "serial/PseudoTerminal.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSerialPort>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#endif

struct QtSerialBackend::Channel
{
    std::unique_ptr<QSerialPort> port;
    std::int32_t writeTimeout = DefaultWriteTimeout;
    // The device went away (unplugged, or the far end of a pseudo-terminal closed).
    bool gone = false;
    // Dropping a flood: since lastArrival nothing was kept.
    bool flooded = false;
    QElapsedTimer lastArrival;
    std::int64_t dropped = 0;
    std::int64_t peakHeld = 0;

    ~Channel()
    {
        // The port's own close on destruction must not reach the handler below.
        if (port)
            QObject::disconnect(port.get(), &QSerialPort::errorOccurred, nullptr, nullptr);
    }

    // Read rather than skipped: a read that empties the buffer is what lets Qt
    // take more from the device once its buffer was full.
    void drop()
    {
        char scratch[4096];
        qint64 n = 0;
        qint64 total = 0;
        while ((n = port->read(scratch, sizeof scratch)) > 0)
            total += n;
        if (total > 0 || !lastArrival.isValid())
            lastArrival.start();
        dropped += total;
    }

    // Runs whenever Qt has taken bytes from the device: keeps at most
    // HeldBytesLimit of them, and none while a flood goes on.
    void absorb()
    {
        peakHeld = std::max(peakHeld, std::int64_t(port->bytesAvailable()));
        if (!flooded && port->bytesAvailable() > HeldBytesLimit)
            flooded = true;
        if (flooded)
            drop();
    }

    // The flood is over once nothing came for FloodQuietMs.
    void endFloodIfQuiet()
    {
        absorb();
        if (flooded && lastArrival.hasExpired(FloodQuietMs))
            flooded = false;
    }

    // Closes the port once its device is gone; true if it is.
    bool closeIfGone()
    {
        if (gone && port->isOpen())
            port->close();
        return gone;
    }
};

namespace {

// Line mode word: parity 0 none, 8 odd, 24 even | data bits 3 eight | stop bits 0 one, 4 two.
constexpr std::int32_t ParityMask = 24;
constexpr std::int32_t DataBitsMask = 3;
constexpr std::int32_t StopBitsMask = 4;

// Flow-control word: 3 hardware, 12 software.
constexpr std::int32_t HwFlowBits = 3;
constexpr std::int32_t SwFlowBits = 12;

// Qt reports a vanished USB adapter as a resource error, but a hung-up terminal
// (the far end of a pseudo-terminal closed) only as a read or write error;
// the descriptor then polls as hung up.
bool hungUp(const QSerialPort &port)
{
#ifdef Q_OS_UNIX
    pollfd fd { static_cast<int>(port.handle()), 0, 0 };
    return ::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLHUP | POLLNVAL)) != 0;
#else
    Q_UNUSED(port);
    return false;
#endif
}

} // namespace

QtSerialBackend::QtSerialBackend() = default;

QtSerialBackend::~QtSerialBackend() = default;

bool QtSerialBackend::isOpen(std::int32_t port) const
{
    const auto it = m_channels.find(port);
    return it != m_channels.end() && !it->second->gone && it->second->port->isOpen();
}

std::int64_t QtSerialBackend::heldBytes(std::int32_t port) const
{
    const auto it = m_channels.find(port);
    return it == m_channels.end() || !it->second->port->isOpen()
            ? 0
            : it->second->port->bytesAvailable();
}

std::int64_t QtSerialBackend::peakHeldBytes(std::int32_t port) const
{
    const auto it = m_channels.find(port);
    return it == m_channels.end() ? 0 : it->second->peakHeld;
}

std::int64_t QtSerialBackend::droppedBytes(std::int32_t port) const
{
    const auto it = m_channels.find(port);
    return it == m_channels.end() ? 0 : it->second->dropped;
}

bool QtSerialBackend::flooded(std::int32_t port) const
{
    const auto it = m_channels.find(port);
    return it != m_channels.end() && it->second->flooded;
}

QtSerialBackend::Channel *QtSerialBackend::usable(std::int32_t port)
{
    const auto it = m_channels.find(port);
    if (it == m_channels.end())
        return nullptr;
    Channel &ch = *it->second;
    ch.closeIfGone();
    return ch.port->isOpen() ? &ch : nullptr;
}

std::int32_t QtSerialBackend::sio_open(std::int32_t port)
{
    if (const auto it = m_channels.find(port); it != m_channels.end()) {
        if (isOpen(port))
            return Busy;
        m_channels.erase(it); // its device went away; start afresh
    }
    const QString device = DeviceForPort(port);
    if (device.isEmpty())
        return NoDevice;
#ifdef Q_OS_UNIX
    // QSerialPort takes a lock file before it tries the device; for the many
    // numbers of a port scan that have no device node that costs half a
    // millisecond each. A bare name is one under /dev, as QSerialPort takes it.
    const QString node
            = device.startsWith(QLatin1Char('/')) ? device : QLatin1String("/dev/") + device;
    if (!QFileInfo::exists(node))
        return NoDevice;
#endif

    auto ch = std::make_unique<Channel>();
    ch->port = std::make_unique<QSerialPort>(device);
    QSerialPort *serial = ch->port.get();
    // Qt then reads no more than one byte past the limit before absorb() sees it.
    serial->setReadBufferSize(HeldBytesLimit + 1);
    if (const auto e = OpenExclusive(*serial, QIODevice::ReadWrite); e != QSerialPort::NoError)
        return e == QSerialPort::DeviceNotFoundError ? NoDevice : DeviceError;

    Channel *raw = ch.get();
    QObject::connect(serial, &QIODevice::readyRead, serial, [raw] { raw->absorb(); });
    QObject::connect(
            serial, &QSerialPort::errorOccurred, serial, [raw](QSerialPort::SerialPortError error) {
                if (raw->gone)
                    return;
                const bool vanished = error == QSerialPort::ResourceError
                        || ((error == QSerialPort::ReadError || error == QSerialPort::WriteError)
                            && hungUp(*raw->port));
                if (!vanished)
                    return;
                raw->gone = true;
                // Not closed right here: Qt may still be inside its own read or
                // write handler. Until then its notifier keeps firing.
                QSerialPort *p = raw->port.get();
                QMetaObject::invokeMethod(
                        p, [p] { p->close(); }, Qt::QueuedConnection);
            });
    m_channels.emplace(port, std::move(ch));
    return 0;
}

std::int32_t QtSerialBackend::sio_close(std::int32_t port)
{
    const auto it = m_channels.find(port);
    if (it == m_channels.end())
        return NoDevice;
    m_channels.erase(it);
    return 0;
}

std::int32_t QtSerialBackend::sio_ioctl(std::int32_t port, std::int32_t baud, std::int32_t mode)
{
    Channel *ch = usable(port);
    if (!ch)
        return NoDevice;
    const std::int32_t rate = Global::CodeToBaud(baud);
    if (rate <= 0 || (mode & ~(ParityMask | DataBitsMask | StopBitsMask)) != 0
        || (mode & DataBitsMask) != 3)
        return BadArgument;
    QSerialPort::Parity parity;
    switch (mode & ParityMask) {
    case 0:
        parity = QSerialPort::NoParity;
        break;
    case 8:
        parity = QSerialPort::OddParity;
        break;
    case 24:
        parity = QSerialPort::EvenParity;
        break;
    default:
        return BadArgument;
    }
    const auto stopBits = (mode & StopBitsMask) ? QSerialPort::TwoStop : QSerialPort::OneStop;

    QSerialPort &p = *ch->port;
    if (!p.setBaudRate(rate) || !p.setDataBits(QSerialPort::Data8) || !p.setStopBits(stopBits))
        return DeviceError;
    if (!SetParity(p, parity))
        return DeviceError;
    return 0;
}

std::int32_t QtSerialBackend::sio_flowctrl(std::int32_t port, std::int32_t mode)
{
    Channel *ch = usable(port);
    if (!ch)
        return NoDevice;
    QSerialPort::FlowControl flow;
    switch (mode) {
    case 0:
        flow = QSerialPort::NoFlowControl;
        break;
    case HwFlowBits:
        flow = QSerialPort::HardwareControl;
        break;
    case SwFlowBits:
        flow = QSerialPort::SoftwareControl;
        break;
    default: // QSerialPort has no mode with both at once
        return BadArgument;
    }
    return ch->port->setFlowControl(flow) ? 0 : DeviceError;
}

std::int32_t QtSerialBackend::setModemLine(std::int32_t port, bool dtr, std::int32_t mode)
{
    Channel *ch = usable(port);
    if (!ch)
        return NoDevice;
    QSerialPort &p = *ch->port;
#ifdef Q_OS_UNIX
    // Straight to the driver, so that its own answer is judged: a pseudo-terminal has
    // no modem-control lines and refuses with ENOTTY (some drivers with EINVAL); the
    // line then simply is not there, which is no failure. Anything else is.
    int line = dtr ? TIOCM_DTR : TIOCM_RTS;
    if (::ioctl(static_cast<int>(p.handle()), mode ? TIOCMBIS : TIOCMBIC, &line) == 0)
        return 0;
    const int err = errno;
    if (err == ENOTTY || err == EINVAL)
        return 0;
    if (err == EIO || err == ENXIO || err == ENODEV || hungUp(p)) {
        ch->gone = true;
        ch->closeIfGone();
    }
    return DeviceError;
#else
    p.clearError();
    const bool ok = dtr ? p.setDataTerminalReady(mode != 0) : p.setRequestToSend(mode != 0);
    if (ok || p.error() == QSerialPort::UnsupportedOperationError)
        return 0;
    return DeviceError;
#endif
}

std::int32_t QtSerialBackend::sio_DTR(std::int32_t port, std::int32_t mode)
{
    return setModemLine(port, true, mode);
}

std::int32_t QtSerialBackend::sio_RTS(std::int32_t port, std::int32_t mode)
{
    return setModemLine(port, false, mode);
}

std::int32_t QtSerialBackend::sio_getbaud(std::int32_t port)
{
    Channel *ch = usable(port);
    if (!ch)
        return NoDevice;
    return ch->port->baudRate(QSerialPort::Output);
}

std::int32_t QtSerialBackend::sio_GetWriteTimeouts(std::int32_t port, std::int32_t &timeout)
{
    Channel *ch = usable(port);
    if (!ch)
        return NoDevice;
    timeout = ch->writeTimeout;
    return 0;
}

std::int32_t QtSerialBackend::sio_SetWriteTimeouts(std::int32_t port, std::int32_t timeout)
{
    Channel *ch = usable(port);
    if (!ch)
        return NoDevice;
    if (timeout < 0)
        return BadArgument;
    ch->writeTimeout = timeout;
    return 0;
}

std::int32_t QtSerialBackend::sio_write(std::int32_t port, const std::uint8_t *buf,
                                        std::int32_t len)
{
    Channel *ch = usable(port);
    if (!ch)
        return NoDevice;
    if (len < 0 || (len > 0 && !buf))
        return BadArgument;
    if (len == 0)
        return 0;
    QSerialPort &p = *ch->port;
    if (p.write(reinterpret_cast<const char *>(buf), len) < 0) {
        ch->closeIfGone();
        return DeviceError;
    }
    // QSerialPort only queues; the bytes go out while it waits. Each wait returns
    // once some bytes went, so wait again until all went or the time is up.
    const QDeadlineTimer deadline(ch->writeTimeout);
    do {
        if (!p.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
            break;
    } while (p.bytesToWrite() > 0 && !deadline.hasExpired());
    if (ch->closeIfGone())
        return DeviceError;
    const qint64 unsent = p.bytesToWrite();
    // Given up: the rest is dropped rather than sent late behind the caller's back.
    if (unsent > 0)
        p.clear(QSerialPort::Output);
    return static_cast<std::int32_t>(len - unsent);
}

std::int32_t QtSerialBackend::sio_read(std::int32_t port, std::uint8_t *buf, std::int32_t len)
{
    const auto it = m_channels.find(port);
    if (it == m_channels.end() || !it->second->port->isOpen())
        return NoDevice;
    if (len <= 0 || !buf)
        return BadArgument;
    Channel &ch = *it->second;
    QSerialPort &p = *ch.port;
    // Never waits: a zero timeout only takes in what the driver already holds.
    if (!ch.gone && p.bytesAvailable() < len)
        p.waitForReadyRead(0);
    ch.endFloodIfQuiet();
    const qint64 n = p.read(reinterpret_cast<char *>(buf), len);
    if (n > 0)
        return static_cast<std::int32_t>(n);
    if (ch.closeIfGone())
        return NoDevice;
    return n < 0 ? DeviceError : 0;
}
