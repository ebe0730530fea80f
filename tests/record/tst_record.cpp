// The commissioning of a line as the engineer does it from a shell, against the
// simulator's stations: the plan against the modules (and a swapped module taken
// into the line file), a calibration against a reference at one and two test
// points, a loop check of a warmed sensor, and the record they leave.
#include "CliHarness.h"
#include "TestSettings.h"

#include "client/line/LineFile.h"
#include "client/line/Record.h"
#include "protocol/RegisterMap.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

using LineEdit = std::function<void(client::Line &)>;

// Modules M1, M2 and M5 at stations 1, 2 and 5, each channel tagged TT-<station><channel>.
QString writeLine(const QTemporaryDir &dir, const QString &port, const LineEdit &edit = {})
{
    client::Line line;
    line.name = QStringLiteral("Kiln");
    line.link.port = port;
    // The tests reach the modules by index and not by station: modules[1] is M2 and modules[2] is
    // M5 at station 5. Channels are counted from 0 here too, so channels[2] is CH3.
    for (int a : { 1, 2, 5 }) {
        client::LineModule m;
        m.name = QStringLiteral("M%1").arg(a);
        m.address = a;
        // The channel number is padded to two digits: station 2 and channel 3 give TT-203, the tag
        // the calibration test looks for.
        for (int c = 0; c < client::Channels; ++c)
            m.channels[c].tag = QStringLiteral("TT-%1%2").arg(a).arg(c + 1, 2, 10, QLatin1Char('0'));
        line.modules << m;
    }
    // The edit comes after the defaults, so it can override any of them, and before the file is
    // written. Calling an empty std::function throws, hence the test.
    if (edit)
        edit(line);
    // The name matters: the commands keep their record beside the line file, and recordOf() looks
    // for kiln.record.json in the same directory.
    const QString path = dir.filePath(QStringLiteral("kiln.json"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    // The bytes are on disk when the caller gets the path, because the QFile is closed as it goes
    // out of scope. The commands are other processes and would not see what is still in its
    // buffer.
    f.write(client::LineFileBytes(line));
    return path;
}

client::Record recordOf(const QTemporaryDir &dir)
{
    // The file is read anew on each call, so a test that runs a further command calls this again
    // instead of reusing an earlier result. Only the value is returned; an error shows up as
    // missing entries in the comparisons that follow.
    return client::ReadRecordFile(dir.filePath(QStringLiteral("kiln.record.json"))).value;
}

// Waits until the process has written `text` on stderr; everything read so far.
QByteArray waitForErr(QProcess &p, const QByteArray &text, QByteArray &seen, int timeoutMs = 15000)
{
    QElapsedTimer t;
    t.start();
    // The loop ends when the text is there, the time is up or the process is gone, and the return
    // is the same in all three cases. The caller must therefore test the returned bytes itself. As
    // seen is kept between calls, text from an earlier prompt is found at once, so each prompt
    // waited for needs wording of its own.
    while (!seen.contains(text) && t.elapsed() < timeoutMs && p.state() == QProcess::Running) {
        // This waits on the current read channel, which is stdout by default. Text on stderr alone
        // is therefore picked up when the 100 ms slice ends, which also limits how late a timeout
        // or an ended process is noticed.
        p.waitForReadyRead(100);
        seen += p.readAllStandardError();
    }
    return seen;
}

QStringList calibrateArgs(const QString &file, const QString &references, int channel = 3)
{
    // The references are one comma-separated argument: "0,100" makes two test points. The --yes
    // accepts the proposed offset but does not stand for the Enter that each of several points
    // waits for. Keep --instrument and what follows it at the end: calibrateAtOnePoint() cuts the
    // list there to run without an instrument, and the operator goes with it. Other tests replace
    // the value after --samples or the module name by searching for them.
    return { QStringLiteral("calibrate"), QStringLiteral("--line"),   file,
             QStringLiteral("--module"),  QStringLiteral("M2"),       QStringLiteral("--channel"),
             QString::number(channel),    QStringLiteral("--reference"), references,
             QStringLiteral("--samples"), QStringLiteral("5"),        QStringLiteral("--interval"),
             QStringLiteral("0.01"),      QStringLiteral("--yes"),    QStringLiteral("--instrument"),
             QStringLiteral("Dry block DB-35"), QStringLiteral("--instrument-serial"),
             QStringLiteral("SN 7781"),   QStringLiteral("--operator"), QStringLiteral("Li Wei") };
}

int simOffset(SimProcess &sim, int station, int channel)
{
    // The offset registers follow one another, so CH3 is at Offset1 + 2. Registers are unsigned
    // and the offset is signed tenths: 0xFFFD becomes -3, which is -0.3 degrees. A failed read
    // gives 32767, a value no test expects.
    return static_cast<qint16>(simReg(sim, station, regmap::Offset1 + channel - 1).value_or(0x7FFF));
}

} // namespace

// Each slot starts its own simulator with stations 1, 2 and 5 and writes its own line file into a
// temporary directory, so the order of the slots does not matter. A slot brings the simulator into
// a state with station commands, runs the command-line tool as a separate process, and then judges
// three things: exit code and output, the registers left in the simulator, and the record file.
class TestRecord : public QObject
{
    Q_OBJECT
    ScopedConfigHome config;

private slots:
    void checkAgainstThePlan_data()
    {
        QTest::addColumn<QString>("simCommand"); // "STATION COMMAND", or empty
        QTest::addColumn<LineEdit>("plan");
        // In these rows 0 means that all modules are as planned, 5 that something differs, and 3
        // that a module did not answer.
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("row"); // module, station, item, planned, found; or a summary
        QTest::addColumn<QString>("result"); // M2's in the record

        const LineEdit none;
        // A planned value is compared only where the plan names one. This row names two for CH3,
        // both equal to what the simulator holds, so it covers a comparison that succeeds and not
        // just an empty plan.
        QTest::newRow("all as planned")
                << QString() << LineEdit([](client::Line &l) {
                       l.modules[1].channels[2].inputType = 0;
                       l.modules[1].channels[2].offset = 0;
                   }) << 0
                << "M2 (station 2): as planned." << "as planned";
        // The row gives the planned value first and the found one second: type 1, pt1000, is
        // planned while the simulator holds pt100.
        QTest::newRow("input type") << QString() << LineEdit([](client::Line &l) {
            l.modules[1].channels[2].inputType = 1;
        }) << 5 << "M2 2 CH3 input-type pt1000 pt100"
                                    << "differs";
        // Both values are in tenths: the planned -999 is printed as -99.9. Two differences are
        // planted, on the first and the last channel, and the row looked for is the last one, so
        // the comparison has to reach CH20.
        QTest::newRow("offset and error output") << QString() << LineEdit([](client::Line &l) {
            l.modules[1].channels[0].offset = -5;
            l.modules[1].channels[19].errorOutput = -999;
        }) << 5 << "M2 2 CH20 error-output -99.9 0.0"
                                                 << "differs";
        // The station goes on answering at the line's own rate; only the register reads
        // differently. The comparison with the plan is made on the register's value, here 6, shown
        // as 19200.
        QTest::newRow("rate held by the module")
                << "2 hold 0x1F 6" << none << 5 << "M2 2 baud 9600 19200" << "differs";
        QTest::newRow("parity held by the module")
                << "2 hold 0x23 2" << none << 5 << "M2 2 parity none even" << "differs";
        // The id register now reads 4660, while the line file holds the id read before this
        // command. The module is reported as swapped and not as one with differing settings.
        QTest::newRow("swapped module")
                << "2 hold 0x21 4660" << none << 5
                << "M2 (station 2): another module is in its place (swapped)" << "swapped";
        // M2 would give 3 and M5 would give 5. The result is 3, so the worst code is not the
        // highest number. The expected row belongs to M5, which shows that the check goes on to
        // the next modules after a timeout.
        QTest::newRow("silent module, worst code wins")
                << "2 silent on" << LineEdit([](client::Line &l) {
                       l.modules[2].channels[0].inputType = 1;
                   }) << 3
                << "M5 5 CH1 input-type pt1000 pt100" << "timeout";
    }

    void checkAgainstThePlan()
    {
        QFETCH(QString, simCommand);
        QFETCH(LineEdit, plan);
        QFETCH(int, exitCode);
        QFETCH(QString, row);
        QFETCH(QString, result);
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2,5") }));
        QVERIFY(sim.started());
        QTemporaryDir dir;
        // Every module's id is in the file, as assign or scan leave it.
        QList<quint16> ids;
        for (int a : { 1, 2, 5 })
            ids << simReg(sim, a, regmap::HardwareId).value_or(0);
        // The ids must be read before the station command further down, or a swapped module would
        // match the file. The row's own edits come last, so that they could override an id as
        // well.
        const QString file = writeLine(dir, sim.link(), [&](client::Line &l) {
            for (int i = 0; i < 3; ++i)
                l.modules[i].hardwareId = ids[i];
            if (plan)
                plan(l);
        });
        // The first word is the station and the rest is the command: "2 hold 0x1F 6" sends "hold
        // 0x1F 6" to station 2. A command that is not answered with ok fails the row here, before
        // the check could mislead.
        if (!simCommand.isEmpty())
            QVERIFY(sim.stationCommand(simCommand.section(u' ', 0, 0).toInt(),
                                       simCommand.section(u' ', 1))
                            .startsWith(QLatin1String("ok")));

        // The short timeout keeps the row with the silent station quick.
        const CliResult r = runCli({ QStringLiteral("check"), QStringLiteral("--line"), file,
                                     QStringLiteral("--timeout"), QStringLiteral("100") });
        QVERIFY2(r.exitCode == exitCode, qPrintable(diagnostics(r)));
        // Runs of blanks and line breaks become single spaces, so the expected rows do not depend
        // on the widths of the printed columns.
        const QString out = QString::fromUtf8(r.out).simplified();
        QVERIFY2(out.contains(row), qPrintable(diagnostics(r)));
        if (exitCode == 0)
            QVERIFY2(!out.contains(QLatin1String("PLANNED")), qPrintable(out));

        const client::Record record = recordOf(dir);
        // Each module gets one entry and one event, the silent one too, in the order of the line
        // file. Index 1 is therefore M2 in every row.
        QCOMPARE(record.checks.size(), 3);
        QCOMPARE(record.checks[1].module, QStringLiteral("M2"));
        QCOMPARE(record.checks[1].result, result);
        QCOMPARE(record.line, QStringLiteral("Kiln"));
        QCOMPARE(record.events.size(), 3);
        QCOMPARE(record.events[1].kind, QStringLiteral("checked"));
    }

    void adoptASwappedModule_data()
    {
        // The empty answer doubles as the switch: it adds --yes to the arguments, and then no
        // question may be needed.
        QTest::addColumn<QByteArray>("answer"); // on stdin; empty: --yes
        QTest::addColumn<bool>("adopted");
        QTest::newRow("--yes") << QByteArray() << true;
        QTest::newRow("answered yes") << QByteArray("y\n") << true;
        QTest::newRow("answered no") << QByteArray("n\n") << false;
    }

    void adoptASwappedModule()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, adopted);
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2,5") }));
        QVERIFY(sim.started());
        QTemporaryDir dir;
        const quint16 m1 = simReg(sim, 1, regmap::HardwareId).value_or(0);
        // The three modules cover three cases: M1 has its true id and must stay untouched, M2 has
        // a foreign id, and M5 has none.
        const QString file = writeLine(dir, sim.link(), [&](client::Line &l) {
            l.modules[0].hardwareId = m1;
            l.modules[1].hardwareId = 4660; // the module that was there before
        });
        const quint16 m2 = simReg(sim, 2, regmap::HardwareId).value_or(0);
        QStringList args { QStringLiteral("check"), QStringLiteral("--line"), file,
                           QStringLiteral("--adopt") };
        if (answer.isEmpty())
            args << QStringLiteral("--yes");
        QProcess p;
        p.start(QStringLiteral(TQM_CLI_EXECUTABLE), args);
        QVERIFY(p.waitForStarted());
        // Closing the channel after the answer gives the process an end of input, so a question
        // too many cannot leave it waiting until the 30 seconds are over.
        p.write(answer);
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(30000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(out.contains(QStringLiteral("M2 (station 2): another module is in its place")),
                 qPrintable(out));
        // M5 had no id in the file: it is taken as well.
        QCOMPARE(p.exitCode(), adopted ? 0 : 5);
        // The line file itself must have changed, or not: after a no, M2 keeps 4660 and M5 still
        // has no id. After a yes, both hold what their modules report, while M1's id is the same
        // either way.
        const client::Line after = client::ReadLineFile(file).value;
        QCOMPARE(after.modules[1].hardwareId, adopted ? std::optional<quint16>(m2)
                                                      : std::optional<quint16>(4660));
        QCOMPARE(after.modules[0].hardwareId, std::optional<quint16>(m1));
        QCOMPARE(after.modules[2].hardwareId.has_value(), adopted);
        if (!answer.isEmpty())
            QVERIFY2(err.contains(QStringLiteral("[y/N]")), qPrintable(err));
        int adoptions = 0;
        for (const client::RecordEvent &e : recordOf(dir).events)
            adoptions += e.kind == QLatin1String("adopted") ? 1 : 0;
        // Two adoptions are M2 and M5. M1 already matched and adds no event.
        QCOMPARE(adoptions, adopted ? 2 : 0);

        // A plain check without --adopt now passes, which shows that the adopted ids were really
        // saved for later commands and not just accepted in that one run.
        if (adopted) {
            const CliResult again
                    = runCli({ QStringLiteral("check"), QStringLiteral("--line"), file });
            QVERIFY2(again.exitCode == 0, qPrintable(diagnostics(again)));
        }
    }

    void calibrateAtOnePoint()
    {
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2,5") }));
        QVERIFY(sim.started());
        QTemporaryDir dir;
        const QString file = writeLine(dir, sim.link());
        // The sensor reads 0.4 high in the 80 degree bath; the module holds an offset of 0.1.
        QVERIFY(sim.stationCommand(2, QStringLiteral("temp 3 80.3")).startsWith("ok"));
        // The module adds its offset to the sensor's value: 80.3 + 0.1 reads 80.4, so the error
        // against 80 is +0.4. The new offset must be the old one less the error, 0.1 - 0.4 = -0.3.
        // Had the held offset been ignored, the result would be -0.4 and the module would be left
        // at 79.9.
        const CliResult set = runCli(onSim(sim)
                                     + QStringList { QStringLiteral("set"), QStringLiteral("offset"),
                                                     QStringLiteral("0.1"), QStringLiteral("--address"),
                                                     QStringLiteral("2"), QStringLiteral("--channel"),
                                                     QStringLiteral("3") });
        QVERIFY2(set.exitCode == 0, qPrintable(diagnostics(set)));

        const CliResult r = runCli(calibrateArgs(file, QStringLiteral("80")));
        QVERIFY2(r.exitCode == 0, qPrintable(diagnostics(r)));
        const QString out = QString::fromUtf8(r.out);
        QVERIFY2(out.contains(QStringLiteral("as found 80.40 ± 0.00 °C (5 readings), error +0.40")),
                 qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("Proposed offset: 0.1 -> -0.3 °C")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("As left: 80.00 ± 0.00 °C, error 0.00 °C")),
                 qPrintable(out));
        // The register is read back from the simulator, so the new offset was sent to the module
        // and not just reported.
        QCOMPARE(simOffset(sim, 2, 3), -3);

        const client::Record record = recordOf(dir);
        QCOMPARE(record.calibrations.size(), 1);
        const client::Calibration &c = record.calibrations.first();
        QCOMPARE(c.module, QStringLiteral("M2"));
        QCOMPARE(c.channel, 3);
        QCOMPARE(c.tag, QStringLiteral("TT-203"));
        QCOMPARE(c.operatorName, QStringLiteral("Li Wei"));
        QCOMPARE(c.instrument.name, QStringLiteral("Dry block DB-35"));
        QCOMPARE(c.instrument.serial, QStringLiteral("SN 7781"));
        QCOMPARE(c.points.size(), 1);
        QCOMPARE(c.points[0].reference, 80.0);
        // QCOMPARE compares doubles with a small relative tolerance, so the mean of five readings
        // need not be 80.4 to the last bit. The offsets below are whole tenths and compare
        // exactly.
        QCOMPARE(c.points[0].asFoundMean, 80.4);
        QCOMPARE(c.offsetBefore, qint16(1));
        QCOMPARE(c.offsetAfter, qint16(-3));
        QVERIFY(c.written);
        QCOMPARE(c.asLeftMean, std::optional<double>(80.0));
        // No tolerance is given on the command line, so 0.2 is the command's own default.
        QCOMPARE(c.tolerance, 0.2);
        QCOMPARE(c.samples, 5);
        QVERIFY(c.passed);
        QStringList kinds;
        for (const client::RecordEvent &e : record.events)
            kinds << QStringList { e.kind, QString::number(e.channel), e.item, e.from, e.to }.join(u':');
        // Two events in this order: the write with its old and new value, then the verdict. The
        // empty places in the second are the item and the old value, which a verdict does not
        // have.
        QCOMPARE(kinds, QStringList({ QStringLiteral("configuration written:3:offset:0.1:-0.3"),
                                      QStringLiteral("calibrated:3:::pass") }));

        // The next calibration keeps the instrument of the record's last one.
        QStringList args = calibrateArgs(file, QStringLiteral("80"));
        // The cut drops the instrument, its serial number and the operator. The reading is now
        // 80.3 - 0.3 = 80.0, so this run finds no error.
        args = args.mid(0, args.indexOf(QStringLiteral("--instrument")));
        const CliResult second = runCli(args);
        QVERIFY2(second.exitCode == 0, qPrintable(diagnostics(second)));
        const client::Record two = recordOf(dir);
        QCOMPARE(two.calibrations.size(), 2);
        QCOMPARE(two.calibrations[1].instrument.serial, QStringLiteral("SN 7781"));
        QVERIFY(!two.calibrations[1].written); // nothing to mend: the offset stays
    }

    // A calibration trims the planned offset: the module as calibrated passes the
    // check, and an offset changed after the calibration is a difference again.
    void aCalibratedOffsetIsNoDifference()
    {
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2,5") }));
        QVERIFY(sim.started());
        QTemporaryDir dir;
        const QString file = writeLine(dir, sim.link(), [](client::Line &l) {
            l.modules[1].channels[2].offset = 0; // planned 0.0, which the module holds
        });
        // The check compares settings and not readings, so a sensor 0.4 too high does not disturb
        // the first run. It only gives the calibration something to correct.
        QVERIFY(sim.stationCommand(2, QStringLiteral("temp 3 80.4")).startsWith("ok"));
        const QStringList check { QStringLiteral("check"), QStringLiteral("--line"), file,
                                  QStringLiteral("--module"), QStringLiteral("M2") };
        const CliResult before = runCli(check);
        QVERIFY2(before.exitCode == 0, qPrintable(diagnostics(before)));

        const CliResult cal = runCli(calibrateArgs(file, QStringLiteral("80")));
        QVERIFY2(cal.exitCode == 0, qPrintable(diagnostics(cal)));
        // 80.4 against 80 gives an offset of -0.4, stored as -4. The plan in the line file still
        // says 0.0.
        QCOMPARE(simOffset(sim, 2, 3), -4);

        // The module now differs from the plan by -0.4, and the check passes only because the
        // record holds a calibration that left this very offset. The note about it goes to stderr
        // and the exit code stays 0.
        const CliResult after = runCli(check);
        QVERIFY2(after.exitCode == 0, qPrintable(diagnostics(after)));
        QVERIFY2(QString::fromUtf8(after.err).contains(
                         QStringLiteral("CH3 offset -0.4: as calibrated (planned 0.0)")),
                 qPrintable(diagnostics(after)));

        // 0.5 is neither the planned 0.0 nor the calibrated -0.4. Comparing with the plan and the
        // last calibration has to fail, so an old calibration does not excuse every later offset.
        const CliResult set = runCli(onSim(sim)
                                     + QStringList { QStringLiteral("set"), QStringLiteral("offset"),
                                                     QStringLiteral("0.5"), QStringLiteral("--address"),
                                                     QStringLiteral("2"), QStringLiteral("--channel"),
                                                     QStringLiteral("3") });
        QVERIFY2(set.exitCode == 0, qPrintable(diagnostics(set)));
        const CliResult moved = runCli(check);
        QVERIFY2(moved.exitCode == 5, qPrintable(diagnostics(moved)));
        QVERIFY2(QString::fromUtf8(moved.out).contains(QStringLiteral("offset")),
                 qPrintable(diagnostics(moved)));
    }

    void calibrateAtTwoPoints()
    {
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2,5") }));
        QVERIFY(sim.started());
        QTemporaryDir dir;
        const QString file = writeLine(dir, sim.link());
        QProcess p;
        // A QProcess is used instead of runCli() because the simulated bath must change while the
        // command is waiting between its two points.
        p.start(QStringLiteral(TQM_CLI_EXECUTABLE), calibrateArgs(file, QStringLiteral("0,100")));
        QVERIFY(p.waitForStarted());
        QByteArray err;
        // Errors +0.3 and +0.5: the offset takes their mean, 0.4, away.
        QVERIFY2(waitForErr(p, "Test point 1 of 2", err).contains("bring the reference to 0.0"),
                 err.constData());
        // The order within a point matters: wait for the prompt, set the temperature, then send
        // Enter. With Enter first, the readings could begin at the old temperature.
        QVERIFY(sim.stationCommand(2, QStringLiteral("temp 3 0.3")).startsWith("ok"));
        p.write("\n");
        QVERIFY2(waitForErr(p, "Test point 2 of 2", err).contains("to 100.0 °C"), err.constData());
        QVERIFY(sim.stationCommand(2, QStringLiteral("temp 3 100.5")).startsWith("ok"));
        p.write("\n");
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(30000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(p.exitCode() == 0, qPrintable(out + QString::fromUtf8(err + p.readAllStandardError())));
        // The residual is a point's error less the mean error: 0.3 - 0.4 = -0.1 at the first point
        // and 0.5 - 0.4 = +0.1 at the second. Both are within the tolerance of 0.2, so the offset
        // may be written.
        QVERIFY2(out.contains(QStringLiteral("Point 1: residual -0.10 °C")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("Point 2: residual +0.10 °C")), qPrintable(out));
        // The reading as left is taken where the bath still stands, at the second point: 100.5 -
        // 0.4 = 100.1.
        QVERIFY2(out.contains(QStringLiteral("As left: 100.10 ± 0.00 °C, error +0.10 °C")),
                 qPrintable(out));
        QCOMPARE(simOffset(sim, 2, 3), -4);
        // value(0) gives a default calibration when the list is empty, so a missing record fails
        // in the comparisons below instead of crashing the test program.
        const client::Calibration c = recordOf(dir).calibrations.value(0);
        QCOMPARE(c.points.size(), 2);
        QCOMPARE(c.points[0].asFoundMean, 0.3);
        QCOMPARE(c.points[1].asFoundMean, 100.5);
        // The residuals come out of a subtraction of doubles, so they are compared in whole
        // hundredths: -0.1 becomes -10.
        QCOMPARE(qRound(c.points[0].residual * 100), -10);
        QCOMPARE(qRound(c.points[1].residual * 100), 10);
        QCOMPARE(c.offsetAfter, qint16(-4));
        QVERIFY(c.passed);
    }

    // Errors of +0.3 at 0 and +1.5 at 100 degrees are a gain, not an offset: no
    // offset mends both, so none is proposed or written.
    void pointsThatNoOffsetMends()
    {
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2,5") }));
        QVERIFY(sim.started());
        QTemporaryDir dir;
        const QString file = writeLine(dir, sim.link());
        QProcess p;
        p.start(QStringLiteral(TQM_CLI_EXECUTABLE), calibrateArgs(file, QStringLiteral("0,100")));
        QVERIFY(p.waitForStarted());
        QByteArray err;
        QVERIFY2(waitForErr(p, "Test point 1 of 2", err).contains("Test point 1 of 2"), err.constData());
        QVERIFY(sim.stationCommand(2, QStringLiteral("temp 3 0.3")).startsWith("ok"));
        p.write("\n");
        QVERIFY2(waitForErr(p, "Test point 2 of 2", err).contains("Test point 2 of 2"), err.constData());
        QVERIFY(sim.stationCommand(2, QStringLiteral("temp 3 101.5")).startsWith("ok"));
        p.write("\n");
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(30000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(p.exitCode() == 5, qPrintable(out + QString::fromUtf8(err + p.readAllStandardError())));
        // The mean error is (0.3 + 1.5) / 2 = 0.9. It leaves 0.3 - 0.9 = -0.6 at the first point
        // and +0.6 at the second, three times the tolerance.
        QVERIFY2(out.contains(QStringLiteral("a residual of -0.60 °C against a tolerance of ±0.20 °C")),
                 qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("nothing was written")), qPrintable(out));
        // The refusal covers the module and not the record: the offset is still 0, while both
        // measured points are kept with a calibration that is neither written nor passed.
        QCOMPARE(simOffset(sim, 2, 3), 0);
        const client::Calibration c = recordOf(dir).calibrations.value(0);
        QCOMPARE(c.points.size(), 2);
        QVERIFY(!c.written);
        QVERIFY(!c.passed);
    }

    // A calibration waits minutes for its reference between points; what another
    // command (or a line window) put into the record meanwhile stays in it.
    void aLongCalibrationKeepsWhatOthersRecorded()
    {
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2,5") }));
        QVERIFY(sim.started());
        QTemporaryDir dir;
        const QString file = writeLine(dir, sim.link());
        QVERIFY(sim.stationCommand(2, QStringLiteral("temp 3 80.2")).startsWith("ok"));
        QProcess p;
        // Both points ask for 80 degrees, so the bath can stay as it is and only the timing of the
        // two processes matters.
        p.start(QStringLiteral(TQM_CLI_EXECUTABLE), calibrateArgs(file, QStringLiteral("80,80")));
        QVERIFY(p.waitForStarted());
        QByteArray err;
        QVERIFY2(waitForErr(p, "Test point 1 of 2", err).contains("Test point 1 of 2"),
                 err.constData());
        // The sign-off is made while the first process is held at its prompt, after it has started
        // and before it has anything to record. If the calibration later wrote back a record it
        // had read at its start, this sign-off would be lost.
        const CliResult signedOff = runCli({ QStringLiteral("signoff"), QStringLiteral("--line"),
                                             file, QStringLiteral("Zhang San"),
                                             QStringLiteral("Site engineer") });
        QVERIFY2(signedOff.exitCode == 0, qPrintable(diagnostics(signedOff)));
        // Both answers go out together, as nothing is to be changed between the points.
        p.write("\n\n");
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(30000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        const client::Record record = recordOf(dir);
        QCOMPARE(record.calibrations.size(), 1);
        QCOMPARE(record.signOffs.size(), 1);
        QCOMPARE(record.signOffs.first().name, QStringLiteral("Zhang San"));
    }

    // A script that gives every Enter at once: each test point takes one.
    void answersGivenAtOnce()
    {
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2,5") }));
        QVERIFY(sim.started());
        QTemporaryDir dir;
        const QString file = writeLine(dir, sim.link());
        QVERIFY(sim.stationCommand(2, QStringLiteral("temp 3 80.2")).startsWith("ok"));
        QProcess p;
        p.start(QStringLiteral(TQM_CLI_EXECUTABLE), calibrateArgs(file, QStringLiteral("80,80")));
        QVERIFY(p.waitForStarted());
        // Both line ends are in the pipe before the first prompt is read. If the first point
        // swallowed everything available, the second would meet the end of input and not an Enter.
        p.write("\n\n");
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(30000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        QCOMPARE(recordOf(dir).calibrations.value(0).points.size(), 2);
        // Both points have an error of +0.2, so the mean is 0.2 too and the offset becomes -0.2.
        QCOMPARE(simOffset(sim, 2, 3), -2);
    }

    void anUnsteadyReadingIsNotCalibratedOn()
    {
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2,5") }));
        QVERIFY(sim.started());
        QTemporaryDir dir;
        const QString file = writeLine(dir, sim.link());
        // Wobbling by up to 3 degrees, ten readings are never all within 0.2 of their mean.
        QVERIFY(sim.stationCommand(2, QStringLiteral("temp 3 80.6 3")).startsWith("ok"));
        QStringList args = calibrateArgs(file, QStringLiteral("80"));
        // More samples make it practically certain that the wobble shows. The list already holds 5
        // as the value after --samples, and this replaces it.
        args[args.indexOf(QStringLiteral("--samples")) + 1] = QStringLiteral("10");
        const CliResult r = runCli(args);
        QVERIFY2(r.exitCode == 5, qPrintable(diagnostics(r)));
        QVERIFY2(r.out.contains("CH3 of M2 (station 2) is not steady"), qPrintable(diagnostics(r)));
        QVERIFY2(!r.out.contains("Proposed offset"), r.out.constData());
        QCOMPARE(simOffset(sim, 2, 3), 0);
        // An attempt that fails this way is recorded all the same: the point is kept with its
        // spread, which is what explains the verdict.
        const client::Calibration c = recordOf(dir).calibrations.value(0);
        QVERIFY(!c.written);
        QVERIFY(!c.passed);
        QVERIFY(c.points.value(0).asFoundSpread > 0.2);
    }

    void aFailedSensorIsNotCalibratedOn()
    {
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2,5") }));
        QVERIFY(sim.started());
        QTemporaryDir dir;
        const QString file = writeLine(dir, sim.link());
        QVERIFY(sim.stationCommand(2, QStringLiteral("fail 3")).startsWith("ok"));
        const CliResult r = runCli(calibrateArgs(file, QStringLiteral("80")));
        // A failed sensor has an exit code of its own, 6, apart from the 5 for readings that were
        // taken and found unfit.
        QVERIFY2(r.exitCode == 6, qPrintable(diagnostics(r)));
        QVERIFY2(r.err.contains("the sensor of CH3 failed"), qPrintable(diagnostics(r)));
        // No reading means no error to correct, so the module's offset stays as it was and the
        // calibration holds no points.
        QCOMPARE(simOffset(sim, 2, 3), 0);
        const client::Calibration c = recordOf(dir).calibrations.value(0);
        QVERIFY(!c.written && !c.passed && c.points.isEmpty());
    }

    void loopCheck_data()
    {
        QTest::addColumn<int>("warmed");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("words");
        QTest::newRow("the expected channel")
                << 7 << 7 << 0 << "CH7 (TT-207) moved +36.0 °C. It is the expected channel.";
        // The channel that moved is named in both cases. When it is not the expected one the
        // command returns 5 and says which was expected, which is how crossed sensor wires show.
        QTest::newRow("another channel")
                << 8 << 7 << 5 << "CH8 (TT-208) moved +36.0 °C. It is not the expected channel CH7";
    }

    void loopCheck()
    {
        QFETCH(int, warmed);
        QFETCH(int, expected);
        QFETCH(int, exitCode);
        QFETCH(QString, words);
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2,5") }));
        QVERIFY(sim.started());
        QTemporaryDir dir;
        const QString file = writeLine(dir, sim.link());
        // Every sensor at 24 degrees, still: only the warmed one moves.
        for (int c = 1; c <= client::Channels; ++c)
            QVERIFY(sim.stationCommand(2, QStringLiteral("temp %1 24").arg(c)).startsWith("ok"));
        QProcess p;
        p.start(QStringLiteral(TQM_CLI_EXECUTABLE),
                { QStringLiteral("loopcheck"), QStringLiteral("--line"), file,
                  QStringLiteral("--module"), QStringLiteral("M2"), QStringLiteral("--channel"),
                  QString::number(expected), QStringLiteral("--within"), QStringLiteral("20"),
                  QStringLiteral("--interval"), QStringLiteral("0.05") });
        QVERIFY(p.waitForStarted());
        QByteArray err;
        // The sensor may be warmed only after this prompt. If it were done sooner, 60 degrees
        // could become the starting value and no movement would be seen. The text names CH7
        // because both rows expect that channel.
        QVERIFY2(waitForErr(p, "now; up to 20 s", err).contains("warm (or cool) the sensor of CH7"),
                 err.constData());
        // From 24 to 60 is the +36.0 in the expected words. The command then ends by itself, well
        // before its 20 seconds are over.
        QVERIFY(sim.stationCommand(2, QStringLiteral("temp %1 60").arg(warmed)).startsWith("ok"));
        QVERIFY(p.waitForFinished(30000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(p.exitCode() == exitCode, qPrintable(out));
        QVERIFY2(out.contains(words), qPrintable(out));
        const client::LoopCheck lc = recordOf(dir).loopChecks.value(0);
        QCOMPARE(lc.expected, std::optional<int>(expected));
        // What was seen is recorded even when it is the wrong channel; only passed tells the two
        // cases apart.
        QCOMPARE(lc.seen, std::optional<int>(warmed));
        QCOMPARE(lc.passed, exitCode == 0);
    }

    void eventsOfAWatchedLine()
    {
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2,5") }));
        QVERIFY(sim.started());
        QTemporaryDir dir;
        // M1 starts above its limit of 80, as the 90 degrees are set before the watch begins, so
        // its first reading must already bring an event.
        const QString file = writeLine(dir, sim.link(), [](client::Line &l) {
            l.modules[0].channels[0].high = 80;
            l.modules[2].channels[3].low = 10; // its sensor fails: no limit crossed
        });
        QVERIFY(sim.stationCommand(1, QStringLiteral("temp 1 90")).startsWith("ok"));
        auto p = startCli({ QStringLiteral("watch"), QStringLiteral("--line"), file,
                            QStringLiteral("--interval"), QStringLiteral("0.05"),
                            QStringLiteral("--timeout"), QStringLiteral("100"),
                            QStringLiteral("--format"), QStringLiteral("csv") });
        QByteArray out;
        const auto waitFor = [&](const QByteArray &text) {
            QElapsedTimer t;
            t.start();
            // Only output that arrives after the call counts, so each waitFor() asks for a new
            // row. Waiting twice for the same text therefore means two polls, and text that came
            // before the call is not found.
            const qsizetype from = out.size();
            while (out.indexOf(text, from) < 0 && t.elapsed() < 15000
                   && p->state() == QProcess::Running) {
                p->waitForReadyRead(100);
                out += p->readAllStandardOutput();
            }
            return out.indexOf(text, from) >= 0;
        };
        // The row of the last module shows that a first round is done. M2 must have been read once
        // as present before it goes silent.
        QVERIFY(waitFor(",M5,5,"));
        QVERIFY(sim.stationCommand(2, QStringLiteral("silent on")).startsWith("ok"));
        QVERIFY(waitFor(",M2,2,")); // a row sent before the silence
        QVERIFY(waitFor("timeout"));
        QVERIFY(sim.stationCommand(2, QStringLiteral("silent off")).startsWith("ok"));
        QVERIFY(sim.stationCommand(5, QStringLiteral("fail 4")).startsWith("ok"));
        QVERIFY(sim.stationCommand(1, QStringLiteral("temp 1 30")).startsWith("ok"));
        // The three changes above are made in one go, and rows already on their way may still show
        // the old state. The further rows waited for give M1 its reading below the limit and M2
        // its return before the watch is stopped.
        QVERIFY(waitFor("sensor failed: 4"));
        QVERIFY(waitFor(",M1,1,"));
        QVERIFY(waitFor(",M2,2,"));
        QVERIFY(waitFor(",M1,1,"));
        // The watch has no count and runs until it is ended from outside. What it noticed must be
        // in the record after that as well.
        p->terminate();
        QVERIFY(p->waitForFinished(10000));

        // Each module's events in their order (the modules' polls interleave).
        QMap<QString, QStringList> seen;
        // The events are grouped by module because the order between modules depends on the moment
        // each command arrived. Only the order within one module is fixed.
        for (const client::RecordEvent &e : recordOf(dir).events) {
            seen[e.module] << QStringList { QString::number(e.channel), e.kind, e.item }.join(u':');
            QVERIFY(e.time.isValid());
        }
        QCOMPARE(seen[QStringLiteral("M1")],
                 QStringList({ QStringLiteral("1:limit crossed:high"),
                               QStringLiteral("1:limit back:high") }));
        QCOMPARE(seen[QStringLiteral("M2")],
                 QStringList({ QStringLiteral("0:module lost:"), QStringLiteral("0:module back:") }));
        // CH4 of M5 has a low limit of 10 and its sensor fails. Only the failure may be recorded,
        // as a failed sensor has no value to hold against a limit.
        QCOMPARE(seen[QStringLiteral("M5")], QStringList({ QStringLiteral("4:sensor failed:") }));
        // Exactly three names: no event may come without a module or under another one.
        QCOMPARE(seen.size(), 3);
    }

    void theRecordAsAReport_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<QString>("fail");
        QTest::addColumn<QStringList>("headings"); // never the last line of a page
        QTest::newRow("en") << "en" << "pass" << "fail"
                            << QStringList { "Channels", "Calibration", "Loop check", "Module",
                                             "Plan against the module", "Events" };
        QTest::newRow("zh") << "zh" << "合格" << "不合格"
                            << QStringList { "通道", "校准", "回路检查", "模块", "计划与模块对照",
                                             "事件记录" };
    }

    void theRecordAsAReport()
    {
        QFETCH(QString, language);
        QFETCH(QString, pass);
        QFETCH(QString, fail);
        QFETCH(QStringList, headings);
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        QVERIFY2(!pdftotext.isEmpty(), "pdftotext (poppler-utils, in scripts/setup) is needed");
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2,5") }));
        QVERIFY(sim.started());
        QTemporaryDir dir;
        // M1 asks a calibration of CH3 and gets it; M2 holds another input type than
        // planned; M5 asks a loop check of CH7 that nobody made.
        const QString file = writeLine(dir, sim.link(), [](client::Line &l) {
            l.project = QStringLiteral("Kiln upgrade");
            l.operatorName = QStringLiteral("Li Wei");
            l.location = QStringLiteral("Hall B");
            // Limits on all channels make the channel tables complete. Together with the events
            // and checks below, the report becomes longer than one page, which the page tests
            // further down need.
            for (client::LineModule &m : l.modules) {
                for (client::LineChannel &ch : m.channels) {
                    ch.low = 0;
                    ch.high = 100;
                }
            }
            l.modules[0].channels[2].calibrate = true;
            l.modules[1].channels[2].inputType = 1;
            l.modules[2].channels[6].loopCheck = true;
        });
        QVERIFY(sim.stationCommand(1, QStringLiteral("temp 3 80.4")).startsWith("ok"));
        QStringList cal = calibrateArgs(file, QStringLiteral("80"));
        // calibrateArgs() always names M2, so its entry is exchanged for M1, the module whose plan
        // asks for the calibration.
        cal[cal.indexOf(QStringLiteral("M2"))] = QStringLiteral("M1");
        const CliResult c = runCli(cal);
        QVERIFY2(c.exitCode == 0, qPrintable(diagnostics(c)));
        // The check is run for the entries it leaves in the record, from which the report takes
        // its comparison of plan and module. It returns 5 because M2 holds another input type than
        // planned.
        QCOMPARE(runCli({ QStringLiteral("check"), QStringLiteral("--line"), file }).exitCode, 5);

        const CliResult signedOff = runCli({ QStringLiteral("signoff"), QStringLiteral("--line"),
                                             file, QStringLiteral("Zhang San"),
                                             QStringLiteral("customer") });
        QVERIFY2(signedOff.exitCode == 0, qPrintable(diagnostics(signedOff)));
        QCOMPARE(recordOf(dir).signOffs.value(0).name, QStringLiteral("Zhang San"));

        const QString pdf = dir.filePath(QStringLiteral("record.pdf"));
        const CliResult r = runCli({ QStringLiteral("report"), QStringLiteral("--line"), file,
                                     QStringLiteral("--output"), pdf, QStringLiteral("--language"),
                                     language });
        QVERIFY2(r.exitCode == 5, qPrintable(diagnostics(r))); // M2 is not as planned
        QProcess p;
        p.start(pdftotext, { QStringLiteral("-layout"), pdf, QStringLiteral("-") });
        QVERIFY(p.waitForFinished(20000));
        const QString text = QString::fromUtf8(p.readAllStandardOutput());

        // The summary: one row per module, its result at its end.
        const auto summaryRow = [&](const QString &module) {
            // The module's name must be followed by blanks and the station number, so a heading
            // such as "M1, ..." does not match. Without a match the row is empty and the
            // comparisons below fail.
            const QRegularExpression row(QStringLiteral("^\\s*%1\\s+\\d+\\s.*$").arg(module),
                                         QRegularExpression::MultilineOption);
            return row.match(text).captured().trimmed();
        };
        // The space before the word is needed: the Chinese word for fail ends with the word for
        // pass, so without it a failed row would count as passed.
        QVERIFY2(summaryRow(QStringLiteral("M1")).endsWith(u' ' + pass), qPrintable(text));
        QVERIFY2(summaryRow(QStringLiteral("M2")).endsWith(u' ' + fail), qPrintable(text));
        // M5 has no differing setting in its plan. It fails because the loop check it asks for on
        // CH7 was never made.
        QVERIFY2(summaryRow(QStringLiteral("M5")).endsWith(u' ' + fail), qPrintable(text));
        // The calibration: as found, the offset written, as left.
        const QString calRow = QRegularExpression(QStringLiteral("^\\s*CH3\\s+TT-103\\s+80\\.0\\s.*$"),
                                                  QRegularExpression::MultilineOption)
                                       .match(text)
                                       .captured();
        // The sensor is at 80.4 against 80 with an offset of 0.0, hence an error of +0.40, an
        // offset of -0.4 and 80.00 as left. All of it has to stand in the same row.
        QVERIFY2(calRow.contains(QStringLiteral("80.40 ± 0.00")) && calRow.contains(u"+0.40")
                         && calRow.contains(u"0.0 → -0.4") && calRow.contains(u"80.00 ± 0.00")
                         && calRow.trimmed().endsWith(pass),
                 qPrintable(calRow));
        QVERIFY2(text.contains(QStringLiteral("Dry block DB-35")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("SN 7781")), qPrintable(text));
        QVERIFY2(QRegularExpression(QStringLiteral("Zhang San\\s+customer\\s+\\d{4}-")).match(text).hasMatch(),
                 qPrintable(text));

        // A page's last line is never a heading; a table that goes on over a page
        // break starts the new page with its header row.
        const QStringList pages = text.split(u'\f', Qt::SkipEmptyParts);
        QVERIFY(pages.size() > 1);
        for (int i = 0; i < pages.size(); ++i) {
            QStringList lines;
            for (const QString &line : pages[i].split(u'\n'))
                if (!line.trimmed().isEmpty())
                    lines << line.trimmed();
            // A page with fewer than two lines has none above its page number, and the index below
            // would be negative.
            if (lines.size() < 2)
                continue;
            const QString last = lines.at(lines.size() - 2); // above the page number
            // The fixed headings are compared as whole lines. Those that begin with a module's
            // name, such as "M1, ", carry further text and need the pattern.
            QVERIFY2(!headings.contains(last) && !last.contains(QRegularExpression(QStringLiteral("^M\\d, "))),
                     qPrintable(QStringLiteral("page %1 ends with \"%2\"").arg(i + 1).arg(last)));
            // A page that opens with a channel row lacks the table's header. The comparison is
            // case-sensitive, so a line starting with "Channels" is not caught by it.
            if (i > 0 && lines.first().startsWith(QLatin1String("CH")))
                QFAIL(qPrintable(QStringLiteral("page %1 goes on with a table but no header: %2")
                                         .arg(i + 1)
                                         .arg(lines.first())));
        }

        if (language == QLatin1String("zh")) {
            // Nothing of the report's own in English: what stays is names, tags, units and
            // what was typed.
            QString words = text;
            // The order counts where one text contains another: "Kiln upgrade" has to go before
            // "Kiln", or "upgrade" would be left over and reported as English.
            for (const QString &kept :
                 { QStringLiteral("TQM2410"), QStringLiteral("PT1000"), QStringLiteral("PT100"),
                   QStringLiteral("Kiln upgrade"), QStringLiteral("Kiln"), QStringLiteral("Hall B"),
                   QStringLiteral("Li Wei"), QStringLiteral("Dry block DB-35"),
                   QStringLiteral("SN 7781"), QStringLiteral("bit/s"), QStringLiteral("UTC"),
                   QStringLiteral("Zhang San"), QStringLiteral("customer"),
                   sim.link() })
                words.remove(kept);
            words.remove(QRegularExpression(QStringLiteral("\\b(CH\\d+|M\\d|TT-\\d+|0x[0-9A-F]{4})\\b")));
            // Two letters at least, so that single ones, like the C of a unit, do not count. The
            // message shows the first word found.
            const QRegularExpression english(QStringLiteral("[A-Za-z]{2,}"));
            QVERIFY2(!words.contains(english), qPrintable(english.match(words).captured()));
        }
    }

    // Where the file holds its id, a module shows it at the start and after a
    // silence: another module at its station is said, and its values are not taken
    // for the planned one's.
    void aWatchTellsAnotherModuleAtAStation()
    {
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2,5") }));
        QVERIFY(sim.started());
        QTemporaryDir dir;
        QList<quint16> ids;
        for (int a : { 1, 2, 5 })
            ids << simReg(sim, a, regmap::HardwareId).value_or(0);
        // The watch can only notice a foreign module if the file holds the planned id, so all
        // three are read from the simulator first.
        const QString file = writeLine(dir, sim.link(), [&](client::Line &l) {
            for (int i = 0; i < 3; ++i)
                l.modules[i].hardwareId = ids[i];
        });
        auto p = startCli({ QStringLiteral("watch"), QStringLiteral("--line"), file,
                            QStringLiteral("--interval"), QStringLiteral("0.05"),
                            QStringLiteral("--timeout"), QStringLiteral("100"),
                            QStringLiteral("--format"), QStringLiteral("csv") });
        QByteArray out;
        const auto waitFor = [&](const QByteArray &text) {
            QElapsedTimer t;
            t.start();
            const qsizetype from = out.size();
            while (out.indexOf(text, from) < 0 && t.elapsed() < 15000
                   && p->state() == QProcess::Running) {
                p->waitForReadyRead(100);
                out += p->readAllStandardOutput();
            }
            return out.indexOf(text, from) >= 0;
        };
        QVERIFY(waitFor(",M2,2,"));
        // Module 2 goes quiet and another answers in its place.
        QVERIFY(sim.stationCommand(2, QStringLiteral("silent on")).startsWith("ok"));
        // The exchange is made during a silence, as when a module is replaced. The id is asked for
        // again after a timeout, so the new one must be in place before the station answers.
        QVERIFY(waitFor("timeout"));
        QVERIFY(sim.stationCommand(2, QStringLiteral("hold 0x21 4660")).startsWith("ok"));
        QVERIFY(sim.stationCommand(2, QStringLiteral("silent off")).startsWith("ok"));
        QVERIFY(waitFor("other module"));
        QVERIFY(waitFor(",M5,5,"));
        // A second row is waited for, so that the foreign module is also polled after it has been
        // recognized and must not pass as the planned one by then.
        QVERIFY(waitFor(",M2,2,")); // still the other module
        // The planned one is back.
        QVERIFY(sim.stationCommand(2, QStringLiteral("hold 0x21 off")).startsWith("ok"));
        // Everything from this position on was printed after the planned id was restored. Only
        // rows from here count as proof that M2 is accepted again. No silence comes between this
        // time, so the id has to be asked for again while the other module is answering.
        const qsizetype back = out.size();
        QVERIFY(waitFor(",ok"));
        QVERIFY(waitFor(",M2,2,"));
        QVERIFY(waitFor(",M2,2,"));
        p->terminate();
        QVERIFY(p->waitForFinished(10000));
        out += p->readAllStandardOutput();

        bool wrong = false, answered = false;
        for (const QStringList &row : parseCsv(out)) {
            if (row.value(1) != QLatin1String("M2"))
                continue;
            // A row of the other module holds no values.
            if (row.last() == QLatin1String("other module")) {
                wrong = true;
                // The row holds the module's name in column 1 and the 20 channel values from
                // column 3 on. Joined together they must be empty, so not even one foreign value
                // gets through.
                QVERIFY2(row.mid(3, client::Channels).join(QString()).isEmpty(), qPrintable(row.join(u',')));
            }
        }
        for (const QStringList &row : parseCsv(out.mid(back)))
            answered = answered || (row.value(1) == QLatin1String("M2") && row.last() == QLatin1String("ok"));
        // Both flags are needed: without a single foreign row the loop above would have checked
        // nothing and still gone through.
        QVERIFY(wrong);
        QVERIFY(answered);
        QStringList kinds;
        for (const client::RecordEvent &e : recordOf(dir).events) {
            if (e.module == QLatin1String("M2"))
                kinds << e.kind + (e.kind == QLatin1String("another module") ? u' ' + e.to : QString());
        }
        // The answer of the foreign module is not a return: "module back" comes only after it,
        // once, when the planned id is read again.
        QCOMPARE(kinds, QStringList({ QStringLiteral("module lost"),
                                      QStringLiteral("another module 4660"),
                                      QStringLiteral("module back") }));
    }

    // A damaged record stops no watch: it is said, and left as it is.
    void aWatchGoesOnWithoutADamagedRecord()
    {
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2,5") }));
        QVERIFY(sim.started());
        QTemporaryDir dir;
        const QString file = writeLine(dir, sim.link());
        // The failed sensor gives the watch an event it would want to record, and it also decides
        // the exit code: 6 as usual, and not a code for the damaged record.
        QVERIFY(sim.stationCommand(5, QStringLiteral("fail 2")).startsWith("ok"));
        // This is well-formed JSON with the format's name; what is wrong is the number under
        // notes. The message must therefore name that field.
        const QByteArray damaged = "{\"format\": \"tqm2410-record\", \"schemaVersion\": 1, \"notes\": 1}";
        QFile f(dir.filePath(QStringLiteral("kiln.record.json")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(damaged);
        f.close();
        // With a count of 2 and no pause the watch ends by itself, so the output can be judged as
        // a whole.
        const CliResult r = runCli({ QStringLiteral("watch"), QStringLiteral("--line"), file,
                                     QStringLiteral("--count"), QStringLiteral("2"),
                                     QStringLiteral("--interval"), QStringLiteral("0") });
        QVERIFY2(r.exitCode == 6, qPrintable(diagnostics(r))); // M5's failed sensor
        QVERIFY2(r.err.contains("events are not recorded") && r.err.contains("\"notes\""),
                 qPrintable(diagnostics(r)));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The comparison is byte for byte: the file may not be repaired, rewritten or replaced by
        // an empty record, as its contents may still be wanted.
        QCOMPARE(f.readAll(), damaged);
    }

    // The commands that add to a record refuse a damaged one by its fault, as a bad
    // file and not as a bad option, and leave it as it is.
    void aDamagedRecordIsRefused_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("check") << QStringLiteral("check");
        QTest::newRow("calibrate") << QStringLiteral("calibrate");
        QTest::newRow("loopcheck") << QStringLiteral("loopcheck");
        QTest::newRow("signoff") << QStringLiteral("signoff");
    }

    void aDamagedRecordIsRefused()
    {
        QFETCH(QString, command);
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2,5") }));
        QVERIFY(sim.started());
        QTemporaryDir dir;
        const QString file = writeLine(dir, sim.link());
        const QByteArray damaged = "{\"format\": \"tqm2410-record\", \"schemaVersion\": 1, \"notes\": 1}";
        QFile f(dir.filePath(QStringLiteral("kiln.record.json")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(damaged);
        f.close();
        // The arguments are complete for each command, so the record is the only thing that can be
        // refused. The bath is not prepared and no sensor is warmed, since no command should get
        // that far.
        QStringList args;
        if (command == QLatin1String("calibrate"))
            args = calibrateArgs(file, QStringLiteral("80"));
        else if (command == QLatin1String("loopcheck"))
            args = { command, QStringLiteral("--line"), file, QStringLiteral("--module"),
                     QStringLiteral("M2"), QStringLiteral("--channel"), QStringLiteral("3") };
        else if (command == QLatin1String("signoff"))
            args = { command, QStringLiteral("--line"), file, QStringLiteral("Zhang San"),
                     QStringLiteral("Site engineer") };
        else
            args = { command, QStringLiteral("--line"), file };
        const CliResult r = runCli(args);
        QVERIFY2(r.exitCode == 1, qPrintable(diagnostics(r)));
        QVERIFY2(r.err.contains("\"notes\""), qPrintable(diagnostics(r)));
        // A pointer to --help would blame the command line, and the user would look for the
        // mistake in the wrong place.
        QVERIFY2(!r.err.contains("--help"), qPrintable(diagnostics(r)));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), damaged);
    }

    void nothingMovesWithinTheTime()
    {
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2,5"),
                                 QStringLiteral("--freeze") }));
        QVERIFY(sim.started());
        QTemporaryDir dir;
        const QString file = writeLine(dir, sim.link());
        // No --channel is given, so any channel that moves would do. With the simulator's values
        // frozen none reaches the 0.5 degrees, and the command gives up after 0.3 seconds with 5,
        // the code of a check that did not succeed.
        const CliResult r = runCli({ QStringLiteral("loopcheck"), QStringLiteral("--line"), file,
                                     QStringLiteral("--module"), QStringLiteral("M5"),
                                     QStringLiteral("--within"), QStringLiteral("0.3"),
                                     QStringLiteral("--interval"), QStringLiteral("0.05") });
        QVERIFY2(r.exitCode == 5, qPrintable(diagnostics(r)));
        QVERIFY2(r.out.contains("No channel moved 0.5 °C within 0.3 s."), r.out.constData());
        QVERIFY(!recordOf(dir).loopChecks.value(0).seen);
    }
};

QTEST_GUILESS_MAIN(TestRecord)
#include "tst_record.moc"
