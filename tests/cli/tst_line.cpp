// The commands over a line file, as a process against the simulator's stations:
// every module read at its own station with its tags and limits, a module that
// does not answer told while the others are read, one backup per module and the
// comparison with them, and a bad line file refused before anything is sent.
#include "CliHarness.h"
#include "TestSettings.h"

#include "client/line/LineBackup.h"
#include "client/line/LineFile.h"
#include "client/line/Record.h"
#include "client/records/WatchCsv.h"
#include "protocol/RegisterMap.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// Asks the simulator itself, not the program under test, so the tests have a second source to hold
// the program's readings against. The channel is counted from 1: channel 8 is the register
// Temperature1 + 7.
int simTenths(SimProcess &sim, int station, int channel)
{
    const QString answer = sim.stationCommand(
            station, QStringLiteral("get %1").arg(regmap::Temperature1 + channel - 1));
    // The value is the last word of the simulator's answer. toInt gives 0 for a word that is no
    // number, so a refused command looks like a reading of 0.0 degrees here and is not reported.
    return answer.section(QLatin1Char(' '), -1).toInt();
}

// Modules at stations 1, 2 and 5 (and, with `absent`, one at 7 that nobody is).
QString writeLine(const QTemporaryDir &dir, const QString &port, bool absent,
                  std::optional<double> highOfM1 = std::nullopt)
{
    // Each module's name and tag follow from its station: station 5 is M5, and its channel 1 has
    // the tag TT-501 (5 * 100 + 1). The tests look for these derived names, so a change here has
    // to be made there too. No other channel gets a tag.
    client::Line line;
    line.name = QStringLiteral("Kiln");
    line.link.port = port;
    QList<int> stations { 1, 2, 5 };
    if (absent)
        stations << 7;
    for (int a : stations) {
        client::LineModule m;
        m.name = QStringLiteral("M%1").arg(a);
        m.address = a;
        m.channels[0].tag = QStringLiteral("TT-%1").arg(a * 100 + 1);
        // Only M1 can be given a limit. The others keep an empty optional, so an alarm on M2 or M5
        // could not come from this file.
        m.channels[0].high = a == 1 ? highOfM1 : std::nullopt;
        line.modules << m;
    }
    const QString path = dir.filePath(QStringLiteral("line.json"));
    QFile f(path);
    // An empty path tells the caller that the file could not be opened. On success the bytes reach
    // the disk when f is destroyed on return, before a test can start a process that reads them.
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(client::LineFileBytes(line));
    return path;
}

} // namespace

// Qt Test runs each private slot as a test of its own; a slot whose name ends in _data fills the
// table of rows for the slot of the same name. Every test starts its own simulator and makes its
// own temporary folder, so registers, log and files do not carry over from one to the next. The
// only member is config, which lives as long as the test object.
class TestCliLine : public QObject
{
    Q_OBJECT
    ScopedConfigHome config;

private slots:
    void readEveryModuleAsJson()
    {
        // The temperatures must stand still: the simulator is asked for M1's reading before the
        // run to set the limit, and again afterwards to compare with the output.
        SimProcess sim(simArgs({ QStringLiteral("--freeze"), QStringLiteral("--stations"),
                                 QStringLiteral("1,2,5") }));
        QVERIFY(sim.started());
        QVERIFY(sim.stationCommand(5, QStringLiteral("fail 4")).startsWith(QLatin1String("ok")));
        QTemporaryDir dir;
        // M1's channel 1 is just above its high limit.
        const double high = (simTenths(sim, 1, 1) - 1) / 10.0;
        const QString file = writeLine(dir, sim.link(), false, high);

        const CliResult r = runCli({ QStringLiteral("read"), QStringLiteral("--line"), file,
                                     QStringLiteral("--format"), QStringLiteral("json") });
        // All three modules answer, so this is not the 3 of a silent module. Station 5's failed
        // sensor is enough for 6, and M1's alarm comes on top of it.
        QCOMPARE(r.exitCode, 6);
        const QJsonArray modules = QJsonDocument::fromJson(r.out).array();
        QCOMPARE(modules.size(), 3);
        const QJsonObject m1 = modules[0].toObject();
        QCOMPARE(m1[QStringLiteral("module")].toString(), QStringLiteral("M1"));
        QCOMPARE(m1[QStringLiteral("station")].toInt(), 1);
        const QJsonObject ch1 = m1[QStringLiteral("channels")][0].toObject();
        QCOMPARE(ch1[QStringLiteral("tag")].toString(), QStringLiteral("TT-101"));
        QCOMPARE(ch1[QStringLiteral("alarm")].toString(), QStringLiteral("high"));
        // The JSON holds degrees as a double and the register whole tenths. Rounding after the
        // multiplication takes out the binary fraction: 25.3 * 10 may come out a hair under 253
        // and still counts as 253.
        QCOMPARE(qRound(ch1[QStringLiteral("celsius")].toDouble() * 10), simTenths(sim, 1, 1));
        // isNull is true for a JSON null but not for a key that is absent, which Qt gives as
        // undefined. So the channel without an alarm must still carry the key.
        QVERIFY(m1[QStringLiteral("channels")][1][QStringLiteral("alarm")].isNull());

        const QJsonObject m2 = modules[1].toObject();
        QCOMPARE(m2[QStringLiteral("status")].toString(), QStringLiteral("ok"));
        // The array counts from 0 and simTenths from 1, so index 7 is compared with channel 8. The
        // last of the first eight channels also shows that the values are not shifted against each
        // other.
        QCOMPARE(qRound(m2[QStringLiteral("channels")][7][QStringLiteral("celsius")].toDouble()
                        * 10),
                 simTenths(sim, 2, 8));

        const QJsonObject m5 = modules[2].toObject();
        QCOMPARE(m5[QStringLiteral("status")].toString(), QStringLiteral("sensor failed: 4"));
        // A failed sensor leaves its channel in the array with a null value, so the other channels
        // keep their places. Index 3 is channel 4, the one made to fail above.
        const QJsonObject ch4 = m5[QStringLiteral("channels")][3].toObject();
        QVERIFY(ch4[QStringLiteral("celsius")].isNull());
        QCOMPARE(ch4[QStringLiteral("ok")].toBool(), false);
        QCOMPARE(m5[QStringLiteral("channels")][0][QStringLiteral("tag")].toString(),
                 QStringLiteral("TT-501"));
    }

    void aSilentModuleDoesNotStopTheLine()
    {
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2,5") }));
        QVERIFY(sim.started());
        QTemporaryDir dir;
        // The line has a fourth module, at station 7, which the simulator was not told to be. The
        // timeout of 100 ms in the next command keeps the wait for it short.
        const QString file = writeLine(dir, sim.link(), true);
        const CliResult r = runCli({ QStringLiteral("read"), QStringLiteral("--line"), file,
                                     QStringLiteral("--format"), QStringLiteral("csv"),
                                     QStringLiteral("--timeout"), QStringLiteral("100") });
        QCOMPARE(r.exitCode, 3);
        const QList<QStringList> rows = parseCsv(r.out);
        // One header row and one for each of the four modules. The silent M7 is last in the file
        // and so is rows[4]; M5 before it is rows[3].
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows[0].mid(0, 4),
                 QStringList({ QStringLiteral("time"), QStringLiteral("module"),
                               QStringLiteral("station"), QStringLiteral("CH1") }));
        QCOMPARE(rows[4][1], QStringLiteral("M7"));
        QCOMPARE(rows[4].last(), QStringLiteral("timeout"));
        QCOMPARE(rows[3][1], QStringLiteral("M5"));
        QCOMPARE(rows[3].last(), QStringLiteral("ok"));
        // The columns begin with time, module and station, so index 3 is CH1. It must hold a value
        // for a module that answered.
        QVERIFY(!rows[3][3].isEmpty());
        QVERIFY2(r.err.contains("M7 (station 7)"), r.err.constData());

        // --module picks modules by name, in the order given.
        const CliResult two = runCli({ QStringLiteral("read"), QStringLiteral("--line"), file,
                                       QStringLiteral("--module"), QStringLiteral("M5,M2"),
                                       QStringLiteral("--format"), QStringLiteral("csv") });
        QCOMPARE(two.exitCode, 0);
        const QList<QStringList> picked = parseCsv(two.out);
        QCOMPARE(picked.size(), 3);
        QCOMPARE(picked[1][1], QStringLiteral("M5"));
        QCOMPARE(picked[2][1], QStringLiteral("M2"));
    }

    void backupEveryModuleAndDiff()
    {
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2,5") }));
        QVERIFY(sim.started());
        QTemporaryDir dir;
        const QString file = writeLine(dir, sim.link(), false);
        const QString out = dir.filePath(QStringLiteral("backups"));
        // The folder is made before the run, so this test does not show whether backup would
        // create one itself.
        QVERIFY(QDir().mkpath(out));
        const CliResult b = runCli({ QStringLiteral("backup"), QStringLiteral("--line"), file,
                                     QStringLiteral("--output-dir"), out });
        QVERIFY2(b.exitCode == 0, qPrintable(diagnostics(b)));
        for (int a : { 1, 2, 5 }) {
            // The file's name comes from the module's name and the address from its content.
            // Checking both would catch a backup of one station stored under another module's
            // name.
            const auto backup
                    = client::ReadBackupFile(QDir(out).filePath(QStringLiteral("M%1.json").arg(a)));
            QVERIFY2(backup.ok(), qPrintable(backup.error.detail));
            QCOMPARE(int(backup.value.config.address), a);
        }
        const CliResult same
                = runCli({ QStringLiteral("diff"), QStringLiteral("--line"), file, out });
        QVERIFY2(same.exitCode == 0, qPrintable(diagnostics(same)));

        // One module changed: only its row differs, and diff says so with 5.
        const CliResult set
                = runCli(onSim(sim)
                         + QStringList { QStringLiteral("set"), QStringLiteral("offset"),
                                         QStringLiteral("0.7"), QStringLiteral("--address"),
                                         QStringLiteral("2"), QStringLiteral("--channel"),
                                         QStringLiteral("3") });
        QVERIFY2(set.exitCode == 0, qPrintable(diagnostics(set)));
        const CliResult changed
                = runCli({ QStringLiteral("diff"), QStringLiteral("--line"), file, out,
                           QStringLiteral("--format"), QStringLiteral("json") });
        QCOMPARE(changed.exitCode, 5);
        const QJsonArray modules = QJsonDocument::fromJson(changed.out).array();
        // Modules that are the same are listed as well, so each module keeps its index from the
        // line file.
        QCOMPARE(modules.size(), 3);
        QCOMPARE(modules[0][QStringLiteral("status")].toString(), QStringLiteral("same"));
        QCOMPARE(modules[1][QStringLiteral("status")].toString(), QStringLiteral("differs"));
        QCOMPARE(modules[1][QStringLiteral("differences")][0][QStringLiteral("channel")].toInt(),
                 3);
        QCOMPARE(modules[2][QStringLiteral("status")].toString(), QStringLiteral("same"));
    }

    void aModuleOfAnotherIdIsNotBackedUpUnderItsName()
    {
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2"),
                                 QStringLiteral("--hardware-id"), QStringLiteral("100") }));
        QVERIFY(sim.started());
        QTemporaryDir dir;
        // The line is built here because writeLine sets no hardware id, and the id is what this
        // test turns on.
        client::Line line;
        line.link.port = sim.link();
        for (int a : { 1, 2 }) {
            client::LineModule m;
            m.name = QStringLiteral("M%1").arg(a);
            m.address = a;
            m.hardwareId = 4242; // neither is this module
            line.modules << m;
        }
        const QString file = dir.filePath(QStringLiteral("line.json"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(client::LineFileBytes(line));
        // f lives to the end of the test, so it is closed by hand. Otherwise the bytes could still
        // be in its buffer when the program opens the file.
        f.close();
        const CliResult b = runCli({ QStringLiteral("backup"), QStringLiteral("--line"), file,
                                     QStringLiteral("--output-dir"), dir.path() });
        // 5 is also the code that diff gives for a difference: the module was reached and is not
        // what the file says. No M1.json may be left, since a later diff would take it for M1's
        // own backup.
        QCOMPARE(b.exitCode, 5);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("M1.json"))));
        QVERIFY2(b.err.contains("4242"), b.err.constData());
    }

    // A signal once the first module's file is written: that module's file, the
    // one on the line told as cancelled, the rest as not backed up; exit 128 + SIGINT.
    void backupOfTheLineStoppedByASignal()
    {
        // The delay on the replies leaves time between M1's file appearing and the end of the run,
        // so that the signal arrives while modules are still to be done.
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2,5"),
                                 QStringLiteral("--delay-ms"), QStringLiteral("20") }));
        QVERIFY(sim.started());
        QTemporaryDir dir;
        const QString file = writeLine(dir, sim.link(), false);
        const QString out = dir.filePath(QStringLiteral("backups"));
        QVERIFY(QDir().mkpath(out));
        auto cli = startCli({ QStringLiteral("backup"), QStringLiteral("--line"), file,
                              QStringLiteral("--output-dir"), out, QStringLiteral("--format"),
                              QStringLiteral("csv") });
        // The file's appearance is the mark to act on: from then on M1 is done and the rest is
        // not. The 20 seconds are only an upper bound; the wait ends as soon as the file is there.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir(out).filePath(QStringLiteral("M1.json"))),
                                 20000);
        // kill only sends the signal, and its 0 says no more than that it was sent. What the
        // program made of it is seen after waitForFinished. SIGINT is what Ctrl-C sends.
        QCOMPARE(::kill(pid_t(cli->processId()), SIGINT), 0);
        QVERIFY(cli->waitForFinished(20000));
        const QString err = QString::fromUtf8(cli->readAllStandardError());
        // SIGINT is 2, so the code expected is 130, the usual shell convention for a program ended
        // by a signal.
        QVERIFY2(cli->exitCode() == 128 + SIGINT, qPrintable(err));
        const QList<QStringList> rows = parseCsv(cli->readAllStandardOutput());
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows[1].first(), QStringLiteral("M1"));
        QVERIFY(rows[1].last().endsWith(QStringLiteral("M1.json")));
        // Every module once, in the line's order: files while it ran, then at most
        // one cancelled, then the ones not reached; a file exactly for each file row.
        int stage = 0; // 0 files, 1 cancelled, 2 not reached
        for (int i = 1; i < rows.size(); ++i) {
            QCOMPARE(rows[i].first(), QStringList({ "M1", "M2", "M5" })[i - 1]);
            const QString &result = rows[i].last();
            // Whatever is neither a file name nor "cancelled" falls into 2, and the next check
            // then demands the exact words, so an unexpected result cannot pass as a module not
            // reached.
            const int now = result.endsWith(QStringLiteral(".json")) ? 0
                    : result == QStringLiteral("cancelled")          ? 1
                                                                     : 2;
            if (now == 2)
                QCOMPARE(result, QStringLiteral("not backed up"));
            // The second condition is needed because two cancelled rows in a row would not be a
            // step down. Only one module can be on the line at a time, so only one can be cut
            // short.
            QVERIFY2(now >= stage && !(now == 1 && stage == 1), qPrintable(result));
            stage = now;
            // The file and the row must agree in both directions: a cancelled module may not leave
            // a file under its name, and a row naming a file must have it on the disk.
            QCOMPARE(QFile::exists(QDir(out).filePath(rows[i].first() + QStringLiteral(".json"))),
                     now == 0);
        }
        // If all three modules were done before the signal took effect, stage would still be 0 and
        // the checks above would have shown nothing about stopping.
        QVERIFY2(stage > 0, "the signal stopped nothing");
        QVERIFY2(err.contains(QStringLiteral("stopped by a signal")), qPrintable(err));
    }

    void otherModuleIsToldAsSuch_data()
    {
        // The rows can't hold real paths, since the temporary folder is only made when the test
        // runs. The placeholders are replaced there, also inside a longer argument such as
        // {DIR}/line.html.
        QTest::addColumn<QStringList>("args"); // {FILE} the line file, {DIR} a folder
        QTest::addColumn<int>("idOfM1"); // in the line file; 0: none (the module is 100)
        const QString f = QStringLiteral("{FILE}");
        const QString d = QStringLiteral("{DIR}");
        const QStringList m1 { "--module", "M1" };
        QTest::newRow("backup --line")
                << QStringList { "backup", "--line", f, "--output-dir", d } + m1 << 4711;
        QTest::newRow("report --line")
                << QStringList { "report", "--line", f, "--output", d + "/line.html" } + m1 << 4711;
        QTest::newRow("diff --line") << QStringList { "diff", "--line", f, d } + m1 << 4711;
        QTest::newRow("assign, the plan names another id")
                << QStringList { "assign", "--line", f, "--module", "M1" } << 4711;
        // Here the id planned for M1 is the simulator's own, so the module on the port is M1
        // already. Giving it M2's place has to be refused, although M2 has no id planned that it
        // could contradict.
        QTest::newRow("assign, already another module of the line")
                << QStringList { "assign", "--line", f, "--module", "M2" } << 100;
    }

    // Nothing was written: the words say whose module it is, never a read-back.
    void otherModuleIsToldAsSuch()
    {
        QFETCH(QStringList, args);
        QFETCH(int, idOfM1);
        // The log is what writesLogged counts at the end. Without --log there would be nothing to
        // show that no write was sent.
        SimProcess sim(simArgs({ QStringLiteral("--log"), QStringLiteral("--hardware-id"),
                                 QStringLiteral("100") }));
        QVERIFY(sim.started());
        QTemporaryDir dir;
        client::Line line;
        line.link.port = sim.link();
        for (int a : { 1, 2 }) {
            client::LineModule m;
            m.name = QStringLiteral("M%1").arg(a);
            m.address = a;
            line.modules << m;
        }
        // Only M1 gets an id. M2 stays without one, so its row in the table is refused because of
        // M1's entry.
        line.modules[0].hardwareId = static_cast<quint16>(idOfM1);
        const QString file = dir.filePath(QStringLiteral("line.json"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(client::LineFileBytes(line));
        f.close();
        // Backups of both for diff, of this very module.
        for (const client::LineModule &m : line.modules) {
            // The backups carry the id 100, as the simulator does, so for diff the backup and the
            // module agree. The line file's 4711 is then the only thing left to object to.
            client::Backup b;
            b.config.hardwareId = 100;
            b.config.address = static_cast<quint16>(m.address);
            b.time = QDateTime::currentDateTime();
            // The name is made by the program's own BackupFileName, so that diff will look for
            // just this file.
            QVERIFY(client::WriteBackupFile(b, dir.filePath(client::BackupFileName(m.name))).ok());
        }
        args.replaceInStrings(QStringLiteral("{FILE}"), file);
        args.replaceInStrings(QStringLiteral("{DIR}"), dir.path());
        const CliResult r = runCli(args + QStringList { "--timeout", "200" });
        // All commands of the table must give the same code and the same words, whether they only
        // read, as diff does, or would go on to write, as assign does.
        QVERIFY2(r.exitCode == 5, qPrintable(diagnostics(r)));
        QVERIFY2(r.err.contains("Not the module meant"), qPrintable(diagnostics(r)));
        QVERIFY2(!r.err.contains("reads back"), qPrintable(diagnostics(r)));
        QVERIFY2(r.err.contains("100"), qPrintable(diagnostics(r)));
        // The refusal must come before the first write. An id compared only after writing would
        // have changed a module that was not meant.
        QCOMPARE(writesLogged(sim), 0);
    }

    // Three modules watched and recorded; one stops answering mid-watch and its
    // rows say so while the others are polled on; the recording reads back with
    // the tags, and Ctrl-C ends it with the summary.
    void watchALineWhileAModuleStops()
    {
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2,5") }));
        QVERIFY(sim.started());
        QTemporaryDir dir;
        const QString file = writeLine(dir, sim.link(), false);
        const QString rec = dir.filePath(QStringLiteral("line.csv"));
        // The watch has no --count and so runs on in the background while the test silences a
        // station. The short timeout keeps M2's missed polls from stretching each cycle.
        auto cli = startCli({ QStringLiteral("watch"), QStringLiteral("--line"), file,
                              QStringLiteral("--interval"), QStringLiteral("0.05"),
                              QStringLiteral("--timeout"), QStringLiteral("100"),
                              QStringLiteral("--output"), rec, QStringLiteral("--format"),
                              QStringLiteral("json") });
        // Reads the whole recording afresh at each call, while the watch is still adding to it. If
        // it can't be read yet, the list is empty and the waits below simply try again.
        const auto rows = [&] {
            const auto read = client::ReadWatchCsv(rec);
            return read.ok() ? read.value.rows : QList<client::WatchRow>();
        };
        // Six rows are two full cycles of three modules, so every module has answered before one
        // is silenced.
        QTRY_VERIFY_WITH_TIMEOUT(rows().size() >= 6, 20000);
        QVERIFY(sim.stationCommand(2, QStringLiteral("silent on")).startsWith(QLatin1String("ok")));
        // Counted after the station fell silent. The nine rows waited for are three cycles, one
        // more than needed, because a poll already under way may still have been answered.
        const qsizetype before = rows().size();
        // Two more cycles at least after the module fell silent.
        QTRY_VERIFY_WITH_TIMEOUT(rows().size() >= before + 9, 20000);
        QCOMPARE(::kill(pid_t(cli->processId()), SIGINT), 0);
        QVERIFY(cli->waitForFinished(10000));
        QCOMPARE(cli->exitStatus(), QProcess::NormalExit);
        // An interrupt is the normal end of a watch without a count, so the code is not the 130 of
        // a backup stopped halfway. M2's timeouts do not change it either.
        QCOMPARE(cli->exitCode(), 0); // every module answered at least once

        const auto read = client::ReadWatchCsv(rec);
        QVERIFY(read.ok());
        QVERIFY(read.value.info.line);
        QCOMPARE(read.value.info.tags.size(), 3);
        // The tags are kept per module: the name first, then channel=tag for the channels that
        // have one. For M2 that is only channel 1.
        QCOMPARE(read.value.info.tags[1],
                 QStringList({ QStringLiteral("M2"), QStringLiteral("1=TT-201") }));
        const QList<client::WatchRow> all = read.value.rows;
        // Round robin: M1, M2, M5 in every cycle.
        for (qsizetype i = 0; i + 2 < all.size(); i += 3) {
            QCOMPARE(all[i].module, QStringLiteral("M1"));
            QCOMPARE(all[i + 1].module, QStringLiteral("M2"));
            QCOMPARE(all[i + 2].station, 5);
            QCOMPARE(all[i].status(), QStringLiteral("ok"));
            QCOMPARE(all[i + 2].status(), QStringLiteral("ok"));
        }
        // M2's last rows say it no longer answers; the others' stay answered.
        QCOMPARE(all[all.size() - all.size() % 3 - 2].status(), QStringLiteral("timeout"));
        QVERIFY(!all[all.size() - all.size() % 3 - 2].values[0]);
        // Standard output has one JSON object per module and poll.
        const QList<QByteArray> lines = cli->readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(lines.size(), all.size());
        const QJsonObject first = QJsonDocument::fromJson(lines.first()).object();
        QCOMPARE(first[QStringLiteral("module")].toString(), QStringLiteral("M1"));
        QCOMPARE(first[QStringLiteral("channels")].toArray().size(), 20);
        const QJsonObject silent
                = QJsonDocument::fromJson(lines[all.size() - all.size() % 3 - 2]).object();
        QCOMPARE(silent[QStringLiteral("module")].toString(), QStringLiteral("M2"));
        QCOMPARE(silent[QStringLiteral("status")].toString(), QStringLiteral("timeout"));
        // The default is true, so a missing "ok" fails here instead of passing for false.
        QCOMPARE(silent[QStringLiteral("ok")].toBool(true), false);
        const QByteArray err = cli->readAllStandardError();
        QVERIFY2(err.contains("MISSED"), err.constData());
    }

    // Every outcome a poll of a line can have, live and recorded: the recording
    // read again and its summary say what the polls said (the JSON rows of the
    // same watch), alarmed polls among the answered ones.
    void aRecordingSaysWhatThePollsSaid()
    {
        // Station 5 is left out so that M5 is silent. The readings are frozen because the limits
        // are set from them before the watch and the summary is compared with them after it.
        SimProcess sim(simArgs({ QStringLiteral("--freeze"), QStringLiteral("--stations"),
                                 QStringLiteral("1,2,3,4,6") }));
        QVERIFY(sim.started());
        QVERIFY(sim.stationCommand(2, QStringLiteral("fail 3")).startsWith(QLatin1String("ok")));
        QVERIFY(sim.stationCommand(4, QStringLiteral("fail 3")).startsWith(QLatin1String("ok")));
        QVERIFY(sim.stationCommand(6, QStringLiteral("corrupt on"))
                        .startsWith(QLatin1String("ok")));
        client::Line line;
        line.name = QStringLiteral("Kiln");
        line.link.port = sim.link();
        // M1 ok, M2 a failed sensor, M3 an alarm only, M4 both, M5 silent, M6 damaged.
        for (int a : { 1, 2, 3, 4, 5, 6 }) {
            client::LineModule m;
            m.name = QStringLiteral("M%1").arg(a);
            m.address = a;
            m.channels[0].tag = QStringLiteral("TT-%1").arg(a);
            // The limit is on channel 1 and the failed sensor is channel 3, so M4 can show both at
            // once: a failed channel 1 would have no reading to compare with a limit.
            if (a == 3 || a == 4)
                m.channels[0].high = (simTenths(sim, a, 1) - 1) / 10.0;
            line.modules << m;
        }
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("line.json"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(client::LineFileBytes(line));
        }
        const QString rec = dir.filePath(QStringLiteral("line.csv"));
        // Two rounds over six modules give the twelve rows expected below: indices 0 to 5 for the
        // first round and 6 to 11 for the second. The interval of 0 starts the second round
        // without a pause.
        const CliResult w = runCli({ QStringLiteral("watch"), QStringLiteral("--line"), file,
                                     QStringLiteral("--interval"), QStringLiteral("0"),
                                     QStringLiteral("--count"), QStringLiteral("2"),
                                     QStringLiteral("--timeout"), QStringLiteral("100"),
                                     QStringLiteral("--output"), rec, QStringLiteral("--format"),
                                     QStringLiteral("json") });
        QVERIFY2(w.exitCode >= 0, w.err.constData());
        const QList<QByteArray> live = w.out.trimmed().split('\n');
        QCOMPARE(live.size(), 12);

        const auto read = client::ReadWatchCsv(rec);
        QVERIFY(read.ok());
        // Nothing the watch writes itself may count as damaged, not even the rows of silent or
        // corrupted modules. The damaged row added further down depends on this starting at 0.
        QCOMPARE(read.value.skippedLines, 0);
        QCOMPARE(read.value.rows.size(), live.size());
        // One status per module, in the line's order. A failed sensor comes before an alarm when a
        // module has both.
        const QStringList want {
            "ok", "sensor failed: 3", "alarm: 1 high", "sensor failed: 3; alarm: 1 high", "timeout",
            "crc"
        };
        // i % 6 is the module: i = 9 gives 3, so it is M4 in the second round. The first four
        // outcomes count as answered, including a failed sensor and an alarm; a timeout and a bad
        // checksum do not.
        for (int i = 0; i < live.size(); ++i) {
            const QJsonObject poll = QJsonDocument::fromJson(live[i]).object();
            const client::WatchRow &row = read.value.rows[i];
            QCOMPARE(row.module, poll[QStringLiteral("module")].toString());
            QCOMPARE(row.status(), poll[QStringLiteral("status")].toString());
            QCOMPARE(row.status(), want[i % 6]);
            QCOMPARE(row.isAnswered(), i % 6 < 4);
            const QJsonArray channels = poll[QStringLiteral("channels")].toArray();
            for (int c = 0; c < client::Channels; ++c) {
                const QJsonObject ch = channels[c].toObject();
                const QJsonValue celsius = ch[QStringLiteral("celsius")];
                // A value is missing for one of two reasons: the whole poll failed, or just this
                // sensor did. M2 is answered, and yet its channel 3 has no value while its channel
                // 1 has one.
                QCOMPARE(row.values[c].has_value(), row.isAnswered() && !celsius.isNull());
                // The recording gives whole tenths, the JSON degrees: 253 against 25.3.
                if (row.values[c])
                    QCOMPARE(*row.values[c], qRound(celsius.toDouble() * 10));
                // A JSON null becomes an empty string through toString, so a channel without an
                // alarm must have an empty name in AlarmName.
                QCOMPARE(client::AlarmName(row.alarms[c]), ch[QStringLiteral("alarm")].toString());
            }
        }

        const CliResult sum = runCli({ QStringLiteral("summary"), rec, QStringLiteral("--format"),
                                       QStringLiteral("json") });
        QCOMPARE(sum.exitCode, 6); // sensors failed and limits crossed
        const QJsonArray stats = QJsonDocument::fromJson(sum.out).array();
        // The summary is one flat list, module by module. Channel c of module m, both from 0, is
        // at m * Channels + c; with 20 channels, M4's channel 3 is at 3 * 20 + 2 = 62.
        QCOMPARE(stats.size(), 6 * client::Channels);
        // QJsonObject returns its keys sorted, so the names stand in alphabetical order here and
        // not in the order of the table or the CSV. A new key has to be put in its sorted place.
        const QStringList keys { "aboveHigh", "answered", "belowLow",     "channel", "first",
                                 "highest",   "last",     "lowest",       "mean",    "missed",
                                 "module",    "polls",    "sensorFailed", "tag" };
        QCOMPARE(stats[0].toObject().keys(), keys);
        for (int m = 0; m < 6; ++m) {
            const QJsonObject ch1 = stats[m * client::Channels].toObject();
            const QJsonObject ch3 = stats[m * client::Channels + 2].toObject();
            QCOMPARE(ch1[QStringLiteral("module")].toString(), QStringLiteral("M%1").arg(m + 1));
            QCOMPARE(ch1[QStringLiteral("channel")].toInt(), 1);
            QCOMPARE(ch1[QStringLiteral("tag")].toString(), QStringLiteral("TT-%1").arg(m + 1));
            QCOMPARE(ch1[QStringLiteral("polls")].toInt(), 2);
            // m counts from 0: below 4 are M1 to M4, which answered both polls; 4 and 5 are the
            // silent M5 and the damaged M6, which missed both. Answered and missed always add up
            // to the polls.
            QCOMPARE(ch1[QStringLiteral("answered")].toInt(), m < 4 ? 2 : 0);
            QCOMPARE(ch1[QStringLiteral("missed")].toInt(), m < 4 ? 0 : 2);
            // M2 and M4 had channel 3 failed, M3 and M4 were above the limit on channel 1. Each is
            // counted once per poll, hence 2.
            QCOMPARE(ch3[QStringLiteral("sensorFailed")].toInt(), m == 1 || m == 3 ? 2 : 0);
            QCOMPARE(ch1[QStringLiteral("aboveHigh")].toInt(), m == 2 || m == 3 ? 2 : 0);
            QCOMPARE(ch1[QStringLiteral("belowLow")].toInt(), 0);
            if (m < 4) {
                // The simulator is frozen, so both polls gave the same value, and the lowest, the
                // highest and the mean are all that value. A module that never answered has null
                // here and not 0, which would read as a temperature.
                const double celsius = simTenths(sim, m + 1, 1) / 10.0;
                QCOMPARE(ch1[QStringLiteral("lowest")].toDouble(), celsius);
                QCOMPARE(ch1[QStringLiteral("highest")].toDouble(), celsius);
                QCOMPARE(ch1[QStringLiteral("mean")].toDouble(), celsius);
            } else {
                QVERIFY(ch1[QStringLiteral("lowest")].isNull());
                QVERIFY(ch1[QStringLiteral("mean")].isNull());
            }
            // First and last are the times of the polls, not of the answers, so M5 and M6 have
            // them too. M1's are those of live[0] and live[6].
            QCOMPARE(ch1[QStringLiteral("first")].toString(),
                     QJsonDocument::fromJson(live[m]).object()[QStringLiteral("time")].toString());
            QCOMPARE(ch1[QStringLiteral("last")].toString(),
                     QJsonDocument::fromJson(live[m + 6])
                             .object()[QStringLiteral("time")]
                             .toString());
        }

        // One module of it, as a table and as CSV; a module it does not hold.
        const CliResult one = runCli({ QStringLiteral("summary"), rec, QStringLiteral("--module"),
                                       QStringLiteral("M5"), QStringLiteral("--format"),
                                       QStringLiteral("csv") });
        // A module that missed all its polls still gives 0 here, where read over the line gives 3
        // for a module that does not answer. In a recording the misses are data.
        QCOMPARE(one.exitCode, 0);
        const QList<QByteArray> csv = one.out.trimmed().split('\n');
        QCOMPARE(csv.size(), 1 + client::Channels);
        QCOMPARE(csv[0],
                 QByteArray("module,channel,tag,polls,answered,missed,sensorFailed,"
                            "aboveHigh,belowLow,lowest,mean,highest,first,last"));
        // After the tag come two polls, none answered, two missed, then no failed sensor and
        // nothing above or below the limits. Lowest, mean and highest are empty fields, and the
        // next one is the time of the first poll.
        QVERIFY2(csv[1].startsWith("M5,CH1,TT-5,2,0,2,0,0,0,,,,"), csv[1].constData());
        const CliResult table = runCli({ QStringLiteral("summary"), rec, QStringLiteral("--module"),
                                         QStringLiteral("M4") });
        QCOMPARE(table.exitCode, 6);
        QVERIFY2(table.out.contains("MEAN") && table.out.contains("TT-4"), table.out.constData());
        // The newline before the name counts only rows that start with M4, one per channel, and
        // not the name in a heading or elsewhere in a row.
        QCOMPARE(table.out.count("\nM4 "), client::Channels);
        const CliResult absent = runCli({ QStringLiteral("summary"), rec,
                                          QStringLiteral("--module"), QStringLiteral("M9") });
        QCOMPARE(absent.exitCode, 1);
        QVERIFY2(absent.err.contains("M9"), absent.err.constData());
        // The line file is given in place of a recording. It exists and can be read, so the
        // refusal has to come from its content.
        const CliResult notOne = runCli({ QStringLiteral("summary"), file });
        QCOMPARE(notOne.exitCode, 1);

        // A damaged row is passed over and said; the polls stay as they were.
        {
            QFile f(rec);
            QVERIFY(f.open(QIODevice::Append));
            // The quote before 20.0 is never closed, so the fields after it can't be told apart.
            // The row names M1, the module asked for next: if it were taken after all, M1 would
            // have three polls and not two.
            f.write("2026-12-31T08:00:00.000+01:00,M1,1,\"20.0,,,timeout\n");
        }
        const CliResult damaged = runCli({ QStringLiteral("summary"), rec,
                                           QStringLiteral("--module"), QStringLiteral("M1"),
                                           QStringLiteral("--format"), QStringLiteral("json") });
        QCOMPARE(damaged.exitCode, 0);
        QVERIFY2(damaged.err.contains("1 line") && damaged.err.contains("passed over"),
                 damaged.err.constData());
        QCOMPARE(QJsonDocument::fromJson(damaged.out).array()[0][QStringLiteral("polls")].toInt(),
                 2);
    }

    // One document for the line: a summary row per module with its verdict, then
    // a section per module with its tags; a silent module fails in the summary.
    void reportOfTheLine()
    {
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2,5"),
                                 QStringLiteral("--hardware-id"), QStringLiteral("300") }));
        QVERIFY(sim.started());
        QVERIFY(sim.stationCommand(5, QStringLiteral("fail 7")).startsWith(QLatin1String("ok")));
        QTemporaryDir dir;
        const QString file = writeLine(dir, sim.link(), true);
        const QString pdf = dir.filePath(QStringLiteral("line.pdf"));
        // The language is fixed because the checks below look for English words, which must not
        // depend on the settings of the machine.
        const CliResult r = runCli({ QStringLiteral("report"), QStringLiteral("--line"), file,
                                     QStringLiteral("--output"), pdf, QStringLiteral("--timeout"),
                                     QStringLiteral("100"), QStringLiteral("--project"),
                                     QStringLiteral("North hall"), QStringLiteral("--language"),
                                     QStringLiteral("en") });
        QCOMPARE(r.exitCode, 3); // the worst: M7 does not answer
        QProcess text;
        // The tool pdftotext must be installed where the tests run, or waitForFinished fails.
        // -layout keeps the cells of a table row on one text line, and the last dash sends the
        // text to standard output.
        text.start(QStringLiteral("pdftotext"),
                   { QStringLiteral("-layout"), pdf, QStringLiteral("-") });
        QVERIFY(text.waitForFinished(20000));
        const QString t = QString::fromUtf8(text.readAllStandardOutput());
        QVERIFY2(t.contains(QStringLiteral("line commissioning report")), qPrintable(t));
        QVERIFY(t.contains(QStringLiteral("North hall")));
        // M1 and M2 pass. M5 does not because of its failed channel 7, nor does M7, which does not
        // answer; both count among the four.
        QVERIFY(t.contains(QStringLiteral("2 of 4 modules passed")));
        // The summary's rows, in the line's order, with the failed channel named.
        const qsizetype summary = t.indexOf(QStringLiteral("Line summary"));
        // The name, blanks and then the station match M5's row in the table, not just any mention
        // of M5. The search starts at the summary's heading, and the 200 characters looked at
        // below keep the CH7 found close to that row.
        const qsizetype m5 = t.indexOf(QRegularExpression(QStringLiteral("M5 +5 ")), summary);
        QVERIFY(summary >= 0 && m5 > summary);
        QVERIFY(t.mid(m5, 200).contains(QStringLiteral("CH7")));
        // M7 is the module without an answer and the last of the line, so its words must come
        // after M5's row.
        QVERIFY(t.indexOf(QStringLiteral("No answer"), summary) > m5);
        // Each module's section holds its tags.
        QVERIFY(t.contains(QStringLiteral("M2, station 2")));
        QVERIFY(t.contains(QStringLiteral("TT-201")));
        QVERIFY(t.contains(QStringLiteral("TT-501")));
    }

    // A scan saves the line it found, a shared address left out with a note; the
    // saved file is a line the other commands take.
    void scanSavesTheLine()
    {
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2,5"),
                                 QStringLiteral("--duplicate-address"), QStringLiteral("5"),
                                 QStringLiteral("--hardware-id"), QStringLiteral("700") }));
        QVERIFY(sim.started());
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("found.json"));
        // The range 1-6 takes in addresses where nobody answers as well as the doubled 5. Station
        // 5 can't be saved, since two modules share the address, so of three stations two are left
        // in the file.
        const CliResult scan
                = runCli({ QStringLiteral("scan"), QStringLiteral("--ports"), sim.link(),
                           QStringLiteral("--bauds"), QStringLiteral("9600"),
                           QStringLiteral("--addresses"), QStringLiteral("1-6"),
                           QStringLiteral("--all"), QStringLiteral("--save-line"), file });
        QVERIFY2(scan.exitCode == 0, qPrintable(diagnostics(scan)));
        QVERIFY2(scan.err.contains("Station 5"), scan.err.constData());
        const auto line = client::ReadLineFile(file);
        QVERIFY2(line.ok(), qPrintable(line.error.detail));
        QCOMPARE(line.value.link.port, sim.link());
        QCOMPARE(line.value.link.baud, 9600);
        QCOMPARE(line.value.modules.size(), 2);
        QCOMPARE(line.value.modules[0].name, QStringLiteral("M1"));
        QCOMPARE(line.value.modules[1].address, 2);
        // A scan saves the hardware ids it read, so later commands can tell when another module
        // stands at the station. Two different modules must have two different ids.
        QVERIFY(line.value.modules[0].hardwareId.has_value());
        QVERIFY(line.value.modules[0].hardwareId != line.value.modules[1].hardwareId);

        const CliResult read = runCli({ QStringLiteral("read"), QStringLiteral("--line"), file,
                                        QStringLiteral("--format"), QStringLiteral("csv") });
        QVERIFY2(read.exitCode == 0, qPrintable(diagnostics(read)));
        // The header and two modules. The saved file goes to read as it is, which shows that a
        // scanned line needs no editing first.
        QCOMPARE(parseCsv(read.out).size(), 3);
    }

    // A new module at station 1, 9600 8N1 is given the plan's station, the line's
    // rate and its channels' planned values, restarted, found again there, and its
    // hardware id written into the line file; the same module is then refused as
    // another module of the line.
    void assignANewModule()
    {
        SimProcess sim(simArgs({ QStringLiteral("--hardware-id"), QStringLiteral("900") }));
        QVERIFY(sim.started());
        QTemporaryDir dir;
        client::Line line;
        line.link.port = sim.link();
        // The line runs at 19200 while the module is still at 9600, so assign has to speak at one
        // rate first and at the other after the restart.
        line.link.baud = 19200;
        for (const auto &[name, address] :
             { std::pair { "M1", 1 }, std::pair { "M3", 12 }, std::pair { "M5", 14 } }) {
            client::LineModule m;
            m.name = QString::fromLatin1(name);
            m.address = address;
            line.modules << m;
        }
        // M1 is some other module already. Its id is not 900, so it does not stand in the way of
        // the assignment.
        line.modules[0].hardwareId = 111;
        line.modules[1].channels[1].inputType = 1; // pt1000
        // Index 1 is channel 2, and the offset is in tenths: -15 is -1.5 degrees. The record shows
        // it in degrees and the register in tenths, so both forms are checked below.
        line.modules[1].channels[1].offset = -15;
        line.modules[1].channels[1].tag = QStringLiteral("TT-302");
        const QString file = dir.filePath(QStringLiteral("line.json"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(client::LineFileBytes(line));
        }
        const CliResult r = runCli({ QStringLiteral("assign"), QStringLiteral("--line"), file,
                                     QStringLiteral("--module"), QStringLiteral("M3") });
        QVERIFY2(r.exitCode == 0, qPrintable(diagnostics(r)));
        QVERIFY2(r.out.contains("station 12, 19200 bit/s 8N1"), r.out.constData());

        const auto saved = client::ReadLineFile(file);
        QVERIFY(saved.ok());
        // Only the id is new. The tag and the rate are checked too, since assign writes the file
        // again and must bring along what it did not change.
        QCOMPARE(saved.value.modules[1].hardwareId, std::optional<quint16>(900));
        QCOMPARE(saved.value.modules[1].channels[1].tag, QStringLiteral("TT-302"));
        QCOMPARE(saved.value.link.baud, 19200);
        // The line's record keeps the assignment and what was written.
        QStringList events;
        // The record stands beside the line file and is named after it: line.json gives
        // line.record.json. Each event is joined into one string with colons, so that a whole
        // event can be compared at once.
        for (const client::RecordEvent &e :
             client::ReadRecordFile(dir.filePath(QStringLiteral("line.record.json"))).value.events)
            events << QStringList { e.module, e.kind, QString::number(e.channel), e.item, e.from,
                                    e.to }
                              .join(u':');
        QVERIFY2(events.size() > 3, qPrintable(events.join(u'\n')));
        // Channel 0 stands for the module as a whole. The field between the two colons is the old
        // value, empty because M3 had no id before.
        QCOMPARE(events.first(), QStringLiteral("M3:assigned:0:hardware-id::900"));
        QVERIFY2(events.contains(QStringLiteral("M3:configuration written:2:offset:0.0:-1.5")),
                 qPrintable(events.join(u'\n')));
        QVERIFY2(events.contains(QStringLiteral("M3:configuration written:0:address:1:12")),
                 qPrintable(events.join(u'\n')));
        // The module itself: at its new station and rate, with the planned values.
        QCOMPARE(sim.command(QStringLiteral("get %1").arg(regmap::StationAddress))
                         .section(QLatin1Char(' '), -1),
                 QStringLiteral("12"));
        QCOMPARE(sim.command(QStringLiteral("get %1").arg(regmap::InputType1 + 1))
                         .section(QLatin1Char(' '), -1),
                 QStringLiteral("1"));
        QCOMPARE(sim.command(QStringLiteral("get %1").arg(regmap::Offset1 + 1))
                         .section(QLatin1Char(' '), -1),
                 QStringLiteral("-15"));
        // This read takes station and rate from the line file alone. It can only succeed if the
        // module really listens at 12 and 19200, so it shows more than the registers do.
        const CliResult read = runCli({ QStringLiteral("read"), QStringLiteral("--line"), file,
                                        QStringLiteral("--module"), QStringLiteral("M3"),
                                        QStringLiteral("--format"), QStringLiteral("json") });
        QVERIFY2(read.exitCode == 0, qPrintable(diagnostics(read)));

        // The same module for M5: it is M3 already.
        const CliResult again = runCli({ QStringLiteral("assign"), QStringLiteral("--line"), file,
                                         QStringLiteral("--module"), QStringLiteral("M5"),
                                         QStringLiteral("--from-address"), QStringLiteral("12"),
                                         QStringLiteral("--from-baud"), QStringLiteral("19200") });
        QCOMPARE(again.exitCode, 5);
        QVERIFY2(again.err.contains("already M3"), again.err.constData());
        QCOMPARE(sim.command(QStringLiteral("get %1").arg(regmap::StationAddress))
                         .section(QLatin1Char(' '), -1),
                 QStringLiteral("12"));
    }

    void assignStoppedByASignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }

    // A signal amid the writes lets the write on the line end and stops there:
    // exit 128 + the signal, every planned value with what became of it, the
    // module holding exactly those written, not restarted, and the line file as
    // it was.
    void assignStoppedByASignal()
    {
        QFETCH(int, signal);
        // Slow replies, so that the assign is surely amid its writes.
        SimProcess sim(simArgs({ "--log", "--hardware-id", "900", "--delay-ms", "15" }));
        QVERIFY(sim.started());
        QTemporaryDir dir;
        client::Line line;
        line.link.port = sim.link();
        line.link.baud = 19200;
        client::LineModule m;
        m.name = QStringLiteral("M3");
        m.address = 12;
        for (int c = 0; c < client::Channels; ++c)
            m.channels[c].offset = -(c + 1);
        line.modules << m;
        const QString file = dir.filePath(QStringLiteral("line.json"));
        const QByteArray before = client::LineFileBytes(line);
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(before);
        }
        auto cli = startCli({ "assign", "--line", file, "--module", "M3" });
        // Waiting for four writes puts the signal after the searching and reading at the start,
        // with most of the plan still to be sent.
        QTRY_VERIFY_WITH_TIMEOUT(writesLogged(sim) >= 4, 30000);
        QCOMPARE(::kill(pid_t(cli->processId()), signal), 0);
        QVERIFY(cli->waitForFinished(30000));
        QCOMPARE(cli->exitStatus(), QProcess::NormalExit);
        const QString out = QString::fromUtf8(cli->readAllStandardOutput());
        const QString err = QString::fromUtf8(cli->readAllStandardError());
        QVERIFY2(cli->exitCode() == 128 + signal, qPrintable(err));

        // Counted only after the program has ended, so a write that was on its way when the signal
        // came is included.
        const int written = writesLogged(sim);
        QVERIFY2(written >= 4 && written < 22, qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("%1 of 22 values written").arg(written)),
                 qPrintable(out));
        // With the multiline option $ matches at each line's end, so this counts the values listed
        // as written. The line with the total must go on after that word, or it would be counted
        // as well.
        QCOMPARE(out.count(QRegularExpression(QStringLiteral("\\bwritten$"),
                                              QRegularExpression::MultilineOption)),
                 written);
        QCOMPARE(out.count(QRegularExpression(QStringLiteral("\\bnot sent$"),
                                              QRegularExpression::MultilineOption)),
                 22 - written);
        QVERIFY2(err.contains(QStringLiteral("not restarted")), qPrintable(out + err));
        QVERIFY2(err.contains(QStringLiteral("stopped by a signal")), qPrintable(err));
        // The module holds what was written (channels first), the rest as it was.
        for (int c = 1; c <= client::Channels; ++c) {
            const int offset = sim.command(QStringLiteral("get %1").arg(regmap::Offset1 + c - 1))
                                       .section(QLatin1Char(' '), -1)
                                       .toInt();
            // The offsets go out in the order of the channels. With 7 writes, channels 1 to 7 hold
            // -1 to -7 and the others still 0. Another order of writing in assign would break this
            // check.
            QCOMPARE(offset, c <= written ? -c : 0);
        }
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Compared byte by byte: the id must not be saved for a module that was only partly set
        // up.
        QCOMPARE(f.readAll(), before);
    }

    void refusedBeforeAnythingIsSent_data()
    {
        // The second column is a piece of the message to look for, so each row shows that it was
        // refused for its own reason and not for some other mistake in the arguments.
        QTest::addColumn<QStringList>("args"); // {FILE} stands for the line file
        QTest::addColumn<QByteArray>("says");
        const QString f = QStringLiteral("{FILE}");
        QTest::newRow("unknown module") << QStringList { "read", "--line", f, "--module", "M9" }
                                        << QByteArray("no module \"M9\"");
        QTest::newRow("--address with --line")
                << QStringList { "read", "--line", f, "--address", "3" } << QByteArray("--address");
        QTest::newRow("--module without --line")
                << QStringList { "read", "--port", "/dev/null", "--module", "M1" }
                << QByteArray("--line");
        QTest::newRow("backup without a folder")
                << QStringList { "backup", "--line", f } << QByteArray("--output-dir");
        QTest::newRow("diff of a missing folder")
                << QStringList { "diff", "--line", f, "/nonexistent" } << QByteArray("folder");
        // In this file both modules have address 3. The message names the second one, the entry
        // that repeats the address.
        QTest::newRow("a damaged line file")
                << QStringList { "read", "--line", "{BAD}" } << QByteArray("modules[1].address");
        // Qt's reader would take the last address, or the port up to the NUL.
        QTest::newRow("a key given twice")
                << QStringList { "read", "--line", "{TWICE}" } << QByteArray("modules[0].address");
        QTest::newRow("a NUL in the port")
                << QStringList { "read", "--line", "{NUL}" } << QByteArray("\"port\"");
    }

    void refusedBeforeAnythingIsSent()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, says);
        SimProcess sim(simArgs({ QStringLiteral("--log"), QStringLiteral("--stations"),
                                 QStringLiteral("1,2,5") }));
        QVERIFY(sim.started());
        QTemporaryDir dir;
        const QString file = writeLine(dir, sim.link(), false);
        const QString bad = dir.filePath(QStringLiteral("bad.json"));
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Written by hand because the file is meant to be wrong. It is well-formed JSON, so the
        // refusal has to come from the check of the addresses and not from the parser.
        f.write(R"({"format":"tqm2410-line","schemaVersion":1,"port":"x","baud":9600,
                   "modules":[{"name":"A","address":3},{"name":"B","address":3}]})");
        f.close();
        // Makes a line file with the given port and modules as raw text, which keeps a key given
        // twice and an escape just as written. Both values go into one arg call, so a % sign in
        // the port would not be taken for a place to fill. The file is written out when h is
        // destroyed on return.
        const auto hostile = [&](const QString &name, const QString &port, const char *modules) {
            QFile h(dir.filePath(name));
            if (h.open(QIODevice::WriteOnly))
                h.write(QStringLiteral("{\"format\":\"tqm2410-line\",\"schemaVersion\":1,"
                                       "\"port\":\"%1\",\"baud\":9600,\"modules\":[%2]}")
                                .arg(port, QLatin1String(modules))
                                .toUtf8());
            return h.fileName();
        };
        // The second address is 1, a station that exists, on the simulator's own port. If the last
        // value were taken, a request would go out and show in the log.
        args.replaceInStrings(QStringLiteral("{TWICE}"),
                              hostile(QStringLiteral("twice.json"), sim.link(),
                                      R"({"name":"A","address":3,"address":1})"));
        args.replaceInStrings(QStringLiteral("{NUL}"),
                              hostile(QStringLiteral("nul.json"), sim.link() + "\\u0000.old",
                                      R"({"name":"A","address":1})"));
        args.replaceInStrings(QStringLiteral("{FILE}"), file);
        args.replaceInStrings(QStringLiteral("{BAD}"), bad);
        const CliResult r = runCli(args);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(says), r.err.constData());
        // Not even a read may be sent, so this counts requests of every kind and not only the
        // writes.
        QCOMPARE(requestsLogged(sim), 0);
    }

    // The rules of assign, one row each: the line's parity and stop bits reach the
    // module as planned; the module is read back also when no restart is needed,
    // and the id saved is the module's; the module may be assigned again to its
    // own place, but not where the file names another module's id; the run's
    // --port stays out of the file.
    void assignRules_data()
    {
        QTest::addColumn<QString>("format"); // the line's
        QTest::addColumn<int>("address"); // the plan's
        QTest::addColumn<int>("plannedId"); // -1: none
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("portOption"); // the file names another port; --port the module's
        QTest::addColumn<int>("exitCode");
        // The codes are the module's own: in these rows parity 0 is N, 1 is O and 2 is E, and stop
        // bits 0 is one and 2 is two. So 8E2 becomes 2 and 2, and 8O1 becomes 1 and 0.
        QTest::addColumn<int>("parity"); // what the module holds after it, codes
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<int>("station");
        QTest::addColumn<int>("savedId"); // -1: none
        QTest::newRow("8E2") << "8E2" << 12 << -1 << false << false << 0 << 2 << 2 << 12 << 900;
        QTest::newRow("8O1") << "8O1" << 12 << -1 << false << false << 0 << 1 << 0 << 12 << 900;
        QTest::newRow("no restart needed")
                << "8N1" << 1 << -1 << false << false << 0 << 0 << 0 << 1 << 900;
        QTest::newRow("its own place again")
                << "8N1" << 12 << 900 << false << false << 0 << 0 << 0 << 12 << 900;
        // Refused: the module stays at station 1, and the file keeps 4711. The next row is the
        // same plan with --force, where the module is moved and its own 900 takes the place of
        // 4711.
        QTest::newRow("the file names another id")
                << "8N1" << 12 << 4711 << false << false << 5 << 0 << 0 << 1 << 4711;
        QTest::newRow("another id, forced")
                << "8N1" << 12 << 4711 << true << false << 0 << 0 << 0 << 12 << 900;
        QTest::newRow("--port of the run")
                << "8N1" << 12 << -1 << false << true << 0 << 0 << 0 << 12 << 900;
    }

    void assignRules()
    {
        QFETCH(QString, format);
        QFETCH(int, address);
        QFETCH(int, plannedId);
        QFETCH(bool, force);
        QFETCH(bool, portOption);
        QFETCH(int, exitCode);
        QFETCH(int, parity);
        QFETCH(int, stopBits);
        QFETCH(int, station);
        QFETCH(int, savedId);
        SimProcess sim(simArgs({ QStringLiteral("--hardware-id"), QStringLiteral("900") }));
        QVERIFY(sim.started());
        QTemporaryDir dir;
        client::Line line;
        // With the option, the file names a port that is not the simulator's. The run can only
        // succeed through --port, and the name in the file shows afterwards whether it was left
        // alone.
        const QString filePort = portOption ? QStringLiteral("/dev/tqm-kiln-line") : sim.link();
        line.link.port = filePort;
        const auto f = client::ParseFormat(format);
        QVERIFY(f);
        line.link.parity = f->parity;
        line.link.stopBits = f->stopBits;
        client::LineModule m;
        m.name = QStringLiteral("M3");
        m.address = address;
        if (plannedId >= 0)
            m.hardwareId = quint16(plannedId);
        // Planned in every row, so there is something to write even where station and format are
        // right already. The register then tells an assignment carried out from one refused.
        m.channels[1].offset = -15;
        line.modules << m;
        const QString file = dir.filePath(QStringLiteral("line.json"));
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(client::LineFileBytes(line));
        }
        QStringList args { QStringLiteral("assign"), QStringLiteral("--line"), file,
                           QStringLiteral("--module"), QStringLiteral("M3") };
        if (force)
            args << QStringLiteral("--force");
        if (portOption)
            args << QStringLiteral("--port") << sim.link();
        const CliResult r = runCli(args);
        QVERIFY2(r.exitCode == exitCode, qPrintable(diagnostics(r)));
        const auto reg = [&](quint16 at) {
            return sim.command(QStringLiteral("get %1").arg(at))
                    .section(QLatin1Char(' '), -1)
                    .toInt();
        };
        QCOMPARE(reg(regmap::Parity), parity);
        QCOMPARE(reg(regmap::StopBits), stopBits);
        QCOMPARE(reg(regmap::StationAddress), station);
        // -15 after success and 0 after a refusal: a refused module must not have taken even part
        // of the plan.
        QCOMPARE(reg(regmap::Offset1 + 1), exitCode == 0 ? -15 : 0);
        const auto saved = client::ReadLineFile(file);
        QVERIFY2(saved.ok(), qPrintable(saved.error.message()));
        QCOMPARE(saved.value.modules[0].hardwareId,
                 savedId >= 0 ? std::optional<quint16>(quint16(savedId)) : std::nullopt);
        QCOMPARE(saved.value.link.port, filePort);
    }

    // The exit code of a command over the line is its worst module's, wherever
    // that module stands; a failed sensor makes report exit 6, as read does.
    void worstModuleGivesTheExit_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QList<int>>("stations"); // 7 answers to nobody
        QTest::addColumn<int>("exitCode");
        // The silent module comes first, so that the good one after it would cover up a code that
        // is simply overwritten. Station 2, also in this list, has a failed sensor in every row,
        // so 3 must also win over 6.
        const QList<int> silentFirst { 7, 1, 2 };
        const QList<int> failedMiddle { 1, 2, 5 }; // station 2's channel 3 failed
        QTest::newRow("read, silent first") << "read" << silentFirst << 3;
        QTest::newRow("report, silent first") << "report" << silentFirst << 3;
        QTest::newRow("backup, silent first") << "backup" << silentFirst << 3;
        QTest::newRow("read, failed sensor") << "read" << failedMiddle << 6;
        QTest::newRow("report, failed sensor") << "report" << failedMiddle << 6;
        // A backup is not spoiled by a failed sensor, so here the same line gives 0 where read and
        // report give 6.
        QTest::newRow("backup, failed sensor") << "backup" << failedMiddle << 0;
        QTest::newRow("diff, first differs") << "diff" << failedMiddle << 5;
    }

    void worstModuleGivesTheExit()
    {
        QFETCH(QString, command);
        QFETCH(QList<int>, stations);
        QFETCH(int, exitCode);
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2,5") }));
        QVERIFY(sim.started());
        QVERIFY(sim.stationCommand(2, QStringLiteral("fail 3")).startsWith(QLatin1String("ok")));
        QTemporaryDir dir;
        client::Line line;
        line.link.port = sim.link();
        // The short timeout is set in the line file this time and not by an option, so all the
        // commands of the table take it from there.
        line.link.timeoutMs = 100;
        for (int a : stations) {
            client::LineModule m;
            m.name = QStringLiteral("M%1").arg(a);
            m.address = a;
            line.modules << m;
        }
        const QString file = dir.filePath(QStringLiteral("line.json"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(client::LineFileBytes(line));
        }
        QStringList args { command, QStringLiteral("--line"), file };
        if (command == QLatin1String("backup")) {
            args << QStringLiteral("--output-dir") << dir.path();
        } else if (command == QLatin1String("report")) {
            args << QStringLiteral("--output") << dir.filePath(QStringLiteral("line.html"));
        } else if (command == QLatin1String("diff")) {
            // The backups have to be made while the modules are as they were. This run also ends
            // with 0 in spite of station 2's failed sensor.
            const CliResult b = runCli({ QStringLiteral("backup"), QStringLiteral("--line"), file,
                                         QStringLiteral("--output-dir"), dir.path() });
            QVERIFY2(b.exitCode == 0, qPrintable(diagnostics(b)));
            // The first module changes after its backup; the last is as it was.
            QVERIFY(sim.stationCommand(1, QStringLiteral("hold %1 7").arg(regmap::Offset1))
                            .startsWith(QLatin1String("ok")));
            args << dir.path();
        }
        const CliResult r = runCli(args);
        QVERIFY2(r.exitCode == exitCode, qPrintable(diagnostics(r)));
    }

    // Two modules whose backups would be one file where case is not told apart
    // (Windows, macOS) or once the name is made a file's: refused before anything
    // is sent or written.
    void backupNamesKeptApart_data()
    {
        // The names differ, so the line file itself is valid. They clash only as file names: a
        // slash can't stand in one, and A/B becomes A_B.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("backup Kiln kiln") << "backup"
                                          << "Kiln"
                                          << "kiln";
        QTest::newRow("backup A/B A_B") << "backup"
                                        << "A/B"
                                        << "A_B";
        QTest::newRow("diff Kiln KILN") << "diff"
                                        << "Kiln"
                                        << "KILN";
    }

    void backupNamesKeptApart()
    {
        QFETCH(QString, command);
        QFETCH(QString, first);
        QFETCH(QString, second);
        SimProcess sim(simArgs(
                { QStringLiteral("--log"), QStringLiteral("--stations"), QStringLiteral("1,2") }));
        QVERIFY(sim.started());
        QTemporaryDir dir;
        client::Line line;
        line.link.port = sim.link();
        for (const auto &[name, a] : { std::pair { first, 1 }, std::pair { second, 2 } }) {
            client::LineModule m;
            m.name = name;
            m.address = a;
            line.modules << m;
        }
        const QString file = dir.filePath(QStringLiteral("line.json"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(client::LineFileBytes(line));
        }
        const QString out = dir.filePath(QStringLiteral("backups"));
        QVERIFY(QDir().mkpath(out));
        QStringList args { command, QStringLiteral("--line"), file };
        // The same folder is given to both commands, as an option to backup and as a plain
        // argument to diff.
        if (command == QLatin1String("backup"))
            args << QStringLiteral("--output-dir") << out;
        else
            args << out;
        const CliResult r = runCli(args);
        QCOMPARE(r.exitCode, 1);
        // Both names must be in the message, so that the user can see which two to rename.
        QVERIFY2(r.err.contains(first.toUtf8()) && r.err.contains(second.toUtf8()),
                 r.err.constData());
        // Nothing may be written for the first module either, though the clash concerns the second
        // one's file: the names have to be compared before the work starts.
        QCOMPARE(QDir(out).entryList(QDir::Files), QStringList());
        QCOMPARE(requestsLogged(sim), 0);
    }
};

// No GUI is needed, so this main creates a QCoreApplication and the tests run without a display.
// The moc output is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestCliLine)
#include "tst_line.moc"
