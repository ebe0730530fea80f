// How long the bus scan takes against tqm2410-sim with its line timing on,
// beside the sum of the waits its plan implies (plannedWaitMs, with the margin
// it ran with) and the same sum with a margin of 0 (floorMs, the line's own
// limit for the requests it made):
//
//   a lone module at each of the module's 12 rates, found with the default plan
//   (all 12 rates in the scan's order, 8N1, the default margin); target: at most
//   2 x the floor;
//   a line of 32 modules (stations 1 to 32) at each rate, every address asked,
//   --all; target: under 10 s with the default margin;
//   two modules (stations 1 and 5) at 9600 bit/s, and the same with a second
//   module at address 5;
//   a line of 32 modules at one rate the scan does not know (the default plan,
//   every rate, addresses 1-247, --all), with the simulator's --turnaround-us of
//   2, 20 and 100 ms, beside the line's limit at that turnaround: one probe per
//   rate and one request per address, each waiting only until a reply's first
//   byte would be due (the request, the turnaround, one character), and the rest
//   of the replies that came; target: at most 1.3 x the limit.
//
// Usage: bench_scan [runs of each lone-module scan, default 3] [one rate only]
//                   [slow: also the 32-module line below 4800 bit/s]
#include "client/scan/Scanner.h"

#include "SimHarness.h"
#include "TestSettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QSignalSpy>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace client;

namespace {

constexpr int ScanRequestBytes = 8;

struct Figure
{
    qint64 elapsedMs = 0;
    qint64 plannedMs = 0;
    qint64 floorMs = 0;
    int found = 0;
    int collisions = 0;
};

std::optional<Figure> scanOnce(const ScanPlan &plan)
{
    Scanner scanner;
    QSignalSpy done(&scanner, &Scanner::finished);
    scanner.start(plan);
    if (!done.wait(900000))
        return std::nullopt;
    const auto s = done.first().first().value<ScanSummary>();
    Figure f { s.elapsedMs, s.plannedWaitMs, s.floorMs, int(s.found.size()), 0 };
    for (const FoundModule &m : s.found)
        f.collisions += m.collision ? 1 : 0;
    return f;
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
        std::printf("%-30s  (the scan did not finish)\n", label);
        return;
    }
    std::printf("%-30s  %7lld ms  planned %7lld ms  floor %7lld ms  x floor %5.2f  found %d%s\n",
                label, static_cast<long long>(f->elapsedMs), static_cast<long long>(f->plannedMs),
                static_cast<long long>(f->floorMs),
                f->floorMs > 0 ? double(f->elapsedMs) / double(f->floorMs) : 0.0, f->found,
                f->collisions ? " (with collisions)" : "");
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

// The sweep of `addresses` addresses with `answering` modules among them, at zero
// margin, as the scan counts its waits (ScanSummary::floorMs, 8N1): an unanswered
// address waits until a reply's first byte is due (request, turnaround, one
// character); a module is asked once (its reply names its address), an 8-byte
// read and a 13-byte reply, each frame followed by its silence.
double SweepFloorMs(qint32 baud, int addresses, int answering)
{
    const double c = CharacterTimeUs(baud, Parity::None, 1);
    const double s = InterFrameDelayUs(baud, Parity::None, 1);
    const double unanswered = (ScanRequestBytes + 1) * c + s;
    const double answered = (ScanRequestBytes + 13) * c + 2 * s;
    return ((addresses - answering) * unanswered + answering * answered) / 1000;
}

// The line's limit for 32 modules at `baud` among the scan's rates, with a
// turnaround of `turnaroundUs`: see the head of this file.
double LineLimitMs(qint32 baud, double turnaroundUs, int modules)
{
    double us = 0;
    for (const qint32 rate : ScanRateOrder())
        us += (ScanRequestBytes + 1) * CharacterTimeUs(rate, Parity::None, 1) + turnaroundUs;
    const double c = CharacterTimeUs(baud, Parity::None, 1);
    us += 247 * ((ScanRequestBytes + 1) * c + turnaroundUs);
    // The rest of each module's 13-byte reply, and of the probe's colliding one.
    us += (modules + 1) * 12 * c;
    return us / 1000;
}

QString stations(int n)
{
    QStringList list;
    for (int a = 1; a <= n; ++a)
        list << QString::number(a);
    return list.join(QLatin1Char(','));
}

} // namespace

int main(int argc, char **argv)
{
    ScopedConfigHome config;
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const qint32 only = argc > 2 ? std::atoi(argv[2]) : 0;
    const bool slow = argc > 3 && std::strcmp(argv[3], "slow") == 0;
    std::printf("Bus scan against tqm2410-sim with line timing, default margin %d ms (median "
                "of %d runs)\n\nA lone module, the default plan; target: at most 2 x floor\n",
                DefaultScanMarginMs, runs);
    for (const qint32 rate : ScanRateOrder()) {
        if (only && rate != only)
            continue;
        SimProcess sim({ QStringLiteral("--baud"), QString::number(rate),
                         QStringLiteral("--address"), QStringLiteral("9"),
                         QStringLiteral("--freeze") });
        if (!sim.started()) {
            std::printf("%6d bit/s: the simulator did not start\n", rate);
            continue;
        }
        const double open = openMs(sim.link());
        ScanPlan plan;
        plan.ports = { sim.link() };
        const QByteArray label = QStringLiteral("%1 bit/s (open %2 ms)")
                                         .arg(QString::number(rate), QString::number(open, 'f', 1))
                                         .toLatin1();
        print(label.constData(), median(plan, runs));
    }

    std::printf("\nA line of 32 modules, every address, --all; target: under 10 s\n");
    std::printf("(sweep: the 247 addresses alone at zero margin, 215 unanswered and 32\n"
                "answered; the scan's floor adds the probes at every rate and the listening)\n");
    for (const qint32 rate : ScanRateOrder()) {
        const double sweep = SweepFloorMs(rate, 247, 32);
        if ((only && rate != only) || (rate < 4800 && !slow && !only)) {
            if (!only)
                std::printf("%6d bit/s, 32 modules  sweep %7.0f ms%s  (not run; bench_scan 1 0 "
                            "slow runs it)\n",
                            rate, sweep, sweep >= 10000 ? ", 10 s or more" : "");
            continue;
        }
        SimProcess line({ QStringLiteral("--stations"), stations(32), QStringLiteral("--baud"),
                          QString::number(rate), QStringLiteral("--freeze") });
        if (!line.started()) {
            std::printf("%6d bit/s: the simulator did not start\n", rate);
            continue;
        }
        openMs(line.link());
        ScanPlan plan;
        plan.ports = { line.link() };
        plan.all = true;
        const QByteArray label = QStringLiteral("%1 bit/s, 32 modules").arg(rate).toLatin1();
        print(label.constData(), median(plan, 1));
        std::printf("%30s  sweep %7.0f ms\n", "", sweep);
    }

    std::printf("\n32 modules at one rate the scan does not know (default plan, --all), by\n"
                "their turnaround; target: at most 1.3 x the line's limit at that turnaround\n");
    for (const int turnaroundMs : { 2, 20, 100 }) {
        for (const qint32 rate : { 9600, 115200 }) {
            if (only && rate != only)
                continue;
            SimProcess line({ QStringLiteral("--stations"), stations(32), QStringLiteral("--baud"),
                              QString::number(rate), QStringLiteral("--turnaround-us"),
                              QString::number(turnaroundMs * 1000), QStringLiteral("--freeze") });
            if (!line.started()) {
                std::printf("%6d bit/s: the simulator did not start\n", rate);
                continue;
            }
            openMs(line.link());
            ScanPlan plan;
            plan.ports = { line.link() };
            plan.all = true;
            const auto f = scanOnce(plan);
            const double limit = LineLimitMs(rate, turnaroundMs * 1000.0, 32);
            if (!f) {
                std::printf("%6d bit/s, %3d ms: the scan did not finish\n", rate, turnaroundMs);
                continue;
            }
            std::printf("%6d bit/s, turnaround %3d ms  %7lld ms  limit %7.0f ms  x limit %5.2f  "
                        "found %d%s\n",
                        rate, turnaroundMs, static_cast<long long>(f->elapsedMs), limit,
                        double(f->elapsedMs) / limit, f->found,
                        f->collisions ? " (with collisions)" : "");
        }
    }

    if (only)
        return 0;
    std::printf("\nSeveral stations at 9600 bit/s, every address\n");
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
    print("stations 1 and 5", median(plan, 1));

    // The same with a second module at address 5: its replies collide.
    SimProcess shared({ QStringLiteral("--stations"), QStringLiteral("1,5"),
                        QStringLiteral("--duplicate-address"), QStringLiteral("5"),
                        QStringLiteral("--freeze") });
    if (!shared.started())
        return 0;
    openMs(shared.link());
    plan.ports = { shared.link() };
    print("1, 5 and 5 again", median(plan, 1));
    return 0;
}
