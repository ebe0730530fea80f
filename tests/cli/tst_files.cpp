// The files tqm2410-cli writes: a full disk keeps the earlier file byte for byte
// and ends with exit 7 and the system's reason; a device, a FIFO, a socket or a
// folder as --output is refused before anything is sent and left as it is; a
// folder that takes no file is found before anything is sent; "-" is standard
// output; watch waits for a port that is not there yet.
#include "AsNobody.h"
#include "CliHarness.h"
#include "HostileFile.h"
#include "SmallDisk.h"
#include "TestSettings.h"

#include "client/records/WatchCsv.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A recording of one earlier poll, as the recorder writes it, padded with empty
// lines (which readers skip) to fill its last page: a tmpfs has no room left
// for a row then.
QByteArray earlierRecording()
{
    QByteArray bytes = client::CsvHeader().toUtf8() + '\n'
            + QByteArray("2026-12-31T08:00:00.000+01:00") + QByteArray(",20.0").repeated(20)
            + ",ok\n";
    return bytes + QByteArray(4096 - bytes.size(), '\n');
}

// tqm2410-cli as nobody, in the dialout group, whose node the simulator's line
// is made: root may write where the file's mode or the folder forbids it.
CliResult runAsNobody(const AsNobody &as, const QStringList &args)
{
    QProcess p;
    p.start(as.setpriv,
            as.arguments(true, QStringList { QStringLiteral(TQM_CLI_EXECUTABLE) } + args));
    CliResult r;
    if (!p.waitForFinished(30000))
        return r;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    if (p.exitStatus() == QProcess::NormalExit)
        r.exitCode = p.exitCode();
    return r;
}

bool setMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace

class TestCliFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fullDisk_data();
    void fullDisk();
    void notAFile_data();
    void notAFile();
    void folderThatTakesNoFile_data();
    void folderThatTakesNoFile();
    void dashIsStandardOutput();
    void waitForAPort_data();
    void waitForAPort();
    void shortWrite_data();
    void shortWrite();
    void notAFileByTheTimeOfTheWrite_data();
    void notAFileByTheTimeOfTheWrite();
    void noRightAsAnotherUser_data();
    void noRightAsAnotherUser();

private:
    ScopedConfigHome m_config;
};

void TestCliFiles::initTestCase()
{
    QVERIFY(m_config.isValid());
}

void TestCliFiles::fullDisk_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("file");
    QTest::newRow("backup") << QStringList { "backup" } << "good.json";
    QTest::newRow("report as HTML") << QStringList { "report" } << "report.html";
    QTest::newRow("report as PDF") << QStringList { "report" } << "report.pdf";
    QTest::newRow("recording") << QStringList { "watch", "--count", "3", "--interval", "0" }
                               << "cabinet.csv";
}

void TestCliFiles::fullDisk()
{
    QFETCH(QStringList, command);
    QFETCH(QString, file);
    SmallDisk disk;
    if (!disk.skipReason().isEmpty())
        QSKIP(qPrintable(disk.skipReason()));
    const QString path = disk.filePath(file);
    const QByteArray earlier
            = command.first() == "watch" ? earlierRecording() : QByteArray("the earlier file\n");
    QVERIFY(writeFile(path, earlier));
    QVERIFY(disk.fill());

    SimProcess sim(simArgs());
    QVERIFY(sim.started());
    const CliResult r = runCli(onSim(sim) + command + QStringList { "--output", path });
    QVERIFY2(r.exitCode == 7, qPrintable(diagnostics(r)));
    QCOMPARE(contents(path), earlier);
    const QString err = QString::fromUtf8(r.err);
    QVERIFY2(err.contains(path) && err.contains("No space left on device"), qPrintable(err));
    // Nothing of the failed attempt is left beside it.
    QCOMPARE(QDir(disk.filePath(".")).entryList(QDir::Files | QDir::NoDotAndDotDot),
             QStringList { file });
}

void TestCliFiles::notAFile_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("kind"); // HostileKind, or -1 for a device node
    const QStringList backup { "backup" };
    const QStringList report { "report" };
    const QStringList watch { "watch", "--count", "2", "--interval", "0" };
    QTest::newRow("backup to a device") << backup << -1;
    QTest::newRow("backup to a FIFO") << backup << int(HostileKind::Fifo);
    QTest::newRow("backup to a folder") << backup << int(HostileKind::Directory);
    QTest::newRow("backup to a socket") << backup << int(HostileKind::Socket);
    QTest::newRow("report to a FIFO") << report << int(HostileKind::Fifo);
    QTest::newRow("recording to a device") << watch << -1;
    QTest::newRow("recording to a FIFO") << watch << int(HostileKind::Fifo);
    QTest::newRow("recording to a folder") << watch << int(HostileKind::Directory);
}

void TestCliFiles::notAFile()
{
    QFETCH(QStringList, command);
    QFETCH(int, kind);
    QTemporaryDir dir;
    const QString suffix = command.first() == "report" ? ".html"
            : command.first() == "watch"               ? ".csv"
                                                       : ".json";
    const QString path = dir.filePath("out" + suffix);
    if (kind < 0) {
        if (!MakeNullDevice(path))
            QSKIP("cannot make a device node here (not root?)");
    } else {
        QVERIFY(MakeHostile(HostileKind(kind), path));
    }
    const QString before = NodeKind(path);
    // Whoever opens the FIFO is let go, so a wrong open cannot hang the test.
    std::unique_ptr<FifoWatch> fifo;
    if (kind == int(HostileKind::Fifo))
        fifo = std::make_unique<FifoWatch>(path);

    SimProcess sim(simArgs({ "--log" }));
    QVERIFY(sim.started());
    const CliResult r = runCli(onSim(sim) + command + QStringList { "--output", path }, 20000);
    QVERIFY2(r.exitCode == 1, qPrintable(diagnostics(r)));
    QVERIFY2(QString::fromUtf8(r.err).contains(path), qPrintable(diagnostics(r)));
    QCOMPARE(NodeKind(path), before);
    QCOMPARE(requestsLogged(sim), 0);
    if (fifo)
        QVERIFY(!fifo->opened());
    // Nothing was put beside it either.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             QStringList { "out" + suffix });
}

void TestCliFiles::folderThatTakesNoFile_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::newRow("backup") << QStringList { "backup" };
    QTest::newRow("recording") << QStringList { "watch", "--count", "2" };
}

void TestCliFiles::folderThatTakesNoFile()
{
    QFETCH(QStringList, command);
    SmallDisk disk(256, true);
    if (!disk.skipReason().isEmpty())
        QSKIP(qPrintable(disk.skipReason()));
    SimProcess sim(simArgs({ "--log" }));
    QVERIFY(sim.started());
    const QString path = disk.filePath("out.json");
    const CliResult r = runCli(onSim(sim) + command + QStringList { "--output", path });
    QVERIFY2(r.exitCode == 1, qPrintable(diagnostics(r)));
    QVERIFY2(r.err.contains("Read-only file system"), qPrintable(diagnostics(r)));
    QCOMPARE(requestsLogged(sim), 0);
}

void TestCliFiles::dashIsStandardOutput()
{
    SimProcess sim(simArgs({ "--hardware-id", "4660" }));
    QVERIFY(sim.started());
    QTemporaryDir dir;
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral(TQM_CLI_EXECUTABLE),
            onSim(sim) + QStringList { "backup", "--output", "-" });
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput());
    QVERIFY(doc.isObject());
    QVERIFY(!QFile::exists(dir.filePath("-")));
}

void TestCliFiles::waitForAPort_data()
{
    QTest::addColumn<int>("appearsAfterMs"); // -1: never
    QTest::newRow("appearing late") << 1500;
    QTest::newRow("never there") << -1;
}

void TestCliFiles::waitForAPort()
{
    QFETCH(int, appearsAfterMs);
    QTemporaryDir dir;
    const QString link = dir.filePath("tty-later");
    const QString csv = dir.filePath("cabinet.csv");
    QElapsedTimer clock;
    clock.start();
    auto cli = startCli({ "watch", "--port", link, "--interval", "0.2", "--count", "30",
                          "--wait-port", "4", "--format", "csv", "--output", csv });
    std::unique_ptr<SimProcess> sim;
    if (appearsAfterMs >= 0) {
        QTest::qWait(appearsAfterMs);
        sim = std::make_unique<SimProcess>(simArgs({ "--link", link }));
        QVERIFY(sim->started());
    }
    QVERIFY(cli->waitForFinished(60000));
    const QByteArray err = cli->readAllStandardError();
    const QList<QStringList> rows = parseCsv(contents(csv)).mid(1);
    QVERIFY(!rows.isEmpty());
    // The rows of the wait say so, as those of a port that went away mid-run.
    QCOMPARE(rows.first().last(), QString("port not found"));
    if (appearsAfterMs < 0) {
        QVERIFY2(cli->exitCode() == 2, err.constData());
        QVERIFY2(err.contains("did not come within 4 s"), err.constData());
        QVERIFY(clock.elapsed() >= 4000);
        for (const QStringList &row : rows)
            QCOMPARE(row.last(), QString("port not found"));
    } else {
        QVERIFY2(cli->exitCode() == 0, err.constData());
        // The rows of the wait, the row of the port found, and 30 polls: the
        // wait is no poll that --count counts.
        QCOMPARE(rows.last().last(), QString("ok"));
        const auto found = std::find_if(rows.begin(), rows.end(), [](const QStringList &r) {
            return r.last() != "port not found";
        });
        QVERIFY(found != rows.end());
        QCOMPARE(found->last(), QString("reopened"));
        QCOMPARE(rows.end() - found, 31);
        for (auto it = found + 1; it != rows.end(); ++it)
            QCOMPARE(it->last(), QString("ok"));
    }
}

void TestCliFiles::shortWrite_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("file");
    QTest::newRow("report as HTML") << QStringList { "report" } << "report.html";
}

// Room for one page of a file larger than that: the system takes part of it, then
// no more. A failed write: the earlier file stays, exit 7, and no part of the new.
void TestCliFiles::shortWrite()
{
    QFETCH(QStringList, command);
    QFETCH(QString, file);
    SmallDisk disk;
    if (!disk.skipReason().isEmpty())
        QSKIP(qPrintable(disk.skipReason()));
    const QString path = disk.filePath(file);
    const QByteArray earlier("the earlier file\n");
    QVERIFY(writeFile(path, earlier));
    const QString spare = disk.filePath(".spare");
    QVERIFY(writeFile(spare, QByteArray(4096, 'x')));
    QVERIFY(disk.fill());
    QVERIFY(QFile::remove(spare));

    SimProcess sim(simArgs());
    QVERIFY(sim.started());
    const CliResult r = runCli(onSim(sim) + command + QStringList { "--output", path });
    QVERIFY2(r.exitCode == 7, qPrintable(diagnostics(r)));
    QCOMPARE(contents(path), earlier);
    QVERIFY2(!r.err.contains(" is in "), qPrintable(diagnostics(r)));
    QCOMPARE(QDir(disk.filePath(".")).entryList(QDir::Files | QDir::NoDotAndDotDot),
             QStringList { file });
}

void TestCliFiles::notAFileByTheTimeOfTheWrite_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("kind"); // HostileKind, or -1 for a device node
    QTest::newRow("backup, a FIFO") << QStringList { "backup" } << int(HostileKind::Fifo);
    QTest::newRow("backup, a device") << QStringList { "backup" } << -1;
    QTest::newRow("report, a FIFO") << QStringList { "report" } << int(HostileKind::Fifo);
}

// The path was free when the command began; while the module is read, a FIFO or a
// device appears there. It is not written into nor replaced: exit 7.
void TestCliFiles::notAFileByTheTimeOfTheWrite()
{
    QFETCH(QStringList, command);
    QFETCH(int, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath(command.first() == "report" ? "out.html" : "out.json");
    // Slow replies: the node is made while the command reads the module.
    SimProcess sim(simArgs({ "--log", "--delay-ms", "60" }));
    QVERIFY(sim.started());
    auto cli = startCli(onSim(sim) + command + QStringList { "--output", path });
    QTRY_VERIFY_WITH_TIMEOUT(requestsLogged(sim) >= 1, 20000);
    if (kind < 0) {
        if (!MakeNullDevice(path))
            QSKIP("cannot make a device node here (not root?)");
    } else {
        QVERIFY(MakeHostile(HostileKind(kind), path));
    }
    const QString before = NodeKind(path);
    std::unique_ptr<FifoWatch> fifo;
    if (kind == int(HostileKind::Fifo))
        fifo = std::make_unique<FifoWatch>(path);
    QVERIFY(cli->waitForFinished(30000));
    const QString err = QString::fromUtf8(cli->readAllStandardError());
    QVERIFY2(cli->exitCode() == 7, qPrintable(err));
    QVERIFY2(err.contains(path) && !err.contains(" is in "), qPrintable(err));
    QCOMPARE(NodeKind(path), before);
    if (fifo)
        QVERIFY(!fifo->opened());
    QCOMPARE(QDir(dir.path())
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System
                                | QDir::Hidden),
             QStringList { QFileInfo(path).fileName() });
}

void TestCliFiles::noRightAsAnotherUser_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("fileMode"); // -1: no file there
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    const QStringList backup { "backup" };
    // A sticky folder lets the user make a file in it, but not rename it over
    // root's, which the user may write: the rename fails, after the module was read.
    QTest::newRow("backup, the rename fails") << backup << 01777 << 0666 << 7 << "";
    QTest::newRow("report, the rename fails")
            << QStringList { "report" } << 01777 << 0666 << 7 << "";
    QTest::newRow("backup, a read-only file") << backup << 0777 << 0444 << 1 << "permission denied";
    QTest::newRow("backup, a folder without rights")
            << backup << 0755 << -1 << 1 << "cannot write in the folder";
}

// Root writes whatever the modes say: these run the command line as nobody.
void TestCliFiles::noRightAsAnotherUser()
{
    QFETCH(QStringList, command);
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    const AsNobody as = PrepareAsNobody();
    if (!as.skipReason.isEmpty())
        QSKIP(qPrintable(as.skipReason));
    SimProcess sim(simArgs({ "--log" }));
    QVERIFY(sim.started());
    // The node itself: the link lies in a folder of root's.
    const QString node = QFileInfo(sim.link()).canonicalFilePath();
    QVERIFY(MakeDialoutNode(node, as.dialout));
    QTemporaryDir dir;
    const QString path = dir.filePath(command.first() == "report" ? "out.html" : "out.json");
    const QByteArray earlier("the earlier file\n");
    if (fileMode >= 0) {
        QVERIFY(writeFile(path, earlier));
        QVERIFY(setMode(path, mode_t(fileMode)));
    }
    QVERIFY(setMode(dir.path(), mode_t(folderMode)));

    const CliResult r = runAsNobody(as, command + QStringList { "--port", node, "--output", path });
    QVERIFY(setMode(dir.path(), 0700));
    QVERIFY2(r.exitCode == exitCode, qPrintable(diagnostics(r)));
    const QString err = QString::fromUtf8(r.err);
    QVERIFY2(err.contains(path) && err.contains(says), qPrintable(diagnostics(r)));
    QVERIFY2(!r.err.contains(" is in "), qPrintable(diagnostics(r)));
    if (exitCode == 1)
        QCOMPARE(requestsLogged(sim), 0);
    QCOMPARE(contents(path), fileMode >= 0 ? earlier : QByteArray("<unreadable>"));
    // Nothing of the attempt is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             fileMode >= 0 ? QStringList { QFileInfo(path).fileName() } : QStringList());
}

QTEST_GUILESS_MAIN(TestCliFiles)
#include "tst_files.moc"
