// The bus scan against the module simulator on its own pseudo-terminal.
#include "client/scan/ScanLine.h"
#include "client/scan/Scanner.h"

#include "PtyPair.h"
#include "SimHarness.h"
#include "TestSettings.h"

#include "modbus/ModbusFrame.h"
#include "protocol/RegisterMap.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace client;

Q_DECLARE_METATYPE(client::FoundModule)
Q_DECLARE_METATYPE(client::ScanSummary)

namespace {

#define START_SIM(name, ...)                                                                       \
    SimProcess name { __VA_ARGS__ };                                                               \
    QVERIFY2(name.started(), name.standardError().constData())

// Runs a plan to its end; the summary.
ScanSummary scan(const ScanPlan &plan, int waitMs = 30000)
{
    Scanner scanner;
    QSignalSpy done(&scanner, &Scanner::finished);
    scanner.start(plan);
    if (!done.wait(waitMs))
        return {};
    return done.first().first().value<ScanSummary>();
}

// The line settings in force on a tty, as another opener of it sees them.
struct TtyLine
{
    speed_t speed = B0;
    bool twoStopBits = false;
};

std::optional<TtyLine> ttyLine(const QString &path)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    termios tio {};
    const bool ok = ::tcgetattr(fd, &tio) == 0;
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return TtyLine { ::cfgetospeed(&tio), (tio.c_cflag & CSTOPB) != 0 };
}

// A lone module on a raw pseudo-terminal whose line is noisy: every other reply
// damaged, or each reply (and each request to another station) among noise. Or
// one played by a script: address 0 gets replies that collide (so that every
// address is asked), and the requests at its own address, one letter each (the
// last one again after the end), get
//   C  a clean reply naming its address    c  a clean reply whose station
//   X  a clean one with another hardware id    register reads another (one
//   D  a damaged reply                          that must be asked twice)
//   -  nothing
class NoisyModule
{
public:
    enum class Fault { EveryOtherDamaged, NoiseAround, Script };

    NoisyModule(PtyPair &pty, int address, quint16 id, Fault fault, QString script = {})
        : m_pty(pty)
        , m_notifier(pty.masterFd(), QSocketNotifier::Read)
        , m_address(address)
        , m_id(id)
        , m_fault(fault)
        , m_script(std::move(script))
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] { readMaster(); });
    }
    int replies = 0;

private:
    void readMaster()
    {
        std::uint8_t buf[256];
        const ssize_t n = ::read(m_pty.masterFd(), buf, sizeof buf);
        if (n > 0)
            m_in.insert(m_in.end(), buf, buf + n);
        while (m_in.size() >= 8) {
            const modbus::Bytes req(m_in.begin(), m_in.begin() + 8);
            if (!modbus::CheckCRC(req, 8) || req[1] != 0x03) {
                m_in.erase(m_in.begin());
                continue;
            }
            m_in.erase(m_in.begin(), m_in.begin() + 8);
            answer(req);
        }
    }
    modbus::Bytes reply(const modbus::Bytes &req, quint16 id, quint16 station) const
    {
        const quint16 first = quint16(req[2] << 8 | req[3]);
        const quint16 count = quint16(req[4] << 8 | req[5]);
        modbus::Bytes out { quint8(m_address), 0x03, quint8(2 * count) };
        for (quint16 r = first; r < first + count; ++r) {
            const quint16 v = r == regmap::HardwareId ? id : r == regmap::StationAddress ? station : 0;
            out.push_back(quint8(v >> 8));
            out.push_back(quint8(v & 0xFF));
        }
        std::uint8_t lo = 0, hi = 0;
        modbus::GetCRC(out, std::int16_t(out.size()), lo, hi);
        out.push_back(lo);
        out.push_back(hi);
        return out;
    }
    void answerScript(const modbus::Bytes &req)
    {
        modbus::Bytes out;
        if (req[0] == 0) {
            out = reply(req, m_id, quint16(m_address));
            out[4] ^= 0x40; // another module's bits OR-ed in
        } else if (req[0] == m_address && !m_script.isEmpty()) {
            const QChar step = m_script.at(std::min<qsizetype>(m_step++, m_script.size() - 1));
            if (step == QLatin1Char('C') || step == QLatin1Char('D'))
                out = reply(req, m_id, quint16(m_address));
            else if (step == QLatin1Char('c'))
                out = reply(req, m_id, quint16(m_address + 100));
            else if (step == QLatin1Char('X'))
                out = reply(req, quint16(m_id + 1), quint16(m_address + 100));
            if (step == QLatin1Char('D'))
                out[3] ^= 0x10;
        }
        if (!out.empty())
            m_pty.write(out);
    }
    void answer(const modbus::Bytes &req)
    {
        if (m_fault == Fault::Script)
            return answerScript(req);
        modbus::Bytes out;
        if (m_fault == Fault::NoiseAround)
            out = noise(24);
        if (req[0] == 0 || req[0] == m_address) {
            modbus::Bytes r = reply(req, m_id, quint16(m_address));
            if (m_fault == Fault::EveryOtherDamaged && replies % 2 == 0)
                r[3] ^= 0x10;
            ++replies;
            out.insert(out.end(), r.begin(), r.end());
        }
        if (m_fault == Fault::NoiseAround) {
            const modbus::Bytes after = noise(24);
            out.insert(out.end(), after.begin(), after.end());
        }
        if (!out.empty())
            m_pty.write(out);
    }
    modbus::Bytes noise(int n)
    {
        modbus::Bytes b(std::size_t(n), 0);
        for (auto &x : b)
            x = quint8(m_random.bounded(256));
        return b;
    }

    PtyPair &m_pty;
    QSocketNotifier m_notifier;
    int m_address;
    quint16 m_id;
    Fault m_fault;
    QString m_script;
    qsizetype m_step = 0;
    modbus::Bytes m_in;
    QRandomGenerator m_random { 7 };
};

// address:id (":late" when found with the long wait), or address:collision.
QStringList Listed(const ScanSummary &s)
{
    QStringList out;
    for (const FoundModule &m : s.found) {
        QString text = QString::number(m.address) + QLatin1Char(':')
                + (m.collision           ? QStringLiteral("collision")
                           : m.hardwareId ? QString::number(*m.hardwareId)
                                          : QStringLiteral("?"));
        if (m.late)
            text += QStringLiteral(":late");
        out << text;
    }
    return out;
}

// The wait beyond a reply's due time for tests that count on every reply coming
// within its wait: the simulator is a process of its own on a machine that may be
// loaded, and a reply after its wait is asked for again with the long one, which
// changes the steps and marks the module late.
constexpr int RoomyMarginMs = 100;

// The found modules and the scan's notes, for a failure's message.
QString Told(const ScanSummary &s)
{
    return Listed(s).join(QLatin1Char(' ')) + QLatin1Char('\n') + s.notes.join(QLatin1Char('\n'));
}

const Format F8N1 { Parity::None, 1 };
const Format F8E1 { Parity::Even, 1 };
const Format F8N2 { Parity::None, 2 };

} // namespace

class TestScanner : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void loneModuleAt19200Even();
    void nothingThere();
    void portsThatDoNotOpen();
    void severalStations_data();
    void severalStations();
    void cancelStopsWithinOneRequest();
    void cancelDuringTheSweep();
    void moduleThatRefusesTheProbe();
    void portGoneDuringTheScan();
    void csv();
    void lateModule_data();
    void lateModule();
    void noisyModule_data();
    void noisyModule();
    void repliesAtOneAddress_data();
    void repliesAtOneAddress();
    void replyFrames_data();
    void replyFrames();
    void slowerStationBehindTheFirst();
    void lineWithALateStation();
    void wholeLineOf32_data();
    void wholeLineOf32();

private:
    ScopedConfigHome m_config;
};

void TestScanner::initTestCase()
{
    QVERIFY(m_config.isValid());
}

void TestScanner::loneModuleAt19200Even()
{
    START_SIM(sim,
              { "--baud", "19200", "--parity", "even", "--address", "7", "--hardware-id", "4242" });
    ScanPlan plan;
    plan.ports = { sim.link() };
    plan.bauds = { 9600, 19200, 38400 };
    plan.formats = { F8N2, F8E1 };
    plan.marginMs = RoomyMarginMs;

    // A pseudo-terminal carries no parity bit (Linux refuses to set one there),
    // so the simulator cannot refuse a frame for its parity as a module would;
    // it does for the rate and the stop bits. The test stands in: the scanner
    // must ask for 19200 8E1 (its step says so, and the rate and stop bits it put
    // on the line are read back at that step), and the simulator set to even
    // parity must answer that step and not 19200 8N2 or any step at 9600.
    Scanner scanner;
    QSignalSpy found(&scanner, &Scanner::found);
    QSignalSpy done(&scanner, &Scanner::finished);
    QStringList steps;
    std::optional<TtyLine> at19200Even;
    connect(&scanner, &Scanner::progress, this, [&](int step, int steps_, const QString &words) {
        steps << QStringLiteral("%1/%2 %3").arg(step).arg(steps_).arg(words);
        if (words.contains(QStringLiteral("19200 8E1")))
            at19200Even = ttyLine(sim.link());
    });
    scanner.start(plan);
    QVERIFY(scanner.running());
    QVERIFY(done.wait(20000));
    QVERIFY(!scanner.running());

    QVERIFY2(at19200Even, qPrintable(steps.join(QLatin1Char('\n'))));
    QCOMPARE(at19200Even->speed, speed_t(B19200));
    QVERIFY(!at19200Even->twoStopBits);

    QCOMPARE(found.size(), 1);
    const auto summary = done.first().first().value<ScanSummary>();
    QCOMPARE(summary.found.size(), 1);
    const FoundModule m = summary.found.first();
    QCOMPARE(m.port, sim.link());
    QCOMPARE(m.baud, 19200);
    QCOMPARE(m.format, F8E1);
    QCOMPARE(m.address, 7);
    QCOMPARE(m.hardwareId, std::optional<quint16>(4242));
    QVERIFY(!m.collision);
    QVERIFY(!summary.cancelled);
    QVERIFY(summary.portErrors.isEmpty());
    // 9600 8N2, 9600 8E1, 19200 8N2 go unanswered; the first module ends the scan.
    QVERIFY2(steps.size() == 4, qPrintable(steps.join(QLatin1Char('\n'))));
    QVERIFY2(steps.last().startsWith(QStringLiteral("4/6 ")), qPrintable(steps.last()));
    QVERIFY(steps.last().contains(QStringLiteral("address 0")));
}

void TestScanner::nothingThere()
{
    START_SIM(sim, { "--no-line-timing", "--silent" });
    ScanPlan plan;
    plan.ports = { sim.link() };
    plan.bauds = { 9600, 115200 };
    plan.formats = { F8N1, F8N2 };
    plan.timeoutMs = 80;
    const ScanSummary s = scan(plan);
    QVERIFY(s.found.isEmpty());
    QVERIFY(s.portErrors.isEmpty());
    QVERIFY(!s.cancelled);
    // Four timeouts (a quiet line needs no silence more before the next request),
    // then the long wait for a late reply of the last.
    QCOMPARE(s.plannedWaitMs, 4 * 80 + LateReplyWaitMs);
    QVERIFY(s.elapsedMs >= 4 * 80);
}

void TestScanner::portsThatDoNotOpen()
{
    START_SIM(sim, { "--no-line-timing", "--address", "3" });
    QTemporaryDir dir;
    QFile plain(dir.filePath(QStringLiteral("not-a-tty")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    ScanPlan plan;
    plan.ports = { dir.filePath(QStringLiteral("absent")), plain.fileName(), sim.link() };
    plan.bauds = { 9600 };
    const ScanSummary s = scan(plan);
    QCOMPARE(s.portErrors.size(), 2);
    QCOMPARE(s.portErrors[0].kind, ErrorKind::PortNotFound);
    QVERIFY(s.portErrors[0].detail.contains(QStringLiteral("absent")));
    QVERIFY(s.portErrors[1].isPortError());
    QCOMPARE(s.found.size(), 1);
    QCOMPARE(s.found[0].address, 3);
}

void TestScanner::severalStations_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<bool>("all");
    QTest::addColumn<QStringList>("expected"); // address:id, or address:collision
    QTest::addColumn<int>("asked"); // addresses of the sweep

    const QStringList two { "--stations", "1,5", "--hardware-id", "100" };
    QTest::newRow("stations 1 and 5") << two << true << QStringList { "1:100", "5:101" } << 6;
    QTest::newRow("the first one only") << two << false << QStringList { "1:100" } << 1;
    QTest::newRow("two modules at address 5") << QStringList {
        "--stations", "1,5", "--duplicate-address", "5", "--hardware-id", "100"
    } << true << QStringList { "1:100", "5:collision" } << 6;
    // A shared address is no module to stop at: station 5 still answers.
    QTest::newRow("the first one only, past a shared address") << QStringList {
        "--stations", "2,5", "--duplicate-address", "2", "--hardware-id", "100"
    } << false << QStringList { "2:collision", "5:101" } << 5;
}

void TestScanner::severalStations()
{
    QFETCH(QStringList, simArgs);
    QFETCH(bool, all);
    QFETCH(QStringList, expected);
    QFETCH(int, asked);
    START_SIM(sim, QStringList { "--no-line-timing" } + simArgs);
    ScanPlan plan;
    plan.ports = { sim.link() };
    plan.bauds = { 9600 };
    plan.firstAddress = 1;
    plan.lastAddress = 6;
    plan.timeoutMs = 100;
    plan.all = all;

    Scanner scanner;
    QSignalSpy found(&scanner, &Scanner::found);
    QSignalSpy done(&scanner, &Scanner::finished);
    QStringList steps;
    connect(&scanner, &Scanner::progress, this,
            [&](int, int, const QString &words) { steps << words; });
    scanner.start(plan);
    QVERIFY(done.wait(30000));
    const auto summary = done.first().first().value<ScanSummary>();
    QVERIFY(summary.portErrors.isEmpty());
    QStringList got;
    for (const FoundModule &m : summary.found) {
        QCOMPARE(m.baud, 9600);
        QCOMPARE(m.format, F8N1);
        QCOMPARE(m.device, sim.link());
        got << QStringLiteral("%1:%2").arg(m.address).arg(m.collision ? QStringLiteral("collision")
                                                                  : m.hardwareId
                                                                  ? QString::number(*m.hardwareId)
                                                                  : QStringLiteral("?"));
    }
    QCOMPARE(got, expected);
    QCOMPARE(found.size(), expected.size()); // each as it was found
    // The address-0 probe, then one request an address (up to the first module
    // unless all are wanted).
    QVERIFY(steps.first().endsWith(QStringLiteral("address 0")));
    QCOMPARE(steps.filter(QStringLiteral("address ")).size(), 1 + asked);
}

void TestScanner::cancelStopsWithinOneRequest()
{
    START_SIM(sim, { "--no-line-timing", "--silent" });
    ScanPlan plan;
    plan.ports = { sim.link() };
    plan.timeoutMs = 20000; // a request that would hold the scan for 20 s
    Scanner scanner;
    QSignalSpy progress(&scanner, &Scanner::progress);
    QSignalSpy done(&scanner, &Scanner::finished);
    scanner.start(plan);
    QVERIFY(progress.wait(5000));
    scanner.cancel();
    QVERIFY(done.wait(5000));
    QCOMPARE(progress.size(), 1);
    const auto summary = done.first().first().value<ScanSummary>();
    QVERIFY(summary.cancelled);
    QVERIFY(summary.found.isEmpty());
    QVERIFY(!scanner.running());
    // The port is free again at once.
    Port again;
    QVERIFY(again.open(sim.link()));
}

void TestScanner::cancelDuringTheSweep()
{
    // Two stations garble the probe; station 2 is silent, so the sweep's request
    // to it waits out its long timeout, unless the scan is cancelled.
    START_SIM(sim, { "--no-line-timing", "--stations", "1,5" });
    ScanPlan plan;
    plan.ports = { sim.link() };
    plan.bauds = { 9600 };
    plan.firstAddress = 2;
    plan.lastAddress = 4;
    plan.timeoutMs = 20000;
    Scanner scanner;
    QSignalSpy done(&scanner, &Scanner::finished);
    QStringList steps;
    connect(&scanner, &Scanner::progress, this, [&](int, int, const QString &words) {
        steps << words;
        if (words.contains(QStringLiteral("address 2 of")))
            QMetaObject::invokeMethod(
                    &scanner, [&] { scanner.cancel(); }, Qt::QueuedConnection);
    });
    scanner.start(plan);
    QVERIFY(done.wait(10000));
    const auto summary = done.first().first().value<ScanSummary>();
    QVERIFY(summary.cancelled);
    QVERIFY2(steps.last().contains(QStringLiteral("address 2 of")), qPrintable(steps.join('\n')));
    QVERIFY(!scanner.running());
}

void TestScanner::moduleThatRefusesTheProbe()
{
    // It answers, so it is there; its id is not known.
    START_SIM(sim, { "--no-line-timing", "--address", "12", "--exception", "4" });
    ScanPlan plan;
    plan.ports = { sim.link() };
    plan.bauds = { 9600 };
    const ScanSummary s = scan(plan);
    QCOMPARE(s.found.size(), 1);
    QCOMPARE(s.found[0].address, 12);
    QVERIFY(!s.found[0].hardwareId);
    QVERIFY(!s.found[0].collision);
}

void TestScanner::portGoneDuringTheScan()
{
    START_SIM(sim, { "--no-line-timing", "--silent" });
    ScanPlan plan;
    plan.ports = { sim.link() };
    plan.timeoutMs = 20000;
    Scanner scanner;
    QSignalSpy progress(&scanner, &Scanner::progress);
    QSignalSpy done(&scanner, &Scanner::finished);
    scanner.start(plan);
    QVERIFY(progress.wait(5000));
    sim.process().kill(); // the adapter pulled out: the pseudo-terminal hangs up
    QVERIFY(done.wait(10000));
    const auto summary = done.first().first().value<ScanSummary>();
    QCOMPARE(summary.portErrors.size(), 1);
    QVERIFY(summary.portErrors[0].isPortError());
    QVERIFY(!summary.cancelled);
}

void TestScanner::csv()
{
    FoundModule a;
    a.port = QStringLiteral("COM7");
    a.device = QStringLiteral("/dev/ttyUSB0");
    a.baud = 19200;
    a.format = F8E1;
    a.address = 5;
    a.hardwareId = 4242;
    FoundModule b = a;
    b.device = QStringLiteral("/dev/odd,name");
    b.address = 9;
    b.hardwareId.reset();
    b.collision = true;
    const QStringList lines = ScanCsv({ a, b }).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("port,device,baud,format,address,hardware_id,note"));
    QCOMPARE(lines[1].split(QLatin1Char(',')),
             QStringList({ "COM7", "/dev/ttyUSB0", "19200", "8E1", "5", "4242", "" }));
    QCOMPARE(lines[2],
             QStringLiteral("COM7,\"/dev/odd,name\",19200,8E1,9,,more than one module answers at "
                            "address 9"));
    QCOMPARE(CollisionText(9), QStringLiteral("more than one module answers at address 9"));
}

void TestScanner::lateModule_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QList<qint32>>("bauds");
    QTest::addColumn<QStringList>("expected");
    // Its late reply comes while the scan asks at 600 bit/s.
    QTest::newRow("300 ms late: at its rate")
            << 300 << QList<qint32> { 9600, 1200, 600, 300 } << QStringList { "1:4242:late" };
    // Later than the long wait: at no rate at all, and never at another.
    QTest::newRow("1500 ms late: nowhere")
            << 1500 << QList<qint32> { 9600, 600 } << QStringList {};
}

void TestScanner::lateModule()
{
    QFETCH(int, delayMs);
    QFETCH(QList<qint32>, bauds);
    QFETCH(QStringList, expected);
    START_SIM(sim, { "--delay-ms", QString::number(delayMs), "--hardware-id", "4242", "--freeze" });
    ScanPlan plan;
    plan.ports = { sim.link() };
    plan.bauds = bauds;
    const ScanSummary s = scan(plan);
    for (const FoundModule &m : s.found)
        QCOMPARE(m.baud, 9600);
    QVERIFY2(Listed(s) == expected, qPrintable(Told(s)));
    QVERIFY(s.portErrors.isEmpty());
}

void TestScanner::noisyModule_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("damagedAtLeast");
    QTest::addColumn<bool>("sweep"); // every address asked
    // The damaged probe is asked again, and its clean reply needs no sweep.
    QTest::newRow("every other reply damaged")
            << int(NoisyModule::Fault::EveryOtherDamaged) << 1 << false;
    QTest::newRow("noise around every reply") << int(NoisyModule::Fault::NoiseAround) << 1 << true;
}

void TestScanner::noisyModule()
{
    QFETCH(int, fault);
    QFETCH(int, damagedAtLeast);
    QFETCH(bool, sweep);
    PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.errorString()));
    NoisyModule module(pty, 7, 3131, NoisyModule::Fault(fault));
    ScanPlan plan;
    plan.ports = { pty.slavePath() };
    plan.bauds = { 9600 };
    plan.firstAddress = 1;
    plan.lastAddress = 10;
    plan.all = true;
    Scanner scanner;
    QSignalSpy done(&scanner, &Scanner::finished);
    QStringList steps;
    connect(&scanner, &Scanner::progress, this,
            [&](int, int, const QString &words) { steps << words; });
    scanner.start(plan);
    QVERIFY(done.wait(30000));
    const auto s = done.first().first().value<ScanSummary>();
    QVERIFY2(steps.filter(QStringLiteral("asking each address")).isEmpty() != sweep,
             qPrintable(steps.join(QLatin1Char('\n'))));
    // One module, named once, its damaged replies counted; no collision anywhere.
    QVERIFY2(Listed(s) == QStringList { "7:3131" }, qPrintable(Told(s)));
    QVERIFY2(s.found[0].damaged >= damagedAtLeast, qPrintable(FoundNote(s.found[0])));
    QVERIFY(s.found[0].replies >= 2);
    QVERIFY(FoundNote(s.found[0]).contains(QStringLiteral("damaged")));
}

void TestScanner::lineWithALateStation()
{
    START_SIM(sim, { "--stations", "1,2,5", "--hardware-id", "100", "--freeze" });
    QCOMPARE(sim.stationCommand(5, QStringLiteral("delay 120")), QStringLiteral("ok delay 120"));
    ScanPlan plan;
    plan.ports = { sim.link() };
    plan.bauds = { 9600 };
    plan.firstAddress = 1;
    plan.lastAddress = 8;
    plan.all = true;
    const ScanSummary s = scan(plan);
    // Station 5's late reply comes while 6 and 7 are asked: no collision there.
    // Stations 1 and 2 answer within a margin of 1 ms, which a loaded machine's
    // simulator may miss: here they are found, late or not; that they are not
    // late on a line that keeps its time is held on the held clock
    // (tst_scantiming's lineWithALateStation).
    QStringList listed = Listed(s);
    for (QString &entry : listed) {
        if (!entry.startsWith(QLatin1String("5:")))
            entry.remove(QLatin1String(":late"));
    }
    QVERIFY2(listed == (QStringList { "1:100", "2:101", "5:102:late" }), qPrintable(Told(s)));
}

void TestScanner::wholeLineOf32_data()
{
    QTest::addColumn<int>("baud");
    QTest::newRow("9600") << 9600;
    QTest::newRow("115200") << 115200;
}

void TestScanner::wholeLineOf32()
{
    QFETCH(int, baud);
    QStringList stations;
    QStringList expected;
    for (int a = 1; a <= 32; ++a) {
        stations << QString::number(a);
        expected << QStringLiteral("%1:%2").arg(QString::number(a), QString::number(999 + a));
    }
    START_SIM(sim, { "--stations", stations.join(QLatin1Char(',')), "--baud", QString::number(baud),
                     "--hardware-id", "1000", "--freeze" });
    ScanPlan plan;
    plan.ports = { sim.link() };
    plan.bauds = baud == 9600 ? QList<qint32> { 9600 } : QList<qint32> { 9600, baud };
    plan.firstAddress = 1;
    plan.lastAddress = 40;
    plan.all = true;
    plan.marginMs = RoomyMarginMs;
    const ScanSummary s = scan(plan, 60000);
    QVERIFY2(Listed(s) == expected, qPrintable(Told(s)));
    for (const FoundModule &m : s.found)
        QCOMPARE(m.baud, baud);
}

void TestScanner::repliesAtOneAddress_data()
{
    QTest::addColumn<QString>("script"); // see NoisyModule
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("a reply that names its address counts at once") << "C" << QStringList { "7:3131" };
    QTest::newRow("damaged, then clean") << "DC" << QStringList { "7:3131" };
    QTest::newRow("three damaged in a row") << "DDD-" << QStringList { "7:collision" };
    QTest::newRow("two damaged, then nothing") << "DD-" << QStringList {};
    // The clean one between resets the count: two and two are no collision.
    QTest::newRow("a clean reply resets the count") << "DDcDD" << QStringList {};
    QTest::newRow("asked twice, the same answer") << "cc" << QStringList { "7:3131" };
    QTest::newRow("two hardware ids in turn") << "cX" << QStringList { "7:collision" };
    QTest::newRow("answered, missed one, answered") << "c-c" << QStringList { "7:3131" };
}

void TestScanner::repliesAtOneAddress()
{
    QFETCH(QString, script);
    QFETCH(QStringList, expected);
    PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.errorString()));
    NoisyModule module(pty, 7, 3131, NoisyModule::Fault::Script, script);
    ScanPlan plan;
    plan.ports = { pty.slavePath() };
    plan.bauds = { 9600 };
    plan.firstAddress = 6;
    plan.lastAddress = 8;
    plan.all = true;
    plan.marginMs = RoomyMarginMs;
    const ScanSummary s = scan(plan);
    QVERIFY2(Listed(s) == expected, qPrintable(Told(s)));
}

void TestScanner::replyFrames_data()
{
    QTest::addColumn<int>("address"); // asked
    QTest::addColumn<int>("count"); // registers asked
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("offset"); // of the reply that fits, or -1
    QTest::addColumn<QList<quint8>>("others");
    const auto hex = [](const char *text) { return QByteArray::fromHex(text); };
    QTest::newRow("07 03 02 0C 3B: the reply") << 7 << 1 << hex("0703020C3B") << 0
                                               << QList<quint8> {};
    // A whole frame of the right station and CRC, but 2 registers where 1 was asked.
    QTest::newRow("07 03 04 00 0A 0C 3B: another byte count")
            << 7 << 1 << hex("070304000A0C3B") << -1 << QList<quint8> {};
    QTest::newRow("07 03 08 ...: four registers, four asked")
            << 7 << 4 << hex("0703080007000000000C3B") << 0 << QList<quint8> {};
    QTest::newRow("05 03 02 0C 3B: another station's") << 7 << 1 << hex("0503020C3B")
                                                        << -1 << QList<quint8> { 5 };
    QTest::newRow("07 83 02: the exception") << 7 << 1 << hex("078302") << 0 << QList<quint8> {};
    // Any whole frame of another station is named, whatever its function.
    QTest::newRow("05 06 00 1E 00 07: another station's write echo")
            << 7 << 1 << hex("0506001E0007") << -1 << QList<quint8> { 5 };
    QTest::newRow("00 03 02 0C 3B to address 0: no station's")
            << 0 << 1 << hex("0003020C3B") << -1 << QList<quint8> {};
}

void TestScanner::replyFrames()
{
    QFETCH(int, address);
    QFETCH(int, count);
    QFETCH(QByteArray, bytes);
    QFETCH(int, offset);
    QFETCH(QList<quint8>, others);
    // The CRC of each frame is put on here: the rows name their content.
    const auto seal = [](QByteArray frame) {
        const modbus::Bytes b(frame.begin(), frame.end());
        std::uint8_t lo = 0, hi = 0;
        modbus::GetCRC(b, std::int16_t(b.size()), lo, hi);
        frame.append(char(lo));
        frame.append(char(hi));
        return frame;
    };
    const QByteArray frame = seal(bytes);
    const FramesFound f = FindFrames(frame, ScanRequest { quint8(address), 0x21, quint16(count) });
    QCOMPARE(f.offset, offset);
    QCOMPARE(f.others, others);
}

void TestScanner::slowerStationBehindTheFirst()
{
    // Station 2 begins its reply to address 0 within a silence of the end of
    // station 1's: the probe is listened to that long after a whole reply, and
    // two stations answered there, so every address is asked.
    START_SIM(sim, { "--stations", "1,2", "--baud", "1200", "--hardware-id", "100", "--freeze" });
    // At 1200 bit/s a character takes 8.3 ms and the silence 29 ms: station 1's
    // 13 bytes take 108 ms, and station 2's first byte comes about 14 ms after
    // their end, well within the silence.
    QCOMPARE(sim.stationCommand(2, QStringLiteral("delay 114")), QStringLiteral("ok delay 114"));
    ScanPlan plan;
    plan.ports = { sim.link() };
    plan.bauds = { 1200 };
    plan.firstAddress = 1;
    plan.lastAddress = 3;
    plan.all = true;
    plan.marginMs = 20;
    const ScanSummary s = scan(plan);
    QVERIFY2(Listed(s).size() == 2 && Listed(s).first() == QStringLiteral("1:100")
                     && Listed(s).last().startsWith(QStringLiteral("2:101")),
             qPrintable(Told(s)));
}

QTEST_GUILESS_MAIN(TestScanner)
#include "tst_scanner.moc"
