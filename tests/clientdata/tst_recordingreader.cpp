// The streaming reader of watch recordings: its hand-made time parse against
// QDateTime, the rows of chosen modules of a line, the info lines, rows across
// chunk boundaries, and what it refuses.
#include "client/base/Texts.h"
#include "client/records/RecordingReader.h"
#include "client/records/WatchCsv.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>
#include <sys/stat.h>

using namespace client;

namespace {

// Local time in the tests is UTC+01:00 all year, whatever the machine's zone.
QDateTime local(int h, int m, int s = 0, int ms = 0)
{
    return QDateTime(QDate(2026, 12, 31), QTime(h, m, s, ms));
}

// Answered with base, base + 1, ... in CH1 to CH20; or missed with that error.
WatchRow row(const QDateTime &time, int base, const QString &module = {}, int station = 0,
             ErrorKind missed = ErrorKind::None)
{
    ChannelValues values;
    for (int i = 0; i < Channels; ++i)
        values[i] = static_cast<qint16>(base + i);
    WatchRow r(time,
               missed == ErrorKind::None ? PollOutcome::answered(values)
                                         : PollOutcome::missed(Error(missed)));
    r.module = module;
    r.station = station;
    return r;
}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// What a read gives, held for comparing.
struct Got
{
    QList<WatchRow> rows;
    QList<bool> answered;
};

RecordingRowFn into(Got &got)
{
    return [&got](const RecordingRow &r) {
        got.rows << r.toWatchRow();
        got.answered << r.isAnswered();
    };
}

void compareRows(const QList<WatchRow> &got, const QList<WatchRow> &want)
{
    QCOMPARE(got.size(), want.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        QCOMPARE(got[i].time.toMSecsSinceEpoch(), want[i].time.toMSecsSinceEpoch());
        QCOMPARE(got[i].values, want[i].values);
        QCOMPARE(got[i].alarms, want[i].alarms);
        QCOMPARE(got[i].error.kind, want[i].error.kind);
        QCOMPARE(got[i].reopened, want[i].reopened);
        QCOMPARE(got[i].status(), want[i].status());
        QCOMPARE(got[i].module, want[i].module);
        QCOMPARE(got[i].station, want[i].station);
    }
}

QByteArray lineRecording(const QList<WatchRow> &rows, const RecordingInfo &info)
{
    QByteArray bytes = (InfoLines(info) + CsvHeader(true) + '\n').toUtf8();
    for (const WatchRow &r : rows)
        bytes += CsvLine(r).toUtf8() + '\n';
    return bytes;
}

} // namespace

class TestRecordingReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("TZ", "<+01>-1");
        tzset();
    }

    // The form CsvLine writes is read by hand, to the millisecond QDateTime
    // gives; other forms are left to QDateTime, and the row is read all the same
    // (or skipped where QDateTime does not read it either).
    void fastTime_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("fast");
        QTest::newRow("as written") << QByteArray("2026-12-31T08:00:00.123+01:00") << true;
        QTest::newRow("negative offset, half hour")
                << QByteArray("2026-06-15T23:59:59.999-03:30") << true;
        QTest::newRow("midnight, ms 000") << QByteArray("2026-01-01T00:00:00.000+00:00") << true;
        QTest::newRow("ms 999 before midnight")
                << QByteArray("2026-12-31T23:59:59.999+05:45") << true;
        QTest::newRow("offset crosses the year")
                << QByteArray("2026-12-31T23:30:00.000-12:00") << true;
        QTest::newRow("largest offset") << QByteArray("2027-01-01T00:10:00.000+14:00") << true;
        QTest::newRow("minus zero") << QByteArray("2026-07-01T12:00:00.500-00:00") << true;
        QTest::newRow("leap day") << QByteArray("2024-02-29T12:00:00.001+08:00") << true;
        QTest::newRow("leap century") << QByteArray("2000-02-29T06:07:08.009+01:00") << true;
        QTest::newRow("before the epoch") << QByteArray("1969-12-31T23:59:59.999+00:00") << true;
        QTest::newRow("an hour DST skips, given with its offset")
                << QByteArray("2026-03-29T02:30:00.000+01:00") << true;
        QTest::newRow("no milliseconds") << QByteArray("2026-12-31T08:00:00+01:00") << false;
        QTest::newRow("Z") << QByteArray("2026-12-31T08:00:00.123Z") << false;
        QTest::newRow("no offset: local") << QByteArray("2026-12-31T08:00:00.123") << false;
        QTest::newRow("not in 2100") << QByteArray("2100-02-29T00:00:00.000+00:00") << false;
        QTest::newRow("no 31st of April") << QByteArray("2026-04-31T00:00:00.000+00:00") << false;
        QTest::newRow("month 13") << QByteArray("2026-13-01T00:00:00.000+00:00") << false;
        QTest::newRow("minute 60") << QByteArray("2026-12-31T08:60:00.000+01:00") << false;
        QTest::newRow("a letter") << QByteArray("2026-12-31T08:0x:00.000+01:00") << false;
        QTest::newRow("offset minute 75") << QByteArray("2026-12-31T08:00:00.000+01:75") << false;
    }

    void fastTime()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, fast);
        const QDateTime qt = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
        int offset = -1;
        const std::optional<qint64> msecs = FastIsoMsecs(text, &offset);
        QCOMPARE(msecs.has_value(), fast);
        if (msecs) {
            QVERIFY(qt.isValid());
            QCOMPARE(*msecs, qt.toMSecsSinceEpoch());
            QCOMPARE(offset, qt.offsetFromUtc());
        }
        // In a row: read the fast way or the slow way, or skipped.
        QByteArray content
                = CsvHeader().toUtf8() + '\n' + text + QByteArray(Channels + 1, ',') + "timeout\n";
        Got got;
        const Result<RecordingSummary> read = ParseRecording(content, into(got));
        QVERIFY(read.ok());
        QCOMPARE(read.value.rows, qt.isValid() ? 1 : 0);
        QCOMPARE(read.value.skippedLines, qt.isValid() ? 0 : 1);
        if (qt.isValid()) {
            QCOMPARE(got.rows[0].time.toMSecsSinceEpoch(), qt.toMSecsSinceEpoch());
            QCOMPARE(got.rows[0].time.offsetFromUtc(), qt.offsetFromUtc()); // as written
        }
    }

    // Times all over the calendar and every offset quarter hour, as LocalIsoTime
    // writes them: the same msecs as QDateTime.
    void fastTimeSweep()
    {
        QRandomGenerator random(2410);
        for (int i = 0; i < 20000; ++i) {
            const qint64 msecs
                    = qint64(random.bounded(qint64(-2'000'000'000), qint64(2'000'000'000))) * 1000
                    + random.bounded(1000) + qint64(random.bounded(-3, 3)) * 4'000'000'000'000;
            const int offset = (random.bounded(-48, 57)) * 15 * 60;
            const QDateTime t = QDateTime::fromMSecsSinceEpoch(msecs, Qt::OffsetFromUTC, offset);
            const QByteArray text = t.toString(Qt::ISODateWithMs).toLatin1();
            if (text.size() != 29) // a year of other than four digits, or "Z"
                continue;
            const std::optional<qint64> fast = FastIsoMsecs(text);
            QVERIFY2(fast, text.constData());
            QCOMPARE(*fast, msecs);
        }
        // And the writer's own form, in this zone.
        for (int i = 0; i < 2000; ++i) {
            const qint64 msecs
                    = qint64(random.bounded(qint64(0), qint64(2'000'000'000))) * 1000 + i % 1000;
            const QByteArray text = LocalIsoTime(QDateTime::fromMSecsSinceEpoch(msecs)).toLatin1();
            QCOMPARE(FastIsoMsecs(text), std::optional<qint64>(msecs));
        }
    }

    // Values and statuses the writer writes and others written by hand: the same
    // as the slow reading makes of them.
    void cells_data()
    {
        QTest::addColumn<QByteArray>("value"); // CH1's cell
        QTest::addColumn<QByteArray>("status"); // as written
        QTest::addColumn<int>("tenths"); // -1000000: a gap
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("statusText");
        QTest::newRow("written") << QByteArray("-12.3") << QByteArray("ok") << -123 << true << "ok";
        QTest::newRow("lowest") << QByteArray("-3276.8") << QByteArray("ok") << -32768 << true
                                << "ok";
        QTest::newRow("highest") << QByteArray("3276.7") << QByteArray("ok") << 32767 << true
                                 << "ok";
        QTest::newRow("sensor failed, quoted")
                << QByteArray("") << QByteArray("\"sensor failed: 1\"") << -1000000 << true
                << "sensor failed: 1";
        QTest::newRow("alarmed, quoted")
                << QByteArray("-12.3") << QByteArray("\"alarm: 1 low, 2 high\"") << -123 << true
                << "alarm: 1 low, 2 high";
        QTest::newRow("missed") << QByteArray("") << QByteArray("timeout") << -1000000 << false
                                << "timeout";
        QTest::newRow("spaces") << QByteArray(" 25.0 ") << QByteArray(" ok ") << 250 << true
                                << "ok";
        QTest::newRow("exponent") << QByteArray("2.5e1") << QByteArray("ok") << 250 << true << "ok";
        QTest::newRow("leading zeros")
                << QByteArray("007.5") << QByteArray("ok") << 75 << true << "ok";
        QTest::newRow("many leading zeros")
                << QByteArray("0000000000012.5") << QByteArray("ok") << 125 << true << "ok";
        QTest::newRow("two decimals")
                << QByteArray("12.34") << QByteArray("ok") << 123 << true << "ok";
        QTest::newRow("no decimals") << QByteArray("25") << QByteArray("ok") << 250 << true << "ok";
        // Not a poll's outcome: not read, however it is quoted.
        QTest::newRow("quote in a status")
                << QByteArray("1.0") << QByteArray("\"say \"\"hi\"\"\"") << 10 << false << "";
        QTest::newRow("non-ASCII space after the status")
                << QByteArray("") << QByteArray("timeout\u3000") << -1000000 << false << "timeout";
    }

    void cells()
    {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, status);
        QFETCH(int, tenths);
        QFETCH(bool, answered);
        QFETCH(QString, statusText);
        // The other channels: a value in an answered poll, none in a missed one.
        const QByteArray rest = QByteArray(answered ? ",1.0" : ",").repeated(Channels - 1);
        const QByteArray content = CsvHeader().toUtf8() + "\n2026-12-31T08:00:00.000+01:00," + value
                + rest + ',' + status + '\n';
        Got got;
        const Result<RecordingSummary> read = ParseRecording(content, into(got));
        QVERIFY(read.ok());
        if (statusText.isEmpty()) {
            QCOMPARE(read.value.skippedLines, 1);
            QCOMPARE(got.rows.size(), 0);
            return;
        }
        QCOMPARE(read.value.skippedLines, 0);
        QCOMPARE(got.rows.size(), 1);
        QCOMPARE(got.rows[0].values[0],
                 tenths == -1000000 ? std::nullopt : std::optional<qint16>(qint16(tenths)));
        QCOMPARE(got.answered[0], answered);
        QCOMPARE(got.rows[0].status(), statusText);
    }

    // Chosen modules of a line: their rows alone, in order, at their stations;
    // every module listed; a damaged row counted only where it is looked at.
    void modules_data()
    {
        QTest::addColumn<QStringList>("asked"); // "*": every row
        QTest::addColumn<QStringList>("want"); // modules of the rows given, in order
        QTest::addColumn<int>("skipped");
        QTest::newRow("every row") << QStringList { "*" }
                                   << QStringList { "A", "K2,C", "窑2", "A", "K2,C", "窑2" } << 2;
        QTest::newRow("one") << QStringList { "窑2" } << QStringList { "窑2", "窑2" } << 0;
        QTest::newRow("a quoted name")
                << QStringList { "K2,C" } << QStringList { "K2,C", "K2,C" } << 1;
        QTest::newRow("two") << QStringList { "A", "窑2" } << QStringList { "A", "窑2", "A", "窑2" }
                             << 1;
        QTest::newRow("none: the modules only") << QStringList {} << QStringList {} << 0;
        QTest::newRow("one not there") << QStringList { "Z" } << QStringList {} << 0;
    }

    void modules()
    {
        QFETCH(QStringList, asked);
        QFETCH(QStringList, want);
        QFETCH(int, skipped);
        QList<WatchRow> rows;
        const QStringList names { "A", "K2,C", "窑2" };
        for (int i = 0; i < 6; ++i)
            rows << row(local(8, 0, i), 10 * i, names[i % 3], 3 + i % 3,
                        i == 4 ? ErrorKind::Timeout : ErrorKind::None);
        RecordingInfo info;
        info.line = true;
        QByteArray content = lineRecording(rows, info);
        // Damaged rows of A and of K2,C, after each has a good row.
        content += "2026-12-31T08:00:09.000+01:00,A,3,1,2\n";
        content += "2026-12-31T08:00:09.000+01:00,\"K2,C\",4,bad\n";
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("line.csv"));
        QVERIFY(write(path, content));

        RecordingReadOptions options;
        if (asked != QStringList { "*" })
            options.modules = asked;
        Got got;
        const Result<RecordingSummary> read = ReadRecording(path, into(got), options);
        QVERIFY2(read.ok(), qPrintable(read.error.detail));
        QList<WatchRow> expected;
        for (const WatchRow &r : rows)
            if (!options.modules || asked.contains(r.module))
                expected << r;
        compareRows(got.rows, expected);
        QStringList modulesGot;
        for (const WatchRow &r : got.rows)
            modulesGot << r.module;
        QCOMPARE(modulesGot, want);
        QCOMPARE(read.value.rows, want.size());
        QCOMPARE(read.value.skippedLines, skipped);
        QVERIFY(read.value.info.line);
        const QList<RecordingModule> listed { { "A", 3 }, { "K2,C", 4 }, { "窑2", 5 } };
        QCOMPARE(read.value.modules, listed);
        for (int i = 0; i < got.rows.size(); ++i)
            QCOMPARE(got.answered[i], got.rows[i].status() == QLatin1String("ok"));
    }

    // A recording of one module gives all its rows, whichever modules are asked.
    void moduleRecordingIgnoresTheChoice()
    {
        const QByteArray content = (CsvHeader() + '\n' + CsvLine(row(local(8, 0), 1)) + '\n'
                                    + CsvLine(row(local(8, 1), 2)) + '\n')
                                           .toUtf8();
        RecordingReadOptions options;
        options.modules = QStringList { "A" };
        Got got;
        const Result<RecordingSummary> read = ParseRecording(content, into(got), options);
        QVERIFY(read.ok());
        QCOMPARE(got.rows.size(), 2);
        QVERIFY(read.value.modules.isEmpty());
        QVERIFY(!read.value.info.line);
    }

    // The info of the last block of info lines, whatever the rows around it.
    void infoLines()
    {
        RecordingInfo first;
        first.line = true;
        first.lineName = QStringLiteral("Kiln 2");
        first.port = QStringLiteral("COM7, 19200 bit/s 8E1");
        first.tags = { { "A", "1=TT-101", "20=TT, 120" }, { "窑2", "3=温度" } };
        RecordingInfo second = first;
        second.hardwareId = 0xBEEF;
        second.tags.removeLast();
        QByteArray content = lineRecording({ row(local(8, 0), 1, "A", 1) }, first);
        content += InfoLines(second).toUtf8() + CsvLine(row(local(8, 1), 1, "A", 1)).toUtf8()
                + "\n# a comment, said nothing\n";
        Got got;
        Result<RecordingSummary> read = ParseRecording(content, into(got));
        QVERIFY(read.ok());
        QCOMPARE(got.rows.size(), 2);
        // The comment after the rows is a block of its own that says nothing.
        RecordingInfo none;
        none.line = true;
        QCOMPARE(read.value.info, none);
        content.chop(int(qstrlen("# a comment, said nothing\n")));
        read = ParseRecording(content, into(got));
        QVERIFY(read.ok());
        QCOMPARE(read.value.info, second);
        content = lineRecording({}, first);
        read = ParseRecording(content, into(got));
        QVERIFY(read.ok());
        QCOMPARE(read.value.info, first);
    }

    // A file read a few bytes at a time reads as the whole of it in memory: rows
    // split across chunks, quoted statuses, a row without its line end at the
    // end, a byte order mark across the first chunk.
    void chunkBoundaries_data()
    {
        QTest::addColumn<int>("chunk");
        for (int chunk : { 1, 2, 3, 7, 64, 151, 4096, 1 << 20 })
            QTest::newRow(qPrintable(QString::number(chunk))) << chunk;
    }

    void chunkBoundaries()
    {
        QFETCH(int, chunk);
        RecordingInfo info;
        info.station = 5;
        info.port = QStringLiteral("COM7");
        QByteArray content = "\xEF\xBB\xBF" + (InfoLines(info) + CsvHeader() + "\r\n").toUtf8();
        QList<WatchRow> rows;
        for (int i = 0; i < 40; ++i) {
            WatchRow r = row(local(9, i / 60, i % 60, i * 7), i * 13 - 200);
            if (i % 9 == 4) {
                r.alarms[0] = Alarm::High;
                r.alarms[5] = Alarm::Low;
            }
            if (i % 11 == 5) {
                r.values[2].reset();
                r.values[8].reset();
            }
            if (i % 13 == 6)
                r = WatchRow(r.time, PollOutcome::missed(Error::exception(4)));
            rows << r;
            content += CsvLine(r).toUtf8() + (i % 2 ? "\n" : "\r\n");
            if (i == 20)
                content += "2026-12-31T09:00:20.000+01:00,1,2,3\n"; // damaged
        }
        content.chop(1); // the last row without its line end

        Got whole;
        const Result<RecordingSummary> inMemory = ParseRecording(content, into(whole));
        QVERIFY(inMemory.ok());
        compareRows(whole.rows, rows);
        QCOMPARE(inMemory.value.skippedLines, 1);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rec.csv"));
        QVERIFY(write(path, content));
        RecordingReadOptions options;
        options.chunkBytes = chunk;
        Got got;
        const Result<RecordingSummary> read = ReadRecording(path, into(got), options);
        QVERIFY2(read.ok(), qPrintable(read.error.detail));
        compareRows(got.rows, rows);
        QCOMPARE(got.answered, whole.answered);
        QCOMPARE(read.value.skippedLines, 1);
        QCOMPARE(read.value.info, inMemory.value.info);
        QCOMPARE(read.value.info.station, std::optional<int>(5));
        QCOMPARE(read.value.bytes, content.size());
    }

    // A line longer than a reader holds is passed over, counted; the rows after
    // it read; in memory is the same.
    void overlongLine()
    {
        const QByteArray good = CsvLine(row(local(8, 0), 1)).toUtf8() + '\n';
        const QByteArray content = CsvHeader().toUtf8() + '\n' + good + QByteArray(3 << 20, 'x')
                + '\n' + good + good;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("long.csv"));
        QVERIFY(write(path, content));
        RecordingReadOptions options;
        options.chunkBytes = 65536;
        const Result<RecordingSummary> read = ReadRecording(path, {}, options);
        QVERIFY(read.ok());
        QCOMPARE(read.value.rows, 3);
        QCOMPARE(read.value.skippedLines, 1);
        const Result<RecordingSummary> inMemory = ParseRecording(content, {});
        QVERIFY(inMemory.ok());
        QCOMPARE(inMemory.value.rows, 3);
        QCOMPARE(inMemory.value.skippedLines, 1);
    }

    // What is refused: no header (whatever the chunk), over the size asked, not
    // a regular file; a FIFO without blocking.
    void refused()
    {
        QTemporaryDir dir;
        const QString noHeader = dir.filePath(QStringLiteral("rows.csv"));
        const QByteArray row1 = CsvLine(row(local(8, 0), 1)).toUtf8() + '\n';
        QVERIFY(write(noHeader, "# station: 5\n" + row1 + CsvHeader().toUtf8() + '\n' + row1));
        int calls = 0;
        const RecordingRowFn count = [&](const RecordingRow &) { ++calls; };
        for (qsizetype chunk : { qsizetype(5), qsizetype(1) << 20 }) {
            RecordingReadOptions options;
            options.chunkBytes = chunk;
            const Result<RecordingSummary> read = ReadRecording(noHeader, count, options);
            QVERIFY(!read.ok());
            QCOMPARE(read.error.kind, ErrorKind::BadInput);
            QVERIFY2(read.error.detail.contains(noHeader)
                             && read.error.detail.contains("not a watch recording"),
                     qPrintable(read.error.detail));
        }
        QCOMPARE(calls, 0);
        const QString empty = dir.filePath(QStringLiteral("empty.csv"));
        QVERIFY(write(empty, {}));
        QVERIFY(!ReadRecording(empty, count).ok());

        const QString good = dir.filePath(QStringLiteral("good.csv"));
        QVERIFY(write(good, CsvHeader().toUtf8() + '\n' + row1));
        RecordingReadOptions small;
        small.maxBytes = 100;
        const Result<RecordingSummary> large = ReadRecording(good, count, small);
        QVERIFY(!large.ok());
        QVERIFY(large.error.detail.contains(QStringLiteral("too large")));
        QVERIFY(ReadRecording(good, count).ok());
        QCOMPARE(calls, 1);

        QVERIFY(!ReadRecording(dir.filePath(QStringLiteral("absent.csv")), count).ok());
        QVERIFY(!ReadRecording(dir.path(), count).ok());
        // A pipe with no writer would hold the reading for ever.
        const QString fifo = dir.filePath(QStringLiteral("fifo.csv"));
        QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
        const Result<RecordingSummary> pipe = ReadRecording(fifo, count);
        QVERIFY(!pipe.ok());
        QVERIFY(pipe.error.detail.contains(QStringLiteral("not a regular file")));
    }
};

QTEST_GUILESS_MAIN(TestRecordingReader)
#include "tst_recordingreader.moc"
