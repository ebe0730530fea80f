// The detection engine against the recording serial library, on the real event
// loop with real timers: the serial object polls every 50 ms and the engine runs
// on a lent QTimer, as in the main window.
#include "detect/cAutoComm.h"

#include "FakePComm.h"
#include "Settle.h"
#include "serial/PortMap.h"
#include "serial/QtSerialBackend.h"
#include "serial/cComm.h"

#ifdef Q_OS_UNIX
#include "ProbePeer.h"
#include "PtyPair.h"
#include "TestSettings.h"
#endif

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>

namespace {

// The probe the main window sends: 00 03 00 00 00 05 sealed with its CRC.
const ByteArray Probe { 0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x84, 0x18 };
// A shorter probe, for tests that only need some port to have been probed at
// many rates: its windows are 150 ms at 300 and 100 ms above.
const ByteArray ShortProbe { 0x00 };
// A module's answer to the probe: five registers, with a fitting CRC.
const ByteArray ModuleReply { 0x00, 0x03, 0x0A, 0x00, 0x01, 0x00, 0x02, 0x00,
                              0x03, 0x00, 0x04, 0x00, 0x05, 0xCD, 0xA5 };

QString hex(const ByteArray &bytes)
{
    return QString::fromStdString(cAutoComm::GetHEXString(bytes));
}

// The owner's side of a scan: the fake library, the serial object with its poll
// timer, the lent timer and the engine, and a log of every event.
struct Rig
{
    FakePComm fake;
    QTimer poll; // before comm: cComm stops it on destruction
    cComm comm { fake };
    QTimer timer1; // before ac: the engine refers to it
    std::unique_ptr<cAutoComm> ac = std::make_unique<cAutoComm>();

    QStringList log;
    QList<qint64> at; // ms since start() of each log entry
    QElapsedTimer clock;
    ByteArray lastReply;
    std::int32_t portAtRecv = -1;
    std::int32_t rateAtRecv = -1;
    bool portOpenAtRecv = true;
    // Decides isContinue; leaves it False when unset.
    std::function<void(ByteArray &, bool &)> onRecv;

    explicit Rig(std::set<std::int32_t> openable)
    {
        fake.openablePorts = std::move(openable);
        comm.InitObject(poll);
        clock.start();
        cAutoComm *e = ac.get();
        QObject::connect(e, &cAutoComm::StartDetect, e, [this](std::int32_t p, std::int32_t b) {
            add(QStringLiteral("start %1 %2").arg(p).arg(b));
        });
        QObject::connect(
                e, &cAutoComm::EndDetect, e, [this](std::int32_t p, std::int32_t b, bool ok) {
                    add(QStringLiteral("end %1 %2 %3").arg(p).arg(b).arg(ok ? "ok" : "timeout"));
                });
        QObject::connect(e, &cAutoComm::RecvData, e, [this, e](ByteArray &data, bool &cont) {
            portAtRecv = e->ComPort();
            rateAtRecv = e->Baudrate();
            portOpenAtRecv = comm.PortOpen();
            lastReply = data;
            add(QStringLiteral("recv %1").arg(hex(data)));
            if (onRecv)
                onRecv(data, cont);
        });
        QObject::connect(e, &cAutoComm::AllOK, e, [this] { add(QStringLiteral("allok")); });
    }

    void add(const QString &entry)
    {
        log << entry;
        at << clock.elapsed();
    }

    void start(const ByteArray &probe = Probe)
    {
        ac->InitComm(comm, timer1, probe);
        clock.restart();
        ac->StartAutoDetect();
    }

    bool waitFor(const QString &entry, int timeoutMs)
    {
        return QTest::qWaitFor([&] { return log.contains(entry); }, timeoutMs);
    }

    qint64 timeOf(const QString &entry) const { return at.value(log.indexOf(entry), -1); }

    int count(const QString &prefix) const
    {
        return int(std::count_if(log.begin(), log.end(),
                                 [&](const QString &s) { return s.startsWith(prefix); }));
    }

    // A module on this port that answers the probe only at this rate, delayMs after
    // it was written (at once for 0). Bytes reach the line only while the port is
    // still open at that rate, as on a real line.
    void moduleAt(std::int32_t port, std::int32_t rate, int delayMs, ByteArray reply = ModuleReply)
    {
        fake.onWrite = [this, port, rate, delayMs, reply](const std::vector<std::uint8_t> &) {
            auto push = [this, port, rate, reply] {
                if (fake.openNow.count(port) && fake.baud == rate)
                    fake.reads.push_back(reply);
            };
            if (fake.openNow.count(port) && fake.baud == rate) {
                if (delayMs == 0)
                    push();
                else
                    QTimer::singleShot(delayMs, Qt::PreciseTimer, &poll, push);
            }
        };
    }

    qsizetype callsMatching(const std::string &prefix) const
    {
        return std::count_if(fake.calls.begin(), fake.calls.end(),
                             [&](const std::string &c) { return c.rfind(prefix, 0) == 0; });
    }
};

QStringList noPortOpensLog(int fromPort)
{
    QStringList expected;
    for (int p = fromPort; p <= cAutoComm::LastPort; ++p)
        expected << QStringLiteral("start %1 300").arg(p)
                 << QStringLiteral("end %1 300 timeout").arg(p);
    return expected << QStringLiteral("allok");
}

} // namespace

class tst_Detect : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void replyWindow_data();
    void replyWindow();
    void engineArmsReplyWindow_data();
    void engineArmsReplyWindow();
    void initCommAttachesIdle();

    void noPortOpens();
    void answerCountsWhateverItHolds_data();
    void answerCountsWhateverItHolds();
    void continueProbesNextRate();
    void lentTimerStoppedByOtherSubscriber_data();
    void lentTimerStoppedByOtherSubscriber();
    void initCommStopsScan_data();
    void initCommStopsScan();

    void refusedRateSkipsOnlyThatRate();
    void replyTiedToItsProbe_data();
    void replyTiedToItsProbe();
    void replyThatNeverGoesQuiet();
    void bytesFromBeforeAProbeAnswerNone();
    void staleEndOfBurstInReplyWindowIgnored();
    void onCommDuringYieldLeavesStep_data();
    void onCommDuringYieldLeavesStep();
    void onCommWithNoRateCurrent_data();
    void onCommWithNoRateCurrent();

    void releaseIsSafe_data();
    void releaseIsSafe();

    void frameUtilities();

    void endToEndOverPty();

private:
    QTemporaryDir m_dir;
};

void tst_Detect::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path() + "/config"));
}

void tst_Detect::replyWindow_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("window");
    QTest::newRow("8 bytes at 300") << 8 << 300 << 1200;
    QTest::newRow("8 bytes at 600") << 8 << 600 << 600;
    QTest::newRow("8 bytes at 1200") << 8 << 1200 << 300;
    QTest::newRow("8 bytes at 2400") << 8 << 2400 << 150;
    QTest::newRow("8 bytes at 4800 (75, floor)") << 8 << 4800 << 100;
    QTest::newRow("8 bytes at 9600 (37.5 -> 38, floor)") << 8 << 9600 << 100;
    QTest::newRow("8 bytes at 115200") << 8 << 115200 << 100;
    QTest::newRow("1 byte at 300") << 1 << 300 << 150;
    QTest::newRow("1 byte at 600 (75, floor)") << 1 << 600 << 100;
    // Above the floor, halves go to the even neighbour (rates chosen so that the
    // half is exact in binary).
    QTest::newRow("1 byte at 80 (562.5 -> 562)") << 1 << 80 << 562;
    QTest::newRow("3 bytes at 80 (1687.5 -> 1688)") << 3 << 80 << 1688;
}

void tst_Detect::replyWindow()
{
    QFETCH(int, length);
    QFETCH(int, baud);
    QFETCH(int, window);
    QCOMPARE(cAutoComm::ReplyWindowMs(std::size_t(length), baud), window);
}

void tst_Detect::engineArmsReplyWindow_data()
{
    QTest::addColumn<ByteArray>("probe");
    QTest::addColumn<int>("window");
    QTest::newRow("8-byte probe at 300") << Probe << 1200;
    QTest::newRow("1-byte probe at 300") << ShortProbe << 150;
}

void tst_Detect::engineArmsReplyWindow()
{
    QFETCH(ByteArray, probe);
    QFETCH(int, window);
    Rig rig({ 1 });
    rig.start(probe);
    QTRY_COMPARE_WITH_TIMEOUT(rig.ac->DetectState(), cAutoComm::State::AwaitingReply, 3000);
    QVERIFY(rig.timer1.isActive());
    QCOMPARE(rig.timer1.interval(), window);
    QCOMPARE(rig.fake.writes, std::vector<std::vector<std::uint8_t>> { probe });
    // Opened with one stop bit and no parity: line mode word 3, baud code 5 (300).
    QVERIFY(std::find(rig.fake.calls.begin(), rig.fake.calls.end(), "sio_ioctl(1, 5, 3)")
            != rig.fake.calls.end());
}

void tst_Detect::initCommAttachesIdle()
{
    Rig rig({ 1 });
    QCOMPARE(rig.ac->baudList(),
             (std::vector<std::int32_t> { 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 56000,
                                          57600, 115200 }));
    QCOMPARE(rig.ac->DetectState(), cAutoComm::State::Idle);
    QCOMPARE(rig.comm.OpenComm(1, 9600, 0, 0), 0);
    rig.timer1.start(1000);
    rig.fake.clearCalls();

    rig.ac->InitComm(rig.comm, rig.timer1, Probe);
    QCOMPARE(rig.fake.calls, std::vector<std::string> { "sio_close(1)" });
    QVERIFY(!rig.comm.PortOpen());
    QVERIFY(!rig.timer1.isActive());
    QCOMPARE(rig.timer1.interval(), 300);
    QCOMPARE(rig.ac->DetectState(), cAutoComm::State::Idle);
    QCOMPARE(rig.ac->ComPort(), 0);
    QCOMPARE(rig.ac->Baudrate(), 0);
}

void tst_Detect::noPortOpens()
{
    Rig rig({});
    rig.start();
    QVERIFY(rig.waitFor("allok", 5000));
    QCOMPARE(rig.log, noPortOpensLog(1));

    // The first probe comes one 300 ms interval after the start, each next one
    // 10 ms after the previous ended (lower bounds: a coarse timer may fire 5% early,
    // and readings are whole milliseconds).
    QVERIFY2(rig.timeOf("start 1 300") >= 280,
             qPrintable(QString::number(rig.timeOf("start 1 300"))));
    for (int p = 2; p <= cAutoComm::LastPort; ++p) {
        const qint64 gap = rig.timeOf(QStringLiteral("start %1 300").arg(p))
                - rig.timeOf(QStringLiteral("end %1 300 timeout").arg(p - 1));
        QVERIFY2(gap >= 9, qPrintable(QStringLiteral("port %1: gap %2 ms").arg(p).arg(gap)));
    }
    // Each port: the close (of the port last used) before the open, the open, and
    // the close of the failed open.
    QCOMPARE(rig.fake.calls.size(), std::size_t(1 + 16 * 3));
    QCOMPARE(rig.callsMatching("sio_open("), 16);
    QCOMPARE(rig.callsMatching("sio_write("), 0);
    QCOMPARE(rig.fake.calls.front(), "sio_close(1)"); // InitComm's close
    QCOMPARE(std::vector<std::string>(rig.fake.calls.end() - 3, rig.fake.calls.end()),
             (std::vector<std::string> { "sio_close(15)", "sio_open(16)", "sio_close(16)" }));

    QCOMPARE(rig.ac->ComPort(), 17);
    QCOMPARE(rig.ac->Baudrate(), 0);
    QCOMPARE(rig.ac->DetectState(), cAutoComm::State::ProbeDue);
    QVERIFY(!rig.timer1.isActive());
    QCOMPARE(rig.timer1.interval(), 10);
    QVERIFY(settle({ &rig.timer1, &rig.poll })); // nothing restarts the scan
    QVERIFY(!rig.timer1.isActive());
    QCOMPARE(rig.log.size(), 33);
}

void tst_Detect::answerCountsWhateverItHolds_data()
{
    QTest::addColumn<ByteArray>("reply");
    ByteArray wrongCrc = ModuleReply;
    wrongCrc.back() ^= 0xFF;
    QTest::newRow("module reply") << ModuleReply;
    QTest::newRow("wrong CRC") << wrongCrc;
    QTest::newRow("another device's exception") << ByteArray { 0x11, 0x83, 0x02, 0xC0, 0xF1 };
    QTest::newRow("garbage") << ByteArray { 0xFF, 0x00, 0x7E, 0x80 };
    QTest::newRow("one byte") << ByteArray { 0x00 };
}

// The main window's example run: port 1 does not open, a module answers on port 2
// at 300, and the owner leaves isContinue False.
void tst_Detect::answerCountsWhateverItHolds()
{
    QFETCH(ByteArray, reply);
    Rig rig({ 2 });
    rig.moduleAt(2, 300, 0, reply);
    rig.start();
    QVERIFY(rig.waitFor("allok", 5000));
    QCOMPARE(rig.log,
             (QStringList { "start 1 300", "end 1 300 timeout", "start 2 300", "recv " + hex(reply),
                            "end 2 300 ok", "allok" }));
    QCOMPARE(rig.lastReply, reply);
    QCOMPARE(rig.portAtRecv, 2);
    QCOMPARE(rig.rateAtRecv, 300);
    QVERIFY(!rig.portOpenAtRecv);
    QCOMPARE(rig.fake.writes, std::vector<std::vector<std::uint8_t>> { Probe });

    QCOMPARE(rig.ac->DetectState(), cAutoComm::State::ReplyNoticed);
    QCOMPARE(rig.ac->ComPort(), 2);
    QCOMPARE(rig.ac->Baudrate(), 300);
    QVERIFY(!rig.timer1.isActive());
    QCOMPARE(rig.timer1.interval(), 300);
    QVERIFY(rig.fake.openNow.empty());
}

void tst_Detect::continueProbesNextRate()
{
    Rig rig({ 2 });
    rig.moduleAt(2, 300, 0);
    rig.onRecv = [](ByteArray &, bool &cont) { cont = true; };
    rig.start();
    QVERIFY(rig.waitFor("start 2 600", 5000));
    QCOMPARE(rig.log,
             (QStringList { "start 1 300", "end 1 300 timeout", "start 2 300",
                            "recv " + hex(ModuleReply), "end 2 300 ok", "start 2 600" }));
    QVERIFY(rig.timeOf("start 2 600") - rig.timeOf("end 2 300 ok") >= 9);
}

void tst_Detect::lentTimerStoppedByOtherSubscriber_data()
{
    QTest::addColumn<bool>("subscribesFirst");
    QTest::newRow("owner subscribed before the engine") << true;
    QTest::newRow("owner subscribed after the engine") << false;
}

// The owner's reply handler stops the lent timer on every tick. Whichever of the two
// runs first, the scan goes on to the end: through reply windows, a reply taken
// with isContinue True, the remaining rates and the ports that do not open.
void tst_Detect::lentTimerStoppedByOtherSubscriber()
{
    QFETCH(bool, subscribesFirst);
    Rig rig({ 2 });
    rig.moduleAt(2, 600, 0);
    rig.onRecv = [](ByteArray &, bool &cont) { cont = true; };
    int ownerTicks = 0;
    auto stopper = [&] {
        ++ownerTicks;
        rig.timer1.stop();
    };
    if (subscribesFirst)
        QObject::connect(&rig.timer1, &QTimer::timeout, &rig.timer1, stopper);
    rig.ac->InitComm(rig.comm, rig.timer1, ShortProbe);
    if (!subscribesFirst)
        QObject::connect(&rig.timer1, &QTimer::timeout, &rig.timer1, stopper);
    rig.clock.restart();
    rig.ac->StartAutoDetect();

    QVERIFY(rig.waitFor("allok", 10000));
    QCOMPARE(rig.count("start 2 "), 11);
    QVERIFY(rig.log.contains("end 2 600 ok"));
    QVERIFY(rig.log.contains("end 2 115200 timeout"));
    QVERIFY(rig.log.contains("end 16 300 timeout"));
    // The owner saw the ticks: at least one per probe, one per reply window and
    // the last one.
    QVERIFY2(ownerTicks >= 15 + 11 + 10 + 1, qPrintable(QString::number(ownerTicks)));
}

void tst_Detect::initCommStopsScan_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("in a reply window") << "window";
    QTest::newRow("from a StartDetect handler") << "startdetect";
    QTest::newRow("from an EndDetect handler") << "enddetect";
}

void tst_Detect::initCommStopsScan()
{
    QFETCH(QString, when);
    Rig rig({ 2 });
    qsizetype opensAtInit = -1;
    auto reinit = [&] {
        rig.ac->InitComm(rig.comm, rig.timer1, Probe);
        opensAtInit = rig.callsMatching("sio_open(");
    };
    if (when == "startdetect")
        QObject::connect(rig.ac.get(), &cAutoComm::StartDetect, rig.ac.get(),
                         [&](std::int32_t p, std::int32_t) {
                             if (p == 2)
                                 reinit();
                         });
    if (when == "enddetect")
        QObject::connect(rig.ac.get(), &cAutoComm::EndDetect, rig.ac.get(),
                         [&](std::int32_t p, std::int32_t, bool) {
                             if (p == 1)
                                 reinit();
                         });
    rig.start();
    if (when == "window") {
        QTRY_COMPARE_WITH_TIMEOUT(rig.ac->DetectState(), cAutoComm::State::AwaitingReply, 3000);
        QVERIFY(rig.comm.PortOpen());
        reinit();
    }
    QTRY_VERIFY_WITH_TIMEOUT(opensAtInit >= 0, 3000);

    QVERIFY(settle({ &rig.timer1, &rig.poll }));
    QCOMPARE(rig.callsMatching("sio_open("), opensAtInit); // no probe after it
    QCOMPARE(rig.ac->DetectState(), cAutoComm::State::Idle);
    QCOMPARE(rig.ac->ComPort(), 0);
    QVERIFY(!rig.comm.PortOpen());
    QVERIFY(rig.fake.openNow.empty());
    QVERIFY(!rig.timer1.isActive());
    QCOMPARE(rig.timer1.interval(), 300);
    QVERIFY(!rig.log.contains("allok"));
}

// 56000 is not in the serial object's baud table. Only that rate is passed over:
// 57600 and 115200 are probed on the same port.
void tst_Detect::refusedRateSkipsOnlyThatRate()
{
    Rig rig({ 1 });
    rig.start(ShortProbe);
    QVERIFY(rig.waitFor("allok", 10000));
    const QList<int> rates { 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 56000, 57600, 115200 };
    QStringList expected;
    for (int b : rates)
        expected << QStringLiteral("start 1 %1").arg(b)
                 << QStringLiteral("end 1 %1 timeout").arg(b);
    expected << noPortOpensLog(2);
    QCOMPARE(rig.log, expected);

    // Every rate but 56000 opened the port, was configured and got the probe.
    QCOMPARE(rig.callsMatching("sio_open(1)"), 10);
    QCOMPARE(rig.callsMatching("sio_ioctl(1, 15, 3)"), 1); // 57600
    QCOMPARE(rig.callsMatching("sio_ioctl(1, 16, 3)"), 1); // 115200
    QCOMPARE(rig.fake.writes.size(), std::size_t(10));
    // The refused rate costs no reply window; the next rate follows 10 ms later.
    QVERIFY(rig.timeOf("end 1 56000 timeout") - rig.timeOf("start 1 56000") < 50);
    QVERIFY(rig.timeOf("start 1 57600") - rig.timeOf("end 1 56000 timeout") >= 9);
    // A probe whose port opened lasted its reply window.
    for (int b : rates) {
        if (b == 56000)
            continue;
        const qint64 d = rig.timeOf(QStringLiteral("end 1 %1 timeout").arg(b))
                - rig.timeOf(QStringLiteral("start 1 %1").arg(b));
        const int w = cAutoComm::ReplyWindowMs(1, b);
        QVERIFY2(d >= w - w / 20 - 1, qPrintable(QStringLiteral("%1: %2 ms").arg(b).arg(d)));
    }
}

void tst_Detect::replyTiedToItsProbe_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("delay");
    QTest::newRow("9600, answer after 5 ms") << 9600 << 5;
    QTest::newRow("9600, answer after 20 ms") << 9600 << 20;
    QTest::newRow("115200, answer after 5 ms") << 115200 << 5;
    QTest::newRow("115200, answer after 20 ms") << 115200 << 20;
}

// At these rates the reply window is the 100 ms floor, and the end-of-burst event
// of a prompt answer comes only after it. The answer must still be reported with
// the port and rate it answered, not with the next probe's.
void tst_Detect::replyTiedToItsProbe()
{
    QFETCH(int, rate);
    QFETCH(int, delay);
    Rig rig({ 3 });
    rig.moduleAt(3, rate, delay);
    int onComms = 0;
    qint64 onCommAt = -1;
    QObject::connect(&rig.comm, &cComm::OnComm, &rig.comm, [&] {
        ++onComms;
        onCommAt = rig.clock.elapsed();
    });
    // A one-byte probe: the rates before this one cost only their short windows.
    rig.start(ShortProbe);
    QVERIFY(rig.waitFor("allok", 10000));

    QCOMPARE(rig.count("recv "), 1);
    QCOMPARE(rig.portAtRecv, 3);
    QCOMPARE(rig.rateAtRecv, rate);
    QCOMPARE(rig.lastReply, ModuleReply);
    QVERIFY(rig.log.contains(QStringLiteral("end 3 %1 ok").arg(rate)));
    QVERIFY(!rig.log.contains(QStringLiteral("end 3 %1 timeout").arg(rate)));
    QCOMPARE(rig.log.mid(rig.log.size() - 4),
             (QStringList { QStringLiteral("start 3 %1").arg(rate), "recv " + hex(ModuleReply),
                            QStringLiteral("end 3 %1 ok").arg(rate), "allok" }));
    QCOMPARE(onComms, 1);
    // The end of the burst did come after the 100 ms window: the case this is about.
    const qint64 probeToOnComm = onCommAt - rig.timeOf(QStringLiteral("start 3 %1").arg(rate));
    QVERIFY2(probeToOnComm > 100, qPrintable(QString::number(probeToOnComm)));
}

// A peer that keeps sending without a pause never gives an end of burst; once
// ReplyEndLimitMs have passed after its window, what came counts as its answer.
void tst_Detect::replyThatNeverGoesQuiet()
{
    Rig rig({ 1 });
    QTimer chatter;
    QObject::connect(&chatter, &QTimer::timeout, &chatter, [&] {
        if (rig.fake.openNow.count(1))
            rig.fake.reads.push_back({ 0x55 });
    });
    rig.fake.onWrite = [&](const std::vector<std::uint8_t> &) { chatter.start(20); };
    int onComms = 0;
    QObject::connect(&rig.comm, &cComm::OnComm, &rig.comm, [&] { ++onComms; });
    rig.start(ShortProbe);
    QVERIFY(rig.waitFor("allok", 5000));
    chatter.stop();
    QCOMPARE(onComms, 0);
    QCOMPARE(rig.log.mid(rig.log.size() - 2), (QStringList { "end 1 300 ok", "allok" }));
    QCOMPARE(rig.portAtRecv, 1);
    QCOMPARE(rig.rateAtRecv, 300);
    QVERIFY(rig.lastReply.size() > 10);
    QVERIFY(std::all_of(rig.lastReply.begin(), rig.lastReply.end(),
                        [](std::uint8_t b) { return b == 0x55; }));
    const qint64 took = rig.timeOf("end 1 300 ok") - rig.timeOf("start 1 300");
    QVERIFY2(took >= (150 + cAutoComm::ReplyEndLimitMs) * 95 / 100,
             qPrintable(QString::number(took)));
}

// Bytes that the serial object holds from before a scan, and the end of their
// burst, which comes while the scan waits for its first probe, answer no probe.
void tst_Detect::bytesFromBeforeAProbeAnswerNone()
{
    Rig rig({ 1 });
    QCOMPARE(rig.comm.OpenComm(1, 9600, 0, 0), 0);
    rig.fake.reads.push_back({ 0x11, 0x22, 0x33 });
    QTRY_COMPARE(rig.comm.DataLen(), 3);
    int onComms = 0;
    QObject::connect(&rig.comm, &cComm::OnComm, &rig.comm, [&] { ++onComms; });

    rig.start(ShortProbe);
    QVERIFY(rig.waitFor("allok", 10000));
    QCOMPARE(onComms, 1);
    QCOMPARE(rig.count("recv "), 0);
    QCOMPARE(rig.count("end 1 "), 11);
    QCOMPARE(rig.count("end 1 300 timeout"), 1);
}

void tst_Detect::staleEndOfBurstInReplyWindowIgnored()
{
    Rig rig({ 1 });
    rig.start(ShortProbe);
    QTRY_COMPARE_WITH_TIMEOUT(rig.ac->DetectState(), cAutoComm::State::AwaitingReply, 3000);
    QCOMPARE(rig.comm.DataLen(), 0);
    emit rig.comm.OnComm(); // a burst whose bytes were dropped before the probe
    QCOMPARE(rig.ac->DetectState(), cAutoComm::State::AwaitingReply);
    QCOMPARE(rig.timer1.interval(), 150);
    QVERIFY(rig.waitFor("end 1 300 timeout", 3000));
    QCOMPARE(rig.count("recv "), 0);
}

void tst_Detect::onCommDuringYieldLeavesStep_data()
{
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("afterSend");
    QTest::newRow("port opens, during the yield before opening") << true << false;
    QTest::newRow("port opens, during the yield after sending") << true << true;
    QTest::newRow("port does not open") << false << false;
}

void tst_Detect::onCommDuringYieldLeavesStep()
{
    QFETCH(bool, opens);
    QFETCH(bool, afterSend);
    Rig rig(opens ? std::set<std::int32_t> { 1 } : std::set<std::int32_t> {});
    int injected = 0;
    auto inject = [&] {
        QTimer::singleShot(0, &rig.comm, [&] {
            ++injected;
            emit rig.comm.OnComm();
        });
    };
    if (afterSend)
        rig.fake.onWrite = [&](const std::vector<std::uint8_t> &) { inject(); };
    else
        QObject::connect(rig.ac.get(), &cAutoComm::StartDetect, rig.ac.get(),
                         [&](std::int32_t p, std::int32_t) {
                             if (p == 1)
                                 inject();
                         });
    // Bytes in the buffer make the event look like a real end of burst.
    rig.fake.openablePorts.insert(99);
    QCOMPARE(rig.comm.OpenComm(99, 9600, 0, 0), 0);
    rig.fake.reads.push_back({ 0x42 });
    QTRY_COMPARE(rig.comm.DataLen(), 1);
    rig.fake.openablePorts.erase(99);

    rig.start();
    if (opens) {
        QTRY_COMPARE_WITH_TIMEOUT(rig.ac->DetectState(), cAutoComm::State::AwaitingReply, 3000);
        QCOMPARE(injected, 1); // it ran inside the step
        QVERIFY(rig.timer1.isActive());
        QCOMPARE(rig.timer1.interval(), 1200);
        QCOMPARE(rig.comm.DataLen(), 0); // the old byte was dropped before the probe
    } else {
        QVERIFY(rig.waitFor("start 2 300", 3000));
        QCOMPARE(injected, 1);
        QVERIFY(rig.timeOf("start 2 300") - rig.timeOf("end 1 300 timeout") >= 9);
        QVERIFY(rig.waitFor("allok", 3000));
        QCOMPARE(rig.log, noPortOpensLog(1));
    }
    QCOMPARE(rig.count("recv "), 0);
}

void tst_Detect::onCommWithNoRateCurrent_data()
{
    QTest::addColumn<bool>("afterScan");
    QTest::newRow("after InitComm") << false;
    QTest::newRow("after the ports ran out") << true;
}

// An end of burst while no rate is current answers no probe: nothing is reported,
// and Baudrate reads 0.
void tst_Detect::onCommWithNoRateCurrent()
{
    QFETCH(bool, afterScan);
    Rig rig({});
    rig.fake.openablePorts.insert(99);
    QCOMPARE(rig.comm.OpenComm(99, 9600, 0, 0), 0);
    rig.fake.reads.push_back({ 0x01, 0x02 });
    QTRY_COMPARE(rig.comm.DataLen(), 2);
    rig.fake.openablePorts.erase(99);

    rig.ac->InitComm(rig.comm, rig.timer1, Probe);
    if (afterScan) {
        rig.ac->StartAutoDetect();
        QVERIFY(rig.waitFor("allok", 5000));
    }
    const auto state = rig.ac->DetectState();
    const int logged = int(rig.log.size());
    emit rig.comm.OnComm();
    QCOMPARE(rig.ac->DetectState(), state);
    QCOMPARE(rig.ac->Baudrate(), 0);
    QCOMPARE(rig.ac->ComPort(), afterScan ? 17 : 0);
    QVERIFY(!rig.timer1.isActive());
    QVERIFY(settle({ &rig.timer1, &rig.poll }));
    QVERIFY(!rig.timer1.isActive());
    QCOMPARE(rig.log.size(), logged);
    QCOMPARE(rig.comm.DataLen(), 2); // not taken
}

void tst_Detect::releaseIsSafe_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("delete in AllOK") << "allok";
    QTest::newRow("deleteLater in AllOK") << "allok-later";
    QTest::newRow("delete in StartDetect") << "startdetect";
    QTest::newRow("delete in EndDetect") << "enddetect";
    QTest::newRow("delete in RecvData") << "recvdata";
    QTest::newRow("delete during the yield before opening") << "yield1";
    QTest::newRow("delete during the yield after sending") << "yield2";
    QTest::newRow("deleteLater during the yield after sending") << "yield2-later";
}

// Releasing the engine from its own events, or from an event processed while it
// yields, must leave nothing that touches it (AddressSanitizer would tell).
void tst_Detect::releaseIsSafe()
{
    QFETCH(QString, where);
    Rig rig({ 2 });
    rig.moduleAt(2, 300, 0);
    QPointer<cAutoComm> engine = rig.ac.get();
    qsizetype callsAtRelease = -1;
    qsizetype logAtRelease = -1;
    auto release = [&](bool later) {
        if (!engine || callsAtRelease >= 0)
            return;
        callsAtRelease = qsizetype(rig.fake.calls.size());
        logAtRelease = rig.log.size();
        if (later)
            rig.ac.release()->deleteLater();
        else
            rig.ac.reset();
    };
    auto releaseSoon
            = [&](bool later) { QTimer::singleShot(0, &rig.comm, [&, later] { release(later); }); };
    cAutoComm *e = rig.ac.get();
    if (where.startsWith("allok"))
        QObject::connect(e, &cAutoComm::AllOK, e, [&] { release(where == "allok-later"); });
    if (where == "startdetect")
        QObject::connect(e, &cAutoComm::StartDetect, e, [&](std::int32_t p, std::int32_t) {
            if (p == 2)
                release(false);
        });
    if (where == "enddetect")
        QObject::connect(e, &cAutoComm::EndDetect, e,
                         [&](std::int32_t, std::int32_t, bool) { release(false); });
    if (where == "recvdata")
        QObject::connect(e, &cAutoComm::RecvData, e, [&](ByteArray &, bool &cont) {
            cont = true;
            release(false);
        });
    if (where == "yield1")
        QObject::connect(e, &cAutoComm::StartDetect, e, [&](std::int32_t p, std::int32_t) {
            if (p == 2)
                releaseSoon(false);
        });
    if (where.startsWith("yield2")) {
        auto module = rig.fake.onWrite;
        rig.fake.onWrite = [&, module](const std::vector<std::uint8_t> &bytes) {
            module(bytes);
            releaseSoon(where == "yield2-later");
        };
    }

    rig.start();
    QTRY_VERIFY_WITH_TIMEOUT(engine.isNull(), 5000);
    QVERIFY(callsAtRelease >= 0);
    QVERIFY(settle({ &rig.timer1, &rig.poll })); // every pending timer and queued call
    QCOMPARE(rig.log.size(), logAtRelease);
    // The engine made no library call after it was released.
    QCOMPARE(qsizetype(rig.fake.calls.size()), callsAtRelease);
    if (where == "yield1")
        QCOMPARE(rig.callsMatching("sio_open(2)"), 0);
}

void tst_Detect::frameUtilities()
{
    const auto body = cAutoComm::GetByteArrForHexString("00 03 00 00 00 05", " ");
    QVERIFY(body);
    QCOMPARE(body->size(), std::size_t(6));
    std::uint8_t lo = 0, hi = 0;
    cAutoComm::GetCRC(*body, 6, lo, hi);
    QCOMPARE(lo, std::uint8_t(0x84));
    QCOMPARE(hi, std::uint8_t(0x18));
    QVERIFY(cAutoComm::CheckCRC(Probe, 8));
    QVERIFY(cAutoComm::CheckCRC(ModuleReply, std::int16_t(ModuleReply.size())));
    QVERIFY(!cAutoComm::CheckCRC(Probe, 7));
    QCOMPARE(cAutoComm::GetHEXString(Probe), std::string("00 03 00 00 00 05 84 18"));
    QVERIFY(!cAutoComm::GetByteArrForHexString("00  03", " "));
}

// The whole scan through the real serial layer: the QSerialPort backend opens a
// pseudo-terminal that the settings map to COM5, and a peer on its far end
// answers the probe only while the line runs at 9600 bit/s.
void tst_Detect::endToEndOverPty()
{
#ifndef Q_OS_UNIX
    QSKIP("needs a pseudo-terminal pair");
#else
    constexpr int PtyPort = 5;
    constexpr int AnswerRate = 9600;
    PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.errorString()));
    QVERIFY(pty.createLink(m_dir.path() + "/tqm2410-module"));
    // Every other port number points at nothing, whatever the machine has.
    mapOnlyPort(PtyPort, pty.devicePath(), m_dir.path());
    QCOMPARE(DeviceForPort(PtyPort), pty.devicePath());

    QtSerialBackend backend;
    QTimer poll;
    cComm comm(backend);
    comm.InitObject(poll);
    QTimer timer1;
    cAutoComm ac;

    // The peer answers each complete probe 10 ms later, only at the module's rate.
    ProbePeer peer(pty, Probe, ModuleReply, AnswerRate);

    QStringList log;
    std::int32_t port = -1, rate = -1;
    ByteArray reply;
    QObject::connect(&ac, &cAutoComm::StartDetect, &ac, [&](std::int32_t p, std::int32_t b) {
        log << QStringLiteral("start %1 %2").arg(p).arg(b);
    });
    QObject::connect(&ac, &cAutoComm::EndDetect, &ac, [&](std::int32_t p, std::int32_t b, bool ok) {
        log << QStringLiteral("end %1 %2 %3").arg(p).arg(b).arg(ok ? "ok" : "timeout");
    });
    QObject::connect(&ac, &cAutoComm::RecvData, &ac, [&](ByteArray &data, bool &) {
        port = ac.ComPort();
        rate = ac.Baudrate();
        reply = data;
    });
    bool done = false;
    QObject::connect(&ac, &cAutoComm::AllOK, &ac, [&] { done = true; });

    ac.InitComm(comm, timer1, Probe);
    ac.StartAutoDetect();
    QTRY_VERIFY_WITH_TIMEOUT(done, 15000);

    QCOMPARE(port, PtyPort);
    QCOMPARE(rate, AnswerRate);
    QCOMPARE(reply, ModuleReply);
    QCOMPARE(peer.probeRates(), (QList<int> { 300, 600, 1200, 2400, 4800, 9600 }));
    QStringList expected;
    for (int p = 1; p < PtyPort; ++p)
        expected << QStringLiteral("start %1 300").arg(p)
                 << QStringLiteral("end %1 300 timeout").arg(p);
    for (int b : { 300, 600, 1200, 2400, 4800 })
        expected << QStringLiteral("start 5 %1").arg(b)
                 << QStringLiteral("end 5 %1 timeout").arg(b);
    expected << "start 5 9600"
             << "end 5 9600 ok";
    QCOMPARE(log, expected);
    QVERIFY(!comm.PortOpen());
    QVERIFY(!backend.isOpen(PtyPort));
#endif
}

QTEST_GUILESS_MAIN(tst_Detect)
#include "tst_detect.moc"
