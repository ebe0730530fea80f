// The polls a watch window holds: gaps, the bound on their number, the lowest and
// highest values, and the thinning of what is drawn to the pixel columns.
#include "TrendData.h"

#include <QTest>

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
};

QTEST_GUILESS_MAIN(tst_TrendData)
#include "tst_trenddata.moc"
