// Implements client/scan/ScanLine.h: the scan's own end of the line.
#include "client/scan/ScanLine.h"

#include "client/link/Link.h"
#include "client/link/SerialLine.h"

#include "modbus/Framing.h"
#include "modbus/ModbusFrame.h"

#include <QIODevice>

#include <algorithm>
#include <cmath>

namespace client {

namespace {

constexpr int RequestBytes = 8;
// The longest frame a read reply can be: what the quiet before a request waits
// out at most, and what bounds a reply's bytes.
constexpr int LongestReplyBytes = 5 + 2 * 125;
// Bytes between requests kept for finding whole frames in them.
constexpr qsizetype StrayKept = 4096;

constexpr auto Rtu = modbus::Carrier::Rtu;

quint8 At(const QByteArray &data, qsizetype i)
{
    return static_cast<quint8>(data.at(i));
}

const std::uint8_t *BytesAt(const QByteArray &data, qsizetype at)
{
    return reinterpret_cast<const std::uint8_t *>(data.constData()) + at;
}

// The bytes begin a station's frame, whose rest is still due.
bool BegunFrame(const QByteArray &b)
{
    if (b.isEmpty() || !modbus::IsStation(At(b, 0)))
        return false;
    const int length
            = modbus::FrameLength(BytesAt(b, 0), std::size_t(b.size()), modbus::Direction::Reply, Rtu);
    return length == modbus::NeedMore || b.size() < length;
}

} // namespace

modbus::Request ScanRequest::request() const
{
    return modbus::Request { address, 0x03, start, count };
}

FramesFound FindFrames(const QByteArray &bytes, const ScanRequest &scan)
{
    FramesFound found;
    const modbus::Request request = scan.request();
    for (qsizetype i = 0; i + 4 <= bytes.size(); ++i) {
        const std::uint8_t *at = BytesAt(bytes, i);
        const std::size_t left = std::size_t(bytes.size() - i);
        if (!modbus::IsStation(at[0]))
            continue;
        const int length = modbus::FrameLength(at, left, modbus::Direction::Reply, Rtu);
        if (length <= 0 || std::size_t(length) > left)
            continue;
        const modbus::Fit fit = modbus::Judge(request, at, std::size_t(length), Rtu);
        if (fit == modbus::Fit::Crc || fit == modbus::Fit::Short)
            continue;
        if ((fit == modbus::Fit::Answer || fit == modbus::Fit::Exception) && found.offset < 0) {
            found.offset = int(i);
            found.length = length;
            found.exception = fit == modbus::Fit::Exception;
        } else if (fit == modbus::Fit::OtherStation) {
            found.others << at[0];
        }
        i += length - 1;
    }
    return found;
}

ScanLine::ScanLine(QObject *parent, LineClock &clock, LinePorts &ports)
    : QObject(parent)
    , m_clock(clock)
    , m_ports(ports)
    , m_timer(clock.alarm([this] { onTimer(); }))
{
}

ScanLine::~ScanLine()
{
    close();
}

Error ScanLine::open(const QString &device)
{
    close();
    m_device = device;
    Error error;
    m_port = m_ports.open(device, this, error);
    if (!m_port)
        return error;
    connect(&m_port->io(), &QIODevice::readyRead, this, &ScanLine::onReadyRead);
    m_port->whenGone([this] {
        // A device server's connection that ended is no serial port gone.
        const Error error(IsNetworkLink(m_device) ? ErrorKind::ConnectionLost : ErrorKind::PortGone,
                          m_device);
        abort();
        close();
        emit lost(error);
    });
    m_lastByteUs = nowUs() - 1000000;
    return {};
}

void ScanLine::close()
{
    m_timer->stop();
    m_state = State::Idle;
    m_done = nullptr;
    if (!m_port)
        return;
    m_port->io().disconnect(this);
    std::exchange(m_port, nullptr)->close();
}

bool ScanLine::isOpen() const
{
    return m_port != nullptr;
}

Error ScanLine::setLine(qint32 baud, Format format)
{
    m_baud = baud;
    m_format = format;
    if (!m_port)
        return Error(ErrorKind::NotOpen, m_device);
    return m_port->setLine(baud, format);
}

double ScanLine::characterUs() const
{
    return CharacterTimeUs(m_baud, m_format.parity, m_format.stopBits);
}

double ScanLine::silenceUs() const
{
    return InterFrameDelayUs(m_baud, m_format.parity, m_format.stopBits);
}

double ScanLine::firstByteDueUs() const
{
    return (RequestBytes + 1) * characterUs() + silenceUs();
}

void ScanLine::ask(const ScanRequest &request, qint64 waitUs, Done done, qint64 roomUs)
{
    m_request = request;
    m_waitUs = waitUs;
    m_roomUs = roomUs;
    m_done = std::move(done);
    m_received.clear();
    m_firstUs = -1;
    if (!m_port) {
        // Reported from the event loop, as every answer is.
        m_state = State::Waiting;
        m_deadlineUs = 0;
        m_timer->start(nowUs());
        return;
    }
    if (m_port->io().bytesAvailable() > 0)
        onReadyRead();
    // Even a line quiet since long is looked at once more from the event loop:
    // bytes may be in the driver, not yet read (see onTimer).
    startDrain();
}

void ScanLine::startDrain()
{
    m_state = State::Draining;
    m_drainUntilUs = nowUs() + qint64(LongestReplyBytes * characterUs() + silenceUs());
    m_drainLetsEnd = BegunFrame(m_stray.mid(m_burstFrom));
    arm(drainEndUs());
}

qint64 ScanLine::roomUs() const
{
    if (m_roomUs >= 0)
        return m_roomUs;
    return std::max<qint64>(0, m_waitUs - qint64(std::ceil(firstByteDueUs())));
}

qint64 ScanLine::drainEndUs() const
{
    qint64 quiet = m_lastByteUs + qint64(silenceUs());
    // A frame begun is let end, however its bytes pause (within the wait's
    // room, as the rest of a reply): a request sent into it would be sent while
    // the module still talks. The silence after it is kept, past the bound.
    if (BegunFrame(m_stray.mid(m_burstFrom)))
        quiet = std::max(quiet, m_lastByteUs + roomUs());
    return std::min(quiet, m_drainUntilUs + (m_drainLetsEnd ? roomUs() : 0));
}

void ScanLine::send()
{
    const quint8 frame[6] = { m_request.address,
                              0x03,
                              quint8(m_request.start >> 8),
                              quint8(m_request.start & 0xFF),
                              quint8(m_request.count >> 8),
                              quint8(m_request.count & 0xFF) };
    const auto sealed = modbus::SealFrame(
            modbus::GetHEXString(modbus::Bytes(std::begin(frame), std::end(frame))));
    // What the driver holds now came before the request: set aside.
    if (m_port->io().bytesAvailable() > 0) {
        const QByteArray before = m_port->io().readAll();
        if (m_stray.isEmpty() && m_strayDropped == 0)
            m_strayFirstUs = nowUs();
        m_stray += before;
        emit bytesReceived(before);
    }
    m_state = State::Waiting;
    const QByteArray out(reinterpret_cast<const char *>(sealed->data()), qsizetype(sealed->size()));
    m_port->io().write(out);
    // Out now, not from the next turn of the event loop: the wait counts from
    // when the request is on its way.
    m_port->flush();
    m_sentUs = nowUs();
    emit frameSent(out);
    arm(m_sentUs + m_waitUs);
}

void ScanLine::arm(qint64 atUs)
{
    m_deadlineUs = atUs;
    m_timer->start(atUs);
}

void ScanLine::onReadyRead()
{
    if (!m_port)
        return;
    const QByteArray bytes = m_port->io().readAll();
    if (bytes.isEmpty())
        return;
    const qint64 now = nowUs();
    const bool afterQuiet = now - m_lastByteUs >= qint64(silenceUs());
    m_lastByteUs = now;
    switch (m_state) {
    case State::Idle:
    case State::Draining:
        if (afterQuiet)
            m_burstFrom = m_stray.size();
        if (m_stray.isEmpty() && m_strayDropped == 0)
            m_strayFirstUs = now;
        m_stray += bytes;
        emit bytesReceived(bytes);
        // A flood between requests: its count is kept, its bytes only in part.
        if (m_stray.size() > StrayKept) {
            const qsizetype dropped = m_stray.size() - StrayKept / 2;
            m_strayDropped += int(dropped);
            m_stray = m_stray.right(StrayKept / 2);
            m_burstFrom = std::max<qsizetype>(0, m_burstFrom - dropped);
        }
        if (m_state == State::Draining) {
            m_drainLetsEnd = m_drainLetsEnd || BegunFrame(m_stray.mid(m_burstFrom));
            arm(drainEndUs());
        }
        return;
    case State::Waiting:
        m_firstUs = now;
        m_endUs = now + qint64((replyBytes(m_request) + 2) * characterUs() + silenceUs()) + 1000;
        m_state = State::Receiving;
        break;
    case State::Settling:
        m_state = State::Receiving; // more after a whole reply
        break;
    case State::Receiving:
        break;
    }
    m_received += bytes;
    emit bytesReceived(bytes);
    const FramesFound f = FindFrames(m_received, m_request);
    if (f.offset >= 0 && f.offset + f.length == m_received.size()) {
        if (!m_request.settle)
            return finish();
        m_state = State::Settling;
        arm(now + qint64(silenceUs()));
        return;
    }
    arm(receivedEndUs());
}

bool ScanLine::startOfReply() const
{
    // Noise that begins with no station's byte is no reply's start.
    return !m_received.isEmpty() && modbus::IsStation(At(m_received, 0))
            && modbus::BeginsAnswer(m_request.request(), BytesAt(m_received, 0),
                                    std::size_t(m_received.size()), Rtu);
}

qint64 ScanLine::receivedEndUs() const
{
    const qint64 quiet = m_lastByteUs + qint64(silenceUs());
    if (!startOfReply())
        return std::min(quiet, m_endUs);
    // The rest of a reply begun waits longer, by the room the wait for its first
    // byte gave beyond its due time: an adapter passes bytes on in bursts.
    const qint64 room = roomUs();
    return std::min(std::max(quiet, m_lastByteUs + room), m_endUs + room);
}

void ScanLine::onTimer()
{
    if (m_state == State::Idle)
        return;
    // The clock's alarm wakes once the event loop has read what came by then
    // (see SteadyLineClock).
    if (nowUs() < m_deadlineUs) {
        m_timer->start(m_deadlineUs);
        return;
    }
    switch (m_state) {
    case State::Idle:
        return;
    case State::Draining:
        if (nowUs() < drainEndUs())
            return arm(drainEndUs());
        return send();
    case State::Waiting:
    case State::Settling:
        return finish();
    case State::Receiving:
        if (nowUs() < receivedEndUs())
            return arm(receivedEndUs());
        return finish();
    }
}

ScanAnswer ScanLine::judge() const
{
    ScanAnswer a;
    a.bytes = int(m_received.size());
    a.firstByteUs = m_firstUs < 0 ? -1 : m_firstUs - m_sentUs;
    if (m_received.isEmpty())
        return a;
    const FramesFound f = FindFrames(m_received, m_request);
    a.others = f.others;
    if (f.offset >= 0) {
        a.station = At(m_received, f.offset);
        a.extra = f.length != m_received.size();
        if (f.exception) {
            a.kind = ScanAnswer::Kind::Exception;
            a.exceptionCode = At(m_received, f.offset + 2);
        } else {
            a.kind = ScanAnswer::Kind::Clean;
            for (int i = 0; i < m_request.count; ++i)
                a.registers << quint16(At(m_received, f.offset + 3 + 2 * i) << 8
                                       | At(m_received, f.offset + 4 + 2 * i));
        }
        return a;
    }
    const quint8 first = At(m_received, 0);
    const bool station = modbus::IsStation(first) && modbus::StationFits(m_request.request(), first);
    const bool function = m_received.size() < 2 || (At(m_received, 1) & 0x7F) == 0x03;
    a.station = first;
    a.kind = station && function ? ScanAnswer::Kind::Damaged : ScanAnswer::Kind::Noise;
    return a;
}

void ScanLine::finish()
{
    m_timer->stop();
    const ScanAnswer answer = m_port ? judge() : ScanAnswer {};
    m_state = State::Idle;
    if (const Done done = std::exchange(m_done, nullptr))
        done(answer);
}

void ScanLine::abort()
{
    m_timer->stop();
    m_done = nullptr;
    if (m_state != State::Idle && !m_received.isEmpty()) {
        if (m_stray.isEmpty() && m_strayDropped == 0)
            m_strayFirstUs = m_firstUs;
        m_stray += m_received;
    }
    m_received.clear();
    m_state = State::Idle;
}

ScanLine::Stray ScanLine::takeStray()
{
    Stray stray;
    stray.bytes = int(m_stray.size()) + std::exchange(m_strayDropped, 0);
    // Address 0xFF is no station's: every whole frame is another's.
    stray.stations = FindFrames(m_stray, ScanRequest { 0xFF, 0, 0 }).others;
    stray.firstUs = stray.bytes > 0 ? m_strayFirstUs : -1;
    stray.firstByte = m_stray.isEmpty() ? -1 : At(m_stray, 0);
    m_stray.clear();
    m_burstFrom = 0;
    return stray;
}

} // namespace client
