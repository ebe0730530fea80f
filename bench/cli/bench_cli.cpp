// Read-all per request, back to back, through tqm2410-sim with its line timing:
// tqm2410-cli watch --interval 0 beside mbpoll (a libmodbus master, at its
// shortest poll delay) and the line's floor: the 8-byte request, the module's
// turnaround (3.5 characters, 1750 us above 19200 bit/s), the 45-byte reply and
// the 3.5-character silence before the next request. Then scan: a lone module
// at each of the module's 12 rates and two modules at 9600, beside the sum of
// the waits the scan's plan implies.
//
// Usage: bench_cli [polls at 9600, default 60]
#include "SimHarness.h"
#include "client/base/LineSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

namespace {

double floorMs(int baud)
{
    const double charUs = client::CharacterTimeUs(baud, client::Parity::None, 1);
    const double gapUs = client::InterFrameDelayUs(baud, client::Parity::None, 1);
    return ((8 + 45) * charUs + 2 * gapUs) / 1000.0;
}

// Per request from the rows' own time stamps (first to last), so the start of
// the program does not count.
// With `recording`, every row also goes into a recording there (written row by
// row, synced once a second).
double cliPerRequest(const SimProcess &sim, int baud, int polls, const QString &recording = {})
{
    QProcess p;
    QStringList args { "watch",
                       "--port",
                       sim.link(),
                       "--baud",
                       QString::number(baud),
                       "--interval",
                       "0",
                       "--count",
                       QString::number(polls),
                       "--format",
                       "csv" };
    if (!recording.isEmpty()) {
        QFile::remove(recording);
        args << "--output" << recording;
    }
    p.start(QStringLiteral(TQM_CLI_EXECUTABLE), args);
    if (!p.waitForFinished(300000) || p.exitCode() != 0) {
        std::fprintf(stderr, "bench_cli: watch failed at %d: %s\n", baud,
                     p.readAllStandardError().constData());
        return 0;
    }
    QList<QDateTime> times;
    int misses = 0;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() != 22 || fields[0] == "time")
            continue;
        if (fields[21] != "ok")
            ++misses;
        times << QDateTime::fromString(QString::fromLatin1(fields[0]), Qt::ISODateWithMs);
    }
    if (times.size() < 2)
        return 0;
    if (misses)
        std::printf("    (tqm2410-cli: %d of %d polls missed)\n", misses, int(times.size()));
    return double(times.first().msecsTo(times.last())) / double(times.size() - 1);
}

// mbpoll prints one "-- Polling slave" line per poll; it runs for a fixed time.
double mbpollPerRequest(const SimProcess &sim, int baud, int runMs, int delayMs)
{
    const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    if (mbpoll.isEmpty())
        return 0;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer t;
    p.start(mbpoll, { "-m",      "rtu",  "-b", QString::number(baud),
                      "-P",      "none", "-s", "1",
                      "-a",      "1",    "-t", "4",
                      "-r",      "41",   "-c", "20",
                      "-o",      "1",    "-l", QString::number(delayMs),
                      sim.link() });
    if (!p.waitForStarted(5000))
        return 0;
    t.start();
    QByteArray out;
    while (t.elapsed() < runMs) {
        p.waitForReadyRead(50);
        out += p.readAll();
    }
    const double elapsed = double(t.elapsed());
    ::kill(pid_t(p.processId()), SIGINT);
    if (!p.waitForFinished(5000))
        p.kill();
    out += p.readAll();
    // The line of the poll under way when it was stopped may be missing.
    const int polls = int(out.count("Polling slave"));
    const int answered = int(out.count("[41]:"));
    if (answered < polls - 1)
        std::printf("    (mbpoll: %d of %d polls answered)\n", answered, polls);
    return polls > 0 ? elapsed / polls : 0;
}

// The simulator alone: the exchange on a raw descriptor (request written to last
// reply byte read), plus the silence the next request must wait. What this
// machine's simulator and pseudo-terminal allow, against the nominal floor.
double rawPerRequest(const SimProcess &sim, int baud, int polls)
{
    Port port;
    if (!port.open(sim.link(), baud))
        return 0;
    const Bytes request = sealed("01 03 00 28 00 14");
    std::vector<double> ms;
    for (int i = 0; i < polls; ++i) {
        QElapsedTimer t;
        t.start();
        const Bytes reply = port.transact(request, 2000);
        if (reply.size() == 45 && crcFits(reply))
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    if (ms.empty())
        return 0;
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2] + client::InterFrameDelayUs(baud, client::Parity::None, 1) / 1000.0;
}

void readAll(int polls9600)
{
    std::printf("Read all 20 channels, back to back, per request (ms), line timing on\n");
    std::printf("(raw: the simulator alone on a raw descriptor, median exchange + the silence)\n");
    std::printf("(recorded: the same watch with --output FILE, rows synced once a second)\n");
    std::printf("%8s %8s %8s %13s %9s %13s %9s %13s %9s\n", "bit/s", "floor", "raw", "tqm2410-cli",
                "x floor", "recorded", "x floor", "mbpoll -l 10", "x floor");
    QTemporaryDir dir;
    for (const int baud : { 9600, 115200 }) {
        SimProcess sim({ "--baud", QString::number(baud), "--freeze" });
        if (!sim.started()) {
            std::fprintf(stderr, "bench_cli: no simulator at %d\n", baud);
            continue;
        }
        const int polls = baud == 9600 ? polls9600 : polls9600 * 6;
        const double f = floorMs(baud);
        const double raw = rawPerRequest(sim, baud, polls / 2);
        const double cli = cliPerRequest(sim, baud, polls);
        const double recorded
                = cliPerRequest(sim, baud, polls, dir.filePath(QStringLiteral("bench.csv")));
        // mbpoll's shortest poll delay is 10 ms, on top of each exchange.
        const double mb = mbpollPerRequest(sim, baud, 3000, 10);
        std::printf("%8d %8.2f %8.2f %13.2f %9.3f %13.2f %9.3f %13.2f %9.3f\n", baud, f, raw, cli,
                    cli / f, recorded, recorded / f, mb, mb / f);
    }
    std::printf("Target: tqm2410-cli <= 1.10 x floor, and never slower than mbpoll; recorded "
                "as fast as not.\n\n");
}

struct Scan
{
    double elapsed = 0;
    double planned = 0;
    int found = 0;
};

Scan scan(const QStringList &simArgs, const QStringList &scanArgs)
{
    Scan s;
    SimProcess sim(simArgs);
    if (!sim.started())
        return s;
    QProcess p;
    p.start(QStringLiteral(TQM_CLI_EXECUTABLE),
            QStringList { "scan", "--ports", sim.link(), "--format", "json" } + scanArgs);
    if (!p.waitForFinished(600000))
        return s;
    const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    s.elapsed = o.value("elapsedMs").toDouble();
    s.planned = o.value("plannedWaitMs").toDouble();
    s.found = int(o.value("modules").toArray().size());
    return s;
}

void scans()
{
    std::printf("scan: elapsed beside the sum of its plan's waits (ms), line timing on\n");
    std::printf("%-34s %10s %10s %8s %6s\n", "line", "elapsed", "plan", "ratio", "found");
    const auto row = [](const QString &what, const Scan &s) {
        std::printf("%-34s %10.0f %10.0f %8.3f %6d\n", qPrintable(what), s.elapsed, s.planned,
                    s.planned > 0 ? s.elapsed / s.planned : 0.0, s.found);
    };
    for (const int baud : client::ModuleBaudRates())
        row(QStringLiteral("lone module at %1 8N1").arg(baud),
            scan({ "--baud", QString::number(baud) }, {}));
    row(QStringLiteral("stations 1 and 5 at 9600, --all"),
        scan({ "--stations", "1,5" }, { "--bauds", "9600", "--all" }));
    std::printf("Target: elapsed <= 1.2 x plan.\n");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // rows as they come, also into a pipe
    const int polls = argc > 1 ? std::max(10, std::atoi(argv[1])) : 60;
    readAll(polls);
    scans();
    return 0;
}
