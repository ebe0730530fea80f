// watch with four --line, each line a simulator with its own stations and line
// timing (32 modules each): each line's round time from the times of
// its rows, the slowest of them (a round over all four lines) beside the longest
// line's floor and beside the sum of the four floors.
#include "SimHarness.h"
#include "TestSettings.h"
#include "client/base/LineSettings.h"
#include "client/base/Texts.h"
#include "client/line/LineFile.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

using namespace client;

namespace {

// One module's read-all: an 8-byte request and a 45-byte reply, each followed by
// the silence that ends a frame.
double ModuleFloorMs(qint32 baud)
{
    return (53 * CharacterTimeUs(baud, Parity::None, 1)
            + 2 * InterFrameDelayUs(baud, Parity::None, 1))
            / 1000;
}

void measure(qint32 baud, int rounds)
{
    const QList<int> sizes { 32, 32, 32, 32 };
    QTemporaryDir dir;
    std::vector<std::unique_ptr<SimProcess>> sims;
    QStringList args { QStringLiteral("watch") };
    for (int i = 0; i < sizes.size(); ++i) {
        QStringList stations;
        for (int a = 1; a <= sizes[i]; ++a)
            stations << QString::number(a);
        sims.push_back(std::make_unique<SimProcess>(QStringList {
                QStringLiteral("--baud"), QString::number(baud), QStringLiteral("--stations"),
                stations.join(QLatin1Char(',')) }));
        if (!sims.back()->started()) {
            std::fprintf(stderr, "the simulator did not start\n");
            return;
        }
        Line line;
        line.name = QStringLiteral("L%1").arg(i + 1);
        line.link.port = sims.back()->link();
        line.link.baud = baud;
        for (int a = 1; a <= sizes[i]; ++a) {
            LineModule m;
            m.name = QStringLiteral("M%1").arg(a);
            m.address = a;
            line.modules << m;
        }
        const QString path = dir.filePath(line.name + QStringLiteral(".json"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(LineFileBytes(line)) < 0)
            return;
        args << QStringLiteral("--line") << path;
    }
    args << QStringLiteral("--interval") << QStringLiteral("0") << QStringLiteral("--count")
         << QString::number(rounds + 1) << QStringLiteral("--format") << QStringLiteral("json");
    QProcess cli;
    cli.start(QStringLiteral(TQM_CLI_EXECUTABLE), args);
    if (!cli.waitForFinished(600000)) {
        std::fprintf(stderr, "the watch did not end\n");
        return;
    }
    // Each line's rows in order; a round ends with its last module's row.
    QMap<QString, QList<qint64>> times;
    int failed = 0;
    for (const QByteArray &l : cli.readAllStandardOutput().split('\n')) {
        if (l.isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(l).object();
        failed += o[QLatin1String("status")].toString() == QLatin1String("ok") ? 0 : 1;
        times[o[QLatin1String("line")].toString()]
                << ParseIsoTime(o[QLatin1String("time")].toString()).toMSecsSinceEpoch();
    }
    double slowest = 0;
    double floorSum = 0;
    double longestFloor = 0;
    for (int i = 0; i < sizes.size(); ++i) {
        const QList<qint64> &t = times.value(QStringLiteral("L%1").arg(i + 1));
        const double floor = sizes[i] * ModuleFloorMs(baud);
        floorSum += floor;
        longestFloor = std::max(longestFloor, floor);
        if (t.size() != sizes[i] * (rounds + 1)) {
            std::fprintf(stderr, "line L%d: %lld rows\n", i + 1, qlonglong(t.size()));
            return;
        }
        // The first round pays for the open: the rounds after it.
        const double round = double(t.last() - t[sizes[i] - 1]) / rounds;
        slowest = std::max(slowest, round);
        std::printf("%8d   L%d %3d modules %9.1fms %9.1fms %7.3f\n", baud, i + 1, sizes[i],
                    round, floor, round / floor);
    }
    std::printf("%8d   all four lines  %9.1fms %9.1fms %7.3f   (the sum of the floors: "
                "%.1fms, %.2f times the round; %d rows not ok)\n",
                baud, slowest, longestFloor, slowest / longestFloor, floorSum, floorSum / slowest,
                failed);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    ScopedConfigHome config;
    QCoreApplication app(argc, argv);
    std::printf("Four lines watched at once (tqm2410-cli watch, four --line), each its own "
                "simulator with line timing\n");
    std::printf("%8s   %-15s %11s %11s %7s\n", "baud", "line", "round", "floor", "ratio");
    measure(115200, 10);
    measure(9600, 3);
    return 0;
}
