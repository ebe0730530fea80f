// Reading a whole line against the simulator's stations: every module in order at
// its own station, limits applied, a silent module told while the others are read.
#include "SimHarness.h"
#include "client/line/LinePoll.h"
#include "protocol/RegisterMap.h"

#include <QtTest>

using namespace client;

namespace {

// Modules keep the order of the list, so indexes 0 to 3 are stations 1, 2, 7 and 5. The tests
// start the simulator with stations 1, 2 and 5, which leaves index 2 without an answer; the 150 ms
// timeout keeps that wait short against the tests' 5000 ms.
Line lineOn(const QString &device)
{
    Line line;
    line.link.port = device;
    line.link.timeoutMs = 150;
    for (int address : { 1, 2, 7, 5 }) {
        LineModule m;
        m.name = QStringLiteral("M%1").arg(address);
        m.address = address;
        m.channels[0].tag = QStringLiteral("TT-%1").arg(address);
        line.modules.append(m);
    }
    return line;
}

// Channels count from 1 here, so channel 6 asks for register Temperature1 + 5. The value is the
// answer's second word; without one, toInt gives 0. The cast restores the sign of a register
// printed unsigned: 65486 becomes -50.
qint16 simTenths(SimProcess &sim, int station, int channel)
{
    const QString answer = sim.stationCommand(
            station, QStringLiteral("get %1").arg(regmap::Temperature1 + channel - 1));
    return static_cast<qint16>(answer.section(QLatin1Char(' '), 1, 1).toInt());
}

} // namespace

// Each test has its own simulator and client. ReadLine reports through callbacks that write to the
// test's locals, so a test waits in the event loop for the final list before it checks the
// readings.
class TestLinePoll : public QObject
{
    Q_OBJECT
private slots:
    void everyModuleInOrder()
    {
        // The expected temperatures are fetched by separate commands, some before the poll and
        // some after it, so they must not move in between.
        SimProcess sim({ QStringLiteral("--no-line-timing"), QStringLiteral("--freeze"),
                         QStringLiteral("--stations"), QStringLiteral("1,2,5") });
        QVERIFY2(sim.started(), sim.standardError().constData());
        QVERIFY(sim.stationCommand(2, QStringLiteral("fail 3")).startsWith(QLatin1String("ok")));

        Line line = lineOn(sim.link());
        // A high limit just below station 5's reading of channel 1, a low one just
        // above station 1's: both alarm.
        const qint16 five = simTenths(sim, 5, 1);
        const qint16 one = simTenths(sim, 1, 1);
        // Limits are in degrees, readings in tenths: a reading of 215 gives a high limit of 21.4,
        // which 21.5 crosses.
        line.modules[3].channels[0].high = (five - 1) / 10.0;
        line.modules[0].channels[0].low = (one + 1) / 10.0;
        line.modules[0].channels[0].high = 2000;

        ModuleClient client;
        QVERIFY(client.open(line.link).ok());
        QList<int> heard;
        QList<ModuleReading> readings;
        bool finished = false;
        // An empty list of modules asks for the whole line. The first callback runs once per
        // module as it is read, the second once with all the readings.
        ReadLine(
                client, line, {}, [&](const ModuleReading &r) { heard << r.module; },
                [&](QList<ModuleReading> all) {
                    readings = all;
                    finished = true;
                });
        QTRY_VERIFY_WITH_TIMEOUT(finished, 5000);
        QCOMPARE(heard, QList<int>({ 0, 1, 2, 3 }));
        QCOMPARE(readings.size(), 4);

        QVERIFY(readings[0].error.ok());
        QCOMPARE(readings[0].values[0], std::optional<qint16>(one));
        QCOMPARE(readings[0].alarms[0], Alarm::Low);
        QCOMPARE(readings[0].status(), QStringLiteral("alarm: 1 low"));

        QVERIFY(readings[1].error.ok());
        // The array counts from 0, failedChannels() and status() from 1: values[2] is channel 3.
        QVERIFY(!readings[1].values[2]);
        QCOMPARE(readings[1].failedChannels(), QList<int>({ 3 }));
        QCOMPARE(readings[1].status(), QStringLiteral("sensor failed: 3"));
        QCOMPARE(readings[1].values[5], std::optional<qint16>(simTenths(sim, 2, 6)));

        QCOMPARE(readings[2].error.kind, ErrorKind::Timeout);
        QCOMPARE(readings[2].status(), QStringLiteral("timeout"));
        // A module that did not answer has no values, yet none of its sensors counts as failed.
        QVERIFY(readings[2].failedChannels().isEmpty());

        // The module after the silent one is read at its own station.
        QVERIFY(readings[3].error.ok());
        QCOMPARE(readings[3].module, 3);
        QCOMPARE(readings[3].values[0], std::optional<qint16>(five));
        QCOMPARE(readings[3].alarms[0], Alarm::High);
        QCOMPARE(readings[3].values[19], std::optional<qint16>(simTenths(sim, 5, 20)));
    }

    void chosenModulesOnly()
    {
        SimProcess sim({ QStringLiteral("--no-line-timing"), QStringLiteral("--stations"),
                         QStringLiteral("1,2,5") });
        QVERIFY2(sim.started(), sim.standardError().constData());
        const Line line = lineOn(sim.link());
        ModuleClient client;
        QVERIFY(client.open(line.link).ok());
        std::optional<QList<ModuleReading>> readings;
        // Readings come in the order asked for, while module stays the index in the line: the
        // first reading says 3, not 0.
        ReadLine(client, line, { 3, 0 }, {}, [&](QList<ModuleReading> all) { readings = all; });
        QTRY_VERIFY_WITH_TIMEOUT(readings.has_value(), 5000);
        QCOMPARE(readings->size(), 2);
        QCOMPARE(readings->at(0).module, 3);
        QCOMPARE(readings->at(1).module, 0);
        QVERIFY(readings->at(0).error.ok() && readings->at(1).error.ok());
    }

    void cancelEndsTheRound()
    {
        SimProcess sim({ QStringLiteral("--no-line-timing"), QStringLiteral("--stations"),
                         QStringLiteral("1,2,5") });
        QVERIFY2(sim.started(), sim.standardError().constData());
        const Line line = lineOn(sim.link());
        ModuleClient client;
        QVERIFY(client.open(line.link).ok());
        std::optional<QList<ModuleReading>> readings;
        std::function<void()> cancel;
        // The callback holds cancel by reference, and it is filled only when ReadLine returns. So
        // the first reading has to arrive later, from the event loop: calling an empty
        // std::function throws.
        cancel = ReadLine(
                client, line, {}, [&](const ModuleReading &) { cancel(); },
                [&](QList<ModuleReading> all) { readings = all; });
        // A cancelled round still calls the final callback, with the readings made so far.
        QTRY_VERIFY_WITH_TIMEOUT(readings.has_value(), 5000);
        // The first module was read; the round stopped before the next.
        QCOMPARE(readings->size(), 1);
        QVERIFY(readings->at(0).error.ok());
        // The client is free for the next request.
        std::optional<Result<Temperatures>> after;
        client.readTemperatures([&](Result<Temperatures> r) { after = r; });
        QTRY_VERIFY_WITH_TIMEOUT(after.has_value(), 5000);
        QVERIFY(after->ok());
    }
};

QTEST_GUILESS_MAIN(TestLinePoll)
#include "tst_linepoll.moc"
