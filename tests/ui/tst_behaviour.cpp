// The window's own behaviour: the module baud list's guard (on the user's picks;
// a decoded reply shows the module's real rate), the clear button, the inert "Reset" button, and
// every catalogue button reaching the protocol layer.
#include "TestBytes.h"
#include "UiRig.h"
#include "modbus/ModbusFrame.h"
#include "protocol/Catalogue.h"
#include "serial/cComm.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>

namespace {

QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Everything a click could change, to compare before and after.
struct Snapshot
{
    QStringList texts;
    QList<int> positions;
    QList<bool> enabled;
    QString monitor;
    std::size_t calls, writes;
    qsizetype messages;
    std::int32_t requestKind;
    bool timer1Active, pollActive;

    static Snapshot of(const UiRig &rig)
    {
        Snapshot s;
        for (auto *edit : rig.window->findChildren<QLineEdit *>())
            s.texts << edit->objectName() + '=' + edit->text();
        for (auto *list : rig.window->findChildren<QComboBox *>())
            s.positions << list->currentIndex();
        for (auto *w : rig.window->findChildren<QWidget *>())
            s.enabled << w->isEnabled();
        s.monitor = rig.window->monitorText();
        s.calls = rig.lib.calls.size();
        s.writes = rig.lib.writes.size();
        s.messages = rig.messages.size();
        s.requestKind = rig.window->link().RequestKind;
        s.timer1Active = rig.window->timer1().isActive();
        s.pollActive = rig.window->timerPCComm().isActive();
        return s;
    }
    bool operator==(const Snapshot &) const = default;
};

} // namespace

class tst_Behaviour : public QObject
{
    Q_OBJECT

private slots:
    void init() { SettingsFile::remove(); }

    void btGuardByKeyboard_data()
    {
        QTest::addColumn<QString>("listName");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expected");
        QTest::newRow("bt 38400, down to 43000") << "bt" << 7 << int(Qt::Key_Down) << 5;
        QTest::newRow("bt 57600, up to 56000") << "bt" << 10 << int(Qt::Key_Up) << 5;
        QTest::newRow("bt 4800, down to 9600") << "bt" << 4 << int(Qt::Key_Down) << 5;
        QTest::newRow("bt 57600, down to 115200") << "bt" << 10 << int(Qt::Key_Down) << 11;
        QTest::newRow("bt 9600, up to 4800") << "bt" << 5 << int(Qt::Key_Up) << 4;
        QTest::newRow("Combt 38400, down to 43000") << "Combt" << 7 << int(Qt::Key_Down) << 8;
        QTest::newRow("Combt 57600, up to 56000") << "Combt" << 10 << int(Qt::Key_Up) << 9;
    }

    void btGuardByKeyboard()
    {
        QFETCH(QString, listName);
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, expected);
        UiRig rig;
        rig.start();
        auto *list = rig.list(qPrintable(listName));
        list->setCurrentIndex(from);
        QCOMPARE(list->currentIndex(), from);
        QTest::keyClick(list, Qt::Key(key));
        QCOMPARE(list->currentIndex(), expected);
    }

    void btGuardByPopup_data()
    {
        QTest::addColumn<int>("picked");
        QTest::addColumn<int>("expected");
        QTest::newRow("43000") << 8 << 5;
        QTest::newRow("56000") << 9 << 5;
        QTest::newRow("57600") << 10 << 10;
        QTest::newRow("300") << 0 << 0;
    }

    void btGuardByPopup()
    {
        QFETCH(int, picked);
        QFETCH(int, expected);
        UiRig rig;
        rig.start();
        QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
        auto *bt = rig.list("bt");
        bt->showPopup();
        QAbstractItemView *view = bt->view();
        QTRY_VERIFY(view->isVisible());
        view->setCurrentIndex(view->model()->index(picked, 0));
        QTest::keyClick(view, Qt::Key_Return);
        QTRY_VERIFY(!view->isVisible());
        QCOMPARE(bt->currentIndex(), expected);
        QCOMPARE(bt->currentText(), bt->itemText(expected));
    }

    // A selection that got past the change handling (signals blocked) is still
    // corrected before the focus leaves the list.
    void btGuardOnLeavingFocus()
    {
        UiRig rig;
        rig.start();
        QVERIFY(QTest::qWaitForWindowActive(rig.window.get()));
        auto *bt = rig.list("bt");
        bt->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), bt);
        {
            const QSignalBlocker blocker(bt);
            bt->setCurrentIndex(9);
        }
        rig.get("txtMonitor")->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), rig.get("txtMonitor"));
        QCOMPARE(bt->currentIndex(), 5);
    }

    // The window's ModuleView shows what the module holds: the guard is for the
    // user's picks, not for a decoded reply.
    void setListPositionShowsTheModulesRate()
    {
        UiRig rig;
        frmMain &w = rig.start();
        w.setListPosition("bt", 8);
        QCOMPARE(w.listPosition("bt"), 8);
        w.setListPosition("bt", 9);
        QCOMPARE(w.listPosition("bt"), 9);
        w.setListPosition("Combt", 8);
        QCOMPARE(w.listPosition("Combt"), 8);
        // Positions the list does not have change nothing.
        w.setListPosition("bt", 12);
        QCOMPARE(w.listPosition("bt"), 9);
        w.setListPosition("bt", -1);
        QCOMPARE(w.listPosition("bt"), -1);
        w.setListPosition("bt", 12);
        QCOMPARE(w.listPosition("bt"), -1);
        // The user's own pick is still guarded.
        w.setListPosition("bt", 7);
        QTest::keyClick(rig.list("bt"), Qt::Key_Down);
        QCOMPARE(w.listPosition("bt"), 5);
    }

    void baudCodeOfTheModuleIsShown_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("note"); // our line after the reply's, if any
        const QString lacks
                = QStringLiteral("模块波特率为 %1，本机串口不支持此波特率，无法以此波特率通讯\r\n");
        QTest::newRow("code 8 (43000)") << "01 03 02 00 08" << 8 << lacks.arg(43000);
        QTest::newRow("code 9 (56000)") << "01 03 02 00 09" << 9 << lacks.arg(56000);
        QTest::newRow("code 5 (9600)") << "01 03 02 00 05" << 5 << QString();
        QTest::newRow("code 11 (115200)") << "01 03 02 00 0B" << 11 << QString();
        QTest::newRow("code 12 (no such rate)") << "01 03 02 00 0C" << -1 << QString();
    }

    // The baud read goes out through the serial object on the fake library; the
    // answer comes back through the real receive poll and reply wait. A module at
    // 43000 or 56000 is shown at its rate, with a line saying this PC lacks it;
    // once the user leaves the list, the guard puts 9600 back, as for a pick.
    void baudCodeOfTheModuleIsShown()
    {
        QFETCH(QString, reply);
        QFETCH(int, expected);
        QFETCH(QString, note);
        UiRig rig;
        frmMain &w = rig.start();
        QVERIFY(QTest::qWaitForWindowActive(rig.window.get()));
        rig.button("cmdOpenPort")->click();
        QVERIFY(w.comm()->PortOpen());
        const Bytes answer = sealed(qPrintable(reply));
        rig.lib.onWrite = [&](const Bytes &) { rig.lib.reads.push_back(answer); };

        rig.list("bt")->setCurrentIndex(0);
        rig.button("Command7")->click();
        QCOMPARE(rig.lib.writes.back(), sealed("00 03 00 1F 00 01"));
        QCOMPARE(w.listPosition("bt"), -1); // cleared while the reply is awaited
        const QString logged = QStringLiteral("接收: \r\n") + hexText(answer) + "\r\n";
        QTRY_VERIFY_WITH_TIMEOUT(w.monitorText().contains(logged), 10000);
        QCOMPARE(w.monitorText().mid(w.monitorText().indexOf(logged) + logged.size()), note);
        QCOMPARE(w.listPosition("bt"), expected);
        if (expected >= 0)
            QCOMPARE(rig.list("bt")->currentText(), rig.list("bt")->itemText(expected));

        rig.list("bt")->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), rig.list("bt"));
        rig.get("txtMonitor")->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), rig.get("txtMonitor"));
        QCOMPARE(w.listPosition("bt"), note.isEmpty() ? expected : 5);
    }

    void decodedTemperatureFillsItsField()
    {
        UiRig rig;
        frmMain &w = rig.start();
        rig.button("cmdOpenPort")->click();
        rig.lib.onWrite = [&](const Bytes &) { rig.lib.reads.push_back(sealed("01 03 02 00 FA")); };
        rig.button("Command12")->click(); // CH7
        QCOMPARE(rig.edit("PT_T7")->text(), " ");
        QTRY_COMPARE_WITH_TIMEOUT(rig.edit("PT_T7")->text(),
                                  QStringLiteral("25.0").replace('.', w.link().decimalPoint()),
                                  10000);
        QCOMPARE(rig.edit("PT_T1")->text(), "0");
        QVERIFY(!w.timer1().isActive());
    }

    void clearLeavesOneSpace()
    {
        UiRig rig;
        frmMain &w = rig.start();
        w.appendToMonitor("something\r\n");
        rig.button("Command23")->click();
        QCOMPARE(w.monitorText(), " ");
        auto *monitor = rig.get<QPlainTextEdit>("txtMonitor");
        QCOMPARE(monitor->toPlainText(), " ");

        rig.button("cmdOpenPort")->click();
        rig.button("Command41")->click();
        QCOMPARE(w.monitorText(), QStringLiteral(" 发送: \r\n00 03 00 28 00 01 05 D3\r\n"));
        QCOMPARE(monitor->toPlainText(), QStringLiteral(" 发送: \n00 03 00 28 00 01 05 D3\n"));
        QVERIFY(monitor->textCursor().atEnd());
    }

    void resetDoesNothing_data()
    {
        QTest::addColumn<bool>("portOpen");
        QTest::newRow("port closed") << false;
        QTest::newRow("port open") << true;
    }

    void resetDoesNothing()
    {
        QFETCH(bool, portOpen);
        UiRig rig;
        rig.start();
        if (portOpen)
            rig.button("cmdOpenPort")->click();
        rig.list("CHx")->setCurrentIndex(3);
        rig.window->timerPCComm().stop(); // no receive polls between the snapshots
        const Snapshot before = Snapshot::of(rig);
        rig.button("Command26")->click();
        QApplication::processEvents();
        QVERIFY(Snapshot::of(rig) == before);
    }

    // With the port closed every catalogue button says so (or, for a list write
    // with nothing selected, asks for a selection): each is bound to its request.
    void everyCatalogueButtonReachesItsRequest()
    {
        UiRig rig;
        frmMain &w = rig.start();
        rig.list("CHx")->setCurrentIndex(0);
        for (const auto &request : protocol::Catalogue()) {
            const QString name = qs(request.control);
            rig.messages.clear();
            w.link().RequestKind = 99;
            // Earlier reads blank the fields that the writes send.
            rig.edit("fhGPRSaddr")->setText("1");
            rig.edit("TM_User_revise")->setText("1");
            rig.edit("ERRoutdata")->setText("0");
            rig.button(qPrintable(name))->click();
            QVERIFY2(rig.messages.size() == 1, qPrintable(name));
            const bool listWrite = request.value == protocol::ValueSource::ListPosition
                    || request.value == protocol::ValueSource::InputTypeCode;
            QCOMPARE(rig.messages[0].text,
                     listWrite ? QStringLiteral("请先选择\r\n") : QStringLiteral("串口未打开!"));
            QVERIFY2(rig.messages[0].title == QStringLiteral("TQM2410"),
                     qPrintable(name + " " + rig.messages[0].text));
            QCOMPARE(w.link().RequestKind, listWrite ? 99 : request.kind);
        }
        // The other buttons are not requests.
        rig.messages.clear();
        rig.button("Command26")->click();
        rig.button("Command23")->click();
        QVERIFY(rig.messages.isEmpty());
    }

    void requestsGoOutOnTheOpenPort()
    {
        UiRig rig;
        frmMain &w = rig.start();
        rig.button("cmdOpenPort")->click();
        rig.edit("Slaveaddr")->setText("1");
        rig.button("Command45")->click();
        QCOMPARE(rig.lib.writes.back(), sealed("01 03 00 28 00 14"));
        for (int n = 1; n <= 20; ++n)
            QCOMPARE(rig.edit(qPrintable(QStringLiteral("PT_T%1").arg(n)))->text(), " ");
        QCOMPARE(w.link().RequestKind, 26);
        QVERIFY(rig.messages.isEmpty());
    }
};

int runBehaviourTests(int argc, char **argv)
{
    tst_Behaviour t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_behaviour.moc"
