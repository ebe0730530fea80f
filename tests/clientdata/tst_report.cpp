// The commissioning report: its HTML, and the PDF read back by an independent
// reader (pdftotext).
#include "client/records/Report.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QTranslator>
#include <QtTest>

#include <cstdlib>
#include <ctime>

using namespace client;

namespace {

// Tags, an ampersand, quotes and a letter outside ASCII in one string, so a field that reaches the
// HTML unescaped, or escaped twice, changes the text read back.
const QString Hostile = QStringLiteral("<script>alert(1)</script> & \"Ö\" <b>");

// One module with known values that the tests copy and vary. Channels differ from each other so
// that a swapped row or column shows: types alternate PT100 and PT1000 from CH1, and offset, error
// output and reading change by channel. Values are tenths of a degree: CH1 has offset -1.0, error
// output -100.0 and reading 20.0, while CH20 has 0.9, -101.9 and 40.9. No limits or tags are set,
// so tests of verdicts must fill in the plan themselves.
ReportData sample()
{
    ReportData r;
    r.line.port = QStringLiteral("COM7");
    r.line.baud = 19200;
    r.line.parity = Parity::Even;
    r.line.address = 5;
    r.config.hardwareId = 0xBEEF;
    r.config.address = 5;
    r.config.baudCode = 6;
    r.config.parityCode = 2;
    for (int i = 0; i < Channels; ++i) {
        r.config.channels[i].inputType = i % 2;
        r.config.channels[i].offset = static_cast<qint16>(i - 10);
        r.config.channels[i].errorOutput = static_cast<qint16>(-1000 - i);
        r.readings[i] = static_cast<qint16>(200 + i * 11);
    }
    // Indexes count from 0 and channel names from 1, so these are CH3 and CH17, the failed sensors
    // the tests look for by name.
    r.readings[2].reset();
    r.readings[16].reset();
    // Given in UTC on purpose: the report must turn 09:30 into 17:30 in the zone set by
    // initTestCase.
    r.time = QDateTime(QDate(2026, 12, 31), QTime(9, 30), QTimeZone::utc());
    r.operatorName = QStringLiteral("Li Wei");
    r.project = QStringLiteral("Boiler house 2");
    r.location = QStringLiteral("Cabinet K3, row 4");
    r.toolVersion = QStringLiteral("1.0");
    return r;
}

// The table of channels: the one with a row per channel under its heading.
QTextTable *channelTable(QTextDocument &doc)
{
    // Looks only at the direct children of the root frame, so the report must not nest its channel
    // table in another one. Callers verify the pointer before they use it, as null means no table
    // had this row count.
    for (QTextFrame *frame : doc.rootFrame()->childFrames()) {
        auto *table = qobject_cast<QTextTable *>(frame);
        if (table && table->rows() == 1 + Channels)
            return table;
    }
    return nullptr;
}

// Text of one cell as a reader sees it. Row 0 is the heading, so channel n stands in row n.
QString cell(QTextTable *table, int row, int column)
{
    const QTextTableCell c = table->cellAt(row, column);
    QTextCursor cursor = c.firstCursorPosition();
    // Keeping the anchor at the cell's first position selects all its content, even when it holds
    // more than one block.
    cursor.setPosition(c.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    // A space that must not break reads as a space.
    return cursor.selectedText().replace(QChar::Nbsp, u' ').trimmed();
}

// The PDF's text by pdftotext; null when poppler-utils is not installed.
QString pdfText(const QString &path)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        return {};
    // The variable's value is put straight before the file name, so a directory needs its closing
    // slash. QFile::copy does not overwrite, so a copy kept from an earlier run stays as it was.
    if (qEnvironmentVariableIsSet("TQM_KEEP_REPORT")) // to look at its pages
        QFile::copy(path, qEnvironmentVariable("TQM_KEEP_REPORT") + QFileInfo(path).fileName());
    QProcess p;
    // With -layout the columns of a table row stay on one line, which the row patterns in pdf()
    // depend on; the last argument sends the text to standard output.
    p.start(pdftotext, { QStringLiteral("-layout"), path, QStringLiteral("-") });
    // A failed run gives a text that is not null, so the callers' searches fail and show it. Null
    // is kept for a missing tool, which chinese() takes as leave to check the HTML alone.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("pdftotext failed");
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// Most checks load the report's HTML into a QTextDocument and look at its plain text and tables,
// so markup can change freely as long as the reader sees the same. Without pdftotext, pdf() is
// skipped, while chinese() still writes its PDF but does not look inside.
class TestReport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void content();
    void limits_data();
    void limits();
    void chinese();
    void chineseLine();
    void escapesWhatUsersAndModulesSay();
    void placeholdersInNamesStayText_data();
    void placeholdersInNamesStayText();
    void html();
    void pdf();
    void refused_data();
    void refused();
};

void TestReport::initTestCase()
{
    // Eight hours east of UTC, without daylight saving, whatever the machine's zone.
    qputenv("TZ", "CST-8");
    // A POSIX zone string counts westward, so the -8 set above means UTC+08:00. The C library
    // takes up the changed variable here, before the first test formats a time.
    tzset();
}

// The report of a module without limits: facts, table shape, each channel's row and the sentence
// on failed sensors. The search for "fail " has a trailing space because "sensor failed" rightly
// stands in the rows of CH3 and CH17.
void TestReport::content()
{
    QTextDocument doc;
    doc.setHtml(ReportHtml(sample()));
    const QString text = doc.toPlainText();
    for (const char *expected :
         { "48879 (0xBEEF)", "COM7", "19200", "even", "Li Wei", "1.0", "Boiler house 2",
           "Cabinet K3, row 4", "2026-12-31 17:30:00 UTC+08:00", "Failed sensors: CH3, CH17.",
           "Signatures", "Commissioned by", "Accepted by (customer)" })
        QVERIFY2(text.contains(QLatin1String(expected)), expected);
    // Wording must choose singular or plural by count, not write both; the end of this test checks
    // the singular.
    QVERIFY2(!text.contains(QLatin1String("(s)")), qPrintable(text));
    // No limits given: no verdict.
    QVERIFY(!text.contains(QLatin1String("pass")) && !text.contains(QLatin1String("fail ")));

    // Single rules: every table collapses its borders and has no cell spacing.
    int tables = 0;
    for (QTextFrame *frame : doc.rootFrame()->childFrames())
        if (auto *table = qobject_cast<QTextTable *>(frame)) {
            ++tables;
            QVERIFY(table->format().borderCollapse());
            QCOMPARE(table->format().cellSpacing(), 0.0);
        }
    QCOMPARE(tables, 4); // commissioning, module, channels, signatures

    QTextTable *table = channelTable(doc);
    QVERIFY(table);
    // Name, type, offset, error output and reading. Limits and tags add columns, as limits()
    // shows.
    QCOMPARE(table->columns(), 5);
    for (int ch = 1; ch <= Channels; ++ch) {
        const ReportData d = sample();
        const ChannelConfig &c = d.config.channels[ch - 1];
        QCOMPARE(cell(table, ch, 0), QStringLiteral("CH%1").arg(ch));
        QCOMPARE(cell(table, ch, 1),
                 c.inputType ? QStringLiteral("PT1000") : QStringLiteral("PT100"));
        QCOMPARE(cell(table, ch, 2).toDouble(), c.offset / 10.0);
        QCOMPARE(cell(table, ch, 3).toDouble(), c.errorOutput / 10.0);
        if (d.readings[ch - 1])
            QCOMPARE(cell(table, ch, 4).toDouble(), *d.readings[ch - 1] / 10.0);
        else
            QCOMPARE(cell(table, ch, 4), QStringLiteral("sensor failed"));
    }

    // Giving CH17 a reading leaves one failed sensor, CH3, for the singular sentence; giving CH3
    // one too leaves none.
    ReportData one = sample();
    one.readings[16] = 5;
    doc.setHtml(ReportHtml(one));
    QVERIFY(doc.toPlainText().contains(QLatin1String("Failed sensor: CH3.")));
    one.readings[2] = 5;
    doc.setHtml(ReportHtml(one));
    QVERIFY(doc.toPlainText().contains(QLatin1String("Every sensor gave a reading.")));
}

// Cases for CH7 beside a CH1 that limits() always gives limits and that passes. Readings are in
// tenths and limits in whole degrees: 199 is 19.9 and fails against 20.0, while 200 and 300 lie on
// the limits and pass. The counts include CH1, hence 2 of 2 when both pass and 1 of 1 when CH7 has
// no limits.
void TestReport::limits_data()
{
    QTest::addColumn<std::optional<qint16>>("reading");
    QTest::addColumn<std::optional<double>>("low");
    QTest::addColumn<std::optional<double>>("high");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("says"); // the summary's sentence of the channel
    const std::optional<double> none;
    QTest::newRow("inside") << std::optional<qint16>(250) << std::optional(20.0)
                            << std::optional(30.0) << "pass" << QStringLiteral("Every channel with limits passed (2 of 2).");
    QTest::newRow("on the low limit")
            << std::optional<qint16>(200) << std::optional(20.0) << std::optional(30.0) << "pass" << QStringLiteral("Every channel with limits passed (2 of 2).");
    QTest::newRow("on the high limit")
            << std::optional<qint16>(300) << std::optional(20.0) << std::optional(30.0) << "pass" << QStringLiteral("Every channel with limits passed (2 of 2).");
    QTest::newRow("below") << std::optional<qint16>(199) << std::optional(20.0)
                           << std::optional(30.0) << "fail" << QStringLiteral("CH7 below its low limit (19.9 °C, limit 20.0 °C).");
    QTest::newRow("above, only a high limit")
            << std::optional<qint16>(301) << none << std::optional(30.0) << "fail" << QStringLiteral("CH7 above its high limit (30.1 °C, limit 30.0 °C).");
    QTest::newRow("below zero, only a low limit")
            << std::optional<qint16>(-51) << std::optional(-5.0) << none << "fail" << QStringLiteral("CH7 below its low limit (-5.1 °C, limit -5.0 °C).");
    // The row's verdict is fail, yet the summary counts just the channels that gave a reading,
    // which leaves CH1 alone: (1).
    QTest::newRow("sensor failed")
            << std::optional<qint16>() << std::optional(20.0) << std::optional(30.0) << "fail" << QStringLiteral("Every channel with limits that gave a reading is within them (1).");
    QTest::newRow("no limits") << std::optional<qint16>(250) << none << none << "—" << QStringLiteral("Every channel with limits passed (1 of 1).");
}

void TestReport::limits()
{
    QFETCH(std::optional<qint16>, reading);
    QFETCH(std::optional<double>, low);
    QFETCH(std::optional<double>, high);
    QFETCH(QString, result);
    QFETCH(QString, says);
    // Index 6 is CH7, which has a reading of its own in the sample; each case replaces it.
    ReportData d = sample();
    d.readings[6] = reading;
    d.plan[6].low = low;
    d.plan[6].high = high;
    d.plan[6].tag = QStringLiteral("TT-107");
    // Another channel with limits, so that the table judges in every row.
    d.plan[0].low = 0.0;
    d.plan[0].high = 100.0;
    QTextDocument doc;
    doc.setHtml(ReportHtml(d));
    QTextTable *table = channelTable(doc);
    QVERIFY(table);
    // The tag goes in second place and low limit, high limit and result follow the reading, so 5
    // columns become 9 and the result has index 8.
    QCOMPARE(table->columns(), 9); // with the tags, the limits and the result
    QCOMPARE(cell(table, 7, 1), QStringLiteral("TT-107"));
    QCOMPARE(cell(table, 7, 8), result);
    // CH1 reads 20.0 within 0 to 100. CH2 has a reading but no limits, so it gets a dash and no
    // verdict.
    QCOMPARE(cell(table, 1, 8), QStringLiteral("pass"));
    QCOMPARE(cell(table, 2, 8), QStringLiteral("—"));
    const QString text = doc.toPlainText();
    QVERIFY2(text.contains(says), qPrintable(text));
    // A failed sensor is a failed sensor, not also a crossed limit.
    if (!reading) {
        QVERIFY2(text.contains(QLatin1String("Failed sensors: CH3, CH7, CH17.")), qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String("CH7 above")) && !text.contains(QLatin1String("CH7 below")),
                 qPrintable(text));
    }
}

// Both forms of the report in Chinese. The translator has to be installed while ReportHtml and
// WriteReport run, because they choose their words then; the checks afterwards read finished text.
void TestReport::chinese()
{
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/i18n/client_zh_CN.qm")));
    QCoreApplication::installTranslator(&translator);
    ReportData d = sample();
    // CH1 reads 20.0, above 10.0, so the limit columns and the word for a failed verdict appear
    // and are checked for translation as well.
    d.plan[0].high = 10.0;
    QTextDocument doc;
    doc.setHtml(ReportHtml(d));
    QTemporaryDir dir;
    // A file name in Chinese also takes the path through WriteReport and pdftotext outside ASCII.
    const QString path = dir.filePath(QStringLiteral("报告.pdf"));
    QVERIFY(WriteReport(d, path).ok());
    QCoreApplication::removeTranslator(&translator);
    const QString text = doc.toPlainText();
    const QString pdf = pdfText(path);
    for (const char *expected : { "调试报告", "偶校验", "传感器故障", "签名", "项目", "不合格" }) {
        QVERIFY2(text.contains(QString::fromUtf8(expected)), expected);
        // Drawn in a font that holds the characters, so the PDF carries them.
        QVERIFY2(pdf.isNull() || pdf.contains(QString::fromUtf8(expected)), qPrintable(pdf));
    }
    // Nothing of the report's own is left in English (CH, PT100 and the names typed are not
    // the report's words).
    QString words = text;
    for (const QString &kept :
         { QStringLiteral("TQM2410"), QStringLiteral("PT1000"), QStringLiteral("PT100"),
           QStringLiteral("COM7"), QStringLiteral("0xBEEF"), QStringLiteral("bit/s"),
           QStringLiteral("UTC"), d.operatorName, d.project, d.location })
        words.remove(kept);
    words.remove(QRegularExpression(QStringLiteral("\\bCH\\d+\\b")));
    // Two or more Latin letters in a row count as a word left in English, so a lone letter, as in
    // °C, passes.
    const QRegularExpression english(QStringLiteral("[A-Za-z]{2,}"));
    QVERIFY2(!words.contains(english), qPrintable(english.match(words).captured()));
}

// The line's report too: its summary's title, headings and count in Chinese.
void TestReport::chineseLine()
{
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/i18n/client_zh_CN.qm")));
    QCoreApplication::installTranslator(&translator);
    LineReportData d;
    d.line.name = QStringLiteral("Kiln 2");
    d.line.link.port = QStringLiteral("COM7");
    d.line.location = QStringLiteral("Hall B");
    for (int a : { 5, 6 }) {
        LineModule m;
        m.name = QStringLiteral("K2-%1").arg(a);
        m.address = a;
        m.channels[0].tag = QStringLiteral("TT-%1").arg(a);
        // The same limit is set in the line's module and in the report data below, so the two
        // descriptions of a channel agree. CH1 reads 20.0 in both modules and crosses it.
        m.channels[0].high = 10.0;
        d.line.modules << m;
        LineReportModule r;
        // An index into the line's modules, so the module must be appended first: 0 for station 5,
        // then 1 for station 6.
        r.module = int(d.line.modules.size()) - 1;
        r.data = sample();
        r.data.line.address = a;
        r.data.plan[0].high = 10.0;
        d.modules << r;
    }
    d.time = sample().time;
    d.operatorName = sample().operatorName;
    d.project = sample().project;
    d.toolVersion = QStringLiteral("1.0");
    QTextDocument doc;
    doc.setHtml(LineReportHtml(d));
    QCoreApplication::removeTranslator(&translator);
    QString words = doc.toPlainText();
    for (const char *expected : { "线路调试报告", "线路概况", "传感器故障", "超出限值", "不合格" })
        QVERIFY2(words.contains(QString::fromUtf8(expected)), expected);
    // The sample's own location is not in this list: if a module's "Cabinet K3, row 4" were
    // printed in the line's report, the search for English below would find it.
    for (const QString &kept :
         { QStringLiteral("TQM2410"), QStringLiteral("PT1000"), QStringLiteral("PT100"),
           QStringLiteral("COM7"), QStringLiteral("0xBEEF"), QStringLiteral("bit/s"),
           QStringLiteral("UTC"), d.line.name, d.line.location, d.operatorName, d.project })
        words.remove(kept);
    words.remove(QRegularExpression(QStringLiteral("\\b(CH\\d+|K2-\\d|TT-\\d)\\b")));
    const QRegularExpression english(QStringLiteral("[A-Za-z]{2,}"));
    QVERIFY2(!words.contains(english), qPrintable(english.match(words).captured()));
}

void TestReport::escapesWhatUsersAndModulesSay()
{
    ReportData d = sample();
    d.operatorName = Hostile;
    d.line.port = Hostile;
    d.toolVersion = Hostile;
    const QString html = ReportHtml(d);
    // These two searches cover the whole HTML, so the report's own markup cannot use a bare script
    // or b element either.
    QVERIFY(!html.contains(QStringLiteral("<script>")));
    QVERIFY(!html.contains(QStringLiteral("<b>")));
    // Escaped once: the reader sees exactly what was typed.
    QTextDocument doc;
    doc.setHtml(html);
    // Port, version, and the operator twice (the facts and the signature block).
    QCOMPARE(doc.toPlainText().count(Hostile), 4);
}

// A "%1" typed into a name is text: it never takes a later field's place.
void TestReport::placeholdersInNamesStayText_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected"); // the line the report must hold
    QTest::newRow("port") << "port" << "com%1x%2, 19200 bit/s, even parity, 1 stop bit, station 5";
    QTest::newRow("operator") << "operator" << "com%1x%2";
    QTest::newRow("project") << "project" << "com%1x%2";
}

// Puts the name in one field and looks for it unchanged. The operator case leaves out the check of
// the other fields, since the name has taken the place of "Li Wei".
void TestReport::placeholdersInNamesStayText()
{
    QFETCH(QString, field);
    QFETCH(QString, expected);
    ReportData d = sample();
    const QString name = QStringLiteral("com%1x%2");
    if (field == "port")
        d.line.port = name;
    else if (field == "operator")
        d.operatorName = name;
    else
        d.project = name;
    QTextDocument doc;
    doc.setHtml(ReportHtml(d));
    const QString text = doc.toPlainText();
    QVERIFY2(text.contains(expected), qPrintable(text));
    // The fields after it kept their own values.
    for (const char *kept : { "19200", "48879 (0xBEEF)", "Li Wei" })
        QVERIFY2(field == "operator" || text.contains(QLatin1String(kept)), kept);
}

// The suffix selects HTML, and the file must hold exactly what ReportHtml returns. The two sides
// are built separately, so the output may depend only on the data given, not on the moment of
// writing.
void TestReport::html()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.html"));
    QVERIFY(WriteReport(sample(), path).ok());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(f.readAll()), ReportHtml(sample()));
}

void TestReport::pdf()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    ReportData d = sample();
    d.operatorName = QStringLiteral("Operator Zhang");
    // Two verdicts for the row checks below: CH1 reads 20.0 within 0 to 100 and passes; CH2 reads
    // 21.1 over its only limit of 1.0 and fails.
    d.plan[0].low = 0.0;
    d.plan[0].high = 100.0;
    d.plan[1].high = 1.0;
    QVERIFY(WriteReport(d, path).ok());
    const QString text = pdfText(path);
    QVERIFY2(text.contains(QStringLiteral("48879 (0xBEEF)")), qPrintable(text));
    for (const char *expected :
         { "Operator Zhang", "Boiler house 2", "Cabinet K3, row 4", "2026-12-31 17:30:00 UTC+08:00",
           "Failed sensors: CH3, CH17.", "Commissioned by", "Accepted by (customer)" })
        QVERIFY2(text.contains(QLatin1String(expected)), expected);
    // For CH1 the pattern asks for CH1, PT100, -1.0 and -100.0 in this order, then captures the
    // rest of the line. The space required after the name keeps CH1 from matching CH10, and the
    // numbers are escaped so that their point is not a wildcard.
    for (int ch = 1; ch <= Channels; ++ch) {
        const ChannelConfig &c = d.config.channels[ch - 1];
        // One line per channel: its name, type, offset and error output.
        const QRegularExpression rowLine(
                QStringLiteral("^\\s*CH%1\\s+%2\\s+%3\\s+%4\\s+(\\S.*)$")
                        .arg(ch)
                        .arg(c.inputType ? QStringLiteral("PT1000") : QStringLiteral("PT100"))
                        .arg(QRegularExpression::escape(QString::number(c.offset / 10.0, 'f', 1)))
                        .arg(QRegularExpression::escape(
                                QString::number(c.errorOutput / 10.0, 'f', 1))),
                QRegularExpression::MultilineOption);
        const auto m = rowLine.match(text);
        QVERIFY2(m.hasMatch(), qPrintable(QStringLiteral("CH%1 in:\n%2").arg(ch).arg(text)));
        // Column gaps shrink to single spaces so that the rest can be split by word: CH1 gives
        // "20.0 0.0 100.0 pass", the reading first, then limits and verdict.
        const QString rest = m.captured(1).simplified();
        if (d.readings[ch - 1])
            QCOMPARE(rest.section(u' ', 0, 0).toDouble(), *d.readings[ch - 1] / 10.0);
        else
            QVERIFY(rest.startsWith(QLatin1String("sensor"))); // "failed" on the next line
        // The limits and the verdict where there are limits.
        if (ch == 1)
            QCOMPARE(rest.section(u' ', 1), QStringLiteral("0.0 100.0 pass"));
        if (ch == 2)
            QCOMPARE(rest.section(u' ', 1), QStringLiteral("— 1.0 fail"));
    }
}

// Paths WriteReport must turn down before it leaves anything behind. The directory has a valid
// suffix, so its name alone does not give it away; refused() creates it.
void TestReport::refused_data()
{
    QTest::addColumn<QString>("name"); // in a temporary directory
    QTest::newRow("another suffix") << "report.txt";
    QTest::newRow("no suffix") << "report";
    QTest::newRow("a directory") << "sub.pdf";
    QTest::newRow("a directory that is not there") << "absent/report.html";
}

void TestReport::refused()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub.pdf")));
    const QString path = dir.filePath(name);
    const Error e = WriteReport(sample(), path);
    // Each case gives the same kind of error, with the full path in its detail so that the user
    // can tell which file was meant.
    QCOMPARE(e.kind, ErrorKind::BadInput);
    QVERIFY(e.detail.contains(path));
    // Lists files and not directories, so sub.pdf does not count; a partly written report would.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

// Unlike a test without a GUI, this one needs the application object that QTEST_MAIN creates,
// because laying out text and drawing the PDF use fonts.
QTEST_MAIN(TestReport)
#include "tst_report.moc"
