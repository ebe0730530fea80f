// Prints how long GetComPortList takes over COM1..COM100 with the real backend on
// this machine, and how long a request frame takes from SendData to the OnComm
// of its reply over a pseudo-terminal at 9600 bit/s.
#include "PtyPair.h"
#include "modbus/ModbusFrame.h"
#include "serial/PortMap.h"
#include "serial/QtSerialBackend.h"
#include "serial/cComm.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

namespace {

// Timings of one series in milliseconds. stats() fills it by position, so the order of the members
// has to match its return list.
struct Stats
{
    double min, median, mean, max;
};

// Takes the series by value, so sorting leaves the caller's order alone. It needs at least one
// value. The median is the element at size / 2, the upper of the two middle ones for an even
// count: the 11th smallest of 20.
Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return { v.front(), v[v.size() / 2],
             std::accumulate(v.begin(), v.end(), 0.0) / double(v.size()), v.back() };
}

void print(const char *what, const Stats &s)
{
    std::printf("  %-34s min %7.2f  median %7.2f  mean %7.2f  max %7.2f ms\n", what, s.min,
                s.median, s.mean, s.max);
}

double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

void portScan()
{
    std::printf("GetComPortList over COM1..COM100, real backend, settings file %s\n",
                qPrintable(SettingsFilePath()));
    QtSerialBackend lib;
    cComm comm(lib);
    std::vector<std::int32_t> list;
    QElapsedTimer t;
    t.start();
    // The first scan is timed apart, so whatever it costs beyond a repeat stays out of the 30
    // runs.
    std::int32_t count = comm.GetComPortList(list);
    std::printf("  first scan: %.2f ms\n", ms(t));
    std::vector<double> runs;
    for (int i = 0; i < 30; ++i) {
        t.start();
        count = comm.GetComPortList(list);
        runs.push_back(ms(t));
    }
    print("scan (30 runs)", stats(runs));
    std::printf("  ports found: %d:", count);
    for (std::int32_t i = 0; i < count; ++i)
        std::printf(" COM%d", list[std::size_t(i)]);
    std::printf("\n");
}

// Plays both ends of the line in one thread: cComm sends on the slave end, and a notifier on the
// master end answers while the event loop runs. A failed setup or round prints a line and returns
// without figures.
void roundTrip()
{
    constexpr int Port = 97;
    constexpr int Rounds = 20;
    QTemporaryDir config;
    // Changes the environment of the whole process and does not put it back, so the scan with the
    // user's own settings has to come first.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    PtyPair pty;
    if (!pty.isValid()) {
        std::printf("round trip: no pseudo-terminal (%s)\n", qPrintable(pty.errorString()));
        return;
    }
    // OpenComm is given a number, not a path; this entry ties COM97 to the slave end and must be
    // written before the port is opened.
    OpenSettings()->setValue(QStringLiteral("Ports/COM%1").arg(Port), pty.slavePath());

    QtSerialBackend lib;
    // Declared before comm, as lib is, so both outlive the object that is handed them.
    QTimer pollTimer;
    cComm comm(lib);
    comm.InitObject(pollTimer);
    if (comm.OpenComm(Port, 9600, 0, 0) != 0) {
        std::printf("round trip: could not open %s\n", qPrintable(pty.slavePath()));
        return;
    }

    // The far end answers each request as soon as it has all of it.
    const modbus::Bytes request = *modbus::SealFrame("01 03 00 28 00 01");
    const modbus::Bytes reply = *modbus::GetByteArrForHexString("01 03 02 00 FA 38 07", " ");
    QElapsedTimer clock;
    qint64 repliedAt = 0, onCommAt = 0;
    modbus::Bytes pending;
    QSocketNotifier peer(pty.masterFd(), QSocketNotifier::Read);
    QObject::connect(&peer, &QSocketNotifier::activated, &peer, [&] {
        // A request may arrive in pieces: after 5 of its 8 bytes, the next read asks for the
        // remaining 3.
        const auto got = pty.read(request.size() - pending.size(), 0);
        pending.insert(pending.end(), got.begin(), got.end());
        if (pending.size() == request.size()) {
            pending.clear();
            pty.write(reply);
            repliedAt = clock.nsecsElapsed();
        }
    });
    QEventLoop loop;
    QObject::connect(&comm, &cComm::OnComm, &loop, [&] {
        onCommAt = clock.nsecsElapsed();
        loop.quit();
    });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    giveUp.setInterval(3000);
    QObject::connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);

    std::vector<double> total, transfer, gap;
    for (int i = 0; i < Rounds; ++i) {
        // Each send right after an OnComm would sit at the same point of the 50 ms
        // poll every time; spread the sends over the poll period instead.
        QTimer::singleShot(i * 50 / Rounds, &loop, &QEventLoop::quit);
        // Ends with the single shot above; integer division gives delays of 0, 2, 5, 7 and so on
        // up to 47 ms.
        loop.exec();
        modbus::Bytes frame = request;
        // Zero means not seen yet: if giveUp ends the wait, onCommAt is still 0 and the check
        // below fails the round.
        repliedAt = onCommAt = 0;
        clock.start();
        comm.SendData(frame);
        giveUp.start();
        loop.exec();
        // Left running, it could cut short a wait of the next round.
        giveUp.stop();
        if (!onCommAt || comm.GetData() != reply) {
            std::printf("round trip %d: no reply\n", i);
            return;
        }
        total.push_back(double(onCommAt) / 1e6);
        transfer.push_back(double(repliedAt) / 1e6);
        // Taken per round, so the means of transfer and gap add up to that of total, while the
        // medians need not.
        gap.push_back(double(onCommAt - repliedAt) / 1e6);
    }
    std::printf("Round trip over a pseudo-terminal at 9600 bit/s, %d rounds (8-byte request, "
                "7-byte reply)\n",
                Rounds);
    print("SendData to OnComm", stats(total));
    print("SendData to the far end's reply", stats(transfer));
    print("reply to OnComm (idle gap + poll)", stats(gap));
    std::printf("  (the poll that takes the reply comes 0-50 ms after it; OnComm at the first\n"
                "   poll more than 100 ms after that one: the third, or the second when Qt's\n"
                "   coarse timer stretched the ticks a little, so about 100-200 ms)\n");
    std::printf("  (a pseudo-terminal moves bytes at once; on a real line at 9600 bit/s the\n"
                "   15 bytes add %.1f ms of transmission at 10 bits a byte)\n",
                15 * 10 * 1000.0 / 9600);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    portScan();
    roundTrip();
    return 0;
}
