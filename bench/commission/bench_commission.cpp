// The module window's "read all" and "write changes" with all 60 channel
// registers changed (each written and read back), against tqm2410-sim with its
// line timing on, at 9600 and 115200 bit/s. Beside each, the line's floor for
// the very frames that went out and came back: every byte's character time, plus
// for each exchange the module's turnaround and the silence before the next
// request (3.5 characters each, 1750 us above 19200 bit/s).
//
// Usage: bench_commission [runs per rate, default 5]
#include "SimHarness.h"
#include "TestSettings.h"
#include "windows/module/ModuleWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using client::Item;

// Tally for one timed operation: the frame handlers in measure add to it, run clears it before
// each operation, and floorMs turns the totals into a time.
struct Line
{
    qint64 bytes = 0;
    int exchanges = 0;
};

// Takes its vector by value, so sorting leaves the caller's samples in run order. An even count
// gives the mean of the middle two: 1, 2, 3, 10 gives 2.5. Empty input gives 0 instead of indexing
// past the end.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double floorMs(const Line &line, qint32 baud)
{
    const double charUs = client::CharacterTimeUs(baud, client::Parity::None, 1);
    const double gapUs = client::InterFrameDelayUs(baud, client::Parity::None, 1);
    // Two gaps belong to each exchange: the turnaround and the silence after the reply. At 115200
    // bit/s that is 2 x 1750 us, so each exchange adds 3.5 ms whatever its length.
    return (double(line.bytes) * charUs + line.exchanges * 2 * gapUs) / 1000.0;
}

// The times and their floors are pushed in pairs by run, so entry i of a floor vector belongs to
// entry i of its times.
struct Figures
{
    std::vector<double> readMs, readFloorMs, writeMs, writeFloorMs;
};

// Answers for the user, so that no modal box can stop a timed run: confirmations are accepted,
// text and file prompts come back empty, and messages go to stderr, apart from the table on
// stdout.
Dialogs quietDialogs()
{
    Dialogs d;
    d.tell = [](QWidget *, const QString &text, QMessageBox::Icon) {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    };
    d.confirm = [](QWidget *, const QString &) { return true; };
    d.askText
            = [](QWidget *, const QString &, const QString &) { return std::optional<QString>(); };
    d.openFile = [](QWidget *, const QString &, const QString &) { return QString(); };
    d.saveFile = [](QWidget *, const QString &, const QString &, const QString &) {
        return QString();
    };
    return d;
}

// Appends one read and one write sample per run to f. On false, f may hold only some of them, and
// the caller drops it. The simulator is declared before the window, so it is destroyed after it.
bool measure(qint32 baud, int runs, Figures &f)
{
    SimProcess sim({ QStringLiteral("--baud"), QString::number(baud), QStringLiteral("--freeze") });
    if (!sim.started()) {
        std::fprintf(stderr, "the simulator did not start\n");
        return false;
    }
    QTemporaryDir absent;
    // The number mapped here and the COM7 set below have to name the same port, or the window
    // would not reach the simulator.
    mapOnlyPort(7, sim.link(), absent.path());
    ModuleWindow w(nullptr, quietDialogs());
    client::LineSettings s;
    s.port = QStringLiteral("COM7");
    s.baud = baud;
    s.address = 1;
    w.setTarget(s);

    Line line;
    // Only requests count as exchanges; replies add their bytes alone. Counting both would double
    // the gaps in the floor.
    QObject::connect(&w.client(), &client::ModuleClient::frameSent, [&](const QByteArray &adu) {
        line.bytes += adu.size();
        ++line.exchanges;
    });
    QObject::connect(&w.client(), &client::ModuleClient::frameReceived,
                     [&](const QByteArray &adu) { line.bytes += adu.size(); });
    auto run
            = [&](void (ModuleWindow::*op)(), std::vector<double> &ms, std::vector<double> &floor) {
                  // The spy has to exist before the operation starts. One that finishes inside the
                  // call has already been recorded, and the isEmpty check then skips a wait for a
                  // second signal that would not come.
                  QSignalSpy done(&w, &ModuleWindow::operationFinished);
                  line = {};
                  QElapsedTimer t;
                  t.start();
                  (w.*op)();
                  if (done.isEmpty() && !done.wait(60000))
                      return false;
                  ms.push_back(double(t.nsecsElapsed()) / 1e6);
                  floor.push_back(floorMs(line, baud));
                  return true;
              };

    // One read first: the port opens and the window knows the values to change.
    std::vector<double> warm, warmFloor;
    if (!run(&ModuleWindow::readAll, warm, warmFloor))
        return false;
    for (int i = 0; i < runs; ++i) {
        if (!run(&ModuleWindow::readAll, f.readMs, f.readFloorMs))
            return false;
        // Every channel register to a new value.
        for (int ch = 1; ch <= client::Channels; ++ch) {
            for (Item item : { Item::InputType, Item::Offset, Item::ErrorOutput }) {
                const QModelIndex index = w.indexOf(item, ch);
                // The dereference needs a known value in the cell, which the reads before it
                // supply.
                const quint16 now = *w.cells().editValue(index);
                // The new value has to differ from the present one, or there would be nothing to
                // write. The input type flips between 0 and 1; the others go to 100, or to 50 when
                // they are at 100, so later runs alternate.
                const quint16 next = item == Item::InputType
                        ? quint16(now ? 0 : 1)
                        : quint16(qint16(now) == 100 ? 50 : 100);
                w.applyEdit({ index }, next);
            }
        }
        if (!run(&ModuleWindow::writeChanges, f.writeMs, f.writeFloorMs))
            return false;
        // The finished signal says only that the operation ended. Changes still unwritten mean
        // that its time does not cover the whole job, so the measurement stops here.
        if (w.hasUnwrittenChanges()) {
            std::fprintf(stderr, "write failed: %s\n", qPrintable(w.statusText()));
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    ScopedConfigHome config;
    QApplication app(argc, argv);
    // An argument that is not a number reads as 0 and is raised to 1, so the medians have at least
    // one sample.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    std::printf("module window over the simulator's line timing, %d runs per rate (median)\n",
                runs);
    std::printf("%-8s %-34s %10s %10s %7s\n", "bit/s", "operation", "ms", "floor ms", "ratio");
    for (qint32 baud : { 9600, 115200 }) {
        Figures f;
        if (!measure(baud, runs, f))
            return 1;
        // The ratio printed below is that of two medians, not the median of the ratios of single
        // runs.
        const double r = median(f.readMs), rf = median(f.readFloorMs);
        const double w = median(f.writeMs), wf = median(f.writeFloorMs);
        std::printf("%-8d %-34s %10.1f %10.1f %7.2f\n", baud, "read all (config, readings, dev.)",
                    r, rf, r / rf);
        std::printf("%-8d %-34s %10.1f %10.1f %7.2f\n", baud, "write 60 registers, each read back",
                    w, wf, w / wf);
    }
    // The target is only printed; a slower result does not change the exit code.
    std::printf("target: at most 1.2 x the floor\n");
    return 0;
}
