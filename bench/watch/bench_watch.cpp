// A watch chart holding 24 hours at 1 s (20 channels x 86,400 polls), drawn in a
// 1000 x 600 view: the time to add one poll and repaint, median and worst, while
// following the latest (the whole day in view, and the last ten minutes), and the
// memory held by the polls, by the drawing's caches and by the process; and one
// poll of the window (the module client's readTemperatures, as the command line's
// watch) through the simulator with its line timing, beside the line's floor.
#include "SimHarness.h"
#include "Stress.h"
#include "client/base/LineSettings.h"
#include "client/module/ModuleClient.h"
#include "windows/shared/TrendView.h"
#include "windows/watch/TrendData.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Made from the index alone, so the data is the same on each run. Each channel has a base, a slow
// wave and a small ripple: channel 1 at i = 0 is 210 + 0 + 2 sin(1), rounded to 212.
TrendData::Tenths poll(int i)
{
    TrendData::Tenths t;
    for (int c = 0; c < client::Channels; ++c)
        t[std::size_t(c)] = qint16(std::lround(200 + 10 * c + 50 * std::sin(i / (500.0 + c))
                                               + 2 * std::sin(i * 1.3 + c)));
    // Leaves channel 3 empty for 20 polls in every 5000, which puts 18 gaps in the 86,400 polls
    // loaded, so that drawing broken lines is measured too.
    if (i % 5000 < 20)
        t[3] = std::nullopt; // a sensor that fails now and then
    return t;
}

// t is the time of the next poll and is handed back advanced, so that a second call carries on in
// rising order. rounds must be at least 1, since the median and the worst are read from the list
// unchecked.
void measure(const char *what, TrendData &data, TrendView &view, qint64 &t, int rounds)
{
    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer clock;
        clock.start();
        data.append(t, poll(int(t / 1000)));
        t += 1000;
        view.dataChanged();
        // repaint() paints before it returns; update() would only queue the work and the clock
        // would miss it.
        view.viewport()->repaint();
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-40s median %6.2f ms, worst %6.2f ms (%d polls; target: median < 16 ms); "
                "%lld points drawn\n",
                what, ms[ms.size() / 2], ms.back(), rounds, (long long)view.pointsDrawn());
}

// The least time one exchange can take on the wire: 53 characters and two silent gaps. With
// characters of 1000 us and gaps of 3500 us it would be (53,000 + 7,000) / 1000 = 60 ms.
double floorMs(int baud)
{
    const double charUs = client::CharacterTimeUs(baud, client::Parity::None, 1);
    const double gapUs = client::InterFrameDelayUs(baud, client::Parity::None, 1);
    return ((8 + 45) * charUs + 2 * gapUs) / 1000.0;
}

void pollSpeed(int baud)
{
    // Line timing is left on here, unlike in a soak, because the wire's time is what the result is
    // compared with.
    SimProcess sim({ QStringLiteral("--baud"), QString::number(baud) });
    if (!sim.started()) {
        std::printf("poll at %6d bit/s: the simulator did not start\n", baud);
        return;
    }
    client::ModuleClient module;
    client::LineSettings s;
    s.port = sim.link();
    s.baud = baud;
    if (!module.open(s).ok()) {
        std::printf("poll at %6d bit/s: the port did not open\n", baud);
        return;
    }
    std::vector<double> ms;
    for (int i = 0; i < 40; ++i) {
        QElapsedTimer clock;
        clock.start();
        const auto r = client::Await<client::Temperatures>(
                [&](auto done) { module.readTemperatures(std::move(done)); });
        // The first poll is dropped as a warm-up and failed ones are not timed, so at most 39 of
        // the 40 count.
        if (r.ok() && i > 0)
            ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    // With no answered poll there is no median to index.
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    const double f = floorMs(baud);
    std::printf("poll at %6d bit/s: median %6.1f ms, floor %6.1f ms, %.2f x floor (%zu polls)\n",
                baud, ms[ms.size() / 2], f, ms[ms.size() / 2] / f, ms.size());
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Taken after QApplication exists, so that its own memory is not charged to the polls.
    const long before = ResidentKB();
    TrendData data(86400);
    qint64 t = 1767168000000; // 2026-12-31 08:00 UTC
    // t ends one second past the last poll held, which is where measure() goes on.
    for (int i = 0; i < 86400; ++i, t += 1000)
        data.append(t, poll(i));
    const long loaded = ResidentKB();

    TrendView view(data);
    view.resize(1000, 600);
    view.show();
    // The window is laid out and painted once before any timing, so these first costs stay out of
    // the figures.
    QApplication::processEvents();
    view.setFollowSpan(qint64(86400) * 1000);
    view.setFollowing(true);
    view.dataChanged();
    view.viewport()->repaint();

    std::printf("bench_watch: %d polls x %d channels held, view %dx%d\n", data.size(),
                client::Channels, view.width(), view.height());
    measure("add a poll + repaint, the whole day shown", data, view, t, 200);
    {
        // Its parts: the thinning of all 20 channels, and a repaint of what is thinned.
        std::array<bool, client::Channels> all;
        // A std::array of bool declared without an initialiser holds indeterminate values, so it
        // must be filled before lines() reads it.
        all.fill(true);
        std::array<std::vector<std::vector<QPointF>>, client::Channels> lines;
        // The pointers lead to the same vectors in each round.
        std::array<std::vector<std::vector<QPointF>> *, client::Channels> out;
        for (int c = 0; c < client::Channels; ++c)
            out[std::size_t(c)] = &lines[std::size_t(c)];
        std::vector<double> thin, paint;
        for (int r = 0; r < 50; ++r) {
            QElapsedTimer clock;
            clock.start();
            data.lines(all, view.rangeStart(), view.rangeEnd(), 940, out);
            thin.push_back(double(clock.nsecsElapsed()) / 1e6);
            // Splits the round: the thinning is stored above, and the clock then times the repaint
            // alone, with no new data announced to the view.
            clock.restart();
            view.viewport()->repaint();
            paint.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        std::sort(thin.begin(), thin.end());
        std::sort(paint.begin(), paint.end());
        std::printf("%-40s thinning %6.2f ms, repaint alone %6.2f ms (medians)\n", "  of which",
                    thin[thin.size() / 2], paint[paint.size() / 2]);
    }
    // Ten minutes at one poll a second are about 600 polls in view instead of 86,400, with the
    // same amount held.
    view.setFollowSpan(10 * 60 * 1000);
    measure("add a poll + repaint, last 10 minutes", data, view, t, 200);

    std::printf("memory: polls %.1f MB (%zu bytes a poll, at most %d polls), "
                "process grew by %.1f MB loading them, %.1f MB in all now\n",
                double(data.bytesHeld()) / 1e6, TrendData::BytesPerPoll, data.maxPolls(),
                double(loaded - before) / 1024.0, double(ResidentKB()) / 1024.0);
    std::printf("bound: the default holding (%d polls, 24 h at 0.2 s) is at most %.1f MB "
                "of polls; what is drawn is at most 4 points per pixel column per channel\n",
                TrendData::DefaultMaxPolls,
                double(TrendData::DefaultMaxPolls) * 1.25 * double(TrendData::BytesPerPoll) / 1e6);
    // Run last, when the memory figures are already printed, so that the client and the
    // simulator's start do not count in them.
    pollSpeed(9600);
    pollSpeed(115200);
    // The 16 ms target is printed, not enforced: a slow run still ends with 0.
    return 0;
}
