// tqm2410-sim as the tool meets it: the real executable on its own
// pseudo-terminal, requests sealed by our frame code, replies framed by
// libmodbus inside the simulator.
#include "SimHarness.h"
#include "protocol/RegisterMap.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QtTest>

#include <csignal>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Eight bytes once sealed() has put the CRC behind them: 01 03 00 28 00 01 04 02, as the log test
// spells them out. The reply holds one register and is 7 bytes long, the length most tests here
// wait for.
const Bytes ReadCh1 = sealed("01 03 00 28 00 01");

// Channel 1's temperature from the module at `address`.
Bytes readCh1(int address)
{
    // The byte array is a temporary, but it lives until the whole expression is done, so the
    // pointer handed to sealed() stays valid for the length of that call.
    return sealed(QString::asprintf("%02X 03 00 28 00 01", address).toLatin1().constData());
}

// Text for sealed(), not yet a frame: a write to register 0x25 with the one value the module takes
// as a restart. Callers go through constData() in the same expression, which keeps the returned
// array alive long enough.
QByteArray restartText(int station)
{
    // The value goes out high byte first, as Modbus wants it. Each half is cut to one byte, so it
    // prints as exactly two hex digits.
    return QString::asprintf("%02X 06 00 25 %02X %02X", station, regmap::RestartConfirmation >> 8,
                             regmap::RestartConfirmation & 0xFF)
            .toLatin1();
}

bool startsWith(const Bytes &bytes, const Bytes &prefix)
{
    // The size must be compared first: std::equal walks the whole prefix and would read past the
    // end of a shorter reply.
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// A plausible CH reading from a one-register reply.
int value(const Bytes &reply)
{
    // Bytes 3 and 4 follow the address, the function and the byte count. The cast to 16 bits gives
    // the sign back: F8 00 becomes -2048, which is how a failed channel reads, and so falls
    // outside the 200 to 260 that the tests accept as a reading.
    return std::int16_t(reply.at(3) << 8 | reply.at(4));
}

// Where a test checks bytes alone, the line's timing only slows it down.
QStringList untimed(const QStringList &args = {})
{
    // The option goes in front of the test's own arguments. Tests that look at args afterwards see
    // only their own list, so args.first() is still the fault they asked for.
    return QStringList { "--no-line-timing" } + args;
}

Bytes randomBytes(std::size_t n, quint32 seed)
{
    // A fixed seed gives the same bytes on every run, so a failure can be repeated. Each row uses
    // a seed of its own to get different junk.
    QRandomGenerator rnd(seed);
    Bytes b(n);
    for (auto &x : b)
        x = std::uint8_t(rnd.bounded(256));
    return b;
}

} // namespace

// A macro and not a function, because QVERIFY2 returns from the function it stands in and the
// process must live in the caller's scope. The variable arguments let a braced list with commas
// through. It expands to two statements, so it cannot be the body of an if without braces.
#define START_SIM(name, ...)                                                                       \
    SimProcess name { __VA_ARGS__ };                                                               \
    QVERIFY2(name.started(), name.standardError().constData())

// __VA_OPT__ puts the comma in only when line settings follow: OPEN_PORT(port, sim) calls open()
// with the link alone, OPEN_PORT(port, sim, 19200) adds the rate. Use it after START_SIM in the
// same scope, so that the port is destroyed before the simulator it talks to.
#define OPEN_PORT(name, sim, ...)                                                                  \
    Port name;                                                                                     \
    QVERIFY(name.open(sim.link() __VA_OPT__(, ) __VA_ARGS__))

// Qt Test runs each private slot as a test and takes the rows from the slot of the same name with
// _data behind it. Every test, and every row, starts a simulator of its own, so registers, faults
// and line settings never carry over from one to the next. Tests that need a second run on the
// same state hand it over in a file.
class TestSimWire : public QObject
{
    Q_OBJECT

private slots:
    void addressing_data();
    void addressing();
    void toolFramesOnTheWire_data();
    void toolFramesOnTheWire();
    void otherStationIgnoredAndNextRequestAnswered();
    void badInputThenGoodRequest_data();
    void badInputThenGoodRequest();
    void lineSettings_data();
    void lineSettings();
    void restartAppliesPendingSettings();
    void faultsFromOptions_data();
    void faultsFromOptions();
    void faultsAtRunTime();
    void stateKeptBetweenRuns();
    void exitsCleanly_data();
    void exitsCleanly();
    void servesADevice();
    void deviceFollowsTheStationThatRestarted();
    void logsAndSurvivesEndOfStdin();

    void stationAnswersAlone_data();
    void stationAnswersAlone();
    void commandsReachOneStation();
    void lateStationHoldsNoOtherReply();
    void overlappingRepliesFailTheirCrc_data();
    void overlappingRepliesFailTheirCrc();
    void duplicateSilencedClearsTheLine();
    void restartOneStationInto19200();
    void stateOfSeveralStations();
    void lineTimingHoldsTheReply_data();
    void lineTimingHoldsTheReply();
};

// The lengths follow from the frame: a read gives 3 bytes, the data and 2 of CRC, so 7 for one
// register and 45 for twenty; a write is echoed in 8; an exception takes 5. Address 0 reaches the
// module whatever its station, and the reply carries the module's own address, as the rows for
// station 7 show.
void TestSimWire::addressing_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<Bytes>("request");
    QTest::addColumn<Bytes>("replyStart");
    QTest::addColumn<int>("replyLength");

    QTest::newRow("01 03 00 28 00 01") << QStringList {} << ReadCh1 << Bytes { 1, 3, 2 } << 7;
    QTest::newRow("00 03 00 28 00 01 to station 1")
            << QStringList {} << sealed("00 03 00 28 00 01") << Bytes { 1, 3, 2 } << 7;
    QTest::newRow("00 03 00 1E 00 01 to station 7")
            << QStringList { "--address", "7" } << sealed("00 03 00 1E 00 01")
            << Bytes { 7, 3, 2, 0, 7 } << 7;
    QTest::newRow("07 03 00 1E 00 01 to station 7")
            << QStringList { "--address", "7" } << sealed("07 03 00 1E 00 01")
            << Bytes { 7, 3, 2, 0, 7 } << 7;
    QTest::newRow("00 06 02 F8 FF 80") << QStringList {} << sealed("00 06 02 F8 FF 80")
                                       << Bytes { 1, 6, 2, 0xF8, 0xFF, 0x80 } << 8;
    QTest::newRow("01 03 00 28 00 14")
            << QStringList {} << sealed("01 03 00 28 00 14") << Bytes { 1, 3, 40 } << 45;
    QTest::newRow("00 03 00 00 00 05 probe")
            << QStringList {} << sealed("00 03 00 00 00 05") << Bytes { 1, 0x83, 2 } << 5;
    // Exception 3 refuses the value, not the register: 0x1234 does not confirm a restart, and
    // 0x012C is 300, beyond the highest Modbus station address, 247.
    QTest::newRow("01 06 00 25 12 34")
            << QStringList {} << sealed("01 06 00 25 12 34") << Bytes { 1, 0x86, 3 } << 5;
    QTest::newRow("01 06 00 1E 01 2C")
            << QStringList {} << sealed("01 06 00 1E 01 2C") << Bytes { 1, 0x86, 3 } << 5;
}

void TestSimWire::addressing()
{
    QFETCH(QStringList, args);
    QFETCH(Bytes, request);
    QFETCH(Bytes, replyStart);
    QFETCH(int, replyLength);
    START_SIM(sim, untimed(args));
    OPEN_PORT(port, sim);
    const Bytes reply = port.transact(request);
    QVERIFY2(crcFits(reply), qPrintable(hexText(reply)));
    QCOMPARE(int(reply.size()), replyLength);
    QVERIFY2(startsWith(reply, replyStart), qPrintable(hexText(reply)));
    // The line must stay quiet after the reply; a second answer or stray bytes would show up here.
    QCOMPARE(port.readFor(100), Bytes {});
}

// Frames exactly as the tool sends them and replies worked out by hand, CRC
// included: libmodbus in the simulator must agree with both, byte for byte.
void TestSimWire::toolFramesOnTheWire_data()
{
    // The CRCs are written out instead of being left to sealed(), so an error shared by sealed()
    // and the simulator cannot hide. The rows lean on what the test sets up first: the identifier
    // comes from --hardware-id, and the offset read expects the value of the write that precedes
    // every row.
    QTest::addColumn<Bytes>("request");
    QTest::addColumn<Bytes>("reply");

    QTest::newRow("identifier") << Bytes { 0x01, 0x03, 0x00, 0x21, 0x00, 0x01, 0xD4, 0x00 }
                                << Bytes { 0x01, 0x03, 0x02, 0x12, 0x34, 0xB5, 0x33 };
    QTest::newRow("station address 5") << Bytes { 0x01, 0x06, 0x00, 0x1E, 0x00, 0x05, 0x29, 0xCF }
                                       << Bytes { 0x01, 0x06, 0x00, 0x1E, 0x00, 0x05, 0x29, 0xCF };
    QTest::newRow("baud 9600") << Bytes { 0x01, 0x06, 0x00, 0x1F, 0x00, 0x05, 0x78, 0x0F }
                               << Bytes { 0x01, 0x06, 0x00, 0x1F, 0x00, 0x05, 0x78, 0x0F };
    QTest::newRow("PT1000 CH1") << Bytes { 0x01, 0x06, 0x00, 0xDC, 0x00, 0x01, 0x89, 0xF0 }
                                << Bytes { 0x01, 0x06, 0x00, 0xDC, 0x00, 0x01, 0x89, 0xF0 };
    QTest::newRow("error output -12.8 CH1")
            << Bytes { 0x01, 0x06, 0x05, 0xDC, 0xFF, 0x80, 0x08, 0xAC }
            << Bytes { 0x01, 0x06, 0x05, 0xDC, 0xFF, 0x80, 0x08, 0xAC };
    QTest::newRow("offset read CH1 after -12.8")
            << Bytes { 0x01, 0x03, 0x02, 0xF8, 0x00, 0x01, 0x04, 0x43 }
            << Bytes { 0x01, 0x03, 0x02, 0xFF, 0x80, 0xF8, 0x14 };
    // Register 0xDB lies just below 0xDC, the input type of channel 1, and holds nothing of its
    // own: exception 2.
    QTest::newRow("input type read, no channel")
            << Bytes { 0x01, 0x03, 0x00, 0xDB, 0x00, 0x01, 0xF4, 0x31 }
            << Bytes { 0x01, 0x83, 0x02, 0xC0, 0xF1 };
}

// Each row runs after the same offset write, which leaves 0xFF80, or -128, in register 0x2F8. That
// write goes to address 0 but is echoed from address 1, so the CRC of the echo differs from that
// of the request.
void TestSimWire::toolFramesOnTheWire()
{
    QFETCH(Bytes, request);
    QFETCH(Bytes, reply);
    START_SIM(sim, untimed({ "--hardware-id", "0x1234" }));
    OPEN_PORT(port, sim);
    // The offset write always goes to address 0.
    QCOMPARE(port.transact({ 0x00, 0x06, 0x02, 0xF8, 0xFF, 0x80, 0x48, 0x02 }),
             (Bytes { 0x01, 0x06, 0x02, 0xF8, 0xFF, 0x80, 0x49, 0xD3 }));
    QCOMPARE(port.transact(request), reply);
}

void TestSimWire::otherStationIgnoredAndNextRequestAnswered()
{
    START_SIM(sim, untimed());
    OPEN_PORT(port, sim);
    // A short read, a write and a read of 20 registers, since the reply another station would send
    // differs in length for each. After each one a good request must get its own 7 bytes, with
    // nothing left over from the foreign frame.
    for (const char *other : { "02 03 00 28 00 01", "F7 06 02 F8 00 05", "02 03 00 28 00 14" }) {
        QVERIFY(port.write(sealed(other)));
        QCOMPARE(port.readFor(200), Bytes {});
        // libmodbus alone would take this request for the other station's reply.
        const Bytes reply = port.transact(ReadCh1);
        QVERIFY2(crcFits(reply) && reply.size() == 7, qPrintable(hexText(reply)));
    }
    // The write carried 5, so a module that obeyed a frame for station 247 would show it here,
    // even though it had sent no reply.
    QCOMPARE(sim.command("get 0x2F8"), QString("0x02F8 0")); // the write to F7 had no effect
}

void TestSimWire::badInputThenGoodRequest_data()
{
    QTest::addColumn<Bytes>("junk");
    QTest::addColumn<QString>("stations"); // empty: one module, as by default
    QTest::addColumn<int>("junkBaud"); // the rate the junk is sent at

    Bytes longer = ReadCh1;
    longer.push_back(0xFF);
    // The header announces 127 registers and 254 data bytes, which makes a frame of 7 + 254 + 2 =
    // 263 bytes, more than the 256 that Modbus RTU allows. The filler takes it to 300, so the
    // bytes go on past the announced end as well.
    Bytes writeMultiple = { 0x01, 0x10, 0x02, 0xF8, 0x00, 0x7F, 0xFE };
    writeMultiple.resize(300, 0x55);
    Bytes everyStation;
    // Four complete requests, 32 bytes in all, with correct CRCs. They are sent at a rate no
    // module is set to, so silence can only come from the rate and not from a damaged frame.
    for (int address : { 1, 2, 5, 0 }) {
        const Bytes r = readCh1(address);
        everyStation.insert(everyStation.end(), r.begin(), r.end());
    }
    Bytes cutShort = readCh1(2);
    // Five of the eight bytes: address, function and register are there, the count is cut in half
    // and the CRC is gone.
    cutShort.resize(5);

    QTest::newRow("random bytes") << randomBytes(61, 1) << "" << 9600;
    QTest::newRow("truncated request") << Bytes { 0x01, 0x03, 0x00, 0x28 } << "" << 9600;
    // The right CRC ends in 04 02, so this frame is wrong in a single bit.
    QTest::newRow("bad CRC") << Bytes { 0x01, 0x03, 0x00, 0x28, 0x00, 0x01, 0x04, 0x03 } << ""
                             << 9600;
    QTest::newRow("request and a byte too many") << longer << "" << 9600;
    QTest::newRow("oversized write multiple") << writeMultiple << "" << 9600;
    QTest::newRow("zeros") << Bytes(2000, 0x00) << "" << 9600;
    QTest::newRow("flood") << randomBytes(256 * 1024, 2) << "" << 9600;
    QTest::newRow("requests at 4800") << everyStation << "" << 4800;
    QTest::newRow("three stations: random bytes") << randomBytes(61, 3) << "1,2,5" << 9600;
    QTest::newRow("three stations: request cut short") << cutShort << "1,2,5" << 9600;
    QTest::newRow("three stations: bad CRC")
            << Bytes { 0x05, 0x03, 0x00, 0x28, 0x00, 0x01, 0, 0 } << "1,2,5" << 9600;
    QTest::newRow("three stations: requests at 19200") << everyStation << "1,2,5" << 19200;
    QTest::newRow("three stations: flood") << randomBytes(256 * 1024, 4) << "1,2,5" << 9600;
}

// With the line's timing on, as a real line.
void TestSimWire::badInputThenGoodRequest()
{
    QFETCH(Bytes, junk);
    QFETCH(QString, stations);
    QFETCH(int, junkBaud);
    START_SIM(sim, stations.isEmpty() ? QStringList {} : QStringList { "--stations", stations });
    OPEN_PORT(port, sim, junkBaud);
    QVERIFY(port.write(junk));
    // Only junk sent at another rate must go unanswered. Junk at 9600 may contain a frame the
    // module rightly answers, so nothing is claimed about it. The port then returns to the
    // modules' rate, without which no request below could be heard.
    if (junkBaud != 9600) {
        QCOMPARE(port.readFor(400), Bytes {}); // no module hears it
        QVERIFY(port.setLine(9600, false));
    }
    QList<int> addresses { 1 };
    if (!stations.isEmpty()) {
        addresses.clear();
        for (const QString &a : stations.split(','))
            addresses << a.toInt();
    }
    // A real master tries again when a request goes unanswered; the modules
    // must find the frames again once the junk has passed.
    for (int address : addresses) {
        // Checked in the order that keeps the later lines valid: the CRC, then the length, and
        // only then single bytes of the reply.
        const Bytes reply = port.transactWithRetry(readCh1(address), 10, 600);
        QVERIFY2(crcFits(reply), qPrintable(hexText(reply)));
        QCOMPARE(int(reply.size()), 7);
        QCOMPARE(int(reply[0]), address);
        QVERIFY(value(reply) >= 200 && value(reply) <= 260);
    }
    QVERIFY(sim.running());
    // And they go on answering, once per request.
    port.readFor(100);
    for (int address : addresses) {
        const Bytes reply = port.transact(readCh1(address));
        QCOMPARE(int(reply.size()), 7);
        QCOMPARE(int(reply[0]), address);
    }
    // One reply for each request and nothing behind it, so the junk has not left an answer waiting
    // in the simulator.
    QCOMPARE(port.readFor(100), Bytes {});
    QCOMPARE(sim.command("quit"), QString("ok quit"));
    QCOMPARE(sim.waitForExit(), 0);
}

// The baud and stop bit columns are the master's settings, while args sets the module. The
// answered column says whether the first request gets through; where it does not, the test moves
// the port to the module's settings and asks again.
void TestSimWire::lineSettings_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("baud");
    QTest::addColumn<bool>("twoStopBits");
    QTest::addColumn<bool>("answered");

    QTest::newRow("9600 1 stop bit, as a new module") << QStringList {} << 9600 << false << true;
    QTest::newRow("master at 19200") << QStringList {} << 19200 << false << false;
    QTest::newRow("master at 4800") << QStringList {} << 4800 << false << false;
    QTest::newRow("master with 2 stop bits") << QStringList {} << 9600 << true << false;
    QTest::newRow("module at 19200 2 stop bits")
            << QStringList { "--baud", "19200", "--stop-bits", "2" } << 19200 << true << true;
    // Rates without a classic termios code, set on both ends by one function.
    QTest::newRow("module at 43000") << QStringList { "--baud", "43000" } << 43000 << false << true;
    QTest::newRow("module at 56000") << QStringList { "--baud", "56000" } << 56000 << false << true;
    QTest::newRow("module at 115200, master at 9600")
            << QStringList { "--baud", "115200" } << 9600 << false << false;
    // The module stays at its default of 9600 with one stop bit, and the master differs in both.
    // It is answered only because the comparison is switched off.
    QTest::newRow("--ignore-line-settings")
            << QStringList { "--ignore-line-settings" } << 19200 << true << true;
    // A pseudo-terminal carries no parity, so none is checked there.
    QTest::newRow("module at even parity")
            << QStringList { "--parity", "even" } << 9600 << false << true;
}

void TestSimWire::lineSettings()
{
    QFETCH(QStringList, args);
    QFETCH(int, baud);
    QFETCH(bool, twoStopBits);
    QFETCH(bool, answered);
    START_SIM(sim, args);
    OPEN_PORT(port, sim, baud, twoStopBits);
    // Rows that match end here. The others first show silence and then an answer on the same port,
    // which proves that the settings caused the silence and not a dead simulator.
    if (answered) {
        QCOMPARE(int(port.transact(ReadCh1).size()), 7);
        return;
    }
    QVERIFY(port.write(ReadCh1));
    QCOMPARE(port.readFor(400), Bytes {});
    // At the module's own settings the same port is answered at once.
    const bool moduleTwoStop = args.contains("--stop-bits");
    // The rate is the item after the option: "--baud", "115200" gives 115200. Without the option
    // the module starts at 9600.
    const int moduleBaud
            = args.contains("--baud") ? args.at(args.indexOf("--baud") + 1).toInt() : 9600;
    QVERIFY(port.setLine(moduleBaud, moduleTwoStop));
    QCOMPARE(int(port.transact(ReadCh1).size()), 7);
}

// Writes to address, rate and stop bits change the registers at once but take effect only at a
// restart. The test looks at both sides of it: the old line before, with the new station not yet
// there, and the new line after, with the old station gone.
void TestSimWire::restartAppliesPendingSettings()
{
    START_SIM(sim, untimed());
    OPEN_PORT(port, sim);
    // Station 9, rate code 6 for 19200 and two stop bits. All three writes still go to station 1,
    // since the address written first is only pending. A write is echoed unchanged, so the request
    // doubles as the expected reply.
    for (const char *write : { "01 06 00 1E 00 09", "01 06 00 1F 00 06", "01 06 00 22 00 02" }) {
        const Bytes request = sealed(write);
        QCOMPARE(port.transact(request), request);
    }
    // Reads show the new settings; the line keeps the old ones until a restart.
    QCOMPARE(port.transact(sealed("01 03 00 1E 00 02")), sealed("01 03 04 00 09 00 06"));
    QVERIFY(port.write(sealed("09 03 00 1E 00 01")));
    QCOMPARE(port.readFor(300), Bytes {});

    const Bytes restart = sealed(restartText(1).constData());
    QCOMPARE(port.transact(restart), restart); // answered at the old settings
    // Station 9 exists by now but listens at 19200 with two stop bits, while the port is still at
    // 9600 with one. The same request is answered as soon as the port follows.
    QVERIFY(port.write(sealed("09 03 00 1E 00 01")));
    QCOMPARE(port.readFor(300), Bytes {});

    QVERIFY(port.setLine(19200, true));
    QCOMPARE(port.transact(sealed("09 03 00 1E 00 01")), sealed("09 03 02 00 09"));
    QCOMPARE(port.transact(sealed("00 03 00 1F 00 01")), sealed("09 03 02 00 06"));
    // The settings match here, so the silence comes from the address alone: the module has given
    // up station 1.
    QVERIFY(port.write(ReadCh1));
    QCOMPARE(port.readFor(300), Bytes {});
    QVERIFY(sim.command("status").contains("station 9, 19200 bit/s, parity none, 2 stop bits;"));
}

// The first argument of each row is also the key by which the test picks its checks. A new row
// needs a branch there, or it falls into the last one, which expects a failed channel.
void TestSimWire::faultsFromOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("--delay-ms 400") << QStringList { "--delay-ms", "400" };
    QTest::newRow("--corrupt-crc") << QStringList { "--corrupt-crc" };
    QTest::newRow("--silent") << QStringList { "--silent" };
    QTest::newRow("--answer-twice") << QStringList { "--answer-twice" };
    QTest::newRow("--answer-again-ms 40") << QStringList { "--answer-again-ms", "40" };
    QTest::newRow("--exception 4") << QStringList { "--exception", "4" };
    QTest::newRow("--failed-channel 1") << QStringList { "--failed-channel", "1" };
}

void TestSimWire::faultsFromOptions()
{
    QFETCH(QStringList, args);
    START_SIM(sim, untimed(args));
    OPEN_PORT(port, sim);
    const QString fault = args.first();
    QElapsedTimer timer;
    // Started before the request is written, so the time measured includes the whole delay and a
    // slow machine can only lengthen it. The checks are therefore lower bounds.
    timer.start();
    QVERIFY(port.write(ReadCh1));
    // Must come before readFrame(), which would wait for a reply that this fault never sends.
    if (fault == "--silent") {
        QCOMPARE(port.readFor(500), Bytes {});
        return;
    }
    // An exception is 5 bytes. With --answer-twice both copies are read as one block of 2 x 7
    // bytes. The later copy of --answer-again-ms is read apart, so only the first 7 are taken
    // here.
    const Bytes reply = port.readFrame(3000, fault == "--exception" ? 5
                                               : fault == "--answer-twice" ? 14
                                                                           : 7);
    if (fault == "--answer-again-ms") {
        // The copy, whole and the same, no sooner than asked (the timer runs
        // from the request: the reply's own end is sooner).
        QVERIFY(crcFits(reply));
        QCOMPARE(port.readFrame(3000, 7), reply);
        QVERIFY2(timer.elapsed() >= 40, qPrintable(QString::number(timer.elapsed())));
    } else if (fault == "--answer-twice") {
        QCOMPARE(int(reply.size()), 14);
        const Bytes once(reply.begin(), reply.begin() + 7);
        QVERIFY(crcFits(once) && startsWith(once, { 1, 3, 2 }));
        QCOMPARE(Bytes(reply.begin() + 7, reply.end()), once);
    } else if (fault == "--delay-ms") {
        QVERIFY(crcFits(reply));
        QVERIFY2(timer.elapsed() >= 400, qPrintable(QString::number(timer.elapsed())));
    } else if (fault == "--corrupt-crc") {
        // Only the CRC may be spoiled: length, address, function and byte count must be those of
        // the proper reply, or the tool would see a different kind of fault.
        QCOMPARE(int(reply.size()), 7);
        QVERIFY(!crcFits(reply));
        QVERIFY(startsWith(reply, { 1, 3, 2 }));
    } else if (fault == "--exception") {
        QCOMPARE(reply, sealed("01 83 04"));
    } else {
        // What remains is --failed-channel: a valid frame with the value F8 00, which is -2048.
        // The fault sits in the data, not in the line.
        QCOMPARE(reply, sealed("01 03 02 F8 00"));
    }
}

// Each fault is switched on, seen on the line, switched off and followed by a normal exchange.
// This order matters, since all of them act on the same running module and one left on would
// distort the checks after it.
void TestSimWire::faultsAtRunTime()
{
    START_SIM(sim, untimed());
    OPEN_PORT(port, sim);
    QElapsedTimer timer;

    QCOMPARE(sim.command("delay 400"), QString("ok delay 400"));
    timer.start();
    QVERIFY(crcFits(port.transact(ReadCh1)));
    QVERIFY2(timer.elapsed() >= 400, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(sim.command("delay 0"), QString("ok delay 0"));
    QVERIFY(crcFits(port.transact(ReadCh1)));

    QCOMPARE(sim.command("corrupt on"), QString("ok corrupt on"));
    QVERIFY(port.write(ReadCh1));
    Bytes reply = port.readFrame(3000, 7);
    QVERIFY(startsWith(reply, { 1, 3, 2 }));
    QVERIFY(!crcFits(reply));
    QCOMPARE(sim.command("corrupt off"), QString("ok corrupt off"));
    QVERIFY(crcFits(port.transact(ReadCh1)));

    QCOMPARE(sim.command("silent on"), QString("ok silent on"));
    QVERIFY(port.write(ReadCh1));
    QCOMPARE(port.readFor(500), Bytes {});
    QCOMPARE(sim.command("silent off"), QString("ok silent off"));
    QCOMPARE(int(port.transact(ReadCh1).size()), 7);
    // The request sent during the silence must be lost, not saved up and answered once the module
    // speaks again.
    QCOMPARE(port.readFor(100), Bytes {});

    QCOMPARE(sim.command("twice on"), QString("ok twice on"));
    QVERIFY(port.write(ReadCh1));
    reply = port.readFrame(3000, 14);
    QCOMPARE(int(reply.size()), 14);
    QCOMPARE(Bytes(reply.begin(), reply.begin() + 7), Bytes(reply.begin() + 7, reply.end()));
    QVERIFY(crcFits(Bytes(reply.begin(), reply.begin() + 7)));
    QCOMPARE(sim.command("twice off"), QString("ok twice off"));
    QCOMPARE(int(port.transact(ReadCh1).size()), 7);

    // Under an exception switch nothing is carried out.
    QCOMPARE(sim.command("exception 6"), QString("ok exception 6"));
    QCOMPARE(port.transact(ReadCh1), sealed("01 83 06"));
    QCOMPARE(port.transact(sealed("01 06 02 F8 00 05")), sealed("01 86 06"));
    QCOMPARE(sim.command("get 0x2F8"), QString("0x02F8 0"));
    QCOMPARE(sim.command("exception 0"), QString("ok exception 0"));
    QCOMPARE(port.transact(sealed("01 06 02 F8 00 05")), sealed("01 06 02 F8 00 05"));
    QCOMPARE(sim.command("get 0x2F8"), QString("0x02F8 5"));

    QCOMPARE(sim.command("fail 3"), QString("ok fail 3"));
    // Channel 3 is at register 0x2A, two after channel 1 at 0x28.
    QCOMPARE(port.transact(sealed("01 03 00 2A 00 01")), sealed("01 03 02 F8 00"));
    QCOMPARE(sim.command("repair 3"), QString("ok repair 3"));
    reply = port.transact(sealed("01 03 00 2A 00 01"));
    QVERIFY(value(reply) >= 200 && value(reply) <= 260);

    // An unknown command is answered with an error and changes nothing about the process, which
    // must still be running.
    QVERIFY(sim.command("bogus").startsWith("error:"));
    QVERIFY(sim.running());
}

// Four steps share one file: write it, load it, damage it, load the damaged one. The braces end
// each simulator before the next step touches the file, and the directory outlives them all.
void TestSimWire::stateKeptBetweenRuns()
{
    QTemporaryDir dir;
    const QString state = dir.filePath("module.state");
    {
        START_SIM(sim, untimed({ "--state", state }));
        OPEN_PORT(port, sim);
        QVERIFY(crcFits(port.transact(sealed("00 06 02 F8 FF 80"))));
        QVERIFY(crcFits(port.transact(sealed("01 06 00 EF 00 01"))));
        // Still addressed to station 1, and still answered by it: the new address is only stored.
        // The next run starts with it in force, which is why that run talks to station 5.
        QVERIFY(crcFits(port.transact(sealed("01 06 00 1E 00 05"))));
        // Checked before the quit command, so the file has to be written while the simulator runs
        // and not only on the way out.
        QVERIFY(QFile::exists(state));
        QCOMPARE(sim.command("quit"), QString("ok quit"));
        QCOMPARE(sim.waitForExit(), 0);
    }
    {
        // Powered up again: the new address is in force, the rest is kept.
        START_SIM(sim, untimed({ "--state", state }));
        OPEN_PORT(port, sim);
        QCOMPARE(port.transact(sealed("05 03 02 F8 00 01")), sealed("05 03 02 FF 80"));
        QCOMPARE(port.transact(sealed("05 03 00 EF 00 01")), sealed("05 03 02 00 01"));
        QVERIFY(sim.standardError().isEmpty());
    }
    {
        QFile f(state);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The first line is well formed and the second has no number. The next run answers at
        // station 1 with offset 0, so one bad line makes the simulator set the whole file aside,
        // the good address included, and start with defaults and a warning.
        f.write("address 5\nbaud-code \xff\xfe\n");
    }
    {
        START_SIM(sim, untimed({ "--state", state }));
        OPEN_PORT(port, sim);
        QCOMPARE(port.transact(sealed("01 03 02 F8 00 01")), sealed("01 03 02 00 00"));
        QVERIFY2(sim.standardError().contains("warning"), sim.standardError().constData());
    }
}

void TestSimWire::exitsCleanly_data()
{
    // Zero can stand for the command because no real signal has that number; kill() with 0 would
    // send nothing.
    QTest::addColumn<int>("signal"); // 0: the quit command
    QTest::newRow("quit") << 0;
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestSimWire::exitsCleanly()
{
    QFETCH(int, signal);
    START_SIM(sim, untimed());
    QVERIFY(QFile::exists(sim.link()));
    if (signal)
        QCOMPARE(::kill(pid_t(sim.pid()), signal), 0);
    else
        QCOMPARE(sim.command("quit"), QString("ok quit"));
    QCOMPARE(sim.waitForExit(), 0);
    // Asks about the link itself. QFile::exists() follows a link, so one left behind and pointing
    // to a closed terminal would look as if it had been removed.
    QVERIFY(!QFileInfo(sim.link()).isSymLink());
}

// The test makes the terminal pair and plays the master, while the simulator opens the other end
// by name. The test keeps its own slave descriptor open to the end, so the pair has an open slave
// even when the simulator does not hold it.
void TestSimWire::servesADevice()
{
    int master = -1, slave = -1;
    char name[128];
    QCOMPARE(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    Port port(master);
    START_SIM(sim, untimed({ "--device", name, "--baud", "4800" }));
    QCOMPARE(sim.device(), QString(name));

    // On a device of its own the simulator sets the line itself.
    termios tio {};
    // On Linux both ends of a pseudo-terminal share their settings, so what the simulator set on
    // its end can be read from the master.
    QCOMPARE(::tcgetattr(master, &tio), 0);
    QCOMPARE(cfgetospeed(&tio), speed_t(B4800));

    QCOMPARE(int(port.transact(ReadCh1).size()), 7);
    QVERIFY(crcFits(port.transact(sealed("01 06 00 1F 00 07"))));
    const Bytes restart = sealed(restartText(1).constData());
    QCOMPARE(port.transact(restart), restart);
    // The reply to the restart leaves before the rate changes, so the new rate has to be waited
    // for. The comma expression reads the settings again at each attempt, and the inner
    // parentheses keep its commas from splitting the macro's argument. Rate code 7 is 38400.
    QTRY_VERIFY((::tcgetattr(master, &tio), cfgetospeed(&tio) == speed_t(B38400)));
    QCOMPARE(int(port.transact(ReadCh1).size()), 7);
    ::close(slave);
}

// One serial port can be at one rate: it takes the settings of the module that
// restarted last, and the modules at other settings cannot hear it.
void TestSimWire::deviceFollowsTheStationThatRestarted()
{
    int master = -1, slave = -1;
    char name[128];
    QCOMPARE(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    Port port(master);
    START_SIM(sim, untimed({ "--device", name, "--stations", "1,2" }));
    QCOMPARE(int(port.transact(readCh1(2)).size()), 7);
    QVERIFY(crcFits(port.transact(sealed("02 06 00 1F 00 07"))));
    const Bytes restart = sealed(restartText(2).constData());
    QCOMPARE(port.transact(restart), restart);
    termios tio {};
    QTRY_VERIFY((::tcgetattr(master, &tio), cfgetospeed(&tio) == speed_t(B38400)));
    QCOMPARE(int(port.transact(readCh1(2)).size()), 7);
    // Station 1 still holds 9600 while the port is at 38400. It has not failed or moved, as its
    // status confirms, but it cannot hear this request.
    QVERIFY(port.write(readCh1(1)));
    QCOMPARE(port.readFor(300), Bytes {});
    QVERIFY(sim.stationCommand(1, "status").contains("station 1, 9600 bit/s"));
    ::close(slave);
}

// Closing the write channel gives the simulator end of file on its command input. It must go on
// serving the line, as it would when started without a terminal.
void TestSimWire::logsAndSurvivesEndOfStdin()
{
    START_SIM(sim, untimed({ "--log" }));
    sim.process().closeWriteChannel();
    OPEN_PORT(port, sim);
    QCOMPARE(int(port.transact(ReadCh1).size()), 7);
    // The log arrives through a pipe in its own time, so it is waited for. The received frame is
    // known to the last byte; of the sent one only the header is, because the reading varies.
    QTRY_VERIFY(sim.standardError().contains("rx 01 03 00 28 00 01 04 02"));
    QTRY_VERIFY(sim.standardError().contains("tx 01 03 02 "));
    QVERIFY(sim.running());
}

void TestSimWire::stationAnswersAlone_data()
{
    QTest::addColumn<int>("address");
    QTest::newRow("station 1") << 1;
    QTest::newRow("station 2") << 2;
    QTest::newRow("station 5") << 5;
}

// Register 0x1E holds the station's own address, so the reply names its sender twice, in the
// header and in the data: station 5 answers 05 03 02 00 05. An answer from the wrong module cannot
// pass.
void TestSimWire::stationAnswersAlone()
{
    QFETCH(int, address);
    START_SIM(sim, untimed({ "--stations", "1,2,5" }));
    OPEN_PORT(port, sim);
    const QByteArray request = QString::asprintf("%02X 03 00 1E 00 01", address).toLatin1();
    QCOMPARE(port.transact(sealed(request.constData())),
             sealed(QString::asprintf("%02X 03 02 00 %02X", address, address).toLatin1()));
    QCOMPARE(port.readFor(200), Bytes {}); // and no other module after it
    // A write to one station is that station's alone.
    const QByteArray write = QString::asprintf("%02X 06 02 F8 00 07", address).toLatin1();
    QCOMPARE(port.transact(sealed(write.constData())), sealed(write.constData()));
    // All three are asked, not just the one written to: 7 where the write went and 0 in the
    // others, so registers shared between modules would be noticed.
    for (int other : { 1, 2, 5 })
        QCOMPARE(sim.stationCommand(other, "get 0x2F8"),
                 QString("0x02F8 %1").arg(other == address ? 7 : 0));
    QCOMPARE(sim.command("stations"), QString("ok stations 1,2,5"));
}

// Faults are set on station 2 while station 1 is watched, then the other way round. Both statuses
// at the end must show only their own switches: station 2 still has silent off, although silent
// was switched on without naming a station.
void TestSimWire::commandsReachOneStation()
{
    START_SIM(sim, untimed({ "--stations", "1,2" }));
    OPEN_PORT(port, sim);
    QCOMPARE(sim.stationCommand(2, "fail 3"), QString("ok fail 3"));
    QCOMPARE(port.transact(sealed("02 03 00 2A 00 01")), sealed("02 03 02 F8 00"));
    QVERIFY(value(port.transact(sealed("01 03 00 2A 00 01"))) >= 200);
    QCOMPARE(sim.stationCommand(2, "exception 4"), QString("ok exception 4"));
    QCOMPARE(port.transact(readCh1(2)), sealed("02 83 04"));
    QCOMPARE(int(port.transact(readCh1(1)).size()), 7);
    // Without "station", the first module.
    QCOMPARE(sim.command("silent on"), QString("ok silent on"));
    QVERIFY(port.write(readCh1(1)));
    QCOMPARE(port.readFor(300), Bytes {});
    QVERIFY(sim.stationCommand(2, "status")
                    .contains("; delay 0, corrupt off, silent off, exception 4, failed 3,"));
    QVERIFY(sim.command("status").contains("silent on, exception 0, failed none"));
    QVERIFY(sim.stationCommand(3, "status").startsWith("error: no station 3"));
    // The last argument asks for the second module at an address. It exists only where an address
    // is duplicated, so here it is an error and must not fall back to the first.
    QVERIFY(sim.stationCommand(2, "status", true).startsWith("error: no second module at 2"));
    // Quitting concerns the whole simulator, so it is refused for a single station; the last check
    // shows that it had no effect.
    QVERIFY(sim.stationCommand(2, "quit").startsWith("error:"));
    QVERIFY(sim.command("station").startsWith("error: usage:"));
    QVERIFY(sim.running());
}

// A module answering late answers on its own time: the station asked after it
// answers at once, and the late reply follows.
void TestSimWire::lateStationHoldsNoOtherReply()
{
    START_SIM(sim, { "--stations", "1,5" });
    OPEN_PORT(port, sim);
    QCOMPARE(sim.stationCommand(5, "delay 300"), QString("ok delay 300"));
    QVERIFY(port.write(readCh1(5)));
    QCOMPARE(port.readFor(30), Bytes {});
    QElapsedTimer clock;
    clock.start();
    const Bytes first = port.transact(readCh1(1), 200);
    QVERIFY2(first.size() == 7 && first[0] == 1, qPrintable(hexText(first)));
    // The delay of 300 ms began at least 30 ms before this clock, so the late reply is due well
    // after 150 ms. Station 1 needs about 19 ms at 9600 bit/s for 8 bytes in, the turnaround and 7
    // bytes out. Had it queued behind station 5, it would miss this limit.
    QVERIFY(clock.elapsed() < 150);
    const Bytes late = port.readFrame(1000, 7);
    QVERIFY2(late.size() == 7 && late[0] == 5 && crcFits(late), qPrintable(hexText(late)));
}

// Several modules answer at once: on the line their replies overlap, and the
// master reads as many bytes as the longest reply, with a CRC that fails.
void TestSimWire::overlappingRepliesFailTheirCrc_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<Bytes>("request");
    QTest::addColumn<int>("replyLength");
    // Needs an address held by exactly one module in the row: 1 where station 2 is doubled, 3
    // where 4 is, and 0 where the only address is the doubled one.
    QTest::addColumn<int>("alone"); // a station that still answers cleanly, 0 for none

    QTest::newRow("address 0, two stations")
            << QStringList { "--stations", "1,2" } << sealed("00 03 00 28 00 01") << 7 << 1;
    QTest::newRow("address 0, the tool's offset write to two stations")
            << QStringList { "--stations", "1,2" } << sealed("00 06 02 F8 FF 80") << 8 << 2;
    QTest::newRow("duplicate address, reads that differ")
            << QStringList { "--stations", "1,2", "--duplicate-address", "2" } << readCh1(2) << 7
            << 1;
    // Both modules send the very same bytes: still no clean frame.
    QTest::newRow("duplicate address, identical replies")
            << QStringList { "--duplicate-address", "1" } << sealed("01 03 00 1E 00 01") << 7 << 0;
    QTest::newRow("duplicate address, identical write echoes")
            << QStringList { "--stations", "3,4", "--duplicate-address", "4" }
            << sealed("04 06 02 F8 00 05") << 8 << 3;
    // The exception is 5 bytes and the other two replies are 7, so the length read is that of the
    // longest, not of the first to end.
    QTest::newRow("address 0, three stations, one exception")
            << QStringList { "--stations", "1,2,3" } << sealed("00 03 00 22 00 01") << 7 << 1;
}

void TestSimWire::overlappingRepliesFailTheirCrc()
{
    QFETCH(QStringList, args);
    QFETCH(Bytes, request);
    QFETCH(int, replyLength);
    QFETCH(int, alone);
    START_SIM(sim, args);
    OPEN_PORT(port, sim);
    // Only the last row has this word in its name. The fault belongs to one station of three, so
    // it is set by command once the simulator runs; renaming the row would silently drop it.
    if (QByteArray(QTest::currentDataTag()).contains("exception"))
        QCOMPARE(sim.stationCommand(3, "exception 4"), QString("ok exception 4"));
    QVERIFY(port.write(request));
    const Bytes reply = port.readFrame(3000, std::size_t(replyLength));
    QCOMPARE(int(reply.size()), replyLength);
    QVERIFY2(!crcFits(reply), qPrintable(hexText(reply)));
    // The replies must lie on top of each other. Sent one after another, the rest would arrive
    // here.
    QCOMPARE(port.readFor(200), Bytes {});
    // A station with an address of its own must still give a clean frame after the clash, so the
    // damage ends with the overlapped reply.
    if (alone) {
        const Bytes clean = port.transact(
                sealed(QString::asprintf("%02X 03 00 1E 00 01", alone).toLatin1().constData()));
        QCOMPARE(clean, sealed(QString::asprintf("%02X 03 02 00 %02X", alone, alone).toLatin1()));
    }
}

// The failed channel marks the second module at address 2. With one of the pair silenced, the
// reading tells which one answered: F8 00 from the second, a normal value from the first. Either
// way the CRC is right again, since only one reply is on the line.
void TestSimWire::duplicateSilencedClearsTheLine()
{
    START_SIM(sim, untimed({ "--stations", "1,2", "--duplicate-address", "2" }));
    OPEN_PORT(port, sim);
    QCOMPARE(sim.command("stations"), QString("ok stations 1,2,2"));
    QVERIFY(port.write(readCh1(2)));
    QVERIFY(!crcFits(port.readFrame(3000, 7)));
    // Each module at 2 has its own registers.
    QCOMPARE(sim.stationCommand(2, "fail 1", true), QString("ok fail 1"));
    QCOMPARE(sim.stationCommand(2, "silent on"), QString("ok silent on"));
    QCOMPARE(port.transact(readCh1(2)), sealed("02 03 02 F8 00"));
    QCOMPARE(sim.stationCommand(2, "silent off"), QString("ok silent off"));
    QCOMPARE(sim.stationCommand(2, "silent on", true), QString("ok silent on"));
    const Bytes first = port.transact(readCh1(2));
    QVERIFY2(crcFits(first) && value(first) >= 200, qPrintable(hexText(first)));
}

// With the line's timing on: the rate of the request decides which module hears it.
void TestSimWire::restartOneStationInto19200()
{
    START_SIM(sim, { "--stations", "1,2" });
    OPEN_PORT(port, sim);
    QCOMPARE(port.transact(sealed("02 06 00 1F 00 06")), sealed("02 06 00 1F 00 06"));
    const Bytes restart = sealed(restartText(2).constData());
    QCOMPARE(port.transact(restart), restart); // answered at the old rate

    QCOMPARE(int(port.transact(readCh1(1)).size()), 7);
    QVERIFY(port.write(readCh1(2)));
    QCOMPARE(port.readFor(300), Bytes {});

    QVERIFY(port.setLine(19200, false));
    QCOMPARE(int(port.transact(readCh1(2)).size()), 7);
    QVERIFY(port.write(readCh1(1)));
    QCOMPARE(port.readFor(300), Bytes {});
    // Address 0 reaches the one module at 19200 alone: a clean reply.
    QCOMPARE(port.transact(sealed("00 03 00 1F 00 01")), sealed("02 03 02 00 06"));

    QVERIFY(sim.stationCommand(2, "status").contains("station 2, 19200 bit/s"));
    QVERIFY(sim.stationCommand(1, "status").contains("station 1, 9600 bit/s"));
    QVERIFY(port.setLine(9600, false));
    // The same request as at 19200 now brings the other module: station 1, with its own rate code
    // 5 for 9600.
    QCOMPARE(port.transact(sealed("00 03 00 1F 00 01")), sealed("01 03 02 00 05"));
}

// Each module gets a value the other lacks: offset 9 and a new address for the second, input type
// 1 for the first. After loading, both must be back where they belong, so sections mixed up in the
// file would be noticed.
void TestSimWire::stateOfSeveralStations()
{
    QTemporaryDir dir;
    const QString state = dir.filePath("line.state");
    {
        START_SIM(sim, untimed({ "--stations", "1,2", "--state", state }));
        OPEN_PORT(port, sim);
        QVERIFY(crcFits(port.transact(sealed("02 06 02 F8 00 09"))));
        QVERIFY(crcFits(port.transact(sealed("02 06 00 1E 00 07"))));
        QVERIFY(crcFits(port.transact(sealed("01 06 00 DC 00 01"))));
        QCOMPARE(sim.command("quit"), QString("ok quit"));
        QCOMPARE(sim.waitForExit(), 0);
    }
    // Read only after the simulator has exited, so the text is final and nothing is writing to it.
    QFile f(state);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // The section must already carry the new address 7, although the module went on answering at 2
    // until it quit.
    QVERIFY2(text.contains("\nmodule 2\naddress 7\n"), text.constData());
    {
        // Without --stations the file gives the modules, the new address in force.
        START_SIM(sim, untimed({ "--state", state }));
        OPEN_PORT(port, sim);
        QCOMPARE(sim.command("stations"), QString("ok stations 1,7"));
        QCOMPARE(port.transact(sealed("07 03 02 F8 00 01")), sealed("07 03 02 00 09"));
        QCOMPARE(port.transact(sealed("01 03 00 DC 00 01")), sealed("01 03 02 00 01"));
        QCOMPARE(port.transact(sealed("01 03 02 F8 00 01")), sealed("01 03 02 00 00"));
        QVERIFY(sim.standardError().isEmpty());
    }
}

// The turnaround is 3.5 characters of 10 bits: 14.58 ms at 2400 bit/s. In the other row the option
// sets 150 ms, far above the 4.6 ms that all 53 characters take at 115200, so a simulator that
// ignored it would fail clearly.
void TestSimWire::lineTimingHoldsTheReply_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<double>("turnaroundMs");
    QTest::newRow("2400, 3.5 characters") << 2400 << QStringList {} << 3.5 * 10 * 1000.0 / 2400;
    QTest::newRow("115200, --turnaround-us 150000")
            << 115200 << QStringList { "--turnaround-us", "150000" } << 150.0;
}

// Lower bounds only: a slow machine answers later, never sooner.
void TestSimWire::lineTimingHoldsTheReply()
{
    QFETCH(int, baud);
    QFETCH(QStringList, args);
    QFETCH(double, turnaroundMs);
    START_SIM(sim, QStringList { "--baud", QString::number(baud) } + args);
    OPEN_PORT(port, sim, baud);
    // Milliseconds for a character of 10 bits, start and stop bit included: 4.17 at 2400 bit/s and
    // 0.087 at 115200.
    const double c = 10 * 1000.0 / baud;
    const Bytes request = sealed("01 03 00 28 00 14");
    QElapsedTimer timer;
    timer.start();
    QVERIFY(port.write(request));
    // One byte is read on its own so that its arrival can be timed; the other 44 of the 45 follow
    // in a second read and are joined to it for the CRC.
    Bytes reply = port.readFrame(5000, 1);
    const double firstMs = timer.nsecsElapsed() / 1e6;
    const Bytes rest = port.readFrame(5000, 44);
    const double lastMs = timer.nsecsElapsed() / 1e6;
    reply.insert(reply.end(), rest.begin(), rest.end());
    QVERIFY2(crcFits(reply) && reply.size() == 45, qPrintable(hexText(reply)));
    // The request, the turnaround and the first character before the first
    // byte; the other 44 characters before the last. Both are measured from the
    // write: a reader woken late only adds to them, where the time between first
    // and last byte would shrink when the first one is seen late.
    QVERIFY2(firstMs >= 9 * c + turnaroundMs - 0.2, qPrintable(QString::number(firstMs)));
    // At 2400 bit/s this asks for 53 x 4.17 + 14.58 - 0.2, about 235.2 ms, and the check on the
    // first byte for about 51.9 ms. The 0.2 ms leave room for small differences in rounding and
    // clock reading.
    QVERIFY2(lastMs >= 53 * c + turnaroundMs - 0.2, qPrintable(QString::number(lastMs)));
}

// Supplies a main() without a GUI, so the tests need no display. The moc file has to be included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSimWire)
#include "tst_simwire.moc"
