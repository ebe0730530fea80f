// The calibration and loop check dialogs against tqm2410-sim's stations, the
// sensors played by its console: a calibration at one and at two test points
// from a line row (as found, the offset written, as left, the record), one from
// the module window, an unsteady reading refused, a reading cancelled with
// nothing more sent, and a loop check that finds the warmed channel or another.
#include "windows/CommissionTools.h"
#include "windows/line/LineWindow.h"
#include "windows/line/LoopCheckDialog.h"
#include "windows/module/ModuleWindow.h"
#include "windows/shared/CalibrationDialog.h"

#include "FakeDialogs.h"
#include "SimHarness.h"
#include "TestSettings.h"
#include "ui/Language.h"

#include "client/line/LineFile.h"
#include "client/line/Record.h"
#include "protocol/RegisterMap.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The zero-based column of CH1 in the line table: FirstChannel + 2 is CH3 and FirstChannel + 6 is
// CH7.
enum { FirstChannel = 6 }; // after the last poll and the last answer

// Modules M1 and M2 at stations 1 and 2, each channel tagged TT-<station><channel>.
QString writeLine(const QTemporaryDir &dir, const QString &port)
{
    // Returns the path of the line file, or an empty string when it can't be written. The file is
    // closed as the function returns, so the caller can open it right away.
    client::Line line;
    line.name = QStringLiteral("Kiln");
    line.operatorName = QStringLiteral("Li Wei");
    line.link.port = port;
    // The tests that delay a station use 150 ms, which must stay below this timeout for the late
    // answer still to count.
    line.link.timeoutMs = 200;
    for (int a : { 1, 2 }) {
        client::LineModule m;
        m.name = QStringLiteral("M%1").arg(a);
        m.address = a;
        // The channel has two digits in the tag: station 2 with c = 2 gives TT-203.
        for (int c = 0; c < client::Channels; ++c)
            m.channels[c].tag
                    = QStringLiteral("TT-%1%2").arg(a).arg(c + 1, 2, 10, QLatin1Char('0'));
        line.modules << m;
    }
    line.modules[1].channels[6].inputType = 0; // CH7 planned PT100, as the module holds it
    const QString path = dir.filePath(QStringLiteral("kiln.json"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(client::LineFileBytes(line)) < 0)
        return {};
    return path;
}

// Reads the record beside the line file afresh at each call, so the tests see what has reached the
// disk and not what a window holds in memory.
client::Record recordOf(const QTemporaryDir &dir)
{
    return client::ReadRecordFile(dir.filePath(QStringLiteral("kiln.record.json"))).value;
}

// Asks the simulator for the register itself, so the check doesn't rest on what a window shows.
// The offsets lie in consecutive registers from Offset1, in tenths of a degree and signed: 0xFFFC
// is read as -4, or -0.4 degrees. Without an answer the result is 0x7FFF, or 32767, which none of
// the tests expects.
int simOffset(SimProcess &sim, int station, int channel)
{
    return static_cast<qint16>(
            simReg(sim, station, regmap::Offset1 + channel - 1).value_or(0x7FFF));
}

// One string for each event, in the order module, kind, channel, item, from, to. Empty fields keep
// their colons, so an event without item and old value reads "M2:calibrated:3:::pass".
QStringList eventsOf(const client::Record &record)
{
    QStringList kinds;
    for (const client::RecordEvent &e : record.events)
        kinds << QStringList { e.module, e.kind, QString::number(e.channel), e.item, e.from, e.to }
                         .join(u':');
    return kinds;
}

// Looks a widget up by type and object name, null when there is none; the names used in the tests
// must follow those set in the dialogs.
template<typename T> T *part(QWidget *dialog, const char *name)
{
    return dialog->findChild<T *>(QLatin1String(name));
}

// The fields of a calibration as the engineer fills them: fast readings for the test.
void fill(CalibrationDialog *d, int samples)
{
    // Leaves the reference temperature to the caller, as it differs from point to point. The
    // tolerance isn't touched either, so the tests run with the dialog's own.
    part<QLineEdit>(d, "instrumentName")->setText(QStringLiteral("Dry block DB-35"));
    part<QLineEdit>(d, "instrumentSerial")->setText(QStringLiteral("SN 7781"));
    part<QLineEdit>(d, "certificateDue")->setText(QStringLiteral("2031-06-30"));
    part<QSpinBox>(d, "samples")->setValue(samples);
    part<QDoubleSpinBox>(d, "sampleInterval")->setValue(0.01);
}

// Clicks a dialog's button and waits for the step it starts to end.
bool step(CalibrationDialog *d, const char *button)
{
    // A missing or disabled button fails at once, since a click on it would start nothing and the
    // wait would run its full 15 s. A step that starts also proves that its button was enabled.
    // True says only that the step ended: an unsteady reading ends its step too, so callers look
    // at the status text or the result.
    QSignalSpy done(d, &CalibrationDialog::stepDone);
    QPushButton *b = part<QPushButton>(d, button);
    if (!b || !b->isEnabled())
        return false;
    b->click();
    return done.count() > 0 || done.wait(15000);
}

// A cell without an item becomes an empty string, so that an index in the list is still the
// table's column.
QStringList rowOf(QTableWidget *t, int row)
{
    QStringList cells;
    for (int c = 0; c < t->columnCount(); ++c)
        cells << (t->item(row, c) ? t->item(row, c)->text() : QString());
    return cells;
}

using Points = QList<QPair<QString, double>>; // the sensor's temperature, the reference

} // namespace

// Each test starts a simulator process of its own, and those that need a line or a record write it
// to a temporary folder. The usual pattern is to set a sensor through the simulator's console, run
// a step in the dialog, and compare three places: the dialog's text, the simulator's register and
// the record on disk. Texts are compared in Chinese, the language these tests run in.
class TestCalibrationDialogs : public QObject
{
    Q_OBJECT
    ScopedConfigHome config;

private slots:
    // The instrument is remembered for the session and shown read-only in later dialogs. Qt Test
    // calls init() before each test and each data row, so fill() finds editable fields whatever
    // ran before.
    void init() { CalibrationDialog::forgetSessionInstrument(); }

    void calibrateFromALineRow_data()
    {
        QTest::addColumn<Points>("points");
        QTest::addColumn<int>("offset"); // tenths written
        // What is left at each point once the offset is applied: 0.3 - 0.4 - 0 = -0.10 and 100.5 -
        // 0.4 - 100 = +0.10. With a single point the table shows a dash.
        QTest::addColumn<QStringList>("residuals");
        // The mean read at the last point after the write: 80.4 - 0.4 = 80.0, and 100.5 - 0.4 =
        // 100.1.
        QTest::addColumn<double>("asLeft");
        // The sensor reads 0.4 high in the 80 degree bath.
        QTest::newRow("one point") << Points { { QStringLiteral("80.4"), 80.0 } } << -4
                                   << QStringList { QStringLiteral("—") } << 80.0;
        // Errors +0.3 and +0.5: the offset takes their mean, 0.4, away.
        QTest::newRow("two points")
                << Points { { QStringLiteral("0.3"), 0.0 }, { QStringLiteral("100.5"), 100.0 } }
                << -4 << QStringList { QStringLiteral("-0.10"), QStringLiteral("+0.10") } << 100.1;
    }

    // Follows one calibration from the line row to the record: as-found readings, the proposed
    // offset, its confirmation and writing, the as-left reading, then what the file holds.
    void calibrateFromALineRow()
    {
        QFETCH(Points, points);
        QFETCH(int, offset);
        QFETCH(QStringList, residuals);
        QFETCH(double, asLeft);
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2") }));
        QVERIFY2(sim.started(), sim.standardError().constData());
        QTemporaryDir dir;
        const QString file = writeLine(dir, sim.link());
        FakeDialogs answers;
        LineWindow w(answers.make());
        QVERIFY(w.openLine(file));
        w.table()->setCurrentCell(1, FirstChannel + 2); // M2 CH3
        CalibrationDialog *d = w.calibrate();
        QVERIFY(d);
        // The dialog has to name the file that it will record in before any reading is taken.
        QVERIFY2(part<QLabel>(d, "calibrationRecordPlace")
                         ->text()
                         .contains(QStringLiteral("kiln.record.json")),
                 qPrintable(part<QLabel>(d, "calibrationRecordPlace")->text()));
        fill(d, 5);
        for (int i = 0; i < points.size(); ++i) {
            QVERIFY(sim.stationCommand(2, QStringLiteral("temp 3 ") + points[i].first)
                            .startsWith("ok"));
            // The sensor is set first and the reference second; both must be in place before the
            // reading starts, as the error is the difference of the two.
            part<QDoubleSpinBox>(d, "referenceTemperature")->setValue(points[i].second);
            QVERIFY(step(d, "readPoint"));
            // step() is also true for a refused reading, so the status is searched for the word
            // for unsteady.
            QVERIFY2(!d->statusText().contains(QStringLiteral("不稳定")),
                     qPrintable(d->statusText()));
        }
        QTableWidget *t = d->pointsTable();
        QCOMPARE(t->rowCount(), points.size());
        for (int i = 0; i < points.size(); ++i) {
            const QStringList row = rowOf(t, i);
            // Column 1 holds the as-found mean with two decimals, 80.4 as "80.40", and column 4
            // the residual.
            QCOMPARE(row.value(1), QString::number(points[i].first.toDouble(), 'f', 2));
            QCOMPARE(row.value(4), residuals.value(i));
        }
        // Rounded to whole tenths, the register's unit, so -4 means -0.4 degrees.
        QCOMPARE(d->proposedOffset(), std::optional<qint16>(offset));
        QCOMPARE(simOffset(sim, 2, 3), 0); // nothing written before it is confirmed
        QVERIFY(step(d, "writeOffset"));
        // The question names the offset in degrees, not in the register's tenths.
        QVERIFY2(answers.questions.value(0).contains(QStringLiteral("-0.4")),
                 qPrintable(answers.questions.value(0)));
        QCOMPARE(simOffset(sim, 2, 3), offset);
        QVERIFY2(part<QLabel>(d, "calibrationVerdict")->text().contains(QStringLiteral("合格")),
                 qPrintable(d->statusText()));

        const client::Record record = recordOf(dir);
        // Two test points belong to one calibration; a reading more doesn't add an entry to the
        // record.
        QCOMPARE(record.calibrations.size(), 1);
        const client::Calibration &c = record.calibrations.first();
        QCOMPARE(c.module, QStringLiteral("M2"));
        QCOMPARE(c.channel, 3);
        QCOMPARE(c.tag, QStringLiteral("TT-203"));
        QCOMPARE(c.operatorName, QStringLiteral("Li Wei"));
        QCOMPARE(c.instrument.name, QStringLiteral("Dry block DB-35"));
        QCOMPARE(c.instrument.serial, QStringLiteral("SN 7781"));
        QCOMPARE(c.instrument.certificateDue, QDate(2031, 6, 30));
        QCOMPARE(c.points.size(), points.size());
        QCOMPARE(c.points.last().reference, points.last().second);
        // The simulated sensor stands still, so the mean of five readings is the value that was
        // set.
        QCOMPARE(c.points.last().asFoundMean, points.last().first.toDouble());
        QCOMPARE(c.offsetBefore, qint16(0));
        QCOMPARE(c.offsetAfter, qint16(offset));
        QVERIFY(c.written);
        QCOMPARE(c.asLeftMean, std::optional<double>(asLeft));
        QCOMPARE(c.asLeftSpread, std::optional<double>(0.0));
        // The dialog's own value, as fill() sets none. In the second row the sensor is left 0.1
        // high, within 0.2, and so it passes.
        QCOMPARE(c.tolerance, 0.2);
        QCOMPARE(c.samples, 5);
        QVERIFY(c.passed);
        // The write comes before the verdict. Its event carries the old and new offset in degrees;
        // the calibration's event carries only the result.
        QCOMPARE(eventsOf(record),
                 QStringList({ QStringLiteral("M2:configuration written:3:offset:0.0:-0.4"),
                               QStringLiteral("M2:calibrated:3:::pass") }));

        // The instrument is asked once a session: the next calibration shows it, fixed.
        d->close();
        CalibrationDialog *next = w.calibrate();
        // The closed dialog is not used again: a new one is made, and what it knows of the
        // instrument comes from the session.
        QVERIFY(next && next != d);
        QCOMPARE(part<QLineEdit>(next, "instrumentSerial")->text(), QStringLiteral("SN 7781"));
        QVERIFY(part<QLineEdit>(next, "instrumentSerial")->isReadOnly());
        next->close();
    }

    // A reading that wobbles beyond the tolerance must lead to no offset at all: none proposed,
    // nothing to click, no question asked and the register unchanged.
    void anUnsteadyReadingIsNotCalibratedOn()
    {
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2") }));
        QVERIFY(sim.started());
        QTemporaryDir dir;
        const QString file = writeLine(dir, sim.link());
        FakeDialogs answers;
        LineWindow w(answers.make());
        QVERIFY(w.openLine(file));
        w.table()->setCurrentCell(1, FirstChannel + 2);
        CalibrationDialog *d = w.calibrate();
        QVERIFY(d);
        // Wobbling by up to 3 degrees, ten readings are never all within 0.2 of their mean.
        QVERIFY(sim.stationCommand(2, QStringLiteral("temp 3 80.6 3")).startsWith("ok"));
        fill(d, 10);
        part<QDoubleSpinBox>(d, "referenceTemperature")->setValue(80);
        // The step ends normally although the reading is refused; the refusal is in the status
        // text.
        QVERIFY(step(d, "readPoint"));
        QVERIFY2(d->statusText().contains(QStringLiteral("不稳定")), qPrintable(d->statusText()));
        QVERIFY(!d->proposedOffset());
        QVERIFY(!part<QPushButton>(d, "writeOffset")->isEnabled());
        QVERIFY(!answers.questions.size());
        QCOMPARE(simOffset(sim, 2, 3), 0);
        // A refused reading is recorded all the same, as neither written nor passed. The spread
        // above 0.2 shows why it was refused.
        const client::Calibration c = recordOf(dir).calibrations.value(0);
        QVERIFY(!c.written);
        QVERIFY(!c.passed);
        QVERIFY(c.points.value(0).asFoundSpread > 0.2);
    }

    // From the module window opened at a line's row: recorded in the line's record;
    // on its own, said to be unrecorded.
    void calibrateFromTheModuleWindow()
    {
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2") }));
        QVERIFY(sim.started());
        QTemporaryDir dir;
        const QString file = writeLine(dir, sim.link());
        FakeDialogs answers;
        // CommissionTools holds both windows, so the module window opened from the line knows the
        // line and its record.
        CommissionTools tools(nullptr, answers.make());
        tools.openLineFile(file);
        // The column doesn't matter for opening the module window; row 1 alone leads to M2 at
        // station 2.
        tools.lineWindow()->table()->setCurrentCell(1, FirstChannel);
        tools.lineWindow()->openModuleWindow();
        ModuleWindow *mw = tools.moduleWindow();
        QCOMPARE(mw->target().address, 2);
        // The grid's rows count channels from 0, so the channel calibrated is the grid's current
        // one, not the line table's.
        mw->grid()->setCurrentCell(3, 0); // CH4
        CalibrationDialog *d = mw->calibrate();
        QVERIFY(d);
        QVERIFY(sim.stationCommand(2, QStringLiteral("temp 4 50.3")).startsWith("ok"));
        fill(d, 3);
        part<QDoubleSpinBox>(d, "referenceTemperature")->setValue(50);
        QVERIFY(step(d, "readPoint"));
        QVERIFY(step(d, "writeOffset"));
        // The sensor reads 50.3 in a bath of 50, 0.3 too high, so -3 tenths are written.
        QCOMPARE(simOffset(sim, 2, 4), -3);
        const client::Calibration c = recordOf(dir).calibrations.value(0);
        QCOMPARE(c.module, QStringLiteral("M2"));
        QCOMPARE(c.channel, 4);
        QCOMPARE(c.tag, QStringLiteral("TT-204"));
        QVERIFY(c.written && c.passed);
        // Closed, the module window reads the module again (the offset written is shown).
        QSignalSpy read(mw, &ModuleWindow::operationFinished);
        // The spy above is connected before the dialog closes, since closing it starts the new
        // reading.
        d->close();
        QVERIFY(read.wait(5000));
        // The cell keeps the raw register as the module returned it, -3 being 65533, so the
        // comparison is made unsigned.
        QCOMPARE(mw->cells().cell(client::Item::Offset, 4)->module,
                 std::optional<quint16>(quint16(-3)));

        // Another station than the line's: nothing to record it in, and said so.
        client::LineSettings other = mw->target();
        // The line has stations 1 and 2 only, so a module at 7 has no row there and no record to
        // go to.
        other.address = 7;
        QVERIFY(mw->setTarget(other));
        CalibrationDialog *alone = mw->calibrate();
        QVERIFY(alone);
        // The label has to contain the words for "not recorded".
        QVERIFY2(part<QLabel>(alone, "calibrationRecordPlace")
                         ->text()
                         .contains(QStringLiteral("不记录")),
                 qPrintable(part<QLabel>(alone, "calibrationRecordPlace")->text()));
        alone->close();
    }

    // A window closed (or the tool quit) while the offset is on its way to the
    // module waits for the answer; closed then, the record holds the offset the
    // module has.
    void aWindowClosedWhileTheOffsetIsWritten_data()
    {
        QTest::addColumn<bool>("fromModuleWindow");
        QTest::newRow("line window") << false;
        QTest::newRow("module window") << true;
    }

    void aWindowClosedWhileTheOffsetIsWritten()
    {
        // Both rows calibrate M2 CH3 and differ only in the window that owns the dialog and is
        // then closed.
        QFETCH(bool, fromModuleWindow);
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2") }));
        QVERIFY(sim.started());
        QTemporaryDir dir;
        const QString file = writeLine(dir, sim.link());
        FakeDialogs answers;
        CommissionTools tools(nullptr, answers.make());
        tools.openLineFile(file);
        LineWindow *lw = tools.lineWindow();
        lw->table()->setCurrentCell(1, FirstChannel + 2); // M2 CH3
        // The window to be closed: the one that the dialog was opened from.
        QWidget *window = lw;
        CalibrationDialog *d = nullptr;
        if (fromModuleWindow) {
            lw->openModuleWindow();
            ModuleWindow *mw = tools.moduleWindow();
            // Row 2 of the grid is CH3, the same channel as in the line window's case.
            mw->grid()->setCurrentCell(2, 0);
            d = mw->calibrate();
            window = mw;
        } else {
            d = lw->calibrate();
        }
        QVERIFY(d);
        window->show();
        QVERIFY(sim.stationCommand(2, QStringLiteral("temp 3 40.5")).startsWith("ok"));
        fill(d, 3);
        part<QDoubleSpinBox>(d, "referenceTemperature")->setValue(40);
        QVERIFY(step(d, "readPoint"));
        // Set only after the point is read, so the readings stay fast. The answer to the write
        // then takes 150 ms: long enough for close() to come in between, short enough not to time
        // out at 200 ms.
        QVERIFY(sim.stationCommand(2, QStringLiteral("delay 150")).startsWith("ok"));
        // Waiting for offsetWritten and not for stepDone shows that the module's answer is enough
        // for the window to close.
        QSignalSpy written(d, &CalibrationDialog::offsetWritten);
        part<QPushButton>(d, "writeOffset")->click();
        QVERIFY(d->working());
        // close() returns false when the window refuses it. Were it accepted here, the module
        // could hold an offset that the record doesn't know of.
        QVERIFY(!window->close());
        QVERIFY(written.wait(5000));
        QVERIFY(window->close());
        // The sensor reads 40.5 at 40, so the offset is -0.5 degrees.
        QCOMPARE(simOffset(sim, 2, 3), -5);
        const client::Record record = recordOf(dir);
        // Closing still leaves exactly one entry, marked as written. Whether it passed isn't
        // checked, as the test doesn't wait for a reading after the write.
        QCOMPARE(record.calibrations.size(), 1);
        QVERIFY(record.calibrations.first().written);
        QCOMPARE(record.calibrations.first().offsetAfter, qint16(-5));
        QVERIFY2(eventsOf(record).contains(
                         QStringLiteral("M2:configuration written:3:offset:0.0:-0.5")),
                 qPrintable(eventsOf(record).join(u' ')));
    }

    // On a laptop's 1366 x 768 (test_calibrationdialogs_laptop runs this on such a
    // screen): the line window and its commissioning dialogs fit, in both languages.
    void fitsALaptopScreen()
    {
        // On a screen of another size the test is skipped, not failed, since its limits only make
        // sense there.
        QScreen *screen = QGuiApplication::primaryScreen();
        if (screen->size() != QSize(1366, 768))
            QSKIP("needs a 1366 x 768 screen (test_calibrationdialogs_laptop)");
        // The window manager's frame and title bar come on top.
        const QSize room = screen->availableSize() - QSize(16, 48);
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2") }));
        QVERIFY(sim.started());
        QTemporaryDir dir;
        const QString file = writeLine(dir, sim.link());
        // The windows are built anew for each language, after the translation is installed,
        // because the length of the texts decides their sizes.
        for (const Language language : { Language::Chinese, Language::English }) {
            QVERIFY(InstallTranslations(language) > 0);
            FakeDialogs answers;
            LineWindow w(answers.make());
            QVERIFY(w.openLine(file));
            // A window can't be made narrower by its layout than its minimum hint, so that is what
            // has to fit; the dialogs below are measured at the size they open with.
            QVERIFY2(w.minimumSizeHint().width() <= room.width(),
                     qPrintable(QString::number(w.minimumSizeHint().width())));
            w.table()->setCurrentCell(1, FirstChannel + 2);
            for (int which = 0; which < 2; ++which) {
                // The cast gives both branches of the conditional a common type, QDialog.
                QDialog *d = which == 0 ? static_cast<QDialog *>(w.calibrate()) : w.loopCheck();
                QVERIFY(d);
                QVERIFY2(d->width() <= room.width() && d->height() <= room.height(),
                         qPrintable(QStringLiteral("%1 %2x%3")
                                            .arg(d->objectName())
                                            .arg(d->width())
                                            .arg(d->height())));
                d->close();
            }
        }
        // The tests that follow compare Chinese texts.
        InstallTranslations(Language::Chinese);
    }

    // Cancel stops the readings: not one more request goes out.
    void cancelStopsTheReadings()
    {
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2") }));
        QVERIFY(sim.started());
        FakeDialogs answers;
        // A module window on its own, without a line: cancelling must work the same without a
        // record.
        ModuleWindow mw(nullptr, answers.make());
        client::LineSettings s;
        s.port = sim.link();
        s.address = 2;
        s.timeoutMs = 200;
        QVERIFY(mw.setTarget(s));
        CalibrationDialog *d = mw.calibrate();
        QVERIFY(d);
        // Far more samples than can be read before the cancel, so the reading can't end by itself
        // first.
        fill(d, 1000);
        part<QDoubleSpinBox>(d, "sampleInterval")->setValue(0.05);
        // Counts the requests that the client sends, which is what has to stop; the dialog's state
        // alone wouldn't prove it.
        QSignalSpy sent(&mw.client(), &client::ModuleClient::frameSent);
        part<QPushButton>(d, "readPoint")->click();
        // Cancels in the middle of a series, with several requests already out, rather than before
        // the first answer.
        QTRY_VERIFY(sent.count() >= 4);
        QVERIFY(d->working());
        part<QPushButton>(d, "cancelReading")->click();
        // The dialog is idle as soon as the click returns, without waiting for an answer under
        // way.
        QVERIFY(!d->working());
        // Cleared so that the count below covers only what is sent after the cancel.
        sent.clear();
        // Longer than several sampling intervals and than the 200 ms timeout together, so a
        // further sample or a repeated request would show up.
        QTest::qWait(400);
        QCOMPARE(sent.count(), 0);
        // The samples taken before the cancel don't become a point.
        QCOMPARE(d->pointsTable()->rowCount(), 0);
        QVERIFY(part<QPushButton>(d, "readPoint")->isEnabled());
        d->close();
        // The window is free again.
        QVERIFY(!mw.busy());
    }

    // While the line is polled, the dialog waits for the round on the line to end:
    // polling stops, then it opens on the line's client.
    void aDialogWaitsForTheRoundOnTheLine()
    {
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2") }));
        QVERIFY(sim.started());
        // Holds the first module's answer back for 150 ms, so that the round is still running when
        // the button is clicked on the next lines.
        QVERIFY(sim.stationCommand(1, QStringLiteral("delay 150")).startsWith("ok"));
        QTemporaryDir dir;
        const QString file = writeLine(dir, sim.link());
        FakeDialogs answers;
        LineWindow w(answers.make());
        QVERIFY(w.openLine(file));
        w.table()->setCurrentCell(1, FirstChannel + 2);
        QSignalSpy rounds(&w, &LineWindow::roundDone);
        w.startPolling(); // M1 answers late: the round is on the line
        // The click asks for the dialog while a request is out. Polling is off at once, but the
        // dialog must not exist yet, as it would share the line with the request.
        part<QPushButton>(&w, "lineCalibrateButton")->click();
        QVERIFY(!w.polling());
        QVERIFY(!w.findChild<CalibrationDialog *>());
        // The round may already have ended when this is reached, hence the count before the wait.
        QVERIFY(rounds.count() == 1 || rounds.wait(5000));
        // The dialog opens as the round ends, as a child of the window, without a second click.
        auto *d = w.findChild<CalibrationDialog *>();
        QVERIFY(d);
        QVERIFY(sim.stationCommand(2, QStringLiteral("temp 3 40.1")).startsWith("ok"));
        fill(d, 2);
        part<QDoubleSpinBox>(d, "referenceTemperature")->setValue(40);
        QVERIFY(step(d, "readPoint"));
        QCOMPARE(rowOf(d->pointsTable(), 0).value(1), QStringLiteral("40.10"));
        // Polling waits for the dialog.
        w.startPolling();
        // Starting to poll is refused while the dialog is open, and possible again once it is
        // closed.
        QVERIFY(!w.polling());
        d->close();
        w.startPolling();
        QVERIFY(w.polling());
        w.stopPolling();
    }

    void loopCheck_data()
    {
        QTest::addColumn<int>("warmed");
        QTest::addColumn<bool>("passed");
        // Part of the dialog's sentence: the channel that moved, its tag and its change, 60 - 24 =
        // +36.0 degrees, then whether it is the expected one.
        QTest::addColumn<QString>("words");
        QTest::newRow("the expected channel")
                << 7 << true << QStringLiteral("CH7（TT-207） 变化了 +36.0 °C。正是预期的通道。");
        QTest::newRow("another channel")
                << 8 << false
                << QStringLiteral("CH8（TT-208） 变化了 +36.0 °C。不是预期的通道 CH7（TT-207）");
    }

    // CH7 is expected in both rows. Warming CH7 must pass and warming CH8 must fail, naming both
    // channels.
    void loopCheck()
    {
        QFETCH(int, warmed);
        QFETCH(bool, passed);
        QFETCH(QString, words);
        SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2") }));
        QVERIFY(sim.started());
        QTemporaryDir dir;
        const QString file = writeLine(dir, sim.link());
        // Every sensor at 24 degrees, still: only the warmed one moves.
        for (int c = 1; c <= client::Channels; ++c)
            QVERIFY(sim.stationCommand(2, QStringLiteral("temp %1 24").arg(c)).startsWith("ok"));
        FakeDialogs answers;
        LineWindow w(answers.make());
        QVERIFY(w.openLine(file));
        w.table()->setCurrentCell(1, FirstChannel + 6); // M2 CH7
        // From the line table's menu, at the current cell.
        QAction *fromMenu
                = w.table()->findChild<QAction *>(QStringLiteral("lineLoopCheckButtonAction"));
        // Being among the table's own actions is what puts the entry in its menu, so finding it by
        // name isn't enough.
        QVERIFY(fromMenu && w.table()->actions().contains(fromMenu));
        fromMenu->trigger();
        // Nothing is being polled, so the dialog is there as soon as the action returns.
        auto *d = w.findChild<LoopCheckDialog *>();
        QVERIFY(d);
        // Taken from the current cell, column 12 of the table.
        QCOMPARE(d->expectedChannel(), 7);
        part<QDoubleSpinBox>(d, "loopInterval")->setValue(0.05);
        part<QDoubleSpinBox>(d, "loopWithin")->setValue(20);
        QSignalSpy done(d, &LoopCheckDialog::checkDone);
        d->start();
        // Warming may begin only when the dialog says that it is watching, with its starting
        // readings taken; a sensor already at 60 by then would show no change.
        QTRY_VERIFY2(d->statusText().contains(QStringLiteral("正在监视")),
                     qPrintable(d->statusText()));
        QVERIFY(d->watching());
        QVERIFY(sim.stationCommand(2, QStringLiteral("temp %1 60").arg(warmed)).startsWith("ok"));
        QVERIFY(done.wait(15000));
        QVERIFY2(d->resultText().contains(words), qPrintable(d->resultText()));
        QCOMPARE(d->checks().size(), 1);
        QCOMPARE(d->results()->rowCount(), 1);

        const client::Record record = recordOf(dir);
        QCOMPARE(record.loopChecks.size(), 1);
        const client::LoopCheck &lc = record.loopChecks.first();
        QCOMPARE(lc.module, QStringLiteral("M2"));
        QCOMPARE(lc.expected, std::optional<int>(7));
        QCOMPARE(lc.seen, std::optional<int>(warmed));
        // Compared in whole tenths, so that a difference of two floating-point readings needn't be
        // exactly 36.
        QCOMPARE(qRound(lc.change * 10), 360);
        // True in both rows: the line file plans CH7 with the input type that the module holds,
        // and which channel is warmed doesn't alter that.
        QCOMPARE(lc.typeAsPlanned, std::optional<bool>(true));
        QCOMPARE(lc.passed, passed);
        QVERIFY(lc.time.isValid());
        QCOMPARE(lc.operatorName, QStringLiteral("Li Wei"));
        // The event carries the expected channel, 7, even when CH8 was the one that moved; the
        // last field tells the two apart.
        QCOMPARE(eventsOf(record),
                 QStringList { QStringLiteral("M2:loop-checked:7:::")
                               + (passed ? QStringLiteral("pass") : QStringLiteral("fail")) });
        // Channel by channel: after a pass the next one is proposed.
        QCOMPARE(d->expectedChannel(), passed ? 8 : 7);
        d->close();
    }
};

// Provides main() with a QApplication, which the windows need. The moc file is included below
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestCalibrationDialogs)
#include "tst_calibrationdialogs.moc"
