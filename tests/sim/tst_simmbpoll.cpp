// The simulator against mbpoll, a Modbus master built on libmodbus that shares
// no code with the tool: it opens the simulator's link like a serial port.
#include "SimHarness.h"
#include "protocol/RegisterMap.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

namespace {

// Result of one mbpoll call. run() fills it, and the tests check exitCode before they rely on
// values. A Poll left at its defaults, with exit code -1, no output and no values, comes back when
// the program is not found or does not end in time.
struct Poll
{
    int exitCode = -1;
    QString output;
    // Holds just the references mbpoll printed. value() gives 0 for an absent one, so a test has
    // to check the size or pass its own default to notice a gap.
    QMap<int, int> values; // reference number -> signed 16-bit value
};

// mbpoll's reference numbers count from 1: reference 41 is register 0x0028.
int reference(std::uint16_t reg)
{
    return reg + 1;
}

Poll run(const QStringList &all);

// The link comes after the options because mbpoll takes the device as its first plain argument and
// whatever follows as data to write; with no writeValues the call is a read. baud is the rate
// mbpoll opens the link with, not a setting of the simulator.
Poll mbpoll(const SimProcess &sim, const QStringList &options, const QStringList &writeValues = {},
            int baud = 9600)
{
    // -1 makes mbpoll poll once and exit. Without it a read repeats until it is interrupted, and
    // run() would kill it at its time limit. -t 4 selects 16-bit holding registers.
    QStringList all { "-m", "rtu", "-b", QString::number(baud),
                      "-d", "8",   "-P", "none",
                      "-s", "1",   "-a", "1",
                      "-t", "4",   "-1", "-o",
                      "2" };
    all << options << sim.link() << writeValues;
    return run(all);
}

// Over Modbus TCP to the simulator's --tcp socket; -a is the unit id.
Poll mbpollTcp(const SimProcess &sim, const QStringList &options,
               const QStringList &writeValues = {})
{
    // No -a here: each caller names the unit in its options, since these tests address several
    // stations.
    QStringList all { "-m", "tcp", "-p", QString::number(sim.tcpPort()), "-t", "4", "-1", "-o", "2" };
    all << options << QStringLiteral("127.0.0.1") << writeValues;
    return run(all);
}

Poll run(const QStringList &all)
{
    Poll poll;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    if (program.isEmpty())
        return poll;
    QProcess p;
    // mbpoll's error messages land in output together with the values, so tests can search them
    // and show them when a check fails.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, all);
    // Far longer than the 2 seconds mbpoll is told to wait for a reply. After kill() the second
    // wait lets the process end before p is destroyed.
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return poll;
    }
    // exitCode() means nothing after a crash, so a crash is reported as -1 too.
    poll.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    poll.output = QString::fromLocal8Bit(p.readAll());
    // "[41]: 	234" or, for a negative value, "[45]: 	63488 (-2048)".
    static const QRegularExpression line(R"(^\[(\d+)\]:\s+(\d+)(?: \((-?\d+)\))?\s*$)",
                                         QRegularExpression::MultilineOption);
    // Only lines that match from start to end count; the multiline option makes ^ and $ work per
    // line, so banners and statistics are passed over.
    for (auto it = line.globalMatch(poll.output); it.hasNext();) {
        const auto m = it.next();
        // The signed number in parentheses wins where there is one: 63488 (-2048) is stored as
        // -2048. Otherwise the plain number is cast to 16 bits, which leaves 234 as it is.
        poll.values[m.captured(1).toInt()] = m.captured(3).isEmpty()
                ? std::int16_t(m.captured(2).toInt())
                : m.captured(3).toInt();
    }
    return poll;
}

} // namespace

// Each test starts its own simulator, so an offset written in one cannot shift the temperatures
// read in another.
class TestSimMbpoll : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsTemperaturesAndWritesOffset();
    void wrongRateGetsNoAnswer();
    void overModbusTcp();
};

void TestSimMbpoll::initTestCase()
{
    // Qt Test skips the other tests when this fails, so a missing program gives one clear message
    // instead of exit code -1 everywhere.
    QVERIFY2(!QStandardPaths::findExecutable("mbpoll").isEmpty(),
             "mbpoll is missing; scripts/setup installs it");
}

void TestSimMbpoll::readsTemperaturesAndWritesOffset()
{
    SimProcess sim { { "--failed-channel", "5", "--seed", "3", "--freeze" } };
    QVERIFY2(sim.started(), sim.standardError().constData());

    const int ch1 = reference(regmap::Temperature1);
    const Poll before = mbpoll(sim, { "-r", QString::number(ch1), "-c", "20" });
    QVERIFY2(before.exitCode == 0, qPrintable(before.output));
    QCOMPARE(before.values.size(), 20);
    for (int c = 1; c <= 20; ++c) {
        // A missing channel becomes INT_MIN, which fails both the range check and the comparison
        // with SensorError.
        const int v = before.values.value(ch1 + c - 1, INT_MIN);
        if (c == 5)
            QCOMPARE(v, int(regmap::SensorError));
        else
            QVERIFY2(v >= 200 && v <= 260, qPrintable(QString("CH%1 %2").arg(c).arg(v)));
    }

    const int offset1 = reference(regmap::Offset1);
    // mbpoll writes 16-bit registers unsigned: -12.8 in tenths is 0xFF80.
    const Poll write = mbpoll(sim, { "-r", QString::number(offset1) }, { "65408" });
    QVERIFY2(write.exitCode == 0, qPrintable(write.output));
    const Poll offset = mbpoll(sim, { "-r", QString::number(offset1) });
    QVERIFY2(offset.exitCode == 0, qPrintable(offset.output));
    // 65408 - 65536 = -128, so the sign has survived the way there and back.
    QCOMPARE(offset.values.value(offset1), -128);
    // The console reads the register without mbpoll, so a mistake mbpoll makes both in writing and
    // in reading would show here.
    QCOMPARE(sim.command("get 0x02F8"), QString("0x02F8 -128"));

    // The drift stands still (--freeze), so the offset shows exactly.
    const Poll after = mbpoll(sim, { "-r", QString::number(ch1), "-c", "2" });
    QVERIFY2(after.exitCode == 0, qPrintable(after.output));
    // A channel that read 230 must now read 102, while its neighbour stays the same: the offset
    // belongs to one channel.
    QCOMPARE(after.values.value(ch1), before.values.value(ch1) - 128);
    QCOMPARE(after.values.value(ch1 + 1), before.values.value(ch1 + 1));
}

void TestSimMbpoll::wrongRateGetsNoAnswer()
{
    SimProcess sim;
    QVERIFY2(sim.started(), sim.standardError().constData());
    const Poll wrong = mbpoll(sim, { "-r", "41" }, {}, 19200);
    // Silence must show both ways, as a failing exit code and as no value read. The read at 9600
    // that follows proves the rate was the cause, not a dead simulator.
    QVERIFY2(wrong.exitCode != 0 && wrong.values.isEmpty(), qPrintable(wrong.output));
    const Poll right = mbpoll(sim, { "-r", "41" });
    QVERIFY2(right.exitCode == 0 && right.values.size() == 1, qPrintable(right.output));
}

void TestSimMbpoll::overModbusTcp()
{
    // Port 0 lets the system pick a free port, which sim.tcpPort() then hands to mbpoll.
    SimProcess sim { { "--tcp", "0", "--stations", "1,2", "--failed-channel", "5", "--freeze" } };
    QVERIFY2(sim.started(), sim.standardError().constData());
    const int ch1 = reference(regmap::Temperature1);
    const Poll before = mbpollTcp(sim, { "-a", "2", "-r", QString::number(ch1), "-c", "20" });
    QVERIFY2(before.exitCode == 0, qPrintable(before.output));
    QCOMPARE(before.values.size(), 20);
    QCOMPARE(before.values.value(ch1 + 4), int(regmap::SensorError));
    QVERIFY2(before.values.value(ch1) >= 200 && before.values.value(ch1) <= 260,
             qPrintable(before.output));

    const int offset1 = reference(regmap::Offset1);
    const Poll write = mbpollTcp(sim, { "-a", "2", "-r", QString::number(offset1) }, { "25" });
    QVERIFY2(write.exitCode == 0, qPrintable(write.output));
    QCOMPARE(sim.stationCommand(2, "get 0x02F8"), QString("0x02F8 25"));
    // Station 1 still has offset 0, so the write to unit 2 reached that station alone.
    QCOMPARE(sim.stationCommand(1, "get 0x02F8"), QString("0x02F8 0"));
    const Poll after = mbpollTcp(sim, { "-a", "2", "-r", QString::number(ch1) });
    QVERIFY2(after.exitCode == 0, qPrintable(after.output));
    QCOMPARE(after.values.value(ch1), before.values.value(ch1) + 25);

    // No module at unit 3: the gateway's exception, in libmodbus's words.
    const Poll missing = mbpollTcp(sim, { "-a", "3", "-r", QString::number(ch1) });
    QVERIFY(missing.values.isEmpty());
    QVERIFY2(missing.output.contains("Target device failed to respond"), qPrintable(missing.output));
}

QTEST_GUILESS_MAIN(TestSimMbpoll)
#include "tst_simmbpoll.moc"
