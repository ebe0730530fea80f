// One cycle over every module of a line (read-all of each, one after another at
// its own station) against tqm2410-sim's stations with line timing on, beside the
// sum of the modules' read-all floors.
#include "SimHarness.h"
#include "TestSettings.h"
#include "client/line/LinePoll.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <cstdio>

using namespace client;

namespace {

struct Figures
{
    double cycleMs = 0;
    int failures = 0;
};

Figures measure(qint32 baud, int modules, int cycles)
{
    Figures f;
    QStringList stations;
    for (int a = 1; a <= modules; ++a)
        stations << QString::number(a);
    SimProcess sim({ QStringLiteral("--baud"), QString::number(baud), QStringLiteral("--stations"),
                     stations.join(QLatin1Char(',')) });
    if (!sim.started()) {
        std::fprintf(stderr, "the simulator did not start: %s\n", sim.standardError().constData());
        return f;
    }
    Line line;
    line.link.port = sim.link();
    line.link.baud = baud;
    for (int a = 1; a <= modules; ++a) {
        LineModule m;
        m.name = QStringLiteral("M%1").arg(a);
        m.address = a;
        line.modules.append(m);
    }
    ModuleClient client;
    if (!client.open(line.link).ok()) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(sim.link()));
        return f;
    }
    const auto cycle = [&] {
        QEventLoop loop;
        ReadLine(client, line, {}, {}, [&](QList<ModuleReading> all) {
            for (const ModuleReading &r : all)
                f.failures += r.error.ok() ? 0 : 1;
            loop.quit();
        });
        loop.exec();
    };
    cycle(); // the first cycle pays for the open
    f.failures = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < cycles; ++i)
        cycle();
    f.cycleMs = double(clock.nsecsElapsed()) / 1e6 / cycles;
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    ScopedConfigHome config;
    QCoreApplication app(argc, argv);
    std::printf("One cycle over a line's modules (read-all each), simulator with line timing\n");
    std::printf("%8s %8s %11s %11s %7s %8s\n", "baud", "modules", "cycle", "floor sum", "ratio",
                "failed");
    for (const auto &[baud, modules, cycles] :
         { std::tuple { 9600, 10, 5 }, std::tuple { 9600, 32, 3 }, std::tuple { 115200, 10, 30 },
           std::tuple { 115200, 32, 20 } }) {
        const Figures f = measure(baud, modules, cycles);
        // Per module: an 8-byte request and a 45-byte reply, each followed by the
        // silence that ends a frame.
        const double floorMs = modules
                * (53 * CharacterTimeUs(baud, Parity::None, 1)
                   + 2 * InterFrameDelayUs(baud, Parity::None, 1))
                / 1000;
        std::printf("%8d %8d %9.1fms %9.1fms %7.3f %8d\n", baud, modules, f.cycleMs, floorMs,
                    f.cycleMs / floorMs, f.failures);
        std::fflush(stdout);
    }
    return 0;
}
