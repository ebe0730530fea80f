// Commands stopped by SIGINT or SIGTERM once they sent something, as a process
// against the simulator: the exchange on the line ends, what was done and what
// not is said, no file is left of a backup or report not read whole, and the
// exit is 128 + the signal.
#include "CliHarness.h"
#include "TestSettings.h"

#include "client/line/LineFile.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// Each reply this late: a request is surely on the line when the signal comes
// right after the simulator heard it.
constexpr int DelayMs = 300;

// Modules M1, M2 and M5 at their stations.
QString writeLine(const QTemporaryDir &dir, const QString &port)
{
    client::Line line;
    line.name = QStringLiteral("Kiln");
    line.link.port = port;
    for (int a : { 1, 2, 5 }) {
        client::LineModule m;
        m.name = QStringLiteral("M%1").arg(a);
        m.address = a;
        line.modules << m;
    }
    const QString path = dir.filePath(QStringLiteral("line.json"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(client::LineFileBytes(line));
    return path;
}

} // namespace

class TestCliStops : public QObject
{
    Q_OBJECT
    ScopedConfigHome config;

private slots:
    void stoppedMidCommand_data();
    void stoppedMidCommand();
    void scanStopped_data();
    void scanStopped();
};

// {PORT} the simulator, {LINE} a line file of M1, M2, M5, {FILE} a backup of the
// module, {DIR} a folder of the line's backups, {OUT} a path that must stay absent.
void TestCliStops::stoppedMidCommand_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("heard"); // requests the simulator heard before the signal
    QTest::addColumn<QString>("told"); // a pattern of stderr
    QTest::addColumn<int>("writes");

    const struct
    {
        const char *name;
        QStringList args;
        int heard;
        const char *told;
        int writes = 0; // that reach the module
    } commands[] {
        { "read", { "read", "--port", "{PORT}" }, 1, "nothing was read\\." },
        { "read --channel", { "read", "--port", "{PORT}", "--channel", "4" }, 1,
          "nothing was read\\." },
        { "get --channel all",
          { "get", "offset", "--port", "{PORT}", "--channel", "all", "--format", "csv" }, 3,
          "(\\d+) of 20 read; not read: CH\\d+" },
        { "backup", { "backup", "--port", "{PORT}", "--output", "{OUT}" }, 1,
          "no backup was written\\." },
        { "report", { "report", "--port", "{PORT}", "--output", "{OUT}.html" }, 1,
          "no report was written\\." },
        { "diff", { "diff", "{FILE}", "--port", "{PORT}" }, 1, "nothing was compared\\." },
        { "restore", { "restore", "{FILE}", "--port", "{PORT}" }, 1, "nothing was written\\." },
        { "restart", { "restart", "--yes", "--reconnect", "--port", "{PORT}" }, 1,
          "the module was not restarted\\." },
        // Its configuration read (four requests), the restart on the line.
        { "restart, sent", { "restart", "--yes", "--reconnect", "--port", "{PORT}" }, 5,
          "the module restarts, and was not looked for at its new settings\\.", 1 },
        { "read --line", { "read", "--line", "{LINE}", "--format", "csv" }, 2,
          "(\\d) of 3 modules read; not read: (M\\d(, )?)+\\." },
        { "report --line", { "report", "--line", "{LINE}", "--output", "{OUT}.html" }, 2,
          "no report was written; read: .*; not read: M" },
        { "assign", { "assign", "--line", "{LINE}", "--module", "M2", "--from-address", "1" },
          1, "nothing was written\\." },
        { "diff --line", { "diff", "--line", "{LINE}", "{DIR}" }, 1,
          "(\\d) of 3 modules compared; not compared: M" },
    };
    for (const auto &c : commands) {
        for (int signal : { SIGINT, SIGTERM }) {
            QTest::addRow("%s, %s", c.name, signal == SIGINT ? "SIGINT" : "SIGTERM")
                    << c.args << signal << c.heard << QString::fromLatin1(c.told) << c.writes;
        }
    }
}

void TestCliStops::stoppedMidCommand()
{
    QFETCH(QStringList, args);
    QFETCH(int, signal);
    QFETCH(int, heard);
    QFETCH(QString, told);
    QFETCH(int, writes);
    const bool overLine = args.contains(QStringLiteral("{LINE}"));
    SimProcess sim(simArgs({ "--log", "--stations", overLine ? "1,2,5" : "1" }));
    QVERIFY(sim.started());
    QTemporaryDir dir;
    const QString line = writeLine(dir, sim.link());
    const QString file = dir.filePath(QStringLiteral("module.json"));
    const QString backups = dir.filePath(QStringLiteral("backups"));
    const QString out = dir.filePath(QStringLiteral("out"));
    // The files the command reads, taken while the module answers at once.
    if (args.contains(QStringLiteral("{FILE}"))) {
        const CliResult b = runCli(onSim(sim) + QStringList { "backup", "--output", file });
        QVERIFY2(b.exitCode == 0, qPrintable(diagnostics(b)));
    }
    if (args.contains(QStringLiteral("{DIR}"))) {
        QVERIFY(QDir().mkpath(backups));
        const CliResult b = runCli({ "backup", "--line", line, "--output-dir", backups });
        QVERIFY2(b.exitCode == 0, qPrintable(diagnostics(b)));
    }
    for (int station : overLine ? QList<int> { 1, 2, 5 } : QList<int> { 1 }) {
        QVERIFY(sim.stationCommand(station, QStringLiteral("delay %1").arg(DelayMs))
                        .startsWith(QLatin1String("ok")));
    }
    const int before = requestsLogged(sim);
    for (QString &a : args) {
        a.replace(QStringLiteral("{PORT}"), sim.link())
                .replace(QStringLiteral("{LINE}"), line)
                .replace(QStringLiteral("{FILE}"), file)
                .replace(QStringLiteral("{DIR}"), backups)
                .replace(QStringLiteral("{OUT}"), out);
    }
    args << QStringLiteral("--timeout") << QStringLiteral("5000");
    auto cli = startCli(args);
    QTRY_VERIFY_WITH_TIMEOUT(requestsLogged(sim) >= before + heard, 20000);
    QCOMPARE(::kill(pid_t(cli->processId()), signal), 0);
    QVERIFY(cli->waitForFinished(20000));
    QCOMPARE(cli->exitStatus(), QProcess::NormalExit);
    const QString err = QString::fromUtf8(cli->readAllStandardError());
    const QByteArray printed = cli->readAllStandardOutput();
    QVERIFY2(cli->exitCode() == 128 + signal,
             qPrintable(QString::number(cli->exitCode()) + QLatin1Char(' ') + err));
    const QRegularExpressionMatch said
            = QRegularExpression(QStringLiteral("stopped by a signal: (?:.* )?") + told).match(err);
    QVERIFY2(said.hasMatch(), qPrintable(err));
    // What was done is printed: a row for each value or module said to be read.
    if (args.contains(QStringLiteral("csv")))
        QCOMPARE(parseCsv(printed).size() - 1, said.captured(1).toInt());
    // None of these writes to the module before it has read it whole; a
    // restart on the line is told as sent.
    QCOMPARE(writesLogged(sim), writes);
    // Nothing is left of a file not read whole, nor a file beside it.
    QVERIFY(!QFile::exists(out));
    QVERIFY(!QFile::exists(out + QStringLiteral(".html")));
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    QVERIFY2(left.size() <= 2, qPrintable(left.join(QLatin1Char(' '))));
}

void TestCliStops::scanStopped_data()
{
    QTest::addColumn<bool>("link");
    QTest::addColumn<int>("signal");
    for (bool link : { false, true }) {
        for (int signal : { SIGINT, SIGTERM })
            QTest::addRow("%s, %s", link ? "link" : "line", signal == SIGINT ? "SIGINT" : "SIGTERM")
                    << link << signal;
    }
}

// A scan that found a module and waits at the next step of its plan: the module
// is printed, the stop told, no line file written, exit 128 + the signal.
void TestCliStops::scanStopped()
{
    QFETCH(bool, link);
    QFETCH(int, signal);
    SimProcess sim(link ? simArgs({ "--tcp", "0", "--missing-unit", "silent" }) : simArgs());
    QVERIFY(sim.started());
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("found.json"));
    // After the module, a wait of seconds: at the next rate, or at a silent unit id.
    QStringList args { "scan", "--port", link ? sim.device() : sim.link(), "--all", "--verbose", "--format", "csv",
                       "--save-line", saved };
    if (link)
        args << QStringList { "--addresses", "1-3", "--timeout", "10000" };
    else
        args << QStringList { "--bauds", "9600,19200", "--margin-ms", "10000" };
    auto cli = startCli(args);
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += cli->readAllStandardError()).contains("Found:"), 20000);
    QCOMPARE(::kill(pid_t(cli->processId()), signal), 0);
    QVERIFY(cli->waitForFinished(20000));
    err += cli->readAllStandardError();
    QCOMPARE(cli->exitStatus(), QProcess::NormalExit);
    QVERIFY2(cli->exitCode() == 128 + signal, err.constData());
    const QList<QStringList> rows = parseCsv(cli->readAllStandardOutput());
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[1].value(4), QStringLiteral("1"));
    QVERIFY2(err.contains("stopped by a signal: the scan ended before its plan did, with 1 "
                          "module(s) found; the line file was not written."),
             err.constData());
    QVERIFY(!QFile::exists(saved));
}

QTEST_GUILESS_MAIN(TestCliStops)
#include "tst_stops.moc"
