// The RTU master's rules of time and count, held to the microsecond on a line
// whose bytes come when the test says and a clock the test holds still
// (FakeLine, HeldClock): nothing here waits on the real clock.
//
// What each case holds: the quiet before a write is the silence that ends a
// frame (3.5 characters) after the last byte heard, and a byte inside it moves
// the write on; a reply's bytes that pause join one frame, which is taken once
// the silence after it has passed, and no sooner than the request and the reply
// could have crossed the line; the wait for a reply ends at its timeout; a late
// reply of a timed-out request is let end before the next request; a second
// answer to one request is told, whether it comes in the same read, within the
// hold (whole, or its start only), between two requests, as a copy of the last
// reply of another shape, or as a copy ahead of a loaded module's own reply;
// a late reply of a timed-out request is no second answer; the start of a reply
// of another length gives way to the right reply; a flood is the bytes since
// the request, however the reads split them, and noise on an idle line is none.
#include "client/link/RtuMaster.h"

#include "FakeLine.h"
#include "client/base/LineSettings.h"
#include "modbus/ModbusFrame.h"
#include "protocol/RegisterMap.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <functional>

using namespace client;

namespace {

QByteArray sealed(std::vector<std::uint8_t> frame)
{
    std::uint8_t lo = 0, hi = 0;
    modbus::GetCRC(frame, std::int16_t(frame.size()), lo, hi);
    frame.push_back(lo);
    frame.push_back(hi);
    return QByteArray(reinterpret_cast<const char *>(frame.data()), qsizetype(frame.size()));
}

// Station 7's replies: one register, two registers.
const QByteArray One = sealed({ 0x07, 0x03, 0x02, 0x10, 0x92 });
const QByteArray Two = sealed({ 0x07, 0x03, 0x04, 0x10, 0x92, 0x00, 0x01 });
const RtuRequest ReadOne { 7, 0x03, regmap::HardwareId, 1 };
const RtuRequest ReadTwo { 7, 0x03, regmap::HardwareId, 2 };
const RtuRequest ReadOneAt8 { 8, 0x03, regmap::HardwareId, 1 };

double characterUs(qint32 baud)
{
    return CharacterTimeUs(baud, Parity::None, 1);
}

// The silence that ends a frame, and n characters, in whole microseconds up.
qint64 silenceUs(qint32 baud)
{
    return qint64(std::ceil(InterFrameDelayUs(characterUs(baud))));
}

qint64 charactersUs(qint32 baud, int n)
{
    return qint64(std::ceil(n * characterUs(baud)));
}

using Bursts = QList<FakeLine::Burst>;

struct Rig
{
    explicit Rig(qint32 baud)
        : baud(baud)
        , line(clock)
        , master(line, characterUs(baud), clock)
        , finished(&master, &RtuMaster::finished)
        , flooded(&master, &RtuMaster::flooded)
        , received(&master, &RtuMaster::frameReceived)
    {
        line.QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
        line.setLine(baud, Format {});
        // Long past the master's start: its first write waits for nothing.
        clock.runTo(clock.nowUs() + 1000000);
    }
    ~Rig() { line.close(); }

    // Sends and runs the clock to the end of the exchange.
    Error exchange(const RtuRequest &request, int timeoutMs = 1000)
    {
        const qsizetype before = finished.size();
        master.send(request, timeoutMs);
        if (!clock.run([&] { return finished.size() > before; }, clock.nowUs() + 60000000))
            return Error(ErrorKind::Cancelled, QStringLiteral("no end"));
        endUs = clock.nowUs();
        return finished.last().at(0).value<Error>();
    }
    QVector<quint16> values() const { return finished.last().at(1).value<QVector<quint16>>(); }
    // When the last request's flush ended.
    qint64 writtenUs() const { return line.sent.last().flushedUs; }
    // Every request gets these bursts.
    void answerWith(const Bursts &bursts)
    {
        line.answer = [bursts](const QByteArray &, qint32) { return bursts; };
    }

    qint32 baud;
    HeldClock clock;
    FakeLine line;
    RtuMaster master;
    QSignalSpy finished;
    QSignalSpy flooded;
    QSignalSpy received;
    qint64 endUs = 0;
};

} // namespace

Q_DECLARE_METATYPE(RtuRequest)

class TestRtuMaster : public QObject
{
    Q_OBJECT

private slots:
    void quietBeforeTheWrite_data();
    void quietBeforeTheWrite();
    void pausedReplyIsOneFrame_data();
    void pausedReplyIsOneFrame();
    void replyIsHeldUntilItCouldHaveCrossed_data();
    void replyIsHeldUntilItCouldHaveCrossed();
    void startOfASecondAnswerWithinTheHold();
    void replyWait_data();
    void replyWait();
    void lateReplyIsLetEnd_data();
    void lateReplyIsLetEnd();
    void secondAnswer_data();
    void secondAnswer();
    void secondAnswerBetweenRequests();
    void copyAheadOfALoadedReply();
    void lateReplyIsNoSecondAnswer();
    void startOfAnotherLengthThenTheReply_data();
    void startOfAnotherLengthThenTheReply();
    void addressZero_data();
    void addressZero();
    void floodCountsTheBytesSinceTheRequest_data();
    void floodCountsTheBytesSinceTheRequest();
    void noiseOnAnIdleLineIsNoFlood();
};

void TestRtuMaster::quietBeforeTheWrite_data()
{
    QTest::addColumn<qint32>("baud");
    QTest::addColumn<qint64>("lastAfterUs"); // from the first noise, inside the quiet or past it
    QTest::addColumn<bool>("inside");
    for (const qint32 baud : { 9600, 115200 }) {
        const QByteArray b = QByteArray::number(baud);
        QTest::newRow(b + ", a byte 1 us inside the silence") << baud << silenceUs(baud) - 1 << true;
        QTest::newRow(b + ", a byte 1 us past it") << baud << silenceUs(baud) + 1 << false;
    }
}

// Noise on the line when the request is handed over: the write waits until
// the line has been quiet for the silence after the last byte heard, to the
// microsecond.
void TestRtuMaster::quietBeforeTheWrite()
{
    QFETCH(qint32, baud);
    QFETCH(qint64, lastAfterUs);
    QFETCH(bool, inside);
    Rig rig(baud);
    const qint64 noiseUs = rig.clock.nowUs() + 500;
    rig.line.deliverAt(noiseUs, QByteArray("\x55\x55", 2));
    rig.line.deliverAt(noiseUs + lastAfterUs, QByteArray("\x55", 1));
    rig.clock.runTo(noiseUs);
    rig.answerWith({ { 3000, One } });
    QVERIFY(rig.exchange(ReadOne).ok());
    QCOMPARE(rig.line.sent.size(), 1);
    const qint64 lastByteUs = inside ? noiseUs + lastAfterUs : noiseUs;
    QCOMPARE(rig.writtenUs(), lastByteUs + silenceUs(baud));
}

void TestRtuMaster::pausedReplyIsOneFrame_data()
{
    QTest::addColumn<qint32>("baud");
    QTest::addColumn<qint64>("pauseUs");
    QTest::newRow("115200, a pause of 3 characters") << 115200 << charactersUs(115200, 3);
    QTest::newRow("115200, a pause 1 us inside the silence") << 115200 << silenceUs(115200) - 1;
    // The reply's start waits for its rest however long it pauses: an adapter
    // passes bytes on in bursts.
    QTest::newRow("115200, a pause of 50 ms") << 115200 << qint64(50000);
    QTest::newRow("9600, a pause of 3 characters") << 9600 << charactersUs(9600, 3);
}

// A reply whose bytes pause is one frame, taken when the silence after its last
// byte has passed.
void TestRtuMaster::pausedReplyIsOneFrame()
{
    QFETCH(qint32, baud);
    QFETCH(qint64, pauseUs);
    Rig rig(baud);
    const qint64 firstUs = 20000; // long after the request could have crossed
    rig.answerWith({ { firstUs, One.left(3) }, { firstUs + pauseUs, One.mid(3) } });
    const Error e = rig.exchange(ReadOne);
    QVERIFY2(e.ok(), qPrintable(e.message()));
    QCOMPARE(rig.values(), QVector<quint16> { 0x1092 });
    QCOMPARE(rig.received.size(), 1);
    QCOMPARE(rig.received.first().first().toByteArray(), One);
    QCOMPARE(rig.endUs, rig.writtenUs() + firstUs + pauseUs + silenceUs(baud));
}

void TestRtuMaster::replyIsHeldUntilItCouldHaveCrossed_data()
{
    QTest::addColumn<qint32>("baud");
    QTest::addColumn<qint64>("afterUs"); // from the write to the reply
    QTest::newRow("300, at the write") << 300 << qint64(0);
    QTest::newRow("1200, at the write") << 1200 << qint64(0);
    QTest::newRow("115200, at the write") << 115200 << qint64(0);
}

// A reply that comes sooner than the line could carry request and reply (a
// module simulated on a pseudo-terminal) is taken no sooner than the request,
// the silence after it and the reply could have crossed, from the write.
void TestRtuMaster::replyIsHeldUntilItCouldHaveCrossed()
{
    QFETCH(qint32, baud);
    QFETCH(qint64, afterUs);
    Rig rig(baud);
    rig.answerWith({ { afterUs, One } });
    QVERIFY(rig.exchange(ReadOne, 5000).ok());
    const qint64 crossedUs = charactersUs(baud, 8 + 7) + silenceUs(baud);
    QCOMPARE(rig.endUs, rig.writtenUs() + std::max(crossedUs, afterUs + silenceUs(baud)));
}

// The start of another answer from the station within the hold, which then
// breaks off: once that start has been quiet for the silence, the exchange
// ends as two answers (the rest may come later, and which one was this
// request's cannot be told), the start set aside.
void TestRtuMaster::startOfASecondAnswerWithinTheHold()
{
    constexpr qint32 Baud = 115200;
    Rig rig(Baud);
    const qint64 replyUs = 20000;
    const qint64 startUs = replyUs + silenceUs(Baud) - 1;
    rig.answerWith({ { replyUs, One }, { startUs, One.left(2) } });
    const Error e = rig.exchange(ReadOne);
    QCOMPARE(e.damage, Damage::SecondAnswer);
    QCOMPARE(rig.endUs, rig.writtenUs() + startUs + silenceUs(Baud));
    QCOMPARE(rig.received.size(), 2);
    QCOMPARE(rig.received.at(1).first().toByteArray(), One.left(2));
}

void TestRtuMaster::replyWait_data()
{
    QTest::addColumn<qint64>("replyAfterUs"); // from the write to the reply's last byte; -1: none
    QTest::addColumn<bool>("answered");
    QTest::newRow("no reply") << qint64(-1) << false;
    QTest::newRow("the reply's end 1 us inside the timeout") << qint64(40000 - 1) << true;
    // Bytes in the driver at the deadline are read before it counts.
    QTest::newRow("the reply's end at the timeout") << qint64(40000) << true;
    QTest::newRow("the reply 1 us past the timeout") << qint64(40001) << false;
}

// The wait for a reply ends at its timeout from the end of the write; a reply
// whole inside it is taken after its silence, however late that is.
void TestRtuMaster::replyWait()
{
    QFETCH(qint64, replyAfterUs);
    QFETCH(bool, answered);
    constexpr qint32 Baud = 115200;
    constexpr int TimeoutMs = 40;
    Rig rig(Baud);
    rig.line.flushUs = 150; // a driver's write takes time: the wait counts from its end
    if (replyAfterUs >= 0)
        rig.answerWith({ { replyAfterUs, One } });
    const Error e = rig.exchange(ReadOne, TimeoutMs);
    if (answered) {
        QVERIFY2(e.ok(), qPrintable(e.message()));
        QCOMPARE(rig.endUs, rig.writtenUs() + replyAfterUs + silenceUs(Baud));
    } else {
        QCOMPARE(e.kind, ErrorKind::Timeout);
        QCOMPARE(rig.endUs, rig.writtenUs() + TimeoutMs * 1000);
    }
}

void TestRtuMaster::lateReplyIsLetEnd_data()
{
    QTest::addColumn<RtuRequest>("next");
    QTest::addColumn<qint64>("lateAfterUs"); // from the timeout; -1: it never comes
    QTest::addColumn<qint64>("writeAfterUs"); // from the timeout to the next write
    // The late reply's time on the line and the silence after it.
    const qint64 letEndUs = charactersUs(115200, 7) + silenceUs(115200);
    QTest::newRow("another station, nothing heard") << ReadOneAt8 << qint64(-1) << letEndUs;
    // Heard within that time, it is let end too.
    QTest::newRow("another station, the late reply heard")
            << ReadOneAt8 << qint64(1000) << 1000 + letEndUs;
    // A reply that fits the next request too: the line is quiet for the timeout.
    QTest::newRow("the same request, nothing heard") << ReadOne << qint64(-1) << qint64(20000);
    QTest::newRow("the same station and function, nothing heard")
            << ReadTwo << qint64(-1) << qint64(20000);
    // Once it has been heard, it has ended after its time and the silence.
    QTest::newRow("the same request, the late reply heard")
            << ReadOne << qint64(5000) << 5000 + letEndUs;
}

// After a timeout the next request lets a late reply of the timed-out one end:
// it goes out once the line has been quiet for that reply's length and the
// silence, or for the timeout where the next request could take that reply for
// its own; a late reply heard meanwhile is set aside, never taken.
void TestRtuMaster::lateReplyIsLetEnd()
{
    QFETCH(RtuRequest, next);
    QFETCH(qint64, lateAfterUs);
    QFETCH(qint64, writeAfterUs);
    constexpr int TimeoutMs = 20;
    Rig rig(115200);
    QCOMPARE(rig.exchange(ReadOne, TimeoutMs).kind, ErrorKind::Timeout);
    const qint64 timedOutUs = rig.endUs;
    if (lateAfterUs >= 0)
        rig.line.deliverAt(timedOutUs + lateAfterUs, One); // its value 0x1092
    // The next request's own answer: its registers 0x0009 on.
    QVector<quint16> values;
    std::vector<std::uint8_t> reply { next.station, 0x03, std::uint8_t(2 * next.value) };
    for (quint16 i = 0; i < next.value; ++i) {
        values << quint16(9 + i);
        reply.insert(reply.end(), { 0x00, std::uint8_t(9 + i) });
    }
    rig.answerWith({ { 3000, sealed(reply) } });
    const Error e = rig.exchange(next);
    QVERIFY2(e.ok(), qPrintable(e.message()));
    QCOMPARE(rig.line.sent.size(), 2);
    QCOMPARE(rig.writtenUs(), timedOutUs + writeAfterUs);
    QCOMPARE(rig.values(), values);
}

void TestRtuMaster::secondAnswer_data()
{
    QTest::addColumn<qint32>("baud");
    QTest::addColumn<Bursts>("bursts"); // from the write
    QTest::addColumn<RtuRequest>("request");
    const qint64 inHold = 3000 + silenceUs(115200) - 1;
    QTest::newRow("copy in the same read") << 115200 << Bursts { { 3000, One + One } } << ReadOne;
    QTest::newRow("copy 1 us inside the silence after the first")
            << 115200 << Bursts { { 3000, One }, { inHold, One } } << ReadOne;
    QTest::newRow("exception, then a reply")
            << 115200 << Bursts { { 3000, sealed({ 0x07, 0x83, 0x02 }) }, { inHold, One } } << ReadOne;
    QTest::newRow("second answer that breaks off inside the silence after the first")
            << 115200 << Bursts { { 3000, One }, { inHold, One.left(2) }, { inHold + 50000, One.mid(2) } }
            << ReadOne;
    QTest::newRow("copy after noise")
            << 115200 << Bursts { { 3000, One }, { inHold, QByteArray("\x00\xff", 2) + One } }
            << ReadOne;
    // At 300 bit/s a reply at the write is held until it could have crossed
    // (over 500 ms): a copy within that time is a second answer.
    QTest::newRow("300, copy before the first could have crossed")
            << 300 << Bursts { { 0, One }, { charactersUs(300, 15), One } } << ReadOne;
}

void TestRtuMaster::secondAnswer()
{
    QFETCH(qint32, baud);
    QFETCH(Bursts, bursts);
    QFETCH(RtuRequest, request);
    Rig rig(baud);
    rig.answerWith(bursts);
    const Error e = rig.exchange(request);
    QCOMPARE(e.kind, ErrorKind::Damaged);
    QCOMPARE(e.damage, Damage::SecondAnswer);
    QVERIFY2(e.message().contains(QLatin1String("station 7")), qPrintable(e.message()));
}

// The reply is taken; a copy of it comes before the next request: that one's
// exchange, though its own reply is right, cannot be told from the copy's
// sender. The one after, with no copy between, is in step again. And a copy of
// the last reply that comes after a request of another shape went out says the
// same.
void TestRtuMaster::secondAnswerBetweenRequests()
{
    Rig rig(115200);
    rig.answerWith({ { 3000, One } });
    QVERIFY(rig.exchange(ReadOne).ok());
    rig.line.deliverAt(rig.clock.nowUs() + 1000, One); // the copy, no request on the line
    rig.clock.runTo(rig.clock.nowUs() + 1000);
    Error e = rig.exchange(ReadOne);
    QCOMPARE(e.damage, Damage::SecondAnswer);
    QVERIFY(rig.exchange(ReadOne).ok());
    QCOMPARE(rig.values(), QVector<quint16> { 0x1092 });

    rig.answerWith({ { 0, One }, { 3000, Two } });
    e = rig.exchange(ReadTwo);
    QCOMPARE(e.damage, Damage::SecondAnswer);
    QCOMPARE(rig.line.sent.size(), 4);
}

// As on a loaded machine, every byte is read 2 ms after it came. The copy of
// the last reply comes after the next request of its shape went out, once that
// request's own reply could have crossed; the module, loaded too, begins its
// own reply within the copy's hold, stalls after its first byte and finishes
// it 50 ms later. The copy must not pass as the answer: two began to answer,
// and which is this request's cannot be told.
void TestRtuMaster::copyAheadOfALoadedReply()
{
    Rig rig(9600);
    const qint64 crossed = charactersUs(9600, 8 + 7) + silenceUs(9600);
    rig.answerWith({ { crossed, One } });
    QVERIFY(rig.exchange(ReadOne).ok());
    rig.line.readLateUs = 2000;
    const QByteArray own = sealed({ 0x07, 0x03, 0x02, 0x00, 0x0d });
    const qint64 copyAt = crossed + 5000;
    rig.answerWith({ { copyAt, One },
                     { copyAt + silenceUs(9600) - 1, own.left(1) },
                     { copyAt + 50000, own.mid(1) } });
    const Error e = rig.exchange(ReadOne);
    QVERIFY2(!e.ok(), qPrintable(QString::number(rig.values().value(0), 16)));
    QCOMPARE(e.damage, Damage::SecondAnswer);
    QVERIFY2(e.message().contains(QLatin1String("station 7")), qPrintable(e.message()));
}

// A timed-out request's reply that comes during the next exchange (of another
// shape) is set aside as late, not told as a second answer to the request
// answered before the timeout.
void TestRtuMaster::lateReplyIsNoSecondAnswer()
{
    Rig rig(115200);
    rig.answerWith({ { 3000, One } });
    QVERIFY(rig.exchange(ReadOne).ok());
    rig.line.answer = {};
    QCOMPARE(rig.exchange(ReadOne, 20).kind, ErrorKind::Timeout);
    rig.answerWith({ { 0, One }, { 3000, Two } });
    const Error e = rig.exchange(ReadTwo);
    QVERIFY2(e.ok(), qPrintable(e.message()));
    QCOMPARE(rig.values(), (QVector<quint16> { 0x1092, 0x0001 }));
}

void TestRtuMaster::startOfAnotherLengthThenTheReply_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::newRow("start of a 20-register reply") << QByteArray("\x07\x03\x28\x00\x01", 5);
    QTest::newRow("start of a 2-register reply") << Two.left(4);
    QTest::newRow("a whole 2-register reply") << Two;
}

void TestRtuMaster::startOfAnotherLengthThenTheReply()
{
    QFETCH(QByteArray, before);
    Rig rig(115200);
    rig.answerWith({ { 0, before }, { 3000, One } });
    const Error e = rig.exchange(ReadOne, 500);
    QVERIFY2(e.ok(), qPrintable(e.message()));
    QCOMPARE(rig.values(), QVector<quint16> { 0x1092 });
}

void TestRtuMaster::addressZero_data()
{
    QTest::addColumn<quint8>("station"); // of the reply
    QTest::addColumn<bool>("taken");
    QTest::newRow("from 5") << quint8(5) << true;
    QTest::newRow("from 247") << quint8(247) << true;
    QTest::newRow("from 0") << quint8(0) << true;
}

// A request to address 0 takes the reply of any station; one to a station,
// its own only.
void TestRtuMaster::addressZero()
{
    QFETCH(quint8, station);
    QFETCH(bool, taken);
    const QByteArray reply = sealed({ station, 0x03, 0x02, 0x00, 0x05 });
    Rig rig(115200);
    rig.answerWith({ { 3000, reply } });
    const Error e = rig.exchange(RtuRequest { 0, 0x03, regmap::StationAddress, 1 }, 50);
    QCOMPARE(e.ok(), taken);
    if (taken)
        QCOMPARE(rig.values(), QVector<quint16> { 5 });
    // The same reply to a request to station 9: another station's.
    Rig other(115200);
    other.answerWith({ { 3000, reply } });
    const Error e9 = other.exchange(RtuRequest { 9, 0x03, regmap::StationAddress, 1 }, 50);
    QCOMPARE(e9.kind, ErrorKind::Damaged);
    QCOMPARE(e9.damage, Damage::Mismatch);
}

void TestRtuMaster::floodCountsTheBytesSinceTheRequest_data()
{
    QTest::addColumn<int>("reads");
    QTest::addColumn<int>("bytesEach");
    QTest::addColumn<bool>("flood");
    QTest::newRow("one read of 600") << 1 << 600 << true;
    QTest::newRow("six reads of 100") << 6 << 100 << true;
    QTest::newRow("513 reads of 1") << 513 << 1 << true;
    QTest::newRow("five reads of 100") << 5 << 100 << false;
}

void TestRtuMaster::floodCountsTheBytesSinceTheRequest()
{
    QFETCH(int, reads);
    QFETCH(int, bytesEach);
    QFETCH(bool, flood);
    Rig rig(115200);
    Bursts bursts;
    for (int i = 0; i < reads; ++i)
        bursts.append({ qint64(i), QByteArray(bytesEach, '\x55') });
    rig.answerWith(bursts);
    const Error e = rig.exchange(ReadOne, 30);
    QCOMPARE(rig.flooded.size(), flood ? 1 : 0);
    QCOMPARE(e.damage == Damage::Flood, flood);
    QCOMPARE(e.kind, ErrorKind::Damaged);
}

// Noise while no request is on the line is shown, never a flood; the next
// request's exchange counts from its write.
void TestRtuMaster::noiseOnAnIdleLineIsNoFlood()
{
    Rig rig(115200);
    const qint64 startUs = rig.clock.nowUs();
    for (int i = 0; i < 12; ++i)
        rig.line.deliverAt(startUs + 1000 * i, QByteArray(100, '\x55'));
    QVERIFY(rig.clock.run([&] { return !rig.received.isEmpty(); }, startUs + 1000000));
    QCOMPARE(rig.flooded.size(), 0);
    rig.answerWith({ { 3000, One } });
    const Error e = rig.exchange(ReadOne);
    QVERIFY2(e.ok(), qPrintable(e.message()));
    QCOMPARE(rig.flooded.size(), 0);
}

QTEST_GUILESS_MAIN(TestRtuMaster)
#include "tst_rtumaster.moc"
