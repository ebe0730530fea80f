// Renders the calibration and loop check dialogs to PNGs for a look:
// `render_calibration PREFIX [en]` writes PREFIX-calibration.png (two test points
// against a simulated sensor, the offset written, as left), PREFIX-unsteady.png
// (a wobbling reading refused) and PREFIX-loopcheck.png (a check of the expected
// channel and one of another). Each line of stdout gives a dialog's size.
#include "windows/line/LineWindow.h"
#include "windows/line/LoopCheckDialog.h"
#include "windows/shared/CalibrationDialog.h"

#include "SimHarness.h"
#include "TestApp.h"
#include "ui/Language.h"

#include "client/line/LineFile.h"

#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

namespace {

// Waits 150 ms with the event loop running, so that pending layout and painting are done before
// the picture is taken. The size printed includes the window's frame, while grab() renders the
// widget alone, so the PNG can be smaller than the printed figures. False when the PNG can't be
// written.
bool save(QWidget *w, const QString &path)
{
    QTest::qWait(150);
    QTextStream(stdout) << path << ": " << w->frameGeometry().width() << "x"
                        << w->frameGeometry().height() << " in "
                        << w->screen()->availableSize().width() << "x"
                        << w->screen()->availableSize().height() << '\n';
    return w->grab().save(path, "PNG");
}

// Finds a descendant by object name and type; null when either doesn't match. The callers use the
// result at once, so a field renamed in a dialog must be renamed here too.
template<typename T> T *part(QWidget *w, const char *name)
{
    return w->findChild<T *>(QLatin1String(name));
}

// The spy is connected before the click, because a step may end inside click() itself; the count
// catches that case and wait() the later one. True means that the step ended within 20 s, not that
// its reading was accepted.
bool step(CalibrationDialog *d, const char *button)
{
    QSignalSpy done(d, &CalibrationDialog::stepDone);
    part<QPushButton>(d, button)->click();
    return done.count() > 0 || done.wait(20000);
}

} // namespace

int main(int argc, char **argv)
{
    TestApp app(argc, argv);
    if (!app.isValid())
        return 1;
    const QString prefix
            = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("calibration");
    // Chinese unless the second argument is exactly "en", which therefore needs a PREFIX before
    // it.
    InstallTranslations(argc > 2 && QByteArray(argv[2]) == "en" ? Language::English
                                                                : Language::Chinese);
    SimProcess sim(simArgs({ QStringLiteral("--stations"), QStringLiteral("1,2") }));
    if (!sim.started())
        return 1;
    QTemporaryDir dir;
    client::Line line;
    line.name = QStringLiteral("Kiln 2");
    line.operatorName = QStringLiteral("Li Wei");
    line.link.port = sim.link();
    line.link.timeoutMs = 200;
    for (int a : { 1, 2 }) {
        client::LineModule m;
        m.name = QStringLiteral("K2-%1").arg(a);
        m.address = a;
        // The channel is padded to two digits: module 2 with c = 2 gives TT-203.
        for (int c = 0; c < client::Channels; ++c)
            m.channels[c].tag
                    = QStringLiteral("TT-%1%2").arg(a).arg(c + 1, 2, 10, QLatin1Char('0'));
        // Index 6 is CH7, the channel the loop check below expects.
        m.channels[6].inputType = 0;
        m.channels[6].low = 0;
        m.channels[6].high = 120;
        line.modules << m;
    }
    const QString file = dir.filePath(QStringLiteral("kiln2.json"));
    {
        // The inner block closes the file, and so flushes it, before openLine() reads it.
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(client::LineFileBytes(line)) < 0)
            return 1;
    }
    Dialogs dialogs;
    // Messages are dropped and each question is answered yes, so no modal box stops the run when
    // the offset is to be written.
    dialogs.tell = [](QWidget *, const QString &, QMessageBox::Icon) {};
    dialogs.confirm = [](QWidget *, const QString &) { return true; };
    LineWindow w(dialogs);
    if (!w.openLine(file))
        return 1;
    w.show();
    if (!QTest::qWaitForWindowExposed(&w, 5000))
        return 1;

    // Two test points of K2-2 CH3, 0.3 and 0.5 high.
    w.table()->setCurrentCell(1, 8);
    // calibrate() takes its channel from the current cell: the channels start at column 6, so
    // column 8 is CH3, and row 1 is K2-2.
    CalibrationDialog *cal = w.calibrate();
    if (!cal || !QTest::qWaitForWindowExposed(cal, 5000))
        return 1;
    part<QLineEdit>(cal, "instrumentName")->setText(QStringLiteral("Dry block DB-35"));
    part<QLineEdit>(cal, "instrumentSerial")->setText(QStringLiteral("SN 7781"));
    part<QLineEdit>(cal, "certificateDue")->setText(QStringLiteral("2031-06-30"));
    part<QDoubleSpinBox>(cal, "sampleInterval")->setValue(0.02);
    sim.stationCommand(2, QStringLiteral("temp 3 0.3"));
    part<QDoubleSpinBox>(cal, "referenceTemperature")->setValue(0);
    if (!step(cal, "readPoint"))
        return 1;
    sim.stationCommand(2, QStringLiteral("temp 3 100.5"));
    part<QDoubleSpinBox>(cal, "referenceTemperature")->setValue(100);
    // The errors +0.3 and +0.5 have the mean 0.4, so an offset of -0.4 is written, leaving -0.1
    // and +0.1.
    if (!step(cal, "readPoint") || !step(cal, "writeOffset")
        || !save(cal, prefix + QStringLiteral("-calibration.png")))
        return 1;
    cal->close();

    // A wobbling sensor at the next channel.
    w.table()->setCurrentCell(1, 9);
    CalibrationDialog *unsteady = w.calibrate();
    if (!unsteady || !QTest::qWaitForWindowExposed(unsteady, 5000))
        return 1;
    part<QDoubleSpinBox>(unsteady, "sampleInterval")->setValue(0.02);
    // The third number is the wobble in degrees around 80.6.
    sim.stationCommand(2, QStringLiteral("temp 4 80.6 3"));
    part<QDoubleSpinBox>(unsteady, "referenceTemperature")->setValue(80);
    // A refused reading ends its step as well, so step() is true here and the refusal shows in the
    // picture.
    if (!step(unsteady, "readPoint") || !save(unsteady, prefix + QStringLiteral("-unsteady.png")))
        return 1;
    unsteady->close();

    // CH7 expected: first CH8 warmed (a wiring fault), then CH7.
    for (int c = 1; c <= client::Channels; ++c)
        sim.stationCommand(2, QStringLiteral("temp %1 24").arg(c));
    w.table()->setCurrentCell(1, 12);
    LoopCheckDialog *loop = w.loopCheck();
    if (!loop || !QTest::qWaitForWindowExposed(loop, 5000))
        return 1;
    part<QDoubleSpinBox>(loop, "loopInterval")->setValue(0.05);
    for (int warmed : { 8, 7 }) {
        loop->setExpectedChannel(7);
        QSignalSpy done(loop, &LoopCheckDialog::checkDone);
        loop->start();
        // Leaves time for the starting readings at 24 degrees; a sensor warmed earlier could be
        // taken for its own starting value and show no change.
        QTest::qWait(300);
        sim.stationCommand(2, QStringLiteral("temp %1 60").arg(warmed));
        if (!done.wait(20000))
            return 1;
        // Cooled again, so that the second check also starts with each channel at 24.
        sim.stationCommand(2, QStringLiteral("temp %1 24").arg(warmed));
    }
    if (!save(loop, prefix + QStringLiteral("-loopcheck.png")))
        return 1;
    loop->close();
    return save(&w, prefix + QStringLiteral("-line.png")) ? 0 : 1;
}
