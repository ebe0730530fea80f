// How long a detection scan takes, beside what its timing implies: 300 ms before
// the first probe, each probe's reply window (0 when the port does not open or the
// rate is refused), 10 ms after each probe; for an answered probe, the serial
// object's end of burst (measured) and the 300 ms before the reply is taken. The
// difference is what the scan adds of its own.
#include "detect/cAutoComm.h"

#include "FakePComm.h"
#include "serial/cComm.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

namespace {

const ByteArray Probe { 0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x84, 0x18 };
const ByteArray Reply { 0x00, 0x03, 0x0A, 0x00, 0x01, 0x00, 0x02, 0x00,
                        0x03, 0x00, 0x04, 0x00, 0x05, 0xCD, 0xA5 };

struct Result
{
    double measuredMs = 0;
    double impliedMs = 0;
    double endOfBurstMs = 0; // from the answered probe's send to OnComm
};

// moduleRate 0: no module, and no port opens.
Result runScan(Qt::TimerType timerType, std::int32_t modulePort, std::int32_t moduleRate)
{
    FakePComm fake;
    fake.openablePorts.clear();
    if (modulePort > 0)
        fake.openablePorts.insert(modulePort);
    QTimer poll;
    cComm comm(fake);
    comm.InitObject(poll);
    QTimer timer1;
    timer1.setTimerType(timerType);
    cAutoComm ac;

    QElapsedTimer clock;
    qint64 sentAt = -1;
    qint64 onCommAt = -1;
    fake.onWrite = [&](const std::vector<std::uint8_t> &) {
        if (fake.openNow.count(modulePort) && fake.baud == moduleRate) {
            fake.reads.push_back(Reply);
            sentAt = clock.nsecsElapsed();
        }
    };
    QObject::connect(&comm, &cComm::OnComm, &comm, [&] {
        if (sentAt >= 0 && onCommAt < 0)
            onCommAt = clock.nsecsElapsed();
    });

    // The implied time, from what the scan reports.
    double implied = cAutoComm::StartDelayMs;
    bool answered = false;
    QObject::connect(&ac, &cAutoComm::EndDetect, &ac, [&](std::int32_t p, std::int32_t b, bool ok) {
        if (ok) {
            answered = true;
            return;
        }
        const bool opened = p == modulePort && b != 56000;
        implied += (opened ? cAutoComm::ReplyWindowMs(Probe.size(), b) : 0) + cAutoComm::GapMs;
    });
    bool done = false;
    qint64 endAt = 0;
    QObject::connect(&ac, &cAutoComm::AllOK, &ac, [&] {
        endAt = clock.nsecsElapsed();
        done = true;
    });

    ac.InitComm(comm, timer1, Probe);
    clock.start();
    ac.StartAutoDetect();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    Result r;
    r.measuredMs = endAt / 1e6;
    if (answered && onCommAt >= 0) {
        r.endOfBurstMs = (onCommAt - sentAt) / 1e6;
        implied += r.endOfBurstMs + cAutoComm::ReplyTakeDelayMs;
    }
    r.impliedMs = implied;
    return r;
}

void report(const char *what, const char *timer, const Result &r)
{
    std::printf("%-44s %-8s measured %8.1f ms  implied %8.1f ms  difference %+6.1f ms", what, timer,
                r.measuredMs, r.impliedMs, r.measuredMs - r.impliedMs);
    if (r.endOfBurstMs > 0)
        std::printf("  (end of burst %.1f ms after the probe)", r.endOfBurstMs);
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::printf("Detection scan, recording serial library, real event loop and timers.\n");
    std::printf("implied = 300 ms start + per probe (reply window or 0) + 10 ms gaps"
                " [+ end of burst + 300 ms for the answer]\n");
    for (Qt::TimerType type : { Qt::CoarseTimer, Qt::PreciseTimer }) {
        const char *name = type == Qt::CoarseTimer ? "coarse" : "precise";
        for (int i = 0; i < 3; ++i)
            report("no port opens (16 ports)", name, runScan(type, 0, 0));
        for (int i = 0; i < 2; ++i)
            report("module on port 16 at 115200", name, runScan(type, 16, 115200));
    }
    return 0;
}
