// How long the bus scan takes against tqm2410-sim with its line timing on,
// beside the sum of the waits its plan implies (plannedWaitMs: for every
// request, the line's silence before it, then either the request, the module's
// turnaround and the reply on the line, or the timeout where nothing answers).
//
//   a lone module at each of the module's 12 rates, scanned with the default
//   plan (all 12 rates, 8N1), and with a plan of its rate alone;
//   two modules (stations 1 and 5) at 9600 bit/s, every address asked, and
//   the same with a second module at address 5.
//
// Usage: bench_scan [runs of each lone-module scan, default 3] [one rate only]
#include "Scanner.h"

#include "SimHarness.h"
#include "TestSettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QSignalSpy>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace client;

namespace {

struct Figure
{
    qint64 elapsedMs = 0;
    qint64 plannedMs = 0;
    int found = 0;
};

std::optional<Figure> scanOnce(const ScanPlan &plan)
{
    Scanner scanner;
    QSignalSpy done(&scanner, &Scanner::finished);
    scanner.start(plan);
    if (!done.wait(600000))
        return std::nullopt;
    const auto s = done.first().first().value<ScanSummary>();
    return Figure { s.elapsedMs, s.plannedWaitMs, static_cast<int>(s.found.size()) };
}

// The run with the median time of `runs`.
std::optional<Figure> median(const ScanPlan &plan, int runs)
{
    std::vector<Figure> figures;
    for (int i = 0; i < runs; ++i) {
        if (const auto f = scanOnce(plan))
            figures.push_back(*f);
    }
    if (figures.empty())
        return std::nullopt;
    std::sort(figures.begin(), figures.end(),
              [](const Figure &a, const Figure &b) { return a.elapsedMs < b.elapsedMs; });
    return figures[figures.size() / 2];
}

void print(const char *label, const std::optional<Figure> &f)
{
    if (!f) {
        std::printf("%-28s  (the scan did not finish)\n", label);
        return;
    }
    std::printf("%-28s  %8lld ms  planned %8lld ms  ratio %5.2f  found %d\n", label,
                static_cast<long long>(f->elapsedMs), static_cast<long long>(f->plannedMs),
                f->plannedMs > 0 ? double(f->elapsedMs) / double(f->plannedMs) : 0.0, f->found);
}

// What opening the port costs once per port, outside the plan's waits:
// QSerialPort's lock file (written and synced to disk) and the termios settings.
// The first open of a fresh pseudo-terminal is paid here, then a typical one is
// measured.
double openMs(const QString &device)
{
    double ms = -1;
    for (int i = 0; i < 2; ++i) {
        QElapsedTimer t;
        t.start();
        QSerialPort port(device);
        if (!port.open(QIODevice::ReadWrite))
            return -1;
        ms = t.nsecsElapsed() / 1e6;
    }
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    ScopedConfigHome config;
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::printf("Bus scan against tqm2410-sim with line timing (median of %d runs; target: ratio "
                "at most 1.20)\n",
                runs);
    const qint32 only = argc > 2 ? std::atoi(argv[2]) : 0;
    for (const qint32 rate : ModuleBaudRates()) {
        if (only && rate != only)
            continue;
        SimProcess sim({ QStringLiteral("--baud"), QString::number(rate),
                         QStringLiteral("--address"), QStringLiteral("9"),
                         QStringLiteral("--freeze") });
        if (!sim.started()) {
            std::printf("%6d bit/s: the simulator did not start\n", rate);
            continue;
        }
        std::printf("%6d bit/s: opening the port takes %.1f ms of each scan\n", rate,
                    openMs(sim.link()));
        ScanPlan plan;
        plan.ports = { sim.link() };
        const QByteArray whole = QStringLiteral("%1 bit/s, default plan").arg(rate).toLatin1();
        print(whole.constData(), median(plan, runs));
        plan.bauds = { rate };
        const QByteArray alone = QStringLiteral("%1 bit/s, its rate alone").arg(rate).toLatin1();
        print(alone.constData(), median(plan, runs * 5));
    }

    if (only)
        return 0;
    SimProcess two(
            { QStringLiteral("--stations"), QStringLiteral("1,5"), QStringLiteral("--freeze") });
    if (!two.started()) {
        std::printf("two modules: the simulator did not start (does it know --stations?)\n");
        return 0;
    }
    openMs(two.link());
    ScanPlan plan;
    plan.ports = { two.link() };
    plan.bauds = { 9600 };
    plan.all = true;
    print("stations 1 and 5, 9600 bit/s", median(plan, 1));

    // The same with a second module at address 5: its replies collide.
    SimProcess shared({ QStringLiteral("--stations"), QStringLiteral("1,5"),
                        QStringLiteral("--duplicate-address"), QStringLiteral("5"),
                        QStringLiteral("--freeze") });
    if (!shared.started())
        return 0;
    openMs(shared.link());
    plan.ports = { shared.link() };
    print("1, 5 and 5 again, 9600 bit/s", median(plan, 1));
    return 0;
}
