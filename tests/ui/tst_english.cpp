// The main window built in English: no Chinese character in any text, tooltip,
// list item or menu entry, nor in its messages and monitor lines; every caption
// fits its control.
#include "TestApp.h"
#include "UiRig.h"
#include "WidgetTexts.h"
#include "app/frmSplash.h"
#include "ui/Language.h"
#include "ui/MainMenu.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>

class tst_English : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(InstallTranslations(Language::English) > 0); }
    void init() { SettingsFile::remove(); }

    void mainWindowHasNoChinese()
    {
        UiRig rig;
        frmMain &w = rig.start();
        const QStringList found = chineseTexts(&w);
        QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
        QVERIFY(!hasCjk(w.windowTitle()));
        QCOMPARE(rig.button("cmdOpenPort")->text(), "Open");
        QCOMPARE(rig.get<QGroupBox>("StopBits")->title(), "Port");
        QCOMPARE(w.monitorText(), "This tool does not support 43000 baud\r\n");
    }

    void aboutBoxHasNoChinese()
    {
        UiRig rig;
        frmMain &w = rig.start();
        std::unique_ptr<QDialog> about(w.menu().makeAboutDialog());
        const QStringList found = chineseTexts(about.get());
        QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
        QVERIFY(about->findChild<QLabel *>("aboutText")->text().contains("Version"));
    }

    // Qt's own texts follow the language chosen: the standard buttons of message
    // boxes and dialogs, the file dialog (Qt's own, as on a desktop without a
    // native one) and a text field's menu; in Chinese not one English word.
    void qtTextsInTheLanguageChosen_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::newRow("zh") << true;
        QTest::newRow("en") << false;
    }

    void qtTextsInTheLanguageChosen()
    {
        QFETCH(bool, chinese);
        QVERIFY(InstallTranslations(chinese ? Language::Chinese : Language::English) > 0);
        const auto english = qScopeGuard([] { InstallTranslations(Language::English); });

        QMessageBox box(QMessageBox::Question, "TQM2410", "?",
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel
                                | QMessageBox::Save | QMessageBox::Close);
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel
                                 | QDialogButtonBox::Apply | QDialogButtonBox::Discard);
        QFileDialog files(nullptr, "TQM2410");
        files.setOption(QFileDialog::DontUseNativeDialog);
        files.setAcceptMode(QFileDialog::AcceptSave);
        QLineEdit edit;
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList texts;
        for (QAbstractButton *b : box.buttons() + buttons.buttons())
            texts << b->text();
        // The key after a tab is the shortcut's name (Ctrl+C), as on the keyboard.
        for (QAction *a : menu->actions())
            texts << a->text().section(QLatin1Char('\t'), 0, 0);
        for (QWidget *w : files.findChildren<QWidget *>()) {
            if (auto *l = qobject_cast<QLabel *>(w))
                texts << l->text();
            if (auto *b = qobject_cast<QAbstractButton *>(w))
                texts << b->text() << b->toolTip();
        }
        texts << files.windowTitle();
        // The type column of the dialog's list, for a folder and for the root.
        const QAbstractFileIconProvider icons;
        texts << icons.type(QFileInfo(QDir::tempPath())) << icons.type(QFileInfo(QDir::rootPath()));
        texts.removeAll(QString());
        QVERIFY(texts.size() > 15);
        QStringList wrong;
        if (chinese) {
            wrong = englishWordTexts(texts, { "TQM2410" });
        } else {
            for (const QString &t : texts)
                if (hasCjk(t))
                    wrong << t;
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
    }

    void splashHasNoChinese()
    {
        frmSplash splash([] {});
        const QStringList found = chineseTexts(&splash);
        QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
    }

    // Messages and monitor lines, from the window and from the protocol layer.
    void messagesHaveNoChinese()
    {
        UiRig none(std::set<std::int32_t> {});
        none.start();
        UiRig rig;
        frmMain &w = rig.start();
        rig.button("Command41")->click(); // the port is closed
        rig.button("Command31")->click(); // no input type chosen
        rig.edit("Slaveaddr")->setText("300");
        rig.button("Command41")->click(); // an address beyond 255
        rig.edit("Slaveaddr")->setText("1");
        rig.edit("TM_User_revise")->setText("9999");
        rig.list("CHx")->setCurrentIndex(0);
        rig.button("Command10")->click(); // an offset beyond its limits
        rig.button("cmdOpenPort")->click();
        rig.button("Command41")->click(); // sent: logged
        QCOMPARE(none.messages.size(), 1);
        QCOMPARE(none.messages[0].text, "No serial port found!");
        QCOMPARE(none.messages[0].title, "Warning");
        QCOMPARE(rig.messages.size(), 4);
        for (const Message &m : none.messages + rig.messages)
            QVERIFY2(!hasCjk(m.text) && !hasCjk(m.title), qPrintable(m.text));
        QVERIFY(w.monitorText().contains("Sent: \r\n"));
        QVERIFY2(!hasCjk(w.monitorText()), qPrintable(w.monitorText()));
    }

    // The messages and the monitor line of the window's mends: a per-channel
    // request without a channel, a module at a rate this PC lacks, a port lost.
    void mendTextsHaveNoChinese()
    {
        UiRig rig;
        frmMain &w = rig.start();
        rig.button("cmdOpenPort")->click();
        rig.button("Command30")->click(); // no channel chosen
        QCOMPARE(rig.messages.size(), 1);
        rig.lib.onWrite = [&](const Bytes &) { rig.lib.reads.push_back(hex("0103020008B982")); };
        rig.button("Command7")->click();
        QTRY_COMPARE_WITH_TIMEOUT(w.listPosition("bt"), 8, 10000);
        QTRY_VERIFY(w.monitorText().contains("43000"));
        rig.lib.readResults.assign(3, -1); // the device went away
        QTRY_COMPARE_WITH_TIMEOUT(rig.messages.size(), 2, 10000);
        for (const Message &m : rig.messages)
            QVERIFY2(!hasCjk(m.text) && !hasCjk(m.title), qPrintable(m.text));
        QVERIFY2(!hasCjk(w.monitorText()), qPrintable(w.monitorText()));
    }

    // A caption wider than its control would be cut: each fits with a margin for
    // the frame (buttons) or the caption's indent (groups).
    void captionsFit()
    {
        UiRig rig;
        frmMain &w = rig.start();
        QStringList tooWide;
        for (auto *b : w.findChildren<QPushButton *>()) {
            const int needed = b->fontMetrics().horizontalAdvance(b->text()) + 4;
            if (needed > b->width())
                tooWide << QStringLiteral("%1 \"%2\": %3 > %4")
                                   .arg(b->objectName(), b->text())
                                   .arg(needed)
                                   .arg(b->width());
        }
        for (auto *g : w.findChildren<QGroupBox *>()) {
            const int needed = g->fontMetrics().horizontalAdvance(g->title()) + 12;
            if (needed > g->width())
                tooWide << QStringLiteral("%1 \"%2\": %3 > %4")
                                   .arg(g->objectName(), g->title())
                                   .arg(needed)
                                   .arg(g->width());
        }
        auto *title = rig.get<QLabel>("Label5");
        if (title->fontMetrics().horizontalAdvance(title->text()) > title->width())
            tooWide << "Label5 \"" + title->text() + "\"";
        QVERIFY2(tooWide.isEmpty(), qPrintable(tooWide.join('\n')));
    }
};

int main(int argc, char **argv)
{
    TestApp app(argc, argv);
    if (!app.isValid())
        return 1;
    tst_English t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_english.moc"
