// The watch recording: its rows, the recorder's files and the reader.
#include "client/base/FileSync.h"
#include "client/records/WatchCsv.h"

#include <QElapsedTimer>
#include <QThread>

#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <ctime>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace client;

namespace {

// Local time in the tests is UTC+01:00 all year, whatever the machine's zone.
QDateTime local(int month, int day, int h, int m, int s = 0, int ms = 0, int year = 2026)
{
    // The zone comes from the TZ that initTestCase sets, so a time made before that slot runs
    // would take the machine's zone. The year stands last, behind the milliseconds: local(1, 1, 0,
    // 0, 1, 0, 2027) is one second past midnight on 1 January 2027.
    return QDateTime(QDate(year, month, day), QTime(h, m, s, ms));
}

// Answered with base, base + 1, ... in CH1 to CH20; or missed with that error.
WatchRow row(const QDateTime &time, int base, ErrorKind missed = ErrorKind::None)
{
    // Values are tenths of a degree. A base of 200 gives 20.0 in CH1 and 21.9 in CH20; a base of
    // -40 starts at -4.0, so one small number yields twenty distinct cells and a shifted column
    // shows up.
    ChannelValues values;
    for (int i = 0; i < Channels; ++i)
        values[i] = static_cast<qint16>(base + i);
    // With an error given, base has no effect: the outcome is built from the error alone and the
    // values above are dropped.
    return WatchRow(time,
                    missed == ErrorKind::None ? PollOutcome::answered(values)
                                              : PollOutcome::missed(Error(missed)));
}

// A file that cannot be opened gives the same empty array as an empty file, so callers compare
// against content they know is not empty, or count what they expect to find.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Compares what both kinds of recording share; module and station are left to the callers that
// write them. A failing check in here returns from this helper alone: the test is marked failed,
// but its caller carries on with the next statement.
void compareRows(const QList<WatchRow> &got, const QList<WatchRow> &want)
{
    // The sizes must agree before the loop, which indexes both lists by the length of the first.
    QCOMPARE(got.size(), want.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        // Compared as instants, so it does not matter whether a time is held as local time, UTC or
        // a fixed offset. The milliseconds count too: the first row of writeAppendRead is 1 ms
        // past the second.
        QCOMPARE(got[i].time.toMSecsSinceEpoch(), want[i].time.toMSecsSinceEpoch());
        QCOMPARE(got[i].values, want[i].values);
        QCOMPARE(got[i].alarms, want[i].alarms);
        QCOMPARE(got[i].error.kind, want[i].error.kind);
        // The status is derived text, checked besides the fields so that a row read back also
        // describes itself in the same words.
        QCOMPARE(got[i].status(), want[i].status());
    }
}

} // namespace

// Qt Test runs the private slots in the order declared, initTestCase before all others, and calls
// a slot once per row of the table its _data twin builds. The tests share no members, but they do
// share the process: its time zone, default locale, signal handlers and file size limit. A test
// that changes one of these has to put it back before a check can return early.
class TestWatchCsv : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void line();
    void negativeOffset();
    void writeAppendRead();
    void syncedAtMostOnceAPeriod();
    void infoLines();
    void linkInfo_data();
    void linkInfo();
    void lineRecording();
    void appendsAfterLongInfo_data();
    void appendsAfterLongInfo();
    void refusesAForeignFile();
    void cutRowDoesNotSwallowTheNext();
    void rowTakenInPartIsCutOff();
    void unwritable_data();
    void unwritable();
    void rotation_data();
    void rotation();
    void parse_data();
    void parse();
    void bounded();
    void quotedCells();
    void sensorFailedStatus_data();
    void sensorFailedStatus();
};

// Fixes the process-wide settings on which the expected texts depend. It must run before any local
// time is made, the tables of the _data slots included.
void TestWatchCsv::initTestCase()
{
    // POSIX counts the offset westwards, so the sign is the reverse of the usual one: "<+01>-1" is
    // a zone named +01 that lies one hour ahead of UTC. No daylight saving rule follows, so it
    // holds all year.
    qputenv("TZ", "<+01>-1");
    // Makes the C library take up the changed variable; setting the environment alone does not
    // promise that.
    tzset();
    // A decimal comma in the user's language never reaches the file.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

// Pins the text of one row cell by cell, at the edges of the value range, then the text of a
// missed poll built from the same values.
void TestWatchCsv::line()
{
    // 22 columns: the time, twenty channels and the status.
    QCOMPARE(CsvHeader().split(QLatin1Char(',')).size(), 22);
    QVERIFY(CsvHeader().startsWith(QStringLiteral("time,CH1,CH2,")));
    QVERIFY(CsvHeader().endsWith(QStringLiteral(",CH20,status")));

    ChannelValues values;
    for (int c = 0; c < Channels; ++c)
        values[c] = qint16(c * 10);
    // Channel indexes start at 0 and the cells at the time, so values[2] is CH3 and lands in
    // cells[3]. The loop above has filled it with 20, which makes the empty cell the work of the
    // reset.
    values[2].reset();
    values[0] = 253;
    // Between 0 and -1 degree the whole part is 0, and -5 / 10 in integers loses the sign. The
    // cell has to read -0.5, not 0.5.
    values[1] = -5;
    values[3] = 0;
    // The two ends of the 16-bit range, where negating or rounding the number in 16 bits would
    // overflow.
    values[4] = -32768;
    values[19] = 32767;
    // Given in UTC, an hour behind the tests' local time: 07:00:00.123 must come out as
    // 08:00:00.123+01:00, converted and with its milliseconds.
    const WatchRow r(QDateTime(QDate(2026, 12, 31), QTime(7, 0, 0, 123), QTimeZone::utc()),
                     PollOutcome::answered(values));
    // A plain split is enough here because one failed sensor puts no comma in the status. With
    // two, as in "3,7", the status is quoted and a split would break it.
    const QStringList cells = CsvLine(r).split(QLatin1Char(','));
    QCOMPARE(cells.size(), 22);
    QCOMPARE(cells[0], QStringLiteral("2026-12-31T08:00:00.123+01:00"));
    QCOMPARE(cells[1], QStringLiteral("25.3"));
    QCOMPARE(cells[2], QStringLiteral("-0.5"));
    QCOMPARE(cells[3], QString()); // failed sensor
    QCOMPARE(cells[4], QStringLiteral("0.0"));
    QCOMPARE(cells[5], QStringLiteral("-3276.8"));
    QCOMPARE(cells[20], QStringLiteral("3276.7"));
    QCOMPARE(cells[21], QStringLiteral("sensor failed: 3"));

    // A missed poll: every temperature empty, the reason in the status; values
    // it may hold are not the module's answer and are not written.
    PollOutcome refused = PollOutcome::missed(Error::exception(2));
    refused.values = values;
    const QStringList gap = CsvLine(WatchRow(r.time, refused)).split(QLatin1Char(','));
    // A gap keeps the full number of columns, so the status stays in the last one.
    QCOMPARE(gap.size(), 22);
    for (int i = 1; i <= 20; ++i)
        QVERIFY(gap[i].isEmpty());
    QCOMPARE(gap[21], QStringLiteral("exception 02"));
}

// Covers an offset that is negative and not a whole hour, where the sign, hours and minutes must
// each be written correctly.
void TestWatchCsv::negativeOffset()
{
    // Kept so that the tests after this one get back the zone set in initTestCase.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "<-0330>3:30");
    tzset();
    // 12:00:00.005 UTC less three and a half hours is 08:30:00.005. The outcome is left at its
    // default because the time cell alone is looked at.
    const WatchRow r(QDateTime(QDate(2026, 6, 1), QTime(12, 0, 0, 5), QTimeZone::utc()), {});
    const QString cell = CsvLine(r).section(QLatin1Char(','), 0, 0);
    // Restored before the check, since a failing QCOMPARE returns at once and would leave the
    // later tests in the wrong zone.
    qputenv("TZ", zone);
    tzset();
    QCOMPARE(cell, QStringLiteral("2026-06-01T08:30:00.005-03:30"));
}

// Takes rows through two recorders and back: the first makes the file, the second adds to it, and
// the reader must return all five as they were, with failed sensor, alarms and missed poll.
void TestWatchCsv::writeAppendRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cabinet.csv"));
    QList<WatchRow> rows { row(local(12, 31, 8, 0, 0, 1), 200), row(local(12, 31, 8, 0, 1), -40),
                           row(local(12, 31, 8, 0, 2), 0, ErrorKind::Timeout) };
    // CH7 becomes a failed sensor, and CH1 and CH20 carry alarms. The file has no column for
    // alarms, so they survive by way of the status cell, which here has to hold both kinds of
    // remark.
    rows[1].values[6].reset();
    rows[1].alarms[0] = Alarm::Low;
    rows[1].alarms[19] = Alarm::High;

    WatchRecorder rec;
    QVERIFY(rec.open(path).ok());
    QVERIFY(rec.isOpen());
    QCOMPARE(rec.currentPath(), path);
    for (const WatchRow &r : rows)
        QVERIFY(rec.append(r).ok());
    QCOMPARE(rec.rowsWritten(), 3);
    // Flushed row by row: the file holds them before the recorder closes.
    const Result<WatchFile> early = ReadWatchCsv(path);
    QVERIFY(early.ok());
    QCOMPARE(early.value.rows.size(), 3);
    rec.close();
    QVERIFY(!rec.isOpen());

    WatchRecorder again;
    QVERIFY(again.open(path).ok());
    rows << row(local(12, 31, 9, 0), 300) << row(local(12, 31, 9, 1), 301);
    QVERIFY(again.append(rows[3]).ok());
    QVERIFY(again.append(rows[4]).ok());
    // The count belongs to the recorder, not to the file: 2 here, although the file now holds five
    // rows.
    QCOMPARE(again.rowsWritten(), 2);
    again.close();

    const QByteArray content = readAll(path);
    QCOMPARE(content.count("time,CH1"), 1); // the header only when the file is new
    const Result<WatchFile> file = ReadWatchCsv(path);
    QVERIFY2(file.ok(), qPrintable(file.error.detail));
    QCOMPARE(file.value.skippedLines, 0);
    compareRows(file.value.rows, rows);
}

// The rows reach the disk within a period of their write, and the disk is asked
// at most once a period however fast the rows come: a row a millisecond for
// half a second is a handful of syncs, not hundreds.
void TestWatchCsv::syncedAtMostOnceAPeriod()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("rows.csv")));
    // Unbuffered, so that each write goes straight to the operating system. A sync covers what the
    // system holds, not bytes still waiting in a QFile buffer.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    constexpr int PeriodMs = 100;
    PeriodicSync sync { std::chrono::milliseconds(PeriodMs) };
    sync.attach(file);
    QElapsedTimer clock;
    clock.start();
    int rows = 0;
    while (clock.elapsed() < 500) {
        QCOMPARE(file.write("row\n"), 4);
        sync.written();
        ++rows;
        QThread::msleep(1);
    }
    // Read before the sync count. A sync that falls between the two readings is covered by the
    // slack in the check below.
    const qint64 elapsed = clock.elapsed();
    const qint64 syncs = sync.syncs();
    // The bound follows the time really taken, not the planned 500 ms, as a loaded machine may
    // overrun. At 500 ms it is 500 / 100 + 2 = 7 syncs, the 2 allowing for those at either end.
    QVERIFY2(syncs <= elapsed / PeriodMs + 2,
             qPrintable(QStringLiteral("%1 syncs for %2 rows in %3 ms")
                                .arg(syncs)
                                .arg(rows)
                                .arg(elapsed)));
    // Shows that the bound meant something: at 500 ms there must be more than 14 rows, so a sync
    // for each row could not have passed.
    QVERIFY(rows > 2 * (elapsed / PeriodMs + 2));
    // A lone row is synced without another write to wake it.
    PeriodicSync lone { std::chrono::milliseconds(PeriodMs) };
    lone.attach(file);
    QCOMPARE(file.write("row\n"), 4);
    lone.written();
    // Waits, with Qt Test's default limit of five seconds, until the count is 1. Nothing is
    // written meanwhile, so the sync has to come from the object's own timing.
    QTRY_COMPARE(lone.syncs(), 1);

    // The recorder syncs its rows so.
    WatchRecorder rec;
    QVERIFY(rec.open(dir.filePath(QStringLiteral("rec.csv"))).ok());
    QVERIFY(rec.append(row(local(12, 31, 8, 0), 1)).ok());
    // The recorder's own period is not set here, so the check asks for a first sync within the
    // five seconds QTRY_VERIFY allows. A longer period would fail it.
    QTRY_VERIFY(rec.syncs() >= 1);
}

// A line's recording: each row names its module and station, the info lines the
// line and the tags (names with a comma or a quote kept), and it is read back as
// it was; a recording of one module is not appended to it, nor it to one.
void TestWatchCsv::lineRecording()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("line.csv"));
    RecordingInfo info;
    // This flag makes it a recording of a line, with the module and station columns and the line's
    // info lines.
    info.line = true;
    info.lineName = QStringLiteral("Kiln 2");
    info.port = QStringLiteral("COM7, 9600 bit/s 8N1");
    // Each list is one module: its name first, then entries of the form channel=tag. The second
    // has a comma and quotes in the name and a comma in the tag, which must not split an entry
    // when read back.
    info.tags = { { QStringLiteral("M1"), QStringLiteral("1=TT-101"), QStringLiteral("20=TT-120") },
                  { QStringLiteral("Oven, \"left\""), QStringLiteral("3=TT,3") } };
    WatchRecorder rec;
    QVERIFY(rec.open(path, Rotation::None, {}, info).ok());
    QList<WatchRow> rows;
    // Rows alternate between M1 at station 1 and the oven at station 7. The fourth is a missed
    // poll, which must still say which module did not answer.
    for (int i = 0; i < 4; ++i) {
        WatchRow r = row(local(12, 31, 8, 0, i), 100 * i,
                         i == 3 ? ErrorKind::Timeout : ErrorKind::None);
        r.module = i % 2 ? QStringLiteral("Oven, \"left\"") : QStringLiteral("M1");
        r.station = i % 2 ? 7 : 1;
        rows << r;
        QVERIFY(rec.append(r).ok());
    }
    rec.close();
    const QByteArrayList lines = readAll(path).split('\n');
    QVERIFY(lines.contains(CsvHeader(true).toUtf8()));
    QVERIFY(CsvHeader(true).startsWith(QStringLiteral("time,module,station,CH1,")));
    QVERIFY(lines.contains("# line: Kiln 2"));

    const Result<WatchFile> file = ReadWatchCsv(path);
    QVERIFY2(file.ok(), qPrintable(file.error.detail));
    QCOMPARE(file.value.skippedLines, 0);
    compareRows(file.value.rows, rows);
    // compareRows leaves out these two fields, so they are checked here.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QCOMPARE(file.value.rows[i].module, rows[i].module);
        QCOMPARE(file.value.rows[i].station, rows[i].station);
    }
    QVERIFY(file.value.info.line);
    QCOMPARE(file.value.info.lineName, info.lineName);
    QCOMPARE(file.value.info.tags, info.tags);

    // The two kinds are not mixed in one file.
    WatchRecorder single;
    // Opened without info, so as a recording of one module: its rows would lack two columns under
    // the header already in the file.
    QCOMPARE(single.open(path).kind, ErrorKind::BadInput);
    const QString one = dir.filePath(QStringLiteral("one.csv"));
    QVERIFY(single.open(one).ok());
    QVERIFY(single.append(row(local(12, 31, 9, 0), 5)).ok());
    single.close();
    WatchRecorder lineOnOne;
    // The same refusal the other way round: rows with a module and station do not fit under a
    // header without them.
    QCOMPARE(lineOnOne.open(one, Rotation::None, {}, info).kind, ErrorKind::BadInput);
    // Read after the refused open, to show that the attempt left the file a recording of one
    // module.
    const Result<WatchFile> plain = ReadWatchCsv(one);
    QVERIFY(plain.ok());
    QVERIFY(!plain.value.info.line);
    QVERIFY(plain.value.rows[0].module.isEmpty());
}

// Follows the info lines through the life of one file: written at the start, not repeated for
// equal info, written again for another module, and again by a second recorder. The reader reports
// the block nearest the end.
void TestWatchCsv::infoLines()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cabinet.csv"));
    RecordingInfo first;
    first.station = 5;
    // 0xBEEF is 48879; the info line gives both spellings.
    first.hardwareId = quint16(0xBEEF);
    first.port = QStringLiteral("COM7, 19200 bit/s 8E1");
    WatchRecorder rec;
    QVERIFY(rec.open(path, Rotation::None, {}, first).ok());
    QVERIFY(rec.append(row(local(12, 31, 8, 0), 200)).ok());
    rec.setInfo(first); // the same: nothing new in the file
    QVERIFY(rec.append(row(local(12, 31, 8, 1), 201)).ok());
    // Three info lines and the header fill the first four lines, so the info stands before the
    // header in a new file.
    QCOMPARE(readAll(path).split('\n').mid(0, 4),
             QByteArrayList({ "# station: 5", "# hardware id: 48879 (0xBEEF)",
                              "# port: COM7, 19200 bit/s 8E1", CsvHeader().toUtf8() }));
    Result<WatchFile> file = ReadWatchCsv(path);
    QVERIFY(file.ok());
    QCOMPARE(file.value.rows.size(), 2);
    QVERIFY(file.value.info == first);

    // Another module from the next row on: its lines come before that row.
    RecordingInfo second;
    // No hardware id is set, so that line must be missing from the new block rather than carried
    // over from the first.
    second.station = 6;
    second.port = QStringLiteral("/dev/ttyUSB0, 9600 bit/s 8N1");
    rec.setInfo(second);
    QVERIFY(rec.append(row(local(12, 31, 8, 2), 202)).ok());
    rec.close();
    // The block and its row are the very end of the file: setInfo may not leave a second header or
    // repeat a row.
    QVERIFY(readAll(path).endsWith("# station: 6\n# port: /dev/ttyUSB0, 9600 bit/s 8N1\n"
                                   + CsvLine(row(local(12, 31, 8, 2), 202)).toUtf8() + '\n'));
    file = ReadWatchCsv(path);
    QVERIFY(file.ok());
    QCOMPARE(file.value.skippedLines, 0);
    QCOMPARE(file.value.rows.size(), 3);
    QVERIFY(file.value.info == second); // the last block alone: no hardware id of the first

    // A file that begins with info lines is one of ours: appended to, not refused.
    WatchRecorder again;
    QVERIFY(again.open(path, Rotation::None, {}, first).ok());
    QVERIFY(again.append(row(local(12, 31, 9, 0), 300)).ok());
    again.close();
    file = ReadWatchCsv(path);
    QVERIFY(file.ok());
    QCOMPARE(file.value.rows.size(), 4);
    // The last block before this append was the second module's. Getting the first one back shows
    // that the new recorder wrote its own info although the file already held some.
    QVERIFY(file.value.info == first);
    QCOMPARE(readAll(path).count("time,CH1"), 1);
}

void TestWatchCsv::linkInfo_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("line"); // the info line of the link
    QTest::newRow("serial port") << "COM7"
                                 << "# port: COM7, 19200 bit/s 8E1";
    QTest::newRow("device path") << "/dev/ttyUSB0"
                                 << "# port: /dev/ttyUSB0, 19200 bit/s 8E1";
    QTest::newRow("Modbus TCP") << "tcp://127.0.0.1:15502"
                                << "# link: tcp://127.0.0.1:15502, Modbus TCP";
    // The address leaves out the port, and the info line has to fill in 502, the standard one for
    // Modbus TCP, so that a reader sees where the connection went.
    QTest::newRow("Modbus TCP, default port") << "tcp://gateway"
                                              << "# link: tcp://gateway:502, Modbus TCP";
    // The colons inside the brackets belong to the IPv6 address; the one after them starts the
    // port.
    QTest::newRow("RTU over TCP")
            << "rtu+tcp://[::1]:4001"
            << "# link: rtu+tcp://[::1]:4001, RTU over TCP at 19200 bit/s 8E1";
    QTest::newRow("RFC 2217") << "rfc2217://line2-server:4001"
                              << "# link: rfc2217://line2-server:4001, RFC 2217 at 19200 bit/s 8E1";
}

// A link is said as a link (a gateway has no rate of ours to tell), a port with
// its rate and format; either reads back as it was written.
void TestWatchCsv::linkInfo()
{
    QFETCH(QString, port);
    QFETCH(QString, line);
    // The same rate, parity and station go with each address, so differences between the expected
    // lines come from the kind of link alone. Modbus TCP must leave the rate out even though it is
    // set.
    LineSettings settings;
    settings.port = port;
    settings.baud = 19200;
    settings.parity = Parity::Even;
    settings.address = 9;
    const RecordingInfo info = InfoOf(settings);
    // The whole text is compared: no hardware id line may appear, as none is known from the
    // settings, and each line ends in a newline.
    QCOMPARE(InfoLines(info), QStringLiteral("# station: 9\n") + line + '\n');
    // The header is added because the reader refuses content without one. No rows are needed.
    const Result<WatchFile> back = ParseWatchCsv((InfoLines(info) + CsvHeader() + '\n').toUtf8());
    QVERIFY(back.ok());
    QVERIFY(back.value.info == info);
}

void TestWatchCsv::appendsAfterLongInfo_data()
{
    QTest::addColumn<int>("modules");
    QTest::addColumn<int>("tagLength");
    // The two rows strain different limits: the first the length of a single info line, with about
    // 5000 characters, the second the number of lines before the header.
    QTest::newRow("a tag longer than any row") << 2 << 5000;
    QTest::newRow("a line of 200 tagged modules") << 200 << 8;
}

// What the recorder writes before its header it reads past again when it
// appends, as the reader does: however long an info line, however many.
void TestWatchCsv::appendsAfterLongInfo()
{
    QFETCH(int, modules);
    QFETCH(int, tagLength);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("line.csv"));
    RecordingInfo info;
    info.line = true;
    info.lineName = QStringLiteral("Kiln 2");
    for (int m = 1; m <= modules; ++m)
        info.tags << QStringList { QStringLiteral("M%1").arg(m),
                                   QStringLiteral("1=") + QString(tagLength, QLatin1Char('T')) };
    QList<WatchRow> rows;
    // Each pass uses a new recorder, destroyed at its end. The first writes info lines and header;
    // the second must get past them to find the header and accept the file as its own.
    for (int i = 0; i < 2; ++i) {
        WatchRecorder rec;
        const Error opened = rec.open(path, Rotation::None, {}, info);
        QVERIFY2(opened.ok(), qPrintable(opened.message()));
        WatchRow r = row(local(12, 31, 8, 0, i), 100 * i);
        r.module = QStringLiteral("M1");
        r.station = 1;
        rows << r;
        QVERIFY(rec.append(r).ok());
    }
    const Result<WatchFile> file = ReadWatchCsv(path);
    QVERIFY2(file.ok(), qPrintable(file.error.detail));
    compareRows(file.value.rows, rows);
    QCOMPARE(file.value.info.tags, info.tags);
}

void TestWatchCsv::refusesAForeignFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("accounts.csv"));
    // Comma-separated, but without the recording's header: adding rows would spoil somebody's
    // other data.
    const QByteArray other = "name,amount\nrent,900\n";
    {
        // The inner scope closes the file, so its bytes are written out before the recorder looks
        // at them.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(other);
    }
    WatchRecorder rec;
    const Error e = rec.open(path);
    QCOMPARE(e.kind, ErrorKind::BadInput);
    QVERIFY(e.detail.contains(path));
    QVERIFY(!rec.isOpen());
    // Byte for byte as before: the refusal must come before anything is written, a header
    // included.
    QCOMPARE(readAll(path), other);
    // After a refused open the recorder stays usable and answers with an error instead of writing
    // anywhere.
    QCOMPARE(rec.append(row(local(1, 1, 0, 0), 1)).kind, ErrorKind::NotOpen);
}

void TestWatchCsv::cutRowDoesNotSwallowTheNext()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut.csv"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The time takes 29 characters, so the first 40 of the last row end inside its third
        // temperature, with no newline: what a loss of power in mid-write leaves.
        f.write(CsvHeader().toUtf8() + '\n' + CsvLine(row(local(3, 1, 10, 0), 5)).toUtf8() + '\n'
                + CsvLine(row(local(3, 1, 10, 1), 6)).toUtf8().left(40));
    }
    WatchRecorder rec;
    QVERIFY(rec.open(path).ok());
    // The recorder has to end the cut line first. Added directly, the new row would join the
    // fragment in one line with too many cells, and both would be lost.
    QVERIFY(rec.append(row(local(3, 1, 10, 2), 7)).ok());
    rec.close();
    const Result<WatchFile> file = ReadWatchCsv(path);
    QVERIFY(file.ok());
    // The fragment is counted as skipped, and the rows on either side of it are read.
    QCOMPARE(file.value.skippedLines, 1);
    compareRows(file.value.rows, { row(local(3, 1, 10, 0), 5), row(local(3, 1, 10, 2), 7) });
}

// The disk takes part of a row and then no more (here: the file size limit, a
// few bytes past the rows written since the open): the part is cut off again,
// and every row before it stays.
void TestWatchCsv::rowTakenInPartIsCutOff()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.csv"));
    WatchRecorder rec;
    QVERIFY(rec.open(path).ok());
    for (int i = 0; i < 5; ++i)
        QVERIFY(rec.append(row(local(3, 1, 10, i), i)).ok());
    // Taken while the recorder is open; the limit and the final comparison both rest on this
    // content.
    const QByteArray before = readAll(path);
    rlimit old {};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &old) == 0);
    // By default this signal ends the process when a write passes the limit. Ignored, the write
    // fails with an error that the recorder can handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // 20 bytes are fewer than the 29 of a row's time alone, so part of the row fits and the rest
    // cannot. Lowering just the soft limit lets the process raise it again without privileges.
    small.rlim_cur = rlim_t(before.size() + 20);
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
    const Error e = rec.append(row(local(3, 1, 10, 9), 9));
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Limit and handler are both back before the first check: a failing check returns, and the
    // limit would otherwise bind every file the process writes afterwards.
    std::signal(SIGXFSZ, oldHandler);
    QCOMPARE(e.kind, ErrorKind::WriteFailed);
    // A failed write closes the recorder, so later rows are not added behind a gap nobody was told
    // of.
    QVERIFY(!rec.isOpen());
    QCOMPARE(readAll(path), before);
}

void TestWatchCsv::unwritable_data()
{
    QTest::addColumn<QString>("path"); // "DIR" stands for a temporary directory
    QTest::addColumn<int>("kind");
    QTest::newRow("a directory") << "DIR" << int(ErrorKind::BadInput);
    QTest::newRow("in a directory that is not there")
            << "DIR/absent/watch.csv" << int(ErrorKind::BadInput);
    // A device is refused before it is opened, whatever it would do with the rows.
    QTest::newRow("a device that is always full") << "/dev/full" << int(ErrorKind::BadInput);
    // Root passes the permission check, so the case would not show what it is meant to and is left
    // out then.
    if (::geteuid() != 0)
        QTest::newRow("no permission") << "/proc/version" << int(ErrorKind::WriteFailed);
}

void TestWatchCsv::unwritable()
{
    QFETCH(QString, path);
    QFETCH(int, kind);
    QTemporaryDir dir;
    // Paths without the placeholder, such as /dev/full, pass through unchanged.
    path.replace(QStringLiteral("DIR"), dir.path());
    WatchRecorder rec;
    Error e = rec.open(path);
    if (e.ok()) // may open; then the first row cannot be written
        e = rec.append(row(local(1, 1, 0, 0), 1));
    QCOMPARE(int(e.kind), kind);
    // The message must name the path, whether the open or the first append failed.
    QVERIFY2(e.detail.contains(path), qPrintable(e.detail));
    // Both ways of failing must end in the same state: closed, with the next append answered by
    // NotOpen.
    QVERIFY(!rec.isOpen());
    QCOMPARE(rec.append(row(local(1, 1, 0, 0), 1)).kind, ErrorKind::NotOpen);
}

void TestWatchCsv::rotation_data()
{
    QTest::addColumn<int>("rotation");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QList<QDateTime>>("times");
    QTest::addColumn<QStringList>("files"); // name: rows, in order
    // The first file is named after the start, 08:17, and the later ones after the first row they
    // hold, not after the full hour: 10:05 gives 1005. 08:59:59.999 still belongs to the first
    // file, 09:00:00.100 no longer.
    QTest::newRow("hourly") << int(Rotation::Hourly) << local(12, 31, 8, 17)
                            << QList<QDateTime> { local(12, 31, 8, 17, 30),
                                                  local(12, 31, 8, 59, 59, 999),
                                                  local(12, 31, 9, 0, 0, 100), local(12, 31, 9, 30),
                                                  local(12, 31, 10, 5) }
                            << QStringList { "cabinet-20261231-0817.csv:2",
                                             "cabinet-20261231-0900.csv:2",
                                             "cabinet-20261231-1005.csv:1" };
    // Changes over at local midnight, here together with the year. The row at 00:00:01 names its
    // file 0000, as the name stops at the minute.
    QTest::newRow("daily") << int(Rotation::Daily) << local(12, 31, 8, 17)
                           << QList<QDateTime> { local(12, 31, 8, 17), local(12, 31, 23, 59, 59),
                                                 local(1, 1, 0, 0, 1, 0, 2027) }
                           << QStringList { "cabinet-20261231-0817.csv:2",
                                            "cabinet-20270101-0000.csv:1" };
    // Without rotation the given name is used as it stands, no start is needed, and a row from the
    // next year goes into the same file.
    QTest::newRow("none") << int(Rotation::None) << QDateTime()
                          << QList<QDateTime> { local(12, 31, 8, 0), local(1, 2, 8, 0, 0, 0, 2027) }
                          << QStringList { "cabinet.csv:2" };
}

void TestWatchCsv::rotation()
{
    QFETCH(int, rotation);
    QFETCH(QDateTime, start);
    QFETCH(QList<QDateTime>, times);
    QFETCH(QStringList, files);
    QTemporaryDir dir;
    WatchRecorder rec;
    QVERIFY(rec.open(dir.filePath(QStringLiteral("cabinet.csv")), Rotation(rotation), start).ok());
    for (const QDateTime &t : times)
        QVERIFY(rec.append(row(t, 1)).ok());
    // The count runs on over the change of files.
    QCOMPARE(rec.rowsWritten(), times.size());
    QCOMPARE(rec.currentPath(), dir.filePath(files.last().section(QLatin1Char(':'), 0, 0)));
    rec.close();

    QStringList names;
    for (const QString &f : files)
        names << f.section(QLatin1Char(':'), 0, 0);
    // The full listing is compared, so an empty or extra file fails too. Sorting by name gives the
    // order in time, because the stamps run from year down to minute.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name), names);
    for (const QString &f : files) {
        const Result<WatchFile> file
                = ReadWatchCsv(dir.filePath(f.section(QLatin1Char(':'), 0, 0)));
        QVERIFY(file.ok());
        QCOMPARE(file.value.rows.size(), f.section(QLatin1Char(':'), 1).toInt());
    }
}

// Builds contents by hand or by damaging a good row. Content without a valid start is refused
// whole; a bad row after the header costs that row alone and is counted.
void TestWatchCsv::parse_data()
{
    const QByteArray header = CsvHeader().toUtf8() + '\n';
    const QByteArray good = CsvLine(row(local(5, 5, 5, 5), 10)).toUtf8() + '\n';
    const QByteArray empties = "2026-05-05T05:05:00.000+01:00,,,,,,,,,,,,,,,,,,,,,timeout\n";
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("skipped");

    QTest::newRow("header and rows") << header + good + empties << true << 2 << 0;
    // What a spreadsheet or an editor may leave after saving: three bytes before the header and a
    // carriage return at each line's end, neither of which may end up in a cell.
    QTest::newRow("CRLF and a byte order mark")
            << "\xEF\xBB\xBF" + QByteArray(header + good).replace("\n", "\r\n") << true << 1 << 0;
    QTest::newRow("header only") << header << true << 0 << 0;
    QTest::newRow("no header") << good + good << false << 0 << 0;
    QTest::newRow("empty") << QByteArray() << false << 0 << 0;
    // The header has to come before any row; it is not searched for further down.
    QTest::newRow("a header further down") << good + header + good << false << 0 << 0;
    // Seven bad lines between two good ones. The cuts follow the row's layout: 29 characters of
    // time, a comma, then "1.0" at 30 to 32, which "abc" replaces. 9999 degrees is 99990 tenths,
    // past the 32767 that fit.
    QTest::newRow("bad rows counted")
            << header + good + "2026-05-05T05:05:00.000+01:00,1,2\n" // too few cells
                    + "yesterday" + good.mid(29) // bad time
                    + good.left(30) + "abc" + good.mid(33) // not a number
                    + "2026-05-05T05:05:00.000+01:00,,,,,,,,,,,,,,,,,,,,,\n" // no status
                    + "2026-05-05T05:05:00.000+01:00,,,,,,,,,,,,,,,,,,,,,\"open\n" // open quote
                    + "2026-05-05T05:05:00.000+01:00,9999,,,,,,,,,,,,,,,,,,,,ok\n" // past 16 bits
                    + QByteArray(5000, 'x') + '\n' + good
            << true << 2 << 7;
    QTest::newRow("info lines before the header")
            << "# station: 5\n# hardware id: 48879 (0xBEEF)\n# port: COM7\n" + header + good << true
            << 1 << 0;
    // Quotes mean nothing in an info line. Taken as the start of a quoted cell, the first would
    // swallow the header. The second stands between rows and counts neither as a row nor as
    // skipped.
    QTest::newRow("a quote in an info line")
            << "# port: a,\"b\n" + header + good + "# x,\"\n" + good << true << 2 << 0;
    QTest::newRow("info lines, no header") << "# station: 5\n" + good << false << 0 << 0;
    {
        // A quote opened at a cell's start and never closed: that row is lost, the
        // next one (whose status is quoted) is not.
        ChannelValues failed;
        for (int i = 0; i < Channels; ++i)
            failed[i] = qint16(i == 2 ? 0 : 100 + i);
        // Two failed sensors, CH3 and CH7, give the status "sensor failed: 3,7", whose comma
        // forces the quotes this case needs.
        failed[2].reset();
        failed[6].reset();
        const QByteArray quotedNext
                = CsvLine(WatchRow(local(5, 5, 5, 6), PollOutcome::answered(failed))).toUtf8()
                + '\n';
        // Guards the setup: without a quote in the next row there would be nothing for the stray
        // one to pair with, and the case would prove nothing.
        QVERIFY(quotedNext.contains('"'));
        QByteArray stray = good;
        // Right after the first comma, so at the start of the CH1 cell, where a quote opens a
        // quoted cell. Were such a cell allowed to run past the line's end, it would close at the
        // next row's status and take that row with it.
        stray.insert(stray.indexOf(',') + 1, '"');
        QTest::newRow("a stray quote costs its own row only")
                << header + stray + quotedNext + good << true << 2 << 1;
    }
    // The good row up to its last comma: time and twenty temperatures, ready for any status to be
    // added. oneEmpty is the same with CH1 empty.
    const QByteArray values = QByteArray(good).left(good.lastIndexOf(',') + 1);
    const QByteArray oneEmpty = "2026-05-05T05:05:00.000+01:00,,2.0,3.0,4.0,5.0,6.0,7.0,8.0,9.0,"
                                "10.0,11.0,12.0,13.0,14.0,15.0,16.0,17.0,18.0,19.0,20.0,";
    // Status and temperatures must tell the same story. Eleven rows contradict themselves or use a
    // word, limit, channel or exception code that is not known; each is skipped, and the good row
    // at the end is still read.
    QTest::newRow("outcomes that do not fit their values")
            << header + values + "timeout\n" // a missed poll with values
                    + values + "reopened\n" // no poll, with values
                    + oneEmpty + "ok\n" // an empty cell \"ok\" does not name
                    + oneEmpty + "\"sensor failed: 2\"\n" // another channel than the empty one
                    + values + "sensor failed: 1\n" // a failed sensor with a value
                    + oneEmpty + "\"sensor failed: 1; alarm: 1 high\"\n" // a failed sensor alarmed
                    + values + "\"alarm: 1 hot\"\n" // no such limit
                    + values + "\"alarm: 21 high\"\n" // no such channel
                    + values + "\"alarm: 1 high, 1 low\"\n" // a channel twice
                    + empties.left(empties.lastIndexOf(',') + 1) + "no such word\n"
                    + empties.left(empties.lastIndexOf(',') + 1) + "exception 0\n" + good
            << true << 1 << 11;
    // The counterpart: the same building blocks where status and cells agree. The parts between
    // semicolons may come in either order, and a row saying "reopened" is valid as long as it has
    // no temperatures.
    QTest::newRow("outcomes that fit") << header + values + "\"alarm: 1 high, 20 low\"\n" + oneEmpty
                    + "\"sensor failed: 1; alarm: 2 low\"\n" + oneEmpty
                    + "\"alarm: 2 low; sensor failed: 1\"\n"
                    + empties.left(empties.lastIndexOf(',') + 1) + "exception 02\n"
                    + empties.left(empties.lastIndexOf(',') + 1) + "crc\n"
                    + empties.left(empties.lastIndexOf(',') + 1) + "port gone\n"
                    + empties.left(empties.lastIndexOf(',') + 1) + "reopened\n"
                                       << true << 7 << 0;
    // As a person might type it: no milliseconds in the time and whole degrees, repeated once per
    // channel.
    QTest::newRow("by hand: no decimals")
            << header + "2026-05-05T05:05:00+01:00" + QByteArray(",25").repeated(Channels) + ",ok\n"
            << true << 1 << 0;
}

void TestWatchCsv::parse()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, accepted);
    QFETCH(int, rows);
    QFETCH(int, skipped);
    const Result<WatchFile> file = ParseWatchCsv(content);
    QCOMPARE(file.ok(), accepted);
    // A refused file has no rows to compare, so the kind of error is the last thing checked.
    if (!accepted) {
        QCOMPARE(file.error.kind, ErrorKind::BadInput);
        return;
    }
    QCOMPARE(file.value.rows.size(), rows);
    QCOMPARE(file.value.skippedLines, skipped);
}

void TestWatchCsv::bounded()
{
    QByteArray huge = CsvHeader().toUtf8() + '\n';
    // One byte past the limit, filled up with line ends. The header at the start is valid, so a
    // missing header cannot be the ground for the refusal.
    huge.resize(MaxWatchCsvBytes + 1, '\n');
    const Result<WatchFile> file = ParseWatchCsv(huge);
    QVERIFY(!file.ok());
    QCOMPARE(file.error.kind, ErrorKind::BadInput);
    QVERIFY(!ReadWatchCsv(QStringLiteral("/nonexistent/watch.csv")).ok());
    // A directory exists but is not a file, so testing for existence would not be enough.
    QVERIFY(!ReadWatchCsv(QDir::tempPath()).ok());
    // A pipe with no writer would hold the reading for ever.
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.csv"));
    // Mode 0600 lets the owner read it, so the refusal cannot come from permissions. It has to
    // come from the kind of file, before an open that would wait for a writer.
    QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const Result<WatchFile> pipe = ReadWatchCsv(fifo);
    QVERIFY(!pipe.ok());
    QVERIFY(pipe.error.detail.contains(QStringLiteral("not a regular file")));
}

void TestWatchCsv::quotedCells()
{
    // A module's name with a separator and quotes is one cell, read back whole; a
    // line end in it is written as a space: a row is one line, for any reader.
    WatchRow odd = row(local(5, 5, 5, 5), 10);
    // All three troublesome characters in one name: quotes, a comma and a line end.
    odd.module = QStringLiteral("Kiln \"A\", east\nside");
    odd.station = 3;
    WatchRow next = row(local(5, 5, 5, 6), 20);
    next.module = QStringLiteral("M2");
    next.station = 4;
    const QString first = CsvLine(odd);
    QVERIFY(!first.contains(QLatin1Char('\n')));
    // The cell is put in quotes and each quote inside is doubled. The station follows unquoted.
    QVERIFY(first.contains(QStringLiteral(",\"Kiln \"\"A\"\", east side\",3,")));
    const QByteArray content
            = (CsvHeader(true) + '\n' + first + '\n' + CsvLine(next) + '\n').toUtf8();
    const Result<WatchFile> file = ParseWatchCsv(content);
    QVERIFY(file.ok());
    QCOMPARE(file.value.skippedLines, 0);
    // What the reader can return is the name as written, so the expected one now has the space in
    // place of the line end.
    odd.module = QStringLiteral("Kiln \"A\", east side");
    compareRows(file.value.rows, { odd, next });
    QCOMPARE(file.value.rows[0].module, odd.module);
    QCOMPARE(file.value.rows[1].module, next.module);
}

void TestWatchCsv::sensorFailedStatus_data()
{
    QTest::addColumn<QList<int>>("failed");
    QTest::addColumn<QString>("status");
    QTest::newRow("none") << QList<int>() << "ok";
    QTest::newRow("one") << QList<int> { 3 } << "sensor failed: 3";
    QTest::newRow("two") << QList<int> { 3, 7 } << "sensor failed: 3,7";
    // Even with no temperature left the poll counts as answered: the module replied, and the
    // status says so by naming all twenty channels.
    QTest::newRow("all") << QList<int> { 1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                         11, 12, 13, 14, 15, 16, 17, 18, 19, 20 }
                         << "sensor failed: 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20";
}

// An answered poll names its failed sensors; the reader takes the row back as
// answered (a gap in those channels, not a missed poll).
void TestWatchCsv::sensorFailedStatus()
{
    QFETCH(QList<int>, failed);
    QFETCH(QString, status);
    ChannelValues values;
    for (int c = 1; c <= Channels; ++c) {
        // Failed channels are left unset, not put to 0, which would be a valid 0.0 degrees.
        // Channel numbers start at 1 and indexes at 0.
        if (!failed.contains(c))
            values[std::size_t(c - 1)] = qint16(c * 10);
    }
    const WatchRow r(QDateTime(QDate(2026, 12, 31), QTime(7, 0), QTimeZone::utc()),
                     PollOutcome::answered(values));
    // The free function and the row's own method must agree, both in channel numbers from 1 and in
    // rising order.
    QCOMPARE(FailedChannels(r.values), failed);
    QCOMPARE(r.failedChannels(), failed);
    QCOMPARE(r.status(), status);
    QVERIFY(r.isAnswered());
    // From two failed sensors on, the status holds commas, so this also takes a quoted status
    // through the reader.
    const Result<WatchFile> back = ParseWatchCsv((CsvHeader() + '\n' + CsvLine(r) + '\n').toUtf8());
    QVERIFY(back.ok());
    QCOMPARE(back.value.rows.size(), 1);
    QCOMPARE(back.value.skippedLines, 0);
    QCOMPARE(back.value.rows[0].status(), status);
    QCOMPARE(back.value.rows[0].values, r.values);
    QVERIFY(back.value.rows[0].isAnswered());
    QCOMPARE(back.value.rows[0].failedChannels(), failed);

    // A missed poll has no values either, but names no failed sensors: the silence is the
    // module's, not that of twenty sensors.
    QVERIFY(!PollOutcome::missed(Error(ErrorKind::Timeout)).isAnswered());
    QVERIFY(PollOutcome::missed(Error(ErrorKind::Timeout)).failedChannels().isEmpty());
}

// Runs on QCoreApplication, so no display is needed, while timers and waiting still work. The moc
// file is included below because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestWatchCsv)
#include "tst_watchcsv.moc"
