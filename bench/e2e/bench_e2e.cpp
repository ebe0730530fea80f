// From the click on "读取全部" to the twenty fields filled, over the real window,
// serial backend, poll and timers, against tqm2410-sim on a pseudo-terminal,
// beside the time the design implies:
//   wire time (8-byte request + 45-byte reply, 10 bits a byte)
//   + end of burst (first 50 ms poll more than 100 ms after the last one that
//     delivered bytes: nominally 150 ms) + the 300 ms reply wait.
// The simulator keeps a real line's time on its pseudo-terminal (request and
// reply in character times, the turnaround between them), so the design's
// wire time is in the measured figures. They are also split into their parts: our own (the send,
// the gap and the wait beyond their nominal lengths, the decode), the simulator's answer time
// (measured on its own, without the tool) and the poll phase, which the design's
// 50 ms poll brings and which "nominally" leaves out.
//
// Usage: bench_e2e [runs per rate, default 20]
#include "TestApp.h"
#include "ToolRig.h"
#include "serial/cComm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int RequestBytes = 8;
constexpr int ReplyBytes = 45;
constexpr double NominalGapMs = 150;
constexpr double WaitMs = 300;

struct Stats
{
    double median = 0, min = 0, max = 0;
};

Stats stats(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return { median, v.front(), v.back() };
}

QString hex(const Bytes &bytes)
{
    return hexText(bytes);
}

// The simulator's answer time alone: request written on a raw descriptor of
// the pseudo-terminal to the last reply byte read.
std::vector<double> simulatorLatency(int rate, int runs)
{
    std::vector<double> ms;
    SimProcess sim({ QStringLiteral("--freeze"), QStringLiteral("--baud"), QString::number(rate) });
    Port port;
    if (!sim.started() || !port.open(sim.link(), rate))
        return ms;
    const Bytes request = sealed("01 03 00 28 00 14");
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        const Bytes reply = port.transact(request, 5000);
        const double elapsed = t.nsecsElapsed() / 1e6;
        if (reply.size() == std::size_t(ReplyBytes) && crcFits(reply))
            ms.push_back(elapsed);
    }
    return ms;
}

struct Run
{
    double send = 0; // click to the frame written
    double pickup = 0; // frame written to the first poll holding reply bytes
    double gap = 0; // that poll to OnComm
    double wait = 0; // OnComm to the fields filled
    double total = 0;
};

bool measure(int rate, int runs, std::vector<Run> &out)
{
    ToolRig rig({ QStringLiteral("--freeze"), QStringLiteral("--baud"), QString::number(rate) });
    if (!rig.start() || !rig.open(QString::number(rate))) {
        std::fprintf(stderr, "bench_e2e: cannot open the simulator's port at %d bit/s\n", rate);
        return false;
    }
    rig.setText(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
    frmMain &w = rig.window();
    cComm &comm = *w.comm();

    QElapsedTimer clock;
    clock.start();
    const auto now = [&] { return clock.nsecsElapsed() / 1e6; };
    double tSent = 0, tPickup = 0, tOnComm = 0, tFilled = 0;
    bool picked = false, done = false;
    // Connected after the window's own handlers, so each runs after theirs.
    QObject::connect(&comm, &cComm::OnSend, &w, [&] { tSent = now(); });
    QObject::connect(&w.timerPCComm(), &QTimer::timeout, &w, [&] {
        if (!picked && comm.DataLen() > 0) {
            picked = true;
            tPickup = now();
        }
    });
    QObject::connect(&comm, &cComm::OnComm, &w, [&] { tOnComm = now(); });
    QObject::connect(&w.timer1(), &QTimer::timeout, &w, [&] {
        tFilled = now();
        done = true;
    });

    for (int i = -1; i < runs; ++i) { // run -1 warms up
        // Clicks at random points of the 50 ms poll period, as a user's would.
        QTest::qWait(int(QRandomGenerator::global()->bounded(50)));
        picked = done = false;
        const double tClick = now();
        rig.click(QStringLiteral("Command45"));
        if (!QTest::qWaitFor([&] { return done; }, 10000)) {
            std::fprintf(stderr, "bench_e2e: no reply at %d bit/s\n", rate);
            return false;
        }
        for (int c = 1; c <= 20; ++c) {
            if (rig.text(QStringLiteral("PT_T%1").arg(c)).trimmed().isEmpty()) {
                std::fprintf(stderr, "bench_e2e: CH%d not filled at %d bit/s\n", c, rate);
                return false;
            }
        }
        if (i >= 0)
            out.push_back({ tSent - tClick, tPickup - tSent, tOnComm - tPickup, tFilled - tOnComm,
                            tFilled - tClick });
    }
    return true;
}

void line(const char *what, const Stats &s, double nominal = -1)
{
    std::printf("  %-44s %8.1f  %8.1f  %8.1f", what, s.median, s.min, s.max);
    if (nominal >= 0)
        std::printf("   nominal %6.1f", nominal);
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    TestApp app(argc, argv);
    if (!app.isValid())
        return 1;
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 20;

    std::printf("Read all (读取全部): click to twenty fields filled, %d runs per rate, ms\n", runs);
    std::printf("(request %s, reply %d bytes; the simulator keeps the wire's time)\n\n",
                qPrintable(hex(sealed("01 03 00 28 00 14"))), ReplyBytes);
    for (const int rate : { 9600, 115200 }) {
        std::vector<Run> measured;
        if (!measure(rate, runs, measured))
            return 1;
        const Stats simulator = stats(simulatorLatency(rate, runs));

        const auto pick = [&](double Run::*field) {
            std::vector<double> v;
            for (const Run &r : measured)
                v.push_back(r.*field);
            return stats(v);
        };
        const Stats total = pick(&Run::total), send = pick(&Run::send), pickup = pick(&Run::pickup),
                    gap = pick(&Run::gap), wait = pick(&Run::wait);

        const double wire = (RequestBytes + ReplyBytes) * 10 * 1000.0 / rate;
        const double design = wire + NominalGapMs + WaitMs;
        const double designPty = NominalGapMs + WaitMs;
        std::vector<double> ours, added;
        for (const Run &r : measured) {
            ours.push_back(r.send + (r.gap - NominalGapMs) + (r.wait - WaitMs));
            added.push_back(r.send + std::max(0.0, r.gap - NominalGapMs)
                            + std::max(0.0, r.wait - WaitMs));
        }
        const Stats own = stats(ours), additions = stats(added);
        const double pollPhase = pickup.median - simulator.median;

        std::printf("%d bit/s                                         median       min       max\n",
                    rate);
        line("measured: click to fields filled", total);
        std::printf("  design: wire %.1f + gap %.0f + wait %.0f = %.1f; measured - design = %+.1f "
                    "(%+.1f%%)\n",
                    wire, NominalGapMs, WaitMs, design, total.median - design,
                    100 * (total.median - design) / design);
        std::printf("  design without wire time (--no-line-timing): %.1f; measured - that = %+.1f "
                    "(%+.1f%%)\n",
                    designPty, total.median - designPty,
                    100 * (total.median - designPty) / designPty);
        std::printf("  parts:\n");
        line("ours: click to frame written", send);
        line("frame written to first poll holding it", pickup);
        line("  of which the simulator's answer (alone)", simulator);
        std::printf("  %-44s %8.1f   (0 to 50, design's 50 ms poll)\n",
                    "  of which the poll phase (difference)", pollPhase);
        line("gap: that poll to OnComm", gap, NominalGapMs);
        line("wait: OnComm to fields filled", wait, WaitMs);
        line("ours in all: send + gap and wait over nominal", own);
        line("ours, lateness only (gains counted as 0)", additions);
        std::printf("  ours, median: %+.1f ms = %+.1f%% of the design's %.1f ms; lateness only "
                    "%+.1f ms = %+.1f%% (limit 10%%)\n\n",
                    own.median, 100 * own.median / design, design, additions.median,
                    100 * additions.median / design);
    }
    return 0;
}
