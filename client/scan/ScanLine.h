// The scan's own end of the line: one read request at a time on a serial line,
// with our own frames (Qt Serial Bus treats address 0 as a broadcast and waits
// for no reply; the module answers it).
//
// Timing of one request, with c the time of one character and s the silence
// that ends a frame (3.5 c, 1750 us above 19200 bit/s):
//   - before it goes out, the line must have been quiet for s; bytes still
//     coming (a late reply of an earlier request, noise) are let end and set
//     aside, for at most the time of the longest reply and s; a frame begun is
//     let end however its bytes pause, within the margin of the wait;
//   - the wait is timed from when the request has been handed to the driver
//     (flushed, as RtuMaster does), not from when it was queued;
//   - with no answer, the wait ends when the reply's first byte would be due
//     (the request's 8 characters, the module's turnaround of s, one
//     character) plus the margin, or after the timeout where one is set;
//   - once bytes come, the wait goes on until a reply that fits the request is
//     whole, or the line has been quiet for s, or a reply's time has passed;
//     the start of a fitting reply waits for its rest longer, by the margin of
//     the wait (an adapter passes bytes on in bursts; RtuMaster waits so too).
// The line and the clock are the program's serial ports and steady clock, or a
// test's (LineDevice.h, LineClock.h).
// No deadline is judged from the steady clock alone (see SteadyLineClock).
// A reply fits when it answers the request by the one framing rule
// (modbus/Framing.h): station (any for address 0), function or its exception,
// byte count, CRC; a fitting frame found
// amid other bytes counts, and the rest is noise. Whole frames of other
// stations are named in the answer: late replies of earlier requests.
#pragma once

#include "client/base/ClientError.h"
#include "client/base/LineSettings.h"
#include "client/link/LineClock.h"
#include "client/link/LineDevice.h"
#include "modbus/Framing.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>

namespace client {

struct ScanRequest
{
    quint8 address = 0; // 0: every module answers, with its own address
    quint16 start = 0;
    quint16 count = 1;
    // After a fitting reply, wait a silence more: bytes within it are another
    // module's (several answering address 0).
    bool settle = false;

    // As the framing rule reads it: a read of holding registers.
    modbus::Request request() const;
};

struct ScanAnswer
{
    enum class Kind {
        None, // nothing came in time
        Clean, // a reply that fits
        Exception, // an exception reply that fits
        Damaged, // bytes shaped as the reply (station, function), but no fitting frame
        Noise, // bytes, none of them the start of the reply
    };
    Kind kind = Kind::None;
    quint8 station = 0; // of the fitting reply, or the first byte of a damaged one
    QList<quint16> registers; // Clean
    quint8 exceptionCode = 0; // Exception
    int bytes = 0; // everything that came for this request
    bool extra = false; // a fitting reply with more bytes around it
    QList<quint8> others; // stations whose whole frames came instead
    qint64 firstByteUs = -1; // from the write
};

class ScanLine : public QObject
{
    Q_OBJECT
public:
    explicit ScanLine(QObject *parent = nullptr, LineClock &clock = SteadyLineClock(),
                      LinePorts &ports = SerialLinePorts());
    ~ScanLine() override;

    // Whether the device can be a line, before it is opened (see LinePorts).
    Error check(const QString &device) { return m_ports.check(device); }
    Error open(const QString &device);
    void close();
    bool isOpen() const;
    // A rate or format the adapter cannot run is an error; the port stays open.
    Error setLine(qint32 baud, Format format);

    qint32 baud() const { return m_baud; }
    Format format() const { return m_format; }
    double characterUs() const;
    double silenceUs() const;
    // From the write to when the reply's first byte would be whole.
    double firstByteDueUs() const;
    // Bytes of the reply a request expects.
    static int replyBytes(const ScanRequest &request) { return 5 + 2 * request.count; }

    using Done = std::function<void(const ScanAnswer &)>;
    // waitUs: how long to wait for the first byte, from the write; roomUs: how
    // long the rest of a reply begun may pause (-1: the wait's room beyond the
    // first byte's due time at the line's own turnaround).
    void ask(const ScanRequest &request, qint64 waitUs, Done done, qint64 roomUs = -1);
    // The request on the line is abandoned; its callback is never called.
    void abort();

    // Bytes set aside while no request was waiting for them (between requests,
    // and during the quiet before one), since the last call, and the stations
    // of the whole frames among them.
    struct Stray
    {
        int bytes = 0;
        QList<quint8> stations;
        qint64 firstUs = -1; // when the first of them came, on the line's clock
        int firstByte = -1;
    };
    Stray takeStray();

    // The time on the line's clock, and when the last request was written out.
    qint64 nowUs() const { return m_clock.nowUs(); }
    LineClock &clock() const { return m_clock; }
    qint64 sentUs() const { return m_sentUs; }

signals:
    // The port failed (gone, hung up); nothing more is asked on it.
    void lost(const client::Error &error);
    // Every frame as it went out, and the bytes that came for a request or
    // between requests, for a log of the line.
    void frameSent(const QByteArray &frame);
    void bytesReceived(const QByteArray &bytes);

private:
    enum class State { Idle, Draining, Waiting, Receiving, Settling };

    void onReadyRead();
    void onTimer();
    void startDrain();
    void send();
    void finish();
    void arm(qint64 atUs);
    // The bytes received so far are the start of the reply the request expects.
    bool startOfReply() const;
    // When the bytes of the answer have ended, unless more come.
    qint64 receivedEndUs() const;
    // When the quiet before the request is long enough, unless more bytes come.
    qint64 drainEndUs() const;
    // The wait's room beyond the first byte's due time.
    qint64 roomUs() const;
    ScanAnswer judge() const;

    LineClock &m_clock;
    LinePorts &m_ports;
    LineDevice *m_port = nullptr;
    QString m_device;
    qint32 m_baud = 9600;
    Format m_format;
    std::unique_ptr<LineAlarm> m_timer;
    qint64 m_deadlineUs = 0;
    State m_state = State::Idle;

    ScanRequest m_request;
    qint64 m_waitUs = 0;
    qint64 m_roomUs = -1;
    Done m_done;
    QByteArray m_received;
    qint64 m_sentUs = 0;
    qint64 m_firstUs = -1;
    qint64 m_lastByteUs = -1000000000;
    qint64 m_drainUntilUs = 0; // the bound of the quiet before a request
    bool m_drainLetsEnd = false; // a frame begun meanwhile: the bound moves by the room
    qint64 m_endUs = 0; // the bound of a reply's bytes
    QByteArray m_stray;
    qsizetype m_burstFrom = 0; // where the stray's bytes since the last quiet begin
    int m_strayDropped = 0;
    qint64 m_strayFirstUs = -1;
};

// Whole frames of a read reply in bytes: the stations of the frames that fit the
// function and CRC; with `address` nonzero, the offset of the first from it (or
// -1) and its length. Exposed for the tests.
struct FramesFound
{
    int offset = -1; // of the fitting frame
    int length = 0;
    bool exception = false;
    QList<quint8> others;
};
FramesFound FindFrames(const QByteArray &bytes, const ScanRequest &request);

} // namespace client
