// Read-all (20 temperatures, one request) through ModuleClient back to back at
// 9600 and 115200 bit/s against tqm2410-sim with line timing on, beside the floor
// of the line: request + silence (the module's turnaround) + reply + the silence
// before the next request. Also what Qt Serial Bus itself waits between frames.
#include "ModuleClient.h"
#include "SimHarness.h"
#include "TestSettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QModbusRtuSerialClient>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace client;

namespace {

struct Figures
{
    double perRequestMs = 0;
    double sentToReceivedMs = 0; // request written .. reply complete
    double receivedToSentMs = 0; // reply complete .. next request written
    int failures = 0;
    int qtInterFrameUs = 0;
    double rawMasterMs = 0; // the same exchange from a bare loop on the device
};

double mean(const std::vector<double> &v)
{
    double sum = 0;
    for (double x : v)
        sum += x;
    return v.empty() ? 0 : sum / double(v.size());
}

Figures measure(qint32 baud, int requests)
{
    Figures f;
    SimProcess sim({ QStringLiteral("--baud"), QString::number(baud) });
    if (!sim.started()) {
        std::fprintf(stderr, "the simulator did not start\n");
        return f;
    }
    {
        // What Qt's RTU client computes as its inter-frame delay at this rate.
        QModbusRtuSerialClient probe;
        probe.setConnectionParameter(QModbusDevice::SerialPortNameParameter, sim.link());
        probe.setConnectionParameter(QModbusDevice::SerialBaudRateParameter, baud);
        if (probe.connectDevice())
            f.qtInterFrameUs = probe.interFrameDelay();
        probe.disconnectDevice();
    }
    {
        // What this machine and the simulator allow: a bare loop that writes the
        // request, reads the 45 bytes of the reply and sleeps the silence.
        Port raw;
        if (raw.open(sim.link(), baud)) {
            const Bytes request = sealed("01 03 00 28 00 14");
            const auto silence
                    = std::chrono::microseconds(qint64(InterFrameDelayUs(baud, Parity::None, 1)));
            for (int i = 0; i < 5; ++i)
                raw.transact(request, 1000);
            QElapsedTimer rawClock;
            rawClock.start();
            const int rounds = requests / 2;
            for (int i = 0; i < rounds; ++i) {
                raw.write(request);
                raw.readFrame(1000, 45);
                std::this_thread::sleep_for(silence);
            }
            f.rawMasterMs = double(rawClock.nsecsElapsed()) / 1e6 / rounds;
        }
    }
    ModuleClient client;
    LineSettings line;
    line.port = sim.link();
    line.baud = baud;
    if (!client.open(line).ok()) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(sim.link()));
        return f;
    }
    QElapsedTimer clock;
    clock.start();
    qint64 lastSent = -1, lastReceived = -1;
    std::vector<double> sentToReceived, receivedToSent;
    bool measuring = false;
    QObject::connect(&client, &ModuleClient::frameSent, [&](const QByteArray &) {
        const qint64 now = clock.nsecsElapsed();
        if (measuring && lastReceived >= 0)
            receivedToSent.push_back(double(now - lastReceived) / 1e6);
        lastSent = now;
    });
    QObject::connect(&client, &ModuleClient::frameReceived, [&](const QByteArray &) {
        const qint64 now = clock.nsecsElapsed();
        if (measuring && lastSent >= 0)
            sentToReceived.push_back(double(now - lastSent) / 1e6);
        lastReceived = now;
    });

    for (int i = 0; i < 5; ++i) // warm up: the first reads pay for the open
        Await<Temperatures>([&](auto cb) { client.readTemperatures(cb); });

    measuring = true;
    lastReceived = -1;
    int left = requests;
    QEventLoop loop;
    std::function<void()> next = [&] {
        client.readTemperatures([&](Result<Temperatures> r) {
            if (!r.ok())
                ++f.failures;
            if (--left == 0)
                loop.quit();
            else
                next();
        });
    };
    const qint64 start = clock.nsecsElapsed();
    next();
    loop.exec();
    f.perRequestMs = double(clock.nsecsElapsed() - start) / 1e6 / requests;
    f.sentToReceivedMs = mean(sentToReceived);
    f.receivedToSentMs = mean(receivedToSent);
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    ScopedConfigHome config;
    QCoreApplication app(argc, argv);
    std::printf("ModuleClient read-all (20 registers) back to back, simulator with line timing\n");
    std::printf("%8s %9s %9s %7s %12s %12s %10s %8s %11s\n", "baud", "per req", "floor", "ratio",
                "sent->reply", "reply->sent", "Qt t3.5", "failed", "bare loop");
    for (const auto &[baud, count] : { std::pair { 9600, 150 }, std::pair { 115200, 1000 } }) {
        const Figures f = measure(baud, count);
        // 8-byte request and 45-byte reply, each followed by 3.5 characters of
        // silence (1750 us above 19200 bit/s).
        const double floorMs = (53 * CharacterTimeUs(baud, Parity::None, 1)
                                + 2 * InterFrameDelayUs(baud, Parity::None, 1))
                / 1000;
        std::printf("%8d %7.2fms %7.2fms %7.3f %10.2fms %10.2fms %8.2fms %8d %9.2fms\n", baud,
                    f.perRequestMs, floorMs, f.perRequestMs / floorMs, f.sentToReceivedMs,
                    f.receivedToSentMs, f.qtInterFrameUs / 1000.0, f.failures, f.rawMasterMs);
    }
    std::printf("bare loop: the same requests from a loop of write, read and sleep on the\n"
                "device, what the simulator and this machine allow at best.\n");
    std::printf("Qt's own silence before a request is whole milliseconds: 3.5 characters of 11\n"
                "bits rounded up below 19200 bit/s, 2 ms above; setInterFrameDelay() only\n"
                "raises it. Event dispatcher: %s (QT_NO_GLIB=1 for Qt's own, whose timers\n"
                "wake closer to their time).\n",
                qEnvironmentVariableIsSet("QT_NO_GLIB") ? "Qt's Unix dispatcher" : "GLib");
    return 0;
}
