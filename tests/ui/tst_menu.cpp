// The main window's menu bar: its menus in the window's Chinese, saving the
// monitor's text, the detection entry, the entries other windows add, the about
// box, the language kept for the next start, and the port's one owner.
#include "UiRig.h"
#include "serial/PortOwnership.h"
#include "serial/cComm.h"
#include "ui/Language.h"
#include "ui/MainMenu.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

namespace {

// Drives the main window's menu through its actions and compares the effects on files, settings,
// messages and the serial port. Each test that needs a window builds one with UiRig, which
// collects message boxes in a list and stands in for the serial library, so no dialog blocks and
// no device is needed. Actions are fetched by object name, and the file dialog is replaced by a
// function returning a path. The stored language and the owner of a port outlast a single window,
// which is why settings are removed before each test and claims on the port are released within
// it.
QStringList menuTitles(const frmMain &w)
{
    QStringList titles;
    for (QAction *action : w.findChild<QMenuBar *>("menuBar")->actions())
        titles << action->text();
    return titles;
}

// Gives null for a name the window does not have, and callers use the result without asking, so
// the names must match the actions' object names exactly.
QAction *action(const frmMain &w, const char *name)
{
    return w.findChild<QAction *>(QString::fromLatin1(name));
}

// Opened without the text flag, so line ends arrive unconverted. A file that cannot be read gives
// the same empty array as an empty one; callers expect at least one byte, so a missing file still
// fails their comparison.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tst_Menu : public QObject
{
    Q_OBJECT

private slots:
    // Also the starting point for the storedLanguage row that writes no file at all: a language
    // kept by an earlier test would otherwise be read there.
    void init() { SettingsFile::remove(); }

    void menusInTheWindowsLanguage()
    {
        UiRig rig;
        frmMain &w = rig.start();
        QCOMPARE(menuTitles(w), (QStringList { "文件(&F)", "工具(&T)", "语言(&L)", "帮助(&H)" }));
        // The detection entry comes first in the tools menu, ahead of what other windows add
        // later.
        QCOMPARE(w.menu().toolsMenu()->actions().first(), action(w, "actionDetect"));
        QVERIFY(action(w, "actionChinese")->isChecked());
        QVERIFY(!action(w, "actionEnglish")->isChecked());
    }

    // The file holds the monitor's text byte for byte: CR LF and Chinese kept.
    void saveMonitorKeepsItsText()
    {
        QTemporaryDir dir;
        UiRig rig;
        frmMain &w = rig.start();
        w.appendToMonitor(QStringLiteral("发送: \r\n01 03 00 28 00 01 84 02\r\n"));
        const QString path = dir.filePath("monitor.txt");
        // Takes the place of the file dialog. It captures path by reference, which is sound
        // because path lives until the end of the test and the function is replaced before then.
        w.menu().setSaveFileName([&](const QString &suggested) {
            // QVERIFY contains a plain return, which a function returning a QString cannot have;
            // the inner lambda returns nothing and so gives it a place to stand. A failure is
            // recorded, but the path is still returned.
            [&] { QVERIFY(suggested.endsWith(".txt")); }();
            return path;
        });
        action(w, "actionSaveMonitor")->trigger();
        // The line the window writes at its start comes first, then the appended text, with
        // nothing added between them or at the end.
        const QByteArray expected
                = QStringLiteral("本软件不支持43000波特率\r\n发送: \r\n01 03 00 28 00 01 84 02\r\n")
                          .toUtf8();
        QCOMPARE(fileBytes(path), expected);
        QVERIFY(rig.messages.isEmpty());

        // Saving again replaces the file; a cancelled dialog writes nothing.
        w.setMonitorText(QStringLiteral(" "));
        // A single space is shorter than the first text, so anything left over from the earlier
        // file would show in the comparison.
        QVERIFY(w.menu().saveMonitor(path));
        QCOMPARE(fileBytes(path), QByteArray(" "));
        // An empty name is how a cancelled dialog reports itself; the file must keep its one byte.
        w.menu().setSaveFileName([](const QString &) { return QString(); });
        action(w, "actionSaveMonitor")->trigger();
        QCOMPARE(fileBytes(path), QByteArray(" "));
    }

    void saveMonitorToAPathThatCannotBeWritten()
    {
        QTemporaryDir dir;
        UiRig rig;
        frmMain &w = rig.start();
        // A directory cannot be opened for writing as a file whatever the user's rights, so this
        // fails the same way on every machine.
        QVERIFY(!w.menu().saveMonitor(dir.path())); // a directory
        QCOMPARE(rig.messages.size(), 1);
        QVERIFY(rig.messages[0].text.contains(QDir::toNativeSeparators(dir.path())));
        QCOMPARE(rig.messages[0].icon, QMessageBox::Warning);
    }

    // The entry runs the hidden button's handler, and only while the button may
    // be used (the port closed); the button stays hidden.
    void detectionEntryIsTheHiddenButton()
    {
        UiRig rig;
        frmMain &w = rig.start();
        QAction *detect = action(w, "actionDetect");
        QVERIFY(detect->isEnabled());
        rig.button("cmdOpenPort")->click();
        QVERIFY(w.comm()->PortOpen());
        QVERIFY(!detect->isEnabled());
        // Triggering the disabled entry must not reach the handler: RequestKind would go to -1,
        // and it has to stay at 0.
        detect->trigger();
        QCOMPARE(w.link().RequestKind, 0);
        rig.button("cmdClosePort")->click();
        QVERIFY(detect->isEnabled());

        // Any position other than 0 would do; it makes the handler's move to position 0 visible.
        rig.list("bt")->setCurrentIndex(3);
        detect->trigger();
        // What Command1's handler does: a fresh engine, replies ignored, bt at 300,
        // the new-address field blanked.
        QCOMPARE(w.link().RequestKind, -1);
        QVERIFY(w.detector());
        QCOMPARE(rig.list("bt")->currentIndex(), 0);
        QCOMPARE(rig.edit("fhGPRSaddr")->text(), " ");
        // Button and entry are both disabled once the detection has begun, so it cannot be started
        // a second time on top of itself.
        QVERIFY(!rig.button("Command1")->isEnabled());
        QVERIFY(!detect->isEnabled());
        QVERIFY(!rig.button("Command1")->isVisible());
    }

    // An open that fails leaves the hidden button disabled; the entry stays
    // available, and starts the detection.
    void detectionAvailableAfterAFailedOpen()
    {
        UiRig rig({ 1 });
        frmMain &w = rig.start();
        QAction *detect = action(w, "actionDetect");
        rig.list("ComboPort")->setCurrentText("COM1");
        // Emptied only after the start, so COM1 is still in the list and can be chosen, but
        // opening it fails.
        rig.lib.openablePorts.clear();
        rig.button("cmdOpenPort")->click();
        QVERIFY(!w.comm()->PortOpen());
        QVERIFY(!rig.button("Command1")->isEnabled());
        // The entry therefore does not simply copy the button's enabled state; here the two differ
        // while the port is closed.
        QVERIFY(detect->isEnabled());
        detect->trigger();
        QCOMPARE(w.link().RequestKind, -1);
        QVERIFY(w.detector());
        QVERIFY(!detect->isEnabled());
    }

    void otherWindowsAddTheirEntries()
    {
        UiRig rig;
        frmMain &w = rig.start();
        // Declared after the rig, these actions are destroyed before the window, and a QAction
        // takes itself out of its menus when it is destroyed.
        QAction watch(QStringLiteral("监视窗口"));
        QAction scan(QStringLiteral("总线扫描"));
        w.addToolsActions({ &watch });
        w.addToolsActions({ &scan });
        QList<QAction *> entries;
        for (QAction *a : w.menu().toolsMenu()->actions())
            if (!a->isSeparator())
                entries << a;
        // Separators are left out of the comparison; what counts is that each call appends behind
        // the entries already there.
        QCOMPARE(entries, (QList<QAction *> { action(w, "actionDetect"), &watch, &scan }));
    }

    void aboutBox()
    {
        UiRig rig;
        frmMain &w = rig.start();
        // The dialog is built but never run, so the test does not wait for a user; the pointer
        // owns it and deletes it before the window goes.
        std::unique_ptr<QDialog> about(w.menu().makeAboutDialog());
        const QString text = about->findChild<QLabel *>("aboutText")->text();
        QVERIFY2(text.contains(QStringLiteral("版本 ") + QStringLiteral(TQM_VERSION)),
                 qPrintable(text));
        // qVersion() is the version of the library loaded at run time, which can differ from the
        // one the program was built with.
        QVERIFY(text.contains(QStringLiteral("Qt ") + QString::fromLatin1(qVersion())));
        QVERIFY(text.contains("GNU LGPL"));
        QVERIFY(text.contains("Qt Charts"));
        QVERIFY(text.contains("GNU GPL"));
    }

    // Only "en" selects English. No file, an unknown code and an empty value all fall back to
    // Chinese.
    void storedLanguage_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<bool>("english");
        QTest::newRow("none") << QByteArray() << false;
        QTest::newRow("en") << QByteArray("[Config]\nLanguage=en\n") << true;
        QTest::newRow("zh") << QByteArray("[Config]\nLanguage=zh\n") << false;
        QTest::newRow("other") << QByteArray("[Config]\nLanguage=fr\n") << false;
        QTest::newRow("empty") << QByteArray("[Config]\nLanguage=\n") << false;
    }

    void storedLanguage()
    {
        QFETCH(QByteArray, config);
        QFETCH(bool, english);
        // The row without a config must find no file, not an empty one, so nothing is written for
        // it.
        if (!config.isEmpty())
            SettingsFile::write(config);
        QCOMPARE(StoredLanguage() == Language::English, english);
    }

    // The choice is kept and takes effect at the next start; the user is told so
    // in the language chosen.
    void chosenLanguageIsKept()
    {
        UiRig rig;
        frmMain &w = rig.start();
        action(w, "actionEnglish")->trigger();
        // The setting is written as soon as the entry is triggered, not when the window closes.
        QCOMPARE(SettingsFile::value("Config/Language").toString(), "en");
        QCOMPARE(rig.messages.size(), 1);
        QCOMPARE(rig.messages[0].text, "The tool will be in English from its next start.");
        QVERIFY(action(w, "actionEnglish")->isChecked());
        // The window itself stays as it was built.
        QCOMPARE(rig.button("cmdOpenPort")->text(), "打开");

        // The way back is tested in the same window: the second message is in Chinese although the
        // first was in English, so its language follows the choice and not the window.
        action(w, "actionChinese")->trigger();
        QCOMPARE(SettingsFile::value("Config/Language").toString(), "zh");
        QCOMPARE(rig.messages.size(), 2);
        QCOMPARE(rig.messages[1].text, QStringLiteral("本软件将在下次启动时使用中文。"));
    }

    // Opening in another window closes the port here first, with a line in the
    // monitor; opening here closes it in the other window.
    void portOwnership()
    {
        UiRig rig;
        frmMain &w = rig.start();
        const QString device = DeviceForPort(1);
        // Only the address of this variable is used, as the identity of another owner; its value
        // plays no part.
        int other = 0;
        bool otherReleased = false;
        // The function passed here is called when somebody else claims the device, and it is the
        // only sign the first owner gets.
        PortOwnership::Claim(&other, device, [&] { otherReleased = true; });

        rig.button("cmdOpenPort")->click();
        QVERIFY(otherReleased);
        QVERIFY(w.comm()->PortOpen());
        QCOMPARE(PortOwnership::OwnerOf(device), &w);

        // Now the other side takes the device back, and the window's own release has to close the
        // port and set its controls as after a normal close. The empty function means this owner
        // wants no notice.
        PortOwnership::Claim(&other, device, {});
        QVERIFY(!w.comm()->PortOpen());
        QVERIFY(rig.button("cmdOpenPort")->isEnabled());
        QVERIFY(!rig.button("cmdClosePort")->isEnabled());
        QVERIFY(rig.button("Command1")->isEnabled());
        QVERIFY(rig.list("ComboPort")->isEnabled());
        QVERIFY2(w.monitorText().endsWith(
                         QStringLiteral("串口 COM1 已由其他窗口打开，本窗口已关闭该串口\r\n")),
                 qPrintable(w.monitorText()));
        QCOMPARE(PortOwnership::OwnerOf(device), &other);
        // Given up before the window opens the port again, so the checks below start from a device
        // without an owner.
        PortOwnership::Release(&other);

        // Closing, and a failed open, leave the device to nobody.
        rig.button("cmdOpenPort")->click();
        rig.button("cmdClosePort")->click();
        QCOMPARE(PortOwnership::OwnerOf(device), nullptr);
        // With no port that can be opened, the attempt fails, and a claim made for it must not
        // remain.
        rig.lib.openablePorts = {};
        rig.button("cmdOpenPort")->click();
        QVERIFY(!w.comm()->PortOpen());
        QCOMPARE(PortOwnership::OwnerOf(device), nullptr);
    }

    void lineFieldsForOtherWindows()
    {
        // Two ports that are not neighbours: position 1 in the list is COM3, so a port number
        // taken from the position would be found out.
        UiRig rig({ 1, 3 });
        frmMain &w = rig.start();
        rig.list("ComboPort")->setCurrentIndex(1);
        rig.list("Combt")->setCurrentIndex(11);
        rig.list("Parity")->setCurrentIndex(2);
        rig.list("StopBit")->setCurrentIndex(1);
        // The blanks around the number have to be ignored when the address is read.
        rig.edit("Slaveaddr")->setText(" 7 ");
        frmMain::LineFields fields = w.lineFields();
        QCOMPARE(fields.port, "COM3");
        QCOMPARE(fields.baud, 115200);
        // Parity is given as the list's position, whereas stopBits is the number itself: position
        // 1 in that list gives 2.
        QCOMPARE(fields.parity, 2);
        QCOMPARE(fields.stopBits, 2);
        QCOMPARE(fields.address, 7);
        rig.edit("Slaveaddr")->setText("x");
        // A text that is no number leaves the address unset instead of passing on the 7 read
        // before.
        QVERIFY(!w.lineFields().address);

        // In order: port, baud rate, parity, stop bits and address. The values differ from those
        // set above, so each control has to change for the comparisons to pass.
        w.setLineFields({ "COM1", 9600, 1, 1, 12 });
        QCOMPARE(rig.list("ComboPort")->currentText(), "COM1");
        QCOMPARE(rig.list("Combt")->currentText(), "9600");
        QCOMPARE(rig.list("Parity")->currentText(), "Odd");
        QCOMPARE(rig.list("StopBit")->currentText(), "1");
        QCOMPARE(rig.edit("Slaveaddr")->text(), "12");
    }
};

// Returns what qExec returns, which is 0 only if no test failed.
int runMenuTests(int argc, char **argv)
{
    tst_Menu t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_menu.moc"
