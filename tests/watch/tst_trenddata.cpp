// The polls a watch window holds: gaps, the bound on their number, the lowest and
// highest values and the failed spans they leave out, the thinning of what is
// drawn to the pixel columns; and the time axis's ticks at round times. The line
// trend's holding of chosen channels of several modules.
#include "windows/line/LineTrendData.h"
#include "windows/shared/TrendView.h"
#include "windows/watch/TrendData.h"

#include <QTest>

#include <cstdlib>
#include <ctime>

namespace {

TrendData::Tenths all(std::optional<qint16> v)
{
    TrendData::Tenths t;
    t.fill(v);
    return t;
}

} // namespace

class tst_TrendData : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Half an hour off the hours of UTC: round hours are local ones.
        qputenv("TZ", "IST-5:30");
        tzset();
    }

    void gapsAreNoValues()
    {
        TrendData d;
        TrendData::Tenths t = all(250);
        t[2] = std::nullopt; // a failed sensor
        d.append(1000, t);
        d.append(2000, all(260), false); // no answer
        d.append(3000, all(270));
        QCOMPARE(d.size(), 3);
        QCOMPARE(d.value(0, 0), std::optional<qint16>(250));
        QVERIFY(!d.value(2, 0));
        QVERIFY(d.failed(2, 0));
        QVERIFY(!d.value(0, 1));
        QVERIFY(!d.failed(0, 1));
        QVERIFY(!d.answered(1));
        // The two marks are never taken for values.
        TrendData::Tenths marks = all(std::numeric_limits<qint16>::min());
        d.append(4000, marks);
        QVERIFY(!d.value(0, 3));

        std::vector<std::vector<QPointF>> lines;
        d.lines(0, 0, 5000, 500, lines);
        // 250 at 1 s, a gap, 270 at 3 s, a gap.
        QCOMPARE(lines.size(), std::size_t(2));
        QCOMPARE(lines[0].size(), std::size_t(1));
        QCOMPARE(lines[0][0], QPointF(100, 250));
        QCOMPARE(lines[1][0], QPointF(300, 270));
        d.lines(2, 0, 5000, 500, lines);
        QCOMPARE(lines.size(), std::size_t(1)); // only the 270 at 3 s
    }

    void statsOverWhatIsHeld()
    {
        TrendData d(4);
        qint64 t = 100000;
        for (qint16 v : { 100, -50, 300, 20, 40, 60 })
            d.append(t += 1000, all(v));
        // Four polls held: 300, 20, 40, 60.
        QCOMPARE(d.size(), 4);
        const TrendData::Stats s = d.stats(5);
        QCOMPARE(s.min, std::optional<qint16>(20));
        QCOMPARE(s.max, std::optional<qint16>(300));
        QCOMPARE(s.current, std::optional<qint16>(60));
        QVERIFY(!s.currentFailed);
        d.append(200000, all(std::nullopt));
        QVERIFY(d.stats(0).currentFailed);
        QVERIFY(!d.stats(0).current);
        d.append(300000, all(std::nullopt), false);
        // A missed poll: the last answer still says the sensor failed.
        QVERIFY(d.stats(0).currentFailed);
        QCOMPARE(d.stats(0).max, std::optional<qint16>(60));
    }

    // The bound holds across many compactions and the order of times stays.
    // Lowest and highest leave a failed sensor's polls out; the span they leave out
    // is told, also once the oldest polls made way.
    void failedSpans()
    {
        TrendData d(4);
        TrendData::Tenths t = all(250);
        d.append(1000, t);
        t[3] = std::nullopt;
        d.append(2000, t);
        d.append(3000, all(260), false); // no answer: no failed sensor
        d.append(4000, t);
        TrendData::Stats s = d.stats(3);
        QCOMPARE(s.failedPolls, 2);
        QCOMPARE(s.firstFailed, 2000);
        QCOMPARE(s.lastFailed, 4000);
        QCOMPARE(s.min, std::optional<qint16>(250));
        QCOMPARE(d.stats(0).failedPolls, 0);
        d.append(5000, all(240)); // drops the poll at 1000
        QCOMPARE(d.stats(3).failedPolls, 2);
        d.append(6000, all(240)); // drops the first failed poll
        s = d.stats(3);
        QCOMPARE(s.failedPolls, 1);
        QCOMPARE(s.firstFailed, 4000);
        QCOMPARE(s.lastFailed, 4000);
        d.append(7000, all(240));
        d.append(8000, all(240)); // the last failed poll gone
        QCOMPARE(d.stats(3).failedPolls, 0);
        d.clear();
        QCOMPARE(d.stats(3).failedPolls, 0);
    }

    // Ticks at round times in local time, as many as there is room for.
    void timeTicks_data()
    {
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<int>("maxTicks");
        QTest::addColumn<qint64>("step"); // ms
        QTest::addColumn<QStringList>("labels");
        const QDate day(2026, 12, 31);
        const auto at = [&](int h, int m, int s, int ms = 0, int addDays = 0) {
            return QDateTime(day.addDays(addDays), QTime(h, m, s, ms));
        };
        QTest::newRow("50 s") << at(11, 20, 7) << at(11, 20, 57) << 10 << qint64(10000)
                              << QStringList { "11:20:10", "11:20:20", "11:20:30", "11:20:40",
                                               "11:20:50" };
        QTest::newRow("a second and a bit") << at(11, 20, 7, 400) << at(11, 20, 8, 900) << 10
                                            << qint64(1000) << QStringList { "11:20:08" };
        QTest::newRow("7 min") << at(11, 20, 7) << at(11, 27, 7) << 8 << qint64(60000)
                               << QStringList { "11:21", "11:22", "11:23", "11:24",
                                                "11:25", "11:26", "11:27" };
        QTest::newRow("2 h") << at(11, 21, 52) << at(13, 26, 39) << 6 << qint64(1800000)
                             << QStringList { "11:30", "12:00", "12:30", "13:00" };
        QTest::newRow("2 h, more room") << at(11, 21, 52) << at(13, 26, 39) << 12 << qint64(900000)
                                        << QStringList { "11:30", "11:45", "12:00", "12:15",
                                                         "12:30", "12:45", "13:00", "13:15" };
        QTest::newRow("a day, over midnight")
                << at(0, 10, 0) << at(0, 10, 0, 0, 1) << 8 << qint64(6 * 3600000)
                << QStringList { "12-31 06:00", "12-31 12:00", "12-31 18:00", "01-01" };
        QTest::newRow("a week") << at(9, 0, 0) << at(9, 0, 0, 0, 7) << 8 << qint64(86400000)
                                << QStringList { "01-01", "01-02", "01-03", "01-04",
                                                 "01-05", "01-06", "01-07" };
    }

    void timeTicks()
    {
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(int, maxTicks);
        QFETCH(qint64, step);
        QFETCH(QStringList, labels);
        const qint64 t0 = from.toMSecsSinceEpoch(), t1 = to.toMSecsSinceEpoch();
        const TimeTicks ticks = TimeTicks::of(t0, t1, maxTicks);
        QCOMPARE(ticks.step, step);
        QStringList got;
        for (qint64 t : ticks.at) {
            QVERIFY(t >= t0 && t <= t1);
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(t);
            // On the step's multiples from local midnight.
            QCOMPARE(local.time().msecsSinceStartOfDay() % std::min<qint64>(step, 86400000), 0);
            got << ticks.label(t, t0, t1);
        }
        QCOMPARE(got, labels);
        QVERIFY(ticks.at.size() <= maxTicks);
    }

    void boundedHolding()
    {
        TrendData d(1000);
        for (int i = 0; i < 10000; ++i)
            d.append(i, all(qint16(i % 1000)));
        QCOMPARE(d.size(), 1000);
        QCOMPARE(d.time(0), qint64(9000));
        QCOMPARE(d.time(999), qint64(9999));
        QCOMPARE(d.value(7, 0), std::optional<qint16>(0));
        QVERIFY(d.bytesHeld() <= std::size_t(1000 * 1.25 + 64) * TrendData::BytesPerPoll * 2);
        QCOMPARE(d.nearest(9500), 500);
        QCOMPARE(d.nearest(-5), 0);
        QCOMPARE(d.nearest(100000), 999);
    }

    void thinning_data()
    {
        QTest::addColumn<int>("polls");
        QTest::addColumn<int>("columns");
        QTest::newRow("fewer than two a column") << 150 << 100;
        QTest::newRow("ten a column") << 1000 << 100;
        QTest::newRow("a day at 1 s on 1000 columns") << 86400 << 1000;
    }

    // Thinned, each column keeps its extremes, and at most four points a column.
    void thinning()
    {
        QFETCH(int, polls);
        QFETCH(int, columns);
        TrendData d(polls);
        for (int i = 0; i < polls; ++i)
            d.append(qint64(i) * 1000, all(qint16((i * 37) % 401 - 200)));
        std::vector<std::vector<QPointF>> lines;
        d.lines(0, 0, qint64(polls) * 1000, columns, lines);
        QCOMPARE(lines.size(), std::size_t(1));
        const auto &line = lines[0];
        QVERIFY(line.size() <= std::size_t(std::max(2 * columns, 4 * columns + 2)));
        double lo = 1e9, hi = -1e9;
        for (const QPointF &p : line) {
            lo = std::min(lo, p.y());
            hi = std::max(hi, p.y());
        }
        QCOMPARE(lo, -200.0);
        QCOMPARE(hi, 200.0);
        if (polls > 2 * columns) {
            // Every column's own extremes, in the first column for one.
            const int perColumn = polls / columns;
            double colLo = 1e9, colHi = -1e9;
            for (int i = 0; i < perColumn; ++i) {
                colLo = std::min(colLo, double((i * 37) % 401 - 200));
                colHi = std::max(colHi, double((i * 37) % 401 - 200));
            }
            double seenLo = 1e9, seenHi = -1e9;
            for (const QPointF &p : line)
                if (p.x() == 0.5) {
                    seenLo = std::min(seenLo, p.y());
                    seenHi = std::max(seenHi, p.y());
                }
            QCOMPARE(seenLo, colLo);
            QCOMPARE(seenHi, colHi);
        } else {
            QCOMPARE(line.size(), std::size_t(polls));
        }
    }

    // A gap inside a thinned column still breaks the line there.
    void gapInsideAColumn()
    {
        TrendData d;
        for (int i = 0; i < 1000; ++i)
            d.append(i, all(i == 500 ? std::nullopt : std::optional<qint16>(qint16(i % 7))));
        std::vector<std::vector<QPointF>> lines;
        d.lines(0, 0, 1000, 10, lines);
        QCOMPARE(lines.size(), std::size_t(2));
    }

    // Each module keeps its own last polls; a module no longer chosen gives its
    // polls back, and the drawing of a series follows its own module's times.
    void lineTrendHoldsEachModulesLastPolls()
    {
        LineTrendData d(3);
        QVERIFY(d.setSeries({ { 0, 0 }, { 4, 2 }, { 4, 3 } }));
        QVERIFY(!d.setSeries({ { 0, 0 }, { 0, 0 } }));
        QVERIFY(!d.setSeries({ { 0, 20 } }));
        client::Temperatures t;
        for (int i = 0; i < 5; ++i) {
            t.fill(qint16(100 + i));
            d.append(0, 1000 * i, t, true);
            d.append(7, 1000 * i, t, true); // no channel of it chosen
        }
        t.fill(qint16(300));
        d.append(4, 10500, t, true);
        d.append(4, 11500, t, false);
        QCOMPARE(d.size(0), 3);
        QCOMPARE(d.time(0, 0), qint64(2000));
        QCOMPARE(d.value(0, 0), std::optional<qint16>(102));
        QCOMPARE(d.size(1), 2);
        QVERIFY(!d.value(2, 1) && !d.failed(2, 1));
        QCOMPARE(*d.timeSpan(), std::pair(qint64(2000), qint64(11500)));

        TrendSource::Lines a, b;
        TrendSource::Lines *out[] = { &a, &b };
        d.seriesLines(0, 20000, 20, out);
        QCOMPARE(a.size(), std::size_t(1));
        QCOMPARE(a[0].size(), std::size_t(3));
        QCOMPARE(a[0][0], QPointF(2, 102));
        QCOMPARE(b.size(), std::size_t(1));
        QCOMPARE(b[0], std::vector<QPointF> { QPointF(10.5, 300) });

        const std::size_t before = d.bytesHeld();
        QVERIFY(d.setSeries({ { 4, 3 } }));
        QVERIFY(d.bytesHeld() < before);
        QCOMPARE(d.size(0), 2);
        QCOMPARE(*d.timeSpan(), std::pair(qint64(10500), qint64(11500)));
        QList<LineTrendData::Series> many;
        for (int i = 0; i < LineTrendData::MaxSeries; ++i)
            many << LineTrendData::Series { i, 0 };
        QVERIFY(d.setSeries(many));
        many << LineTrendData::Series { 0, 1 };
        QVERIFY(!d.setSeries(many));
        QCOMPARE(d.seriesCount(), LineTrendData::MaxSeries);
    }
};

QTEST_GUILESS_MAIN(tst_TrendData)
#include "tst_trenddata.moc"
