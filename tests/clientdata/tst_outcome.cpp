// A poll's outcome kept whole: what a poll of a line made of the module's answer
// (values, failed sensors, crossed limits; or the error) is what the recording
// says when read again, by the windows' reader, by the whole-file reader and by
// the summary; every error word the client has reads back as its kind.
#include "client/line/LinePoll.h"
#include "client/records/LineRecording.h"
#include "client/records/RecordingReader.h"
#include "client/records/RecordingStats.h"
#include "client/records/WatchCsv.h"

#include <QTemporaryDir>
#include <QtTest>

#include <ctime>

using namespace client;

Q_DECLARE_METATYPE(client::Error)

namespace {

// A line of one module whose channel 1 has the limits 10.0 to 30.0.
Line lineOfOne()
{
    Line line;
    line.name = QStringLiteral("Kiln");
    line.link.port = QStringLiteral("COM7");
    LineModule m;
    m.name = QStringLiteral("M1");
    m.address = 4;
    m.channels[0].tag = QStringLiteral("TT-101");
    m.channels[0].low = 10.0;
    m.channels[0].high = 30.0;
    m.channels[4].high = 50.0;
    line.modules << m;
    return line;
}

} // namespace

class TestOutcome : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("TZ", "<+01>-1");
        tzset();
    }

    // Each outcome twice in a recording (among others, so that a row cannot pass
    // by being alone): the same outcome, values and alarms read back; the
    // summary counts it.
    void roundTrip_data()
    {
        QTest::addColumn<int>("channel1"); // tenths; -1: CH1's sensor failed
        QTest::addColumn<bool>("ch3Failed");
        QTest::addColumn<Error>("error"); // ok: the module answered
        QTest::addColumn<QString>("status");

        QTest::newRow("ok") << 205 << false << Error() << "ok";
        QTest::newRow("sensor failed") << 205 << true << Error() << "sensor failed: 3";
        QTest::newRow("alarm only") << 305 << false << Error() << "alarm: 1 high";
        QTest::newRow("alarm low only") << 95 << false << Error() << "alarm: 1 low";
        QTest::newRow("sensor failed and alarm")
                << 95 << true << Error() << "sensor failed: 3; alarm: 1 low";
        QTest::newRow("every sensor of a limit failed")
                << -1 << true << Error() << "sensor failed: 1,3";
        QTest::newRow("timeout") << 205 << false << Error(ErrorKind::Timeout) << "timeout";
        QTest::newRow("damaged") << 205 << false << Error::damaged(Damage::Length) << "damaged";
        QTest::newRow("crc") << 205 << false << Error::damaged(Damage::Crc) << "crc";
        QTest::newRow("exception") << 205 << false << Error::exception(4) << "exception 04";
        QTest::newRow("port gone") << 205 << false << Error(ErrorKind::PortGone) << "port gone";
    }

    void roundTrip()
    {
        QFETCH(int, channel1);
        QFETCH(bool, ch3Failed);
        QFETCH(Error, error);
        QFETCH(QString, status);
        const Line line = lineOfOne();

        // The module's answer, as the client gives it, made a reading as a line's
        // poll makes it.
        Temperatures answer;
        for (int c = 0; c < Channels; ++c)
            answer[c] = qint16(200 + c);
        answer[0] = channel1 < 0 ? std::nullopt : std::optional<qint16>(qint16(channel1));
        if (ch3Failed)
            answer[2].reset();
        const Result<Temperatures> result
                = error.ok() ? Result<Temperatures>(answer) : Result<Temperatures>(error);
        const QDateTime t0(QDate(2026, 12, 31), QTime(8, 0));
        const ModuleReading live = MakeReading(line.modules[0], 0, result, t0.addSecs(1));
        QCOMPARE(live.status(), status);
        QCOMPARE(live.isAnswered(), error.ok());

        // Between two plain polls.
        Temperatures plain;
        for (int c = 0; c < Channels; ++c)
            plain[c] = qint16(150 + c);
        const ModuleReading before = MakeReading(line.modules[0], 0, plain, t0);
        ModuleReading again = live;
        again.time = t0.addSecs(2);
        const ModuleReading after = MakeReading(line.modules[0], 0, plain, t0.addSecs(3));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("line.csv"));
        {
            WatchRecorder recorder;
            QVERIFY(recorder.open(path, Rotation::None, {}, RecordingInfoOf(line, {})).ok());
            for (const ModuleReading &r : { before, live, again, after })
                QVERIFY(recorder.append(RowOf(line, r)).ok());
        }

        // The windows' reader, row by row.
        QList<WatchRow> rows;
        const Result<RecordingSummary> read
                = ReadRecording(path, [&](const RecordingRow &row) { rows << row.toWatchRow(); });
        QVERIFY2(read.ok(), qPrintable(read.error.message()));
        QCOMPARE(read.value.skippedLines, 0);
        QCOMPARE(rows.size(), 4);
        for (int i : { 1, 2 }) {
            const WatchRow &back = rows[i];
            QCOMPARE(back.isAnswered(), live.isAnswered());
            QCOMPARE(back.error.kind, live.error.kind);
            QCOMPARE(back.error.exceptionCode, live.error.exceptionCode);
            QCOMPARE(back.values, live.isAnswered() ? live.values : ChannelValues {});
            QCOMPARE(back.alarms, live.alarms);
            QCOMPARE(back.failedChannels(), live.failedChannels());
            QCOMPARE(back.alarmChannels(), live.alarmChannels());
            QCOMPARE(back.status(), status);
            QCOMPARE(back.module, QStringLiteral("M1"));
            QCOMPARE(back.station, 4);
        }
        QCOMPARE(rows[0].status(), QStringLiteral("ok"));
        QCOMPARE(rows[3].values, after.values);

        // The whole-file reader says the same.
        const Result<WatchFile> whole = ReadWatchCsv(path);
        QVERIFY(whole.ok());
        QCOMPARE(whole.value.rows.size(), 4);
        QCOMPARE(whole.value.rows[1].status(), status);
        QCOMPARE(whole.value.rows[2].alarms, live.alarms);

        // And the summary counts it: two of the four polls.
        const Result<RecordingStats> stats = ReadRecordingStats(path);
        QVERIFY(stats.ok());
        QCOMPARE(stats.value.channels.size(), Channels);
        const ChannelStats &ch1 = stats.value.channels[0];
        const ChannelStats &ch3 = stats.value.channels[2];
        QCOMPARE(ch1.module, QStringLiteral("M1"));
        QCOMPARE(ch1.station, 4);
        QCOMPARE(ch1.tag, QStringLiteral("TT-101"));
        QCOMPARE(ch1.polls, 4);
        QCOMPARE(ch1.answered, error.ok() ? 4 : 2);
        QCOMPARE(ch1.missed, error.ok() ? 0 : 2);
        QCOMPARE(ch1.sensorFailed, error.ok() && channel1 < 0 ? 2 : 0);
        QCOMPARE(ch3.sensorFailed, error.ok() && ch3Failed ? 2 : 0);
        QCOMPARE(ch1.aboveHigh, live.alarms[0] == Alarm::High ? 2 : 0);
        QCOMPARE(ch1.belowLow, live.alarms[0] == Alarm::Low ? 2 : 0);
        QCOMPARE(ch1.first, std::optional<qint64>(t0.toMSecsSinceEpoch()));
        QCOMPARE(ch1.last, std::optional<qint64>(t0.addSecs(3).toMSecsSinceEpoch()));
        const bool ch1Read = error.ok() && channel1 >= 0;
        QCOMPARE(ch1.lowest,
                 std::optional<qint16>(ch1Read ? std::min<qint16>(150, qint16(channel1))
                                               : qint16(150)));
        QCOMPARE(ch1.highest,
                 std::optional<qint16>(ch1Read ? std::max<qint16>(150, qint16(channel1))
                                               : qint16(150)));
        const double mean = ch1Read ? (150 * 2 + channel1 * 2) / 40.0 : 15.0;
        QCOMPARE(*ch1.mean(), mean);
    }

    // A recording of one module, written as watch writes it: the outcome of each
    // poll read back, and a "reopened" row that is no poll.
    void oneModule()
    {
        ChannelValues values;
        for (int c = 0; c < Channels; ++c)
            values[c] = qint16(-50 + c);
        values[7].reset();
        const QDateTime t0(QDate(2026, 12, 31), QTime(8, 0));
        QList<WatchRow> written {
            WatchRow(t0, PollOutcome::answered(values)),
            WatchRow(t0.addSecs(1), PollOutcome::missed(Error(ErrorKind::PortGone))),
            WatchRow(t0.addSecs(2), {}), WatchRow(t0.addSecs(3), PollOutcome::answered(values))
        };
        written[2].reopened = true;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("one.csv"));
        {
            WatchRecorder recorder;
            RecordingInfo info;
            info.station = 3;
            QVERIFY(recorder.open(path, Rotation::None, {}, info).ok());
            for (const WatchRow &r : written)
                QVERIFY(recorder.append(r).ok());
        }
        const Result<WatchFile> back = ReadWatchCsv(path);
        QVERIFY(back.ok());
        QCOMPARE(back.value.skippedLines, 0);
        QCOMPARE(back.value.rows.size(), 4);
        QCOMPARE(back.value.rows[0].status(), QStringLiteral("sensor failed: 8"));
        QCOMPARE(back.value.rows[0].values, values);
        QCOMPARE(back.value.rows[1].status(), QStringLiteral("port gone"));
        QVERIFY(back.value.rows[2].reopened);
        QCOMPARE(back.value.rows[2].status(), QStringLiteral("reopened"));
        QVERIFY(!back.value.rows[3].reopened);

        const Result<RecordingStats> stats = ReadRecordingStats(path);
        QVERIFY(stats.ok());
        QCOMPARE(stats.value.channels.size(), Channels);
        const ChannelStats &ch8 = stats.value.channels[7];
        QVERIFY(ch8.module.isEmpty());
        QCOMPARE(ch8.station, 3);
        QCOMPARE(ch8.polls, 3); // the reopened row is no poll
        QCOMPARE(ch8.answered, 2);
        QCOMPARE(ch8.missed, 1);
        QCOMPARE(ch8.sensorFailed, 2);
        QVERIFY(!ch8.lowest && !ch8.mean());
        QCOMPARE(stats.value.channels[0].lowest, std::optional<qint16>(-50));
        QCOMPARE(ch8.last, std::optional<qint64>(t0.addSecs(3).toMSecsSinceEpoch()));
    }

    // Every error word of the client reads back as its kind: the writer's words
    // and the reader's are one list.
    void everyErrorWord()
    {
        // Past the last kind, status() says "damaged": so does every kind added later.
        int kinds = 0;
        for (int k = int(ErrorKind::None) + 1;
             ErrorKind(k) == ErrorKind::Damaged || Error(ErrorKind(k)).status() != "damaged";
             ++k, ++kinds) {
            const Error e = ErrorKind(k) == ErrorKind::Exception ? Error::exception(0x42)
                                                                 : Error(ErrorKind(k));
            const PollOutcome missed = PollOutcome::missed(e);
            const std::optional<PollOutcome> back
                    = ParseOutcome(missed.status().toUtf8(), ChannelValues {});
            QVERIFY2(back, qPrintable(missed.status()));
            QCOMPARE(int(back->error.kind), k);
            QCOMPARE(back->error.exceptionCode, e.exceptionCode);
            QCOMPARE(back->status(), missed.status());
        }
        QVERIFY(kinds >= int(ErrorKind::WriteFailed));
    }
};

QTEST_GUILESS_MAIN(TestOutcome)
#include "tst_outcome.moc"
