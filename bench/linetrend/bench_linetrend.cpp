// The line window's trend holding a day of a 32-module line at 1 s: every module
// read once a second for 24 hours (2,764,800 readings), with the most series the
// trend takes, one channel of each module, a sensor failing now and then and a
// module missing a poll now and then. The readings go where a poll's go: the
// first minute through the line window (LineWindow::showReading: the table, the
// trend), the rest straight to the trend (LineTrend::take, what showReading
// calls), since the table's text layout would take hours for a day and holds
// nothing of it. It prints the resident memory (VmRSS, and the peak VmHWM)
// above the idle window beside the 64 MB target, what the trend itself holds,
// the time of a reading and the time to draw the whole day. Then the day as the
// line's recording (the recorder's rows, 415 MB) opened again in a trend window
// of its own, for all those series and for two channels of two modules: the
// time beside the 2 s target.
#include "Stress.h"
#include "client/records/LineRecording.h"
#include "client/records/RecordingReader.h"
#include "windows/line/LineTrendData.h"
#include "windows/line/LineWindow.h"
#include "windows/line/LineWindowTrend.h"
#include "windows/shared/TrendView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTableWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int Modules = 32;
static int Seconds = 24 * 3600;

double MB(long kb)
{
    return double(kb) / 1024.0;
}

client::Line Line32()
{
    client::Line line;
    line.name = QStringLiteral("Kiln 2");
    line.link.port = QStringLiteral("COM99");
    for (int m = 0; m < Modules; ++m) {
        client::LineModule module;
        module.name = QStringLiteral("K2-%1").arg(m + 1, 2, 10, QLatin1Char('0'));
        module.address = m + 1;
        for (int c = 0; c < client::Channels; ++c)
            module.channels[c].tag = QStringLiteral("TT-%1").arg((m + 1) * 100 + c + 1);
        line.modules << module;
    }
    return line;
}

client::ModuleReading Reading(int module, int second, qint64 t0)
{
    client::ModuleReading r;
    r.module = module;
    r.time = QDateTime::fromMSecsSinceEpoch(t0 + qint64(second) * 1000 + module * 30);
    if ((second + module * 977) % 20000 < 5) {
        r.error = client::Error(client::ErrorKind::Timeout, QStringLiteral("timeout"));
        return r; // a missed poll: no values
    }
    for (int c = 0; c < client::Channels; ++c)
        r.values[std::size_t(c)] = qint16(std::lround(
                300 + 20 * module + 80 * std::sin((second + 60 * module) / (900.0 + c))
                + 3 * std::sin(second * 1.7 + c)));
    if ((second + module * 313) % 7000 < 10)
        r.values[0] = std::nullopt; // a sensor that fails now and then
    return r;
}

// The day as the line's recording, in blocks; rows as the recorder writes them.
bool WriteDay(const QString &path, const client::Line &line, qint64 t0)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block = (client::InfoLines(client::RecordingInfoOf(line, {}))
                        + client::CsvHeader(true) + QLatin1Char('\n'))
                               .toUtf8();
    for (int s = 0; s < Seconds; ++s) {
        for (int m = 0; m < Modules; ++m) {
            block += client::CsvLine(client::RowOf(line, Reading(m, s, t0))).toUtf8();
            block += '\n';
        }
        if (block.size() > (4 << 20)) {
            if (file.write(block) != block.size())
                return false;
            block.clear();
        }
    }
    return file.write(block) == block.size();
}

void Reopen(LineTrend &trend, const QString &path, const char *what)
{
    const long before = StatusKB("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    LineTrend *view = trend.openRecording(path);
    const double s = double(clock.nsecsElapsed()) / 1e9;
    if (!view) {
        std::printf("reopen %s: failed\n", what);
        return;
    }
    std::printf("reopen %-44s %.2f s (target < 2 s); %d series, %d polls of the first; "
                "resident +%.1f MB\n",
                what, s, view->data().seriesCount(), view->data().size(0),
                MB(StatusKB("VmRSS:") - before));
    std::fflush(stdout);
    delete view;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc > 1)
        Seconds = std::atoi(argv[1]); // a shorter day, for a quick look
    Dialogs quiet;
    quiet.tell = [](QWidget *, const QString &, QMessageBox::Icon) {};
    LineWindow window(quiet);
    window.setLine(Line32());
    window.show();
    LineTrend *trend = window.openTrend();
    trend->resize(1200, 700);
    QList<LineTrendData::Series> chosen;
    for (int m = 0; m < LineTrendData::MaxSeries; ++m)
        chosen << LineTrendData::Series { m % Modules, m / Modules };
    trend->choose(chosen);
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    const long idle = StatusKB("VmRSS:");
    // The peak from here on is measured from what is resident now.
    if (QFile refs(QStringLiteral("/proc/self/clear_refs")); refs.open(QIODevice::WriteOnly))
        refs.write("5");

    const qint64 t0 = 1767168000000; // 2026-12-31 08:00 UTC
    constexpr int WindowSeconds = 60;
    QElapsedTimer clock;
    clock.start();
    for (int s = 0; s < WindowSeconds; ++s) {
        for (int m = 0; m < Modules; ++m)
            window.showReading(Reading(m, s, t0));
        window.table()->resizeColumnsToContents(); // as at the end of a round
        QApplication::processEvents(); // the trend redraws as it would live
    }
    const double windowS = double(clock.nsecsElapsed()) / 1e9;
    clock.restart();
    for (int s = WindowSeconds; s < Seconds; ++s) {
        for (int m = 0; m < Modules; ++m)
            trend->take(Reading(m, s, t0));
        if (s % 600 == 0)
            QApplication::processEvents();
    }
    const double feedS = double(clock.nsecsElapsed()) / 1e9;

    trend->chartView().setFollowing(false);
    trend->refresh();
    trend->chartView().showAll();
    std::vector<double> ms;
    for (int r = 0; r < 10; ++r) {
        clock.restart();
        trend->refresh(); // a new poll's worth: everything thinned again
        trend->chartView().viewport()->repaint();
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    const long after = StatusKB("VmRSS:");
    const long peak = StatusKB("VmHWM:");
    const LineTrendData &data = trend->data();

    std::printf("bench_linetrend: %d modules x %d s (a day at 1 s), %d series chosen "
                "(the most the trend takes), %d polls held per series\n",
                Modules, Seconds, data.seriesCount(), data.size(0));
    std::printf("a reading through the line window (table and trend): %.2f ms; "
                "into the trend alone: %.2f us\n",
                windowS * 1e3 / (double(Modules) * WindowSeconds),
                feedS * 1e6 / (double(Modules) * (Seconds - WindowSeconds)));
    std::printf("memory: the trend holds %.1f MB; resident idle %.1f MB, after the day %.1f MB: "
                "+%.1f MB above the idle window (target <= 64 MB); peak (VmHWM) %.1f MB, "
                "+%.1f MB above the idle window's\n",
                double(data.bytesHeld()) / 1e6, MB(idle), MB(after), MB(after - idle), MB(peak),
                MB(peak - idle));
    std::printf("the whole day in view: thin %d series + repaint, median %.1f ms, worst %.1f ms; "
                "%lld points drawn\n",
                data.seriesCount(), ms[ms.size() / 2], ms.back(),
                (long long)trend->chartView().pointsDrawn());
    std::fflush(stdout);

    // A recording at the second argument is opened instead (written there first
    // when there is none).
    QTemporaryDir dir;
    const QString path = argc > 2 ? QString::fromLocal8Bit(argv[2])
                                  : dir.filePath(QStringLiteral("kiln2.csv"));
    clock.restart();
    if (QFileInfo::exists(path)) {
        std::printf("the day's recording: %.0f MB, written before\n",
                    double(QFileInfo(path).size()) / 1e6);
    } else if (WriteDay(path, window.line(), t0)) {
        std::printf("the day's recording: %.0f MB written in %.1f s\n",
                    double(QFileInfo(path).size()) / 1e6, double(clock.nsecsElapsed()) / 1e9);
    } else {
        std::printf("reopen: the recording could not be written at %s\n", qPrintable(path));
        return 1;
    }
    {
        // What the reader alone takes for every row.
        clock.restart();
        qint64 rows = 0;
        client::ReadRecording(path, [&](const client::RecordingRow &) { ++rows; });
        std::printf("the reader alone, every row: %.2f s (%lld rows)\n",
                    double(clock.nsecsElapsed()) / 1e9, (long long)rows);
    }
    Reopen(*trend, path, QStringLiteral("of %1 series of %2 modules:")
                                 .arg(chosen.size())
                                 .arg(Modules)
                                 .toUtf8()
                                 .constData());
    trend->choose({ { 3, 0 }, { 3, 5 }, { 17, 2 }, { 17, 9 } });
    Reopen(*trend, path, "of 2 channels each of 2 modules:");
    return 0;
}
