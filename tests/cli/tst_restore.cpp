// restore and backup where they can go wrong: a module refusing a value half-way,
// a signal in the middle, a backup of another module, and a module whose memory
// holds values a restore would refuse. The real tqm2410-cli against tqm2410-sim;
// what the module holds is checked through the simulator's own console.
#include "CliHarness.h"
#include "TestSettings.h"

#include "client/base/Items.h"
#include "client/line/LineFile.h"
#include "client/module/ModuleConfig.h"
#include "protocol/RegisterMap.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

constexpr quint16 HardwareId = 4660;

// The value register reg of the simulator's module reads, raw.
quint16 simRaw(SimProcess &sim, quint16 reg)
{
    return simReg(sim, 0, reg).value_or(0);
}

// A backup of a new module (every offset and error output 0, PT100) that differs
// from it in all 60 channel values, in restore's order: channel by channel,
// input type, offset, error output.
client::Backup sixtyDifferences(quint16 hardwareId = HardwareId)
{
    client::Backup b;
    b.config.hardwareId = hardwareId;
    for (int i = 0; i < client::Channels; ++i) {
        b.config.channels[std::size_t(i)] = { 1, qint16(10 + i), qint16(-20 - i) };
    }
    b.time = QDateTime::currentDateTime();
    return b;
}

// The registers of the n-th difference of sixtyDifferences (0-based) and its value.
std::pair<quint16, quint16> nth(const client::Backup &b, int n)
{
    const int channel = n / 3 + 1;
    const client::ChannelConfig &c = b.config.channels[std::size_t(channel - 1)];
    switch (n % 3) {
    case 0:
        return { client::RegisterOf(client::Item::InputType, channel), c.inputType };
    case 1:
        return { client::RegisterOf(client::Item::Offset, channel), quint16(c.offset) };
    default:
        return { client::RegisterOf(client::Item::ErrorOutput, channel), quint16(c.errorOutput) };
    }
}

// Whether the module holds the file's value for the first `written` differences
// and the new module's value for the rest.
bool holdsFirst(SimProcess &sim, const client::Backup &b, int written, QString &why)
{
    for (int n = 0; n < 60; ++n) {
        const auto [reg, value] = nth(b, n);
        const quint16 held = simRaw(sim, reg);
        const quint16 want = n < written ? value : 0;
        if (held != want) {
            why = QStringLiteral("difference %1 (register %2) holds %3, not %4")
                          .arg(n + 1)
                          .arg(reg)
                          .arg(held)
                          .arg(want);
            return false;
        }
    }
    return true;
}

QJsonObject json(const CliResult &r)
{
    return QJsonDocument::fromJson(r.out).object();
}

} // namespace

class TestCliRestore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refusedHalfWayIsToldAndAgainCompletes();
    void backupOfAnotherModule_data();
    void backupOfAnotherModule();
    void signalMidRestore_data();
    void signalMidRestore();
    void backupRefusesValuesRestoreWouldRefuse_data();
    void aKeyGivenTwiceIsRefused();
    void backupRefusesValuesRestoreWouldRefuse();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    ScopedConfigHome m_config;
    QTemporaryDir m_dir;
};

void TestCliRestore::initTestCase()
{
    QVERIFY(m_config.isValid());
    QVERIFY(m_dir.isValid());
}

void TestCliRestore::refusedHalfWayIsToldAndAgainCompletes()
{
    SimProcess sim(simArgs({ "--log", "--hardware-id", QString::number(HardwareId) }));
    QVERIFY(sim.started());
    const client::Backup b = sixtyDifferences();
    const QString file = path("sixty.json");
    QVERIFY(client::WriteBackupFile(b, file).ok());
    const quint16 twentieth = nth(b, 19).first;
    QVERIFY(sim.command(QStringLiteral("refuse %1 4").arg(twentieth)).startsWith("ok"));

    const CliResult r = runCli(onSim(sim) + QStringList { "restore", file, "--format", "json" });
    QVERIFY2(r.exitCode == 4, qPrintable(diagnostics(r)));
    const QJsonObject o = json(r);
    QCOMPARE(o.value("complete").toBool(true), false);
    const QJsonArray written = o.value("written").toArray();
    const QJsonArray notWritten = o.value("notWritten").toArray();
    QCOMPARE(written.size(), 19);
    QCOMPARE(notWritten.size(), 41);
    QCOMPARE(notWritten[0].toObject().value("register").toString(),
             "0x" + QStringLiteral("%1").arg(twentieth, 4, 16, QLatin1Char('0')).toUpper());
    QCOMPARE(notWritten[0].toObject().value("result").toString(), QStringLiteral("exception 04"));
    for (int i = 1; i < notWritten.size(); ++i)
        QCOMPARE(notWritten[i].toObject().value("result").toString(), QStringLiteral("not sent"));
    QCOMPARE(writesLogged(sim), 20);
    QString why;
    QVERIFY2(holdsFirst(sim, b, 19, why), qPrintable(why));
    const QString err = QString::fromUtf8(r.err);
    QVERIFY2(err.contains("19 of 60") && err.contains("exception 04"), qPrintable(err));

    // Once the module takes it, the same restore writes the 41 left.
    QVERIFY(sim.command(QStringLiteral("refuse %1 0").arg(twentieth)).startsWith("ok"));
    const CliResult again = runCli(onSim(sim) + QStringList { "restore", file, "--format", "csv" });
    QVERIFY2(again.exitCode == 0, qPrintable(diagnostics(again)));
    const QList<QStringList> records = parseCsv(again.out);
    QCOMPARE(records.size(), 42);
    QCOMPARE(records[0].last(), QStringLiteral("result"));
    for (int i = 1; i < records.size(); ++i)
        QCOMPARE(records[i].last(), QStringLiteral("written"));
    QVERIFY2(holdsFirst(sim, b, 60, why), qPrintable(why));
    QCOMPARE(runCli(onSim(sim) + QStringList { "diff", file }).exitCode, 0);
}

void TestCliRestore::backupOfAnotherModule_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("writes");
    QTest::newRow("refused") << QStringList() << 1 << 0;
    QTest::newRow("dry run") << QStringList { "--dry-run" } << 0 << 0;
    QTest::newRow("forced") << QStringList { "--force" } << 0 << 60;
}

void TestCliRestore::backupOfAnotherModule()
{
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(int, writes);
    SimProcess sim(simArgs({ "--log", "--hardware-id", QString::number(HardwareId) }));
    QVERIFY(sim.started());
    const client::Backup b = sixtyDifferences(HardwareId + 1);
    const QString file = path("other.json");
    QVERIFY(client::WriteBackupFile(b, file).ok());

    const CliResult r = runCli(onSim(sim) + QStringList { "restore", file } + options);
    QVERIFY2(r.exitCode == exitCode, qPrintable(diagnostics(r)));
    QCOMPARE(writesLogged(sim), writes);
    const QString err = QString::fromUtf8(r.err);
    // Both modules named, whatever is done.
    QVERIFY2(err.contains(QString::number(HardwareId))
                     && err.contains(QString::number(HardwareId + 1)),
             qPrintable(err));
    if (exitCode == 1)
        QVERIFY2(err.contains("Nothing was written") && err.contains("--force"), qPrintable(err));
    QString why;
    QVERIFY2(holdsFirst(sim, b, writes, why), qPrintable(why));
}

void TestCliRestore::signalMidRestore_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

// A signal lets the write on the line end and stops there: what was written is
// printed, the module holds exactly that, and the same restore completes it.
void TestCliRestore::signalMidRestore()
{
    QFETCH(int, signal);
    // Slow replies, so that the restore is surely in the middle when the signal comes.
    SimProcess sim(
            simArgs({ "--log", "--hardware-id", QString::number(HardwareId), "--delay-ms", "15" }));
    QVERIFY(sim.started());
    const client::Backup b = sixtyDifferences();
    const QString file = path("signal.json");
    QVERIFY(client::WriteBackupFile(b, file).ok());

    auto cli = startCli(onSim(sim) + QStringList { "restore", file, "--format", "csv" });
    QTRY_VERIFY_WITH_TIMEOUT(writesLogged(sim) >= 10, 30000);
    QCOMPARE(::kill(pid_t(cli->processId()), signal), 0);
    QVERIFY(cli->waitForFinished(30000));
    QCOMPARE(cli->exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli->exitCode(), 128 + signal);
    const QString err = QString::fromUtf8(cli->readAllStandardError());
    const QList<QStringList> records = parseCsv(cli->readAllStandardOutput());
    QCOMPARE(records.size(), 61);
    int written = 0;
    while (written + 1 < records.size() && records[written + 1].last() == "written")
        ++written;
    for (int i = written + 1; i < records.size(); ++i)
        QCOMPARE(records[i].last(), QStringLiteral("not sent"));
    QVERIFY2(written >= 10 && written < 60, qPrintable(err));
    QCOMPARE(writesLogged(sim), written);
    QString why;
    QVERIFY2(holdsFirst(sim, b, written, why), qPrintable(why));
    QVERIFY2(err.contains(QStringLiteral("%1 of 60").arg(written)), qPrintable(err));

    const CliResult again
            = runCli(onSim(sim) + QStringList { "restore", file, "--format", "json" });
    QVERIFY2(again.exitCode == 0, qPrintable(diagnostics(again)));
    QCOMPARE(json(again).value("written").toArray().size(), 60 - written);
    QVERIFY2(holdsFirst(sim, b, 60, why), qPrintable(why));
}

// Qt's reader keeps the last of two keys: the backup below would move the module
// to station 7. Refused by the key's name, nothing written.
void TestCliRestore::aKeyGivenTwiceIsRefused()
{
    SimProcess sim(simArgs({ "--log", "--hardware-id", QString::number(HardwareId) }));
    QVERIFY(sim.started());
    client::Backup b;
    b.config.hardwareId = HardwareId;
    b.time = QDateTime::currentDateTime();
    const QString file = path("twice.json");
    QVERIFY(client::WriteBackupFile(b, file).ok());
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray text = f.readAll();
    f.close();
    QVERIFY(text.contains("\"address\": 1,"));
    text.replace("\"address\": 1,", "\"address\": 1, \"address\": 7,");
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();

    const CliResult r = runCli(onSim(sim) + QStringList { "restore", file });
    QVERIFY2(r.exitCode == 1, qPrintable(diagnostics(r)));
    QVERIFY2(r.err.contains("\"address\""), qPrintable(diagnostics(r)));
    QCOMPARE(writesLogged(sim), 0);
    QCOMPARE(sim.command(QStringLiteral("get %1").arg(regmap::StationAddress))
                     .section(QLatin1Char(' '), -1),
             QStringLiteral("1"));
}

void TestCliRestore::backupRefusesValuesRestoreWouldRefuse_data()
{
    QTest::addColumn<quint16>("reg");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("named");
    QTest::newRow("address 42717") << regmap::StationAddress << 42717 << "address 42717";
    QTest::newRow("parity 3") << regmap::Parity << 3 << "parity code 3";
    QTest::newRow("baud code 12") << regmap::BaudCode << 12 << "baud code 12";
    QTest::newRow("input type 2 on CH5")
            << client::RegisterOf(client::Item::InputType, 5) << 2 << "CH5 input-type code 2";
}

// No file that restore would refuse: the values are named and nothing is written;
// once they are mended, the backup is taken and restores.
void TestCliRestore::backupRefusesValuesRestoreWouldRefuse()
{
    QFETCH(quint16, reg);
    QFETCH(int, value);
    QFETCH(QString, named);
    SimProcess sim(simArgs());
    QVERIFY(sim.started());
    QVERIFY(sim.command(QStringLiteral("hold %1 %2").arg(reg).arg(value)).startsWith("ok"));
    const QString file = path("held.json");
    QFile::remove(file);

    const CliResult r = runCli(onSim(sim) + QStringList { "backup", "--output", file });
    QVERIFY2(r.exitCode == 5, qPrintable(diagnostics(r)));
    QVERIFY2(QString::fromUtf8(r.err).contains(named), qPrintable(diagnostics(r)));
    QVERIFY(!QFile::exists(file));
    QCOMPARE(runCli(onSim(sim) + QStringList { "backup" }).exitCode, 5);
    // The same over a line: said as what it is, never as a write read back.
    {
        client::Line line;
        line.link.port = sim.link();
        client::LineModule m;
        m.name = QStringLiteral("M1");
        m.address = 1;
        line.modules << m;
        const QString lineFile = path("line.json");
        QFile f(lineFile);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(client::LineFileBytes(line));
        f.close();
        QTemporaryDir out;
        const CliResult r = runCli({ "backup", "--line", lineFile, "--output-dir", out.path(),
                                     "--format", "csv" });
        QVERIFY2(r.exitCode == 5, qPrintable(diagnostics(r)));
        const QString err = QString::fromUtf8(r.err);
        QVERIFY2(err.contains(QStringLiteral("holds values it would refuse to have written "
                                             "back: ")
                              + named)
                         && !err.contains(QStringLiteral("took the write")),
                 qPrintable(err));
        QCOMPARE(parseCsv(r.out).value(1).value(3), QStringLiteral("unrestorable"));
        QVERIFY(QDir(out.path()).isEmpty());
    }

    QVERIFY(sim.command(QStringLiteral("hold %1 off").arg(reg)).startsWith("ok"));
    const CliResult mended = runCli(onSim(sim) + QStringList { "backup", "--output", file });
    QVERIFY2(mended.exitCode == 0, qPrintable(diagnostics(mended)));
    QCOMPARE(runCli(onSim(sim) + QStringList { "restore", file }).exitCode, 0);
}

QTEST_GUILESS_MAIN(TestCliRestore)
#include "tst_restore.moc"
