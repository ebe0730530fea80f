// watch: rows as the recording format has them, parsed as CSV; appending; a
// missed poll is a row; the pace; Ctrl-C; a module unplugged and plugged in again.
#include "CliHarness.h"
#include "TestSettings.h"

#include "client/line/LineFile.h"
#include "client/records/WatchCsv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// Runs the command line's watch as a process of its own, mostly against a simulated module, and
// checks its rows, the summary it writes to standard error and its exit code. Tests with a fixed
// count or duration use the blocking runCli. Those that signal the process or make the port come
// and go start it in the background and look at its output again and again until enough rows are
// there. The helpers turn CSV into records, where record 0 is the header and data starts at 1.
QStringList expectedHeader()
{
    // The names make 22 columns: the time at index 0, channel c at index c, the status at 21. The
    // tests index rows by these positions.
    QStringList h { "time" };
    for (int c = 1; c <= 20; ++c)
        h << QStringLiteral("CH%1").arg(c);
    return h << "status";
}

// Reads the whole file afresh on each call. A file that is not there yet gives an empty list, so a
// test can call this in a waiting loop before watch has created it. The tests count on parseCsv
// leaving out the "# " lines, since they expect the header as record 0.
QList<QStringList> fileRecords(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return parseCsv(f.readAll());
}

// A line file of one module at station 1 on port.
QString oneModuleLine(const QString &path, const QString &port)
{
    client::Line line;
    line.link.port = port;
    client::LineModule m;
    m.name = QStringLiteral("M1");
    m.address = 1;
    line.modules << m;
    // The file is closed, and so flushed, when f goes out of scope on return; the command started
    // with this path then finds the complete line file.
    QFile f(path);
    // On failure the caller gets an empty path, which it passes on as the value of --line.
    if (!f.open(QIODevice::WriteOnly) || f.write(client::LineFileBytes(line)) < 0)
        return {};
    return path;
}

// The status column of what watch printed so far (the last column of each row).
QStringList statusesOf(const QByteArray &csv)
{
    // Called on output that is still growing, so the last row may be cut short and its last field
    // is then not a status. That does no harm to callers that look for exact texts, as the next
    // call parses the longer output again.
    QStringList s;
    const QList<QStringList> records = parseCsv(csv);
    for (int i = 1; i < records.size(); ++i)
        s << records[i].last();
    return s;
}

// value(0) gives an empty string for an empty record, so a bad row ends as an invalid time, which
// callers test with isValid(), and not as an index out of range.
QDateTime rowTime(const QStringList &record)
{
    return QDateTime::fromString(record.value(0), Qt::ISODateWithMs);
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot whose name ends in _data is no
// test: it fills the table from which the test of the same name fetches its values, once per row.
class TestCliWatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rowsBackToBack();
    void appendsToAFile();
    void noPortNoFile();
    void missedPollsAreRows_data();
    void missedPollsAreRows();
    void keepsTheInterval();
    void endsAfterTheDuration();
    void jsonLines();
    void tableColumnsLineUp_data();
    void tableColumnsLineUp();
    void ctrlCEndsCleanly();
    void secondCtrlCEndsAtOnce();
    void hangUpIgnoredUnderNohup();
    void moduleUnpluggedAndBack();
    void countCountsPollsNotWaits_data();
    void countCountsPollsNotWaits();
    void neverPolledEndsByWhatStoppedIt_data();
    void neverPolledEndsByWhatStoppedIt();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    ScopedConfigHome m_config;
    // One directory for all tests, deleted with the object. Files stay from one test to the next,
    // so each test needs names of its own; watch appends to a file that it finds.
    QTemporaryDir m_dir;
};

void TestCliWatch::initTestCase()
{
    // When this fails Qt Test runs none of the other tests, so they need not check the directory
    // again.
    QVERIFY(m_dir.isValid());
}

void TestCliWatch::rowsBackToBack()
{
    SimProcess sim(simArgs({ "--failed-channel", "4" }));
    QVERIFY(sim.started());
    QVERIFY(sim.command("temp 2 30 5").startsWith("ok")); // a value that moves
    const CliResult r = runCli(
            onSim(sim)
            + QStringList { "watch", "--interval", "0", "--count", "5", "--format", "csv" });
    // Every poll is answered here, yet the exit code is 6 and not 0, because a sensor failed in
    // them.
    QVERIFY2(r.exitCode == 6, qPrintable(diagnostics(r)));
    const QList<QStringList> records = parseCsv(r.out);
    QCOMPARE(records.size(), 6);
    QCOMPARE(records[0], expectedHeader());
    QDateTime previous;
    for (int i = 1; i < records.size(); ++i) {
        const QStringList &row = records[i];
        QCOMPARE(row.size(), 22);
        const QDateTime t = rowTime(row);
        QVERIFY2(t.isValid(), qPrintable(row[0]));
        // Local time with its offset from UTC and milliseconds.
        QVERIFY(QRegularExpression(R"(\.\d{3}([+-]\d\d:\d\d|Z)$)").match(row[0]).hasMatch());
        // Equal times are allowed: with no interval two polls may fall in the same millisecond.
        QVERIFY(!previous.isValid() || t >= previous);
        previous = t;
        QCOMPARE(row[4], QString()); // the failed sensor
        for (int c = 1; c <= 20; ++c) {
            if (c != 4)
                QVERIFY(QRegularExpression(R"(^-?\d+\.\d$)").match(row[c]).hasMatch());
        }
        QCOMPARE(row[21], QStringLiteral("sensor failed: 4"));
    }
    const QString err = QString::fromUtf8(r.err);
    QVERIFY2(err.contains("Polls: 5, missed: 0, with a failed sensor: 5"), qPrintable(err));
    // MultilineOption lets ^ and $ match at each line of the summary. The lowest and highest have
    // one decimal, the mean two; a channel with no value at all, as CH4 below, shows three dashes.
    QVERIFY(QRegularExpression(R"(^CH1\s+-?\d+\.\d\s+-?\d+\.\d\d\s+-?\d+\.\d$)",
                               QRegularExpression::MultilineOption)
                    .match(err)
                    .hasMatch());
    QVERIFY(QRegularExpression(R"(^CH4\s+-\s+-\s+-$)", QRegularExpression::MultilineOption)
                    .match(err)
                    .hasMatch());
    // Each channel's lowest, mean and highest are those of its rows.
    for (int c = 1; c <= 20; ++c) {
        if (c == 4)
            continue;
        // The start values lie far outside any temperature, so the first row replaces both low and
        // high.
        double low = 1e9, high = -1e9, sum = 0;
        for (int i = 1; i < records.size(); ++i) {
            const double v = records[i][c].toDouble();
            low = std::min(low, v);
            high = std::max(high, v);
            sum += v;
        }
        // Values of 30.0, 30.5, 31.0, 30.5 and 30.1 give "CH1 30.0 30.42 31.0". Five values with
        // one decimal have a mean that two decimals hold exactly, so the rounded rows and the
        // summary cannot differ in the last digit.
        const QString line = QStringLiteral("CH%1 %2 %3 %4")
                                     .arg(c)
                                     .arg(low, 0, 'f', 1)
                                     .arg(sum / (records.size() - 1), 0, 'f', 2)
                                     .arg(high, 0, 'f', 1);
        // simplified() turns each run of spaces and line ends into one space, so the check does
        // not depend on the column widths.
        QVERIFY2(err.simplified().contains(line), qPrintable(line + QLatin1Char('\n') + err));
    }
}

void TestCliWatch::appendsToAFile()
{
    SimProcess sim(simArgs({ "--hardware-id", "4660" }));
    QVERIFY(sim.started());
    const QString file = path("append.csv");
    for (int run = 0; run < 2; ++run) {
        const CliResult r = runCli(
                onSim(sim)
                + QStringList { "watch", "--interval", "0", "--count", "2", "--output", file });
        // The second run finds the file of the first and must add to it without a second header.
        QVERIFY2(r.exitCode == 0, qPrintable(diagnostics(r)));
    }
    const QList<QStringList> records = fileRecords(file);
    QCOMPARE(records.size(), 5); // one header, then the rows of both runs
    QCOMPARE(records[0], expectedHeader());
    for (int i = 1; i < 5; ++i)
        QCOMPARE(records[i][21], QStringLiteral("ok"));
    // The watch window reads what the command line wrote.
    const auto read = client::ReadWatchCsv(file);
    QVERIFY(read.ok());
    // The four rows are read and no line counts as skipped, although the second run's "# " lines
    // stand in the middle of the file.
    QCOMPARE(read.value.rows.size(), 4);
    QCOMPARE(read.value.skippedLines, 0);
    // Each run says which module its rows come from.
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray content = f.readAll();
    QCOMPARE(content.count("# station: 1\n# hardware id: 4660 (0x1234)\n# port: "), 2);
    QVERIFY2(content.startsWith("# station: 1\n"), content.constData());
    QCOMPARE(read.value.info.hardwareId, std::optional<quint16>(4660));
    QVERIFY(read.value.info.port.endsWith(QLatin1String(", 9600 bit/s 8N1")));
}

// A port that fails for good (not a serial device) ends the watch at once and
// leaves no file; one that is not there yet is waited for (test_cli_files).
void TestCliWatch::noPortNoFile()
{
    const QString file = path("never.csv");
    // The path exists but is no serial device, which sets this apart from a port that is merely
    // absent and would be waited for.
    const QString plain = path("plain-file");
    QFile f(plain);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    const CliResult r = runCli({ "watch", "--port", plain, "--output", file });
    QVERIFY2(r.exitCode == 2, qPrintable(diagnostics(r)));
    QVERIFY(!QFile::exists(file));
}

void TestCliWatch::missedPollsAreRows_data()
{
    QTest::addColumn<QStringList>("fault");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("exitCode");
    // No answer and an answer with a wrong checksum share exit code 3; an exception reply from the
    // module gives 4. The status writes the exception code with two digits.
    QTest::newRow("timeout") << QStringList { "--silent" } << "timeout" << 3;
    QTest::newRow("crc") << QStringList { "--corrupt-crc" } << "crc" << 3;
    QTest::newRow("exception") << QStringList { "--exception", "2" } << "exception 02" << 4;
}

void TestCliWatch::missedPollsAreRows()
{
    QFETCH(QStringList, fault);
    QFETCH(QString, status);
    QFETCH(int, exitCode);
    SimProcess sim(simArgs(fault));
    QVERIFY(sim.started());
    const CliResult r = runCli(onSim(sim)
                               + QStringList { "watch", "--interval", "0", "--count", "3",
                                               "--timeout", "100", "--format", "csv" });
    // Not one poll answered: the command failed, with the code of what went wrong.
    QVERIFY2(r.exitCode == exitCode, qPrintable(diagnostics(r)));
    const QList<QStringList> records = parseCsv(r.out);
    // The header and one row for each of the three polls: a missed poll still counts towards
    // --count. Its row keeps all 22 columns, with the channels empty.
    QCOMPARE(records.size(), 4);
    for (int i = 1; i < 4; ++i) {
        QCOMPARE(records[i].size(), 22);
        QVERIFY(rowTime(records[i]).isValid());
        for (int c = 1; c <= 20; ++c)
            QCOMPARE(records[i][c], QString());
        QCOMPARE(records[i][21], status);
    }
    QVERIFY(QString::fromUtf8(r.err).contains("Polls: 3, missed: 3"));

    // Answers again: the rows go on, each with its own status.
    sim.command(QStringLiteral("silent off"));
    // All the faults are switched off whichever one this data row set, so the table needs no
    // column for the command that ends it.
    sim.command(QStringLiteral("corrupt off"));
    sim.command(QStringLiteral("exception 0"));
    // A new process on the same simulator: its exit code depends on its own polls, and the misses
    // of the run before do not matter.
    const CliResult ok = runCli(
            onSim(sim)
            + QStringList { "watch", "--interval", "0", "--count", "2", "--format", "csv" });
    QCOMPARE(ok.exitCode, 0);
    QCOMPARE(parseCsv(ok.out).last().last(), QStringLiteral("ok"));
}

void TestCliWatch::keepsTheInterval()
{
    SimProcess sim(simArgs());
    QVERIFY(sim.started());
    const CliResult r = runCli(
            onSim(sim)
            + QStringList { "watch", "--interval", "0.25", "--count", "4", "--format", "csv" });
    QVERIFY2(r.exitCode == 0, qPrintable(diagnostics(r)));
    const QList<QStringList> records = parseCsv(r.out);
    // Four rows have three gaps between them. Each must be 200 ms or more of the 250 asked for,
    // which leaves 50 ms for a row that comes late before one that is on time.
    QCOMPARE(records.size(), 5);
    // Only the lower bound: a loaded machine may be late, never early.
    for (int i = 2; i < records.size(); ++i)
        QVERIFY(rowTime(records[i - 1]).msecsTo(rowTime(records[i])) >= 200);
}

void TestCliWatch::endsAfterTheDuration()
{
    SimProcess sim(simArgs());
    QVERIFY(sim.started());
    QElapsedTimer t;
    t.start();
    const CliResult r = runCli(
            onSim(sim)
            + QStringList { "watch", "--interval", "0.1", "--duration", "0.6", "--format", "csv" });
    QVERIFY2(r.exitCode == 0, qPrintable(diagnostics(r)));
    QVERIFY(t.elapsed() >= 600);
    const QList<QStringList> records = parseCsv(r.out);
    // Polls at 0, 0.1 and so on up to 0.6 seconds are at most seven, eight records with the
    // header. The lower bound asks for a single row, as a slow machine may manage few.
    QVERIFY(records.size() >= 2 && records.size() <= 8);
    const int polls = int(records.size()) - 1;
    QVERIFY(QString::fromUtf8(r.err).contains(QStringLiteral("Polls: %1, missed: 0").arg(polls)));
}

void TestCliWatch::jsonLines()
{
    SimProcess sim(simArgs({ "--failed-channel", "1" }));
    QVERIFY(sim.started());
    const CliResult r = runCli(
            onSim(sim)
            + QStringList { "watch", "--interval", "0", "--count", "3", "--format", "json" });
    QVERIFY2(r.exitCode == 6, qPrintable(diagnostics(r)));
    // Without trimmed() the line end after the last object would give an empty fourth item.
    const QList<QByteArray> lines = r.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 3);
    for (const QByteArray &line : lines) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        QCOMPARE(o.value("status").toString(), QStringLiteral("sensor failed: 1"));
        // The default of true makes a missing "ok" fail the test as well.
        QCOMPARE(o.value("ok").toBool(true), false);
        QCOMPARE(o.value("station").toInt(), 1);
        const QJsonArray channels = o.value("channels").toArray();
        QCOMPARE(channels.size(), 20);
        // isNull() is false for a key that is absent, so the failed channel must be listed with an
        // explicit null.
        QVERIFY(channels[0].toObject().value("celsius").isNull());
        QVERIFY(channels[1].toObject().value("celsius").isDouble());
    }
}

void TestCliWatch::tableColumnsLineUp_data()
{
    QTest::addColumn<bool>("line");
    QTest::newRow("one module") << false;
    QTest::newRow("--line") << true;
}

// The table's values stand under their channel's heading, its status after them.
void TestCliWatch::tableColumnsLineUp()
{
    QFETCH(bool, line);
    SimProcess sim(simArgs({ "--failed-channel", "4" }));
    QVERIFY(sim.started());
    const QStringList watch { "watch", "--interval", "0", "--count", "2", "--format", "table" };
    const CliResult r = runCli(
            line ? watch + QStringList { "--line", oneModuleLine(path("table.json"), sim.link()) }
                 : watch + onSim(sim));
    QVERIFY2(r.exitCode == 6, qPrintable(diagnostics(r)));
    const QStringList rows = QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 3);
    const QString &header = rows[0];
    // The time takes 29 characters, as in 2024-05-06T07:08:09.123+02:00. Each channel then takes a
    // space and six characters, its heading aligned right.
    QVERIFY2(header.startsWith("TIME ")
                     && header.mid(29).startsWith(line ? " MODULE STATION    CH1" : "    CH1"),
             qPrintable(header));
    const qsizetype status = header.indexOf("  STATUS");
    for (int i = 1; i < rows.size(); ++i) {
        const QString &row = rows[i];
        QVERIFY2(QDateTime::fromString(row.left(29), Qt::ISODateWithMs).isValid(), qPrintable(row));
        for (int c = 1; c <= 20; ++c) {
            const QString name = QStringLiteral("CH%1").arg(c);
            // The \b on both sides keeps CH1 from matching the start of CH10. For one module CH1
            // ends at 36, so its cell is characters 30 to 35 and the space before it is at 29.
            const qsizetype end = header.indexOf(QRegularExpression("\\b" + name + "\\b"))
                    + name.size();
            const QString cell = row.mid(end - 6, 6).trimmed();
            QVERIFY2(row[end - 6 - 1] == QLatin1Char(' '), qPrintable(row));
            QVERIFY2(c == 4 ? cell.isEmpty()
                            : QRegularExpression("^-?\\d+\\.\\d$").match(cell).hasMatch(),
                     qPrintable(name + ": " + row));
        }
        QCOMPARE(row.mid(status + 2), QStringLiteral("sensor failed: 4"));
        // With --line the module name stands left in six characters from 30 on, then a space, then
        // the station aligned right in seven: 14 in all.
        if (line)
            QCOMPARE(row.mid(30, 14), QStringLiteral("M1           1"));
    }
}

void TestCliWatch::ctrlCEndsCleanly()
{
    SimProcess sim(simArgs());
    QVERIFY(sim.started());
    const QString file = path("ctrlc.csv");
    auto cli = startCli(onSim(sim)
                        + QStringList { "watch", "--interval", "0.05", "--output", file });
    QTRY_VERIFY_WITH_TIMEOUT(fileRecords(file).size() >= 4, 20000);
    QCOMPARE(::kill(pid_t(cli->processId()), SIGINT), 0);
    QVERIFY(cli->waitForFinished(10000));
    // NormalExit shows that the process caught the signal and ended by itself; one killed by
    // SIGINT would be reported as a crash.
    QCOMPARE(cli->exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli->exitCode(), 0);
    const QString err = QString::fromUtf8(cli->readAllStandardError());
    QVERIFY2(err.contains("Polls: "), qPrintable(err));
    const QList<QStringList> records = fileRecords(file);
    for (int i = 1; i < records.size(); ++i) {
        QCOMPARE(records[i].size(), 22); // no row cut short
        QCOMPARE(records[i][21], QStringLiteral("ok"));
    }
    // The polls in the summary must equal the rows in the file, so the last poll before the end
    // was written too.
    QVERIFY(err.contains(QStringLiteral("Polls: %1,").arg(records.size() - 1)));
}

void TestCliWatch::secondCtrlCEndsAtOnce()
{
    // Stuck in a poll with a long timeout: the first Ctrl-C waits for it, the
    // second does not.
    SimProcess sim(simArgs({ "--silent" }));
    QVERIFY(sim.started());
    auto cli = startCli(onSim(sim) + QStringList { "watch", "--timeout", "30000", "--verbose" });
    // Each read takes away what it returns, so the pieces are gathered here; the text waited for
    // may arrive in two of them.
    QByteArray err;
    // The traced request to station 1, function 03, shows that the poll is under way. A signal
    // sent earlier would not find the command stuck in it.
    QTRY_VERIFY_WITH_TIMEOUT((err += cli->readAllStandardError()).contains(" TX 01 03"), 20000);
    QCOMPARE(::kill(pid_t(cli->processId()), SIGINT), 0);
    QVERIFY(!cli->waitForFinished(300));
    QElapsedTimer t;
    t.start();
    QCOMPARE(::kill(pid_t(cli->processId()), SIGINT), 0);
    QVERIFY(cli->waitForFinished(10000));
    QVERIFY(t.elapsed() < 10000);
    QCOMPARE(cli->exitStatus(), QProcess::NormalExit);
    // 128 + 2 = 130, the code a shell reports for a program ended by SIGINT, here returned by the
    // process itself.
    QCOMPARE(cli->exitCode(), 128 + SIGINT);
}

void TestCliWatch::hangUpIgnoredUnderNohup()
{
    SimProcess sim(simArgs());
    QVERIFY(sim.started());
    const QString file = path("nohup.csv");
    QProcess cli;
    // The modifier runs in the child between fork and exec. An ignored signal stays ignored across
    // exec, while a handler would be reset, so watch starts with SIGHUP already ignored.
    cli.setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); }); // as nohup starts it
    cli.start(QStringLiteral(TQM_CLI_EXECUTABLE),
              onSim(sim) + QStringList { "watch", "--interval", "0.05", "--output", file });
    QTRY_VERIFY_WITH_TIMEOUT(fileRecords(file).size() >= 3, 20000);
    QCOMPARE(::kill(pid_t(cli.processId()), SIGHUP), 0);
    // Counted after the signal, so the three further rows awaited next show that polling went on
    // and not just that the process is still there.
    const qsizetype rows = fileRecords(file).size();
    QTRY_VERIFY_WITH_TIMEOUT(fileRecords(file).size() >= rows + 3, 20000);
    QCOMPARE(cli.state(), QProcess::Running);
    // SIGTERM still ends it cleanly.
    cli.terminate();
    QVERIFY(cli.waitForFinished(10000));
    QCOMPARE(cli.exitCode(), 0);
    QVERIFY(cli.readAllStandardError().contains("Polls: "));
}

void TestCliWatch::moduleUnpluggedAndBack()
{
    // A fixed link name lets the second simulator appear at the very path that the running watch
    // was given.
    const QString link = path("unplug-tty");
    auto sim = std::make_unique<SimProcess>(simArgs({ "--link", link }));
    QVERIFY(sim->started());
    const QString file = path("unplug.csv");
    auto cli = startCli({ "watch", "--port", link, "--interval", "0.1", "--output", file });
    // value(21) gives an empty string for a row that is only partly written when the file is read,
    // where an index would fail.
    const auto statuses = [&] {
        QStringList s;
        const QList<QStringList> records = fileRecords(file);
        for (int i = 1; i < records.size(); ++i)
            s << records[i].value(21);
        return s;
    };
    QTRY_VERIFY_WITH_TIMEOUT(statuses().count("ok") >= 2, 20000);

    sim.reset(); // unplugged: the simulator ends and its link goes
    // Every poll while it is away is a row that says so.
    QTRY_VERIFY_WITH_TIMEOUT(statuses().filter(QRegularExpression("^port ")).size() >= 2, 20000);
    QVERIFY(cli->state() == QProcess::Running);

    sim = std::make_unique<SimProcess>(simArgs({ "--link", link }));
    QVERIFY(sim->started());
    QTRY_VERIFY_WITH_TIMEOUT(statuses().contains("reopened")
                                     && statuses().mid(statuses().indexOf("reopened")).count("ok")
                                             >= 2,
                             20000);
    QCOMPARE(::kill(pid_t(cli->processId()), SIGINT), 0);
    QVERIFY(cli->waitForFinished(10000));
    QCOMPARE(cli->exitCode(), 0);

    // ok rows, the loss (each missed poll a row: the poll under way when the line
    // went may time out, the rest say the port), the row that says the port is
    // back, and ok rows again.
    const QStringList s = statuses();
    const qsizetype firstMiss
            = std::find_if(s.begin(), s.end(), [](const QString &x) { return x != "ok"; })
            - s.begin();
    // With ok, ok, timeout, port gone, port gone, reopened, ok, ok, firstMiss is 2 and reopened is
    // 5, so the summary must say "missed: 3".
    const qsizetype reopened = s.indexOf("reopened");
    QVERIFY2(firstMiss > 0 && reopened > firstMiss, qPrintable(s.join(", ")));
    for (qsizetype i = 0; i < firstMiss; ++i)
        QCOMPARE(s[i], QStringLiteral("ok"));
    for (qsizetype i = firstMiss + 1; i < reopened; ++i)
        QVERIFY2(s[i].startsWith("port "), qPrintable(s.join(", ")));
    // "port gone" must be the first or the second row of the loss: second when the poll under way
    // timed out first.
    QVERIFY2(s.mid(firstMiss, 2).contains("port gone"), qPrintable(s.join(", ")));
    for (qsizetype i = reopened + 1; i < s.size(); ++i)
        QCOMPARE(s[i], QStringLiteral("ok"));
    const QString err = QString::fromUtf8(cli->readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("missed: %1").arg(reopened - firstMiss)), qPrintable(err));

    // The recording read again: the row that says the port is back is no poll,
    // the rows of the loss are missed polls.
    const CliResult sum = runCli({ "summary", file, "--format", "json" });
    QVERIFY2(sum.exitCode == 0, qPrintable(diagnostics(sum)));
    const QJsonArray stats = QJsonDocument::fromJson(sum.out).array();
    QCOMPARE(stats.size(), 20);
    const QJsonObject ch1 = stats[0].toObject();
    QVERIFY(ch1["module"].isNull());
    // In the example above eight rows less one reopened are 7 polls: 4 answered and 3 missed.
    QCOMPARE(ch1["polls"].toInt(), s.size() - s.count("reopened"));
    QCOMPARE(ch1["answered"].toInt(), s.count("ok"));
    QCOMPARE(ch1["missed"].toInt(), s.size() - s.count("reopened") - s.count("ok"));
    QCOMPARE(ch1["sensorFailed"].toInt(), 0);
    QCOMPARE(ch1["first"].toString(), fileRecords(file)[1][0]);
    QCOMPARE(ch1["last"].toString(), fileRecords(file).last()[0]);
}

void TestCliWatch::countCountsPollsNotWaits_data()
{
    QTest::addColumn<bool>("line");
    QTest::newRow("one module") << false;
    QTest::newRow("--line") << true;
}

// A port that comes late: the rows while it is awaited are no polls, and --count 3
// still gives three polls of the module once it is there.
void TestCliWatch::countCountsPollsNotWaits()
{
    QFETCH(bool, line);
    // Each data row has its own link name, so the second cannot meet a port left over from the
    // first.
    const QString link = path(line ? "late-line-tty" : "late-tty");
    const QStringList watch { "watch",      "--wait-port", "30",       "--count", "3",
                              "--interval", "0.05",        "--format", "csv" };
    auto cli = startCli(
            line ? watch + QStringList { "--line", oneModuleLine(path("late.json"), link) }
                 : watch + QStringList { "--port", link });
    QByteArray out;
    // More waits than --count: they are not what it counts.
    QTRY_VERIFY_WITH_TIMEOUT(
            statusesOf(out += cli->readAllStandardOutput()).count("port not found") >= 4, 20000);
    SimProcess sim(simArgs({ "--link", link }));
    QVERIFY(sim.started());
    QVERIFY(cli->waitForFinished(20000));
    out += cli->readAllStandardOutput();
    const QString err = QString::fromUtf8(cli->readAllStandardError());
    QVERIFY2(cli->exitCode() == 0, qPrintable(err));
    // Only the ok rows are counted exactly; how many rows the wait added depends on timing.
    QCOMPARE(statusesOf(out).count("ok"), 3);
}

void TestCliWatch::neverPolledEndsByWhatStoppedIt_data()
{
    QTest::addColumn<bool>("line");
    QTest::addColumn<int>("signal"); // 0: the --wait-port time runs out
    QTest::addColumn<int>("exitCode");
    for (bool line : { false, true }) {
        const char *name = line ? "--line" : "one module";
        // The expected codes are 130 for SIGINT and 143 for SIGTERM. A wait that runs out gives 2,
        // the same code as a port that cannot be opened.
        QTest::addRow("%s, SIGINT", name) << line << int(SIGINT) << 128 + SIGINT;
        QTest::addRow("%s, SIGTERM", name) << line << int(SIGTERM) << 128 + SIGTERM;
        QTest::addRow("%s, --wait-port ran out", name) << line << 0 << 2;
    }
}

// Stopped while the port is awaited, before any poll: no "done".
void TestCliWatch::neverPolledEndsByWhatStoppedIt()
{
    QFETCH(bool, line);
    QFETCH(int, signal);
    QFETCH(int, exitCode);
    const QString link = path("never-tty");
    // The wait is long where a signal has to end it, and short where running out is what the test
    // is after.
    const QStringList watch { "watch",      "--wait-port", signal ? "30" : "0.3",
                              "--interval", "0.05",        "--format",
                              "csv" };
    auto cli = startCli(
            line ? watch + QStringList { "--line", oneModuleLine(path("never.json"), link) }
                 : watch + QStringList { "--port", link });
    // A "port not found" row shows that the command is up and waiting, so the signal does not hit
    // it during its start.
    if (signal) {
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT(
                statusesOf(out += cli->readAllStandardOutput()).contains("port not found"), 20000);
        QCOMPARE(::kill(pid_t(cli->processId()), signal), 0);
    }
    QVERIFY(cli->waitForFinished(20000));
    QCOMPARE(cli->exitStatus(), QProcess::NormalExit);
    QVERIFY2(cli->exitCode() == exitCode, cli->readAllStandardError().constData());
}

// Guiless: the tests run in a QCoreApplication and need no display.
QTEST_GUILESS_MAIN(TestCliWatch)
#include "tst_watch.moc"
