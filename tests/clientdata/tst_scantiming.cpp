// The scan's timing rules on a line and a clock the test holds still (FakeLine):
// each wait is held to the microsecond, with no sleep. The scan on the
// simulator's real line is tested in tst_scanner.
#include "FakeLine.h"
#include "client/scan/ScanLine.h"
#include "client/scan/Scanner.h"
#include "protocol/RegisterMap.h"

#include "modbus/ModbusFrame.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace client;

namespace {

const QString Device = QStringLiteral("/dev/held-line");
constexpr qint64 LongLimitUs = 600LL * 1000 * 1000; // of the held clock, not of the test's time

double CharUs(qint32 baud)
{
    return CharacterTimeUs(baud, Parity::None, 1);
}

// From the end of a request's flush to its reply's first byte, at a turnaround.
qint64 ReplyAfterUs(qint32 baud, qint64 turnaroundUs)
{
    return qint64(std::ceil(9 * CharUs(baud))) + turnaroundUs;
}

// The wait for a silent address's first byte: the request, the turnaround
// learned (never less than 1750 us; the line's 3.5 characters until one is
// heard), one character, the margin and a sixteenth of the turnaround.
qint64 SilentWaitUs(qint32 baud, int marginMs, qint64 learnedUs)
{
    const double turnaround = learnedUs < 0 ? InterFrameDelayUs(baud, Parity::None, 1)
                                            : std::max(1750.0, double(learnedUs));
    return qint64(std::ceil(9 * CharUs(baud) + turnaround)) + marginMs * 1000LL
            + std::max<qint64>(0, learnedUs) / 16;
}

QByteArray Frame(const QList<quint8> &bytes)
{
    const modbus::Bytes raw(bytes.begin(), bytes.end());
    const auto sealed = modbus::SealFrame(modbus::GetHEXString(raw));
    return QByteArray(reinterpret_cast<const char *>(sealed->data()), qsizetype(sealed->size()));
}

// A module on the fake line: its reply to a read of the probe's registers comes
// its turnaround after the request.
struct Module
{
    quint8 station = 1;
    qint32 baud = 9600;
    qint64 turnaroundUs = 3000;
    bool answersZero = true;
    quint16 id = 0x2410;

    QList<FakeLine::Burst> answer(const QByteArray &request, qint32 lineBaud) const
    {
        if (lineBaud != baud || request.size() != 8 || quint8(request[1]) != 0x03)
            return {};
        const quint8 to = quint8(request[0]);
        if (!(to == station || (to == 0 && answersZero)))
            return {};
        const int start = quint8(request[2]) << 8 | quint8(request[3]);
        const int count = quint8(request[4]) << 8 | quint8(request[5]);
        QList<quint8> reply { station, 0x03, quint8(2 * count) };
        for (int r = start; r < start + count; ++r) {
            const quint16 v = r == regmap::StationAddress ? station
                    : r == regmap::HardwareId             ? id
                                                          : 0;
            reply << quint8(v >> 8) << quint8(v & 0xFF);
        }
        return { FakeLine::Burst { ReplyAfterUs(baud, turnaroundUs), Frame(reply) } };
    }
};

struct Rig
{
    HeldClock clock;
    FakePorts ports;
    FakeLine line { clock };
    QList<Module> modules;

    Rig()
    {
        ports.lines.insert(Device, &line);
        line.answer = [this](const QByteArray &request, qint32 baud) {
            QList<FakeLine::Burst> all;
            for (const Module &m : std::as_const(modules))
                all << m.answer(request, baud);
            return collide(all, baud);
        };
    }

    // Replies on the line at once arrive as one burst, at the first's time, whose
    // bytes after the first station's function and count are mixed (no CRC
    // fits): what the scan hears of a collision.
    static QList<FakeLine::Burst> collide(QList<FakeLine::Burst> bursts, qint32 baud)
    {
        std::sort(bursts.begin(), bursts.end(),
                  [](const auto &a, const auto &b) { return a.afterUs < b.afterUs; });
        QList<FakeLine::Burst> heard;
        for (const FakeLine::Burst &b : bursts) {
            if (!heard.isEmpty()
                && b.afterUs
                        < heard.last().afterUs + qint64(heard.last().bytes.size() * CharUs(baud))) {
                QByteArray &mixed = heard.last().bytes;
                mixed.resize(std::max(mixed.size(), b.bytes.size()));
                for (qsizetype i = 3; i < b.bytes.size(); ++i)
                    mixed[i] = char(mixed[i] ^ b.bytes[i] ^ 0x5A);
                continue;
            }
            heard << b;
        }
        return heard;
    }

    // The requests to one address, in order.
    QList<FakeLine::Sent> sentTo(quint8 address) const
    {
        QList<FakeLine::Sent> to;
        for (const FakeLine::Sent &s : line.sent) {
            if (!s.bytes.isEmpty() && quint8(s.bytes[0]) == address)
                to << s;
        }
        return to;
    }

    ScanSummary scan(const ScanPlan &plan)
    {
        Scanner scanner(clock, ports);
        ScanSummary summary;
        bool finished = false;
        QObject::connect(&scanner, &Scanner::finished, [&](const ScanSummary &s) {
            summary = s;
            finished = true;
        });
        scanner.start(plan);
        if (!clock.run([&] { return finished; }, clock.nowUs() + LongLimitUs))
            qWarning("the scan did not finish on the held clock");
        return summary;
    }
};

const FoundModule *FoundAt(const ScanSummary &s, int address)
{
    for (const FoundModule &m : s.found) {
        if (m.address == address)
            return &m;
    }
    return nullptr;
}

} // namespace

class TestScanTiming : public QObject
{
    Q_OBJECT
private slots:
    void lineWait_data();
    void lineWait();
    void silentWait_data();
    void silentWait();
    void edgeOfTheWait_data();
    void edgeOfTheWait();
    void lateBytesAskTheRateAgain_data();
    void lateBytesAskTheRateAgain();
    void lateProbeReplyInTheSweep_data();
    void lateProbeReplyInTheSweep();
    void lineWithALateStation();
    void lineGoneWhileWaiting();
    void replyThatPausesIsWaitedFor_data();
    void replyThatPausesIsWaitedFor();
    void lateReplyThatPausesEndsFirst();
};

// One request on the line: a reply whose first byte comes one microsecond inside
// the wait is taken, one past it is set aside as a late byte; the wait counts
// from the end of the flush, however long the flush takes.
void TestScanTiming::lineWait_data()
{
    QTest::addColumn<qint32>("baud");
    QTest::addColumn<qint64>("flushUs");
    QTest::addColumn<qint64>("waitUs");
    QTest::addColumn<qint64>("replyAfterUs");
    QTest::addColumn<bool>("taken");
    QTest::newRow("9600, 1 us inside")
            << 9600 << qint64(0) << qint64(15000) << qint64(14999) << true;
    QTest::newRow("9600, 1 us past")
            << 9600 << qint64(0) << qint64(15000) << qint64(15001) << false;
    QTest::newRow("flush of 800 us, 1 us inside")
            << 9600 << qint64(800) << qint64(15000) << qint64(14999) << true;
    QTest::newRow("flush of 800 us, 1 us past")
            << 9600 << qint64(800) << qint64(15000) << qint64(15001) << false;
    QTest::newRow("115200, flush of 300 us, 1 us inside")
            << 115200 << qint64(300) << qint64(3000) << qint64(2999) << true;
    QTest::newRow("115200, flush of 300 us, 1 us past")
            << 115200 << qint64(300) << qint64(3000) << qint64(3001) << false;
}

void TestScanTiming::lineWait()
{
    QFETCH(qint32, baud);
    QFETCH(qint64, flushUs);
    QFETCH(qint64, waitUs);
    QFETCH(qint64, replyAfterUs);
    QFETCH(bool, taken);

    HeldClock clock;
    FakePorts ports;
    FakeLine fake(clock);
    ports.lines.insert(Device, &fake);
    fake.flushUs = flushUs;
    const QByteArray reply = Frame({ 5, 0x03, 0x02, 0x00, 0x05 });
    fake.answer = [&](const QByteArray &, qint32) {
        return QList<FakeLine::Burst> { { replyAfterUs, reply } };
    };
    ScanLine line(nullptr, clock, ports);
    QVERIFY(line.open(Device).ok());
    QVERIFY(line.setLine(baud, Format {}).ok());

    std::optional<ScanAnswer> answer;
    line.ask(ScanRequest { 5, regmap::StationAddress, 1 }, waitUs,
             [&](const ScanAnswer &a) { answer = a; });
    QVERIFY(clock.run([&] { return answer.has_value(); }, clock.nowUs() + 10 * waitUs));
    QCOMPARE(fake.sent.size(), 1);
    // The request's time is the end of its flush.
    QCOMPARE(line.sentUs(), fake.sent[0].flushedUs);
    if (taken) {
        QCOMPARE(answer->kind, ScanAnswer::Kind::Clean);
        QCOMPARE(answer->firstByteUs, replyAfterUs);
        QCOMPARE(answer->registers, QList<quint16> { 5 });
        return;
    }
    QCOMPARE(answer->kind, ScanAnswer::Kind::None);
    QCOMPARE(clock.nowUs(), fake.sent[0].flushedUs + waitUs);
    clock.runTo(fake.sent[0].flushedUs + replyAfterUs);
    const ScanLine::Stray stray = line.takeStray();
    QCOMPARE(stray.bytes, int(reply.size()));
    QCOMPARE(stray.firstUs, fake.sent[0].flushedUs + replyAfterUs);
    QCOMPARE(stray.stations, QList<quint8> { 5 });
}

// A silent address waits for the request, the turnaround learned from the
// replies before it (at least 1750 us; the line's 3.5 characters until one is
// heard), one character and the margin: the next request goes out exactly then
// (and its flush). The learned turnaround rises with a slower reply.
void TestScanTiming::silentWait_data()
{
    QTest::addColumn<qint32>("baud");
    QTest::addColumn<qint64>("flushUs");
    QTest::addColumn<int>("marginMs");
    QTest::addColumn<QList<qint64>>("turnarounds"); // of the modules at 5 (probe) and 6
    QTest::addColumn<qint64>("learnedUs");

    QTest::newRow("nothing heard: the line's 3.5 characters")
            << 9600 << qint64(0) << 1 << QList<qint64> {} << qint64(-1);
    QTest::newRow("a quick module: the floor of 1750 us")
            << 9600 << qint64(0) << 1 << QList<qint64> { 400 } << qint64(400);
    // The probe's own wait (the line's 3.5 characters and the margin) lets it be heard.
    QTest::newRow("a slow module, margin 20")
            << 9600 << qint64(0) << 20 << QList<qint64> { 20000 } << qint64(20000);
    QTest::newRow("flush of 700 us")
            << 19200 << qint64(700) << 1 << QList<qint64> { 2500 } << qint64(2500);
    QTest::newRow("115200, margin 0")
            << 115200 << qint64(250) << 0 << QList<qint64> { 1600 } << qint64(1600);
    // The second module's reply comes within the wait the first one taught.
    QTest::newRow("rises with a slower reply")
            << 9600 << qint64(300) << 1 << QList<qint64> { 3000, 3900 } << qint64(3900);
    QTest::newRow("stays at the slowest")
            << 9600 << qint64(300) << 1 << QList<qint64> { 3900, 2000 } << qint64(3900);
}

void TestScanTiming::silentWait()
{
    QFETCH(qint32, baud);
    QFETCH(qint64, flushUs);
    QFETCH(int, marginMs);
    QFETCH(QList<qint64>, turnarounds);
    QFETCH(qint64, learnedUs);

    Rig rig;
    rig.line.flushUs = flushUs;
    for (int i = 0; i < turnarounds.size(); ++i)
        rig.modules << Module { quint8(5 + i), baud, turnarounds[i], i == 0, quint16(0x100 + i) };
    ScanPlan plan;
    plan.ports = { Device };
    plan.bauds = { baud };
    plan.addresses = { 6, 7, 9 };
    plan.all = true;
    plan.marginMs = marginMs;
    const ScanSummary summary = rig.scan(plan);

    QCOMPARE(summary.found.size(), turnarounds.size());
    QCOMPARE(summary.turnaroundUs, learnedUs);
    const QList<FakeLine::Sent> to7 = rig.sentTo(7);
    const QList<FakeLine::Sent> to9 = rig.sentTo(9);
    QCOMPARE(to7.size(), 1);
    QCOMPARE(to9.size(), 1);
    QCOMPARE(to9[0].flushedUs - to7[0].flushedUs,
             SilentWaitUs(baud, marginMs, learnedUs) + flushUs);
}

// A reply one microsecond inside a silent address's wait is the module's at
// once; one past it is a late byte: the address is asked again with the long
// wait, and the module counts as late.
void TestScanTiming::edgeOfTheWait_data()
{
    QTest::addColumn<qint64>("flushUs");
    QTest::addColumn<qint64>("offsetUs"); // of the reply's first byte from the wait's end
    QTest::addColumn<bool>("late");
    QTest::newRow("1 us inside") << qint64(0) << qint64(-1) << false;
    QTest::newRow("1 us past") << qint64(0) << qint64(1) << true;
    QTest::newRow("flush of 900 us, 1 us inside") << qint64(900) << qint64(-1) << false;
    QTest::newRow("flush of 900 us, 1 us past") << qint64(900) << qint64(1) << true;
}

void TestScanTiming::edgeOfTheWait()
{
    QFETCH(qint64, flushUs);
    QFETCH(qint64, offsetUs);
    QFETCH(bool, late);

    constexpr qint32 Baud = 9600;
    constexpr qint64 Learned = 4000;
    const qint64 waitUs = SilentWaitUs(Baud, 1, Learned);
    Rig rig;
    rig.line.flushUs = flushUs;
    rig.modules << Module { 5, Baud, Learned, true, 0x105 }
                << Module { 7, Baud, waitUs + offsetUs - ReplyAfterUs(Baud, 0), false, 0x107 };
    ScanPlan plan;
    plan.ports = { Device };
    plan.bauds = { Baud };
    plan.addresses = { 7 };
    plan.all = true;
    const ScanSummary summary = rig.scan(plan);

    const FoundModule *at7 = FoundAt(summary, 7);
    QVERIFY(at7);
    QCOMPARE(at7->late, late);
    QCOMPARE(rig.sentTo(7).size(), late ? 2 : 1);
    QVERIFY(FoundAt(summary, 5));
    QVERIFY(!FoundAt(summary, 5)->late);
}

// Bytes after a probe's wait, heard at the next rate, are a sign of a slower
// module: the rate whose probe went unanswered is asked again with the long
// wait, and its module found there as late. A reply inside the wait is found at
// once, and the next rate is not asked.
void TestScanTiming::lateBytesAskTheRateAgain_data()
{
    QTest::addColumn<qint64>("flushUs");
    QTest::addColumn<qint64>("offsetUs");
    QTest::addColumn<bool>("late");
    QTest::newRow("1 us inside the probe's wait") << qint64(0) << qint64(-1) << false;
    QTest::newRow("1 us past it") << qint64(0) << qint64(1) << true;
    QTest::newRow("far past it, within the long wait") << qint64(0) << qint64(400000) << true;
    QTest::newRow("flush of 500 us, 1 us inside") << qint64(500) << qint64(-1) << false;
    QTest::newRow("flush of 500 us, 1 us past") << qint64(500) << qint64(1) << true;
}

void TestScanTiming::lateBytesAskTheRateAgain()
{
    QFETCH(qint64, flushUs);
    QFETCH(qint64, offsetUs);
    QFETCH(bool, late);

    constexpr qint32 Baud = 9600;
    const qint64 probeWaitUs = SilentWaitUs(Baud, 1, -1);
    Rig rig;
    rig.line.flushUs = flushUs;
    rig.modules << Module { 5, Baud, probeWaitUs + offsetUs - ReplyAfterUs(Baud, 0), true, 0x105 };
    ScanPlan plan;
    plan.ports = { Device };
    plan.bauds = { Baud, 19200 };
    const ScanSummary summary = rig.scan(plan);

    QCOMPARE(summary.found.size(), 1);
    QCOMPARE(summary.found[0].address, 5);
    QCOMPARE(summary.found[0].baud, Baud);
    QCOMPARE(summary.found[0].late, late);
    int probesAt9600 = 0;
    for (const FakeLine::Sent &s : rig.sentTo(0))
        probesAt9600 += s.baud == Baud;
    QCOMPARE(probesAt9600, late ? 2 : 1);
    QCOMPARE(rig.line.rates.contains(19200), late);
}

// A module slower than the probe's wait, at a rate where the plan names other
// addresses: its reply to the probe comes while they are asked, and the probe
// is asked again with the long wait after them.
void TestScanTiming::lateProbeReplyInTheSweep_data()
{
    QTest::addColumn<qint64>("offsetUs"); // of the reply's first byte from the probe's wait
    QTest::addColumn<bool>("late");
    QTest::newRow("1 us inside the probe's wait") << qint64(-1) << false;
    QTest::newRow("1 us past it") << qint64(1) << true;
    QTest::newRow("while the second address is asked") << qint64(20000) << true;
    QTest::newRow("while the third is") << qint64(35000) << true;
}

void TestScanTiming::lateProbeReplyInTheSweep()
{
    QFETCH(qint64, offsetUs);
    QFETCH(bool, late);

    constexpr qint32 Baud = 9600;
    Rig rig;
    rig.modules << Module { 5, Baud, SilentWaitUs(Baud, 1, -1) + offsetUs - ReplyAfterUs(Baud, 0),
                            true, 0x105 };
    ScanPlan plan;
    plan.ports = { Device };
    plan.bauds = { Baud };
    plan.addresses = { 6, 7, 9 };
    plan.all = true;
    const ScanSummary summary = rig.scan(plan);

    QCOMPARE(summary.found.size(), 1);
    QCOMPARE(summary.found[0].address, 5);
    QCOMPARE(summary.found[0].late, late);
    QCOMPARE(rig.sentTo(0).size(), late ? 2 : 1);
}

// Three modules answer address 0 at once, one of them slower than the sweep's
// wait: the range is swept, and the slow one, whose reply comes while the next
// addresses are asked, is found as late, with no collision anywhere.
void TestScanTiming::lineWithALateStation()
{
    Rig rig;
    rig.modules << Module { 1, 9600, 2000, true, 100 } << Module { 2, 9600, 2000, true, 101 }
                << Module { 5, 9600, 120000, true, 102 };
    ScanPlan plan;
    plan.ports = { Device };
    plan.bauds = { 9600 };
    plan.firstAddress = 1;
    plan.lastAddress = 8;
    plan.all = true;
    const ScanSummary summary = rig.scan(plan);

    QStringList listed;
    for (const FoundModule &m : summary.found)
        listed << QStringLiteral("%1:%2%3")
                          .arg(m.address)
                          .arg(m.hardwareId.value_or(0))
                          .arg(m.late ? QStringLiteral(":late") : QString());
    std::sort(listed.begin(), listed.end());
    QCOMPARE(listed, (QStringList { "1:100", "2:101", "5:102:late" }));
    for (const FoundModule &m : summary.found)
        QVERIFY(!m.collision);
}

// The line goes while a request waits: it is told lost at once, the request's
// callback never comes, and nothing more goes out on it.
void TestScanTiming::lineGoneWhileWaiting()
{
    HeldClock clock;
    FakePorts ports;
    FakeLine fake(clock);
    ports.lines.insert(Device, &fake);
    ScanLine line(nullptr, clock, ports);
    QVERIFY(line.open(Device).ok());
    QVERIFY(line.setLine(9600, Format {}).ok());
    QSignalSpy lost(&line, &ScanLine::lost);
    bool answered = false;
    line.ask(ScanRequest { 5, regmap::StationAddress, 1 }, 20000,
             [&](const ScanAnswer &) { answered = true; });
    QVERIFY(clock.run([&] { return !fake.sent.isEmpty(); }, clock.nowUs()));
    const qint64 goneAt = fake.sent[0].flushedUs + 5000;
    clock.runTo(goneAt);
    fake.hangUp();
    QCOMPARE(lost.size(), 1);
    QCOMPARE(lost[0][0].value<Error>().kind, ErrorKind::PortGone);
    QVERIFY(!line.isOpen());
    QVERIFY(!fake.isOpen());
    clock.runTo(goneAt + 100000);
    QVERIFY(!answered);
    QCOMPARE(fake.sent.size(), 1);
}

void TestScanTiming::replyThatPausesIsWaitedFor_data()
{
    QTest::addColumn<qint64>("pauseUs");
    QTest::addColumn<bool>("taken");
    // Many silences long (1750 us at 115200 bit/s), within the room of 1 s.
    QTest::newRow("a pause of 30 ms") << qint64(30000) << true;
    QTest::newRow("a pause 1 us inside the room") << qint64(1000000 - 1) << true;
}

// The start of a fitting reply waits for its rest however it pauses, within the
// room the wait gave beyond the first byte's due time (an adapter passes bytes
// on in bursts).
void TestScanTiming::replyThatPausesIsWaitedFor()
{
    QFETCH(qint64, pauseUs);
    QFETCH(bool, taken);
    HeldClock clock;
    FakePorts ports;
    FakeLine fake(clock);
    ports.lines.insert(Device, &fake);
    const QByteArray reply = Frame({ 7, 0x03, 0x02, 0x10, 0x92 });
    constexpr qint32 Baud = 115200;
    const qint64 firstUs = ReplyAfterUs(Baud, 1750);
    fake.answer = [&](const QByteArray &, qint32) {
        return QList<FakeLine::Burst> { { firstUs, reply.left(3) },
                                        { firstUs + pauseUs, reply.mid(3) } };
    };
    ScanLine line(nullptr, clock, ports);
    QVERIFY(line.open(Device).ok());
    QVERIFY(line.setLine(Baud, Format {}).ok());
    constexpr qint64 RoomUs = 1000000;
    std::optional<ScanAnswer> answer;
    line.ask(ScanRequest { 7, regmap::HardwareId, 1 },
             qint64(std::ceil(line.firstByteDueUs())) + RoomUs,
             [&](const ScanAnswer &a) { answer = a; });
    QVERIFY(clock.run([&] { return answer.has_value(); }, clock.nowUs() + LongLimitUs));
    QCOMPARE(answer->kind, taken ? ScanAnswer::Kind::Clean : ScanAnswer::Kind::Damaged);
    if (taken) {
        QCOMPARE(answer->registers, QList<quint16> { 0x1092 });
        // Taken as its last byte comes.
        QCOMPARE(clock.nowUs(), fake.sent[0].flushedUs + firstUs + pauseUs);
    }
}

// A late reply of another station has begun when the next request is due, and
// its bytes pause: the request waits until it has ended, rather than go out
// while that module still talks; the late reply is set aside, its station
// named.
void TestScanTiming::lateReplyThatPausesEndsFirst()
{
    HeldClock clock;
    FakePorts ports;
    FakeLine fake(clock);
    ports.lines.insert(Device, &fake);
    constexpr qint32 Baud = 115200;
    const QByteArray reply = Frame({ 7, 0x03, 0x02, 0x10, 0x92 });
    fake.answer = [&](const QByteArray &, qint32) {
        return QList<FakeLine::Burst> { { ReplyAfterUs(Baud, 1750), reply } };
    };
    ScanLine line(nullptr, clock, ports);
    QVERIFY(line.open(Device).ok());
    QVERIFY(line.setLine(Baud, Format {}).ok());
    const QByteArray late = Frame({ 5, 0x03, 0x02, 0x00, 0x05 });
    const qint64 lateUs = clock.nowUs() + 100;
    constexpr qint64 PauseUs = 30000; // many silences, within the room
    fake.deliverAt(lateUs, late.left(3));
    fake.deliverAt(lateUs + PauseUs, late.mid(3));
    clock.runTo(lateUs);
    std::optional<ScanAnswer> answer;
    line.ask(ScanRequest { 7, regmap::HardwareId, 1 },
             qint64(std::ceil(line.firstByteDueUs())) + 1000000,
             [&](const ScanAnswer &a) { answer = a; });
    QVERIFY(clock.run([&] { return answer.has_value(); }, clock.nowUs() + LongLimitUs));
    QCOMPARE(fake.sent.size(), 1);
    // Out once the late reply has ended and the line has been quiet a silence.
    QCOMPARE(fake.sent[0].flushedUs,
             lateUs + PauseUs + qint64(InterFrameDelayUs(Baud, Parity::None, 1)));
    QCOMPARE(answer->kind, ScanAnswer::Kind::Clean);
    QVERIFY(!answer->extra);
    const ScanLine::Stray stray = line.takeStray();
    QCOMPARE(stray.bytes, int(late.size()));
    QCOMPARE(stray.stations, QList<quint8> { 5 });
}

QTEST_GUILESS_MAIN(TestScanTiming)
#include "tst_scantiming.moc"
