// Implements client/link/RtuMaster.h: the Modbus RTU master under ModuleClient, on any
// open QIODevice.
#include "client/link/RtuMaster.h"

#include "client/base/LineSettings.h"
#include "client/link/LineDevice.h"
#include "modbus/ModbusFrame.h"

#include <QIODevice>

#include <algorithm>
#include <cmath>
#include <utility>

namespace client {

namespace {

constexpr qint64 Ms = 1000; // in microseconds
// Bytes set aside while no request waits are shown as one frame after this much
// quiet, or twice the silence that ends a frame on a slow line.
constexpr qint64 AsideQuietUs = 20 * Ms;

constexpr auto Rtu = modbus::Carrier::Rtu;

quint8 byteAt(const QByteArray &b, qsizetype i)
{
    return quint8(b.at(i));
}

quint16 wordAt(const QByteArray &b, qsizetype i)
{
    return quint16(byteAt(b, i) << 8 | byteAt(b, i + 1));
}

const std::uint8_t *bytesAt(const QByteArray &b, qsizetype at)
{
    return reinterpret_cast<const std::uint8_t *>(b.constData()) + at;
}

qsizetype replyLength(const RtuRequest &r)
{
    return std::max(5, modbus::AnswerLength(r, Rtu));
}

// What set-aside bytes that are no frame count as: a would-be frame whose CRC
// does not fit, or too few bytes for any frame.
Damage junkDamage(qsizetype length)
{
    return length >= 4 ? Damage::Crc : Damage::Length;
}

int rank(Damage d)
{
    switch (d) {
    case Damage::Crc:
        return 3;
    case Damage::Mismatch:
        return 2;
    case Damage::Length:
        return 1;
    default:
        return 0;
    }
}

QString msText(qint64 us)
{
    return QString::number(double(us) / Ms, 'f', 1);
}

} // namespace

QByteArray RequestAdu(const RtuRequest &request)
{
    modbus::Bytes frame { request.station,
                          request.function,
                          static_cast<std::uint8_t>(request.address >> 8),
                          static_cast<std::uint8_t>(request.address & 0xFF),
                          static_cast<std::uint8_t>(request.value >> 8),
                          static_cast<std::uint8_t>(request.value & 0xFF) };
    std::uint8_t low = 0, high = 0;
    modbus::GetCRC(frame, static_cast<std::int16_t>(frame.size()), low, high);
    frame.push_back(low);
    frame.push_back(high);
    return QByteArray(reinterpret_cast<const char *>(frame.data()),
                      static_cast<qsizetype>(frame.size()));
}

struct RtuMaster::Piece
{
    enum Kind {
        Reply, // the awaited reply, complete
        Exception, // the awaited exception reply, complete
        Foreign, // a whole frame with a fitting CRC that does not answer the request
        Partial, // may still become a frame
        Junk, // no frame
    };
    Kind kind = Junk;
    qsizetype length = 0;
    bool awaited = false; // Partial: the start of the awaited reply or exception
    Damage damage = Damage::Unknown;
    QString detail;
};

void RtuMaster::CloseLine::operator()(LineDevice *line) const
{
    line->close();
}

RtuMaster::RtuMaster(QIODevice *device, double characterUs, QObject *parent)
    : RtuMaster(*LineOn(*device), characterUs, SteadyLineClock(), parent)
{
    m_ownLine.reset(&m_line);
}

RtuMaster::RtuMaster(LineDevice &line, double characterUs, LineClock &clock, QObject *parent)
    : QObject(parent)
    , m_line(line)
    , m_device(&line.io())
    , m_clock(clock)
    , m_characterUs(std::max(0.0, characterUs))
    , m_silenceUs(characterUs > 0 ? qint64(std::ceil(InterFrameDelayUs(characterUs))) : 0)
    , m_lineAlarm(clock.alarm([this] { onLineAlarm(); }))
    , m_replyAlarm(clock.alarm([this] { onTimeout(); }))
{
    m_lastByteUs = now();
    connect(m_device, &QIODevice::readyRead, this, &RtuMaster::readInput);
    // What came before the master: set aside, like any byte before a request.
    if (m_device->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &RtuMaster::readInput, Qt::QueuedConnection);
}

RtuMaster::~RtuMaster() = default;

void RtuMaster::send(const RtuRequest &request, int timeoutMs)
{
    if (busy())
        return;
    m_request = request;
    m_timeoutMs = std::max(1, timeoutMs);
    m_adu = RequestAdu(request);
    m_state = State::Quieting;
    m_waitStartUs = now();
    m_sinceSent = 0;
    tryWrite(false);
}

void RtuMaster::abort()
{
    if (m_state == State::Idle)
        return;
    m_state = State::Idle;
    ++m_generation;
    m_replyAlarm->stop();
    m_lineAlarm->stop();
    m_received.clear();
    m_held.reset();
    m_ambiguous.reset();
}

qint64 RtuMaster::charactersUs(qsizetype count) const
{
    return qint64(std::ceil(double(count) * m_characterUs));
}

void RtuMaster::onLineAlarm()
{
    switch (m_state) {
    case State::Quieting:
        return tryWrite(true);
    case State::Waiting:
        if (m_held)
            return onHold();
        return onSilence();
    case State::Idle:
        return showAside();
    }
}

// --- before the write -----------------------------------------------------------

qint64 RtuMaster::writeDue() const
{
    const qint64 timeoutUs = m_timeoutMs * Ms;
    qint64 due = m_lastByteUs + m_silenceUs;
    // A line that never goes quiet holds the request this long at most.
    qint64 latest = m_waitStartUs + timeoutUs;
    if (m_late) {
        const Late &late = *m_late;
        const qint64 letEnd = charactersUs(replyLength(late.request)) + m_silenceUs;
        const bool heard = m_lastByteUs > late.endUs;
        const bool couldTake = late.request.function == m_request.function
                && (late.request.station == 0 || m_request.station == 0
                    || late.request.station == m_request.station);
        const qint64 quiet = !heard && couldTake ? std::max(letEnd, late.timeoutUs) : letEnd;
        due = std::max(due, std::max(m_lastByteUs, late.endUs) + quiet);
        latest = std::max(latest, late.endUs + 2 * std::max(letEnd, late.timeoutUs));
    }
    return std::min(due, latest);
}

// From send() and from the line alarm, which wakes only once the event loop
// has read what came until the due time (see SteadyLineClock): bytes that came
// meanwhile move the due time on.
void RtuMaster::tryWrite(bool woken)
{
    if (m_state != State::Quieting)
        return;
    const qint64 due = writeDue();
    // From send(), the driver may hold bytes not yet read; unless the reply
    // before was taken after the line was read and nothing was heard since.
    if (now() >= due && (woken || (m_quietAtUs && m_lastByteUs < *m_quietAtUs)))
        return write();
    m_lineAlarm->start(due);
}

void RtuMaster::write()
{
    const quint64 generation = m_generation;
    showAside();
    if (generation != m_generation || m_state != State::Quieting)
        return;
    m_lineAlarm->stop();
    m_late.reset();
    m_received.clear();
    m_damage.reset();
    m_damageDetail.clear();
    m_held.reset();
    m_ambiguous.reset();
    // A second reply to this station's last request, heard since: this
    // exchange cannot be told from that one's second answerer.
    if (m_secondOf
        && (*m_secondOf == m_request.station || m_request.station == 0 || *m_secondOf == 0)) {
        m_ambiguous = tr("is a second module at station %1? A second reply to the request "
                         "before came before this one was sent")
                              .arg(*m_secondOf);
        m_secondOf.reset();
    }
    m_sinceSent = 0;
    m_quietAtUs.reset();
    m_state = State::Waiting;
    m_writeUs = now();
    if (m_device->write(m_adu) != m_adu.size())
        return end(Error(ErrorKind::PortFailure, m_device->errorString()));
    // Out now, not from the next turn of the event loop: the silence before the
    // request is timed to the microsecond. (The network module's sockets write
    // at once by themselves.)
    m_line.flush();
    m_replyAlarm->start(now() + m_timeoutMs * Ms);
    emit frameSent(m_adu);
}

// --- bytes received --------------------------------------------------------------

void RtuMaster::readInput()
{
    const QByteArray bytes = m_device->readAll();
    if (bytes.isEmpty())
        return;
    m_lastByteUs = now();
    // Only while a request is on its way: noise on an idle line is shown, and
    // never closes the port.
    if (m_state != State::Idle)
        m_sinceSent += bytes.size();
    if (m_state == State::Waiting)
        m_received += bytes;
    else if (m_aside.size() < FloodBytes)
        m_aside += bytes.left(FloodBytes - m_aside.size());
    if (m_sinceSent > FloodBytes)
        return flood();
    switch (m_state) {
    case State::Waiting:
        return parse();
    case State::Quieting:
        return m_lineAlarm->start(writeDue()); // the quiet counts from these
    case State::Idle:
        m_lineAlarm->start(now() + std::max(AsideQuietUs, 2 * m_silenceUs));
        return;
    }
}

RtuMaster::Piece RtuMaster::examine(qsizetype at) const
{
    return examine(m_received, at, m_request);
}

RtuMaster::Piece RtuMaster::examine(const QByteArray &b, qsizetype at, const RtuRequest &r)
{
    const std::uint8_t *bytes = bytesAt(b, at);
    const std::size_t n = std::size_t(b.size() - at);
    Piece p;
    const int length = modbus::FrameLength(bytes, n, modbus::Direction::Reply, Rtu);
    if (length == modbus::NoFrame)
        return p;
    if (length == modbus::NeedMore || n < std::size_t(length)) {
        p.kind = Piece::Partial;
        p.awaited = n == 0 || modbus::BeginsAnswer(r, bytes, n, Rtu);
        return p;
    }
    p.length = length;
    p.kind = Piece::Foreign;
    p.damage = Damage::Mismatch;
    switch (modbus::Judge(r, bytes, std::size_t(length), Rtu)) {
    case modbus::Fit::Answer:
        p.kind = Piece::Reply;
        break;
    case modbus::Fit::Exception:
        p.kind = Piece::Exception;
        break;
    case modbus::Fit::Short:
    case modbus::Fit::Crc:
        return Piece {};
    case modbus::Fit::OtherStation:
        p.detail = tr("a frame of station %1").arg(byteAt(b, at));
        break;
    case modbus::Fit::OtherFunction:
        p.detail = tr("a frame of function %1").arg(byteAt(b, at + 1));
        break;
    case modbus::Fit::OtherLength: {
        p.damage = Damage::Length;
        const int data = byteAt(b, at + 2);
        p.detail = data % 2 ? tr("%1 data bytes for %2 registers")
                                    .arg(QString::number(data), QString::number(r.value))
                            : tr("%1 registers instead of %2")
                                    .arg(QString::number(data / 2), QString::number(r.value));
        break;
    }
    case modbus::Fit::OtherEcho:
        p.detail = tr("the write's echo differs");
        break;
    }
    return p;
}

bool RtuMaster::answers(const QByteArray &b, const RtuRequest &r)
{
    for (qsizetype k = 0; k < b.size(); ++k) {
        const Piece p = examine(b, k, r);
        if (p.kind == Piece::Reply || p.kind == Piece::Exception)
            return true;
    }
    return false;
}

qint64 RtuMaster::heldUntilUs() const
{
    // A module answers once the silence after the request has told it the
    // request is whole.
    const qint64 crossed
            = m_writeUs + charactersUs(m_adu.size() + m_held->frame.size()) + m_silenceUs;
    return std::max(crossed, m_held->atUs + m_silenceUs);
}

// From the line alarm: the event loop has read what the driver held by the end
// of the hold.
void RtuMaster::onHold()
{
    const qint64 until = heldUntilUs();
    if (now() < until)
        return m_lineAlarm->start(until);
    if (!m_received.isEmpty()) {
        const Piece head = examine(0);
        // A second answer on its way, until the silence after its bytes.
        if (head.kind == Piece::Partial && head.awaited) {
            const qint64 quietAt = m_lastByteUs + m_silenceUs;
            if (now() < quietAt)
                return m_lineAlarm->start(quietAt);
        }
        if (endsWithoutTheHeld())
            return;
    }
    m_quietAtUs = now();
    take();
}

bool RtuMaster::endsWithoutTheHeld()
{
    const quint64 generation = m_generation;
    // A second answer that began and broke off (a loaded sender pauses longer
    // than the silence that ends a frame): two answered, and which one is this
    // request's cannot be told.
    const bool begun = beginsAnswer(m_received, m_request);
    const qint64 heldAtUs = m_held->atUs;
    setAside(m_received.size(), junkDamage(m_received.size()), {});
    if (generation != m_generation)
        return true;
    if (!begun)
        return false;
    end(Error::damaged(Damage::SecondAnswer,
                       tr("is a second module at station %1? A second reply began %2 ms after "
                          "the first")
                               .arg(QString::number(byteAt(m_held->frame, 0)),
                                    msText(m_lastByteUs - heldAtUs))));
    return true;
}

bool RtuMaster::beginsAnswer(const QByteArray &b, const RtuRequest &r)
{
    // Even the station's address alone (a sender stalled after one byte), but
    // for a request to any station also a function code.
    const qsizetype least = r.station == 0 ? 2 : 1;
    for (qsizetype k = 0; k + least <= b.size(); ++k) {
        if (modbus::BeginsAnswer(r, bytesAt(b, k), std::size_t(b.size() - k), Rtu))
            return true;
    }
    return false;
}

void RtuMaster::parse()
{
    const quint64 generation = m_generation;
    while (generation == m_generation && m_state == State::Waiting && !m_received.isEmpty()) {
        const Piece head = examine(0);
        if (head.kind == Piece::Reply || head.kind == Piece::Exception) {
            const QByteArray frame = m_received.left(head.length);
            m_received.remove(0, head.length);
            emit frameReceived(frame);
            if (generation != m_generation)
                return;
            if (m_held) {
                m_aside += std::exchange(m_received, {});
                return end(Error::damaged(
                        Damage::SecondAnswer,
                        tr("is a second module at station %1? A second reply ended %2 ms after "
                           "the first")
                                .arg(QString::number(byteAt(frame, 0)),
                                     msText(m_lastByteUs - m_held->atUs))));
            }
            // Held until the line has been quiet the silence that ends a frame,
            // and at least until it could have crossed: whatever answers
            // meanwhile is a second answer.
            m_held = Held { frame, head.kind == Piece::Exception, m_lastByteUs };
            if (answers(m_received, m_request))
                continue; // a second answer right behind, in the same read
            return m_lineAlarm->start(heldUntilUs());
        }
        if (head.kind == Piece::Foreign) {
            // The reply to this station's last request once more, after this
            // one went out: a second answerer on the line.
            if (!m_ambiguous && m_taken && answers(m_received.left(head.length), *m_taken))
                m_ambiguous = tr("is a second module at station %1? A second reply to the "
                                 "request before came after this one was sent")
                                      .arg(byteAt(m_received, 0));
            setAside(head.length, head.damage, head.detail);
            continue;
        }
        // The awaited reply's start waits for the rest, however long it pauses
        // (an adapter passes bytes on in bursts). Anything else gives way to the
        // first whole frame behind it.
        if (head.kind == Piece::Partial && head.awaited)
            return; // a second answer's start, while one is held: see onHold()
        qsizetype next = -1;
        for (qsizetype k = 1; k < m_received.size() && next < 0; ++k) {
            const Piece p = examine(k);
            if (p.kind == Piece::Reply || p.kind == Piece::Exception || p.kind == Piece::Foreign)
                next = k;
        }
        if (next > 0) {
            setAside(next, junkDamage(next), {});
            continue;
        }
        // Bytes that are no frame end at the silence after them.
        if (m_held)
            return; // set aside when the hold ends
        m_lineAlarm->start(m_lastByteUs + m_silenceUs);
        return;
    }
}

void RtuMaster::take()
{
    const Held held = *std::exchange(m_held, std::nullopt);
    // What follows the reply is no reply: shown once the line is quiet.
    m_aside += std::exchange(m_received, {});
    if (m_ambiguous)
        return end(Error::damaged(Damage::SecondAnswer, *m_ambiguous));
    m_taken = m_request;
    if (held.exception)
        return end(Error::exception(byteAt(held.frame, 2)));
    QVector<quint16> values;
    if (m_request.function == 0x03 || m_request.function == 0x04) {
        for (int i = 0; i < m_request.value; ++i)
            values.append(wordAt(held.frame, 3 + 2 * i));
    }
    end({}, values);
}

void RtuMaster::setAside(qsizetype length, Damage damage, const QString &detail)
{
    const QByteArray piece = m_received.left(length);
    m_received.remove(0, length);
    if (!m_damage || rank(damage) > rank(*m_damage)) {
        m_damage = damage;
        m_damageDetail = detail;
    }
    emit frameReceived(piece);
}

void RtuMaster::showAside()
{
    if (m_aside.isEmpty())
        return;
    // The last reply taken, once more, before the next request: the next
    // exchange with that station is ambiguous.
    if (m_taken && answers(m_aside, *m_taken))
        m_secondOf = m_taken->station;
    emit frameReceived(std::exchange(m_aside, {}));
}

void RtuMaster::onSilence()
{
    if (m_received.isEmpty())
        return;
    const Piece head = examine(0);
    if (head.kind == Piece::Partial && head.awaited)
        return;
    setAside(m_received.size(), junkDamage(m_received.size()), {});
}

// From the reply alarm, once the event loop has read what came by the timeout.
void RtuMaster::onTimeout()
{
    if (m_state != State::Waiting)
        return;
    const quint64 generation = m_generation;
    if (m_held) {
        // A reply in hand is taken, once its hold is over.
        const qint64 until = heldUntilUs();
        if (now() < until)
            return m_replyAlarm->start(until);
        if (!m_received.isEmpty() && endsWithoutTheHeld())
            return;
        if (generation == m_generation)
            take();
        return;
    }
    if (!m_received.isEmpty()) {
        const qsizetype count = m_received.size();
        setAside(count, Damage::Length, tr("%1 bytes that are no complete reply").arg(count));
        if (generation != m_generation)
            return;
    }
    m_late = Late { m_request, now(), m_timeoutMs * Ms };
    m_taken.reset();
    end(m_damage ? Error::damaged(*m_damage, m_damageDetail)
                 : Error(ErrorKind::Timeout, tr("%1 ms").arg(m_timeoutMs)));
}

void RtuMaster::flood()
{
    const Error error
            = Error::damaged(Damage::Flood, tr("%1 bytes and more").arg(m_sinceSent));
    QByteArray shown = std::exchange(m_aside, {}) + std::exchange(m_received, {});
    shown.truncate(FloodBytes);
    const bool requested = m_state != State::Idle;
    m_state = State::Idle;
    m_held.reset();
    m_ambiguous.reset();
    ++m_generation;
    m_replyAlarm->stop();
    m_lineAlarm->stop();
    const quint64 generation = m_generation;
    emit frameReceived(shown);
    if (requested && generation == m_generation)
        emit finished(error, {});
    emit flooded(error);
}

void RtuMaster::end(const Error &error, const QVector<quint16> &values)
{
    m_state = State::Idle;
    ++m_generation;
    m_replyAlarm->stop();
    m_lineAlarm->stop();
    m_held.reset();
    m_ambiguous.reset();
    if (!m_aside.isEmpty())
        m_lineAlarm->start(now() + std::max(AsideQuietUs, 2 * m_silenceUs));
    emit finished(error, values);
}

} // namespace client
