// The report's pages as the customer gets them: a heading never alone at a
// page's foot, a table row never split over two pages, the header row again on
// every page a table goes on to. Documents made to hit each case, through the
// tool's PDF writer, read back with pdftotext.
#include "client/records/Report.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace client;

namespace {

// The pages' text, top to bottom, blank lines left out.
QList<QStringList> pagesOf(const QString &html)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.pdf"));
    if (!WriteReportDocument(html, QStringLiteral("t"), path).ok())
        return {};
    QProcess p;
    p.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")),
            { QStringLiteral("-layout"), path, QStringLiteral("-") });
    p.waitForFinished(20000);
    QList<QStringList> pages;
    for (const QString &page : QString::fromUtf8(p.readAllStandardOutput()).split(u'\f')) {
        QStringList lines;
        for (const QString &line : page.split(u'\n'))
            if (!line.trimmed().isEmpty())
                lines << line.trimmed();
        if (!lines.isEmpty())
            pages << lines;
    }
    return pages;
}

QString table(int rows, int linesPerRow)
{
    QString html = QStringLiteral("<table border=\"1\" cellspacing=\"0\" width=\"100%\">"
                                  "<thead><tr><th>Row</th><th>Text</th></tr></thead>");
    for (int r = 1; r <= rows; ++r) {
        QStringList lines;
        for (int l = 1; l <= linesPerRow; ++l)
            lines << QStringLiteral("r%1 line %2").arg(r).arg(l);
        html += QStringLiteral("<tr><td>row %1</td><td>%2</td></tr>")
                        .arg(QString::number(r), lines.join(QStringLiteral("<br>")));
    }
    return html + QStringLiteral("</table>");
}

} // namespace

class TestPagination : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QFAIL("pdftotext (poppler-utils, in scripts/setup) is needed");
    }

    void aHeadingGoesWithWhatItHeads_data()
    {
        QTest::addColumn<QString>("headed");
        QTest::addColumn<QString>("firstLine"); // of what the heading heads
        QTest::newRow("a table") << table(3, 1) << "Row";
        QTest::newRow("a paragraph") << "<p>Headed text.</p>" << "Headed text.";
        QTest::newRow("a heading and a table")
                << "<h3>Below</h3>" + table(3, 1) << "Below";
    }

    // Paragraphs that fill a page to just above its foot, at every filling, then a
    // heading and what it heads: wherever the heading falls, it is on that page.
    void aHeadingGoesWithWhatItHeads()
    {
        QFETCH(QString, headed);
        QFETCH(QString, firstLine);
        for (int filler = 30; filler <= 90; ++filler) {
            QString html = QStringLiteral("<html><body style=\"font-size: 9pt;\">");
            for (int i = 1; i <= filler; ++i)
                html += QStringLiteral("<p>filler %1</p>").arg(i);
            html += QStringLiteral("<h2>The heading</h2>") + headed
                    + QStringLiteral("</body></html>");
            const QList<QStringList> pages = pagesOf(html);
            QVERIFY(!pages.isEmpty());
            for (const QStringList &page : pages) {
                const qsizetype at = page.indexOf(QStringLiteral("The heading"));
                if (at >= 0)
                    QVERIFY2(at + 1 < page.size() && page[at + 1].startsWith(firstLine),
                             qPrintable(QStringLiteral("%1 paragraphs: %2")
                                                .arg(filler)
                                                .arg(page.mid(at).join(u'|'))));
            }
        }
    }

    // Rows of four lines over several pages: each row's lines on one page, and each
    // page the table goes on to starts with its header.
    void rowsStayWholeAndHeadersRepeat()
    {
        const QList<QStringList> pages = pagesOf(QStringLiteral("<html><body style=\"font-size: 9pt;\">")
                                                 + table(80, 4) + QStringLiteral("</body></html>"));
        QVERIFY(pages.size() > 2);
        for (int i = 0; i < pages.size(); ++i) {
            QVERIFY2(pages[i].first().startsWith(u"Row"), qPrintable(pages[i].first()));
            const QString text = pages[i].join(u'\n');
            const QRegularExpression rowStart(QStringLiteral("row (\\d+)"));
            for (auto m = rowStart.globalMatch(text); m.hasNext();) {
                const QString r = m.next().captured(1);
                for (int l = 1; l <= 4; ++l)
                    QVERIFY2(text.contains(QStringLiteral("r%1 line %2").arg(r).arg(l)),
                             qPrintable(QStringLiteral("row %1 is split on page %2").arg(r).arg(i + 1)));
            }
        }
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestPagination test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_pagination.moc"
