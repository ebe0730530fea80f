// The command line's options and files are checked before anything is sent: every
// bad input gives a clear message and exit code 1, and the module (a simulator
// that logs every request) has received nothing. Help and version.
#include "CliHarness.h"
#include "TestSettings.h"

#include "client/module/ModuleConfig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

// Runs the command line tool as a process with one argument list per data row and compares its
// exit code and output with the row's text. initTestCase must come first: it starts the logging
// simulator and writes the damaged backup files into a temporary folder, and the bad input rows
// share both. Those rows hold placeholders that badInput swaps for the real link and folder before
// it runs the tool. As the simulator lives on from row to row, each row compares its request count
// before and after the run. The help and version tests need neither the simulator nor the files.
class TestCliUsage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test pairs a data function with its test by the _data suffix, so the two names must
    // change together or the test loses its rows.
    void badInput_data();
    void badInput();
    void help_data();
    void help();
    void version();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Members are built in this order and destroyed in reverse, so the simulator goes before the
    // folder and the folder before the configuration home.
    ScopedConfigHome m_config;
    QTemporaryDir m_dir;
    std::unique_ptr<SimProcess> m_sim;
};

// Qt Test calls this once before the tests. A failed check here keeps them from running, so
// badInput can use m_sim without testing it for null.
void TestCliUsage::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_sim = std::make_unique<SimProcess>(simArgs({ QStringLiteral("--log") }));
    QVERIFY(m_sim->started());

    QFile damaged(path(QStringLiteral("damaged.json")));
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    // The text ends inside the channels array, so it is no complete JSON document although its
    // first fields look right.
    damaged.write("{ \"format\": \"tqm2410-config\", \"schemaVersion\": 1, \"channels\": [");
    damaged.close();

    client::Backup b;
    b.time = QDateTime::currentDateTime();
    QJsonObject other = client::ToJson(b);
    // Counted from the constant, so the file stays one version ahead when the schema version is
    // raised. The rest is what ToJson gives for a default backup, which leaves the version as the
    // thing to refuse.
    other[QStringLiteral("schemaVersion")] = client::BackupSchemaVersion + 1;
    QFile otherVersion(path(QStringLiteral("other-version.json")));
    QVERIFY(otherVersion.open(QIODevice::WriteOnly));
    otherVersion.write(QJsonDocument(other).toJson());
    otherVersion.close();

    // A backup whose address the module cannot hold.
    QJsonObject badValue = client::ToJson(b);
    // Built afresh from b and not from the changed object above, so the schema version is still
    // the right one and the address is what gets refused. 300 lies above the 247 that the address
    // rows give as the limit.
    badValue[QStringLiteral("address")] = 300;
    QFile badFile(path(QStringLiteral("bad-address.json")));
    QVERIFY(badFile.open(QIODevice::WriteOnly));
    badFile.write(QJsonDocument(badValue).toJson());
    badFile.close();
}

void TestCliUsage::badInput_data()
{
    QTest::addColumn<QStringList>("args"); // "PORT" stands for the simulator's link
    QTest::addColumn<QString>("message"); // part of what stderr says

    // The typed parameter lets a row give its arguments as a plain braced list, and both values
    // reach the table in the types declared for its columns.
    const auto row = [](const char *name, QStringList args, const char *message) {
        QTest::newRow(name) << args << QString::fromUtf8(message);
    };
    row("no command", {}, "A command is needed");
    row("unknown command", { "frobnicate" }, "There is no command \"frobnicate\"");
    row("unknown option", { "read", "--port", "PORT", "--colour" }, "Unknown option 'colour'");
    // --dry-run does exist, for restore. This row shows that options are checked per command and
    // not against one common list.
    row("option of another command", { "read", "--port", "PORT", "--dry-run" },
        "Unknown option 'dry-run'");
    row("no port", { "read" }, "--port is needed");
    row("baud not the module's", { "read", "--port", "PORT", "--baud", "14400" },
        "--baud needs one of the module's rates");
    row("baud not a number", { "read", "--port", "PORT", "--baud", "fast" }, "--baud needs");
    row("parity", { "read", "--port", "PORT", "--parity", "mark" },
        "--parity needs none, odd or even");
    row("stop bits", { "read", "--port", "PORT", "--stop-bits", "3" }, "--stop-bits needs 1 or 2");
    // 0 and 248 are the nearest values outside 1 to 247, so a limit that is off by one shows up
    // here.
    row("address 0", { "read", "--port", "PORT", "--address", "0" }, "from 1 to 247");
    row("address 248", { "read", "--port", "PORT", "--address", "248" }, "from 1 to 247");
    row("timeout 0", { "read", "--port", "PORT", "--timeout", "0" }, "--timeout needs");
    row("retries negative", { "read", "--port", "PORT", "--retries", "-1" }, "--retries needs");
    row("format", { "read", "--port", "PORT", "--format", "xml" },
        "--format needs table, csv or json");
    row("channel 0", { "read", "--port", "PORT", "--channel", "0" }, "from 1 to 20");
    row("channel 21", { "read", "--port", "PORT", "--channel", "21" }, "from 1 to 20");
    // "all" is a channel for get and set, but read takes a single number, so the message here
    // offers no "all".
    row("channel all for read", { "read", "--port", "PORT", "--channel", "all" }, "from 1 to 20");
    row("get unknown name", { "get", "colour", "--port", "PORT" }, "There is no value \"colour\"");
    // offset belongs to a channel and address to the module: the first must have --channel, the
    // second must not.
    row("get per channel without channel", { "get", "offset", "--port", "PORT" },
        "give --channel 1..20 or all");
    row("get module value with channel", { "get", "address", "--port", "PORT", "--channel", "3" },
        "leave out --channel");
    row("get without name", { "get", "--port", "PORT" }, "get needs NAME");
    row("set read-only id", { "set", "id", "7", "--port", "PORT" }, "id is read only");
    row("set temperature", { "set", "temperature", "7", "--port", "PORT", "--channel", "1" },
        "read only");
    row("set address 248", { "set", "address", "248", "--port", "PORT" }, "");
    row("set address 0", { "set", "address", "0", "--port", "PORT" }, "");
    row("set baud not the module's", { "set", "baud", "14400", "--port", "PORT" }, "");
    row("set parity", { "set", "parity", "mark", "--port", "PORT" }, "");
    row("set stop bits", { "set", "stop-bits", "3", "--port", "PORT" }, "");
    row("set input type", { "set", "input-type", "pt500", "--port", "PORT", "--channel", "1" }, "");
    // One tenth past each end. The range is not symmetric: -3276.8 is the lower limit, while
    // 3276.8 is already too large. The expected text is the limit, which the typed value does not
    // contain.
    row("set offset too large", { "set", "offset", "3276.8", "--port", "PORT", "--channel", "1" },
        "3276.7");
    row("set offset too small", { "set", "offset", "-3276.9", "--port", "PORT", "--channel", "1" },
        "-3276.8");
    row("set offset not a number", { "set", "offset", "1,5x", "--port", "PORT", "--channel", "1" },
        "");
    row("set error output too large",
        { "set", "error-output", "99999", "--port", "PORT", "--channel", "all" }, "");
    row("set channel 21", { "set", "offset", "1.5", "--port", "PORT", "--channel", "21" },
        "from 1 to 20 or \"all\"");
    row("set without value", { "set", "offset", "--port", "PORT", "--channel", "1" },
        "set needs NAME VALUE");
    row("watch interval negative", { "watch", "--port", "PORT", "--interval", "-1" },
        "--interval needs");
    row("watch count 0", { "watch", "--port", "PORT", "--count", "0" }, "--count needs");
    row("watch duration 0", { "watch", "--port", "PORT", "--duration", "0" }, "--duration needs");
    row("watch output a folder", { "watch", "--port", "PORT", "--output", "DIR" }, "is a folder");
    row("restore no file", { "restore", "DIR/none.json", "--port", "PORT" }, "");
    row("restore damaged file", { "restore", "DIR/damaged.json", "--port", "PORT" }, "JSON");
    row("restore other schema version", { "restore", "DIR/other-version.json", "--port", "PORT" },
        "schema version");
    row("restore value the module cannot hold",
        { "restore", "DIR/bad-address.json", "--port", "PORT" }, "address");
    // A dry run has to read and check the file too, so it fails just as the real restore does.
    row("restore dry run damaged", { "restore", "DIR/damaged.json", "--dry-run", "--port", "PORT" },
        "JSON");
    row("diff damaged file", { "diff", "DIR/damaged.json", "--port", "PORT" }, "JSON");
    row("report suffix", { "report", "--port", "PORT", "--output", "DIR/report.txt" },
        ".pdf or .html");
    row("report into missing folder",
        { "report", "--port", "PORT", "--output", "DIR/none/report.pdf" }, "does not exist");
    row("backup output a folder", { "backup", "--port", "PORT", "--output", "DIR" }, "is a folder");
    row("restart without yes", { "restart", "--port", "PORT" }, "restart needs --yes");
    // The bad entry comes second in the list, so checking the first one alone would not be enough.
    row("scan baud", { "scan", "--ports", "PORT", "--bauds", "9600,14400" }, "14400");
    row("scan format", { "scan", "--ports", "PORT", "--formats", "8N1,9Z1" }, "9Z1");
    row("scan addresses", { "scan", "--ports", "PORT", "--addresses", "0-300" }, "--addresses");
    // A range that runs backwards is refused, neither turned round nor taken as empty.
    row("scan address range reversed", { "scan", "--ports", "PORT", "--addresses", "9-3" },
        "--addresses");
    row("too many arguments", { "read", "extra", "--port", "PORT" }, "Too many arguments");
}

void TestCliUsage::badInput()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    for (QString &a : args) {
        // PORT is replaced only where it is the whole argument, but DIR anywhere inside one:
        // "DIR/damaged.json" becomes the temporary folder's path followed by "/damaged.json". New
        // rows must not use DIR in capitals for anything else.
        if (a == QLatin1String("PORT"))
            a = m_sim->link();
        a.replace(QLatin1String("DIR"), m_dir.path());
    }
    // The log also holds whatever earlier rows caused, so the check is for no increase, not for
    // zero. A row that does send something then fails alone.
    const int before = requestsLogged(*m_sim);
    const CliResult r = runCli(args);
    const QString err = QString::fromUtf8(r.err);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(err.contains(message), qPrintable(err));
    QVERIFY2(err.startsWith(QLatin1String("tqm2410-cli: ")), qPrintable(err));
    // The message is a sentence of its own, with the way to more help.
    QVERIFY2(err.contains(QLatin1String("--help")), qPrintable(err));
    // Errors belong on stderr alone, so output piped to another program stays empty.
    QVERIFY(r.out.isEmpty());
    // The simulator answers a status request, so everything the tool might have
    // sent has been read (and logged) by now.
    QVERIFY(m_sim->command(QStringLiteral("status")).startsWith(QLatin1String("ok")));
    // Compared only after the status reply, and it relies on that status command not being counted
    // as a request itself.
    QCOMPARE(requestsLogged(*m_sim), before);
}

void TestCliUsage::help_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("usage");

    QTest::newRow("--help") << QStringList { "--help" } << "Usage: tqm2410-cli [options] COMMAND";
    QTest::newRow("-h") << QStringList { "-h" } << "Usage: tqm2410-cli [options] COMMAND";
    QTest::newRow("help") << QStringList { "help" } << "Usage: tqm2410-cli [options] COMMAND";
    for (const char *command : { "ports", "scan", "read", "watch", "get", "set", "backup",
                                 "restore", "diff", "report", "restart" }) {
        // Both spellings share one expected text: "help read" and "read --help" must each begin
        // with "Usage: tqm2410-cli [options] read".
        const QString usage = QStringLiteral("Usage: tqm2410-cli [options] ") + command;
        QTest::addRow("help %s", command) << QStringList { "help", command } << usage;
        QTest::addRow("%s --help", command) << QStringList { command, "--help" } << usage;
    }
}

void TestCliUsage::help()
{
    QFETCH(QStringList, args);
    QFETCH(QString, usage);
    const CliResult r = runCli(args);
    QCOMPARE(r.exitCode, 0);
    const QString out = QString::fromUtf8(r.out);
    // Matched from the first character, so nothing may be printed ahead of the usage line.
    QVERIFY2(out.startsWith(usage), qPrintable(out));
    // Every help names the exit codes.
    for (const char *code :
         { "0  done", "1  usage", "2  the port", "3  no answer", "4  the module refused",
           "5  verification failed", "6  values read, but a sensor failed" })
        QVERIFY2(out.contains(QLatin1String(code)), code);
    // Help that was asked for is a result, not an error: it goes to stdout with exit code 0.
    QVERIFY(r.err.isEmpty());
}

void TestCliUsage::version()
{
    const CliResult r = runCli({ QStringLiteral("--version") });
    QCOMPARE(r.exitCode, 0);
    // TQM_VERSION has to be defined as a quoted string, because the compiler joins it to the
    // literal before it. trimmed() drops the line end; everything else must match exactly.
    QCOMPARE(QString::fromUtf8(r.out).trimmed(), QStringLiteral("tqm2410-cli " TQM_VERSION));
}

// The guiless main provides a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestCliUsage)
#include "tst_usage.moc"
