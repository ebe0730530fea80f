// tqm2410-sim as the tool meets it: the real executable on its own
// pseudo-terminal, requests sealed by our frame code, replies framed by
// libmodbus inside the simulator.
#include "RegisterMap.h"
#include "SimHarness.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QtTest>

#include <csignal>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

const Bytes ReadCh1 = sealed("01 03 00 28 00 01");

QByteArray restartText(int station)
{
    return QString::asprintf("%02X 06 00 25 %02X %02X", station, regmap::RestartConfirmation >> 8,
                             regmap::RestartConfirmation & 0xFF)
            .toLatin1();
}

bool startsWith(const Bytes &bytes, const Bytes &prefix)
{
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// A plausible CH reading from a one-register reply.
int value(const Bytes &reply)
{
    return std::int16_t(reply.at(3) << 8 | reply.at(4));
}

// Where a test checks bytes alone, the line's timing only slows it down.
QStringList untimed(const QStringList &args = {})
{
    return QStringList { "--no-line-timing" } + args;
}

Bytes randomBytes(std::size_t n, quint32 seed)
{
    QRandomGenerator rnd(seed);
    Bytes b(n);
    for (auto &x : b)
        x = std::uint8_t(rnd.bounded(256));
    return b;
}

} // namespace

#define START_SIM(name, ...)                                                                       \
    SimProcess name { __VA_ARGS__ };                                                               \
    QVERIFY2(name.started(), name.standardError().constData())

#define OPEN_PORT(name, sim, ...)                                                                  \
    Port name;                                                                                     \
    QVERIFY(name.open(sim.link() __VA_OPT__(, ) __VA_ARGS__))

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
    void logsAndSurvivesEndOfStdin();
};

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
    QCOMPARE(port.readFor(100), Bytes {});
}

// Frames exactly as the tool sends them and replies worked out by hand, CRC
// included: libmodbus in the simulator must agree with both, byte for byte.
void TestSimWire::toolFramesOnTheWire_data()
{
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
    QTest::newRow("input type read, no channel")
            << Bytes { 0x01, 0x03, 0x00, 0xDB, 0x00, 0x01, 0xF4, 0x31 }
            << Bytes { 0x01, 0x83, 0x02, 0xC0, 0xF1 };
}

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
    for (const char *other : { "02 03 00 28 00 01", "F7 06 02 F8 00 05", "02 03 00 28 00 14" }) {
        QVERIFY(port.write(sealed(other)));
        QCOMPARE(port.readFor(200), Bytes {});
        // libmodbus alone would take this request for the other station's reply.
        const Bytes reply = port.transact(ReadCh1);
        QVERIFY2(crcFits(reply) && reply.size() == 7, qPrintable(hexText(reply)));
    }
    QCOMPARE(sim.command("get 0x2F8"), QString("0x02F8 0")); // the write to F7 had no effect
}

void TestSimWire::badInputThenGoodRequest_data()
{
    QTest::addColumn<Bytes>("junk");

    Bytes longer = ReadCh1;
    longer.push_back(0xFF);
    Bytes writeMultiple = { 0x01, 0x10, 0x02, 0xF8, 0x00, 0x7F, 0xFE };
    writeMultiple.resize(300, 0x55);

    QTest::newRow("random bytes") << randomBytes(61, 1);
    QTest::newRow("truncated request") << Bytes { 0x01, 0x03, 0x00, 0x28 };
    QTest::newRow("bad CRC") << Bytes { 0x01, 0x03, 0x00, 0x28, 0x00, 0x01, 0x04, 0x03 };
    QTest::newRow("request and a byte too many") << longer;
    QTest::newRow("oversized write multiple") << writeMultiple;
    QTest::newRow("zeros") << Bytes(2000, 0x00);
    QTest::newRow("flood") << randomBytes(256 * 1024, 2);
}

void TestSimWire::badInputThenGoodRequest()
{
    QFETCH(Bytes, junk);
    START_SIM(sim);
    OPEN_PORT(port, sim);
    QVERIFY(port.write(junk));
    // A real master tries again when a request goes unanswered; the module must
    // find the frames again once the junk has passed.
    const Bytes reply = port.transactWithRetry(ReadCh1, 10, 600);
    QVERIFY2(crcFits(reply), qPrintable(hexText(reply)));
    QCOMPARE(int(reply.size()), 7);
    QVERIFY(value(reply) >= 200 && value(reply) <= 260);
    QVERIFY(sim.running());
    // And it goes on answering, once per request.
    port.readFor(100);
    QCOMPARE(int(port.transact(ReadCh1).size()), 7);
    QCOMPARE(sim.command("quit"), QString("ok quit"));
    QCOMPARE(sim.waitForExit(), 0);
}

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
    QTest::newRow("module at 115200, master at 9600")
            << QStringList { "--baud", "115200" } << 9600 << false << false;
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
    if (answered) {
        QCOMPARE(int(port.transact(ReadCh1).size()), 7);
        return;
    }
    QVERIFY(port.write(ReadCh1));
    QCOMPARE(port.readFor(400), Bytes {});
    // At the module's own settings the same port is answered at once.
    const bool moduleTwoStop = args.contains("--stop-bits");
    const int moduleBaud
            = args.contains("--baud") ? args.at(args.indexOf("--baud") + 1).toInt() : 9600;
    QVERIFY(port.setLine(moduleBaud, moduleTwoStop));
    QCOMPARE(int(port.transact(ReadCh1).size()), 7);
}

void TestSimWire::restartAppliesPendingSettings()
{
    START_SIM(sim, untimed());
    OPEN_PORT(port, sim);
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
    QVERIFY(port.write(sealed("09 03 00 1E 00 01")));
    QCOMPARE(port.readFor(300), Bytes {});

    QVERIFY(port.setLine(19200, true));
    QCOMPARE(port.transact(sealed("09 03 00 1E 00 01")), sealed("09 03 02 00 09"));
    QCOMPARE(port.transact(sealed("00 03 00 1F 00 01")), sealed("09 03 02 00 06"));
    QVERIFY(port.write(ReadCh1));
    QCOMPARE(port.readFor(300), Bytes {});
    QVERIFY(sim.command("status").contains("station 9, 19200 bit/s, parity none, 2 stop bits;"));
}

void TestSimWire::faultsFromOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("--delay-ms 400") << QStringList { "--delay-ms", "400" };
    QTest::newRow("--corrupt-crc") << QStringList { "--corrupt-crc" };
    QTest::newRow("--silent") << QStringList { "--silent" };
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
    timer.start();
    QVERIFY(port.write(ReadCh1));
    if (fault == "--silent") {
        QCOMPARE(port.readFor(500), Bytes {});
        return;
    }
    const Bytes reply = port.readFrame(3000, fault == "--exception" ? 5 : 7);
    if (fault == "--delay-ms") {
        QVERIFY(crcFits(reply));
        QVERIFY2(timer.elapsed() >= 400, qPrintable(QString::number(timer.elapsed())));
    } else if (fault == "--corrupt-crc") {
        QCOMPARE(int(reply.size()), 7);
        QVERIFY(!crcFits(reply));
        QVERIFY(startsWith(reply, { 1, 3, 2 }));
    } else if (fault == "--exception") {
        QCOMPARE(reply, sealed("01 83 04"));
    } else {
        QCOMPARE(reply, sealed("01 03 02 F8 00"));
    }
}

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
    QCOMPARE(port.readFor(100), Bytes {});

    // Under an exception switch nothing is carried out.
    QCOMPARE(sim.command("exception 6"), QString("ok exception 6"));
    QCOMPARE(port.transact(ReadCh1), sealed("01 83 06"));
    QCOMPARE(port.transact(sealed("01 06 02 F8 00 05")), sealed("01 86 06"));
    QCOMPARE(sim.command("get 0x2F8"), QString("0x02F8 0"));
    QCOMPARE(sim.command("exception 0"), QString("ok exception 0"));
    QCOMPARE(port.transact(sealed("01 06 02 F8 00 05")), sealed("01 06 02 F8 00 05"));
    QCOMPARE(sim.command("get 0x2F8"), QString("0x02F8 5"));

    QCOMPARE(sim.command("fail 3"), QString("ok fail 3"));
    QCOMPARE(port.transact(sealed("01 03 00 2A 00 01")), sealed("01 03 02 F8 00"));
    QCOMPARE(sim.command("repair 3"), QString("ok repair 3"));
    reply = port.transact(sealed("01 03 00 2A 00 01"));
    QVERIFY(value(reply) >= 200 && value(reply) <= 260);

    QVERIFY(sim.command("bogus").startsWith("error:"));
    QVERIFY(sim.running());
}

void TestSimWire::stateKeptBetweenRuns()
{
    QTemporaryDir dir;
    const QString state = dir.filePath("module.state");
    {
        START_SIM(sim, untimed({ "--state", state }));
        OPEN_PORT(port, sim);
        QVERIFY(crcFits(port.transact(sealed("00 06 02 F8 FF 80"))));
        QVERIFY(crcFits(port.transact(sealed("01 06 00 EF 00 01"))));
        QVERIFY(crcFits(port.transact(sealed("01 06 00 1E 00 05"))));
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
    QTest::addColumn<int>("signal"); // 0: the quit command
    QTest::newRow("quit") << 0;
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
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
    QVERIFY(!QFileInfo(sim.link()).isSymLink());
}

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
    QCOMPARE(::tcgetattr(master, &tio), 0);
    QCOMPARE(cfgetospeed(&tio), speed_t(B4800));

    QCOMPARE(int(port.transact(ReadCh1).size()), 7);
    QVERIFY(crcFits(port.transact(sealed("01 06 00 1F 00 07"))));
    const Bytes restart = sealed(restartText(1).constData());
    QCOMPARE(port.transact(restart), restart);
    QTRY_VERIFY((::tcgetattr(master, &tio), cfgetospeed(&tio) == speed_t(B38400)));
    QCOMPARE(int(port.transact(ReadCh1).size()), 7);
    ::close(slave);
}

void TestSimWire::logsAndSurvivesEndOfStdin()
{
    START_SIM(sim, untimed({ "--log" }));
    sim.process().closeWriteChannel();
    OPEN_PORT(port, sim);
    QCOMPARE(int(port.transact(ReadCh1).size()), 7);
    QTRY_VERIFY(sim.standardError().contains("rx 01 03 00 28 00 01 04 02"));
    QTRY_VERIFY(sim.standardError().contains("tx 01 03 02 "));
    QVERIFY(sim.running());
}

QTEST_GUILESS_MAIN(TestSimWire)
#include "tst_simwire.moc"
