// Read-all (20 temperatures, one request) through ModuleClient over the network
// links, against tqm2410-sim on 127.0.0.1:
// - Modbus TCP (--tcp) beside libmodbus's own TCP client doing the same read on
//   the same simulator, alternating rounds so that both see the same machine;
//   also with each poll's row recorded as `watch --output` records it (its time
//   taken, the row written to the file, the next request out before the row);
// - RTU over TCP (--rtu-tcp) with the line's timing at 9600 and 115200 bit/s,
//   beside that line's floor: request + turnaround + reply + the silence before
//   the next request.
#include "LibmodbusClient.h"
#include "SimHarness.h"
#include "TestSettings.h"
#include "client/module/ModuleClient.h"
#include "client/records/WatchCsv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

using namespace client;

namespace {

// Mean ms of one read-all through the client, `count` back to back.
double clientReadAllMs(ModuleClient &client, int count, int *failures)
{
    int left = count;
    QEventLoop loop;
    std::function<void()> next = [&] {
        client.readTemperatures([&](Result<Temperatures> r) {
            if (!r.ok())
                ++*failures;
            if (--left == 0)
                loop.quit();
            else
                next();
        });
    };
    QElapsedTimer clock;
    clock.start();
    next();
    loop.exec();
    return double(clock.nsecsElapsed()) / 1e6 / count;
}

// The same with a recording, as the command line's watch polls back to back:
// the poll's time taken, the next request asked for, then the row written.
double recordedReadAllMs(ModuleClient &client, WatchRecorder &recorder, int count, int *failures)
{
    int left = count;
    QEventLoop loop;
    std::function<void()> next = [&] {
        const QDateTime time = QDateTime::currentDateTimeUtc();
        client.readTemperatures([&, time](Result<Temperatures> r) {
            if (!r.ok())
                ++*failures;
            if (--left == 0)
                loop.quit();
            else
                next();
            const WatchRow row(time,
                               r.ok() ? PollOutcome::answered(r.value) : PollOutcome::missed(r.error));
            if (!recorder.append(row).ok())
                ++*failures;
        });
    };
    QElapsedTimer clock;
    clock.start();
    next();
    loop.exec();
    return double(clock.nsecsElapsed()) / 1e6 / count;
}

// A row's own work, without the link: its text made, and made and written.
void rowWork(WatchRecorder &recorder)
{
    Temperatures t;
    for (int c = 0; c < Channels; ++c)
        t[c] = qint16(200 + c);
    constexpr int Rows = 20000;
    QElapsedTimer clock;
    clock.start();
    qsizetype bytes = 0;
    for (int i = 0; i < Rows; ++i)
        bytes += CsvLine(WatchRow(QDateTime::currentDateTimeUtc(), PollOutcome::answered(t)))
                         .toUtf8()
                         .size();
    const double made = double(clock.nsecsElapsed()) / 1e3 / Rows;
    clock.restart();
    for (int i = 0; i < Rows; ++i)
        recorder.append(WatchRow(QDateTime::currentDateTimeUtc(), PollOutcome::answered(t)));
    const double written = double(clock.nsecsElapsed()) / 1e3 / Rows;
    std::printf("  a row alone: its text %.2f us (%lld bytes), made and written %.2f us\n", made,
                (long long)(bytes / Rows), written);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void modbusTcp()
{
    SimProcess sim({ QStringLiteral("--tcp"), QStringLiteral("0") });
    if (!sim.started()) {
        std::fprintf(stderr, "the simulator did not start\n");
        return;
    }
    ModuleClient client;
    LineSettings line;
    line.port = sim.device();
    if (const Error e = client.open(line); !e.ok()) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(sim.device()), qPrintable(e.message()));
        return;
    }
    QTemporaryDir dir;
    WatchRecorder recorder;
    if (const Error e = recorder.open(dir.filePath(QStringLiteral("watch.csv")), Rotation::None, {},
                                      InfoOf(line));
        !e.ok()) {
        std::fprintf(stderr, "cannot record: %s\n", qPrintable(e.message()));
        return;
    }
    int failures = 0;
    clientReadAllMs(client, 50, &failures); // warm up
    recordedReadAllMs(client, recorder, 50, &failures);
    constexpr int Rounds = 9, PerRound = 1000;
    std::vector<double> ours, recorded, theirs;
    std::string error;
    for (int round = 0; round < Rounds; ++round) {
        ours.push_back(clientReadAllMs(client, PerRound, &failures) * 1000);
        recorded.push_back(recordedReadAllMs(client, recorder, PerRound, &failures) * 1000);
        const double us = LibmodbusReadAllUs("127.0.0.1", sim.tcpPort(), 1, PerRound, &error);
        if (us < 0) {
            std::fprintf(stderr, "libmodbus: %s\n", error.c_str());
            return;
        }
        theirs.push_back(us);
    }
    const double a = median(ours), r = median(recorded), b = median(theirs);
    std::printf("Modbus TCP read-all to the simulator on 127.0.0.1, median of %d rounds of %d\n",
                Rounds, PerRound);
    std::printf("  ModuleClient                     %8.1f us\n", a);
    std::printf("  ModuleClient, rows recorded      %8.1f us\n", r);
    std::printf("  libmodbus TCP client             %8.1f us\n", b);
    std::printf("  ratio %.3f (target 1.10 or less), recorded %.3f (target 1.15 or less), "
                "%d failed\n",
                a / b, r / b, failures);
    rowWork(recorder);
}

void rtuOverTcp(qint32 baud, int count)
{
    SimProcess sim({ QStringLiteral("--rtu-tcp"), QStringLiteral("0"), QStringLiteral("--baud"),
                     QString::number(baud) });
    if (!sim.started()) {
        std::fprintf(stderr, "the simulator did not start\n");
        return;
    }
    ModuleClient client;
    LineSettings line;
    line.port = sim.device();
    line.baud = baud;
    if (const Error e = client.open(line); !e.ok()) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(sim.device()), qPrintable(e.message()));
        return;
    }
    int failures = 0;
    clientReadAllMs(client, 5, &failures);
    const double ms = clientReadAllMs(client, count, &failures);
    // An 8-byte request and a 45-byte reply, each followed by 3.5 characters of
    // silence (1750 us above 19200 bit/s).
    const double floorMs = (53 * CharacterTimeUs(baud, Parity::None, 1)
                            + 2 * InterFrameDelayUs(baud, Parity::None, 1))
            / 1000;
    std::printf("  %6d bit/s  %7.2f ms  floor %7.2f ms  ratio %.3f (target 1.10 or less)  "
                "%d failed\n",
                baud, ms, floorMs, ms / floorMs, failures);
}

} // namespace

int main(int argc, char **argv)
{
    ScopedConfigHome config;
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const bool ownDispatcher = qEnvironmentVariableIsSet("QT_NO_GLIB");
    std::printf("Event dispatcher: %s\n",
                ownDispatcher ? "Qt's Unix dispatcher (QT_NO_GLIB, as tqm2410-cli runs)"
                              : "GLib (as the windows run)");
    modbusTcp();
    if (argc > 1 && std::strcmp(argv[1], "tcp") == 0)
        return 0;
    if (!ownDispatcher) {
        // The same on the event dispatcher of the command line, in a process of
        // its own (a process has one dispatcher).
        QProcess again;
        again.setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_NO_GLIB"), QStringLiteral("1"));
        again.setProcessEnvironment(env);
        again.start(QCoreApplication::applicationFilePath(), { QStringLiteral("tcp") });
        again.waitForFinished(600000);
    }
    std::printf("RTU over TCP read-all, simulator with line timing\n");
    rtuOverTcp(9600, 150);
    rtuOverTcp(115200, 1000);
    return 0;
}
