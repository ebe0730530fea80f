// The events a line's polls bring: each change once, a module's first reading
// only what is wrong, a failed sensor never also a crossed limit.
#include "client/line/LineEvents.h"

#include <QtTest>

using namespace client;

namespace {

// One poll of module 0 ("M1", CH1 limited to 0..50): "ok", "silent", or channel 1's
// tenths, "x" for a failed sensor; "cancel" for a request another hand cancelled.
ModuleReading poll(const Line &line, const QString &what)
{
    Result<Temperatures> r;
    if (what == QLatin1String("silent")) {
        r = Error(ErrorKind::Timeout);
    } else if (what == QLatin1String("cancel")) {
        r = Error(ErrorKind::Cancelled);
    } else {
        Temperatures t;
        // Every channel starts at 200 tenths, 20.0 degrees, well inside the limits of 0 to 50, so
        // only what is then done to channel 1 can bring an event.
        t.fill(qint16(200));
        if (what == QLatin1String("x"))
            t[0].reset();
        else if (what != QLatin1String("ok"))
            t[0] = static_cast<qint16>(what.toInt());
        r = t;
    }
    return MakeReading(line.modules.at(0), 0, r, QDateTime::currentDateTime());
}

} // namespace

class TestLineEvents : public QObject
{
    Q_OBJECT

private slots:
    // Channel 0 stands for the module itself. The spaces at the end of an expected text are kept
    // on purpose: an event without item and target still fills all four places, as in "module lost
    // 0  ".
    void events_data()
    {
        QTest::addColumn<QStringList>("polls");
        QTest::addColumn<QStringList>("events"); // "kind CHANNEL ITEM TO"
        QTest::newRow("all well") << QStringList { "ok", "ok" } << QStringList {};
        QTest::newRow("lost and back")
                << QStringList { "ok", "silent", "silent", "ok" }
                << QStringList { "module lost 0  ", "module back 0  " };
        QTest::newRow("silent from the first poll")
                << QStringList { "silent", "ok" }
                << QStringList { "module lost 0  ", "module back 0  " };
        QTest::newRow("a cancelled request is nothing")
                << QStringList { "ok", "cancel", "ok" } << QStringList {};
        // 600 tenths crosses the limit of 50; 610 is still above it and adds nothing, so the event
        // carries 60.0, the value at the crossing.
        QTest::newRow("crossed and back")
                << QStringList { "ok", "600", "610", "300" }
                << QStringList { "limit crossed 1 high 60.0", "limit back 1 high " };
        QTest::newRow("crossed from the first poll")
                << QStringList { "-5" } << QStringList { "limit crossed 1 low -0.5" };
        QTest::newRow("a failed sensor is no crossed limit")
                << QStringList { "ok", "x", "x", "ok" }
                << QStringList { "sensor failed 1  ", "sensor repaired 1  " };
        // The crossing is remembered while the sensor is failed: the second 600 brings only the
        // repair, and the limit is back at 300 and not before.
        QTest::newRow("failed while above the limit")
                << QStringList { "600", "x", "600", "300" }
                << QStringList { "limit crossed 1 high 60.0", "sensor failed 1  ",
                                 "sensor repaired 1  ", "limit back 1 high " };
    }

    void events()
    {
        QFETCH(QStringList, polls);
        QFETCH(QStringList, events);
        Line line;
        LineModule m;
        m.name = QStringLiteral("M1");
        m.channels[0].low = 0;
        m.channels[0].high = 50;
        line.modules << m;
        // One tracker lives through all polls of a row, because an event is the difference between
        // a reading and the ones before it.
        LineEvents tracker;
        QStringList seen;
        for (const QString &p : polls) {
            for (const RecordEvent &e : tracker.update(line, poll(line, p))) {
                QCOMPARE(e.module, QStringLiteral("M1"));
                // Giving all four texts to one arg() call fills the places in a single pass, so a
                // percent sign inside an event's text is not taken for a place.
                seen << QStringLiteral("%1 %2 %3 %4").arg(e.kind, QString::number(e.channel), e.item, e.to);
            }
        }
        QCOMPARE(seen, events);
    }
};

QTEST_GUILESS_MAIN(TestLineEvents)
#include "tst_lineevents.moc"
