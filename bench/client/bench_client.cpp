// Read-all (20 temperatures, one request) through ModuleClient back to back at
// 9600, 38400 and 115200 bit/s against tqm2410-sim with line timing on, beside the
// floor of the line: request + silence (the module's turnaround) + reply + the
// silence before the next request. Beside it, the same loop on Qt Serial Bus's RTU
// client (what the module client stood on before its own master) and a bare loop
// on the device.
#include "SimHarness.h"
#include "TestSettings.h"
#include "client/module/ModuleClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QModbusReply>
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
    double qtMs = 0; // per request on Qt Serial Bus's RTU client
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
        QModbusRtuSerialClient qt;
        qt.setConnectionParameter(QModbusDevice::SerialPortNameParameter, sim.link());
        qt.setConnectionParameter(QModbusDevice::SerialBaudRateParameter, baud);
        qt.setNumberOfRetries(0);
        if (qt.connectDevice()) {
            const QModbusDataUnit all(QModbusDataUnit::HoldingRegisters, 0x28, 20);
            const auto one = [&] {
                QModbusReply *reply = qt.sendReadRequest(all, 1);
                if (!reply)
                    return;
                if (!reply->isFinished()) {
                    QEventLoop wait;
                    QObject::connect(reply, &QModbusReply::finished, &wait, &QEventLoop::quit);
                    wait.exec();
                }
                delete reply;
            };
            for (int i = 0; i < 5; ++i)
                one();
            QElapsedTimer qtClock;
            qtClock.start();
            const int rounds = requests / 2;
            for (int i = 0; i < rounds; ++i)
                one();
            f.qtMs = double(qtClock.nsecsElapsed()) / 1e6 / rounds;
            qt.disconnectDevice();
        }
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
    std::printf("%8s %9s %9s %7s %7s %12s %12s %8s %8s %7s %10s %7s\n", "baud", "per req",
                "floor", "ratio", "target", "sent->reply", "reply->sent", "failed", "Qt", "ratio",
                "bare loop", "ratio");
    const struct
    {
        qint32 baud;
        int requests;
        double target;
    } rates[] = { { 9600, 150, 1.03 }, { 38400, 500, 1.05 }, { 115200, 1000, 1.05 } };
    for (const auto &rate : rates) {
        const Figures f = measure(rate.baud, rate.requests);
        // 8-byte request and 45-byte reply, each followed by 3.5 characters of
        // silence (1750 us above 19200 bit/s).
        const double floorMs = (53 * CharacterTimeUs(rate.baud, Parity::None, 1)
                                + 2 * InterFrameDelayUs(rate.baud, Parity::None, 1))
                / 1000;
        std::printf("%8d %7.2fms %7.2fms %7.3f %7.2f %10.2fms %10.2fms %8d %6.2fms %7.3f %8.2fms "
                    "%7.3f\n",
                    rate.baud, f.perRequestMs, floorMs, f.perRequestMs / floorMs, rate.target,
                    f.sentToReceivedMs, f.receivedToSentMs, f.failures, f.qtMs, f.qtMs / floorMs,
                    f.rawMasterMs, f.rawMasterMs / floorMs);
    }
    std::printf("target: the most the module client's ratio may be. Qt: the same loop on Qt\n"
                "Serial Bus's RTU client, whose silence before a request is whole milliseconds\n"
                "from when it is queued. bare loop: write, read and sleep the silence on the\n"
                "device, what the simulator and this machine allow at best. Event dispatcher:\n"
                "%s (QT_NO_GLIB=1 for Qt's own).\n",
                qEnvironmentVariableIsSet("QT_NO_GLIB") ? "Qt's Unix dispatcher" : "GLib");
    return 0;
}
