// A deadline that passes while the reply waits in the driver, unread: what a
// loaded PC does when it wakes for a timer before it has read the bytes that came
// meanwhile. The test stands the event loop still past the deadline, with a timer
// of its own due first that puts the reply in the driver: in that turn of the
// loop the timers run before anything is read. The scan's line (ScanLine) and the
// module client's master (RtuMaster) must both take the reply. And a reply whose
// bytes pause on the way (an adapter passes them on in bursts) is waited for.
#include "client/link/RtuMaster.h"
#include "client/scan/ScanLine.h"

#include "PtyPair.h"
#include "client/base/LineSettings.h"
#include "modbus/ModbusFrame.h"
#include "protocol/RegisterMap.h"

#include <QSerialPort>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <optional>

using namespace client;

namespace {

constexpr qint32 Baud = 115200;
// Short, so that standing still is long past it.
constexpr int WaitMs = 20;
constexpr int StillMs = 3 * WaitMs;

std::vector<std::uint8_t> sealed(std::vector<std::uint8_t> frame)
{
    std::uint8_t lo = 0, hi = 0;
    modbus::GetCRC(frame, std::int16_t(frame.size()), lo, hi);
    frame.push_back(lo);
    frame.push_back(hi);
    return frame;
}

// Station 7's reply to a read of one register.
const std::vector<std::uint8_t> Reply = sealed({ 0x07, 0x03, 0x02, 0x10, 0x92 });

// The far end's part once the request is out: a timer due before the one under
// test puts the reply in the driver, and the event loop then stands still until
// both are long due.
void replyAtTheDeadline(PtyPair &pty, QObject *context)
{
    QTimer::singleShot(0, Qt::PreciseTimer, context, [&pty] {
        QVERIFY(pty.write(Reply));
        QVERIFY(pty.waitUntilSlaveReadable());
    });
    QThread::msleep(StillMs);
}

// Waits, turning the event loop, until the master side has `count` bytes.
std::vector<std::uint8_t> readRequest(PtyPair &pty, std::size_t count)
{
    std::vector<std::uint8_t> got;
    (void)QTest::qWaitFor(
            [&] {
                const auto more = pty.read(count - got.size(), 0);
                got.insert(got.end(), more.begin(), more.end());
                return got.size() >= count;
            },
            5000);
    return got;
}

} // namespace

class TestDeadlines : public QObject
{
    Q_OBJECT

private slots:
    void scanLineTakesTheReplyInTheDriver();
    void scanLineSetsAsideBytesInTheDriverBeforeARequest();
    void rtuMasterTakesTheReplyInTheDriver();
    void scanLineWaitsForTheRestOfAReplyThatPauses();
    void scanLineLetsALateReplyThatPausesEndFirst();
};

void TestDeadlines::scanLineTakesTheReplyInTheDriver()
{
    PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.errorString()));
    ScanLine line;
    QVERIFY(line.open(pty.slavePath()).ok());
    QVERIFY(line.setLine(Baud, Format {}).ok());
    std::optional<ScanAnswer> answer;
    line.ask(ScanRequest { 7, regmap::HardwareId, 1, false }, WaitMs * 1000,
             [&](const ScanAnswer &a) { answer = a; });
    QCOMPARE(readRequest(pty, 8).size(), std::size_t(8));

    replyAtTheDeadline(pty, this);
    QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 5000);
    QCOMPARE(int(answer->kind), int(ScanAnswer::Kind::Clean));
    QCOMPARE(answer->station, quint8(7));
    QCOMPARE(answer->registers, QList<quint16> { 0x1092 });
    QVERIFY(!answer->extra);
}

// A late reply of another request, in the driver when the next request is due,
// came before it: set aside, not taken as bytes around the next reply.
void TestDeadlines::scanLineSetsAsideBytesInTheDriverBeforeARequest()
{
    PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.errorString()));
    ScanLine line;
    QVERIFY(line.open(pty.slavePath()).ok());
    QVERIFY(line.setLine(Baud, Format {}).ok());
    const auto late = sealed({ 0x05, 0x03, 0x02, 0x00, 0x05 });
    QVERIFY(pty.write(late));
    QVERIFY(pty.waitUntilSlaveReadable());

    std::optional<ScanAnswer> answer;
    line.ask(ScanRequest { 7, regmap::HardwareId, 1, false }, 2000 * 1000,
             [&](const ScanAnswer &a) { answer = a; });
    QCOMPARE(readRequest(pty, 8).size(), std::size_t(8));
    QVERIFY(pty.write(Reply));
    QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 5000);
    QCOMPARE(int(answer->kind), int(ScanAnswer::Kind::Clean));
    QVERIFY(!answer->extra);
    QVERIFY(answer->others.isEmpty());
    const ScanLine::Stray stray = line.takeStray();
    QCOMPARE(stray.bytes, int(late.size()));
    QCOMPARE(stray.stations, QList<quint8> { 5 });
}

void TestDeadlines::rtuMasterTakesTheReplyInTheDriver()
{
    PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.errorString()));
    QSerialPort port(pty.slavePath());
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    QVERIFY(port.setBaudRate(Baud));
    RtuMaster master(&port, CharacterTimeUs(Baud, Parity::None, 1));
    QSignalSpy finished(&master, &RtuMaster::finished);
    master.send(RtuRequest { 7, 0x03, regmap::HardwareId, 1 }, WaitMs);
    QCOMPARE(readRequest(pty, 8).size(), std::size_t(8));

    replyAtTheDeadline(pty, this);
    QVERIFY(finished.wait(5000));
    const auto error = finished.first().at(0).value<Error>();
    QVERIFY2(error.ok(), qPrintable(error.message()));
    QCOMPARE(finished.first().at(1).value<QVector<quint16>>(), QVector<quint16> { 0x1092 });
}

// The pause is many silences long, and well within the room the wait gave
// beyond the first byte's due time.
void TestDeadlines::scanLineWaitsForTheRestOfAReplyThatPauses()
{
    PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.errorString()));
    ScanLine line;
    QVERIFY(line.open(pty.slavePath()).ok());
    QVERIFY(line.setLine(Baud, Format {}).ok());
    constexpr int RoomMs = 1000;
    constexpr int PauseMs = 30;
    QVERIFY(PauseMs * 1000 > 10 * line.silenceUs());
    std::optional<ScanAnswer> answer;
    line.ask(ScanRequest { 7, regmap::HardwareId, 1, false },
             qint64(std::ceil(line.firstByteDueUs())) + RoomMs * 1000,
             [&](const ScanAnswer &a) { answer = a; });
    QCOMPARE(readRequest(pty, 8).size(), std::size_t(8));
    QVERIFY(pty.write({ Reply.begin(), Reply.begin() + 3 }));
    QTest::qWait(PauseMs); // the pause on the line
    QVERIFY(!answer);
    QVERIFY(pty.write({ Reply.begin() + 3, Reply.end() }));
    QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 5000);
    QCOMPARE(int(answer->kind), int(ScanAnswer::Kind::Clean));
    QCOMPARE(answer->registers, QList<quint16> { 0x1092 });
}

// A late reply of another station has begun when the next request is due, and
// its bytes pause: the request waits until it has ended, rather than go out
// while that module still talks.
void TestDeadlines::scanLineLetsALateReplyThatPausesEndFirst()
{
    PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.errorString()));
    ScanLine line;
    QVERIFY(line.open(pty.slavePath()).ok());
    QVERIFY(line.setLine(Baud, Format {}).ok());
    constexpr int RoomMs = 1000;
    constexpr int PauseMs = 30;
    const auto late = sealed({ 0x05, 0x03, 0x02, 0x00, 0x05 });
    QVERIFY(pty.write({ late.begin(), late.begin() + 3 }));
    QVERIFY(pty.waitUntilSlaveReadable());
    std::optional<ScanAnswer> answer;
    line.ask(ScanRequest { 7, regmap::HardwareId, 1, false },
             qint64(std::ceil(line.firstByteDueUs())) + RoomMs * 1000,
             [&](const ScanAnswer &a) { answer = a; });
    QTest::qWait(PauseMs); // the pause on the line
    QVERIFY(pty.read(8, 0).empty()); // no request yet
    QVERIFY(pty.write({ late.begin() + 3, late.end() }));
    QCOMPARE(readRequest(pty, 8).size(), std::size_t(8));
    QVERIFY(pty.write(Reply));
    QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 5000);
    QCOMPARE(int(answer->kind), int(ScanAnswer::Kind::Clean));
    QVERIFY(!answer->extra);
    const ScanLine::Stray stray = line.takeStray();
    QCOMPARE(stray.bytes, int(late.size()));
    QCOMPARE(stray.stations, QList<quint8> { 5 });
}

QTEST_GUILESS_MAIN(TestDeadlines)
#include "tst_deadlines.moc"
