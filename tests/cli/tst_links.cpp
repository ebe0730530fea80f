// The command line over network links, against peers on 127.0.0.1 only: the
// simulator's Modbus TCP gateway (--tcp) and an independent Modbus TCP server
// (pymodbus). Reads, backup and diff, a scan of a few unit ids, gateway
// exceptions, a refused connection, a connection dropped while watching, and
// links that are malformed.
#include "CliHarness.h"
#include "HangingListener.h"

#include "client/line/LineFile.h"
#include "protocol/RegisterMap.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// pymodbus_server.py in tests/fixtures: units 1 and 2 unless told, registers as
// the script sets them (CH c of unit u reads 20.0 + u + (c - 1) / 10 degrees).
class PymodbusServer
{
public:
    // Blocks until the script has printed its first line, which is taken as the link. On a failed
    // start, an early exit or 20 seconds of silence the link stays empty, so a test checks link()
    // before using it and shows error() when it is not as expected.
    explicit PymodbusServer(const QString &units = QStringLiteral("1,2"))
    {
        m_process.setProgram(QStringLiteral("/usr/bin/python3"));
        m_process.setArguments({ QStringLiteral(TQM_PYMODBUS_SERVER), "--units", units });
        m_process.start();
        // Returning here leaves m_link empty, the one sign of failure the caller gets.
        if (!m_process.waitForStarted(10000))
            return;
        QElapsedTimer timer;
        timer.start();
        // Waits in steps of 200 ms for a whole line. The state check ends the wait at once when
        // the script dies, for example on a failed import, instead of using up the 20 seconds.
        while (!m_process.canReadLine() && timer.elapsed() < 20000
               && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(200);
        m_link = QString::fromUtf8(m_process.readLine()).trimmed();
    }
    ~PymodbusServer()
    {
        // Gives the script end of file on its standard input and 5 seconds to end by itself before
        // it is killed.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        // Collects the process after a kill, so that QProcess is not destroyed while its child
        // still runs. After a normal end it returns at once.
        m_process.waitForFinished(5000);
    }
    QString link() const { return m_link; }
    // Reading takes the text out of the buffer: a second call returns just what has arrived since.
    QString error() { return QString::fromUtf8(m_process.readAllStandardError()); }

private:
    QProcess m_process;
    QString m_link;
};

// Output that is not JSON, or whose top level is an array, gives an empty object. A lookup in it
// then yields an empty list, and the test fails on the size it compares rather than on a bad
// access.
QJsonObject json(const CliResult &r)
{
    return QJsonDocument::fromJson(r.out).object();
}

// A port of 127.0.0.1 where nothing listens (it did a moment ago).
quint16 closedPort()
{
    QTcpServer server;
    // Port 0 lets the system pick a free port, so tests running side by side don't collide. A
    // result of 0 tells the caller that listening failed.
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// The status column of a watch recording.
QStringList statuses(const QString &path)
{
    // Opened afresh at each call, because droppedWhileWatching polls the file while the command is
    // still adding rows. A file that isn't there yet counts as no rows.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QList<QStringList> records = parseCsv(f.readAll());
    QStringList out;
    qsizetype column = -1;
    for (const QStringList &r : records) {
        // Records before the heading, the one whose first cell is "time", are skipped. The column
        // is looked up by name, so it may move without breaking the tests.
        if (column < 0) {
            if (r.value(0) == QLatin1String("time"))
                column = r.indexOf(QLatin1String("status"));
            continue;
        }
        // value() gives an empty string for a row too short to have the column, where an index
        // would be out of range.
        out << r.value(column);
    }
    return out;
}

} // namespace

// QtTest runs the private slots in the order declared, initTestCase first. A slot ending in _data
// fills the table for the slot of the same name without it, which then runs once per row. Each
// test starts its own peers, so the temporary folder is the one thing they share.
class TestCliLinks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readOverModbusTcp();
    void readFromPymodbus();
    void backupAndDiff();
    void scanFewUnitIds_data();
    void scanFewUnitIds();
    void gatewayExceptions_data();
    void gatewayExceptions();
    void refusedConnection_data();
    void refusedConnection();
    void malformedLink_data();
    void malformedLink();
    void overRtuTcp();
    void networkLoadedOnlyForALink_data();
    void networkLoadedOnlyForALink();
    void lineFileOverALink_data();
    void lineFileOverALink();
    void droppedWhileWatching_data();
    void droppedWhileWatching();

private:
    // Shared by all tests and removed with the object. File names must therefore differ between
    // tests and, where a file is written, between rows: they carry the port or the mode for that.
    QTemporaryDir m_dir;
};

void TestCliLinks::initTestCase()
{
    // A failure in initTestCase makes QtTest skip the other tests, so a missing folder or
    // interpreter is told once.
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFile::exists(QStringLiteral("/usr/bin/python3")), "scripts/setup installs python3");
}

void TestCliLinks::readOverModbusTcp()
{
    // The values the command reads are compared with ones asked of the simulator afterwards, hence
    // --freeze: they must not move in between. The link comes from device(), so no port is fixed
    // here.
    SimProcess sim { { "--tcp", "0", "--stations", "1,2", "--freeze" } };
    QVERIFY2(sim.started(), sim.standardError().constData());
    const CliResult r = runCli({ "read", "--port", sim.device(), "--address", "2", "--format", "json" });
    QVERIFY2(r.exitCode == 0, qPrintable(diagnostics(r)));
    const QJsonArray channels = json(r).value("channels").toArray();
    QCOMPARE(channels.size(), 20);
    for (int c = 1; c <= 20; ++c) {
        // Channels lie in consecutive registers: CH1 at Temperature1, CH20 at Temperature1 + 19.
        // The reply is the register and its value with a space between, so the part after the
        // space is the number.
        const QString reply = sim.stationCommand(2, QStringLiteral("get %1").arg(regmap::Temperature1 + c - 1));
        const int tenths = reply.section(' ', 1).toInt();
        const QJsonObject ch = channels.at(c - 1).toObject();
        // Compared as whole tenths: a value such as 21.3 has no exact double, and rounding after
        // the multiplication removes that error.
        QCOMPARE(qRound(ch.value("celsius").toDouble() * 10), tenths);
    }
    // The station's own: its hardware id differs from station 1's.
    const CliResult id1 = runCli({ "get", "id", "--port", sim.device(), "--format", "json" });
    const CliResult id2 = runCli({ "get", "id", "--port", sim.device(), "--address", "2",
                                   "--format", "json" });
    QVERIFY2(id1.exitCode == 0 && id2.exitCode == 0, qPrintable(diagnostics(id2)));
    // Were the unit id lost on the way, both commands would reach the same station and print the
    // same id.
    QVERIFY(id1.out != id2.out);
}

void TestCliLinks::readFromPymodbus()
{
    PymodbusServer server;
    QVERIFY2(server.link().startsWith("tcp://127.0.0.1:"), qPrintable(server.error()));
    for (int unit : { 1, 2 }) {
        const CliResult r = runCli({ "read", "--port", server.link(), "--address",
                                     QString::number(unit), "--format", "json" });
        QVERIFY2(r.exitCode == 0, qPrintable(diagnostics(r)));
        const QJsonArray channels = json(r).value("channels").toArray();
        QCOMPARE(channels.size(), 20);
        // Expected values are in tenths of a degree and follow the script's formula. For CH4 of
        // unit 2 that is 200 + 20 + 3 = 223, or 22.3 degrees. A wrong unit is off by 10 and a
        // wrong channel by its distance, so a mix-up of either kind shows.
        for (int c = 1; c <= 20; ++c)
            QCOMPARE(qRound(channels.at(c - 1).toObject().value("celsius").toDouble() * 10),
                     200 + 10 * unit + c - 1);
    }
}

void TestCliLinks::backupAndDiff()
{
    SimProcess sim { { "--tcp", "0", "--stations", "1,2" } };
    QVERIFY2(sim.started(), sim.standardError().constData());
    PymodbusServer server;
    QVERIFY2(!server.link().isEmpty(), qPrintable(server.error()));
    // The same steps run against both servers. The text after the last colon of the link is its
    // port, which keeps the two backup files apart.
    for (const QString &link : { sim.device(), server.link() }) {
        const QString file = m_dir.filePath(QStringLiteral("backup-%1.json").arg(link.section(':', -1)));
        const QStringList on { "--port", link, "--address", "2" };
        const CliResult backup = runCli(on + QStringList { "backup", "--output", file });
        QVERIFY2(backup.exitCode == 0, qPrintable(diagnostics(backup)));
        // Must come before the change below: it shows that a fresh backup matches its module, so
        // the later exit code 5 can be put down to the new offset.
        const CliResult same = runCli(on + QStringList { "diff", file });
        QVERIFY2(same.exitCode == 0, qPrintable(diagnostics(same)));
        const CliResult set = runCli(on + QStringList { "set", "offset", "1.5", "--channel", "3" });
        QVERIFY2(set.exitCode == 0, qPrintable(diagnostics(set)));
        const CliResult differs = runCli(on + QStringList { "diff", file, "--format", "json" });
        QVERIFY2(differs.exitCode == 5, qPrintable(diagnostics(differs)));
        QVERIFY2(differs.out.contains("offset"), qPrintable(diagnostics(differs)));
    }
    // Only station 2 was changed.
    QCOMPARE(sim.stationCommand(2, "get 0x02FA"), QString("0x02FA 15"));
    // Offsets are held in tenths, so the 1.5 set on channel 3 reads back as 15. Station 1 still at
    // 0 shows that the write went to the addressed unit alone.
    QCOMPARE(sim.stationCommand(1, "get 0x02FA"), QString("0x02FA 0"));
}

void TestCliLinks::scanFewUnitIds_data()
{
    QTest::addColumn<bool>("pymodbus");
    QTest::addColumn<QString>("units"); // where modules are
    QTest::addColumn<QString>("range");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("sim 1,3 in 1-5") << false << "1,3" << "1-5" << QStringList { "1", "3" };
    // Modules exist, but outside the range scanned: the list must be empty and the exit code 3.
    QTest::newRow("sim none in 4-9") << false << "1,3" << "4-9" << QStringList();
    QTest::newRow("pymodbus 2,4 in 1-6") << true << "2,4" << "1-6" << QStringList { "2", "4" };
}

void TestCliLinks::scanFewUnitIds()
{
    QFETCH(bool, pymodbus);
    QFETCH(QString, units);
    QFETCH(QString, range);
    QFETCH(QStringList, found);
    // Held by pointers so that just the peer this row needs is started, yet lives until the end of
    // the test, past the block that creates it.
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<PymodbusServer> server;
    QString link;
    if (pymodbus) {
        server = std::make_unique<PymodbusServer>(units);
        link = server->link();
    } else {
        // Every unit id without a module gets exception 0B, as from a gateway.
        sim = std::make_unique<SimProcess>(QStringList { "--tcp", "0", "--stations", units });
        link = sim->device();
    }
    QVERIFY(!link.isEmpty());
    const CliResult r = runCli({ "scan", "--port", link, "--addresses", range, "--all",
                                 "--format", "csv" });
    // A scan that finds nothing ends with 3, the code gatewayExceptions expects for a unit that
    // doesn't answer.
    QVERIFY2(r.exitCode == (found.isEmpty() ? 3 : 0), qPrintable(diagnostics(r)));
    // The first record is the heading. In the rest, column 0 is the link, 2 and 3 the rate and
    // format, 4 the address and 5 the hardware id.
    const QList<QStringList> rows = parseCsv(r.out).mid(1);
    QStringList addresses;
    for (const QStringList &row : rows) {
        addresses << row.value(4);
        QCOMPARE(row.value(0), link);
        QCOMPARE(row.value(2), QString()); // the rate and format are the gateway's
        QCOMPARE(row.value(3), QString());
        QVERIFY2(!row.value(5).isEmpty(), "each module found names its hardware id");
    }
    // Compares order as well as content: the modules must be listed by rising address, without
    // duplicates.
    QCOMPARE(addresses, found);
}

void TestCliLinks::gatewayExceptions_data()
{
    QTest::addColumn<QString>("missing");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("words");
    // Exception 0B means the gateway works but the module behind it is silent, so it shares exit
    // code 3 with no answer at all. Exception 0A means there is no way through the gateway and
    // shares exit code 2 with a refused connection.
    QTest::newRow("0B") << "0b" << 3 << "target device failed to respond";
    QTest::newRow("0A") << "0a" << 2 << "gateway path unavailable";
    QTest::newRow("no answer") << "silent" << 3 << "No answer";
}

void TestCliLinks::gatewayExceptions()
{
    QFETCH(QString, missing);
    QFETCH(int, exitCode);
    QFETCH(QString, words);
    SimProcess sim { { "--tcp", "0", "--missing-unit", missing } };
    QVERIFY2(sim.started(), sim.standardError().constData());
    // The short timeout keeps the silent row quick, since there the command has nothing but the
    // timeout to go by.
    const CliResult r = runCli({ "read", "--port", sim.device(), "--address", "9", "--timeout", "300" });
    QVERIFY2(r.exitCode == exitCode, qPrintable(diagnostics(r)));
    QVERIFY2(QString::fromUtf8(r.err).contains(words), qPrintable(diagnostics(r)));
    // An error belongs on stderr alone, so a script reading stdout never takes it for data.
    QVERIFY(r.out.isEmpty());
}

void TestCliLinks::refusedConnection_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("hangs"); // a gateway slow to accept, else a closed port
    QTest::newRow("Modbus TCP") << "tcp" << false;
    QTest::newRow("RTU over TCP") << "rtu+tcp" << false;
    QTest::newRow("Modbus TCP hangs") << "tcp" << true;
    QTest::newRow("RTU over TCP hangs") << "rtu+tcp" << true;
}

void TestCliLinks::refusedConnection()
{
    QFETCH(QString, scheme);
    QFETCH(bool, hangs);
    HangingListener hanging;
    QVERIFY(hanging.ready());
    // Both kinds of peer are prepared in every row, and the row then picks one. The closed port is
    // found while the hanging listener holds its own, so the two cannot be the same.
    const quint16 port = closedPort();
    QVERIFY(port > 0);
    const QString link = hangs ? hanging.link(scheme)
                               : QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port);
    QElapsedTimer timer;
    timer.start();
    // A timeout far longer than a refusal takes: the refusal is told at once.
    const CliResult r = runCli({ "read", "--port", link, "--timeout", hangs ? "300" : "20000" });
    const qint64 ms = timer.elapsed();
    QVERIFY2(r.exitCode == 2, qPrintable(diagnostics(r)));
    // The cause once, with the link once, and no serial port.
    const QString err = QString::fromUtf8(r.err);
    QVERIFY2(err.count(hangs ? "No connection within the timeout" : "Connection refused") == 1,
             qPrintable(diagnostics(r)));
    QVERIFY2(err.count(link) == 1 && !err.contains("serial port"), qPrintable(diagnostics(r)));
    // The limit lies below the 20 second timeout of the refused rows. A command that noticed the
    // refusal only when its timeout ran out would take at least 20000 ms and fail here. The
    // hanging rows wait 300 ms and have ample room.
    QVERIFY2(ms < 15000, qPrintable(QString::number(ms)));
}

void TestCliLinks::malformedLink_data()
{
    QTest::addColumn<QString>("link");
    // A part of the message expected on stderr, enough to tell which rule the link broke.
    QTest::addColumn<QString>("why");
    QTest::newRow("unknown kind") << "udp://127.0.0.1:502"
                                  << "tcp://, rtu+tcp:// or rfc2217://";
    QTest::newRow("no host") << "tcp://:502" << "host is missing";
    QTest::newRow("port 0") << "tcp://127.0.0.1:0" << "1 to 65535";
    QTest::newRow("port too big") << "tcp://127.0.0.1:65536" << "1 to 65535";
    QTest::newRow("port not a number") << "tcp://127.0.0.1:50x" << "1 to 65535";
    QTest::newRow("bad IPv4") << "tcp://127.0.0.256" << "no IPv4 address";
    QTest::newRow("bad name") << "tcp://gate_way" << "no host name";
    // Without brackets the final 502 could be the port or the last group of the address.
    QTest::newRow("IPv6 without brackets") << "tcp://::1:502" << "brackets";
    QTest::newRow("bad IPv6") << "tcp://[::g]:502" << "no IPv6 address";
    QTest::newRow("path after the port") << "tcp://127.0.0.1:502/x" << "1 to 65535";
    QTest::newRow("rtu+tcp without a port") << "rtu+tcp://127.0.0.1" << "needs a port";
}

void TestCliLinks::malformedLink()
{
    QFETCH(QString, link);
    QFETCH(QString, why);
    // The rows share this name, which works because none of them may create the file. One left
    // behind by a row would make the following rows fail too.
    const QString file = m_dir.filePath(QStringLiteral("malformed.json"));
    // A backup is used because it would write a file: the link must be rejected before the output
    // is created. Exit code 1 sets a malformed link apart from one that is well formed but can't
    // be reached, which gives 2.
    const CliResult r = runCli({ "backup", "--port", link, "--output", file });
    QVERIFY2(r.exitCode == 1, qPrintable(diagnostics(r)));
    QVERIFY2(QString::fromUtf8(r.err).contains(why), qPrintable(diagnostics(r)));
    QVERIFY(!QFile::exists(file));
}

// Qt Network and its dozen libraries come with the network module, which only a
// link loads: a read on a serial port starts without them (and any read without
// libmosquitto, which only MQTT loads).
void TestCliLinks::networkLoadedOnlyForALink_data()
{
    QTest::addColumn<QStringList>("simulator");
    QTest::addColumn<bool>("network");
    QTest::newRow("serial port") << QStringList { "--freeze" } << false;
    QTest::newRow("tcp://") << QStringList { "--tcp", "0", "--freeze" } << true;
    QTest::newRow("rtu+tcp://") << QStringList { "--rtu-tcp", "0", "--freeze" } << true;
}

void TestCliLinks::networkLoadedOnlyForALink()
{
    QFETCH(QStringList, simulator);
    QFETCH(bool, network);
    SimProcess sim { simulator };
    QVERIFY2(sim.started(), sim.standardError().constData());
    // The dynamic loader names each library it loads on stderr.
    qputenv("LD_DEBUG", "files");
    // The variable is set in this process and inherited by the command. The simulator was started
    // before that, so its own stderr stays free of loader lines. The serial row goes through
    // link(), the network rows through device().
    const CliResult r = runCli({ "read", "--port", network ? sim.device() : sim.link() });
    // Unset before the first check, because a failing check returns from the test. Left set, it
    // would flood the stderr of every later command, which other tests search for messages.
    qunsetenv("LD_DEBUG");
    QVERIFY2(r.exitCode == 0, qPrintable(diagnostics(r)));
    // Proves that the loader's lines were captured. Without it, the checks that a library is
    // absent would also pass on an empty stderr.
    QVERIFY2(r.err.contains("file=libQt6Core.so"), r.err.left(2000).constData());
    // Compared with the flag, so it works both ways: the module must be loaded for a link and must
    // not be for a serial port.
    QCOMPARE(r.err.contains("tqm2410-net.so"), network);
    QCOMPARE(r.err.contains("file=libQt6Network.so"), network);
    // Nor MQTT's library (and the TLS libraries it brings) without --mqtt.
    QVERIFY(!r.err.contains("libmosquitto"));
}

void TestCliLinks::overRtuTcp()
{
    // The device server's line at 115200 bit/s, with its timing.
    SimProcess sim { { "--rtu-tcp", "0", "--stations", "1,3", "--baud", "115200", "--freeze" } };
    QVERIFY2(sim.started(), sim.standardError().constData());
    const QStringList on { "--port", sim.device(), "--baud", "115200", "--address", "3" };
    const CliResult r = runCli(on + QStringList { "read", "--format", "json" });
    QVERIFY2(r.exitCode == 0, qPrintable(diagnostics(r)));
    const QJsonArray channels = json(r).value("channels").toArray();
    QCOMPARE(channels.size(), 20);
    // CH7 is register Temperature1 + 6 and, counting from 0, entry 6 of the channels.
    const int ch7 = sim.stationCommand(3, QStringLiteral("get %1").arg(regmap::Temperature1 + 6))
                            .section(' ', 1)
                            .toInt();
    QCOMPARE(qRound(channels.at(6).toObject().value("celsius").toDouble() * 10), ch7);

    const QString file = m_dir.filePath(QStringLiteral("rtu-tcp.json"));
    // The order matters: back up, find no difference, change one setting, then find it. The second
    // diff must give 5 because of that change alone.
    QCOMPARE(runCli(on + QStringList { "backup", "--output", file }).exitCode, 0);
    QCOMPARE(runCli(on + QStringList { "diff", file }).exitCode, 0);
    QCOMPARE(runCli(on + QStringList { "set", "error-output", "-5", "--channel", "2" }).exitCode, 0);
    QCOMPARE(runCli(on + QStringList { "diff", file }).exitCode, 5);

    // Doesn't use the common options, since those name station 3, and the scan has to find both
    // stations by itself.
    const CliResult scan = runCli({ "scan", "--port", sim.device(), "--bauds", "115200",
                                    "--addresses", "1-5", "--all", "--format", "csv" });
    QVERIFY2(scan.exitCode == 0, qPrintable(diagnostics(scan)));
    QStringList addresses;
    for (const QStringList &row : parseCsv(scan.out).mid(1))
        addresses << row.value(4);
    QCOMPARE(addresses, QStringList({ "1", "3" }));

    // A damaged frame is told as on a local line, and nothing is shown for it.
    QCOMPARE(sim.stationCommand(3, "corrupt on"), QString("ok corrupt on"));
    const CliResult damaged = runCli(on + QStringList { "read" });
    QVERIFY2(damaged.exitCode == 3, qPrintable(diagnostics(damaged)));
    // The exit code alone would not show that a damaged value was printed before the error, so the
    // output is searched for the first channel too.
    QVERIFY(!damaged.out.contains("CH1"));
}

void TestCliLinks::lineFileOverALink_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("Modbus TCP") << "--tcp";
    QTest::newRow("RTU over TCP") << "--rtu-tcp";
}

// A line file whose port is a link: every module read at its own station.
void TestCliLinks::lineFileOverALink()
{
    QFETCH(QString, mode);
    SimProcess sim { { mode, "0", "--stations", "1,2,5", "--no-line-timing", "--freeze" } };
    QVERIFY2(sim.started(), sim.standardError().constData());
    client::Line line;
    line.name = QStringLiteral("Cabinet 2");
    line.link.port = sim.device();
    // The gap between 2 and 5 makes position and station differ: the third module is station 5.
    // Code that counted positions instead of using the address would be found out.
    for (int a : { 1, 2, 5 }) {
        client::LineModule m;
        m.name = QStringLiteral("M%1").arg(a);
        m.address = a;
        line.modules << m;
    }
    const QString file = m_dir.filePath(QStringLiteral("line%1.json").arg(mode));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Written by the program's own line file code, so the test follows the format when it changes.
    f.write(client::LineFileBytes(line));
    // Closing writes out what is still buffered. The command is another process and would
    // otherwise see a short or empty file.
    f.close();
    const CliResult r = runCli({ "read", "--line", file, "--format", "json" });
    QVERIFY2(r.exitCode == 0, qPrintable(diagnostics(r)));
    // With a line file the top level is an array with one object per module, so the json() helper,
    // which returns an object, can't be used.
    const QJsonArray modules = QJsonDocument::fromJson(r.out).array();
    QCOMPARE(modules.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject m = modules.at(i).toObject();
        const int station = m.value("station").toInt();
        // Results must come in the order of the line file, each with its own station.
        QCOMPARE(station, QList<int>({ 1, 2, 5 }).at(i));
        const int tenths = sim.stationCommand(station, QStringLiteral("get %1").arg(regmap::Temperature1))
                                   .section(' ', 1)
                                   .toInt();
        QCOMPARE(qRound(m.value("channels").toArray().at(0).toObject().value("celsius").toDouble()
                        * 10),
                 tenths);
    }
}

void TestCliLinks::droppedWhileWatching_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("Modbus TCP") << "--tcp";
    QTest::newRow("RTU over TCP") << "--rtu-tcp";
}

void TestCliLinks::droppedWhileWatching()
{
    QFETCH(QString, mode);
    // Held by a pointer because the test ends this simulator midway and starts another in its
    // place. No --freeze is needed, as statuses are compared and not temperatures.
    auto sim = std::make_unique<SimProcess>(QStringList { mode, "0" });
    QVERIFY2(sim->started(), sim->standardError().constData());
    const QString link = sim->device();
    const QString file = m_dir.filePath(QStringLiteral("watch%1.csv").arg(mode));
    auto cli = startCli({ "watch", "--port", link, "--interval", "0.1", "--timeout", "500",
                          "--output", file });
    // Two good rows show that watching is under way before the connection is cut. The file is
    // polled while the command runs, so rows must reach it as they are made.
    QTRY_VERIFY_WITH_TIMEOUT(statuses(file).count("ok") >= 2, 20000);

    // The gateway drops the connection: the loss is a row, the link comes back.
    QCOMPARE(sim->command("drop"), QString("ok drop"));
    QTRY_VERIFY_WITH_TIMEOUT(statuses(file).contains("reopened"), 20000);
    // Marks where the second part begins. The first "reopened" is already in the file, so it lies
    // before this index: with ok, ok, connection lost, reopened the value is 4. Searches from here
    // on can't find the first return again.
    const qsizetype firstBack = statuses(file).size();

    // The gateway goes away and comes back on the same port.
    sim.reset();
    // Destroying the simulator closes its port. Two refused rows show that the command keeps
    // trying after a failed attempt.
    QTRY_VERIFY_WITH_TIMEOUT(statuses(file).mid(firstBack).count("connection refused") >= 2, 20000);
    // The part of the link after "//" is the host and port, given in place of 0 so that the new
    // simulator listens where the running command still tries to connect.
    sim = std::make_unique<SimProcess>(QStringList { mode, link.section("//", 1) });
    QVERIFY2(sim->started(), sim->standardError().constData());
    QTRY_VERIFY_WITH_TIMEOUT(statuses(file).mid(firstBack).contains("reopened")
                                     && statuses(file).mid(firstBack).count("ok") >= 2,
                             20000);
    // Asks the command to end, as a user stopping a watch would. It must finish in order and
    // report success despite the two losses.
    cli->terminate();
    QVERIFY(cli->waitForFinished(10000));
    QCOMPARE(cli->exitCode(), 0);

    // Read once, after the command has ended, so all checks below see the same finished recording.
    const QStringList s = statuses(file);
    const qsizetype lost = s.indexOf("connection lost");
    const qsizetype back = s.indexOf("reopened");
    // indexOf gives -1 for a status that is missing, which fails here as well. A loss at 0 would
    // mean that no good row came before it.
    QVERIFY2(lost > 0 && back > lost, qPrintable(s.join(", ")));
    for (qsizetype i = 0; i < lost; ++i)
        QCOMPARE(s[i], QStringLiteral("ok"));
    // Then the second loss: lost (or refused at once), refused while away, back.
    const QStringList second = s.mid(firstBack);
    const qsizetype again = second.indexOf("reopened");
    // Above 0, since at least one row of the loss has to come before the return.
    QVERIFY2(again > 0, qPrintable(s.join(", ")));
    for (qsizetype i = 0; i < again; ++i)
        QVERIFY2(second[i] == "ok" || second[i] == "connection lost"
                         || second[i] == "connection refused",
                 qPrintable(s.join(", ")));
    // Nothing but good rows may follow the second return, so a further loss or another "reopened"
    // fails the test.
    for (qsizetype i = again + 1; i < second.size(); ++i)
        QCOMPARE(second[i], QStringLiteral("ok"));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestCliLinks)
#include "tst_links.moc"
