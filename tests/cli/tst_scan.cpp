// scan against the simulator: a lone module at another rate and format, two
// stations on one line, two modules sharing an address, and nothing there.
#include "CliHarness.h"
#include "TestSettings.h"

#include "client/base/LineSettings.h"
#include "client/scan/Scanner.h"
#include "protocol/RegisterMap.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Output that is not a JSON object gives an empty array here rather than an error, so callers
// check the exit code first and then the size or the contents of the list.
QJsonArray modules(const CliResult &r)
{
    return QJsonDocument::fromJson(r.out).object().value("modules").toArray();
}

// Asks the module itself through the simulator's console, so the scan's answer is checked against
// a second source. The value is the last word of the reply, read as decimal; a reply that does not
// end in a number gives 0.
int hardwareId(SimProcess &sim)
{
    return sim.command(QStringLiteral("get %1").arg(regmap::HardwareId)).section(' ', -1).toInt();
}

} // namespace

// Drives the real program's scan, and one restart, as a separate process and judges it by exit
// code, standard output and standard error. The exit codes told apart are 0 for modules found, 1
// for a bad option, 2 for a port that is not there and 3 for no answer. The tests share no module:
// those that need one start their own simulator or slave, so they can run alone or in another
// order. Slots ending in _data supply the rows of the test they are named after.
class TestCliScan : public QObject
{
    Q_OBJECT

private slots:
    void loneModuleAt19200Even();
    void formatFoundByItsStopBits();
    void twoStations();
    void duplicateAddress();
    void nothingAnswers();
    void csvAndProgress();
    void lateStationOnALine();
    void marginMustBeANumber_data();
    void marginMustBeANumber();
    void slowTurnaround_data();
    void slowTurnaround();
    void addressZeroOnlyIsSaid();
    void verbosePrintsEveryFrame();
    void linkScanWithSilentAndMappedUnits();
    void standardSlaveFoundWithAddresses();
    void restartOverALinkReconnectsToIt();

private:
    // A member rather than a local, so that one instance lasts from before the first test until
    // after the last.
    ScopedConfigHome m_config;
};

void TestCliScan::loneModuleAt19200Even()
{
    // A pseudo-terminal carries the rate and the stop bits (the simulator ignores
    // frames sent at others) but no parity: the test stands in for 8E1 by asking
    // the scan for even parity, and checks the rate it finds out of several and
    // that the format it reports is the one that was asked.
    SimProcess sim(simArgs({ "--baud", "19200", "--parity", "even", "--hardware-id", "777" }));
    QVERIFY(sim.started());
    const CliResult r = runCli({ "scan", "--ports", sim.link(), "--bauds", "4800,9600,19200,38400",
                                 "--formats", "8E1", "--format", "json" });
    QVERIFY2(r.exitCode == 0, qPrintable(diagnostics(r)));
    const QJsonArray found = modules(r);
    // One entry also means that the three wrong rates asked, 4800, 9600 and 38400, added nothing
    // of their own.
    QCOMPARE(found.size(), 1);
    const QJsonObject m = found[0].toObject();
    QCOMPARE(m.value("port").toString(), sim.link());
    QCOMPARE(m.value("baud").toInt(), 19200);
    QCOMPARE(m.value("format").toString(), QStringLiteral("8E1"));
    QCOMPARE(m.value("address").toInt(), 1);
    QCOMPARE(m.value("hardwareId").toInt(), 777);
    QCOMPARE(m.value("collision").toBool(), false);
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    // Only the sign is checked, as the times themselves depend on the machine and on the plan.
    QVERIFY(o.value("elapsedMs").toDouble() > 0);
    QVERIFY(o.value("plannedWaitMs").toDouble() > 0);
}

// Two rates and two formats make four combinations, of which only 19200 8N2 fits the module. No
// addresses are given, so 17 has to come out of the module's own reply.
void TestCliScan::formatFoundByItsStopBits()
{
    SimProcess sim(simArgs({ "--baud", "19200", "--stop-bits", "2", "--address", "17" }));
    QVERIFY(sim.started());
    const CliResult r = runCli({ "scan", "--ports", sim.link(), "--bauds", "9600,19200",
                                 "--formats", "8N1,8N2", "--format", "json" });
    QVERIFY2(r.exitCode == 0, qPrintable(diagnostics(r)));
    const QJsonArray found = modules(r);
    QCOMPARE(found.size(), 1);
    QCOMPARE(found[0].toObject().value("baud").toInt(), 19200);
    QCOMPARE(found[0].toObject().value("format").toString(), QStringLiteral("8N2"));
    QCOMPARE(found[0].toObject().value("address").toInt(), 17);
}

// With a range and --all the scan has to go on after the first module it finds: stopping at
// station 1 would miss station 5.
void TestCliScan::twoStations()
{
    SimProcess sim(simArgs({ "--stations", "1,5" }));
    QVERIFY(sim.started());
    const CliResult r = runCli({ "scan", "--ports", sim.link(), "--bauds", "9600", "--addresses",
                                 "1-8", "--all", "--format", "json" });
    QVERIFY2(r.exitCode == 0, qPrintable(diagnostics(r)));
    const QJsonArray found = modules(r);
    QCOMPARE(found.size(), 2);
    QList<int> addresses;
    for (const QJsonValue &v : found) {
        QCOMPARE(v.toObject().value("baud").toInt(), 9600);
        QCOMPARE(v.toObject().value("collision").toBool(), false);
        // A missing or null value would pass through toInt() as 0, so the type is checked to be
        // sure that the hardware ID was really read.
        QVERIFY(v.toObject().value("hardwareId").isDouble());
        addresses << v.toObject().value("address").toInt();
    }
    // The order in which the scan lists the stations is not part of this test.
    std::sort(addresses.begin(), addresses.end());
    QCOMPARE(addresses, (QList<int> { 1, 5 }));
}

// Station 5 is shared by two modules and station 1 is not, so the scan has to mark the one without
// marking the other. The same scan runs twice, once for the words and once for the JSON flag.
void TestCliScan::duplicateAddress()
{
    SimProcess sim(simArgs({ "--stations", "1,5", "--duplicate-address", "5" }));
    QVERIFY(sim.started());
    const CliResult r = runCli(
            { "scan", "--ports", sim.link(), "--bauds", "9600", "--addresses", "1-8", "--all" });
    QVERIFY2(r.exitCode == 0, qPrintable(diagnostics(r)));
    const QString out = QString::fromUtf8(r.out);
    // The expected words come from the client library's own function, so a change of wording there
    // does not break the test.
    QVERIFY2(out.contains(client::CollisionText(5)), qPrintable(out));
    QVERIFY2(!out.contains(client::CollisionText(1)), qPrintable(out));

    const CliResult j = runCli({ "scan", "--ports", sim.link(), "--bauds", "9600", "--addresses",
                                 "1-8", "--all", "--format", "json" });
    QCOMPARE(j.exitCode, 0);
    // Starts as false, so the test also fails when address 5 is missing from the list altogether
    // and the loop never sets it.
    bool collided = false;
    for (const QJsonValue &v : modules(j)) {
        const QJsonObject m = v.toObject();
        if (m.value("address").toInt() == 5)
            collided = m.value("collision").toBool();
        else
            QCOMPARE(m.value("collision").toBool(), false);
    }
    QVERIFY(collided);
}

// Two failures that a script must be able to tell apart: a port that opens but stays silent ends
// with 3, a port that does not exist with 2.
void TestCliScan::nothingAnswers()
{
    SimProcess sim(simArgs({ "--silent" }));
    QVERIFY(sim.started());
    // The short timeout keeps the test quick, since every question here runs to its full wait.
    const CliResult r = runCli({ "scan", "--ports", sim.link(), "--bauds", "9600,19200",
                                 "--addresses", "1-2", "--timeout", "100" });
    QVERIFY2(r.exitCode == 3, qPrintable(diagnostics(r)));
    QVERIFY(QString::fromUtf8(r.out).contains("No module answered"));

    // The path lies in the simulator's own directory, under a name that nothing in this test
    // creates.
    const CliResult gone
            = runCli({ "scan", "--ports", sim.dirPath() + "/absent", "--bauds", "9600" });
    QVERIFY2(gone.exitCode == 2, qPrintable(diagnostics(gone)));
}

void TestCliScan::csvAndProgress()
{
    SimProcess sim(simArgs({ "--hardware-id", "4660" }));
    QVERIFY(sim.started());
    const CliResult r
            = runCli({ "scan", "--ports", sim.link(), "--bauds", "9600", "--format", "csv" });
    QVERIFY2(r.exitCode == 0, qPrintable(diagnostics(r)));
    const QList<QStringList> records = parseCsv(r.out);
    // The header and one module.
    QCOMPARE(records.size(), 2);
    QCOMPARE(
            records[0],
            (QStringList { "port", "device", "baud", "format", "address", "hardware_id", "note" }));
    QCOMPARE(records[1][0], sim.link());
    QCOMPARE(records[1][2], QStringLiteral("9600"));
    QCOMPARE(records[1][3], QStringLiteral("8N1"));
    QCOMPARE(records[1][4], QStringLiteral("1"));
    // Compared with what the module's register reads now, not with the number given when the
    // simulator was started.
    QCOMPARE(records[1][5].toInt(), hardwareId(sim));

    // stderr is not a terminal here: progress as lines, then the time beside the plan's.
    const QString err = QString::fromUtf8(r.err);
    // The multiline option lets ^ match at the start of any line, as other lines may come before
    // the first step. The total is left open because it depends on the formats scanned by default.
    QVERIFY2(QRegularExpression(R"(^\[1/\d+\] )", QRegularExpression::MultilineOption)
                     .match(err)
                     .hasMatch(),
             qPrintable(err));
    QVERIFY2(QRegularExpression(R"(Scan took \d+ ms; the waits of its plan add up to \d+ ms \(\d+ )"
                                R"(ms with no margin)")
                     .match(err)
                     .hasMatch(),
             qPrintable(err));
}

// Station 5 answers after 120 ms while the margin is only 3 ms, so the wait that suits stations 1
// and 2 is too short for it. It must still be found, and be marked late instead of being dropped
// or taken for a collision.
void TestCliScan::lateStationOnALine()
{
    SimProcess sim(simArgs({ "--stations", "1,2,5", "--freeze" }));
    QVERIFY(sim.started());
    QCOMPARE(sim.stationCommand(5, QStringLiteral("delay 120")), QStringLiteral("ok delay 120"));
    const CliResult r = runCli({ "scan", "--ports", sim.link(), "--bauds", "9600", "--addresses",
                                 "1-8", "--all", "--margin-ms", "3", "--format", "json" });
    QVERIFY2(r.exitCode == 0, qPrintable(diagnostics(r)));
    QStringList got;
    for (const QJsonValue &v : modules(r)) {
        const QJsonObject m = v.toObject();
        QVERIFY(!m.value("collision").toBool());
        QVERIFY(m.value("hardwareId").isDouble());
        got << QString::number(m.value("address").toInt())
                        + (m.value("late").toBool() ? QStringLiteral(" late") : QString());
        // Both sides are compared as truth values: a late module must have a note, and one on time
        // must have none.
        QCOMPARE(m.value("note").toString().isEmpty(), !m.value("late").toBool());
    }
    // Not sorted first, so the order of the list is checked too, along with which station is late.
    QCOMPARE(got, (QStringList { "1", "2", "5 late" }));
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    QVERIFY(o.value("floorMs").toDouble() > 0);
    QVERIFY(o.value("floorMs").toDouble() <= o.value("plannedWaitMs").toDouble());
}

void TestCliScan::marginMustBeANumber_data()
{
    QTest::addColumn<QString>("margin");
    QTest::newRow("words") << "soon";
    QTest::newRow("negative") << "-1";
    QTest::newRow("too long") << "10001";
}

// The port does not exist, which alone would end with exit code 2. Exit code 1 therefore shows
// that the margin is refused before the port is tried, and no simulator is needed.
void TestCliScan::marginMustBeANumber()
{
    QFETCH(QString, margin);
    const CliResult r = runCli({ "scan", "--ports", "/nonexistent", "--margin-ms", margin });
    QVERIFY2(r.exitCode == 1, qPrintable(diagnostics(r)));
    QVERIFY(QString::fromUtf8(r.err).contains(QStringLiteral("--margin-ms")));
}

void TestCliScan::slowTurnaround_data()
{
    QTest::addColumn<QString>("turnaroundUs");
    QTest::addColumn<QString>("baud");
    QTest::addColumn<QString>("stations");
    // Asked with the wait learned from the replies heard before it, not again
    // with the long one.
    QTest::addColumn<int>("onTime");
    // 0 in the last column means that no station is checked for being on time, as no row has a
    // station 0. In the third row stations 2 and 5 are there to be heard before 9.
    QTest::newRow("20 ms, alone at 19200") << "20000" << "19200" << "9" << 0;
    QTest::newRow("100 ms, alone at 38400") << "100000" << "38400" << "9" << 0;
    QTest::newRow("100 ms, a line of three at 9600") << "100000" << "9600" << "2,5,9" << 9;
}

void TestCliScan::slowTurnaround()
{
    // A module that answers later than the line's own turnaround: the default
    // scan, with no margin or timeout given, finds it at its own rate.
    QFETCH(QString, turnaroundUs);
    QFETCH(QString, baud);
    QFETCH(QString, stations);
    QFETCH(int, onTime);
    const QStringList expected = stations.split(',');
    SimProcess sim({ "--stations", stations, "--baud", baud, "--turnaround-us", turnaroundUs,
                     "--freeze" });
    QVERIFY(sim.started());
    QStringList args { "scan", "--ports", sim.link(), "--format", "json" };
    // Only the row with three stations gets these options; the lone modules are scanned with the
    // defaults. For that row the rates become 19200 and 9600, so a rate at which nobody answers is
    // asked as well.
    if (expected.size() > 1)
        // A margin for a loaded machine: the module at 9 must not be late.
        args << "--all" << "--addresses" << "1-10" << "--bauds" << "19200," + baud
             << "--margin-ms" << "20";
    const CliResult r = runCli(args);
    QVERIFY2(r.exitCode == 0, qPrintable(diagnostics(r)));
    QStringList got;
    for (const QJsonValue &v : modules(r)) {
        QCOMPARE(v.toObject().value("baud").toInt(), baud.toInt());
        QVERIFY(!v.toObject().value("collision").toBool());
        got << QString::number(v.toObject().value("address").toInt());
        // If the station were missing, this check would simply not run; the comparison of the
        // whole list after the loop catches that.
        if (v.toObject().value("address").toInt() == onTime)
            QVERIFY2(!v.toObject().value("late").toBool(), qPrintable(diagnostics(r)));
    }
    // The addresses are sorted as text, which agrees with the order in the rows only while they
    // have one digit: "10" would come before "2".
    std::sort(got.begin(), got.end());
    QVERIFY2(got == expected, qPrintable(diagnostics(r)));
}

// Without --addresses a module that does not answer address 0 goes unseen, so the message has to
// name the option that would find it. It also has to list what was tried, with both formats of a
// rate before the next rate.
void TestCliScan::addressZeroOnlyIsSaid()
{
    SimProcess sim(simArgs({ "--silent" }));
    QVERIFY(sim.started());
    const CliResult r = runCli({ "scan", "--ports", sim.link(), "--bauds", "9600,19200",
                                 "--formats", "8N1,8E1", "--timeout", "30" });
    QCOMPARE(r.exitCode, 3);
    const QString err = QString::fromUtf8(r.err);
    QVERIFY2(err.contains("9600 8N1, 9600 8E1, 19200 8N1, 19200 8E1"), qPrintable(err));
    QVERIFY2(err.contains("--addresses LIST"), qPrintable(err));
}

void TestCliScan::verbosePrintsEveryFrame()
{
    SimProcess sim(simArgs({ "--address", "4" }));
    QVERIFY(sim.started());
    const CliResult r = runCli({ "scan", "--ports", sim.link(), "--bauds", "9600", "--verbose" });
    QVERIFY2(r.exitCode == 0, qPrintable(diagnostics(r)));
    const QString err = QString::fromUtf8(r.err);
    // The probe to address 0 and its reply from station 4, the read at 4.
    QVERIFY2(err.contains(QRegularExpression("TX 00 03 00 1E 00 04 ")), qPrintable(err));
    // Station 4 answers function 3 with 8 data bytes, the four registers asked for, and the first
    // of them holds 4, its own address. That is how a question to address 0 tells the scan where
    // to read next.
    QVERIFY2(err.contains(QRegularExpression("RX 04 03 08 00 04 ")), qPrintable(err));
    // This read goes to the address just learned and asks for one register, at 0x0021. The pattern
    // stops before the checksum.
    QVERIFY2(err.contains(QRegularExpression("TX 04 03 00 21 00 01 ")), qPrintable(err));
}

void TestCliScan::linkScanWithSilentAndMappedUnits()
{
    // A gateway that answers nothing for a unit id without a module, and maps
    // unit id 5 to a module whose station register reads 9.
    SimProcess sim({ "--tcp", "0", "--stations", "2,5", "--missing-unit", "silent", "--freeze" });
    QVERIFY2(sim.started(), sim.standardError().constData());
    // Unit id 5 still answers as 5; only the content of its station register changes, so the two
    // disagree and the scan has to say so.
    QVERIFY(sim.stationCommand(5, QStringLiteral("hold 0x001E 9")).startsWith("ok"));
    const CliResult r = runCli({ "scan", "--port", sim.device(), "--addresses", "1-40", "--all" });
    QVERIFY2(r.exitCode == 0, qPrintable(diagnostics(r)));
    const QString out = QString::fromUtf8(r.out);
    const QString err = QString::fromUtf8(r.err);
    QVERIFY2(out.contains(QRegularExpression(R"(\b2\s+\d+\s*\n)")) || out.contains(" 2 "),
             qPrintable(out));
    QVERIFY2(out.contains("station address register reads 9"), qPrintable(out));
    // No rate or format for a link, nor a line's limit.
    QVERIFY2(!out.contains("9600") && !out.contains("8N1"), qPrintable(out));
    QVERIFY2(!err.contains("waits of its plan"), qPrintable(err));
    // The time it expects is said, and a silent unit id waits by the answers
    // heard, not the link's whole timeout.
    const QRegularExpressionMatch said
            = QRegularExpression(R"(without answer is waited for (\d+) ms, so the (\d+) unit ids )"
                                 R"(left take at most)")
                      .match(err);
    QVERIFY2(said.hasMatch(), qPrintable(err));
    // The line's default timeout serves as the upper bound: a wait learned from quick answers has
    // to come out shorter.
    QVERIFY2(said.captured(1).toInt() < client::DefaultTimeoutMs(9600, client::Parity::None, 1),
             qPrintable(err));
    // Of the ids 1 to 40, the first that can answer is 2. Once 1 and 2 have been asked, 3 to 40
    // are left, which makes 38.
    QCOMPARE(said.captured(2).toInt(), 38);

    // --timeout is every unit id's wait: nothing is learned.
    const CliResult fixed = runCli({ "scan", "--port", sim.device(), "--addresses", "1-3", "--all",
                                     "--timeout", "300" });
    QVERIFY2(fixed.exitCode == 0, qPrintable(diagnostics(fixed)));
    QVERIFY2(!QString::fromUtf8(fixed.err).contains("without answer is waited"),
             qPrintable(diagnostics(fixed)));
    QVERIFY2(QString::fromUtf8(fixed.err).contains("3 unit ids, each waited for 300 ms at most"),
             qPrintable(diagnostics(fixed)));
}

// Shows both sides of the scan's default: the same slave is missed when only address 0 is asked
// and found when its own address is in the list.
void TestCliScan::standardSlaveFoundWithAddresses()
{
    // pymodbus as a standard RTU slave at station 7: it never answers address 0.
    QProcess slave;
    // If a check below fails, the function returns early and QProcess's destructor kills the
    // slave.
    slave.setProgram(QStringLiteral("/usr/bin/python3"));
    slave.setArguments({ QStringLiteral(TQM_PYMODBUS_SERVER), "--serial", "--units", "7" });
    slave.start();
    QVERIFY(slave.waitForStarted(10000));
    QElapsedTimer timer;
    timer.start();
    // Waits in steps of 200 ms for the first line, for about 20 s at most, and gives up at once if
    // the slave has exited. With no line, the port name read next is empty and the check on it
    // fails with the slave's error output.
    while (!slave.canReadLine() && timer.elapsed() < 20000 && slave.state() == QProcess::Running)
        slave.waitForReadyRead(200);
    const QString port = QString::fromUtf8(slave.readLine()).trimmed();
    QVERIFY2(port.startsWith("/dev/"), slave.readAllStandardError().constData());

    const CliResult zero = runCli({ "scan", "--ports", port, "--bauds", "9600" });
    QCOMPARE(zero.exitCode, 3);
    QVERIFY2(QString::fromUtf8(zero.err).contains("--addresses LIST"), qPrintable(diagnostics(zero)));

    // The list mixes a single address with a range: 3, 5, 6, 7 and 8 are asked, and only 7 may be
    // reported.
    const CliResult r = runCli({ "scan", "--ports", port, "--bauds", "9600", "--addresses", "3,5-8",
                                 "--format", "json" });
    QVERIFY2(r.exitCode == 0, qPrintable(diagnostics(r)));
    const QJsonArray found = modules(r);
    QCOMPARE(found.size(), 1);
    QCOMPARE(found[0].toObject().value("address").toInt(), 7);
    QCOMPARE(found[0].toObject().value("hardwareId").toInt(), 4007);
    // Closing its standard input gives the slave the chance to end by itself; it is killed only if
    // it is still running after 5 s.
    slave.closeWriteChannel();
    if (!slave.waitForFinished(5000))
        slave.kill();
}

void TestCliScan::restartOverALinkReconnectsToIt()
{
    // A module found over a link is restarted there: the words name the link,
    // not a rate the gateway's line may not have.
    SimProcess sim({ "--tcp", "0", "--stations", "2", "--baud", "19200" });
    QVERIFY2(sim.started(), sim.standardError().constData());
    const CliResult r = runCli(
            { "restart", "--port", sim.device(), "--address", "2", "--yes", "--reconnect" });
    QVERIFY2(r.exitCode == 0, qPrintable(diagnostics(r)));
    // Both streams are joined, so the test does not depend on which of them carries the message.
    const QString all = QString::fromUtf8(r.out + r.err);
    QVERIFY2(all.contains("reconnecting to the link " + sim.device()), qPrintable(all));
    // Words about reopening a port or a character format belong to a serial line and must not
    // appear for a link.
    QVERIFY2(!all.contains("reopening") && !all.contains("8N1"), qPrintable(all));
}

QTEST_GUILESS_MAIN(TestCliScan)
#include "tst_scan.moc"
