// The serial object against the recording fake library: what it asks the library
// for and in which order, its result codes and timer handling, and the receive
// poll driven by hand with a fake clock.
#include "FakePComm.h"
#include "TestBytes.h"
#include "modbus/ModbusFrame.h"
#include "serial/Global.h"
#include "serial/cComm.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

using Bytes = std::vector<std::uint8_t>;

namespace {

// QCOMPARE on string lists reports the first index that differs with both texts, which makes a
// wrong call order readable.
QStringList toList(const std::vector<std::string> &calls)
{
    QStringList out;
    for (const auto &c : calls)
        out << QString::fromStdString(c);
    return out;
}

// What OpenComm(3, ...) makes the library see once sio_open succeeded.
QStringList configureCalls(int baudCode, int mode)
{
    // The order is part of the check: configureStepFailure cuts this list off after the failing
    // call, so a step added or moved here also changes the counts in its rows.
    return { QStringLiteral("sio_open(3)"),
             QStringLiteral("sio_ioctl(3, %1, %2)").arg(baudCode).arg(mode),
             QStringLiteral("sio_flowctrl(3, 0)"),
             QStringLiteral("sio_DTR(3, 1)"),
             QStringLiteral("sio_RTS(3, 1)"),
             QStringLiteral("sio_getbaud(3)"),
             QStringLiteral("sio_SetWriteTimeouts(3, 100)") };
}

// The i / 251 term keeps the blocks of a long pattern apart. 1024 * 7 is a multiple of 256, so
// without it every 1024-byte read would look the same; with seed 3, byte 0 is 3 and byte 1024 is 3
// + 4 = 7. A lost or swapped read therefore shows.
Bytes pattern(std::size_t n, std::uint8_t seed)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
    return b;
}

// One poll of a receive scenario: the clock reading, what the library's read
// gives (bytes, or a result of 0 or less), and OnComm's count after the poll.
struct Poll
{
    std::uint32_t at;
    Bytes bytes;
    std::int32_t result = 1; // > 0: deliver bytes (none if empty)
    // A running total since the start of the scenario, not the signals of this poll alone.
    int onCommAfter;
};
using Scenario = std::vector<Poll>;

} // namespace

// Lets a whole scenario be one test data column, fetched with QFETCH.
Q_DECLARE_METATYPE(Scenario)

// A serial object on a fake library and a fake clock, with port 3 available and
// the poll timer lent as the window does.
struct Rig
{
    FakePComm lib;
    FakeClock clock;
    QTimer timer;
    // Declared last so that it is destroyed first: its destructor still stops the timer and closes
    // an open port through the library, so both must outlive it.
    std::unique_ptr<cComm> comm;

    Rig()
    {
        // Port 1 can be opened too, so that in openWhileOpenChangesNothing the second request is
        // turned down for the port already open and not for an unavailable one.
        lib.openablePorts = { 1, 3 };
        // The clock lambda holds this Rig's address, so a Rig must stay where it was built.
        comm = std::make_unique<cComm>(lib, [this] { return clock.now; });
        comm->InitObject(timer);
    }
    QStringList calls() const { return toList(lib.calls); }
    // Forgets the calls of opening, so a test sees only what follows. A failing QCOMPARE here
    // leaves just this helper; the test itself goes on.
    void openPort3(int rate = 9600)
    {
        QCOMPARE(comm->OpenComm(3, rate, 0, 0), 0);
        lib.clearCalls();
    }
    // Sets the clock before the tick, since the tick reads it to judge the pause. The tests run no
    // event loop, so the lent timer never fires by itself and each poll is one made here. Without
    // bytes nothing is queued for the read.
    void poll(std::uint32_t at, Bytes bytes = {})
    {
        clock.now = at;
        if (!bytes.empty())
            lib.reads.push_back(std::move(bytes));
        comm->PollTick();
    }
};

// Each test that needs a serial object builds its own, so open state, settings and buffered bytes
// do not carry over from one test or data row to the next.
class TestCComm : public QObject
{
    Q_OBJECT
private slots:
    void baudToCode_data();
    void baudToCode();

    void initObjectStopsTimerAndSetsInterval();
    void openConfiguresInOrder_data();
    void openConfiguresInOrder();
    void openWhileOpenChangesNothing();
    void openUnknownRate_data();
    void openUnknownRate();
    void openFailureClosesOnceAndStopsTimer();
    void configureStepFailure_data();
    void configureStepFailure();
    void sendDataTimeouts_data();
    void sendDataTimeouts();
    void portList_data();
    void portList();
    void closeOnFreshObjectClosesPort1();
    void closeLeavesPollRunning();
    void destructionWhileOpen();

    void receive_data();
    void receive();
    void fullPollOf1024Bytes();
    void bufferBound();
    void getDataWithNothingBuffered();
    void getDataLeavesBurstState();
    void bytesSurviveCloseAndReopen();
    void portLost_data();
    void portLost();
};

// The rates without a code are zero, a negative one, one just beside a known rate, and two that
// lie between known rates. A near match is not rounded to its neighbour.
void TestCComm::baudToCode_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("code");
    QTest::newRow("50") << 50 << 0;
    QTest::newRow("7200") << 7200 << 11;
    QTest::newRow("9600") << 9600 << 12;
    QTest::newRow("921600") << 921600 << 19;
    QTest::newRow("43000") << 43000 << -1;
    QTest::newRow("56000") << 56000 << -1;
    QTest::newRow("0") << 0 << -1;
    QTest::newRow("9601") << 9601 << -1;
    QTest::newRow("-9600") << -9600 << -1;
}

void TestCComm::baudToCode()
{
    QFETCH(int, rate);
    QFETCH(int, code);
    QCOMPARE(Global::BaudToCode(rate), code);
    // -1 means that there is no code, so there is nothing to convert back.
    if (code >= 0)
        QCOMPARE(Global::CodeToBaud(code), rate);
}

void TestCComm::initObjectStopsTimerAndSetsInterval()
{
    FakePComm lib;
    cComm comm(lib);
    QTimer timer;
    // Started with another interval first, so that both the stop and the 50 ms are changes
    // InitObject must have made.
    timer.start(1000);
    comm.InitObject(timer);
    QVERIFY(!timer.isActive());
    QCOMPARE(timer.interval(), 50);
    QVERIFY(lib.calls.empty());
}

// The mode is 3 plus the stop bit code plus the parity code. StopBit 1 adds 4, Parity 1 adds 8 and
// Parity 2 adds 24, so 19200 with two stop bits and even parity gives 3 + 4 + 24 = 31. A StopBit
// or Parity outside the known values adds nothing, which leaves 3 in the last row.
void TestCComm::openConfiguresInOrder_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("stopBit");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("baudCode");
    QTest::addColumn<int>("mode");
    QTest::newRow("9600 one stop none") << 9600 << 0 << 0 << 12 << 3;
    QTest::newRow("19200 two stop even") << 19200 << 1 << 2 << 13 << 31;
    QTest::newRow("9600 two stop odd") << 9600 << 1 << 1 << 12 << 15;
    QTest::newRow("50 one stop odd") << 50 << 0 << 1 << 0 << 11;
    QTest::newRow("921600 one stop even") << 921600 << 0 << 2 << 19 << 27;
    QTest::newRow("StopBit 2 and Parity 5 keep the fresh codes") << 9600 << 2 << 5 << 12 << 3;
}

void TestCComm::openConfiguresInOrder()
{
    QFETCH(int, rate);
    QFETCH(int, stopBit);
    QFETCH(int, parity);
    QFETCH(int, baudCode);
    QFETCH(int, mode);
    Rig rig;
    QCOMPARE(rig.comm->OpenComm(3, rate, stopBit, parity), 0);
    QCOMPARE(rig.calls(), configureCalls(baudCode, mode));
    QVERIFY(rig.comm->PortOpen());
    QVERIFY(rig.timer.isActive());
    QCOMPARE(rig.timer.interval(), 50);
    QCOMPARE(rig.comm->settings().Port, 3);
}

void TestCComm::openWhileOpenChangesNothing()
{
    Rig rig;
    rig.openPort3();
    // Every argument differs from the open port's, so a setting stored before the check for an
    // open port would show below: 9600 is code 12, while 19200 would be 13 and Parity 2 would be
    // 24.
    QCOMPARE(rig.comm->OpenComm(1, 19200, 1, 2), 2);
    QVERIFY(rig.lib.calls.empty());
    QCOMPARE(rig.comm->settings().Port, 3);
    QCOMPARE(int(rig.comm->settings().BaudCode), 12);
    QCOMPARE(int(rig.comm->settings().ParityCode), 0);
    QVERIFY(rig.comm->PortOpen());
}

void TestCComm::openUnknownRate_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<bool>("timerRunning");
    QTest::newRow("56000, poll stopped") << 56000 << false;
    QTest::newRow("56000, poll running") << 56000 << true;
    QTest::newRow("43000, poll running") << 43000 << true;
}

void TestCComm::openUnknownRate()
{
    QFETCH(int, rate);
    QFETCH(bool, timerRunning);
    Rig rig;
    // Only an open followed by a close gives a running poll on a closed port. It shows that a
    // refused rate leaves the timer as it was, running or not.
    if (timerRunning) {
        rig.openPort3();
        rig.comm->CloseComm(); // leaves the poll running
        QVERIFY(rig.timer.isActive());
        rig.lib.clearCalls();
    }
    // Result 3 comes before the library is touched. That sets it apart from result 1, where the
    // port was tried, closed again and the timer stopped.
    QCOMPARE(rig.comm->OpenComm(3, rate, 1, 2), 3);
    QVERIFY(rig.lib.calls.empty());
    QCOMPARE(rig.timer.isActive(), timerRunning);
    QVERIFY(!rig.comm->PortOpen());
    // The refused request still overwrites the stored code, so the settings describe the last
    // request and not a port that works.
    QCOMPARE(int(rig.comm->settings().BaudCode), -1);
    // The line codes of the request are taken before the rate is judged.
    QCOMPARE(int(rig.comm->settings().StopBitsCode), 4);
    QCOMPARE(int(rig.comm->settings().ParityCode), 24);
}

void TestCComm::openFailureClosesOnceAndStopsTimer()
{
    Rig rig;
    // Opening and closing first leaves the poll running, so the stopped timer at the end is the
    // work of the failed open.
    rig.openPort3();
    rig.comm->CloseComm();
    rig.lib.clearCalls();
    QVERIFY(rig.timer.isActive());

    rig.lib.openablePorts = { 1 };
    QCOMPARE(rig.comm->OpenComm(3, 19200, 1, 1), 1);
    // The close is sent although the open failed, and none of the configuration calls follow.
    QCOMPARE(rig.calls(), (QStringList { "sio_open(3)", "sio_close(3)" }));
    QVERIFY(!rig.comm->PortOpen());
    QVERIFY(!rig.timer.isActive());
    // The failed request's settings stay.
    QCOMPARE(rig.comm->settings().Port, 3);
    // 19200 is code 13, StopBit 1 is 4 and Parity 1 is 8: all three are the failed request's
    // values, not those of the 9600 open before it.
    QCOMPARE(int(rig.comm->settings().BaudCode), 13);
    QCOMPARE(int(rig.comm->settings().StopBitsCode), 4);
    QCOMPARE(int(rig.comm->settings().ParityCode), 8);
}

void TestCComm::configureStepFailure_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<int>("callsBeforeClose");
    // The index of the failing call in the configuration sequence, +1.
    QTest::newRow("sio_ioctl") << "sio_ioctl" << 2;
    QTest::newRow("sio_flowctrl") << "sio_flowctrl" << 3;
    QTest::newRow("sio_DTR") << "sio_DTR" << 4;
    QTest::newRow("sio_RTS") << "sio_RTS" << 5;
}

void TestCComm::configureStepFailure()
{
    QFETCH(QString, failing);
    QFETCH(int, callsBeforeClose);
    Rig rig;
    rig.openPort3();
    rig.comm->CloseComm();
    rig.lib.clearCalls();
    // The fake gives this negative result for the named call, while the calls before it still
    // succeed.
    rig.lib.failWith[failing.toStdString()] = -3;

    QCOMPARE(rig.comm->OpenComm(3, 9600, 0, 0), 1);
    // For sio_DTR the count is 4, which leaves sio_open, sio_ioctl, sio_flowctrl and sio_DTR. The
    // first failure ends the sequence, and one close follows at once.
    QStringList expected = configureCalls(12, 3).mid(0, callsBeforeClose);
    expected << "sio_close(3)";
    QCOMPARE(rig.calls(), expected);
    QVERIFY(!rig.comm->PortOpen());
    QVERIFY(!rig.timer.isActive());
}

// The timeout is 512000 divided by the rate, rounded to the nearest millisecond and never below
// 512. At 300 baud that is 1706.67, so 1707; at 600 it is 853.33, so 853; at 9600 it would be 53,
// so the floor of 512 applies. The floor takes over from 1000 baud upwards.
void TestCComm::sendDataTimeouts_data()
{
    QTest::addColumn<int>("reportedRate");
    QTest::addColumn<int>("perSend");
    QTest::newRow("300") << 300 << 1707;
    QTest::newRow("600") << 600 << 853;
    QTest::newRow("9600") << 9600 << 512;
    QTest::newRow("50") << 50 << 10240;
    QTest::newRow("75") << 75 << 6827;
    QTest::newRow("921600") << 921600 << 512;
    // A library that reports no rate (a port gone) gets the shortest timeout, not
    // a division by zero.
    QTest::newRow("rate 0") << 0 << 512;
    QTest::newRow("rate -1") << -1 << 512;
}

void TestCComm::sendDataTimeouts()
{
    QFETCH(int, reportedRate);
    QFETCH(int, perSend);
    Rig rig;
    rig.openPort3();
    // Set after the open, which asks for the rate as well: the timeout must follow what the
    // library reports at the time of the send.
    rig.lib.baud = reportedRate;
    rig.lib.writeTimeout = 100;

    // Six bytes are given and sealing appends two check bytes, hence the 8 in sio_write below.
    Bytes frame = *modbus::SealFrame("01 03 00 28 00 01");
    // Stays null if OnSend is never emitted. Sender and receiver share a thread, so the slot runs
    // inside SendData and the pointer is set by the time it returns.
    const Bytes *seen = nullptr;
    QObject::connect(rig.comm.get(), &cComm::OnSend, rig.comm.get(),
                     [&](ByteArray &sent) { seen = &sent; });
    rig.comm->SendData(frame);

    // The old timeout has to be read before it is replaced and put back only after the write; put
    // back earlier, a slow send would run under the 100 ms.
    QCOMPARE(rig.calls(),
             (QStringList { "sio_GetWriteTimeouts(3)", "sio_getbaud(3)",
                            QStringLiteral("sio_SetWriteTimeouts(3, %1)").arg(perSend),
                            "sio_write(3, 8)", "sio_SetWriteTimeouts(3, 100)" }));
    QCOMPARE(rig.lib.writes.size(), std::size_t(1));
    QCOMPARE(rig.lib.writes[0], frame);
    QCOMPARE(seen, static_cast<const Bytes *>(&frame)); // the caller's array itself
}

// Each row lists its ports in ascending order, because the test compares them by position with a
// list filled from port 1 upwards.
void TestCComm::portList_data()
{
    QTest::addColumn<QList<int>>("available");
    QTest::newRow("ports 1 and 3") << QList<int> { 1, 3 };
    QTest::newRow("none") << QList<int> {};
    QTest::newRow("1 and 100") << QList<int> { 1, 100 };
}

void TestCComm::portList()
{
    QFETCH(QList<int>, available);
    FakePComm lib;
    lib.openablePorts = { available.begin(), available.end() };
    lib.openablePorts.insert(101); // beyond the probed range
    cComm comm(lib);
    // Old contents of another length, to show that the caller's list is replaced and not appended
    // to.
    std::vector<std::int32_t> list { 7, 7, 7 };

    QCOMPARE(comm.GetComPortList(list), std::int32_t(available.size()));
    // The list has 100 entries whatever is found: the ports first, then zeros. For ports 1 and 100
    // it begins 1, 100, 0, so the returned count tells how many entries are valid.
    QCOMPARE(list.size(), std::size_t(100));
    for (std::size_t i = 0; i < list.size(); ++i)
        QCOMPARE(list[i], i < std::size_t(available.size()) ? available[qsizetype(i)] : 0);
    QStringList expected;
    // Each number from 1 to 100 is opened and closed in turn, and the close comes even where the
    // open failed. Listing the ports therefore really opens each available one for a moment.
    for (int n = 1; n <= 100; ++n)
        expected << QStringLiteral("sio_open(%1)").arg(n) << QStringLiteral("sio_close(%1)").arg(n);
    QCOMPARE(toList(lib.calls), expected);
    QVERIFY(lib.openNow.empty());
}

void TestCComm::closeOnFreshObjectClosesPort1()
{
    Rig rig;
    rig.comm->CloseComm();
    // CloseComm does not ask whether anything is open. It closes the port in the settings, which
    // is 1 until an OpenComm sets another.
    QCOMPARE(rig.calls(), QStringList { "sio_close(1)" });
    QVERIFY(!rig.comm->PortOpen());
}

void TestCComm::closeLeavesPollRunning()
{
    Rig rig;
    rig.openPort3();
    rig.comm->CloseComm();
    QCOMPARE(rig.calls(), QStringList { "sio_close(3)" });
    QVERIFY(!rig.comm->PortOpen());
    // The poll has to outlast the close so that a burst received before it can still end in its
    // OnComm, as bytesSurviveCloseAndReopen shows.
    QVERIFY(rig.timer.isActive());
}

void TestCComm::destructionWhileOpen()
{
    Rig rig;
    rig.openPort3();
    // Unlike CloseComm, destruction also stops the timer. The timer belongs to the Rig and would
    // otherwise go on ticking without its object.
    rig.comm.reset();
    QVERIFY(!rig.timer.isActive());
    QCOMPARE(rig.calls(), QStringList { "sio_close(3)" });
    QVERIFY(rig.lib.openNow.empty());
}

// A burst ends at the first poll more than 100 ms after the last one that brought bytes, and each
// burst gives one OnComm. In the first row bytes come at 1000; 1050 and 1100 are 50 and 100 ms
// later and too early, 1150 is 150 ms later and ends the burst. The polls at 1200 and 1500 find no
// burst to end.
void TestCComm::receive_data()
{
    QTest::addColumn<Scenario>("polls");
    const Bytes reply = *modbus::GetByteArrForHexString("01 03 02 00 FA 38 07", " ");
    QTest::newRow("7-byte reply in one poll ends at the third poll after it")
            << Scenario { { 1000, reply, 1, 0 }, { 1050, {}, 1, 0 }, { 1100, {}, 1, 0 },
                          { 1150, {}, 1, 1 },    { 1200, {}, 1, 1 }, { 1500, {}, 1, 1 } };
    QTest::newRow("reply over three polls") << Scenario {
        { 1000, { 1, 3 }, 1, 0 }, { 1050, { 2, 0 }, 1, 0 }, { 1100, { 0xFA, 0x38, 7 }, 1, 0 },
        { 1150, {}, 1, 0 },       { 1200, {}, 1, 0 },       { 1250, {}, 1, 1 }
    };
    QTest::newRow("exactly 100 ms is not more than 100")
            << Scenario { { 0, { 9 }, 1, 0 }, { 100, {}, 1, 0 }, { 101, {}, 1, 1 } };
    // The bytes at 100 restart the wait, so the end is counted from there: 200 is exactly 100 ms
    // later, 201 is 101.
    QTest::newRow("a pause of 100 ms joins the burst") << Scenario {
        { 0, { 1 }, 1, 0 }, { 100, { 2 }, 1, 0 }, { 200, {}, 1, 0 }, { 201, {}, 1, 1 }
    };
    QTest::newRow("two bursts with a long pause")
            << Scenario { { 0, { 1, 2 }, 1, 0 }, { 50, {}, 1, 0 },        { 100, {}, 1, 0 },
                          { 150, {}, 1, 1 },     { 400, { 3, 4 }, 1, 1 }, { 450, {}, 1, 1 },
                          { 550, {}, 1, 2 } };
    QTest::newRow("negative reads change nothing")
            << Scenario { { 0, {}, -5, 0 }, { 500, {}, -1, 0 }, { 1000, {}, 1, 0 } };
    // A failing read neither extends the burst nor holds up its end: the poll at 101 gets -5 and
    // still signals.
    QTest::newRow("negative read inside a burst")
            << Scenario { { 0, { 5, 6 }, 1, 0 }, { 50, {}, -5, 0 }, { 101, {}, -5, 1 } };
    QTest::newRow("no bytes, no OnComm")
            << Scenario { { 0, {}, 1, 0 }, { 200, {}, 1, 0 }, { 5000, {}, 1, 0 } };
    // The elapsed time is an unsigned 32-bit difference, so it holds across the wrap: 0x50 -
    // 0xFFFFFFF0 is 0x60, or 96 ms, and 0x55 gives 101.
    QTest::newRow("tick counter wraps")
            << Scenario { { 0xFFFFFFF0u, { 1, 2 }, 1, 0 }, { 0x50, {}, 1, 0 }, { 0x55, {}, 1, 1 } };
    // 0x80000054 - 0x7FFFFFF0 is 100 and 0x80000055 gives 101. Comparing the readings as signed
    // numbers would take the later one for the earlier.
    QTest::newRow("tick counter passes its sign boundary") << Scenario {
        { 0x7FFFFFF0u, { 1 }, 1, 0 }, { 0x80000054u, {}, 1, 0 }, { 0x80000055u, {}, 1, 1 }
    };
}

void TestCComm::receive()
{
    QFETCH(Scenario, polls);
    Rig rig;
    rig.openPort3();
    QSignalSpy onComm(rig.comm.get(), &cComm::OnComm);
    Bytes expected;
    for (const Poll &p : polls) {
        // Only results of 0 or less are queued as such; a positive one just means that the bytes,
        // if there are any, are delivered.
        if (p.result <= 0)
            rig.lib.readResults.push_back(p.result);
        expected.insert(expected.end(), p.bytes.begin(), p.bytes.end());
        rig.poll(p.at, p.bytes);
        QCOMPARE(onComm.count(), p.onCommAfter);
        // Grows across bursts, since OnComm only announces the bytes and leaves them in the buffer
        // until GetData.
        QCOMPARE(rig.comm->DataLen(), std::int32_t(expected.size()));
    }
    // GetData on an empty buffer gives one byte and not an empty array, so it cannot be compared
    // with an empty expectation.
    if (!expected.empty()) {
        QCOMPARE(rig.comm->GetData(), expected);
        QCOMPARE(rig.comm->DataLen(), 0);
    }
}

void TestCComm::fullPollOf1024Bytes()
{
    Rig rig;
    rig.openPort3();
    const Bytes big = pattern(1500, 3);
    rig.poll(0, big); // the library hands out at most 1024 a read
    QCOMPARE(rig.comm->DataLen(), 1024);
    // Queues nothing new: this read gets the 476 bytes the library still holds, and the two parts
    // must join without a gap.
    rig.poll(50);
    QCOMPARE(rig.comm->DataLen(), 1500);
    QCOMPARE(rig.comm->GetData(), big);
}

void TestCComm::bufferBound()
{
    Rig rig;
    rig.openPort3();
    QSignalSpy onComm(rig.comm.get(), &cComm::OnComm);
    // 21 reads of 1024 bytes with no pause: 21504 bytes for a 20480-byte buffer.
    const Bytes flood = pattern(21 * 1024, 11);
    // Reads 50 ms apart never leave a pause long enough to end the burst. The first 20 fill the
    // buffer exactly (20 * 1024 = 20480), so the last one finds no room.
    for (int i = 0; i < 21; ++i) {
        rig.poll(std::uint32_t(i * 50),
                 Bytes(flood.begin() + i * 1024, flood.begin() + (i + 1) * 1024));
        QCOMPARE(onComm.count(), 0);
    }
    QCOMPARE(rig.comm->DataLen(), 20480);
    // A partly fitting read keeps what fits.
    rig.poll(1050, { 0xEE });
    QCOMPARE(rig.comm->DataLen(), 20480);
    // 101 ms after the last read. The whole flood is one burst and gives one OnComm, although part
    // of it was dropped.
    rig.poll(1151);
    QCOMPARE(onComm.count(), 1);
    rig.poll(2000);
    QCOMPARE(onComm.count(), 1);
    // What is kept is the oldest part: a full buffer drops new bytes and does not overwrite old
    // ones.
    QCOMPARE(rig.comm->GetData(), Bytes(flood.begin(), flood.begin() + 20480));

    // Room again once taken.
    rig.poll(3000, { 0x41, 0x42 });
    rig.poll(3101);
    QCOMPARE(onComm.count(), 2);
    QCOMPARE(rig.comm->GetData(), (Bytes { 0x41, 0x42 }));

    // Filling up across reads: 20000 bytes, then a read of 1024 of which 480 fit.
    for (int i = 0; i < 20; ++i)
        rig.poll(4000, pattern(1000, std::uint8_t(i)));
    QCOMPARE(rig.comm->DataLen(), 20000);
    const Bytes last = pattern(1024, 99);
    rig.poll(4000, last);
    QCOMPARE(rig.comm->DataLen(), 20480);
    const Bytes all = rig.comm->GetData();
    // The last read is cut at the bound: its first 480 bytes follow the 20000, and the other 544
    // are gone.
    QCOMPARE(Bytes(all.begin() + 20000, all.end()), Bytes(last.begin(), last.begin() + 480));
}

// GetData never returns an empty array. With nothing buffered it gives the single byte at position
// 0, which is 0 on a fresh object and later the first byte of the data last taken. Only DataLen
// tells that one byte from real data, so it has to be asked first.
void TestCComm::getDataWithNothingBuffered()
{
    Rig rig;
    QCOMPARE(rig.comm->GetData(), Bytes { 0 });
    QCOMPARE(rig.comm->GetData(), Bytes { 0 });
    QCOMPARE(rig.comm->DataLen(), 0);

    rig.openPort3();
    rig.poll(0, { 0x11, 0x22, 0x33 });
    rig.poll(200);
    QCOMPARE(rig.comm->GetData(), (Bytes { 0x11, 0x22, 0x33 }));
    // Position 0 keeps the first byte of the burst taken.
    QCOMPARE(rig.comm->GetData(), Bytes { 0x11 });
    QCOMPARE(rig.comm->GetData(), Bytes { 0x11 });
    QCOMPARE(rig.comm->DataLen(), 0);
}

void TestCComm::getDataLeavesBurstState()
{
    Rig rig;
    rig.openPort3();
    QSignalSpy onComm(rig.comm.get(), &cComm::OnComm);
    rig.poll(0, { 1, 2 });
    QCOMPARE(rig.comm->GetData(), (Bytes { 1, 2 }));
    // The bytes were taken at once, but the burst still ends 101 ms after they came. A receiver of
    // OnComm can therefore find DataLen at 0.
    rig.poll(101);
    QCOMPARE(onComm.count(), 1);
    // Bytes after OnComm and before GetData come with that GetData and still end
    // in an OnComm of their own.
    rig.poll(150, { 3 });
    QCOMPARE(rig.comm->GetData(), Bytes { 3 });
    // 101 ms after the byte at 150, so the second burst is timed from its own arrival and not from
    // the earlier OnComm.
    rig.poll(251);
    QCOMPARE(onComm.count(), 2);
}

void TestCComm::bytesSurviveCloseAndReopen()
{
    Rig rig;
    rig.openPort3();
    QSignalSpy onComm(rig.comm.get(), &cComm::OnComm);
    rig.poll(0, { 1, 2, 3 });
    rig.comm->CloseComm();
    // The poll keeps running on the closed port: nothing is read, and the
    // pending burst still ends.
    rig.lib.reads.push_back({ 9, 9 });
    rig.poll(50);
    QCOMPARE(rig.comm->DataLen(), 3);
    rig.poll(101);
    QCOMPARE(onComm.count(), 1);
    // Takes back the two unread bytes, which the reopened port would otherwise deliver ahead of 4
    // and 5.
    rig.lib.reads.clear();

    QCOMPARE(rig.comm->OpenComm(3, 9600, 0, 0), 0);
    rig.poll(1000, { 4, 5 });
    rig.poll(1101);
    QCOMPARE(onComm.count(), 2);
    // Neither closing nor opening empties the buffer, so bytes from before the close come first in
    // the next GetData.
    QCOMPARE(rig.comm->GetData(), (Bytes { 1, 2, 3, 4, 5 }));
}

// Only a read result of -1 on an open port counts as a loss. The first row gives it twice and
// expects one signal; -5, -3 and 0 report nothing, and neither does -1 on a port that was never
// opened.
void TestCComm::portLost_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<QList<int>>("reads"); // results of successive reads
    QTest::addColumn<int>("lost");
    QTest::newRow("not open any more, twice") << true << QList<int> { 0, -1, -1 } << 1;
    QTest::newRow("another failure") << true << QList<int> { -5, -3, 0 } << 0;
    QTest::newRow("never opened") << false << QList<int> { -1, -1 } << 0;
}

// A read that says the open port is not open any more is reported, once per open.
void TestCComm::portLost()
{
    QFETCH(bool, open);
    QFETCH(QList<int>, reads);
    QFETCH(int, lost);
    Rig rig;
    if (open)
        rig.openPort3();
    QSignalSpy spy(rig.comm.get(), &cComm::PortLost);
    std::uint32_t at = 0;
    for (int r : reads) {
        rig.lib.readResults.push_back(r);
        rig.poll(at += 50);
    }
    QCOMPARE(spy.count(), lost);
    QCOMPARE(rig.comm->PortOpen(), open); // the owner decides
    // Also run after the row without a loss, where the count goes from 0 to 1. After the first row
    // it goes from 1 to 2, which shows that opening again makes a new report possible.
    if (open) {
        // Opened again, a new loss is news.
        rig.comm->CloseComm();
        rig.openPort3();
        rig.lib.readResults.push_back(-1);
        rig.poll(at += 50);
        QCOMPARE(spy.count(), lost + 1);
    }
}

QTEST_GUILESS_MAIN(TestCComm)
#include "tst_ccomm.moc"
