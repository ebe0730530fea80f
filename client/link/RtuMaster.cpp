// Implements client/link/RtuMaster.h: the Modbus RTU master under ModuleClient, on any
// open QIODevice.
#include "client/link/RtuMaster.h"

#include "client/base/LineSettings.h"
#include "modbus/ModbusFrame.h"

#include <QIODevice>
#include <QSerialPort>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <utility>

namespace client {

namespace {

constexpr qint64 Ms = 1000000; // in nanoseconds
// Bytes set aside while no request waits are shown as one frame after this much
// quiet, or twice the silence that ends a frame on a slow line.
constexpr qint64 AsideQuietNs = 20 * Ms;
// A timer wakes in whole milliseconds, and late: it sleeps until this much before
// a write is due, the rest is spent turning the event loop, which still reads the
// line.
constexpr qint64 SpinNs = 300000;
// A loaded PC can wake for a timer before it has read the bytes that came
// meanwhile, and a turn of the event loop may run its timers before it reads: a
// deadline (the quiet before a write, the silence after bytes, the reply's
// timeout) counts only after this many more turns, which read what the driver
// holds. ScanLine keeps the same rule.
constexpr int TurnsPastDeadline = 2;

quint8 byteAt(const QByteArray &b, qsizetype i)
{
    return quint8(b.at(i));
}

quint16 wordAt(const QByteArray &b, qsizetype i)
{
    return quint16(byteAt(b, i) << 8 | byteAt(b, i + 1));
}

bool crcFits(const QByteArray &b, qsizetype at, qsizetype length)
{
    const modbus::Bytes frame(b.begin() + at, b.begin() + at + length);
    return modbus::CheckCRC(frame, static_cast<std::int16_t>(length));
}

qsizetype replyLength(const RtuRequest &r)
{
    return r.function == 0x03 ? 5 + 2 * qsizetype(r.value) : 8;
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

int wholeMs(qint64 ns)
{
    return int(std::clamp<qint64>((ns + Ms - 1) / Ms, 0, 24 * 3600 * 1000));
}

QString msText(qint64 ns)
{
    return QString::number(double(ns) / Ms, 'f', 1);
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

RtuMaster::RtuMaster(QIODevice *device, double characterUs, QObject *parent)
    : QObject(parent)
    , m_device(device)
    , m_characterUs(std::max(0.0, characterUs))
    , m_silenceNs(characterUs > 0 ? qint64(std::ceil(InterFrameDelayUs(characterUs) * 1000)) : 0)
{
    m_clock.start();
    for (QTimer *t : { &m_lineTimer, &m_replyTimer }) {
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
    }
    connect(&m_lineTimer, &QTimer::timeout, this, [this] {
        switch (m_state) {
        case State::Quieting:
            return tryWrite();
        case State::Waiting:
            if (m_held)
                return onHold();
            if (m_turns++ < TurnsPastDeadline)
                return m_lineTimer.start(0);
            return onSilence();
        case State::Idle:
            return showAside();
        }
    });
    connect(&m_replyTimer, &QTimer::timeout, this, &RtuMaster::onTimeout);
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
    m_waitStartNs = now();
    m_turns = 0;
    m_sinceSent = 0;
    tryWrite();
}

void RtuMaster::abort()
{
    if (m_state == State::Idle)
        return;
    m_state = State::Idle;
    ++m_generation;
    m_replyTimer.stop();
    m_lineTimer.stop();
    m_received.clear();
    m_held.reset();
    m_ambiguous.reset();
}

qint64 RtuMaster::charactersNs(qsizetype count) const
{
    return qint64(std::ceil(double(count) * m_characterUs * 1000));
}

// --- before the write -----------------------------------------------------------

qint64 RtuMaster::writeDue() const
{
    const qint64 timeoutNs = m_timeoutMs * Ms;
    qint64 due = m_lastByteNs + m_silenceNs;
    // A line that never goes quiet holds the request this long at most.
    qint64 latest = m_waitStartNs + timeoutNs;
    if (m_late) {
        const Late &late = *m_late;
        const qint64 letEnd = charactersNs(replyLength(late.request)) + m_silenceNs;
        const bool heard = m_lastByteNs > late.endNs;
        const bool couldTake = late.request.function == m_request.function
                && (late.request.station == 0 || m_request.station == 0
                    || late.request.station == m_request.station);
        const qint64 quiet = !heard && couldTake ? std::max(letEnd, late.timeoutNs) : letEnd;
        due = std::max(due, std::max(m_lastByteNs, late.endNs) + quiet);
        latest = std::max(latest, late.endNs + 2 * std::max(letEnd, late.timeoutNs));
    }
    return std::min(due, latest);
}

void RtuMaster::tryWrite()
{
    if (m_state != State::Quieting)
        return;
    const qint64 left = writeDue() - now();
    // Bytes that came while the event loop stood still (the caller blocked, the
    // PC was busy) are read in the turns after the due time; unless the reply
    // before was taken after such turns and nothing was heard since.
    if (left > 0)
        m_turns = 0;
    else if (m_turns++ >= TurnsPastDeadline || (m_quietAtNs && m_lastByteNs < *m_quietAtNs))
        return write();
    spinUntil(left);
}

void RtuMaster::spinUntil(qint64 leftNs)
{
    if (leftNs > SpinNs + Ms)
        return m_lineTimer.start(int((leftNs - SpinNs) / Ms));
    // Turning the loop, the master lets others run: the module simulated on this
    // machine, say.
    QThread::yieldCurrentThread();
    m_lineTimer.start(0);
}

void RtuMaster::write()
{
    const quint64 generation = m_generation;
    showAside();
    if (generation != m_generation || m_state != State::Quieting)
        return;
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
    m_quietAtNs.reset();
    m_state = State::Waiting;
    m_writeNs = now();
    if (m_device->write(m_adu) != m_adu.size())
        return end(Error(ErrorKind::PortFailure, m_device->errorString()));
    // Out now, not from the next turn of the event loop: the silence before the
    // request is timed to the microsecond. (The network module's sockets write
    // at once by themselves.)
    if (auto *serial = qobject_cast<QSerialPort *>(m_device))
        serial->flush();
    m_timeoutTurns = 0;
    m_replyTimer.start(m_timeoutMs);
    emit frameSent(m_adu);
}

// --- bytes received --------------------------------------------------------------

void RtuMaster::readInput()
{
    const QByteArray bytes = m_device->readAll();
    if (bytes.isEmpty())
        return;
    m_lastByteNs = now();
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
        return; // the next look at the line counts the quiet from these
    case State::Idle:
        m_lineTimer.start(wholeMs(std::max(AsideQuietNs, 2 * m_silenceNs)));
        return;
    }
}

RtuMaster::Piece RtuMaster::examine(qsizetype at) const
{
    return examine(m_received, at, m_request);
}

RtuMaster::Piece RtuMaster::examine(const QByteArray &b, qsizetype at, const RtuRequest &r)
{
    const qsizetype n = b.size() - at;
    Piece p;
    const bool ourStation = n >= 1 && (r.station == 0 || byteAt(b, at) == r.station);
    if (n < 2) {
        p.kind = Piece::Partial;
        p.awaited = n == 0 || ourStation;
        return p;
    }
    const quint8 function = byteAt(b, at + 1);
    const bool ourFunction = function == r.function || function == (r.function | 0x80);
    qsizetype length = 0;
    if (function & 0x80) {
        length = 5;
    } else if (function >= 1 && function <= 4) {
        if (n < 3) {
            p.kind = Piece::Partial;
            p.awaited = ourStation && ourFunction;
            return p;
        }
        length = 5 + byteAt(b, at + 2);
    } else if (function == 5 || function == 6 || function == 15 || function == 16) {
        length = 8;
    } else {
        return p;
    }
    if (n < length) {
        p.kind = Piece::Partial;
        p.awaited = ourStation && ourFunction
                && (function != 0x03 || r.function != 0x03 || length == replyLength(r));
        return p;
    }
    if (!crcFits(b, at, length))
        return p;

    p.length = length;
    p.kind = Piece::Foreign;
    p.damage = Damage::Mismatch;
    if (!ourStation) {
        p.detail = tr("a frame of station %1").arg(byteAt(b, at));
    } else if (function == (r.function | 0x80)) {
        p.kind = Piece::Exception;
    } else if (function != r.function) {
        p.detail = tr("a frame of function %1").arg(function);
    } else if (function == 0x03 && length != replyLength(r)) {
        p.damage = Damage::Length;
        const int bytes = byteAt(b, at + 2);
        p.detail = bytes % 2 ? tr("%1 data bytes for %2 registers")
                                     .arg(QString::number(bytes), QString::number(r.value))
                             : tr("%1 registers instead of %2")
                                     .arg(QString::number(bytes / 2), QString::number(r.value));
    } else if (function == 0x06 && (wordAt(b, at + 2) != r.address || wordAt(b, at + 4) != r.value)) {
        p.detail = tr("the write's echo differs");
    } else {
        p.kind = Piece::Reply;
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

qint64 RtuMaster::heldUntilNs() const
{
    // A module answers once the silence after the request has told it the
    // request is whole.
    const qint64 crossed
            = m_writeNs + charactersNs(m_adu.size() + m_held->frame.size()) + m_silenceNs;
    return std::max(crossed, m_held->atNs + m_silenceNs);
}

void RtuMaster::onHold()
{
    const qint64 left = heldUntilNs() - now();
    if (left > 0) {
        m_turns = 0;
        return spinUntil(left);
    }
    // What the driver holds by now is read first.
    if (m_turns++ < TurnsPastDeadline) {
        QThread::yieldCurrentThread();
        return m_lineTimer.start(0);
    }
    const quint64 generation = m_generation;
    if (!m_received.isEmpty()) {
        const Piece head = examine(0);
        // A second answer on its way, until the silence after its bytes.
        if (head.kind == Piece::Partial && head.awaited) {
            const qint64 quiet = m_lastByteNs + m_silenceNs - now();
            if (quiet > 0) {
                m_turns = 0;
                return m_lineTimer.start(wholeMs(quiet));
            }
        }
        setAside(m_received.size(), junkDamage(m_received.size()), {});
        if (generation != m_generation)
            return;
    }
    m_quietAtNs = now();
    take();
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
                                     msText(m_lastByteNs - m_held->atNs))));
            }
            // Held until the line has been quiet the silence that ends a frame,
            // and at least until it could have crossed: whatever answers
            // meanwhile is a second answer.
            m_held = Held { frame, head.kind == Piece::Exception, m_lastByteNs };
            if (answers(m_received, m_request))
                continue; // a second answer right behind, in the same read
            m_turns = 0;
            return spinUntil(heldUntilNs() - now());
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
        m_turns = 0;
        m_lineTimer.start(wholeMs(m_lastByteNs + m_silenceNs - now()));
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
    if (m_request.function == 0x03) {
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

void RtuMaster::onTimeout()
{
    if (m_state != State::Waiting)
        return;
    if (m_timeoutTurns++ < TurnsPastDeadline)
        return m_replyTimer.start(0);
    const quint64 generation = m_generation;
    if (m_held) {
        // A reply in hand is taken, once its hold is over.
        const qint64 left = heldUntilNs() - now();
        if (left > 0) {
            m_timeoutTurns = 0;
            return m_replyTimer.start(wholeMs(left));
        }
        if (!m_received.isEmpty())
            setAside(m_received.size(), junkDamage(m_received.size()), {});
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
    m_replyTimer.stop();
    m_lineTimer.stop();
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
    m_replyTimer.stop();
    m_lineTimer.stop();
    m_held.reset();
    m_ambiguous.reset();
    if (!m_aside.isEmpty())
        m_lineTimer.start(wholeMs(std::max(AsideQuietNs, 2 * m_silenceNs)));
    emit finished(error, values);
}

} // namespace client
