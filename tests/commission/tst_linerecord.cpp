// The line window's part of a line's commissioning record, against tqm2410-sim's
// stations: each module checked against its plan (a module that differs coloured,
// its differences in its state and tooltip), a swapped module adopted into the line
// file, another module at a station never read as the planned one, the events of
// the polls listed by module and kept in the record, and the report's pass rule.
#include "FakeDialogs.h"
#include "windows/line/LineWindow.h"
#include "windows/line/LineWindowEvents.h"

#include "SimHarness.h"
#include "TestSettings.h"
#include "WidgetTexts.h"
#include "client/line/LineFile.h"
#include "client/line/Record.h"
#include "protocol/RegisterMap.h"
#include "ui/Language.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

// Column indexes of the window's table as the tests read it. The channels take consecutive columns
// from FirstChannel on, so channel index c stands at FirstChannel + c and CH1 at 6.
enum { Name = 0, HardwareId = 2, LastPoll = 3, LastAnswer = 4, State = 5, FirstChannel = 6 };

// Compared exactly with the cells' backgrounds, so a new shade in the window has to be entered
// here too.
const QColor PlanColour(205, 195, 255);

using LineEdit = std::function<void(client::Line &)>;

// The simulator's reply ends with the value, so the last word after a space is parsed as a decimal
// number. A reply that doesn't end in a number gives 0, since toUInt() returns 0 on failure;
// nothing here reports that.
quint16 simId(SimProcess &sim, int station)
{
    return quint16(sim.stationCommand(station, QStringLiteral("get %1").arg(regmap::HardwareId))
                           .section(QLatin1Char(' '), -1)
                           .toUInt());
}

// True if the simulator accepted the command. The tests wrap it in QVERIFY, so a refused command
// fails where it was sent and not later as a puzzling text in the window.
bool simDoes(SimProcess &sim, int station, const QString &command)
{
    return sim.stationCommand(station, command).startsWith(QLatin1String("ok"));
}

// Modules M1, M2 and M5 at stations 1, 2 and 5, each with the hardware id the
// simulator gives it, written to dir/kiln.json.
QString writeLine(const QTemporaryDir &dir, SimProcess &sim, const LineEdit &edit = {})
{
    // The link is the simulator's own port. The order of the modules sets the table's rows: M1 is
    // row 0, M2 row 1 and M5 row 2, which is why the tests use modules[1] and row 1 for station 2.
    client::Line line;
    line.name = QStringLiteral("Kiln");
    line.project = QStringLiteral("Kiln rebuild");
    line.location = QStringLiteral("Plant 3");
    line.operatorName = QStringLiteral("Li Wei");
    line.link.port = sim.link();
    // A short timeout and no retries let a round with a silent station end soon, well inside the 5
    // s that pollRound() waits.
    line.link.timeoutMs = 100;
    line.link.retries = 0;
    for (int a : { 1, 2, 5 }) {
        client::LineModule m;
        m.name = QStringLiteral("M%1").arg(a);
        m.address = a;
        // Read from the running simulator, so writeLine() has to come before a test's "hold 0x21
        // 4660"; called after it, the changed id would become the planned one and nothing would
        // look swapped.
        m.hardwareId = simId(sim, a);
        // Gives TT-101, TT-201 and TT-501.
        m.channels[0].tag = QStringLiteral("TT-%1").arg(a * 100 + 1);
        line.modules << m;
    }
    // Last, so that a test can overwrite, clear or remove whatever was filled in above.
    if (edit)
        edit(line);
    const QString path = dir.filePath(QStringLiteral("kiln.json"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(client::LineFileBytes(line)) < 0)
        return {};
    // The file is closed by f's destructor on return, which flushes it before a window reads it.
    // If it can't be written, the path returned is empty.
    return path;
}

// Reads the record from disk on each call, so the tests see what the window has saved and not what
// it holds in memory. The record lies beside the line file: kiln.json has kiln.record.json.
client::Record recordOf(const QTemporaryDir &dir)
{
    return client::ReadRecordFile(dir.filePath(QStringLiteral("kiln.record.json"))).value;
}

// Polls until one round is done, or gives false after 5 s. The spy is set up before polling starts
// so that the signal can't be missed, and polling is stopped again either way. Each call is thus a
// fresh start of the polls, which the tests of the module's id depend on.
bool pollRound(LineWindow &w)
{
    QSignalSpy rounds(&w, &LineWindow::roundDone);
    w.startPolling();
    const bool done = rounds.wait(5000);
    w.stopPolling();
    return done;
}

// Called after the action it waits for, so the signal has to come later, from the event loop. One
// emitted inside the action itself would be missed, and the wait would end false after 10 s. The
// signal is passed as SIGNAL(...) with its argument types, as in adoptDone(bool).
bool waitFor(QObject *sender, const char *signal)
{
    QSignalSpy spy(sender, signal);
    return spy.wait(10000);
}

// The module's events in the record's order, each as its kind, followed by the new value if it has
// one: kind "checked" with to "differs" gives "checked differs", while "module lost" with an empty
// to stays as it is.
QStringList kindsOf(const QList<client::RecordEvent> &events, const QString &module)
{
    QStringList kinds;
    for (const client::RecordEvent &e : events)
        if (e.module == module)
            kinds << e.kind + (e.to.isEmpty() ? QString() : u' ' + e.to);
    return kinds;
}

// For a look at the window: TQM_SCREENSHOTS=DIR keeps a picture of it at the
// size of a small laptop's screen.
void keepPicture(LineWindow &w, const QString &name)
{
    const QByteArray shots = qgetenv("TQM_SCREENSHOTS");
    if (shots.isEmpty())
        return;
    w.resize(1366, 768);
    w.show();
    // QVERIFY returns from this helper alone: the test is marked as failed, but the caller goes on
    // with its next line.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.grab().save(QDir(QString::fromLocal8Bit(shots)).filePath(name));
}

} // namespace

// Each test that polls or checks starts its own simulator and writes to its own temporary
// directory, so no line file or record passes from one test to another. The installed language is
// shared by them all. In the tests the window is declared after the simulator and the dialogs, so
// it is destroyed before them.
class TestLineRecord : public QObject
{
    Q_OBJECT
    ScopedConfigHome config;

private slots:
    // The client's texts (English in the source) in the windows' language.
    void initTestCase() { QVERIFY(InstallTranslations(Language::Chinese) > 0); }

    void aModuleNotAsPlannedIsColouredAndNamed_data()
    {
        QTest::addColumn<QString>("simCommand"); // for station 2, or empty
        QTest::addColumn<LineEdit>("plan");
        QTest::addColumn<QString>("state"); // what M2's state says, empty: nothing of the plan
        QTest::addColumn<QString>("tip"); // a line of M2's state tooltip
        QTest::addColumn<QString>("result"); // M2's check in the record

        // A fresh station holds input type 0 and offset 0 on CH3, so planning these values
        // outright finds no difference.
        QTest::newRow("as planned") << QString() << LineEdit([](client::Line &l) {
            l.modules[1].channels[2].inputType = 0;
            l.modules[1].channels[2].offset = 0;
        }) << QString() << "M2 与计划相符" << "as planned";
        // Index 2 is CH3. Type 1 is shown as PT1000 and the station's own 0 as PT100.
        QTest::newRow("input type") << QString() << LineEdit([](client::Line &l) {
            l.modules[1].channels[2].inputType = 1;
        }) << "与计划不符 1 项" << "CH3 输入类型：计划 PT1000，实际 PT100" << "differs";
        // Two values planned on two channels count as 2 differences. The raw values are tenths:
        // -999 at index 19 is shown as -99.9 for CH20, against the station's 0.0.
        QTest::newRow("offset and error output") << QString() << LineEdit([](client::Line &l) {
            l.modules[1].channels[0].offset = -5;
            l.modules[1].channels[19].errorOutput = -999;
        }) << "与计划不符 2 项" << "CH20 错误输出值：计划 -99.9，实际 0.0" << "differs";
        // The plan is left as writeLine() made it and the module is changed instead: its register
        // then reads as 19200 against the planned 9600. The link itself goes on working, as the
        // later poll round shows.
        QTest::newRow("rate held by the module")
                << "hold 0x1F 6" << LineEdit() << "与计划不符 1 项"
                << "波特率：计划 9600，实际 19200" << "differs";
        // The held register is the hardware id. As every other planned value still agrees, the
        // result is "swapped" and not "differs"; adoptRefusesAModuleNotAsPlanned() has the case
        // where another value differs as well.
        QTest::newRow("swapped module")
                << "hold 0x21 4660" << LineEdit() << "另一模块（硬件编号 4660）"
                << "M2：站号 2 上换了一个模块，其余计划值都相符（可采用）" << "swapped";
    }

    // Polls once for a plain state, changes station 2 if the row asks for it, then checks the plan
    // and compares the table, a further poll and the saved record with the row's expectations.
    void aModuleNotAsPlannedIsColouredAndNamed()
    {
        QFETCH(QString, simCommand);
        QFETCH(LineEdit, plan);
        QFETCH(QString, state);
        QFETCH(QString, tip);
        QFETCH(QString, result);
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2,5") }));
        QVERIFY2(sim.started(), sim.standardError().constData());
        QTemporaryDir dir;
        const QString file = writeLine(dir, sim, plan);
        FakeDialogs answers;
        LineWindow w(answers.make());
        QVERIFY(w.openLine(file));
        QTableWidget *t = w.table();
        QVERIFY(pollRound(w));
        QVERIFY(t->item(0, State)->text().contains(QStringLiteral("正常")));
        // After the first round, so the window has already seen the planned module answer before
        // it changes.
        if (!simCommand.isEmpty())
            QVERIFY(simDoes(sim, 2, simCommand));

        w.checkPlan();
        QVERIFY(waitFor(&w, SIGNAL(checkDone())));
        const QString said = t->item(1, State)->text();
        const QString tips = t->item(1, State)->toolTip();
        QVERIFY2(tips.contains(tip), qPrintable(tips));
        // With nothing expected, the state may still hold words of the readings, so it is searched
        // for the plan's words and not compared whole. NoBrush means the cell has no background of
        // its own.
        if (state.isEmpty()) {
            QVERIFY2(!said.contains(QStringLiteral("计划")) && !said.contains(QStringLiteral("另一模块")),
                     qPrintable(said));
            QCOMPARE(t->item(1, Name)->background().style(), Qt::NoBrush);
        } else {
            // The planned one's answers are well: its differences speak for it.
            QCOMPARE(said, state);
            QCOMPARE(t->item(1, Name)->background().color(), PlanColour);
            QCOMPARE(t->item(1, State)->background().color(), PlanColour);
        }
        // The others are as planned and stay as they were.
        QCOMPARE(t->item(0, Name)->background().style(), Qt::NoBrush);
        // M1 was checked in the same run, so this shows that M2's difference doesn't spill into
        // another row, while M1's tooltip still says that it was checked.
        QCOMPARE(t->item(0, State)->text(), QStringLiteral("正常"));
        QVERIFY(t->item(0, State)->toolTip().contains(QStringLiteral("M1 与计划相符")));

        // The check stays with the row across the polls, the readings' words after it.
        if (result != QLatin1String("swapped")) {
            // One failed sensor adds "传感器故障 1 路". With a difference it follows the plan's words
            // after "，"; without one it is the whole state.
            QVERIFY(simDoes(sim, 2, QStringLiteral("fail 7")));
            QVERIFY(pollRound(w));
            QCOMPARE(t->item(1, State)->text(),
                     state.isEmpty() ? QStringLiteral("传感器故障 1 路")
                                     : state + QStringLiteral("，传感器故障 1 路"));
            QVERIFY(t->item(1, State)->toolTip().contains(tip));
        }

        // As check --line keeps it: one check per module, and its event.
        const client::Record record = recordOf(dir);
        // One run of checkPlan() leaves three checks, in the order of the line's modules, so index
        // 1 is M2.
        QCOMPARE(record.checks.size(), 3);
        QCOMPARE(record.checks[1].module, QStringLiteral("M2"));
        QCOMPARE(record.checks[1].result, result);
        QCOMPARE(record.checks[1].operatorName, QStringLiteral("Li Wei"));
        QVERIFY(kindsOf(record.events, QStringLiteral("M2")).contains(QStringLiteral("checked ") + result));
        if (result == QLatin1String("differs"))
            keepPicture(w, QStringLiteral("line-plan.png"));
    }

    // As check --line: the offset a passed calibration left is the module as
    // commissioned, not a difference from its plan; another offset is.
    void anOffsetAsCalibratedIsAsPlanned_data()
    {
        // The plan says 0 and the calibration left 3. Holding 3 agrees with the calibration and
        // counts as planned; holding 5 agrees with neither and is one difference.
        QTest::addColumn<int>("held"); // tenths, M2 CH3's offset in the module
        QTest::addColumn<QString>("state");
        QTest::newRow("as calibrated") << 3 << QString();
        QTest::newRow("changed since") << 5 << "与计划不符 1 项";
    }

    // The record with the calibration is written before the window opens the line, so the window
    // finds it there when it checks the plan.
    void anOffsetAsCalibratedIsAsPlanned()
    {
        QFETCH(int, held);
        QFETCH(QString, state);
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2,5") }));
        QVERIFY2(sim.started(), sim.standardError().constData());
        QTemporaryDir dir;
        const QString file = writeLine(dir, sim, [](client::Line &l) {
            l.modules[1].channels[2].offset = 0;
        });
        client::Calibration cal;
        cal.time = QDateTime::currentDateTime();
        cal.module = QStringLiteral("M2");
        cal.channel = 3;
        // 80.0 against 79.7 is 0.3 short, which is the offset of 3 tenths set below.
        cal.points << client::CalibrationPoint { 80.0, 79.7, 0.02, 0 };
        cal.offsetAfter = 3;
        cal.written = true;
        cal.passed = true;
        client::Record record;
        record.calibrations << cal;
        QVERIFY(client::WriteRecordFile(dir.filePath(QStringLiteral("kiln.record.json")), record).ok());
        // The channels' offset registers follow one another, so Offset1 + 2 is CH3's, the channel
        // that the calibration names.
        QVERIFY(simDoes(sim, 2, QStringLiteral("hold %1 %2").arg(regmap::Offset1 + 2).arg(held)));
        FakeDialogs answers;
        LineWindow w(answers.make());
        QVERIFY(w.openLine(file));
        w.checkPlan();
        QVERIFY(waitFor(&w, SIGNAL(checkDone())));
        const QString said = w.table()->item(1, State)->text();
        QVERIFY2(state.isEmpty() ? !said.contains(QStringLiteral("计划")) : said == state,
                 qPrintable(said));
        // value(1) gives an empty check if the record holds fewer than two, so a missing check
        // fails the comparison instead of reading past the list's end.
        QCOMPARE(recordOf(dir).checks.value(1).result,
                 state.isEmpty() ? QStringLiteral("as planned") : QStringLiteral("differs"));
    }

    void adoptASwappedModule_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("adopted") << true;
        QTest::newRow("not adopted") << false;
    }

    // Presses the adopt button on M2's row and answers its question with yes or no. Both answers
    // leave a finished check in the record; yes also changes the planned id and saves the line
    // file.
    void adoptASwappedModule()
    {
        QFETCH(bool, yes);
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2,5") }));
        QVERIFY2(sim.started(), sim.standardError().constData());
        QTemporaryDir dir;
        const QString file = writeLine(dir, sim);
        // Read before the id is changed below. The guard makes sure that 4660 really is another
        // id, without which there would be no swap to find.
        const quint16 planned = simId(sim, 2);
        QVERIFY(planned != 4660);
        // The module at station 2 was replaced by one that holds the same settings.
        QVERIFY(simDoes(sim, 2, QStringLiteral("hold 0x21 4660")));
        FakeDialogs answers;
        answers.answers = { yes };
        LineWindow w(answers.make());
        QVERIFY(w.openLine(file));
        // Adopting works on the table's current row, so M2 has to be selected before the click.
        w.table()->setCurrentCell(1, Name);
        QSignalSpy adopted(&w, &LineWindow::adoptDone);
        w.findChild<QPushButton *>(QStringLiteral("lineAdoptButton"))->click();
        QVERIFY(adopted.wait(10000));
        // adoptDone comes after a refusal too; its argument tells whether the module was adopted.
        QCOMPARE(adopted.first().first().toBool(), yes);
        QCOMPARE(answers.questions.size(), 1);
        const QString question = answers.questions.first();
        // The question has to name both ids, the one found and the planned one, so that the user
        // can compare them before answering.
        QVERIFY2(question.contains(QStringLiteral("4660"))
                         && question.contains(client::FormatValue(client::Item::HardwareId, planned)),
                 qPrintable(question));

        // Read back from disk: after yes the file holds 4660, after no still the planned id. The
        // window's line agrees with it in both cases, so nothing is left unsaved.
        const client::Line after = client::ReadLineFile(file).value;
        QCOMPARE(after.modules[1].hardwareId, std::optional<quint16>(yes ? 4660 : planned));
        QCOMPARE(w.line().modules[1].hardwareId, after.modules[1].hardwareId);
        QCOMPARE(w.modified(), false);
        const QStringList kinds = kindsOf(recordOf(dir).events, QStringLiteral("M2"));
        // "adopted 4660" is there after yes alone, but "checked swapped" in both cases, since the
        // check comes before the question.
        QCOMPARE(kinds.contains(QStringLiteral("adopted 4660")), yes);
        QVERIFY(kinds.contains(QStringLiteral("checked swapped")));
        // Adopted, the module is the line's: nothing of the plan differs.
        QTableWidget *t = w.table();
        QCOMPARE(t->item(1, Name)->background().style(), yes ? Qt::NoBrush : Qt::SolidPattern);
        QVERIFY2(t->item(1, State)->text().contains(QStringLiteral("另一模块")) != yes,
                 qPrintable(t->item(1, State)->text()));
        // Polled, it answers as the planned module.
        QVERIFY(pollRound(w));
        // Not adopted, the module's id still isn't the file's, so the poll leaves its channels
        // empty; adopted, CH1 shows a reading.
        QCOMPARE(t->item(1, FirstChannel)->text().isEmpty(), !yes);
    }

    // A module that differs in more than its hardware id is not taken for the
    // planned one: said, and the line file left as it is.
    void adoptRefusesAModuleNotAsPlanned()
    {
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2,5") }));
        QVERIFY2(sim.started(), sim.standardError().constData());
        QTemporaryDir dir;
        // The station holds input type 0, so besides the new id this is a second difference.
        const QString file = writeLine(dir, sim, [](client::Line &l) {
            l.modules[1].channels[2].inputType = 1;
        });
        // Kept as raw bytes, so that even a rewrite of the file with the same values in another
        // layout would be noticed.
        const QByteArray before = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        QVERIFY(simDoes(sim, 2, QStringLiteral("hold 0x21 4660")));
        FakeDialogs answers;
        LineWindow w(answers.make());
        QVERIFY(w.openLine(file));
        w.table()->setCurrentCell(1, Name);
        QSignalSpy adopted(&w, &LineWindow::adoptDone);
        w.adoptModule();
        QVERIFY(adopted.wait(10000));
        QCOMPARE(adopted.first().first().toBool(), false);
        // The refusal is told once and no question is asked; the message names the value that
        // stands in the way.
        QVERIFY(answers.questions.isEmpty());
        QCOMPARE(answers.told.size(), 1);
        QVERIFY2(answers.told.first().contains(QStringLiteral("未采用"))
                         && answers.told.first().contains(QStringLiteral("CH3 输入类型")),
                 qPrintable(answers.told.first()));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        // The hardware id and CH3's input type.
        QCOMPARE(w.table()->item(1, State)->text(), QStringLiteral("与计划不符 2 项"));
    }

    // Where the file holds the module's id, the window's polls check it when the
    // port opens and after a silence: another module at the station is said, and
    // its values are not the planned one's.
    void anotherModuleAtAStationIsNotThePlannedOne()
    {
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2,5") }));
        QVERIFY2(sim.started(), sim.standardError().constData());
        QTemporaryDir dir;
        const QString file = writeLine(dir, sim);
        FakeDialogs answers;
        LineWindow w(answers.make());
        QVERIFY(w.openLine(file));
        QTableWidget *t = w.table();
        QVERIFY(pollRound(w));
        QVERIFY(!t->item(1, FirstChannel)->text().isEmpty());

        // The module is exchanged while its station is silent, as on a real line: one round finds
        // it lost, then another id is set and the station answers again.
        QVERIFY(simDoes(sim, 2, QStringLiteral("silent on")));
        QVERIFY(pollRound(w));
        QVERIFY(simDoes(sim, 2, QStringLiteral("hold 0x21 4660")));
        QVERIFY(simDoes(sim, 2, QStringLiteral("silent off")));
        // Two rounds, so that the finding is shown to last. The record compared at the end has
        // "another module 4660" once, so a repeated finding adds no second event.
        for (int round = 0; round < 2; ++round) {
            QVERIFY(pollRound(w));
            const QString said = t->item(1, State)->text();
            QVERIFY2(said.contains(QStringLiteral("站 2 上是另一个模块：硬件编号 4660")), qPrintable(said));
            for (int c = 0; c < client::Channels; ++c)
                QVERIFY(t->item(1, FirstChannel + c)->text().isEmpty());
            // The id's own cell is marked as well, and its tooltip names the id that was found.
            QCOMPARE(t->item(1, HardwareId)->background().color(), PlanColour);
            QVERIFY(t->item(1, HardwareId)->toolTip().contains(QStringLiteral("4660")));
        }
        // The port opened again: the planned one is asked for its id at once.
        QVERIFY(simDoes(sim, 2, QStringLiteral("hold 0x21 off")));
        QVERIFY(pollRound(w));
        QVERIFY(!t->item(1, FirstChannel)->text().isEmpty());
        QCOMPARE(t->item(1, State)->text(), QStringLiteral("正常"));
        QCOMPARE(t->item(1, HardwareId)->background().style(), Qt::NoBrush);

        // The whole list, in order. No "checked" event is in it because checkPlan() wasn't called:
        // the polls alone found the exchange.
        QCOMPARE(kindsOf(recordOf(dir).events, QStringLiteral("M2")),
                 QStringList({ QStringLiteral("module lost"), QStringLiteral("another module 4660"),
                               QStringLiteral("module back") }));
    }

    // The events of the polls, in the window's list (by module) and in the record.
    void eventsOfAModuleLostAndBack()
    {
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2,5") }));
        QVERIFY2(sim.started(), sim.standardError().constData());
        QTemporaryDir dir;
        const QString file = writeLine(dir, sim, [](client::Line &l) {
            // The limit is in whole degrees, unlike the offsets in tenths: 90 set below is above
            // it, and 30 is back within it.
            l.modules[0].channels[0].high = 80;
        });
        QVERIFY(simDoes(sim, 1, QStringLiteral("temp 1 90")));
        FakeDialogs answers;
        LineWindow w(answers.make());
        QVERIFY(w.openLine(file));
        QVERIFY(pollRound(w));
        QVERIFY(simDoes(sim, 2, QStringLiteral("silent on")));
        QVERIFY(simDoes(sim, 1, QStringLiteral("temp 1 30")));
        // This round brings two events, M1 back within its limit and M2 lost. M1 is polled first,
        // so its event comes first in the list.
        QVERIFY(pollRound(w));
        QVERIFY(simDoes(sim, 2, QStringLiteral("silent off")));
        QVERIFY(pollRound(w));

        LineEventList *list = w.eventList();
        w.findChild<QPushButton *>(QStringLiteral("lineEventsButton"))->click();
        QVERIFY(list->isVisibleTo(&w));
        const auto eventsShown = [&] {
            QStringList rows;
            // A row's fields are separated by tabs with the time first. The time differs from run
            // to run, so it is cut off before comparing.
            for (const QString &row : list->shownRows())
                rows << row.section(u'\t', 1); // the time aside
            return rows;
        };
        QCOMPARE(eventsShown(),
                 QStringList({ QStringLiteral("M1\tCH1 高于上限（90.0 °C）"),
                               QStringLiteral("M1\tCH1 回到限值内"),
                               QStringLiteral("M2\t模块失联"),
                               QStringLiteral("M2\t模块恢复应答") }));
        list->setFilter(QStringLiteral("M2"));
        QCOMPARE(eventsShown(),
                 QStringList({ QStringLiteral("M2\t模块失联"), QStringLiteral("M2\t模块恢复应答") }));
        // M5 answered throughout and has no events, so its list is empty. The empty filter below
        // shows the events of all modules again.
        list->setFilter(QStringLiteral("M5"));
        QVERIFY(list->shownRows().isEmpty());
        list->setFilter({});
        QCOMPARE(list->shownRows().size(), 4);

        // The same, in the line's record.
        const client::Record record = recordOf(dir);
        QCOMPARE(kindsOf(record.events, QStringLiteral("M2")),
                 QStringList({ QStringLiteral("module lost"), QStringLiteral("module back") }));
        QCOMPARE(kindsOf(record.events, QStringLiteral("M1")).size(), 2);
        QCOMPARE(record.line, QStringLiteral("Kiln"));

        // Opened again, the window shows what the record holds.
        LineWindow again(answers.make());
        // A second window on the same file, never polled, so its rows can come from nowhere but
        // the saved record. Times are compared here too, and have to survive being written and
        // read.
        QVERIFY(again.openLine(file));
        QCOMPARE(again.eventList()->shownRows(), list->shownRows());
        keepPicture(w, QStringLiteral("line-events.png"));
    }

    // The last answer stays while the polls go unanswered.
    void lastAnswerBesideTheLastPoll()
    {
        // Needs no simulator: the port is a placeholder that is never polled, and the readings are
        // handed straight to showReading().
        FakeDialogs answers;
        LineWindow w(answers.make());
        client::Line line;
        line.link.port = QStringLiteral("/dev/null");
        client::LineModule m;
        m.name = QStringLiteral("M1");
        line.modules << m;
        w.setLine(line);
        const QDateTime t0(QDate(2026, 12, 31), QTime(9, 0, 5));
        client::ModuleReading r;
        // The index into the line's modules, and so the table's row, not the station's address.
        r.module = 0;
        r.time = t0;
        w.showReading(r);
        QTableWidget *t = w.table();
        QCOMPARE(t->item(0, LastAnswer)->text(), QStringLiteral("09:00:05"));
        // 09:00:05 plus 65 s is 09:01:10. The timeout moves the last poll to that time and leaves
        // the last answer at 09:00:05.
        r.time = t0.addSecs(65);
        r.error = client::Error(client::ErrorKind::Timeout);
        w.showReading(r);
        QCOMPARE(t->item(0, LastPoll)->text(), QStringLiteral("09:01:10"));
        QCOMPARE(t->item(0, LastAnswer)->text(), QStringLiteral("09:00:05"));
        // The cell shows the time alone; the date is in the tooltip, for an answer that is more
        // than a day old.
        QVERIFY(t->item(0, LastAnswer)->toolTip().contains(QStringLiteral("2026-12-31 09:00:05")));
        QCOMPARE(t->horizontalHeaderItem(LastAnswer)->text(), QStringLiteral("最后应答"));
    }

    // The window's report is the line's record, and its pass count the record's
    // rule, not the readings' alone.
    void theReportCountsByTheRecordsRule_data()
    {
        QTest::addColumn<LineEdit>("plan");
        QTest::addColumn<bool>("calibrated"); // a passed calibration of M1 CH1 in the record
        QTest::addColumn<int>("passed"); // of 2

        QTest::newRow("as planned") << LineEdit() << false << 2;
        QTest::newRow("M2 not as planned") << LineEdit([](client::Line &l) {
            l.modules[1].channels[2].inputType = 1;
        }) << false << 1;
        // M1's readings are well, but the plan asks for a calibration that the record doesn't
        // hold, so M1 isn't counted and 1 of 2 passes.
        QTest::newRow("a calibration asked and not made") << LineEdit([](client::Line &l) {
            l.modules[0].channels[0].calibrate = true;
        }) << false << 1;
        QTest::newRow("a calibration asked and made") << LineEdit([](client::Line &l) {
            l.modules[0].channels[0].calibrate = true;
        }) << true << 2;
    }

    // Writes a line of two modules, with a passed calibration in its record if the row asks for
    // one, then lets the window write the report and compares its count and the HTML with the row.
    void theReportCountsByTheRecordsRule()
    {
        QFETCH(LineEdit, plan);
        QFETCH(bool, calibrated);
        QFETCH(int, passed);
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2") }));
        QVERIFY2(sim.started(), sim.standardError().constData());
        QTemporaryDir dir;
        const QString file = writeLine(dir, sim, [&](client::Line &l) {
            // Drops M5. writeLine() has asked for the id of station 5 although this simulator has
            // no such station; whatever came back goes with the module. The check of plan below is
            // needed because calling an empty std::function throws.
            l.modules.removeLast();
            if (plan)
                plan(l);
        });
        if (calibrated) {
            client::Calibration cal;
            cal.time = QDateTime::currentDateTime();
            cal.module = QStringLiteral("M1");
            cal.channel = 1;
            cal.instrument.name = QStringLiteral("Dry block DB-35");
            cal.points << client::CalibrationPoint { 80.0, 80.05, 0.02, 0 };
            cal.passed = true;
            client::Record record;
            record.calibrations << cal;
            QVERIFY(client::WriteRecordFile(dir.filePath(QStringLiteral("kiln.record.json")), record).ok());
        }
        FakeDialogs answers;
        LineWindow w(answers.make());
        QVERIFY(w.openLine(file));
        const QString html = dir.filePath(QStringLiteral("report.html"));
        w.writeReport(html);
        QVERIFY(waitFor(&w, SIGNAL(reportDone())));
        // Project, location and operator are the line file's: nothing is asked.
        QVERIFY(answers.textLabels.isEmpty());
        QVERIFY2(w.statusText().contains(QStringLiteral("2 个模块中 %1 个合格").arg(passed)),
                 qPrintable(w.statusText()));
        QFile f(html);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        QVERIFY(text.contains(QStringLiteral("Kiln rebuild")));
        // The instrument's name stands nowhere but in the record's calibration, so finding it
        // shows that the report takes in the record.
        QCOMPARE(text.contains(QStringLiteral("Dry block DB-35")), calibrated);
    }

    // Project, location and operator are asked once, before the first report, and
    // kept in the line file.
    void theReportsHeadsAreAskedAndKept()
    {
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1") }));
        QVERIFY2(sim.started(), sim.standardError().constData());
        QTemporaryDir dir;
        const QString file = writeLine(dir, sim, [](client::Line &l) {
            l.modules = { l.modules.first() };
            // The three heads are emptied because the window asks for those that the line file
            // lacks; the other tests fill them in and are asked nothing.
            l.project.clear();
            l.location.clear();
            l.operatorName.clear();
        });
        FakeDialogs answers;
        LineWindow w(answers.make());
        QVERIFY(w.openLine(file));
        // Cancelled: no report.
        w.writeReport(dir.filePath(QStringLiteral("none.html")));
        // The fake dialogs have no texts to give, which cancels the first question; the other two
        // are then not asked.
        QCOMPARE(answers.textLabels.size(), 1);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("none.html"))));
        // The last text is empty and still counts as an answer, unlike a cancelled question: the
        // report is written.
        answers.texts = { QStringLiteral("Kiln rebuild"), QStringLiteral("Plant 3"), QString() };
        const QString html = dir.filePath(QStringLiteral("report.html"));
        w.writeReport(html);
        QVERIFY(waitFor(&w, SIGNAL(reportDone())));
        // The first label belongs to the cancelled attempt. With it, 1 + 3 makes the 4 that the
        // second report below must not raise.
        QCOMPARE(answers.textLabels.mid(1),
                 QStringList({ QStringLiteral("项目"), QStringLiteral("地点"), QStringLiteral("操作员") }));
        const client::Line kept = client::ReadLineFile(file).value;
        QCOMPARE(kept.project, QStringLiteral("Kiln rebuild"));
        QCOMPARE(kept.location, QStringLiteral("Plant 3"));
        // The window has saved the answers itself, without a separate save.
        QVERIFY(!w.modified());
        // Asked once: the operator left empty is not asked again.
        w.writeReport(html);
        QVERIFY(waitFor(&w, SIGNAL(reportDone())));
        QCOMPARE(answers.textLabels.size(), 4);
    }

    // Brings up as many of the window's texts as it can, namely limits, differences, a swapped
    // module, a lost one and both outcomes of adopting, and looks for Chinese characters left in
    // any of them.
    void englishHoldsNoChinese()
    {
        QVERIFY(InstallTranslations(Language::English) > 0);
        // The translation holds for the whole process. The guard puts Chinese back even when a
        // QVERIFY returns early, so that no other test runs in English.
        const auto restoreChinese = qScopeGuard([] { InstallTranslations(Language::Chinese); });
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2,5") }));
        QVERIFY2(sim.started(), sim.standardError().constData());
        QTemporaryDir dir;
        const QString file = writeLine(dir, sim, [](client::Line &l) {
            l.modules[1].channels[2].inputType = 1;
            // A limit this low is exceeded by any ordinary reading, so the first round puts a
            // limit event in the list.
            l.modules[0].channels[0].high = -100;
        });
        FakeDialogs answers;
        LineWindow w(answers.make());
        QVERIFY(w.openLine(file));
        w.findChild<QPushButton *>(QStringLiteral("lineEventsButton"))->click();
        QVERIFY(pollRound(w));
        QVERIFY(simDoes(sim, 5, QStringLiteral("hold 0x21 4660")));
        w.checkPlan();
        QVERIFY(waitFor(&w, SIGNAL(checkDone())));
        // Lost and back with another id, M5 adds those events' texts to the open list.
        QVERIFY(simDoes(sim, 5, QStringLiteral("silent on")));
        QVERIFY(pollRound(w));
        QVERIFY(simDoes(sim, 5, QStringLiteral("silent off")));
        QVERIFY(pollRound(w));
        QCOMPARE(chineseTexts(&w), QStringList());
        QVERIFY(w.table()->item(1, State)->toolTip().contains(
                QStringLiteral("CH3 Input type: planned PT1000, found PT100")));
        w.table()->setCurrentCell(1, Name);
        // M2 differs in its input type, so this is refused with a message. M5 in row 2 differs in
        // its id alone, so the next one asks a question. Together they cover both kinds of dialog
        // text.
        w.adoptModule();
        QVERIFY(waitFor(&w, SIGNAL(adoptDone(bool))));
        w.table()->setCurrentCell(2, Name);
        w.adoptModule();
        QVERIFY(waitFor(&w, SIGNAL(adoptDone(bool))));
        const QString asked = (answers.told + answers.questions).join(u'\n');
        QVERIFY2(!hasCjk(asked), qPrintable(asked));
        QCOMPARE(chineseTexts(&w), QStringList());
        keepPicture(w, QStringLiteral("line-plan-en.png"));
    }
};

// With the widgets module in use this makes a main() with a QApplication, which the windows need.
// The moc file is included after it because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(TestLineRecord)
#include "tst_linerecord.moc"
