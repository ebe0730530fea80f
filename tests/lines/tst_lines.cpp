// watch with --line given several times: every line polled at once on its own
// port, at its own pace (a line whose module keeps the request waiting holds no
// other), every row and object naming its line, and the options that belong to
// one line refused.
#include "CliHarness.h"
#include "TestSettings.h"

#include "client/line/LineFile.h"
#include "protocol/RegisterMap.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Writes a line file named after the line, so lines of different names do not overwrite each other
// in dir. A module is called "M" and its station, as in M3, which lets a test get the station back
// from a row's module name.
QString writeLine(const QTemporaryDir &dir, const QString &name, const QString &port,
                  const QList<int> &stations)
{
    client::Line line;
    line.name = name;
    line.link.port = port;
    for (int a : stations) {
        client::LineModule m;
        m.name = QStringLiteral("M%1").arg(a);
        m.address = a;
        m.channels[0].tag = QStringLiteral("%1-TT%2").arg(name).arg(a);
        line.modules << m;
    }
    const QString path = dir.filePath(name + QStringLiteral(".json"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(client::LineFileBytes(line));
    return path;
}

// Asks the simulator for a channel's raw register, in tenths of a degree. The value is the last
// word of the answer; an answer that does not end in a number gives 0.
int simTenths(SimProcess &sim, int station, int channel)
{
    const QString answer = sim.stationCommand(
            station, QStringLiteral("get %1").arg(regmap::Temperature1 + channel - 1));
    return answer.section(QLatin1Char(' '), -1).toInt();
}

} // namespace

class TestLines : public QObject
{
    Q_OBJECT
    ScopedConfigHome config;
    QTemporaryDir dir;

private slots:
    void everyRowNamesItsLine_data()
    {
        // The formats share one body: each is boiled down to the same triples, so the checks after
        // that are identical for all three.
        QTest::addColumn<QString>("format");
        QTest::newRow("json") << "json";
        QTest::newRow("csv") << "csv";
        QTest::newRow("table") << "table";
    }
    void everyRowNamesItsLine()
    {
        QFETCH(QString, format);
        // Station 1 exists on both simulators, so a row of M1 can be placed only by the line it
        // names.
        SimProcess one(simArgs({ QStringLiteral("--freeze"), QStringLiteral("--stations"),
                                 QStringLiteral("1,2") }));
        SimProcess two(simArgs({ QStringLiteral("--freeze"), QStringLiteral("--stations"),
                                 QStringLiteral("1,3") }));
        QVERIFY(one.started() && two.started());
        const QString a = writeLine(dir, QStringLiteral("Kiln 1"), one.link(), { 1, 2 });
        const QString b = writeLine(dir, QStringLiteral("Kiln 2"), two.link(), { 1, 3 });
        const CliResult r = runCli({ "watch", "--line", a, "--line", b, "--count", "2",
                                     "--interval", "0", "--format", format });
        QVERIFY2(r.exitCode == 0, qPrintable(diagnostics(r)));

        // line, module, CH1 of each row
        QList<std::tuple<QString, QString, QString>> rows;
        if (format == QLatin1String("json")) {
            // The output is one JSON object per line, not an array, so each line is parsed by
            // itself; the piece after the last newline is empty.
            for (const QByteArray &l : r.out.split('\n')) {
                if (l.isEmpty())
                    continue;
                const QJsonObject o = QJsonDocument::fromJson(l).object();
                rows << std::tuple { o["line"].toString(), o["module"].toString(),
                                     QString::number(o["channels"].toArray()[0].toObject()["celsius"].toDouble(), 'f', 1) };
            }
        } else if (format == QLatin1String("csv")) {
            const QList<QStringList> csv = parseCsv(r.out);
            QVERIFY(!csv.isEmpty());
            QCOMPARE(csv[0].mid(0, 5), QStringList({ "time", "line", "module", "station", "CH1" }));
            QCOMPARE(csv[0].last(), QStringLiteral("status"));
            for (const QStringList &row : csv.mid(1)) {
                // The row must be as long as the header before its cells are taken by position.
                QCOMPARE(row.size(), csv[0].size());
                rows << std::tuple { row[1], row[2], row[4] };
            }
        } else {
            // The line names hold a space, so the table cannot simply be split at spaces. The
            // header gives the place where LINE and MODULE start; what lies between them is the
            // name, and from MODULE on the words are module, station and CH1.
            const QList<QByteArray> lines = r.out.split('\n');
            QVERIFY(lines[0].startsWith("TIME"));
            const qsizetype lineAt = lines[0].indexOf("LINE");
            const qsizetype moduleAt = lines[0].indexOf("MODULE");
            QVERIFY(lineAt > 0 && moduleAt > lineAt);
            for (const QByteArray &l : lines.mid(1)) {
                if (l.isEmpty())
                    continue;
                const QString text = QString::fromUtf8(l);
                const QStringList after = text.mid(moduleAt).split(QLatin1Char(' '), Qt::SkipEmptyParts);
                rows << std::tuple { text.mid(lineAt, moduleAt - lineAt).trimmed(), after[0], after[2] };
            }
        }
        // Two lines with two modules each, polled twice: 2 * 2 * 2 = 8.
        QCOMPARE(rows.size(), 8);
        QMap<QString, int> perLine;
        for (const auto &[line, module, ch1] : rows) {
            ++perLine[line];
            // Any other name would fall to the second simulator here; the two counts of 4 at the
            // end, out of 8 rows, rule such a name out.
            SimProcess &sim = line == QLatin1String("Kiln 1") ? one : two;
            const int station = module.mid(1).toInt();
            QVERIFY2(line == QLatin1String("Kiln 1") ? (station == 1 || station == 2)
                                                    : (station == 1 || station == 3),
                     qPrintable(line + QLatin1Char(' ') + module));
            // Rounding is needed because a decimal such as 23.4 times 10 need not be exactly 234
            // in a double, and a plain cast could cut it to 233.
            QCOMPARE(qRound(ch1.toDouble() * 10), simTenths(sim, station, 1));
        }
        QCOMPARE(perLine.value("Kiln 1"), 4);
        QCOMPARE(perLine.value("Kiln 2"), 4);
        QVERIFY2(r.err.contains("LINE"), r.err.constData());
    }

    // One line's module keeps each request waiting its whole timeout; the other
    // line's polls go on meanwhile, at their own pace.
    void aSlowLineHoldsNoOther()
    {
        SimProcess fast(simArgs({ QStringLiteral("--freeze"), QStringLiteral("--stations"),
                                  QStringLiteral("1,2") }));
        SimProcess slow(simArgs({ QStringLiteral("--freeze") }));
        QVERIFY(fast.started() && slow.started());
        const QString a = writeLine(dir, QStringLiteral("Fast"), fast.link(), { 1, 2 });
        // Nobody is station 7 there: each poll waits the whole timeout.
        const QString b = writeLine(dir, QStringLiteral("Slow"), slow.link(), { 7 });
        // The slow line is given first, so polling the lines in turn would be held up from the
        // start. Without --count the command runs until it is told to stop.
        auto watch = startCli({ "watch", "--line", b, "--line", a, "--interval", "0",
                                "--timeout", "3000", "--format", "json" });
        QList<QJsonObject> rows;
        // If each round waited for the slow line's 3 seconds, 15 seconds would allow about five
        // rounds of two rows, well short of the 20 wanted.
        const QDeadlineTimer deadline(15000);
        // The loop also ends when watch exits early; the check after it then shows what it wrote
        // to stderr.
        while (rows.size() < 20 && !deadline.hasExpired()
               && watch->state() == QProcess::Running) {
            watch->waitForReadyRead(50);
            // Only whole lines are taken, since a pipe can deliver half an object. Several may be
            // waiting, so the list can grow past 20.
            while (watch->canReadLine())
                rows << QJsonDocument::fromJson(watch->readLine()).object();
        }
        QVERIFY2(rows.size() >= 20, watch->readAllStandardError().constData());
        // A row of Slow fails the test too, so the 20 rows must arrive before that line's first
        // result is printed.
        for (const QJsonObject &o : rows) {
            QCOMPARE(o["line"].toString(), QStringLiteral("Fast"));
            QCOMPARE(o["status"].toString(), QStringLiteral("ok"));
        }
        // SIGTERM ends both lines (the slow one once its request is over).
        watch->terminate();
        // The wait has to outlast a request that has just begun, up to 3 seconds here.
        QVERIFY(watch->waitForFinished(10000));
        const QByteArray err = watch->readAllStandardError();
        QVERIFY2(err.contains("Slow") && err.contains("Fast"), err.constData());
    }

    void oneLinesOptionsRefused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        // The arguments go in front of two --line options that are valid together, so the only
        // thing left to refuse is what the row adds; "says" is the text that must name it.
        QTest::newRow("read") << QStringList { "read" } << "Only watch";
        QTest::newRow("port") << QStringList { "watch", "--port", "COM9" } << "--port";
        QTest::newRow("module") << QStringList { "watch", "--module", "M1" } << "--module";
        QTest::newRow("output") << QStringList { "watch", "--output", "x.csv" } << "--output";
    }
    void oneLinesOptionsRefused()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        // Neither port exists, so a command that got as far as opening one would complain about
        // the port and not about the option.
        const QString a = writeLine(dir, QStringLiteral("A"), QStringLiteral("/nonexistent/a"), { 1 });
        const QString b = writeLine(dir, QStringLiteral("B"), QStringLiteral("/nonexistent/b"), { 1 });
        const CliResult r = runCli(args + QStringList { "--line", a, "--line", b });
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(says.toUtf8()), r.err.constData());
    }

    // The two lines differ in name and station and share only the port. Different stations do not
    // make it acceptable: each line polls on its own, and two of them cannot take turns on one
    // port.
    void twoLinesOnOnePortRefused()
    {
        const QString a = writeLine(dir, QStringLiteral("A"), QStringLiteral("/nonexistent/a"), { 1 });
        const QString b = writeLine(dir, QStringLiteral("B"), QStringLiteral("/nonexistent/a"), { 2 });
        const CliResult r = runCli({ "watch", "--line", a, "--line", b, "--count", "1" });
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("Two lines on the port"), r.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestLines)
#include "tst_lines.moc"
