// The commissioning report: its HTML, and the PDF read back by an independent
// reader (pdftotext).
#include "Report.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QtTest>

using namespace client;

namespace {

const QString Hostile = QStringLiteral("<script>alert(1)</script> & \"Ö\" <b>");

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
    r.readings[2].reset();
    r.readings[16].reset();
    r.time = QDateTime(QDate(2026, 12, 31), QTime(9, 30), QTimeZone::utc());
    r.operatorName = QStringLiteral("Li Wei");
    r.toolVersion = QStringLiteral("1.0");
    return r;
}

// The table of channels: the one with a row per channel under its heading.
QTextTable *channelTable(QTextDocument &doc)
{
    for (QTextFrame *frame : doc.rootFrame()->childFrames()) {
        auto *table = qobject_cast<QTextTable *>(frame);
        if (table && table->rows() == 1 + Channels)
            return table;
    }
    return nullptr;
}

QString cell(QTextTable *table, int row, int column)
{
    const QTextTableCell c = table->cellAt(row, column);
    QTextCursor cursor = c.firstCursorPosition();
    cursor.setPosition(c.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    return cursor.selectedText().trimmed();
}

} // namespace

class TestReport : public QObject
{
    Q_OBJECT

private slots:
    void content();
    void escapesWhatUsersAndModulesSay();
    void html();
    void pdf();
    void refused_data();
    void refused();
};

void TestReport::content()
{
    QTextDocument doc;
    doc.setHtml(ReportHtml(sample()));
    const QString text = doc.toPlainText();
    for (const char *expected :
         { "48879 (0xBEEF)", "COM7", "19200", "even", "Li Wei", "1.0", "2026-12-31T" })
        QVERIFY2(text.contains(QLatin1String(expected)), expected);

    QTextTable *table = channelTable(doc);
    QVERIFY(table);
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
}

void TestReport::escapesWhatUsersAndModulesSay()
{
    ReportData d = sample();
    d.operatorName = Hostile;
    d.line.port = Hostile;
    d.toolVersion = Hostile;
    const QString html = ReportHtml(d);
    QVERIFY(!html.contains(QStringLiteral("<script>")));
    QVERIFY(!html.contains(QStringLiteral("<b>")));
    // Escaped once: the reader sees exactly what was typed.
    QTextDocument doc;
    doc.setHtml(html);
    QCOMPARE(doc.toPlainText().count(Hostile), 3);
}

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
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    ReportData d = sample();
    d.operatorName = QStringLiteral("Operator Zhang");
    QVERIFY(WriteReport(d, path).ok());

    QProcess p;
    p.start(pdftotext, { QStringLiteral("-layout"), path, QStringLiteral("-") });
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(text.contains(QStringLiteral("48879 (0xBEEF)")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Operator Zhang")));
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
        const QString reading = m.captured(1).trimmed();
        if (d.readings[ch - 1])
            QCOMPARE(reading.toDouble(), *d.readings[ch - 1] / 10.0);
        else
            QCOMPARE(reading, QStringLiteral("sensor failed"));
    }
}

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
    QCOMPARE(e.kind, ErrorKind::BadInput);
    QVERIFY(e.detail.contains(path));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

QTEST_MAIN(TestReport)
#include "tst_report.moc"
