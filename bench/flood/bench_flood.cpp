// Prints what a flood costs the serial layer: MEGABYTES (default 200) of noise
// written to a pseudo-terminal as fast as it takes them while the serial object
// polls it on the real backend; resident memory before, at most during and
// after, the most bytes the backend held, and how long after the flood a reply
// is received as its own burst.
//
//   bench_flood [MEGABYTES]
#include "PtyPair.h"
#include "Stress.h"
#include "TestSettings.h"
#include "modbus/ModbusFrame.h"
#include "serial/PortMap.h"
#include "serial/QtSerialBackend.h"
#include "serial/cComm.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs the event loop, so the serial object's timers keep working, and tests the condition every 5
// ms. It returns in the same way on success and on timeout, so a caller that cares has to look at
// the state afterwards.
void runUntil(const std::function<bool()> &done, int timeoutMs)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    ScopedConfigHome config;
    QCoreApplication app(argc, argv);
    const std::size_t megabytes = argc > 1 ? std::size_t(std::max(1, atoi(argv[1]))) : 200;
    QTemporaryDir dir;
    PtyPair pty;
    if (!pty.isValid())
        return 1;
    // The map ties this number to the pseudo-terminal's slave end; the noise and the reply are
    // written at the master end.
    constexpr int Port = 7;
    mapOnlyPort(Port, pty.slavePath(), dir.path());

    QtSerialBackend lib;
    QTimer timer;
    cComm comm(lib);
    comm.InitObject(timer);
    if (comm.OpenComm(Port, 9600, 0, 0) != 0)
        return 1;
    modbus::Bytes lastBurst;
    int bursts = 0;
    QObject::connect(&comm, &cComm::OnComm, &comm, [&] {
        lastBurst = comm.GetData();
        ++bursts;
    });
    // The condition is never true, so this runs the full 300 ms before the idle memory is read.
    runUntil([] { return false; }, 300); // settle
    const long idle = ResidentKB();
    long most = idle;
    std::int64_t held = 0;
    QTimer sampler;
    // Samples on the main thread every 10 ms, so a shorter peak between two ticks can be missed.
    QObject::connect(&sampler, &QTimer::timeout, &sampler, [&] {
        most = std::max(most, ResidentKB());
        held = std::max(held, lib.heldBytes(Port));
    });
    sampler.start(10);

    std::atomic<bool> done { false };
    QElapsedTimer clock;
    clock.start();
    // The writer needs its own thread: the main one has to keep its event loop polling the port
    // while the noise goes in. The shift turns megabytes into bytes, 200 into 209,715,200. The
    // flag is atomic because the two threads share it.
    std::thread flood([&] {
        WriteNoise(pty.masterFd(), megabytes << 20);
        done = true;
    });
    runUntil([&] { return done.load(); }, 600000);
    flood.join();
    const double floodSeconds = double(clock.elapsed()) / 1000;
    // One more sample by hand, for growth since the sampler's last tick.
    most = std::max(most, ResidentKB());
    held = std::max(held, lib.heldBytes(Port));
    // Waits until the backend has left its flooded state and the serial object holds no bytes.
    // Noise still waiting would otherwise run into the reply and spoil the comparison with
    // lastBurst.
    runUntil([&] { return !lib.flooded(Port) && comm.DataLen() == 0; }, 10000);
    sampler.stop();

    modbus::Bytes request = *modbus::SealFrame("01 03 00 28 00 01");
    comm.SendData(request);
    // Takes the request off the master end before the reply is written, as a module would.
    pty.read(request.size());
    // A reply with one register: two data bytes, 00 FA, which is 250.
    const modbus::Bytes reply = *modbus::GetByteArrForHexString("01 03 02 00 FA 38 07", " ");
    // Taken before the reply is written, so that only a later burst ends the wait. The condition
    // is tested every 5 ms, so replyMs can include about that much delay.
    const int before = bursts;
    QElapsedTimer sinceReply;
    sinceReply.start();
    pty.write(reply);
    runUntil([&] { return bursts > before; }, 10000);
    const qint64 replyMs = sinceReply.elapsed();

    std::printf("Flood of %zu MB over a pseudo-terminal, serial object on the real backend\n",
                megabytes);
    std::printf("  written in %.1f s (%.0f MB/s); dropped %lld bytes; the backend held at most "
                "%lld bytes (limit %lld)\n",
                floodSeconds, double(megabytes) / floodSeconds, qint64(lib.droppedBytes(Port)),
                qint64(held), qint64(QtSerialBackend::HeldBytesLimit));
    std::printf("  resident memory: idle %ld KB, at most %ld KB during the flood (%+ld KB), "
                "after %ld KB\n",
                idle, most, most - idle, ResidentKB());
    std::printf("  the next reply: %s, its burst ended %lld ms after it was written\n",
                lastBurst == reply ? "received whole" : "NOT received", replyMs);
    // Only the reply decides the exit code; the memory and speed figures are for reading.
    return lastBurst == reply ? 0 : 1;
}
