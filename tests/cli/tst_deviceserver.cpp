// tqm2410-cli through a real serial device server: Debian's ser2net, started by
// the test with its own configuration on free 127.0.0.1 ports, in front of the
// simulator's pseudo-terminal. Its telnet(rfc2217) accepter is the peer of
// rfc2217:// (the tool sets the port's rate and format), its raw TCP accepter the
// peer of rtu+tcp:// (the bytes pass at the rate ser2net's configuration gives),
// and a plain telnet accepter a server that refuses to let its port be set. The
// simulator ignores frames sent at other settings than its module's, as a module
// at another rate would: a reply shows the port was set to the module's rate.
#include "CliHarness.h"
#include "TestSettings.h"

#include "client/line/LineFile.h"
#include "protocol/RegisterMap.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString ser2netProgram()
{
    return QStandardPaths::findExecutable(
            QStringLiteral("ser2net"),
            QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)
                    + QStringList { QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin"),
                                    QStringLiteral("/usr/bin") });
}

quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

// ser2net in the foreground, with one configuration: an accepter of each kind in
// front of one device. The device is opened when a client connects.
class Ser2net
{
public:
    // rawRate: the rate its raw TCP accepter's port is configured to.
    Ser2net(const QString &device, const QString &rawRate)
    {
        rfc2217 = freePort();
        raw = freePort();
        telnet = freePort();
        const quint16 probe = freePort();
        const QString config = m_dir.filePath(QStringLiteral("ser2net.yaml"));
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly))
            return;
        const auto connection
                = [&](const char *name, const QString &accepter, const QString &rate) {
                      return QStringLiteral("connection: &%1\n"
                                            "    accepter: %2\n"
                                            "    connector: serialdev,%3,%4n81,local\n"
                                            "    options:\n"
                                            "        kickolduser: true\n")
                              .arg(QLatin1String(name), accepter, device, rate);
                  };
        f.write(QStringLiteral("%YAML 1.1\n---\n").toUtf8());
        // Its default rate is 9600, which the rfc2217:// client sets otherwise.
        f.write(connection("rfc", QStringLiteral("telnet(rfc2217),tcp,127.0.0.1,%1").arg(rfc2217),
                           QStringLiteral("9600"))
                        .toUtf8());
        f.write(connection("raw", QStringLiteral("tcp,127.0.0.1,%1").arg(raw), rawRate).toUtf8());
        f.write(connection("tel", QStringLiteral("telnet,tcp,127.0.0.1,%1").arg(telnet),
                           QStringLiteral("9600"))
                        .toUtf8());
        // Whether it listens, asked where no device is opened.
        f.write(QStringLiteral("connection: &probe\n    accepter: tcp,127.0.0.1,%1\n"
                               "    connector: echo\n")
                        .arg(probe)
                        .toUtf8());
        f.close();
        // In the foreground, its log on stdout; no UUCP lock files (no root needed).
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(
                ser2netProgram(),
                { QStringLiteral("-d"), QStringLiteral("-u"), QStringLiteral("-c"), config });
        if (!m_process.waitForStarted(5000))
            return;
        // Listening once its accepters take a connection.
        for (int i = 0; i < 100 && !m_ready; ++i) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, probe);
            m_ready = s.waitForConnected(100);
            if (!m_ready)
                QTest::qWait(30);
        }
    }

    ~Ser2net()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    bool ready() const { return m_ready; }
    QString log() { return QString::fromUtf8(m_process.readAll()); }

    quint16 rfc2217 = 0;
    quint16 raw = 0;
    quint16 telnet = 0;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    bool m_ready = false;
};

QString rfcLink(const Ser2net &s)
{
    return QStringLiteral("rfc2217://127.0.0.1:%1").arg(s.rfc2217);
}

} // namespace

class TestCliDeviceServer : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void readAtTheModulesRate_data();
    void readAtTheModulesRate();
    void rawTcpPassesAtTheServersRate_data();
    void rawTcpPassesAtTheServersRate();
    void scanFindsARateNotTheServers();
    void assignMovesTheModulesRate();
    void refusedPortSaidInWords();

private:
    ScopedConfigHome m_config;
};

void TestCliDeviceServer::init()
{
    if (ser2netProgram().isEmpty())
        QSKIP("ser2net is not installed (scripts/setup installs it)");
}

// The port set to the line's rate and stop bits while ser2net's own is 9600 8N1;
// a line at another rate than the module's gets no answer.
void TestCliDeviceServer::readAtTheModulesRate_data()
{
    QTest::addColumn<QString>("moduleBaud");
    QTest::addColumn<QString>("moduleStopBits");
    QTest::addColumn<QString>("lineBaud");
    QTest::addColumn<QString>("lineStopBits");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("19200 at 19200") << "19200"
                                    << "1"
                                    << "19200"
                                    << "1" << 0;
    QTest::newRow("115200 2 stop bits") << "115200"
                                        << "2"
                                        << "115200"
                                        << "2" << 0;
    QTest::newRow("4800 at 4800") << "4800"
                                  << "1"
                                  << "4800"
                                  << "1" << 0;
    QTest::newRow("19200 asked at 9600") << "19200"
                                         << "1"
                                         << "9600"
                                         << "1" << 3;
    QTest::newRow("2 stop bits asked with 1") << "38400"
                                              << "2"
                                              << "38400"
                                              << "1" << 3;
}

void TestCliDeviceServer::readAtTheModulesRate()
{
    QFETCH(QString, moduleBaud);
    QFETCH(QString, moduleStopBits);
    QFETCH(QString, lineBaud);
    QFETCH(QString, lineStopBits);
    QFETCH(int, exitCode);
    SimProcess sim(simArgs({ "--baud", moduleBaud, "--stop-bits", moduleStopBits, "--log" }));
    QVERIFY(sim.started());
    Ser2net server(sim.device(), QStringLiteral("9600"));
    QVERIFY2(server.ready(), qPrintable(server.log()));
    const CliResult r
            = runCli({ "read", "--port", rfcLink(server), "--baud", lineBaud, "--stop-bits",
                       lineStopBits, "--timeout", "300", "--format", "csv" });
    QVERIFY2(r.exitCode == exitCode, qPrintable(diagnostics(r) + server.log()));
    sim.command(QStringLiteral("stations")); // its log read up to here
    if (exitCode != 0) {
        // The simulator saw the frames at the line's settings, not ser2net's own.
        const QByteArray seen = "sent at " + lineBaud.toLatin1() + " bit/s, "
                + (lineStopBits == "2" ? "2 stop bits" : "1 stop bit");
        QVERIFY2(sim.standardError().contains(seen), sim.standardError().constData());
        return;
    }
    QCOMPARE(parseCsv(r.out).size(), 21); // the header and 20 channels
    // Every frame reached the module at its settings.
    QVERIFY(requestsLogged(sim) >= 1);
    QVERIFY2(!sim.standardError().contains("ignored"), sim.standardError().constData());
}

// ser2net's raw TCP accepter as the peer of rtu+tcp://: the tool's --baud times
// the silences only; the port runs at ser2net's configured rate.
void TestCliDeviceServer::rawTcpPassesAtTheServersRate_data()
{
    QTest::addColumn<QString>("serverRate");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("server at the module's rate") << "19200" << 0;
    QTest::newRow("server at another rate") << "9600" << 3;
}

void TestCliDeviceServer::rawTcpPassesAtTheServersRate()
{
    QFETCH(QString, serverRate);
    QFETCH(int, exitCode);
    SimProcess sim(simArgs({ "--baud", "19200" }));
    QVERIFY(sim.started());
    Ser2net server(sim.device(), serverRate);
    QVERIFY2(server.ready(), qPrintable(server.log()));
    const CliResult r
            = runCli({ "read", "--port", QStringLiteral("rtu+tcp://127.0.0.1:%1").arg(server.raw),
                       "--baud", "19200", "--timeout", "300", "--format", "csv" });
    QVERIFY2(r.exitCode == exitCode, qPrintable(diagnostics(r) + server.log()));
    if (exitCode == 0)
        QCOMPARE(parseCsv(r.out).size(), 21);
}

// The scan sets the port rate by rate and finds a module at none of ser2net's,
// in its first wait at that rate: with the line's own timing, ser2net's gathering
// of the reply's bytes and the network in each wait.
void TestCliDeviceServer::scanFindsARateNotTheServers()
{
    SimProcess sim({ "--baud", "38400", "--address", "7", "--hardware-id", "4242" });
    QVERIFY(sim.started());
    Ser2net server(sim.device(), QStringLiteral("9600"));
    QVERIFY2(server.ready(), qPrintable(server.log()));
    const CliResult r = runCli({ "scan", "--ports", rfcLink(server), "--bauds",
                                 "9600,115200,57600,38400,19200", "--format", "json" });
    QVERIFY2(r.exitCode == 0, qPrintable(diagnostics(r) + server.log()));
    const QJsonArray found
            = QJsonDocument::fromJson(r.out).object().value(QStringLiteral("modules")).toArray();
    QVERIFY2(found.size() == 1, r.out.constData());
    const QJsonObject m = found[0].toObject();
    QCOMPARE(m.value("port").toString(), rfcLink(server));
    QCOMPARE(m.value("baud").toInt(), 38400);
    QCOMPARE(m.value("address").toInt(), 7);
    QCOMPARE(m.value("hardwareId").toInt(), 4242);
    QCOMPARE(m.value("late").toBool(), false);
}

// A new module at 9600 8N1 moved to the line's 19200 and its place, through the
// device server: written at 9600, found again at 19200.
void TestCliDeviceServer::assignMovesTheModulesRate()
{
    SimProcess sim(simArgs({ "--hardware-id", "900" }));
    QVERIFY(sim.started());
    Ser2net server(sim.device(), QStringLiteral("9600"));
    QVERIFY2(server.ready(), qPrintable(server.log()));
    QTemporaryDir dir;
    client::Line line;
    line.link.port = rfcLink(server);
    line.link.baud = 19200;
    client::LineModule m;
    m.name = QStringLiteral("M3");
    m.address = 12;
    line.modules << m;
    const QString file = dir.filePath(QStringLiteral("line.json"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(client::LineFileBytes(line));
    }
    const CliResult r = runCli({ "assign", "--line", file, "--module", "M3" });
    QVERIFY2(r.exitCode == 0, qPrintable(diagnostics(r) + server.log()));
    QVERIFY2(r.out.contains("station 12, 19200 bit/s 8N1"), r.out.constData());
    const auto reg = [&](quint16 at) {
        return sim.command(QStringLiteral("get %1").arg(at)).section(QLatin1Char(' '), -1).toInt();
    };
    QCOMPARE(reg(regmap::StationAddress), 12);
    QCOMPARE(client::ModuleBaudRates().value(reg(regmap::BaudCode)), 19200);
    // And read at its new place through the same link.
    const CliResult again = runCli({ "read", "--line", file, "--format", "csv" });
    QVERIFY2(again.exitCode == 0, qPrintable(diagnostics(again)));
}

// A telnet port without RFC 2217 refuses the option: said in words, as a fault of
// the port (exit 2), before any request goes out.
void TestCliDeviceServer::refusedPortSaidInWords()
{
    SimProcess sim(simArgs({ "--log" }));
    QVERIFY(sim.started());
    Ser2net server(sim.device(), QStringLiteral("9600"));
    QVERIFY2(server.ready(), qPrintable(server.log()));
    const CliResult r = runCli(
            { "read", "--port", QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.telnet) });
    QVERIFY2(r.exitCode == 2, qPrintable(diagnostics(r)));
    QVERIFY2(r.err.contains("does not let its port be set"), r.err.constData());
    QVERIFY2(r.err.contains(QStringLiteral("127.0.0.1:%1").arg(server.telnet).toUtf8()),
             r.err.constData());
    // The scan too: no rate there, said once for the port, and nothing asked.
    const CliResult scan = runCli({ "scan", "--ports",
                                    QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.telnet),
                                    "--format", "json" });
    QVERIFY2(scan.exitCode == 2, qPrintable(diagnostics(scan)));
    const QJsonObject o = QJsonDocument::fromJson(scan.out).object();
    QVERIFY2(o.value("modules").toArray().isEmpty(), scan.out.constData());
    QVERIFY2(scan.err.count("tqm2410-cli: The device server did not set its port as asked: "
                            "rfc2217://127.0.0.1:")
                     == 1,
             scan.err.constData());
    QVERIFY2(scan.err.contains("does not let its port be set"), scan.err.constData());
    sim.command(QStringLiteral("stations"));
    QCOMPARE(requestsLogged(sim), 0);
}

QTEST_GUILESS_MAIN(TestCliDeviceServer)
#include "tst_deviceserver.moc"
