// The line's timing rule on a clock the test moves: character times, the
// turnaround, when a request counts as received and when each reply byte may
// go, at a slow and a fast rate, without waiting for either.
#include "TestBytes.h"
#include "sim/Collision.h"
#include "sim/LineTiming.h"
#include "sim/RunQueue.h"

#include <QtTest>

using namespace std::chrono_literals;
using sim::Nanos;
using sim::SerialSettings;
using sim::Time;

namespace {

class ManualClock final : public sim::Clock
{
public:
    Time now() const override { return m_now; }
    void set(Time t) { m_now = t; }
    void advance(Nanos d) { m_now += d; }

private:
    Time m_now = Time() + 1000s;
};

SerialSettings at(int baud, int parity = 0, int stopBits = 0)
{
    const auto &rates = regmap::ModuleBaudRates;
    const auto code = std::find(rates.begin(), rates.end(), baud) - rates.begin();
    return { 1, std::uint8_t(code), std::uint8_t(parity), std::uint8_t(stopBits) };
}

// Bits a character takes over the rate, worked out apart from the code.
Nanos expectedCharacter(double bits, int baud)
{
    return Nanos(std::llround(bits * 1e9 / baud));
}

constexpr std::size_t RequestBytes = 8; // read of 20 registers
constexpr std::size_t ReplyBytes = 45;

} // namespace

class TestSimTiming : public QObject
{
    Q_OBJECT

private slots:
    void characterTime_data();
    void characterTime();
    void turnaround_data();
    void turnaround();
    void exchangeOnTheClock_data();
    void exchangeOnTheClock();
    void lateBytesKeepTheirSlots();
    void framesReadTogetherFollowEachOther();
    void requestReadLateCountsFromItsWake();
    void wokenForDataNotForTheTimeout();
    void untimedLineAnswersAtOnce();
    void overlayOrsTheReplies();
};

void TestSimTiming::characterTime_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<double>("bits");

    QTest::newRow("9600 8N1") << 9600 << 0 << 0 << 10.0;
    QTest::newRow("9600 8E1") << 9600 << 2 << 0 << 11.0;
    QTest::newRow("9600 8O2") << 9600 << 1 << 2 << 12.0;
    QTest::newRow("9600 8N1.5") << 9600 << 0 << 1 << 10.5;
    QTest::newRow("300 8N1") << 300 << 0 << 0 << 10.0;
    QTest::newRow("43000 8N2") << 43000 << 0 << 2 << 11.0;
    QTest::newRow("115200 8N1") << 115200 << 0 << 0 << 10.0;
}

void TestSimTiming::characterTime()
{
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(double, bits);
    const Nanos c = sim::characterTime(at(baud, parity, stopBits));
    QVERIFY2(std::abs((c - expectedCharacter(bits, baud)).count()) <= 1,
             qPrintable(QString::number(c.count())));
}

void TestSimTiming::turnaround_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<qint64>("expectedNs");

    QTest::newRow("1200: 3.5 characters") << 1200 << qint64(3.5 * 10 * 1e9 / 1200);
    QTest::newRow("9600: 3.5 characters") << 9600 << qint64(3.5 * 10 * 1e9 / 9600);
    QTest::newRow("19200: 3.5 characters") << 19200 << qint64(3.5 * 10 * 1e9 / 19200);
    QTest::newRow("38400: 1750 us") << 38400 << qint64(1'750'000);
    QTest::newRow("115200: 1750 us") << 115200 << qint64(1'750'000);
}

void TestSimTiming::turnaround()
{
    QFETCH(int, baud);
    QFETCH(qint64, expectedNs);
    QVERIFY(std::abs(sim::defaultTurnaround(at(baud)).count() - expectedNs) <= 4);
    ManualClock clock;
    QCOMPARE(sim::LineTiming(clock).turnaround(at(baud)).count(),
             sim::defaultTurnaround(at(baud)).count());
    // The option wins at any rate.
    QCOMPARE(sim::LineTiming(clock, true, Nanos(500us)).turnaround(at(baud)), Nanos(500us));
}

// A read of all channels: 8 bytes in, 45 out. On time, the far end has the
// last reply byte 8 + 45 characters and the turnaround after the request's
// first byte: 58.85 ms at 9600 bit/s, 6.35 ms at 115200.
void TestSimTiming::exchangeOnTheClock_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<double>("exchangeMs");
    QTest::newRow("9600") << 9600 << 58.854;
    QTest::newRow("115200") << 115200 << 6.350;
}

void TestSimTiming::exchangeOnTheClock()
{
    QFETCH(int, baud);
    QFETCH(double, exchangeMs);
    const SerialSettings line = at(baud);
    const Nanos c = sim::characterTime(line);
    ManualClock clock;
    sim::LineTiming timing(clock);
    const Time first = clock.now();

    timing.bytesArrived(0); // the whole request read at once, as from a pseudo-terminal
    clock.advance(10us);
    const Time received = timing.frameReceived(RequestBytes, line);
    QCOMPARE(received, first + RequestBytes * c);

    const Time start = timing.replyStart(received, line);
    QCOMPARE(start, received + sim::defaultTurnaround(line));
    sim::Transmission reply(sim::Bytes(ReplyBytes, 0x55), start, c);
    QVERIFY(!reply.done());
    Time last {};
    for (std::size_t i = 0; i < ReplyBytes; ++i) {
        const Time due = start + (i + 1) * c;
        QCOMPARE(reply.nextDue(), due);
        clock.set(due - 1ns);
        QCOMPARE(reply.dueAt(clock.now()), std::size_t(0));
        clock.set(due);
        QCOMPARE(reply.dueAt(clock.now()), std::size_t(1)); // one at a time, never a burst
        reply.written(1, clock.now());
        last = clock.now();
    }
    QVERIFY(reply.done());
    QCOMPARE(reply.dueAt(clock.now() + 1s), std::size_t(0));
    const double ms = std::chrono::duration<double, std::milli>(last - first).count();
    QVERIFY2(std::abs(ms - exchangeMs) < 0.001, qPrintable(QString::number(ms, 'f', 4)));
}

void TestSimTiming::lateBytesKeepTheirSlots()
{
    const SerialSettings line = at(9600);
    const Nanos c = sim::characterTime(line);
    ManualClock clock;
    const Time start = clock.now();
    sim::Transmission reply(sim::Bytes(4, 0), start, c);
    clock.advance(c + 300us); // the loop woke late for the first byte
    QCOMPARE(reply.dueAt(clock.now()), std::size_t(1));
    reply.written(1, clock.now());
    // The next keeps its own slot on the line, not a whole character after
    // the late one: the reply ends when it would have.
    QCOMPARE(reply.nextDue(), start + 2 * c);
    clock.set(start + 2 * c - 1ns);
    QCOMPARE(reply.dueAt(clock.now()), std::size_t(0));
    // Kept from running past two slots: both go, never one before its slot.
    clock.set(start + 4 * c - 1ns);
    QCOMPARE(reply.dueAt(clock.now()), std::size_t(2));
    reply.written(2, clock.now());
    QCOMPARE(reply.nextDue(), start + 4 * c);
    QCOMPARE(reply.dueAt(clock.now()), std::size_t(0));
    clock.set(start + 4 * c);
    QCOMPARE(reply.dueAt(clock.now()), std::size_t(1));
    reply.written(1, clock.now());
    QVERIFY(reply.done());
    QCOMPARE(reply.lastWrite(), start + 4 * c);

    // A reply behind another starts once the line is free.
    sim::Transmission next(sim::Bytes(2, 0), clock.now() - 5ms, c);
    next.notBefore(clock.now());
    QCOMPARE(next.nextDue(), clock.now() + c);
}

void TestSimTiming::requestReadLateCountsFromItsWake()
{
    const SerialSettings line = at(9600);
    const Nanos c = sim::characterTime(line);
    ManualClock clock;
    sim::LineTiming timing(clock);
    // Woken for the request, then kept 6 ms in the run queue before it read it.
    const Time woken = clock.now();
    clock.advance(6ms);
    timing.bytesArrived(0, woken);
    const Time received = timing.frameReceived(RequestBytes, line);
    QCOMPARE(received, woken + RequestBytes * c);
    QCOMPARE(timing.replyStart(received, line),
             woken + RequestBytes * c + sim::defaultTurnaround(line));
    // Yet never before the frame ahead of it left the line.
    clock.advance(1ms);
    timing.bytesArrived(0, woken);
    QCOMPARE(timing.frameReceived(RequestBytes, line), received + RequestBytes * c);
}

void TestSimTiming::wokenForDataNotForTheTimeout()
{
    const Time now = Time() + 1s;
    const Nanos early = 50us;
    // 6 ms in the run queue during the wait, which would have timed out later:
    // woken for the line, 6 ms ago.
    QCOMPARE(sim::wokenAt(now, 10ms, 16ms, now + 5ms, early), now - 6ms);
    QCOMPARE(sim::wokenAt(now, 10ms, 16ms, std::nullopt, early), now - 6ms);
    // Its timeout had come by then: when the bytes came is not known.
    QCOMPARE(sim::wokenAt(now, 10ms, 16ms, now - 7ms, early), now);
    QCOMPARE(sim::wokenAt(now, 10ms, 16ms, now - 6ms + early, early), now);
    // No wait in the run queue, or none told.
    QCOMPARE(sim::wokenAt(now, 10ms, 10ms, std::nullopt, early), now);
    QCOMPARE(sim::wokenAt(now, std::nullopt, 16ms, std::nullopt, early), now);
    QCOMPARE(sim::wokenAt(now, 10ms, std::nullopt, std::nullopt, early), now);
}

void TestSimTiming::framesReadTogetherFollowEachOther()
{
    const SerialSettings line = at(19200, 2, 2); // 12 bits a character
    const Nanos c = sim::characterTime(line);
    ManualClock clock;
    sim::LineTiming timing(clock);
    const Time t0 = clock.now();
    timing.bytesArrived(0);
    // Two requests in one read: the second arrives after the first on the wire.
    QCOMPARE(timing.frameReceived(8, line), t0 + 8 * c);
    QCOMPARE(timing.frameReceived(8, line), t0 + 16 * c);
    // More bytes of a frame under way do not restart it.
    const Time t1 = t0 + 16 * c + 1ms;
    clock.set(t1);
    timing.bytesArrived(0);
    clock.advance(1ms);
    timing.bytesArrived(4);
    QCOMPARE(timing.frameReceived(8, line), t1 + 8 * c);
    // A frame read while the line still carried the one before begins after it.
    clock.set(t1 + 2 * c);
    timing.bytesArrived(0);
    QCOMPARE(timing.frameReceived(8, line), t1 + 16 * c);
}

void TestSimTiming::untimedLineAnswersAtOnce()
{
    const SerialSettings line = at(9600);
    ManualClock clock;
    sim::LineTiming timing(clock, false, Nanos(5ms));
    QCOMPARE(timing.characterTime(line), Nanos(0));
    QCOMPARE(timing.turnaround(line), Nanos(0));
    timing.bytesArrived(0);
    const Time received = timing.frameReceived(RequestBytes, line);
    QCOMPARE(received, clock.now());
    const Time start = timing.replyStart(received, line, Nanos(40ms)); // a delay fault still holds
    QCOMPARE(start, clock.now() + 40ms);
    sim::Transmission reply(sim::Bytes(ReplyBytes, 1), start, timing.characterTime(line));
    QCOMPARE(reply.dueAt(start - 1ns), std::size_t(0));
    QCOMPARE(reply.dueAt(start), ReplyBytes); // the whole frame in one write
}

void TestSimTiming::overlayOrsTheReplies()
{
    QCOMPARE(sim::overlay({ { 0, { 0x01, 0x03, 0x02, 0x10 } }, { 0, { 0x02, 0x03, 0x02, 0x01 } } }),
             (sim::Bytes { 0x03, 0x03, 0x02, 0x11 }));
    // A later, longer reply reaches past the first.
    QCOMPARE(sim::overlay({ { 0, { 0x01, 0x80 } }, { 1, { 0x04, 0x05, 0x06 } } }),
             (sim::Bytes { 0x01, 0x84, 0x05, 0x06 }));
}

QTEST_GUILESS_MAIN(TestSimTiming)
#include "tst_simtiming.moc"
