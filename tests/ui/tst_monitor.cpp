// The monitor box keeps its text exactly (CR LF and all) through program writes
// and the user's typing, and shows each CR LF as one line break.
#include "UiRig.h"
#include "ui/MonitorBox.h"

#include <QTextBlock>

namespace {

// What the document shows for an exact text: each CR LF one line break, a CR or
// LF on its own a line break inside the paragraph.
QString shownAs(QString text)
{
    text.replace(QStringLiteral("\r\n"), QString(QChar::ParagraphSeparator));
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

// The document's text with block breaks as "\n" and in-block line separators kept.
QString documentText(const MonitorBox &box)
{
    QStringList blocks;
    for (QTextBlock b = box.document()->begin(); b.isValid(); b = b.next())
        blocks << b.text();
    return blocks.join(QLatin1Char('\n'));
}

} // namespace

class tst_Monitor : public QObject
{
    Q_OBJECT

private slots:
    void programWritesKeptExactly_data()
    {
        QTest::addColumn<QStringList>("appends");
        QTest::addColumn<QString>("exact");
        QTest::addColumn<int>("lines");
        QTest::newRow("entries") << QStringList { "发送: \r\n01 03\r\n", "接收: \r\n01 03 02\r\n" }
                                 << "发送: \r\n01 03\r\n接收: \r\n01 03 02\r\n"
                                 << 5;
        QTest::newRow("CR LF split over two appends")
                << QStringList { "a\r", "\nb" } << "a\r\nb" << 2;
        QTest::newRow("lone CR and LF") << QStringList { "a\rb\nc" } << "a\rb\nc" << 1;
        QTest::newRow("LF CR is not a pair") << QStringList { "a\n\rb" } << "a\n\rb" << 1;
        QTest::newRow("empty append") << QStringList { "x", "", "y\r\n" } << "xy\r\n" << 2;
        QTest::newRow("CR CR LF") << QStringList { "a\r\r\nb" } << "a\r\r\nb" << 2;
    }

    void programWritesKeptExactly()
    {
        QFETCH(QStringList, appends);
        QFETCH(QString, exact);
        QFETCH(int, lines);
        MonitorBox box;
        box.setText(QString());
        for (const QString &a : appends)
            box.append(a);
        QCOMPARE(box.text(), exact);
        QCOMPARE(box.document()->blockCount(), lines);
        QCOMPARE(documentText(box), shownAs(exact));
        QVERIFY(box.textCursor().atEnd());
    }

    void setTextReplacesEverything()
    {
        MonitorBox box;
        box.append("old\r\nlines\r\n");
        box.setText(" ");
        QCOMPARE(box.text(), " ");
        QCOMPARE(box.toPlainText(), " ");
        box.append("next\r\n");
        QCOMPARE(box.text(), " next\r\n");
    }

    // The user's typing is carried into the exact text; a typed line break is CR LF.
    void userTyping()
    {
        UiRig rig;
        frmMain &w = rig.start();
        auto *box = rig.get<MonitorBox>("txtMonitor");
        const QString first = QStringLiteral("本软件不支持43000波特率\r\n");

        QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(box, "ab");
        QCOMPARE(w.monitorText(), first + "ab");
        QTest::keyClick(box, Qt::Key_Return);
        QTest::keyClicks(box, "cd");
        QCOMPARE(w.monitorText(), first + "ab\r\ncd");

        // Backspace at the start of a line joins it to the one before.
        QTest::keyClick(box, Qt::Key_Home);
        QTest::keyClick(box, Qt::Key_Backspace);
        QCOMPARE(w.monitorText(), first + "abcd");
        QTest::keyClick(box, Qt::Key_Delete);
        QCOMPARE(w.monitorText(), first + "abd");

        QTest::keyClick(box, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClicks(box, "X");
        QCOMPARE(w.monitorText(), "X" + first + "abd");

        // An append goes to the end, wherever the caret is, and moves the caret there.
        w.appendToMonitor("发送: \r\n00 03\r\n");
        QCOMPARE(w.monitorText(), "X" + first + "abd发送: \r\n00 03\r\n");
        QVERIFY(box->textCursor().atEnd());
        QTest::keyClicks(box, "z");
        QCOMPARE(w.monitorText(), "X" + first + "abd发送: \r\n00 03\r\nz");

        // A selection over a line break replaced by typing.
        QTest::keyClick(box, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClicks(box, "Y");
        QCOMPARE(w.monitorText(), "Yabd发送: \r\n00 03\r\nz");

        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Delete);
        QCOMPARE(w.monitorText(), QString());
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(w.monitorText(), "\r\n");
        QCOMPARE(box->toPlainText(), "\n");
    }

    void pasteKeepsLineBreaksAsCrLf()
    {
        MonitorBox box;
        box.setText("a\r\n");
        box.moveCursor(QTextCursor::End);
        box.insertPlainText("x\ny\r\nz");
        QCOMPARE(box.text(), "a\r\nx\r\ny\r\nz");
        QCOMPARE(documentText(box), shownAs(box.text()));
    }

    // Deleting what separated a lone CR from a lone LF makes them one CR LF, and
    // the box then shows one line break there.
    void joinedLoneBreaksBecomeOneLineBreak()
    {
        MonitorBox box;
        box.setText("a\rX\nb");
        QTextCursor cursor = box.textCursor();
        cursor.setPosition(2);
        box.setTextCursor(cursor);
        QTest::keyClick(&box, Qt::Key_Delete);
        QCOMPARE(box.text(), "a\r\nb");
        QCOMPARE(box.document()->blockCount(), 2);
        QTest::keyClicks(&box, "c");
        QCOMPARE(box.text().count(QLatin1Char('c')), 1);
        QCOMPARE(documentText(box), shownAs(box.text()));
    }

    // Many appends keep the document in step with the text, block by block.
    void longLog()
    {
        MonitorBox box;
        box.setText(QString());
        QString expected;
        for (int i = 0; i < 2000; ++i) {
            const QString entry = QStringLiteral("发送: \r\n01 03 00 %1 00 01\r\n")
                                          .arg(i % 256, 2, 16, QLatin1Char('0'));
            box.append(entry);
            expected += entry;
        }
        QCOMPARE(box.text(), expected);
        QCOMPARE(box.document()->blockCount(), 4001);
        QCOMPARE(documentText(box), shownAs(expected));
    }
};

int runMonitorTests(int argc, char **argv)
{
    tst_Monitor t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_monitor.moc"
