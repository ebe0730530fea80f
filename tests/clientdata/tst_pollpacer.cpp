// The pace of a watch on a clock the test holds still: the rounds' start times
// to the microsecond, with no sleep. The command line's watches on the
// simulator's real line are tested in tests/cli.
#include "FakeLine.h"
#include "client/line/PollPacer.h"

#include <QTest>

using namespace client;

namespace {

using End = PollPacer::End;
// Microseconds in a millisecond: the clock and the plans count in microseconds, the tables in
// milliseconds.
constexpr qint64 Ms = 1000;
// The LL matters: 3,600,000,000 does not fit a 32-bit int.
constexpr qint64 LongLimitUs = 3600LL * 1000 * 1000; // of the held clock

// What the rounds of a scenario do, in turn (the last one again for the rest):
// "poll D" polled after D ms, "fault D" polled with the port gone, "absent D"
// the port not found, "denied D" the port refused to this user.
struct Step
{
    QString what;
    qint64 us = 0;
};

// "poll 900, poll 100" becomes two steps of 900000 and 100000 microseconds. A word without a
// number gets 0, a round that ends at the time it began.
QList<Step> Script(const QString &text)
{
    QList<Step> steps;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList words = part.simplified().split(QLatin1Char(' '));
        steps << Step { words.value(0), words.value(1).toLongLong() * Ms };
    }
    return steps;
}

// Dividing as double keeps fractions: 300500 prints as 300.5, so a start half a millisecond off
// its point fails the comparison.
QString Times(const QList<qint64> &us)
{
    QStringList ms;
    for (qint64 t : us)
        ms << QString::number(double(t) / Ms);
    return ms.join(QLatin1Char(' '));
}

} // namespace

// Lets End be a test column for addColumn and QFETCH. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(PollPacer::End)

class TestPollPacer : public QObject
{
    Q_OBJECT

private slots:
    void rounds_data();
    void rounds();
    void noPortSays_data();
    void noPortSays();
    void startWhileARoundEnds();
    void intervalChangedMidWait();
    void tally();
};

void TestPollPacer::rounds_data()
{
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<int>("count"); // 0: none
    QTest::addColumn<int>("durationMs"); // 0: none
    QTest::addColumn<int>("waitPortMs"); // -1: for ever
    QTest::addColumn<bool>("portSeen");
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("stopAtMs"); // -1: not stopped
    QTest::addColumn<QString>("starts"); // ms from the start
    QTest::addColumn<End>("end");
    QTest::addColumn<int>("endMs");
    QTest::addColumn<int>("rounds");

    // The first poll ends at 900 and the next starts at 1000, not at 1900: starts are counted from
    // the grid, not from the end of a poll. The fourth starts at 3000 and ends at 3100.
    QTest::newRow("grid kept after a slow poll")
            << 1000 << 4 << 0 << -1 << true << "poll 900, poll 100" << -1 << "0 1000 2000 3000"
            << End::Count << 3100 << 4;
    // The first poll runs past 1000 and 2000. Those points are dropped, not made up for, and the
    // next start is 3000.
    QTest::newRow("a poll longer than the interval skips the points it missed")
            << 1000 << 3 << 0 << -1 << true << "poll 2500, poll 100" << -1 << "0 3000 4000"
            << End::Count << 4100 << 3;
    // A poll that ends at exactly 1000 has not missed that point; the next round starts there and
    // then.
    QTest::newRow("a poll ending on a point of the grid")
            << 1000 << 3 << 0 << -1 << true << "poll 1000" << -1 << "0 1000 2000"
            << End::Count << 3000 << 3;
    QTest::newRow("back to back") << 0 << 3 << 0 << -1 << true << "poll 5" << -1 << "0 5 10"
                                  << End::Count << 15 << 3;
    // Without the port, tries are 300 ms apart although the interval is 100. The poll at 900 ends
    // at 910, and the next start is back on the interval, at 1000. Only these two count towards
    // the plan.
    QTest::newRow("port appears late: the waits are no rounds")
            << 100 << 2 << 0 << 30000 << false << "absent 0, absent 0, absent 0, poll 10" << -1
            << "0 300 600 900 1000" << End::Count << 1010 << 2;
    // The try at 600 falls on the end of the wait and is still made; its failure ends the watch
    // with no rounds counted.
    QTest::newRow("port never comes: tried once more when the wait runs out")
            << 100 << 5 << 0 << 600 << false << "absent 0" << -1 << "0 300 600"
            << End::PortNeverCame << 600 << 0;
    // The fault at 100 moves the next try to 400, 300 ms after that round's start rather than its
    // end at 110. As the port was there before, the fault and the absence count as rounds too,
    // which makes six.
    QTest::newRow("port lost and back: tried at the pace, on the grid")
            << 100 << 6 << 0 << -1 << true << "poll 10, fault 10, absent 0, poll 10" << -1
            << "0 100 400 700 800 900" << End::Count << 910 << 6;
    // With portSeen set, the 300 ms wait does not apply: each absence is a missed poll, and the
    // third reaches the count.
    QTest::newRow("a port once there is waited out, whatever the wait")
            << 100 << 3 << 0 << 300 << true << "absent 0" << -1 << "0 300 600" << End::Count
            << 600 << 3;
    // The end of the wait adds a try at 350. A refusal there does not give up, and the later tries
    // keep to 600 and 900 instead of moving to 650.
    QTest::newRow("a port refused after its wait ran out is still paced")
            << 100 << 0 << 0 << 350 << false << "absent 0, denied 0" << 1000 << "0 300 350 600 900"
            << End::Stopped << 1000 << 0;
    QTest::newRow("count reached") << 200 << 2 << 0 << -1 << true << "poll 50" << -1 << "0 200"
                                   << End::Count << 250 << 2;
    // The end comes at 2500, in the middle of the wait, not at the start due at 3000.
    QTest::newRow("duration ends between rounds")
            << 1000 << 0 << 2500 << -1 << true << "poll 100" << -1 << "0 1000 2000"
            << End::Duration << 2500 << 3;
    QTest::newRow("duration ends after the round under way")
            << 1000 << 0 << 2500 << -1 << true << "poll 100, poll 100, poll 900" << -1
            << "0 1000 2000" << End::Duration << 2900 << 3;
    QTest::newRow("stop mid-wait") << 1000 << 0 << 0 << -1 << true << "poll 100" << 1500
                                   << "0 1000" << End::Stopped << 1500 << 2;
    // The stop at 1050 finds the round of 1000 on the line; the end is reported at 1100, and that
    // round is counted.
    QTest::newRow("stop mid-round: ends with the round")
            << 1000 << 0 << 0 << -1 << true << "poll 100" << 1050 << "0 1000" << End::Stopped
            << 1100 << 2;
    QTest::newRow("stop while the port is awaited")
            << 100 << 3 << 0 << 30000 << false << "absent 0" << 400 << "0 300" << End::Stopped
            << 400 << 0;
}

void TestPollPacer::rounds()
{
    QFETCH(int, intervalMs);
    QFETCH(int, count);
    QFETCH(int, durationMs);
    QFETCH(int, waitPortMs);
    QFETCH(bool, portSeen);
    QFETCH(QString, script);
    QFETCH(int, stopAtMs);
    QFETCH(QString, starts);
    QFETCH(End, end);
    QFETCH(int, endMs);
    QFETCH(int, rounds);

    HeldClock clock;
    const qint64 t0 = clock.nowUs();
    const QList<Step> steps = Script(script);
    QList<qint64> started;
    std::optional<End> ended;
    qint64 endedAt = -1;
    std::unique_ptr<LineAlarm> roundEnd;
    std::unique_ptr<PollPacer> pacer;
    // The callbacks use pacer through the reference, so it is declared before it is made; they run
    // only after start().
    pacer = std::make_unique<PollPacer>(
            [&] {
                QVERIFY(!pacer->inRound() || pacer->roundStartUs() == clock.nowUs());
                started << clock.nowUs() - t0;
                // The rounds begun so far pick the step; past the end of the script the last step
                // repeats.
                const Step step = steps.value(started.size() - 1, steps.last());
                // The round ends from an alarm, even after 0 ms, so polled() or portMissing() is
                // not called from within the callback that begins the round. The step is copied
                // because that callback has returned by then.
                roundEnd = clock.alarm([&, step] {
                    if (step.what == QLatin1String("poll"))
                        pacer->polled();
                    else if (step.what == QLatin1String("fault"))
                        pacer->polled(true);
                    else if (step.what == QLatin1String("absent"))
                        pacer->portMissing(Error(ErrorKind::PortNotFound));
                    else
                        pacer->portMissing(Error(ErrorKind::PortPermission));
                });
                roundEnd->start(clock.nowUs() + step.us);
            },
            [&](End e) {
                QVERIFY(!ended);
                ended = e;
                endedAt = clock.nowUs() - t0;
            },
            clock);
    std::unique_ptr<LineAlarm> stopper;
    if (stopAtMs >= 0) {
        stopper = clock.alarm([&] { pacer->stop(); });
        stopper->start(t0 + stopAtMs * Ms);
    }

    PollPacer::Plan plan;
    plan.intervalUs = intervalMs * Ms;
    // 0 and -1 in the table leave the field unset, which means no limit; a wait of 0 would be a
    // different plan.
    if (count)
        plan.count = count;
    if (durationMs)
        plan.durationUs = durationMs * Ms;
    if (waitPortMs >= 0)
        plan.waitPortUs = waitPortMs * Ms;
    pacer->start(plan, portSeen);
    QVERIFY(pacer->running());
    QVERIFY(started.isEmpty()); // from the event loop
    // A pace that fails may begin round after round at one time: they are cut short.
    clock.run([&] { return ended.has_value() || started.size() > 64; }, t0 + LongLimitUs);
    if (!ended)
        pacer->stop();

    // Compared first, so that a run cut short after 65 starts fails here, before ended is read.
    QCOMPARE(Times(started), starts);
    QCOMPARE(*ended, end);
    QCOMPARE(endedAt, endMs * Ms);
    QCOMPARE(pacer->rounds(), rounds);
    QVERIFY(!pacer->running());
    pacer.reset();
    roundEnd.reset();
    stopper.reset();
}

// The test's wait is 500 ms: a round ending at 100 is inside it, one at 500 meets its end. Only a
// missing port that was not seen before gives up there.
void TestPollPacer::noPortSays_data()
{
    QTest::addColumn<bool>("portSeen");
    QTest::addColumn<bool>("firstWithinStart");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("atMs");
    QTest::addColumn<int>("says");
    using K = ErrorKind;
    using N = PollPacer::NoPort;
    QTest::newRow("not there yet") << false << false << int(K::PortNotFound) << 100
                                   << int(N::Awaited);
    QTest::newRow("not there when the wait ran out")
            << false << false << int(K::PortNotFound) << 500 << int(N::GaveUp);
    QTest::newRow("refused when the wait ran out")
            << false << false << int(K::PortPermission) << 500 << int(N::Awaited);
    QTest::newRow("gone once it was there")
            << true << false << int(K::PortNotFound) << 500 << int(N::MissedPoll);
    QTest::newRow("gone, a window's first round")
            << true << true << int(K::PortNotFound) << 500 << int(N::MissedPoll);
}

// What a round without its port was, by what it says and when.
void TestPollPacer::noPortSays()
{
    QFETCH(bool, portSeen);
    QFETCH(bool, firstWithinStart);
    QFETCH(int, kind);
    QFETCH(int, atMs);
    QFETCH(int, says);
    HeldClock clock;
    int roundsBegun = 0;
    PollPacer pacer([&] { ++roundsBegun; }, {}, clock);
    PollPacer::Plan plan;
    plan.waitPortUs = 500 * Ms;
    plan.firstWithinStart = firstWithinStart;
    pacer.start(plan, portSeen);
    // With firstWithinStart the first round begins inside start() itself.
    QCOMPARE(roundsBegun, firstWithinStart ? 1 : 0); // else from the event loop
    // The limit is the present time, so this runs what is due now without moving the clock.
    QVERIFY(clock.run([&] { return roundsBegun == 1; }, clock.nowUs()));
    clock.pass(atMs * Ms);
    QCOMPARE(int(pacer.portMissing(Error(ErrorKind(kind)))), says);
    // Giving up ends the watch without a call to stop(); the other two answers leave it running.
    QCOMPARE(pacer.running(), says != int(PollPacer::NoPort::GaveUp));
    QCOMPARE(pacer.rounds(), says == int(PollPacer::NoPort::MissedPoll) ? 1 : 0);
    pacer.stop();
}

// A window stopped and started again while its last round is still on the line:
// that round ends the old watch, and the new one begins then, its own count.
void TestPollPacer::startWhileARoundEnds()
{
    HeldClock clock;
    const qint64 t0 = clock.nowUs();
    QList<qint64> started;
    QList<End> ends;
    PollPacer pacer([&] { started << clock.nowUs() - t0; }, [&](End e) { ends << e; }, clock);
    PollPacer::Plan plan;
    plan.intervalUs = 1000 * Ms;
    plan.count = 2;
    pacer.start(plan, true);
    QVERIFY(clock.run([&] { return started.size() == 1; }, t0));
    // A stop during a round clears running() at once, but inRound() holds until the round reports
    // back.
    pacer.stop();
    QVERIFY(!pacer.running());
    QVERIFY(pacer.inRound());
    pacer.start(plan, true);
    QVERIFY(pacer.running());
    // The second start() waits: two rounds must not be on the line together.
    QCOMPARE(started.size(), 1);
    clock.pass(300 * Ms);
    pacer.polled(); // the old round's end
    QCOMPARE(ends, QList<End> { End::Stopped });
    QVERIFY(clock.run([&] { return started.size() == 2; }, clock.nowUs()));
    QCOMPARE(Times(started), QStringLiteral("0 300"));
    // The old round is not counted in the new watch.
    QCOMPARE(pacer.rounds(), 0);
    clock.pass(100 * Ms);
    pacer.polled();
    QVERIFY(clock.run([&] { return started.size() == 3; }, t0 + LongLimitUs));
    // The new watch has its own grid from 300, so its second round is due at 1300, not at 1000 or
    // 1400.
    QCOMPARE(Times(started), QStringLiteral("0 300 1300"));
    pacer.polled();
    QCOMPARE(ends, (QList<End> { End::Stopped, End::Count }));
}

void TestPollPacer::intervalChangedMidWait()
{
    HeldClock clock;
    const qint64 t0 = clock.nowUs();
    QList<qint64> started;
    PollPacer pacer([&] { started << clock.nowUs() - t0; }, {}, clock);
    PollPacer::Plan plan;
    plan.intervalUs = 10000 * Ms;
    pacer.start(plan, true);
    QVERIFY(clock.run([&] { return started.size() == 1; }, t0));
    clock.pass(100 * Ms);
    pacer.polled();
    clock.pass(100 * Ms);
    // From the last round's start, not from now, nor at the old interval.
    pacer.setInterval(500 * Ms);
    QVERIFY(clock.run([&] { return started.size() == 2; }, t0 + LongLimitUs));
    // The round began at 0 and the interval changed at 200: the next start is 500, not 700 or
    // 10000.
    QCOMPARE(Times(started), QStringLiteral("0 500"));
    pacer.stop();
}

void TestPollPacer::tally()
{
    PollTally t;
    t.add(PollOutcome::answered({}));
    ChannelValues failed {};
    failed.fill(qint16(200));
    failed[4].reset();
    t.add(PollOutcome::answered(failed));
    ChannelValues fine {};
    fine.fill(qint16(200));
    ChannelAlarms alarms {};
    alarms[0] = Alarm::High;
    t.add(PollOutcome::answered(fine, alarms));
    t.add(PollOutcome::missed(Error(ErrorKind::Timeout)));
    t.add(PollOutcome::answered(fine));
    QCOMPARE(t.polls, 5);
    QCOMPARE(t.misses, 1);
    QCOMPARE(t.answered(), 4);
    // An empty outcome has every sensor failed; the alarm counts too.
    QCOMPARE(t.flagged, 3);
    // The good poll after the timeout does not clear the last error.
    QCOMPARE(t.lastError.kind, ErrorKind::Timeout);
}

QTEST_GUILESS_MAIN(TestPollPacer)
#include "tst_pollpacer.moc"
