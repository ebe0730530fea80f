/*
 * Drives one serial port through a PComm library and gathers received bytes into bursts. OpenComm
 * fills Settings, opens and configures the port and starts the lent timer, so InitObject has to
 * come first for polling to run. Each tick PollTick appends what arrived to RxBuffer, and once the
 * line has been quiet for longer than IdleGap it raises OnComm. GetData then takes the burst and
 * makes room for the next one; until it is called, later bursts are appended.
 */
#include "serial/cComm.h"

#include "serial/Global.h"
#include "serial/PortMap.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Nearest integer, halves to the even neighbour.
double roundHalfEven(double x)
{
    return std::nearbyint(x); // the default rounding mode is to nearest, ties to even
}

// Milliseconds per bit at the rate the library reports. A rate that is not
// positive (a port that is not open, or gone) counts as fast, so that the write
// timeouts fall to their shortest instead of dividing by zero.
double msPerBit(std::int32_t baud)
{
    return baud > 0 ? 1000.0 / baud : 1.0;
}

} // namespace

cComm::cComm(PComm &library, TickSource tick, QObject *parent)
    : QObject(parent)
    , m_lib(library)
    , m_tick(std::move(tick))
{
    Global::InitSerialTables();
    IdleGap = 100;
    RxChunk.assign(RxChunkSize, 0);
    RxBuffer.assign(RxBufferSize, 0);
    Settings = PortSettings {};
    RxIdle = true;
}

cComm::~cComm()
{
    if (oTimer)
        oTimer->stop();
    CloseComm();
}

void cComm::InitObject(QTimer &oFrmTimer)
{
    // Without this, a second call with the same timer would run PollTick twice per tick, and the
    // end of a replaced timer would clear the pointer to the new one.
    if (oTimer)
        disconnect(oTimer, nullptr, this, nullptr);
    oFrmTimer.stop();
    oFrmTimer.setInterval(50);
    oTimer = &oFrmTimer;
    connect(oTimer, &QTimer::timeout, this, &cComm::PollTick);
    connect(oTimer, &QObject::destroyed, this, [this] { oTimer = nullptr; });
}

std::int32_t cComm::GetComPortList(std::vector<std::int32_t> &outComPortList)
{
    outComPortList.assign(100, 0);
    // The settings file that maps numbers to devices is read once, not per number.
    const PortMapScope portMap;
    std::int32_t count = 0;
    for (std::int32_t n = 1; n <= 100; ++n) {
        if (m_lib.sio_open(n) == 0)
            outComPortList[std::size_t(count++)] = n;
        m_lib.sio_close(n);
    }
    return count;
}

std::int32_t cComm::OpenComm(std::int32_t ComPort, std::int32_t Baudrate, std::int32_t StopBit,
                             std::int32_t Parity)
{
    if (Settings.PortOpen)
        return AlreadyOpen;
    Settings.Port = ComPort;
    Settings.BaudCode = static_cast<std::int16_t>(Global::BaudToCode(Baudrate));
    // A StopBit or Parity value outside the listed ones keeps the code of the previous call.
    if (StopBit == 0)
        Settings.StopBitsCode = 0;
    else if (StopBit == 1)
        Settings.StopBitsCode = 4;
    if (Parity == 0)
        Settings.ParityCode = 0;
    else if (Parity == 1)
        Settings.ParityCode = 8;
    else if (Parity == 2)
        Settings.ParityCode = 24;
    if (Settings.BaudCode == -1)
        return BadBaudrate;

    // A failure from here on leaves the timer stopped; only a successful open starts it again.
    if (oTimer)
        oTimer->stop();
    if (m_lib.sio_open(Settings.Port) != 0) {
        m_lib.sio_close(Settings.Port);
        return NotOpened;
    }
    if (!ConfigurePort()) {
        m_lib.sio_close(Settings.Port);
        return NotOpened;
    }
    Settings.PortOpen = true;
    LostReported = false;
    if (oTimer)
        oTimer->start();
    return Opened;
}

bool cComm::ConfigurePort()
{
    const std::int32_t port = Settings.Port;
    // The codes occupy separate bits: even parity with two stop bits gives 24 | 3 | 4 = 31.
    const std::int32_t mode = Settings.ParityCode | Settings.DataBitsCode | Settings.StopBitsCode;
    if (m_lib.sio_ioctl(port, Settings.BaudCode, mode) != 0)
        return false;
    const std::int32_t flow = (Settings.HwFlow == 1 ? 3 : 0) | (Settings.SwFlow == 1 ? 12 : 0);
    if (m_lib.sio_flowctrl(port, flow) != 0)
        return false;
    if (m_lib.sio_DTR(port, Settings.DtrState) != 0)
        return false;
    // With hardware flow control on, RTS belongs to the handshake and is not set by hand.
    if (Settings.HwFlow == 0 && m_lib.sio_RTS(port, Settings.RtsState) != 0)
        return false;
    // At 9600 baud 0.104 ms rounds to 0, is raised to 1, gives 3 and ends at the floor of 100 ms.
    double perBit = roundHalfEven(msPerBit(m_lib.sio_getbaud(port)));
    if (perBit < 1)
        perBit = 1;
    std::int32_t timeout = static_cast<std::int32_t>(perBit) * 3;
    if (timeout < 100)
        timeout = 100;
    m_lib.sio_SetWriteTimeouts(port, timeout);
    return true;
}

void cComm::CloseComm()
{
    m_lib.sio_close(Settings.Port);
    Settings.PortOpen = false;
}

void cComm::SendData(ByteArray &arrData)
{
    const std::int32_t port = Settings.Port;
    std::int32_t saved = 0;
    m_lib.sio_GetWriteTimeouts(port, saved);
    // The timeout allows 512 bit times of at least 1 ms each: 512 ms at 9600 baud, 1707 ms at 300.
    // It holds for this write only; the saved one is put back after it.
    double t = msPerBit(m_lib.sio_getbaud(port));
    if (t < 1)
        t = 1;
    t = roundHalfEven(t * 256 * 2);
    m_lib.sio_SetWriteTimeouts(port, static_cast<std::int32_t>(t));
    m_lib.sio_write(port, arrData.data(), static_cast<std::int32_t>(arrData.size()));
    m_lib.sio_SetWriteTimeouts(port, saved);
    emit OnSend(arrData);
}

void cComm::PollTick()
{
    const std::int32_t n = m_lib.sio_read(Settings.Port, RxChunk.data(), RxChunkSize);
    LastReadCount = n;
    // CloseComm leaves the timer running, so the PortOpen test keeps polls of a closed port from
    // reporting a loss.
    if (n == PComm::NotOpen && Settings.PortOpen && !LostReported) {
        LostReported = true;
        emit PortLost();
    }
    if (n > 0) {
        // A burst larger than the buffer keeps its first RxBufferSize bytes; the
        // rest is dropped, and the burst still ends with OnComm.
        const std::int32_t count = std::min(std::min(n, RxChunkSize), RxBufferSize - m_DataLen);
        if (count > 0) {
            std::copy_n(RxChunk.begin(), count, RxBuffer.begin() + m_DataLen);
            m_DataLen += count;
        }
        RxIdle = false;
        LastRxTick = m_tick();
    }
    if (!RxIdle) {
        const std::uint32_t now = m_tick();
        // The gap must be exceeded, not just reached: with bytes read at 0 ms and polls every 50
        // ms, the poll at 100 does nothing and the one at 150 raises OnComm.
        if (ElapsedTicks(LastRxTick, now) > std::uint32_t(IdleGap)) {
            // Set before the signal, so that a slot which polls again does not raise OnComm twice
            // for one burst.
            RxIdle = true;
            emit OnComm();
        }
    }
}

ByteArray cComm::GetData()
{
    const std::int32_t last = std::max(m_DataLen - 1, 0);
    ByteArray copy(RxBuffer.begin(), RxBuffer.begin() + last + 1);
    m_DataLen = 0;
    return copy;
}
