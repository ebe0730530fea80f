// Every command of tqm2410-cli on its main path, run as a process against
// tqm2410-sim on a pseudo-terminal, with its output parsed (JSON with
// QJsonDocument, CSV by records) and the module's registers checked through the
// simulator's own console; the failures a technician meets, by their exit codes.
#include "AsNobody.h"
#include "CliHarness.h"
#include "PtyPair.h"
#include "StubbornModule.h"
#include "TestSettings.h"

#include "client/base/Items.h"
#include "client/module/ModuleConfig.h"
#include "protocol/RegisterMap.h"
#include "serial/PortMap.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// Parses what a command printed. Output that is not JSON gives a null document, whose object is
// empty and whose values read as 0, false or empty text, so the warning puts the raw output in the
// test's log.
QJsonDocument json(const CliResult &r)
{
    QJsonParseError e;
    const QJsonDocument doc = QJsonDocument::fromJson(r.out, &e);
    if (e.error != QJsonParseError::NoError)
        qWarning("not JSON (%s): %s", qPrintable(e.errorString()), r.out.constData());
    return doc;
}

// The value the simulator itself reads for a register, signed where it is.
int simRegister(SimProcess &sim, quint16 reg)
{
    // The value is the last word of the console's answer, whatever stands before it. A last word
    // that is not a number reads as 0.
    const QString answer = sim.command(QStringLiteral("get %1").arg(reg));
    return answer.section(QLatin1Char(' '), -1).toInt();
}

} // namespace

// Each test starts a simulator or pseudo-terminal of its own, so registers changed in one test do
// not reach the next. The settings scope and the folder m_dir are shared by all of them, and files
// written there stay until the end of the run. Qt Test calls the slots in the order of their
// declaration, initTestCase first, and takes the rows of a test from the slot of the same name
// with _data.
class TestCliCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readAllAsJson();
    void readOneChannelAsCsv();
    void readAsTable();
    void failedSensorIsTold_data();
    void failedSensorIsTold();
    void verboseFrames();
    void comNumberThroughThePortMap();
    void ports();
    void getAndSet_data();
    void getAndSet();
    void setEveryChannel();
    void backupRestoreAndDiff();
    void restoreSaysWhenARestartIsNeeded();
    void restoreWhoseReadBackDiffers();
    void report_data();
    void report();
    void restartAndReconnect();
    void exitCodes_data();
    void exitCodes();
    void afterAnotherProcessesLateReplies();
    void permissionDenied();
    void twoNamesOfOnePortOneOwner();
    void parityAfterAHardKill();
    void setStoppedByASignal();
    void restartStoppedWhileItIsAwaited();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // A member, so that it outlives each command the tests start.
    ScopedConfigHome m_config;
    // The folder and the files in it are removed with the test object.
    QTemporaryDir m_dir;
};

// Runs before the other slots, as the tests write the port map and the language in this process
// for a child process to read. When a check fails here, Qt Test runs none of the tests.
void TestCliCommands::initTestCase()
{
    // The port map the command line reads: the tool's own scope.
    QCoreApplication::setApplicationName(QString::fromLatin1(SettingsName));
    QVERIFY(m_config.isValid());
    QVERIFY(m_dir.isValid());
}

// Address 9 on both sides shows that the option reaches the request and that the station printed
// is not a fixed 1. One failed sensor makes the whole read end with 6, yet all 20 channels are in
// the document, the failed one with null for its temperature.
void TestCliCommands::readAllAsJson()
{
    SimProcess sim(simArgs({ "--failed-channel", "3", "--address", "9" }));
    QVERIFY(sim.started());
    // The printed time must lie between the start and the end of the command by this process's
    // clock, with a second to spare on either side.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const CliResult r
            = runCli(onSim(sim) + QStringList { "read", "--address", "9", "--format", "json" });
    QVERIFY2(r.exitCode == 6, qPrintable(diagnostics(r)));
    const QJsonObject o = json(r).object();
    QCOMPARE(o.value("station").toInt(), 9);
    const QDateTime time = QDateTime::fromString(o.value("time").toString(), Qt::ISODateWithMs);
    QVERIFY2(time.isValid(), qPrintable(o.value("time").toString()));
    QVERIFY(time >= before && time <= QDateTime::currentDateTime().addSecs(1));
    const QJsonArray channels = o.value("channels").toArray();
    QCOMPARE(channels.size(), 20);
    for (int i = 0; i < 20; ++i) {
        const QJsonObject c = channels[i].toObject();
        QCOMPARE(c.value("channel").toInt(), i + 1);
        if (i + 1 == 3) {
            QVERIFY(c.value("celsius").isNull());
            QCOMPARE(c.value("ok").toBool(), false);
        } else {
            QVERIFY(c.value("celsius").isDouble());
            QCOMPARE(c.value("ok").toBool(), true);
            // Room temperatures, as the simulator's sensors read.
            QVERIFY(c.value("celsius").toDouble() > -50 && c.value("celsius").toDouble() < 150);
        }
    }
}

// Compares one printed temperature with the register behind it. The register is read before the
// command runs, so the value must not move between the two, hence --freeze.
void TestCliCommands::readOneChannelAsCsv()
{
    SimProcess sim(simArgs({ "--freeze" }));
    QVERIFY(sim.started());
    // Temperature1 belongs to channel 1, so channel 7 is 6 registers further on.
    const int tenths = simRegister(sim, regmap::Temperature1 + 6);
    const CliResult r
            = runCli(onSim(sim) + QStringList { "read", "--channel", "7", "--format", "csv" });
    QVERIFY2(r.exitCode == 0, qPrintable(diagnostics(r)));
    const QList<QStringList> records = parseCsv(r.out);
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[0], (QStringList { "channel", "celsius", "ok" }));
    QCOMPARE(records[1][0], QStringLiteral("7"));
    // The register holds tenths of a degree, so 23.4 printed stands for 234. Rounding removes the
    // binary error of the multiplication before the integers are compared.
    QCOMPARE(qRound(records[1][1].toDouble() * 10), tenths);
    QCOMPARE(records[1][2], QStringLiteral("true"));
}

// With the station line and the header first, channel c stands on line c + 1 counted from 0: CH1
// on lines[2], CH20 on lines[21]. A good channel shows one decimal, a failed one shows words in
// place of a number.
void TestCliCommands::readAsTable()
{
    SimProcess sim(simArgs({ "--failed-channel", "20" }));
    QVERIFY(sim.started());
    const CliResult r = runCli(onSim(sim) + QStringList { "read" });
    QVERIFY2(r.exitCode == 6, qPrintable(diagnostics(r)));
    const QStringList lines = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 22); // station and time, the header, 20 channels
    QVERIFY(lines[0].startsWith("Station 1, "));
    QVERIFY(QRegularExpression(R"(^CH1\s+-?\d+\.\d$)").match(lines[2]).hasMatch());
    QVERIFY(QRegularExpression(R"(^CH20\s+sensor failed$)").match(lines[21]).hasMatch());
}

// The exit code follows the channels asked for and not the state of the whole module: with 3 and 7
// failed, reading channel 6 alone ends with 0, while reading channel 7 or all of them ends with 6.
void TestCliCommands::failedSensorIsTold_data()
{
    QTest::addColumn<QList<int>>("failed"); // the simulator's failed channels
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");

    const QList<int> two { 3, 7 };
    // Two rounds without a pause, so that watch ends by itself and runCli can wait for it.
    const QStringList watch { "watch", "--interval", "0", "--count", "2" };
    for (const char *format : { "table", "csv", "json" }) {
        QTest::addRow("read %s, 3 and 7 failed", format)
                << two << QStringList { "read", "--format", format } << 6;
        QTest::addRow("watch %s, 3 and 7 failed", format)
                << two << watch + QStringList { "--format", format } << 6;
    }
    QTest::newRow("read json, none failed")
            << QList<int>() << QStringList { "read", "--format", "json" } << 0;
    QTest::newRow("watch csv, none failed")
            << QList<int>() << watch + QStringList { "--format", "csv" } << 0;
    QTest::newRow("read the failed channel")
            << two << QStringList { "read", "--channel", "7", "--format", "csv" } << 6;
    QTest::newRow("read a good channel")
            << two << QStringList { "read", "--channel", "6", "--format", "csv" } << 0;
    QTest::newRow("get the failed channel's temperature")
            << two << QStringList { "get", "temperature", "--channel", "7", "--format", "csv" }
            << 6;
    QTest::newRow("get every channel's temperature")
            << two << QStringList { "get", "temperature", "--channel", "all", "--format", "csv" }
            << 6;
    QTest::newRow("get a good channel's temperature")
            << two << QStringList { "get", "temperature", "--channel", "6", "--format", "csv" }
            << 0;
}

// The values are printed, the failed channels named, and the exit code says so.
void TestCliCommands::failedSensorIsTold()
{
    QFETCH(QList<int>, failed);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    // The option is repeated once for each failed channel; an empty list leaves every sensor good.
    QStringList sim { "--freeze" };
    for (int c : failed)
        sim << "--failed-channel" << QString::number(c);
    SimProcess module(simArgs(sim));
    QVERIFY(module.started());
    const CliResult r = runCli(onSim(module) + args);
    QVERIFY2(r.exitCode == exitCode, qPrintable(diagnostics(r)));

    // 0 means every channel. It results from a missing --channel and also from "--channel all",
    // because toInt() of a word that is not a number gives 0.
    const int one = args.contains("--channel") ? args[args.indexOf("--channel") + 1].toInt() : 0;
    // Only failures among the channels asked for may be reported: with 3 and 7 failed and
    // --channel 7 this is just 7, with --channel 6 it is empty.
    QList<int> shownFailed;
    for (int c : failed) {
        if (one == 0 || c == one)
            shownFailed << c;
    }
    QStringList numbers;
    for (int c : shownFailed)
        numbers << QString::number(c);
    // The status watch prints with each round, "sensor failed: 3,7" for instance. The message on
    // stderr below joins the same numbers with a comma and a space.
    const QString status
            = shownFailed.isEmpty() ? QStringLiteral("ok") : "sensor failed: " + numbers.join(',');
    // Each row of the data passes --format, so the word after it exists and selects the branch
    // below.
    const QString format = args.value(args.indexOf("--format") + 1);
    const bool watching = args.first() == "watch";
    const QString out = QString::fromUtf8(r.out);
    // watch is left out here because it tells of failures in its own rows, which the branches
    // below check.
    if (!watching && !shownFailed.isEmpty())
        QVERIFY2(
                QString::fromUtf8(r.err).contains("sensor failed on channel " + numbers.join(", ")),
                qPrintable(diagnostics(r)));

    if (watching && format == "csv") {
        const QList<QStringList> records = parseCsv(r.out);
        QCOMPARE(records.size(), 3);
        for (int i = 1; i < records.size(); ++i) {
            // Column 0 comes before the channels, columns 1 to 20 are the channels by number, and
            // column 21 is the status. A failed channel leaves its field empty.
            QCOMPARE(records[i][21], status);
            for (int c = 1; c <= 20; ++c)
                QCOMPARE(records[i][c].isEmpty(), failed.contains(c));
        }
    } else if (watching && format == "json") {
        // watch prints one JSON object to a line. Without trimmed() the final newline would add an
        // empty third element.
        const QList<QByteArray> lines = r.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        for (const QByteArray &line : lines) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            QCOMPARE(o.value("status").toString(), status);
            QCOMPARE(o.value("ok").toBool(), shownFailed.isEmpty());
            const QJsonArray channels = o.value("channels").toArray();
            for (int c = 1; c <= 20; ++c)
                QCOMPARE(channels[c - 1].toObject().value("ok").toBool(), !failed.contains(c));
        }
    } else if (watching) {
        const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
        // The header and the two rounds.
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[1].endsWith("  " + status) && lines[2].endsWith("  " + status),
                 qPrintable(out));
    } else if (args.first() == "get") {
        const QList<QStringList> records = parseCsv(r.out);
        // The header and one record for the single channel, or the header and 20 records.
        QCOMPARE(records.size(), one ? 2 : 21);
        for (int i = 1; i < records.size(); ++i) {
            // get puts the name first and the channel second, so the channel is field 1 here,
            // whereas read, further down, has it in field 0.
            const int c = records[i][1].toInt();
            QCOMPARE(records[i][2] == QStringLiteral("error"), failed.contains(c));
        }
    } else if (format == "json") {
        const QJsonObject o = json(r).object();
        QCOMPARE(o.value("ok").toBool(), shownFailed.isEmpty());
        const QJsonArray channels = o.value("channels").toArray();
        QCOMPARE(channels.size(), 20);
        for (int c = 1; c <= 20; ++c) {
            // The flag and the null must agree: a failed channel has ok false and no temperature,
            // a good one has both.
            QCOMPARE(channels[c - 1].toObject().value("ok").toBool(), !failed.contains(c));
            QCOMPARE(channels[c - 1].toObject().value("celsius").isNull(), failed.contains(c));
        }
    } else if (format == "csv") {
        const QList<QStringList> records = parseCsv(r.out);
        QCOMPARE(records.size(), one ? 2 : 21);
        for (int i = 1; i < records.size(); ++i) {
            const int c = records[i][0].toInt();
            QCOMPARE(records[i][2],
                     failed.contains(c) ? QStringLiteral("false") : QStringLiteral("true"));
        }
    } else {
        // The multiline option lets ^ and $ match at each line of the table. The blank required
        // after the number keeps a pattern for CH1 from matching CH10.
        for (int c : failed)
            QVERIFY2(QRegularExpression(QStringLiteral(R"(^CH%1\s+sensor failed$)").arg(c),
                                        QRegularExpression::MultilineOption)
                             .match(out)
                             .hasMatch(),
                     qPrintable(out));
    }
}

// Checks the frames of a plain read byte by byte. The request is station 01, function 03, first
// register 0x0028 (40) and count 0x0014 (20), one register for each channel; its two CRC bytes may
// have any value.
void TestCliCommands::verboseFrames()
{
    SimProcess sim(simArgs());
    QVERIFY(sim.started());
    const CliResult r = runCli(onSim(sim) + QStringList { "read", "--verbose" });
    QVERIFY2(r.exitCode == 0, qPrintable(diagnostics(r)));
    const QString err = QString::fromUtf8(r.err);
    // The monitor's hex, with the CRC, each frame stamped to the millisecond.
    static const QRegularExpression tx(
            R"(^\d\d:\d\d:\d\d\.\d{3} TX 01 03 00 28 00 14 [0-9A-F]{2} [0-9A-F]{2}$)",
            QRegularExpression::MultilineOption);
    // The byte count 0x28 is 40, two bytes for each of 20 registers. The 42 bytes that follow are
    // these 40 and the CRC.
    static const QRegularExpression rx(R"(^\d\d:\d\d:\d\d\.\d{3} RX 01 03 28( [0-9A-F]{2}){42}$)",
                                       QRegularExpression::MultilineOption);
    QVERIFY2(tx.match(err).hasMatch(), qPrintable(err));
    QVERIFY2(rx.match(err).hasMatch(), qPrintable(err));
}

// The port is given by its COM number only, so the command must find the device through the map
// written here. The hardware id it prints, compared with the simulator's own register, shows that
// it reached this simulator.
void TestCliCommands::comNumberThroughThePortMap()
{
    SimProcess sim(simArgs());
    QVERIFY(sim.started());
    mapOnlyPort(7, sim.link(), m_dir.path());
    const CliResult r = runCli({ "get", "id", "--port", "COM7", "--format", "json" });
    QVERIFY2(r.exitCode == 0, qPrintable(diagnostics(r)));
    QCOMPARE(json(r).object().value("raw").toInt(), simRegister(sim, regmap::HardwareId));
}

// Lists the ports in both formats. The JSON form must name the COM number, the device as the map
// has it, and whether it can be opened by this user.
void TestCliCommands::ports()
{
    SimProcess sim(simArgs());
    QVERIFY(sim.started());
    mapOnlyPort(7, sim.link(), m_dir.path());
    const CliResult r = runCli({ "ports", "--format", "json" });
    QVERIFY2(r.exitCode == 0, qPrintable(diagnostics(r)));
    const QJsonArray ports = json(r).array();
    // Every other COM number points where nothing is.
    QCOMPARE(ports.size(), 1);
    const QJsonObject p = ports[0].toObject();
    QCOMPARE(p.value("port").toString(), QStringLiteral("COM7"));
    QCOMPARE(p.value("device").toString(), sim.link());
    QCOMPARE(p.value("accessible").toBool(), true);

    // The table must show the same pair. The path is escaped because a character such as a dot has
    // a meaning of its own in a regular expression.
    const CliResult table = runCli({ "ports" });
    QCOMPARE(table.exitCode, 0);
    QVERIFY(QString::fromUtf8(table.out).contains(
            QRegularExpression("^COM7\\s+" + QRegularExpression::escape(sim.link()),
                               QRegularExpression::MultilineOption)));
}

// One row for each value that is set and read back, with the register and the raw number it must
// turn into. Offsets and error outputs are kept in tenths: -1.5 becomes -15 and 850 becomes 8500.
// The four values that govern the serial line need a restart to take effect, those of a channel do
// not.
void TestCliCommands::getAndSet_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("channel"); // 0: a value of the module
    QTest::addColumn<QString>("value");
    QTest::addColumn<quint16>("reg");
    QTest::addColumn<int>("raw"); // what the simulator's register holds then
    QTest::addColumn<bool>("restart");

    QTest::newRow("address") << "address" << 0 << "7" << regmap::StationAddress << 7 << true;
    QTest::newRow("baud") << "baud" << 0 << "19200" << regmap::BaudCode << 6 << true;
    QTest::newRow("stop-bits") << "stop-bits" << 0 << "2" << regmap::StopBits << 2 << true;
    QTest::newRow("parity") << "parity" << 0 << "even" << regmap::Parity << 2 << true;
    // The first register of a group is channel 1, so channel c is at + c - 1: channel 4 at + 3.
    QTest::newRow("input-type") << "input-type" << 4 << "pt1000" << quint16(regmap::InputType1 + 3)
                                << 1 << false;
    // A value that begins with a dash must be taken as the value and not as an option, both here
    // and in the next row.
    QTest::newRow("offset negative")
            << "offset" << 3 << "-1.5" << quint16(regmap::Offset1 + 2) << -15 << false;
    QTest::newRow("offset negative without a leading zero")
            << "offset" << 5 << "-.5" << quint16(regmap::Offset1 + 4) << -5 << false;
    QTest::newRow("error-output") << "error-output" << 20 << "850"
                                  << quint16(regmap::ErrorOutput1 + 19) << 8500 << false;
}

// Sets a value in one process, checks the register through the simulator's console, and then reads
// it back in a second process. The console check in the middle keeps a fault shared by set and get
// from passing as agreement.
void TestCliCommands::getAndSet()
{
    QFETCH(QString, name);
    QFETCH(int, channel);
    QFETCH(QString, value);
    QFETCH(quint16, reg);
    QFETCH(int, raw);
    QFETCH(bool, restart);

    SimProcess sim(simArgs());
    QVERIFY(sim.started());
    // Channel 0 in the data means a value of the module, for which no --channel is passed.
    const QStringList where
            = channel ? QStringList { "--channel", QString::number(channel) } : QStringList {};
    const CliResult set
            = runCli(onSim(sim) + QStringList { "set", name, value, "--format", "json" } + where);
    QVERIFY2(set.exitCode == 0, qPrintable(diagnostics(set)));
    const QJsonObject written = json(set).object();
    QCOMPARE(written.value("verified").toBool(), true);
    QCOMPARE(written.value("restartNeeded").toBool(), restart);
    // The need for a restart is told twice, as a field of the JSON and in words on stderr, and
    // neither may appear for a value that works at once.
    QCOMPARE(QString::fromUtf8(set.err).contains("restart"), restart);
    QCOMPARE(simRegister(sim, reg), raw);

    // The module keeps answering at its old settings until it restarts.
    const CliResult get
            = runCli(onSim(sim) + QStringList { "get", name, "--format", "json" } + where);
    QVERIFY2(get.exitCode == 0, qPrintable(diagnostics(get)));
    const QJsonObject read = json(get).object();
    // get prints the register as an unsigned word, while the simulator's console gives it signed:
    // -15 is 65521 here.
    QCOMPARE(read.value("raw").toInt(), quint16(raw));
    const QString shown = read.value("value").toString();
    // Numbers are compared as numbers, because the text may differ from what was typed: "-.5" and
    // "-0.5" are equal. Names such as pt1000 or even must come back as they were given.
    bool numeric = false;
    const double number = value.toDouble(&numeric);
    if (numeric)
        QCOMPARE(shown.toDouble(), number);
    else
        QCOMPARE(shown, value);
    // A missing key also reads as 0, which fits a value of the module.
    QCOMPARE(read.value("channel").toInt(), channel);
}

// "all" must reach each of the 20 registers. The outcome is checked both in what get prints and in
// the simulator, where 0.7 is held as 7.
void TestCliCommands::setEveryChannel()
{
    SimProcess sim(simArgs());
    QVERIFY(sim.started());
    const CliResult set
            = runCli(onSim(sim) + QStringList { "set", "offset", "0.7", "--channel", "all" });
    QVERIFY2(set.exitCode == 0, qPrintable(diagnostics(set)));
    const CliResult get = runCli(
            onSim(sim) + QStringList { "get", "offset", "--channel", "all", "--format", "csv" });
    QVERIFY2(get.exitCode == 0, qPrintable(diagnostics(get)));
    const QList<QStringList> records = parseCsv(get.out);
    QCOMPARE(records.size(), 21);
    QCOMPARE(records[0], (QStringList { "name", "channel", "value", "raw" }));
    // Record 0 is the header, so the index is also the channel number.
    for (int c = 1; c <= 20; ++c) {
        QCOMPARE(records[c][1].toInt(), c);
        QCOMPARE(records[c][2].toDouble(), 0.7);
        QCOMPARE(simRegister(sim, quint16(regmap::Offset1 + c - 1)), 7);
    }
}

// Follows one backup file through its whole use on a single simulator: write it, compare it,
// change the module, find the changes, try the restore dry, restore, and find nothing left to do.
// Each step builds on the registers the one before it left, so the order matters.
void TestCliCommands::backupRestoreAndDiff()
{
    SimProcess sim(simArgs({ "--hardware-id", "4660", "--failed-channel", "2" }));
    QVERIFY(sim.started());
    QVERIFY(runCli(onSim(sim) + QStringList { "set", "offset", "2.5", "--channel", "5" }).exitCode
            == 0);
    QVERIFY(runCli(onSim(sim) + QStringList { "set", "input-type", "pt1000", "--channel", "9" })
                    .exitCode
            == 0);
    const QString file = path("backup.json");
    // The failed sensor on channel 2 does not change the exit code here, unlike that of read,
    // since a backup is about the configuration.
    const CliResult backup = runCli(onSim(sim) + QStringList { "backup", "--output", file });
    QVERIFY2(backup.exitCode == 0, qPrintable(diagnostics(backup)));

    // The file as JSON, and as the configuration value it stands for.
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray content = f.readAll();
    QVERIFY(QJsonDocument::fromJson(content).isObject());
    const client::Result<client::Backup> b = client::FromJson(content);
    QVERIFY2(b.ok(), qPrintable(b.error.message()));
    QCOMPARE(b.value.config.hardwareId, quint16(4660));
    // The list counts from 0, so channel 5 is entry 4 and its 2.5 is held as 25; channel 9 is
    // entry 8.
    QCOMPARE(b.value.config.channels[4].offset, qint16(25));
    QCOMPARE(b.value.config.channels[8].inputType, quint16(1));
    // A failed sensor has no reading in the file at all, so it cannot be taken for a temperature
    // of 0.
    QVERIFY(!b.value.readings[1].has_value());
    QVERIFY(b.value.readings[0].has_value());
    QCOMPARE(b.value.toolVersion, QStringLiteral(TQM_VERSION));

    // Backup on stdout is the same configuration.
    const CliResult printed = runCli(onSim(sim) + QStringList { "backup" });
    QCOMPARE(printed.exitCode, 0);
    // Only the configuration is compared, because the time differs from one backup to the next.
    QCOMPARE(client::FromJson(printed.out).value.config, b.value.config);

    // Exit 0 stands for no difference; the same command gives 5 once the module has been changed.
    QCOMPARE(runCli(onSim(sim) + QStringList { "diff", file }).exitCode, 0);

    // Changed on the module: diff finds it and exits 5.
    QVERIFY(runCli(onSim(sim) + QStringList { "set", "offset", "-4", "--channel", "5" }).exitCode
            == 0);
    QVERIFY(runCli(onSim(sim) + QStringList { "set", "error-output", "100", "--channel", "11" })
                    .exitCode
            == 0);
    const CliResult diff = runCli(onSim(sim) + QStringList { "diff", file, "--format", "json" });
    QCOMPARE(diff.exitCode, 5);
    const QJsonObject d = json(diff).object();
    QCOMPARE(d.value("same").toBool(), false);
    const QJsonArray differences = d.value("differences").toArray();
    QCOMPARE(differences.size(), 2);
    // The differences come as channel 5's offset and then channel 11's error output. Each holds
    // both sides, the module's value now and the one in the file.
    QCOMPARE(differences[0].toObject().value("field").toString(), QStringLiteral("offset"));
    QCOMPARE(differences[0].toObject().value("channel").toInt(), 5);
    QCOMPARE(differences[0].toObject().value("module").toString().toDouble(), -4.0);
    QCOMPARE(differences[0].toObject().value("file").toString().toDouble(), 2.5);
    QCOMPARE(differences[1].toObject().value("channel").toInt(), 11);

    // A dry run writes nothing.
    const int requestsBefore = simRegister(sim, regmap::Offset1 + 4);
    const CliResult dry
            = runCli(onSim(sim) + QStringList { "restore", file, "--dry-run", "--format", "json" });
    QVERIFY2(dry.exitCode == 0, qPrintable(diagnostics(dry)));
    // The same two differences that diff found.
    QCOMPARE(json(dry).object().value("wouldWrite").toArray().size(), 2);
    QCOMPARE(simRegister(sim, regmap::Offset1 + 4), requestsBefore);

    const CliResult restore
            = runCli(onSim(sim) + QStringList { "restore", file, "--format", "json" });
    QVERIFY2(restore.exitCode == 0, qPrintable(diagnostics(restore)));
    const QJsonObject restored = json(restore).object();
    QCOMPARE(restored.value("written").toArray().size(), 2);
    // Offset and error output take effect at once, so the command must say that no restart is
    // needed.
    QCOMPARE(restored.value("restartNeeded").toBool(), false);
    QVERIFY(QString::fromUtf8(restore.err).contains("No restart is needed"));
    // Both changed registers are back at the values of the file: 2.5 as 25 for channel 5, and 0
    // for channel 11, which had not been set when the backup was made.
    QCOMPARE(simRegister(sim, regmap::Offset1 + 4), 25);
    QCOMPARE(simRegister(sim, regmap::ErrorOutput1 + 10), 0);
    QCOMPARE(runCli(onSim(sim) + QStringList { "diff", file }).exitCode, 0);

    // Nothing differs: nothing is written.
    const CliResult again = runCli(onSim(sim) + QStringList { "restore", file });
    QCOMPARE(again.exitCode, 0);
    QVERIFY(QString::fromUtf8(again.out).contains("Nothing to write"));
}

// Edits the station address in a backup file and restores it to the same module. As only the
// address differs, exactly one value is written, and it is one that needs a restart.
void TestCliCommands::restoreSaysWhenARestartIsNeeded()
{
    SimProcess sim(simArgs());
    QVERIFY(sim.started());
    const QString file = path("restart.json");
    QVERIFY(runCli(onSim(sim) + QStringList { "backup", "--output", file }).exitCode == 0);
    // The lambda's own QFile is closed when it returns, before the same path is opened below for
    // writing.
    QJsonObject o = QJsonDocument::fromJson([&] {
                        QFile f(file);
                        f.open(QIODevice::ReadOnly);
                        return f.readAll();
                    }())
                            .object();
    o["address"] = 12;
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(o).toJson());
    // Flushes the text to disk before another process reads the file.
    f.close();

    const CliResult r = runCli(onSim(sim) + QStringList { "restore", file, "--format", "csv" });
    QVERIFY2(r.exitCode == 0, qPrintable(diagnostics(r)));
    const QList<QStringList> records = parseCsv(r.out);
    // The header and the one value written; field 0 is its name and field 4 its new value.
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[1][0], QStringLiteral("address"));
    QCOMPARE(records[1][4], QStringLiteral("12"));
    QVERIFY(QString::fromUtf8(r.err).contains("A restart is needed"));
    // The register has the new address already, though the module answers at the old one until it
    // restarts.
    QCOMPARE(simRegister(sim, regmap::StationAddress), 12);
}

void TestCliCommands::restoreWhoseReadBackDiffers()
{
    // The simulator keeps every write; a module that acknowledges and forgets is
    // played here.
    PtyPair pty;
    QVERIFY(pty.isValid());
    // Answers from this process's event loop, so the loop has to run as long as the command does.
    StubbornModule module(pty);
    client::Backup b;
    // The same id that the module holds in its register.
    b.config.hardwareId = 0x2410;
    // Channel 1's offset is 1.5 in the file, while the module reads 0 for it, so there is a value
    // to write and the read after the write still gives 0.
    b.config.channels[0].offset = 15;
    b.time = QDateTime::currentDateTime();
    const QString file = path("stubborn.json");
    QVERIFY(client::WriteBackupFile(b, file).ok());

    // Started without waiting for its end, since runCli would block the event loop and the module
    // could not reply. QTRY_VERIFY_WITH_TIMEOUT runs the loop between its checks.
    auto cli = startCli({ "restore", file, "--port", pty.slavePath() });
    QTRY_VERIFY_WITH_TIMEOUT(cli->state() == QProcess::NotRunning, 30000);
    const QString err = QString::fromUtf8(cli->readAllStandardError());
    QCOMPARE(cli->exitCode(), 5);
    QVERIFY2(err.contains("tqm2410-cli: "), qPrintable(err));
    QCOMPARE(module.writes, 1); // stopped at the first value that did not stick
}

// An empty file name means that the report goes to stdout. A language that begins with "=" is not
// passed as an option: "=en" is stored in the settings first, and "=" alone stores nothing.
void TestCliCommands::report_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("language"); // --language, or the stored one after "="
    QTest::newRow("html") << "report.html"
                          << "en";
    QTest::newRow("pdf") << "report.pdf"
                         << "en";
    QTest::newRow("html on stdout") << ""
                                    << "en";
    QTest::newRow("pdf in Chinese") << "report.pdf"
                                    << "zh";
    QTest::newRow("html, the window's English") << "report.html"
                                                << "=en";
    QTest::newRow("html, the window's Chinese") << "report.html"
                                                << "=";
}

// Makes a report in each form and looks for the same facts in its text: module id, tool version,
// project, place, failed sensor and language. PDF text is taken out with pdftotext, so one set of
// checks serves both forms.
void TestCliCommands::report()
{
    QFETCH(QString, file);
    QFETCH(QString, language);
    SimProcess sim(simArgs({ "--hardware-id", "4660", "--failed-channel", "6" }));
    QVERIFY(sim.started());
    // Markup characters in a name must show as typed. In HTML they have to be escaped, or the
    // browser would take them for tags; in the text of the PDF they appear as they are.
    const QString op = QStringLiteral("<b>Ann & Bo</b>");
    QStringList args
            = onSim(sim) + QStringList { "report",         "--operator", op,          "--project",
                                         "Boiler house 2", "--location", "Cabinet K3" };
    if (language.startsWith('=')) {
        // Without --language, the language the tool's window was set to (none:
        // Chinese, as the window).
        if (language.size() > 1)
            StoreLanguageCode(language.mid(1));
        // From here on this is the language expected in the report, whichever way it was chosen.
        language = language.size() > 1 ? language.mid(1) : "zh";
    } else {
        args << "--language" << language;
    }
    // Removes the stored language however the test ends, a failed check or a skip included, so
    // that the next row starts without one.
    const auto forget = qScopeGuard([] { OpenSettings()->remove("Config/Language"); });
    if (!file.isEmpty())
        args << "--output" << path(file);
    const CliResult r = runCli(args);
    QVERIFY2(r.exitCode == 0, qPrintable(diagnostics(r)));

    QString text;
    if (file.isEmpty()) {
        text = QString::fromUtf8(r.out);
    } else if (file.endsWith(".pdf")) {
        QFile f(path(file));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Each PDF begins with these five characters, so the kind of file is checked even where
        // pdftotext is absent.
        QVERIFY(f.read(5) == "%PDF-");
        const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
        if (pdftotext.isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        QProcess p;
        p.start(pdftotext, { path(file), "-" });
        QVERIFY(p.waitForFinished(20000));
        text = QString::fromUtf8(p.readAllStandardOutput());
    } else {
        QFile f(path(file));
        QVERIFY(f.open(QIODevice::ReadOnly));
        text = QString::fromUtf8(f.readAll());
    }
    // 4660 and 0x1234 are the same number, and the report may show either.
    QVERIFY2(text.contains("4660") || text.contains("0x1234"), qPrintable(text.left(2000)));
    if (file.endsWith(".pdf")) {
        QVERIFY2(text.contains(op), qPrintable(text.left(2000)));
    } else {
        // The escaped form must be there and the raw one must not, as a single unescaped place
        // would be enough to break the page.
        QVERIFY(text.contains("&lt;b&gt;Ann &amp; Bo&lt;/b&gt;"));
        QVERIFY(!text.contains(op));
    }
    QVERIFY(text.contains(TQM_VERSION));
    QVERIFY(text.contains("Boiler house 2") && text.contains("Cabinet K3"));
    // The sentence on the failed sensor serves as the sample of the language.
    QVERIFY2(text.contains(language == "zh" ? QStringLiteral("传感器故障：CH6。")
                                            : QStringLiteral("Failed sensor: CH6.")),
             qPrintable(text.left(3000)));
    // A Chinese report must not keep English words from a text left untranslated.
    if (language == "zh")
        QVERIFY2(!text.contains("Failed") && !text.contains("Hardware"),
                 qPrintable(text.left(3000)));
}

// Changes the rate and the address, restarts the module, and checks that the command finds it
// again at the new settings and that it has left the old ones.
void TestCliCommands::restartAndReconnect()
{
    SimProcess sim(simArgs());
    QVERIFY(sim.started());
    // Without --yes the command refuses with the usage error and restarts nothing.
    QCOMPARE(runCli(onSim(sim) + QStringList { "restart" }).exitCode, 1);
    // Both writes go out at the old rate and address, because the module takes up the new ones
    // only when it restarts.
    QVERIFY(runCli(onSim(sim) + QStringList { "set", "baud", "19200" }).exitCode == 0);
    QVERIFY(runCli(onSim(sim) + QStringList { "set", "address", "5" }).exitCode == 0);
    // Only the port is given, not the new rate or address, so the command has to get them from the
    // module before it restarts it.
    const CliResult r = runCli(
            onSim(sim) + QStringList { "restart", "--yes", "--reconnect", "--format", "json" });
    QVERIFY2(r.exitCode == 0, qPrintable(diagnostics(r)));
    const QJsonObject o = json(r).object();
    QCOMPARE(o.value("baud").toInt(), 19200);
    QCOMPARE(o.value("address").toInt(), 5);
    QCOMPARE(o.value("format").toString(), QStringLiteral("8N1"));

    // The module now answers there, and no longer at its old rate.
    QCOMPARE(runCli(onSim(sim) + QStringList { "read", "--baud", "19200", "--address", "5" })
                     .exitCode,
             0);
    // Same address, but the default rate. The short timeout keeps this wait for silence brief.
    QCOMPARE(runCli(onSim(sim) + QStringList { "read", "--address", "5", "--timeout", "200" })
                     .exitCode,
             3);
}

// One row or more for each exit code from 0 to 5. "SIM" and "DIFFERENT" are placeholders that the
// test replaces, since the simulator's link and the folder are known only when it runs.
void TestCliCommands::exitCodes_data()
{
    QTest::addColumn<QStringList>("simulator"); // empty: no simulator
    QTest::addColumn<QString>("port"); // "SIM", or a path under the test's folder
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    const QStringList none;
    QTest::newRow("0 done") << QStringList { "--freeze" } << "SIM" << QStringList { "read" } << 0
                            << "";
    QTest::newRow("1 usage") << QStringList { "--freeze" } << "SIM"
                             << QStringList { "read", "--channel", "21" } << 1 << "from 1 to 20";
    QTest::newRow("2 no such port")
            << none << "absent-tty" << QStringList { "read" } << 2 << "does not exist";
    QTest::newRow("2 not a serial device")
            << none << "plain-file" << QStringList { "read" } << 2 << "";
    // A silent simulator still opens as a port, so this is a missing answer (3) and not a missing
    // port (2).
    QTest::newRow("3 no answer") << QStringList { "--silent" } << "SIM"
                                 << QStringList { "read", "--timeout", "150" } << 3 << "No answer";
    QTest::newRow("3 no answer after retries")
            << QStringList { "--silent" } << "SIM"
            << QStringList { "get", "id", "--timeout", "100", "--retries", "2" } << 3
            << "No answer";
    QTest::newRow("3 bad CRC") << QStringList { "--corrupt-crc" } << "SIM" << QStringList { "read" }
                               << 3 << "damaged";
    QTest::newRow("4 exception") << QStringList { "--exception", "2" } << "SIM"
                                 << QStringList { "read" } << 4 << "exception 02";
    // An exception must be told for a write as it is for a read, with the number the module gave.
    QTest::newRow("4 exception on a write")
            << QStringList { "--exception", "4" } << "SIM"
            << QStringList { "set", "offset", "1", "--channel", "1" } << 4 << "exception 04";
    QTest::newRow("5 diff finds a difference") << QStringList { "--freeze" } << "SIM"
                                               << QStringList { "diff", "DIFFERENT" } << 5 << "";
}

// Builds what a row asks for, runs the command once, and checks its exit code. The fetched values
// are local copies, so replacing the placeholders in them does not touch the data table.
void TestCliCommands::exitCodes()
{
    QFETCH(QStringList, simulator);
    QFETCH(QString, port);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    // Held outside the block so that the simulator is still running when the command is.
    std::unique_ptr<SimProcess> sim;
    if (!simulator.isEmpty()) {
        sim = std::make_unique<SimProcess>(simArgs(simulator));
        QVERIFY(sim->started());
    }
    if (port == "SIM") {
        port = sim->link();
    } else {
        port = path(port);
        // Made here because the row needs a file that exists but is no serial device; absent-tty
        // must stay absent.
        if (port.endsWith("plain-file")) {
            QFile f(port);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a tty");
        }
    }
    if (args.contains("DIFFERENT")) {
        client::Backup b;
        // Channel 14 at 12.3 in the file against 0 in the module, the one difference diff needs to
        // end with 5.
        b.config.channels[13].offset = 123; // the simulator starts at offset 0
        b.time = QDateTime::currentDateTime();
        QVERIFY(client::WriteBackupFile(b, path("different.json")).ok());
        args.replaceInStrings("DIFFERENT", path("different.json"));
    }
    const CliResult r = runCli(QStringList { "--port", port } + args);
    QVERIFY2(r.exitCode == exitCode, qPrintable(diagnostics(r)));
    // These are the codes for a port, a line or a module that failed. A row with an empty message
    // passes this check with any text, since each string contains the empty one.
    if (exitCode >= 2 && exitCode <= 4) {
        // What went wrong in words, and no value shown for it.
        QVERIFY2(QString::fromUtf8(r.err).contains(message, Qt::CaseInsensitive),
                 qPrintable(diagnostics(r)));
        // A script that reads only stdout must not find a value there after a failure.
        QVERIFY(r.out.isEmpty());
    }
}

// A module slower than the timeout: the command fails with exit 3, and the next
// one, started while the late replies still come, waits for its own reply and
// takes only that; a timeout above the module's delay makes a backup succeed.
void TestCliCommands::afterAnotherProcessesLateReplies()
{
    SimProcess sim(simArgs({ "--delay-ms", "200", "--hardware-id", "4660" }));
    QVERIFY(sim.started());
    // The first reply is due after 200 ms, but two tries of 80 ms give up after about 160 ms, so
    // both replies come when this process no longer listens.
    const CliResult first
            = runCli(onSim(sim) + QStringList { "backup", "--timeout", "80", "--retries", "1" });
    QVERIFY2(first.exitCode == 3, qPrintable(diagnostics(first)));
    QVERIFY(first.out.isEmpty());
    // Asks for another register than the backup did last, and 700 ms leaves room for its own
    // reply. A late one taken for it would show as a value other than 4660.
    const CliResult id = runCli(
            onSim(sim) + QStringList { "get", "id", "--timeout", "700", "--format", "json" });
    QVERIFY2(id.exitCode == 0, qPrintable(diagnostics(id)));
    QCOMPARE(json(id).object().value("raw").toInt(), 4660);
    const CliResult backup = runCli(onSim(sim) + QStringList { "backup", "--timeout", "700" });
    QVERIFY2(backup.exitCode == 0, qPrintable(diagnostics(backup)));
}

// A user outside the device's group: the port error, exit 2, and the advice to
// join the group, nothing sent. Runs the real command line as nobody.
void TestCliCommands::permissionDenied()
{
    // Gives the means to run a program as another user. Where this system does not allow that, the
    // reason is set and the test is skipped, not failed.
    const AsNobody as = PrepareAsNobody();
    if (!as.skipReason.isEmpty())
        QSKIP(qPrintable(as.skipReason));
    PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.errorString()));
    QVERIFY(MakeDialoutNode(pty.slavePath(), as.dialout));

    QProcess cli;
    // The program started is setpriv, which then runs the command line, so runCli cannot be used
    // here.
    cli.start(as.setpriv,
              as.arguments(false,
                           { QStringLiteral(TQM_CLI_EXECUTABLE), QStringLiteral("read"),
                             QStringLiteral("--port"), pty.slavePath() }));
    QVERIFY(cli.waitForFinished(30000));
    const QString err = QString::fromLocal8Bit(cli.readAllStandardError());
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QVERIFY2(cli.exitCode() == 2, qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("dialout")), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("usermod -aG dialout")), qPrintable(err));
    // The master side would receive whatever the command sent, so an empty read shows that it
    // stopped before its first request.
    QVERIFY2(pty.read(1, 200).empty(), "a request reached the line");
}

// The simulator's link and its /dev/pts/N are one device: while one command holds
// it by one name, another by the other name finds it busy (as root too).
void TestCliCommands::twoNamesOfOnePortOneOwner()
{
    SimProcess sim(simArgs());
    QVERIFY(sim.started());
    // Resolves the link to the device node. A broken link would give an empty path, which the next
    // check catches.
    const QString node = QFileInfo(sim.link()).canonicalFilePath();
    QVERIFY(node.startsWith("/dev/"));
    QVERIFY(node != sim.link());
    // Without --count this watch goes on until it gets a signal, so it holds the port during the
    // second command.
    auto watch
            = startCli({ "watch", "--port", sim.link(), "--interval", "0.1", "--format", "csv" });
    // A row after the header: the port is open.
    QByteArray rows;
    // Each read takes away what has arrived, so the pieces are added up until the header and one
    // row are there.
    QTRY_VERIFY_WITH_TIMEOUT((rows += watch->readAllStandardOutput()).count('\n') >= 2, 20000);

    const CliResult busy = runCli({ "read", "--port", node });
    QVERIFY2(busy.exitCode == 2, qPrintable(diagnostics(busy)));
    QVERIFY2(QString::fromUtf8(busy.err).contains("in use"), qPrintable(diagnostics(busy)));

    // Ends the watch in the regular way, so that the port is given back before the last command
    // tries it.
    QCOMPARE(::kill(pid_t(watch->processId()), SIGINT), 0);
    QVERIFY(watch->waitForFinished(10000));
    // The same name that was busy a moment ago now opens, so the refusal came from the other
    // process and not from the node's name.
    const CliResult free = runCli({ "read", "--port", node });
    QVERIFY2(free.exitCode == 0, qPrintable(diagnostics(free)));
}

// A process ended by kill -9 leaves the pseudo-terminal in the raw mode it set;
// the next open at even parity then changes nothing but the parity flag, which
// Linux refuses there. The next command still opens the line and reads.
void TestCliCommands::parityAfterAHardKill()
{
    SimProcess sim(simArgs({ "--parity", "even" }));
    QVERIFY(sim.started());
    // Used for the command that is killed and for those after it, so that each asks for the same
    // parity on the same device.
    const QStringList even { "--port", sim.link(), "--parity", "even" };
    auto watch = startCli(even + QStringList { "watch", "--interval", "0.1", "--format", "csv" });
    QByteArray rows;
    // The kill must come after the port has been opened and set up, which a first row of values
    // proves.
    QTRY_VERIFY_WITH_TIMEOUT((rows += watch->readAllStandardOutput()).count('\n') >= 2, 20000);
    // SIGKILL cannot be caught, so the process has no chance to restore the terminal's settings.
    QCOMPARE(::kill(pid_t(watch->processId()), SIGKILL), 0);
    QVERIFY(watch->waitForFinished(10000));

    // Two commands in turn, since the second meets the terminal as the first, which ended
    // normally, has left it.
    for (const char *command : { "read", "backup" }) {
        const CliResult r = runCli(even + QStringList { command });
        QVERIFY2(r.exitCode == 0, qPrintable(command + diagnostics(r)));
    }
}

// set of every channel stopped amid its writes: the write on the line ends, the
// rest is not sent; what was written is printed, the rest named, exit 128 + SIGTERM.
void TestCliCommands::setStoppedByASignal()
{
    // --log is what writesLogged counts from. The delay holds each answer back by 15 ms, so 20
    // writes take at least 300 ms and the signal can arrive among them.
    SimProcess sim(simArgs({ "--log", "--delay-ms", "15" }));
    QVERIFY(sim.started());
    auto cli = startCli(
            onSim(sim)
            + QStringList { "set", "offset", "0.5", "--channel", "all", "--format", "csv" });
    // Three writes show that the command is well under way before it is stopped.
    QTRY_VERIFY_WITH_TIMEOUT(writesLogged(sim) >= 3, 30000);
    QCOMPARE(::kill(pid_t(cli->processId()), SIGTERM), 0);
    QVERIFY(cli->waitForFinished(30000));
    QCOMPARE(cli->exitStatus(), QProcess::NormalExit);
    const QString err = QString::fromUtf8(cli->readAllStandardError());
    QVERIFY2(cli->exitCode() == 128 + SIGTERM, qPrintable(err));
    // Counted again after the end, because more writes may have gone out between the check above
    // and the signal.
    const int written = writesLogged(sim);
    QVERIFY2(written >= 3 && written < 20, qPrintable(err));
    // The header and one record for each write that reached the module, so nothing is claimed or
    // left out.
    QCOMPARE(parseCsv(cli->readAllStandardOutput()).size(), 1 + written);
    // Channels are written in ascending order, so the first one not written is written + 1: after
    // 7 writes it is CH8. A comma follows when more are named, a full stop when it is the last.
    QVERIFY2(err.contains(QStringLiteral("%1 of 20 written").arg(written))
                     && err.contains(QRegularExpression(
                             QStringLiteral("not written: CH%1[,.]").arg(written + 1))),
             qPrintable(err));
    // 0.5 is held as 5. The channels after the last write must still have the 0 they started with.
    for (int c = 1; c <= 20; ++c)
        QCOMPARE(simRegister(sim, regmap::Offset1 + c - 1), c <= written ? 5 : 0);
}

// The module restarts at 300 bit/s and then keeps silent (made so while the
// first request after the restart still crosses the line: 267 ms at that rate);
// a signal ends the wait with the restart told as done and the module as not
// yet found.
void TestCliCommands::restartStoppedWhileItIsAwaited()
{
    // Started without simArgs so that the simulator keeps its line timing. A request of 8 bytes at
    // 10 bits each is 80 bits, which takes 267 ms at 300 bit/s.
    SimProcess sim({ "--freeze" });
    QVERIFY(sim.started());
    // Still written at the old rate; the module goes to 300 bit/s only with the restart below.
    const CliResult slow = runCli(onSim(sim) + QStringList { "set", "baud", "300" });
    QVERIFY2(slow.exitCode == 0, qPrintable(diagnostics(slow)));
    auto cli = startCli(onSim(sim) + QStringList { "restart", "--yes", "--reconnect" });
    QByteArray err;
    // This message marks the moment after the restart and before the module is found, the only
    // time in which the test can silence it.
    QTRY_VERIFY_WITH_TIMEOUT((err += cli->readAllStandardError()).contains("reopening at"),
                             20000);
    QVERIFY(sim.command(QStringLiteral("silent on")).startsWith(QLatin1String("ok")));
    // Returns false while the process still runs, so the command must outlast a whole second of
    // silence before the signal is sent.
    QVERIFY(!cli->waitForFinished(1000)); // still asking
    QCOMPARE(::kill(pid_t(cli->processId()), SIGTERM), 0);
    QVERIFY(cli->waitForFinished(20000));
    // Adds what was written after the last poll, as the sentence checked below comes only at the
    // end.
    err += cli->readAllStandardError();
    QCOMPARE(cli->exitStatus(), QProcess::NormalExit);
    // A signal gives 128 plus its number, 143 for SIGTERM, although the process ends by a normal
    // exit and is not killed.
    QVERIFY2(cli->exitCode() == 128 + SIGTERM, (QByteArray::number(cli->exitCode()) + err + cli->readAllStandardOutput()).constData());
    QVERIFY2(err.contains("was restarted, and not yet found"), err.constData());
}

// Needs no display: the tests have no window, only an event loop for the QTRY checks and the
// module played in this process.
QTEST_GUILESS_MAIN(TestCliCommands)
#include "tst_commands.moc"
