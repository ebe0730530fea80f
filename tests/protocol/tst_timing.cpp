// The reply wait with the real event loop: OnComm arms the 300 ms Timer1, and
// only its tick takes and decodes the received bytes.
#include "ProtocolRig.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

// Each slot builds its own Rig, so no armed timer, queued byte or log line carries over to the
// next. The waits run on the real clock, so the bounds below are lower limits, and the 5000 ms
// ones only stop a slot that would hang.
class TestReplyWait : public QObject
{
    Q_OBJECT
private slots:
    void decodedOnlyAfterOnCommAndWait();
    void laterBurstMovesDecodeOut();
    void twoRepliesInOneWaitAreDropped();
    void badCrcDroppedWithoutLogLine();
    void ignoredWhileKindIsMinusOne();
    void linkRunsFirstOnTimer1();
};

namespace {
// Coarse timers may fire up to 5 % early; elapsed time is read in whole ms.
constexpr qint64 MinWait = 280;
// Station 1 answers function 3 with two data bytes: 00 FA is 250 tenths, shown as 25.0. The
// closing 38 07 is the CRC over the five bytes before it.
const Bytes GoodReply = hex("01 03 02 00 FA 38 07");
} // namespace

void TestReplyWait::decodedOnlyAfterOnCommAndWait()
{
    Rig rig(true);
    QTimer pollTimer;
    rig.comm.InitObject(pollTimer);
    QVERIFY(rig.open());
    QVERIFY(pollTimer.isActive());
    rig.view.preset({ "Slaveaddr=1" });
    // The reply is queued while the request is being written, so all that stands between the click
    // and the decoded value is the poll that finds the bytes and then Timer1.
    rig.fake.onWrite = [&](const Bytes &) { rig.fake.reads.push_back(GoodReply); };

    QElapsedTimer clock;
    clock.start();
    qint64 onCommAt = -1, decodedAt = -1;
    QString fieldAtOnComm;
    connect(&rig.comm, &cComm::OnComm, this, [&] {
        onCommAt = clock.elapsed();
        fieldAtOnComm = rig.view.fields.value("PT_T1");
    });
    rig.view.onWrite = [&](const QString &control) {
        // Sending the request blanks the field to a single space. That write must not count as a
        // decode, or decodedAt would lie before OnComm.
        if (control == "PT_T1" && rig.view.fields.value(control) != " ")
            decodedAt = clock.elapsed();
    };

    QVERIFY(rig.link.clickCommand("Command41"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.view.fields.value("PT_T1"), QStringLiteral("25.0"), 5000);
    QVERIFY(onCommAt >= 0);
    QCOMPARE(fieldAtOnComm, QStringLiteral(" "));
    QVERIFY2(decodedAt - onCommAt >= MinWait,
             qPrintable(QStringLiteral("decoded %1 ms after OnComm").arg(decodedAt - onCommAt)));
    QCOMPARE(rig.view.monitor,
             rig.sentLog("01 03 00 28 00 01 04 02") + Rig::receivedLog(hexText(GoodReply)));
    QVERIFY(!rig.timer1.isActive());
}

// A reply in two bursts: each OnComm restarts the wait, and the whole reply is
// decoded once, a full wait after the second.
void TestReplyWait::laterBurstMovesDecodeOut()
{
    Rig rig;
    QVERIFY(rig.open());
    // Setting the kind by hand instead of clicking leaves no sent line in the monitor, so the log
    // holds only what the decode adds.
    rig.link.RequestKind = 22;
    QSignalSpy ticks(&rig.timer1, &QTimer::timeout);
    QElapsedTimer clock;
    clock.start();
    qint64 decodedAt = -1;
    rig.view.onWrite = [&](const QString &) { decodedAt = clock.elapsed(); };

    rig.burst(hex("01 03 02"));
    const qint64 firstOnComm = clock.elapsed();
    QVERIFY(rig.timer1.isActive());

    qint64 secondOnComm = -1;
    // 150 ms is half of the 300 ms wait, so the rest of the reply arrives while the first wait is
    // still running.
    QTimer::singleShot(150, Qt::PreciseTimer, this, [&] {
        rig.burst(hex("00 FA 38 07"));
        secondOnComm = clock.elapsed();
    });
    QTRY_COMPARE_WITH_TIMEOUT(rig.view.fields.value("PT_T1"), QStringLiteral("25.0"), 5000);
    QVERIFY(secondOnComm >= 150);
    QVERIFY2(decodedAt - secondOnComm >= MinWait,
             qPrintable(QStringLiteral("decoded %1 ms after the second OnComm")
                                .arg(decodedAt - secondOnComm)));
    // Counted from the first burst the decode comes after at least 150 + 280 = 430 ms. A wait that
    // was not restarted would end near 300 ms, with the tick taking whatever had arrived by then.
    QVERIFY(decodedAt - firstOnComm >= 150 + MinWait);
    QCOMPARE(ticks.size(), 1);
    QCOMPARE(rig.view.monitor.count(QStringLiteral("接收")), 1);
}

void TestReplyWait::twoRepliesInOneWaitAreDropped()
{
    Rig rig;
    QVERIFY(rig.open());
    rig.view.preset({ "Slaveaddr=1" });
    QVERIFY(rig.link.clickCommand("Command41"));
    QSignalSpy ticks(&rig.timer1, &QTimer::timeout);

    rig.burst(GoodReply);
    // Two whole frames of seven bytes lie in the buffer before the tick, which takes all 14 as one
    // reply.
    rig.burst(hex("01 03 02 FF FB B8 37"));
    QVERIFY(ticks.wait(5000));
    QCOMPARE(rig.link.replyBytes().size(), std::size_t(14));
    // The tick empties the receive buffer even when it drops the bytes, so they cannot join the
    // next reply.
    QCOMPARE(rig.comm.DataLen(), 0);
    QCOMPARE(rig.view.fields.value("PT_T1"), QStringLiteral(" "));
    QCOMPARE(rig.view.monitor, rig.sentLog("01 03 00 28 00 01 04 02"));
}

void TestReplyWait::badCrcDroppedWithoutLogLine()
{
    Rig rig;
    QVERIFY(rig.open());
    rig.view.preset({ "Slaveaddr=1" });
    QVERIFY(rig.link.clickCommand("Command41"));
    QSignalSpy ticks(&rig.timer1, &QTimer::timeout);

    // The data byte is FB, but 38 07 is the CRC for FA.
    rig.burst(hex("01 03 02 00 FB 38 07"));
    QVERIFY(ticks.wait(5000));
    QCOMPARE(hexText(rig.link.replyBytes()), QStringLiteral("01 03 02 00 FB 38 07"));
    QCOMPARE(rig.view.fields.value("PT_T1"), QStringLiteral(" "));
    QCOMPARE(rig.view.monitor, rig.sentLog("01 03 00 28 00 01 04 02"));
    QVERIFY(rig.boxes.shown.isEmpty());
}

void TestReplyWait::ignoredWhileKindIsMinusOne()
{
    Rig rig;
    QVERIFY(rig.open());
    rig.view.preset({ "Slaveaddr=1" });
    QVERIFY(rig.link.clickCommand("Command41"));
    rig.link.RequestKind = -1; // as detection sets it
    rig.view.changes.clear();

    rig.burst(GoodReply);
    QVERIFY(!rig.timer1.isActive());
    // Called directly, without the timer, the parser must also leave the seven bytes in the buffer
    // for detection to read.
    rig.link.ParseResponse();
    QCOMPARE(rig.comm.DataLen(), 7);

    // Detection drives Timer1 itself; the link's tick handler only stops it.
    QSignalSpy ticks(&rig.timer1, &QTimer::timeout);
    rig.timer1.setInterval(10);
    rig.timer1.start();
    QVERIFY(ticks.wait(5000));
    QVERIFY(!rig.timer1.isActive());
    QCOMPARE(rig.comm.DataLen(), 7);
    QCOMPARE(rig.view.changes, QStringList());
    QCOMPARE(rig.view.monitor, rig.sentLog("01 03 00 28 00 01 04 02"));
    QCOMPARE(rig.link.RequestKind, -1);
}

// The window attaches first; a later subscriber (the detector) sees Timer1
// already stopped by the link's handler on the same tick.
void TestReplyWait::linkRunsFirstOnTimer1()
{
    Rig rig;
    QVERIFY(rig.open());
    rig.link.RequestKind = -1;
    int seen = 0;
    bool activeWhenSeen = true;
    // Qt calls slots in the order they were connected, and this one is connected after the Rig has
    // attached the link.
    connect(&rig.timer1, &QTimer::timeout, this, [&] {
        ++seen;
        activeWhenSeen = rig.timer1.isActive();
    });
    rig.timer1.setInterval(10);
    rig.timer1.start();
    QTRY_COMPARE_WITH_TIMEOUT(seen, 1, 5000);
    QVERIFY(!activeWhenSeen);
}

int runReplyWaitTests(int argc, char **argv)
{
    TestReplyWait t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_timing.moc"
