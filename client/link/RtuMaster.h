// The Modbus RTU master under ModuleClient, on any open QIODevice: a serial port,
// or a TCP socket that carries RTU frames. One request at a time.
//
// The rule: a reply is taken only for the request it answers. It comes after the
// request is written, from the request's station (any station for a request to
// address 0), with the request's function code or its exception (function|0x80),
// its CRC fits, it is as long as that request's answer is, and for a write (06)
// it echoes the register and value written. Anything else (bytes that arrive
// before the request is written, frames of another station or function, a reply
// of another length or echo, bytes whose CRC does not fit) is set aside: shown
// through frameReceived and never taken, and the wait goes on until the timeout.
//
// One answer only: a fitting reply is held until the line has been quiet for the
// silence that ends a frame (3.5 characters) after it, and no sooner than the
// request, the module's silence after it and the reply could have crossed the
// line, counted from the write. A second fitting reply before it is taken (or
// the start of one that breaks off: a loaded sender may pause mid-frame, and
// the copy of the last reply may come ahead of the own one), a copy
// of the last reply taken that comes before the next request is written, or one
// that comes during the next exchange: that exchange ends with
// Damage::SecondAnswer, whose words say what was heard. On a line at its rate the
// hold costs nothing (the reply cannot come sooner, and the next request waits
// for that silence anyway); a line faster than its rate (a module simulated on a
// pseudo-terminal) answers no sooner than the line would.
//
// After a timeout the next request first lets a late reply of the timed-out one
// end: it waits until the line has been quiet for that reply's length plus 3.5
// characters, and for at least the timeout when the next request could take that
// reply for its own (the same station and function); at most twice that while
// bytes keep coming. Every request waits for 3.5 characters of silence after the
// last byte received, timed to the microsecond. A flood is more than FloodBytes
// since the request was handed over, however the reads split them; bytes while
// no request is on its way are shown, never a flood.
// The line and the clock are any QIODevice (through LineDevice) and the
// program's steady clock, or a test's (LineDevice.h, LineClock.h); no deadline
// is judged from the steady clock alone (see SteadyLineClock).
//
// Limit: a late reply of the same shape as the one awaited that comes after all
// that (later than twice the timeout) cannot be told apart here, as RTU replies
// do not name their register: ModuleClient sends a read of another shape first
// after a timeout, before it takes a reply of the timed-out shape again.
#pragma once

#include "client/base/ClientError.h"
#include "client/link/LineClock.h"
#include "modbus/Framing.h"

#include <QByteArray>
#include <QObject>
#include <QVector>

#include <memory>
#include <optional>

class QIODevice;

namespace client {

class LineDevice;

// station (0: any station's answer is taken), function (0x03 reads registers,
// 0x06 writes one), the first register, and how many (0x03) or the value written.
using RtuRequest = modbus::Request;

// The request's frame, with its CRC.
QByteArray RequestAdu(const RtuRequest &request);

class RtuMaster : public QObject
{
    Q_OBJECT
public:
    // The largest RTU frame is 256 bytes. More than twice that after one request
    // (room for a late reply to the request before) cannot be an answer: it is a
    // flood, or a line at another rate.
    static constexpr qint64 FloodBytes = 512;

    // line: open for reading and writing, and stays the caller's; it must
    // outlive the master. characterUs: one character's time on the line (start,
    // data, parity and stop bits), which sets the silences.
    RtuMaster(LineDevice &line, double characterUs, LineClock &clock = SteadyLineClock(),
              QObject *parent = nullptr);
    // Any open device (a serial port, a socket), on the steady clock.
    RtuMaster(QIODevice *device, double characterUs, QObject *parent = nullptr);
    ~RtuMaster() override;

    // Sends the request once the line is quiet, then waits timeoutMs for its
    // reply. finished() follows exactly once, from the event loop or from the
    // device's signals, unless abort() comes first. Refused while busy().
    void send(const RtuRequest &request, int timeoutMs);
    bool busy() const { return m_state != State::Idle; }
    // Drops the request in progress, without finished().
    void abort();

signals:
    // Every frame on the line, with its CRC: the requests as written, and what
    // was received (the reply, and each piece set aside).
    void frameSent(const QByteArray &adu);
    void frameReceived(const QByteArray &adu);
    // The request's end: values of a read (none for a write), or the error.
    void finished(const client::Error &error, const QVector<quint16> &values);
    // More than FloodBytes arrived since the last request: the request in
    // progress has finished with Damage::Flood; the owner closes the device.
    void flooded(const client::Error &error);

private:
    enum class State { Idle, Quieting, Waiting };
    struct Piece; // what the head of the received bytes holds

    void readInput();
    void onLineAlarm();
    void tryWrite(bool woken);
    qint64 writeDue() const;
    void write();
    void parse();
    void take();
    Piece examine(qsizetype at) const;
    static Piece examine(const QByteArray &bytes, qsizetype at, const RtuRequest &request);
    // A whole frame anywhere in bytes that answers the request.
    static bool answers(const QByteArray &bytes, const RtuRequest &request);
    // The start of a frame anywhere in bytes that would answer the request.
    static bool beginsAnswer(const QByteArray &bytes, const RtuRequest &request);
    // At the hold's end: sets aside what followed the held reply; true when the
    // exchange has ended so (a second answer began there).
    bool endsWithoutTheHeld();
    // The end of the held reply's hold: the silence that ends it, and no sooner
    // than the request, the silence after it and the reply could have crossed
    // the line, counted from the write.
    qint64 heldUntilUs() const;
    void setAside(qsizetype length, Damage damage, const QString &detail);
    void showAside();
    void onSilence();
    void onHold();
    void onTimeout();
    void flood();
    void end(const Error &error, const QVector<quint16> &values = {});
    qint64 now() const { return m_clock.nowUs(); }
    qint64 charactersUs(qsizetype count) const;

    struct CloseLine
    {
        void operator()(LineDevice *line) const;
    };
    std::unique_ptr<LineDevice, CloseLine> m_ownLine; // made for a bare device
    LineDevice &m_line;
    QIODevice *m_device;
    LineClock &m_clock;
    const double m_characterUs;
    const qint64 m_silenceUs; // 3.5 characters, 1750 us above 19200 bit/s
    std::unique_ptr<LineAlarm> m_lineAlarm; // quiet before a write, silence after bytes
    std::unique_ptr<LineAlarm> m_replyAlarm;

    State m_state = State::Idle;
    quint64 m_generation = 0; // a new one at each request's end or abort
    RtuRequest m_request;
    int m_timeoutMs = 0;
    QByteArray m_adu;
    qint64 m_waitStartUs = 0;
    qint64 m_writeUs = 0; // when the request was written
    qint64 m_lastByteUs = 0; // the last byte received (or the master's start)
    qint64 m_sinceSent = 0; // bytes since the last request went out
    QByteArray m_received; // since the request went out, not yet judged
    QByteArray m_aside; // set aside, not shown yet
    std::optional<Damage> m_damage; // the worst of what was set aside for the request
    QString m_damageDetail;

    // The last request that timed out, while its late reply may still come.
    struct Late
    {
        RtuRequest request;
        qint64 endUs = 0;
        qint64 timeoutUs = 0;
    };
    std::optional<Late> m_late;

    // The awaited reply, whole, held until it could have crossed the line.
    struct Held
    {
        QByteArray frame;
        bool exception = false;
        qint64 atUs = 0; // its last byte
    };
    std::optional<Held> m_held;
    // The last request whose reply was taken, while a second reply to it may come.
    std::optional<RtuRequest> m_taken;
    // The station of m_taken when a second reply to it came while no request
    // was on the line: its next exchange is ambiguous.
    std::optional<quint8> m_secondOf;
    // Why the exchange in progress cannot be told from another's answer.
    std::optional<QString> m_ambiguous;
    // When the last reply was taken, the line read and quiet since its end.
    std::optional<qint64> m_quietAtUs;
};

} // namespace client
