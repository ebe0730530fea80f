// A recording written for a spreadsheet program: UTF-8 with a byte order mark,
// one header row whose channel columns carry module, channel and tag, local time
// as spreadsheets read it, no "#" lines; read back by the one recording reader,
// which still reads the tool's own form.
#include "CliHarness.h"
#include "TestSettings.h"

#include "client/line/LineFile.h"
#include "client/line/LinePoll.h"
#include "client/records/LineRecording.h"
#include "client/records/RecordingReader.h"
#include "client/records/WatchCsv.h"
#include "protocol/RegisterMap.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace client;

namespace {

// Builds the line the recording tests share. Module 0 is K2-A at station 11 and module 1 is "K2 B"
// at station 2, an order the tests index by. The space in the second name and the comma in the CH3
// tag are there to strain the header: neither may break a column or cut a module name short.
Line TwoModules()
{
    Line line;
    line.name = QStringLiteral("二号炉");
    line.link.port = QStringLiteral("COM3");
    LineModule a;
    a.name = QStringLiteral("K2-A");
    a.address = 11;
    a.channels[0].tag = QStringLiteral("炉温-204");
    a.channels[2].tag = QStringLiteral("TT,3");
    a.channels[1].high = 30;
    LineModule b;
    b.name = QStringLiteral("K2 B");
    b.address = 2;
    line.modules << a << b;
    return line;
}

// Fills each channel with base plus its index, in tenths of a degree, so no two channels are equal
// and a shifted column shows. Values(200) holds 200, 201 and so on, written as 20.0, 20.1.
ChannelValues Values(int base)
{
    ChannelValues v {};
    for (int c = 0; c < Channels; ++c)
        v[c] = qint16(base + c);
    return v;
}

// The module argument is an index into line.modules, not a station: 0 gives station 11. Name and
// station are set by hand because the constructor is given only a time and an outcome.
WatchRow Row(const Line &line, int module, const QDateTime &time, const PollOutcome &outcome)
{
    WatchRow row(time, outcome);
    row.module = line.modules[module].name;
    row.station = line.modules[module].address;
    return row;
}

// A file that cannot be opened gives empty bytes, so the content checks in the callers fail
// instead of the helper.
QByteArray FileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestSpreadsheet : public QObject
{
    Q_OBJECT
    ScopedConfigHome config;
    // One directory serves all the tests here, so each of them writes a recording under a name of
    // its own; a shared name would turn a fresh recording into an append.
    QTemporaryDir dir;

private slots:
    // watch --spreadsheet: the line's recording as a spreadsheet opens it, read
    // back with the values the modules hold.
    void watchWritesIt()
    {
        // The recorded values are compared with the simulator only after watch has ended, so they
        // have to stand still in between.
        SimProcess sim(simArgs({ QStringLiteral("--freeze"), QStringLiteral("--stations"),
                                 QStringLiteral("11,2") }));
        QVERIFY(sim.started());
        Line line = TwoModules();
        line.link.port = sim.link();
        const QString file = dir.filePath(QStringLiteral("watched.json"));
        {
            // The inner scope destroys the QFile, which flushes and closes it before the command
            // opens the line file.
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(LineFileBytes(line));
        }
        const QString path = dir.filePath(QStringLiteral("watched.csv"));
        const CliResult r = runCli({ "watch", "--line", file, "--output", path, "--spreadsheet",
                                     "--count", "2", "--interval", "0", "--format", "csv" });
        // Exit code 6 passes here as well as 0, but it excuses no missing answer: each row read
        // back below must still be answered.
        QVERIFY2(r.exitCode == 0 || r.exitCode == 6, qPrintable(diagnostics(r)));
        const QByteArray bytes = FileBytes(path);
        QVERIFY2(bytes.startsWith("\xEF\xBB\xBF" "time,module,station,K2-A CH1 炉温-204,"),
                 bytes.left(60).constData());
        QVERIFY(!bytes.contains("\n#"));
        static const QRegularExpression time(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3},"));
        // The three bytes of the mark are cut off so that the first line starts with "time";
        // skipping empty parts drops the piece after the last newline.
        const QStringList lines = QString::fromUtf8(bytes.mid(3)).split('\n', Qt::SkipEmptyParts);
        // One header row and two polls of two modules: 1 + 2 * 2 = 5.
        QCOMPARE(lines.size(), 5);
        for (const QString &l : lines.mid(1))
            QVERIFY2(time.match(l).hasMatch(), qPrintable(l));
        // What stdout shows stays the tool's own form.
        QVERIFY(r.out.startsWith(CsvHeader(true).toUtf8()));

        int rows = 0;
        // A failing QVERIFY or QCOMPARE in here returns from the lambda only. The test is marked
        // failed, yet reading goes on, and since rows is counted first, the total below stays
        // right.
        const auto read = ReadRecording(path, [&](const RecordingRow &row) {
            ++rows;
            const int station = row.station;
            QVERIFY(row.isAnswered());
            // The first, one middle and the last channel. Channel c stands at register
            // Temperature1 + c - 1 and at index c - 1 of the values, so an offset by one shows at
            // either end.
            for (int c : { 1, 7, 20 }) {
                // The value is the last word of the simulator's answer, in the same raw tenths the
                // reader returns.
                const QString answer = sim.stationCommand(
                        station, QStringLiteral("get %1").arg(regmap::Temperature1 + c - 1));
                QCOMPARE(int(*row.values[c - 1]), answer.section(QLatin1Char(' '), -1).toInt());
            }
        });
        QVERIFY2(read.ok(), qPrintable(read.error.message()));
        QCOMPARE(rows, 4);
        QCOMPARE(read.value.skippedLines, 0);

        // The spreadsheet form applies to the recording, not to stdout, so asking for it without
        // an output file is refused, and the message has to name the option that is lacking.
        const CliResult alone = runCli({ "watch", "--line", file, "--spreadsheet", "--count", "1" });
        QCOMPARE(alone.exitCode, 1);
        QVERIFY2(alone.err.contains("--output"), alone.err.constData());
    }

    void lineRecordingReadsBack()
    {
        const Line line = TwoModules();
        const RecordingInfo info = RecordingInfoOf(line, {});
        // Without an offset the text is taken as local time, so the recorded digits checked below
        // are the same in whatever time zone the test runs.
        const QDateTime t0 = QDateTime::fromString("2027-01-04T20:15:21.053", Qt::ISODateWithMs);
        ChannelValues failed = Values(250);
        // CH5 has no value in a row that is otherwise answered. It must come back empty, not as 0.
        failed[4].reset();
        ChannelAlarms alarms {};
        alarms[1] = Alarm::High;
        // The modules alternate as in a real poll. The second row is 61 ms after the first, so
        // 21.053 becomes the 21.114 looked for in the file.
        const QList<WatchRow> rows {
            Row(line, 0, t0, PollOutcome::answered(Values(200), alarms)),
            Row(line, 1, t0.addMSecs(61), PollOutcome::missed(Error(ErrorKind::Timeout))),
            Row(line, 0, t0.addSecs(1), PollOutcome::answered(failed)),
            Row(line, 1, t0.addSecs(1).addMSecs(60), PollOutcome::answered(Values(300))),
        };
        const QString path = dir.filePath(QStringLiteral("line.csv"));
        WatchRecorder recorder;
        QVERIFY(recorder.open(path, Rotation::None, {}, info, RecordingForm::Spreadsheet).ok());
        for (const WatchRow &r : rows)
            QVERIFY(recorder.append(r).ok());
        // Closed before the file is read by its path, so that everything appended is in it.
        recorder.close();

        const QByteArray bytes = FileBytes(path);
        QVERIFY2(bytes.startsWith("\xEF\xBB\xBF" "time,module,station,"), bytes.left(40).constData());
        const QStringList lines = QString::fromUtf8(bytes.mid(3)).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5);
        for (const QString &l : lines)
            QVERIFY2(!l.startsWith(QLatin1Char('#')), qPrintable(l));
        const QString header = lines[0];
        // A channel without a tag is headed by module and channel alone. The comma in the CH3 tag
        // puts the whole cell in quotes; unquoted it would make two columns and shift all that
        // follow.
        QVERIFY2(header.contains(",K2-A CH1 炉温-204,K2-A CH2,\"K2-A CH3 TT,3\",K2-A CH4,"),
                 qPrintable(header));
        QVERIFY2(header.contains(",K2 B CH20,status"), qPrintable(header));
        // Both modules have all their columns in every row: 2 * 20 = 40. A missed row leaves those
        // 40 cells empty, which is 39 commas between them and one more before the status.
        QCOMPARE(header.count(QStringLiteral(" CH")), 2 * Channels);
        // Local time, to the millisecond, as spreadsheets parse a date and time.
        QVERIFY2(lines[1].startsWith(QStringLiteral("2027-01-04 20:15:21.053,K2-A,11,20.0,20.1,")),
                 qPrintable(lines[1]));
        // The second module's values stand in its own columns only.
        QVERIFY2(lines[2].startsWith(QStringLiteral("2027-01-04 20:15:21.114,K2 B,2,")
                                     + QString(2 * Channels - 1, QLatin1Char(','))
                                     + QStringLiteral(",timeout")),
                 qPrintable(lines[2]));

        QList<WatchRow> back;
        const auto read = ReadRecording(path, [&](const RecordingRow &r) { back << r.toWatchRow(); });
        QVERIFY2(read.ok(), qPrintable(read.error.message()));
        QCOMPARE(read.value.skippedLines, 0);
        // The file has no "#" lines to read these from, so the tags and module names must be
        // recovered from the header and the rows. "K2 B CH20" shows that a module name cannot be
        // cut at its first space.
        QVERIFY(read.value.info.line);
        QCOMPARE(read.value.info.tags, info.tags);
        QCOMPARE(read.value.info.modules, QStringList({ "K2-A", "K2 B" }));
        QCOMPARE(read.value.modules.size(), 2);
        // Compared first, because the loop below indexes both lists together.
        QCOMPARE(back.size(), rows.size());
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(back[i].time, rows[i].time);
            QCOMPARE(back[i].module, rows[i].module);
            QCOMPARE(back[i].station, rows[i].station);
            QCOMPARE(back[i].status(), rows[i].status());
            QCOMPARE(back[i].values, rows[i].values);
        }

        // One module's rows, as a watch window asks.
        RecordingReadOptions only;
        // The filter is by module name; rows 1 and 3 of the four belong to this module.
        only.modules = QStringList { QStringLiteral("K2 B") };
        int theirs = 0;
        // The sum counts matching rows only, so it alone would not notice a row of K2-A getting
        // through; the comparison in the callback does.
        QVERIFY(ReadRecording(path, [&](const RecordingRow &r) {
                    theirs += r.moduleName() == QLatin1String("K2 B");
                    QCOMPARE(r.moduleName(), QStringLiteral("K2 B"));
                }, only).ok());
        QCOMPARE(theirs, 2);
    }

    // Appending keeps the one header; a recording of other modules is not ours
    // to append to.
    void appendsUnderItsHeaderOnly()
    {
        const Line line = TwoModules();
        const QString path = dir.filePath(QStringLiteral("append.csv"));
        const QDateTime t0 = QDateTime::currentDateTime();
        // Each pass has its own recorder, destroyed at the end without a close(). The second one
        // therefore opens a file that already has its mark and header, and must add a row only.
        for (int run = 0; run < 2; ++run) {
            WatchRecorder recorder;
            QVERIFY(recorder.open(path, Rotation::None, {}, RecordingInfoOf(line, {}),
                                  RecordingForm::Spreadsheet)
                            .ok());
            QVERIFY(recorder.append(Row(line, 0, t0.addSecs(run), PollOutcome::answered(Values(100))))
                            .ok());
        }
        const QByteArray before = FileBytes(path);
        QCOMPARE(before.count("time,module"), 1);
        QCOMPARE(before.count("\xEF\xBB\xBF"), 1);

        Line other = line;
        // With one module left, the header would have 20 channel columns where the file has 40, so
        // rows of this line would not fit under it.
        other.modules.removeLast();
        WatchRecorder recorder;
        const Error e = recorder.open(path, Rotation::None, {}, RecordingInfoOf(other, {}),
                                      RecordingForm::Spreadsheet);
        QCOMPARE(e.kind, ErrorKind::BadInput);
        // Refusing is not enough: the file must be left byte for byte as it was.
        QCOMPARE(FileBytes(path), before);
        // Nor is a recording of the tool's own form.
        const Error plain = recorder.open(path, Rotation::None, {}, RecordingInfoOf(line, {}));
        QCOMPARE(plain.kind, ErrorKind::BadInput);
        QCOMPARE(FileBytes(path), before);
    }

    void oneModule()
    {
        // With a station but no line, the columns are those of a single module: the values follow
        // the time directly, with no module or station cell.
        RecordingInfo info;
        info.station = 5;
        const QString path = dir.filePath(QStringLiteral("one.csv"));
        const QDateTime t0 = QDateTime::fromString("2027-01-04T20:15:21.053", Qt::ISODateWithMs);
        WatchRecorder recorder;
        QVERIFY(recorder.open(path, Rotation::None, {}, info, RecordingForm::Spreadsheet).ok());
        // Starting at -5 the channels run from -0.5 through 0.0 at CH6 to 1.4, so the sign has to
        // survive for values between -1 and 0.
        QVERIFY(recorder.append(WatchRow(t0, PollOutcome::answered(Values(-5)))).ok());
        recorder.close();
        const QByteArray bytes = FileBytes(path);
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF" + CsvHeader().toUtf8() + "\n2027-01-04 20:15:21.053,-0.5,-0.4,"));
        QVERIFY(!bytes.contains('#'));
        // The bytes are handed over with the mark still in front, so the parser itself has to get
        // past it and accept a time with a space.
        const auto read = ParseWatchCsv(bytes);
        QVERIFY(read.ok());
        QCOMPARE(read.value.rows.size(), 1);
        QCOMPARE(read.value.rows[0].time, t0);
        QCOMPARE(read.value.rows[0].values, Values(-5));
    }

    // The tool's own form is written as before: info lines, no mark, ISO times.
    void theToolsFormStays()
    {
        const Line line = TwoModules();
        const QString path = dir.filePath(QStringLiteral("tool.csv"));
        WatchRecorder recorder;
        // No form is given here, so this also holds the default to the tool's own form.
        QVERIFY(recorder.open(path, Rotation::None, {}, RecordingInfoOf(line, {})).ok());
        QVERIFY(recorder.append(Row(line, 0, QDateTime::currentDateTime(),
                                    PollOutcome::answered(Values(100))))
                        .ok());
        recorder.close();
        const QByteArray bytes = FileBytes(path);
        // Matching from the very first byte also rules out a byte order mark.
        QVERIFY(bytes.startsWith("# "));
        QVERIFY(bytes.contains("\n" + CsvHeader(true).toUtf8() + "\n"));
        QVERIFY(QRegularExpression(QStringLiteral("\n\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d,K2-A,11,10\\.0,"))
                        .match(QString::fromUtf8(bytes))
                        .hasMatch());
    }
};

// The tests need an event loop for their processes but no display, so a QCoreApplication is
// enough.
QTEST_GUILESS_MAIN(TestSpreadsheet)
#include "tst_spreadsheet.moc"
