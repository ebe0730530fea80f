// One read of the 20 channels as a whole process, the way a script calls it:
// `tqm2410-cli read` beside libmodbus_read (libmodbus alone: open, one request,
// exit) and `mbpoll -1` (libmodbus, one poll, then exit), each started afresh
// many times against tqm2410-sim with its line timing, at 9600, 38400 and 115200
// bit/s. Prints the median and the spread of each, side by side; then the start
// of each as a process with no line (a missing port), beside the floor of any
// Qt program (qt_start), which shows what of the difference no line work can cut.
//
// Usage: bench_oneshot [runs per program and rate, default 30]
#include "SimHarness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Figures
{
    double median = 0;
    double low = 0;
    double high = 0;
    int failed = 0;
};

// A run counts if it exits normally with exit code 0, or with any code where
// the run is meant to fail (a missing port).
Figures timeRuns(const QString &program, const QStringList &args, int runs, bool anyExit = false)
{
    std::vector<double> ms;
    Figures f;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer t;
        t.start();
        p.start(program, args);
        const bool done = p.waitForFinished(20000);
        const double elapsed = double(t.nsecsElapsed()) / 1e6;
        if (!done || p.exitStatus() != QProcess::NormalExit || (!anyExit && p.exitCode() != 0)) {
            if (f.failed++ == 0)
                std::fprintf(stderr, "bench_oneshot: %s failed: %s\n", qPrintable(program),
                             p.readAll().left(300).constData());
            continue;
        }
        ms.push_back(elapsed);
    }
    if (ms.empty())
        return f;
    std::sort(ms.begin(), ms.end());
    f.median = ms[ms.size() / 2];
    f.low = ms.front();
    f.high = ms[ms.size() * 9 / 10];
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 30;
    const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    std::printf("One read of 20 channels as a whole process, %d runs each (ms: median, "
                "fastest, 90th percentile)\n",
                runs);
    std::printf("%8s  %26s  %26s  %26s  %7s %7s\n", "bit/s", "tqm2410-cli read",
                "libmodbus_read", "mbpoll -1", "cli/lm", "cli/mb");
    for (const int baud : { 9600, 38400, 115200 }) {
        SimProcess sim({ "--baud", QString::number(baud), "--freeze" });
        if (!sim.started()) {
            std::fprintf(stderr, "bench_oneshot: no simulator at %d\n", baud);
            continue;
        }
        const Figures cli
                = timeRuns(QStringLiteral(TQM_CLI_EXECUTABLE),
                           { "read", "--port", sim.link(), "--baud", QString::number(baud) }, runs);
        const Figures lm = timeRuns(QStringLiteral(TQM_LIBMODBUS_READ),
                                    { sim.link(), QString::number(baud) }, runs);
        Figures mb;
        if (!mbpoll.isEmpty())
            mb = timeRuns(mbpoll,
                          { "-m", "rtu", "-b", QString::number(baud), "-P", "none", "-a", "1", "-t",
                            "4", "-r", "41", "-c", "20", "-1", sim.link() },
                          runs);
        std::printf("%8d  %8.1f %8.1f %8.1f  %8.1f %8.1f %8.1f  %8.1f %8.1f %8.1f  %7.2f %7.2f\n",
                    baud, cli.median, cli.low, cli.high, lm.median, lm.low, lm.high, mb.median,
                    mb.low, mb.high, lm.median > 0 ? cli.median / lm.median : 0.0,
                    mb.median > 0 ? cli.median / mb.median : 0.0);
    }
    // The start alone: each program on a port that is not there, so that it loads,
    // checks its arguments, fails to open and exits.
    const QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("no-such-port"));
    const Figures cliStart = timeRuns(QStringLiteral(TQM_CLI_EXECUTABLE),
                                      { "read", "--port", missing, "--baud", "115200" }, runs, true);
    const Figures lmStart
            = timeRuns(QStringLiteral(TQM_LIBMODBUS_READ), { missing, "115200" }, runs, true);
    const Figures qtStart = timeRuns(QStringLiteral(TQM_QT_START), {}, runs);
    std::printf("Start without a line (ms: median, fastest, 90th percentile): tqm2410-cli read "
                "%.2f %.2f %.2f, libmodbus_read %.2f %.2f %.2f, a bare Qt program (qt_start) "
                "%.2f %.2f %.2f\n",
                cliStart.median, cliStart.low, cliStart.high, lmStart.median, lmStart.low,
                lmStart.high, qtStart.median, qtStart.low, qtStart.high);
    std::printf("Target: tqm2410-cli read at most 1.5 times libmodbus_read at 115200 bit/s, "
                "and no slower than mbpoll -1 at each rate.\n");
    return 0;
}
