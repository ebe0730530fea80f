// The connection panel on the recording serial library: the port list and the
// remembered selections at load, opening and closing, the enabled states, the
// settings file, the unload, and the port list on Linux (tooltips, rights to the
// devices, built again when it opens).
#include "PtyPair.h"
#include "UiRig.h"
#include "serial/cComm.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

#include <grp.h>
#include <unistd.h>

namespace {

bool contains(const std::vector<std::string> &calls, const std::string &call)
{
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

QByteArray configFile(const QByteArray &comPort, const QByteArray &baudrate)
{
    return "[Config]\nComPort=" + comPort + "\nBaudrate=" + baudrate + "\n";
}

struct PanelState
{
    bool portList, open, close, detect;
    bool operator==(const PanelState &) const = default;
};

PanelState panel(const UiRig &rig)
{
    return { rig.list("ComboPort")->isEnabled(), rig.button("cmdOpenPort")->isEnabled(),
             rig.button("cmdClosePort")->isEnabled(), rig.button("Command1")->isEnabled() };
}

const PanelState Closed { true, true, false, true };
const PanelState Opened { false, false, true, false };
const PanelState FailedOpen { true, true, false, false };

} // namespace

class tst_Panel : public QObject
{
    Q_OBJECT

private slots:
    void init() { SettingsFile::remove(); }

    void firstStart()
    {
        UiRig rig({ 1, 3, 10 });
        frmMain &w = rig.start();
        QVERIFY(rig.messages.isEmpty());
        auto *ports = rig.list("ComboPort");
        QCOMPARE(ports->count(), 3);
        QCOMPARE(ports->itemText(0), "COM1");
        QCOMPARE(ports->itemText(1), "COM3");
        QCOMPARE(ports->itemText(2), "COM10");
        QCOMPARE(ports->currentText(), "COM1");
        QCOMPARE(rig.list("Combt")->currentText(), "300");
        QCOMPARE(rig.list("StopBit")->currentIndex(), 0);
        QCOMPARE(rig.list("Parity")->currentIndex(), 0);
        QVERIFY(panel(rig) == Closed);
        // The enumeration closed every port again, and the load wrote nothing.
        QVERIFY(rig.lib.openNow.empty());
        QVERIFY(!SettingsFile::exists());
        QVERIFY(w.comm() && !w.comm()->PortOpen());
        QCOMPARE(w.timerPCComm().interval(), 50);
        QVERIFY(!w.timerPCComm().isActive());
        QVERIFY(!w.timer1().isActive());
        QCOMPARE(w.timer1().interval(), 300);
        QVERIFY(w.link().AllowMonitor);
    }

    void nothingHappensBeforeTheFirstShow()
    {
        UiRig rig;
        frmMain w(rig.lib);
        QVERIFY(!w.comm());
        QVERIFY(rig.lib.calls.empty());
        QVERIFY(!w.timerPCComm().isActive());
    }

    void storedSelections_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("rate");
        // Three ports are listed.
        QTest::newRow("remembered") << configFile("1", "5") << 1 << 5;
        QTest::newRow("last entries") << configFile("2", "11") << 2 << 11;
        QTest::newRow("port beyond the list") << configFile("3", "5") << -1 << 5;
        QTest::newRow("negative") << configFile("-1", "-1") << -1 << -1;
        QTest::newRow("rate beyond the list") << configFile("0", "12") << 0 << -1;
        QTest::newRow("not numbers") << configFile("abc", "COM1") << -1 << -1;
        QTest::newRow("not whole") << configFile("1.0", "2x") << -1 << -1;
        QTest::newRow("empty values") << configFile("", "") << -1 << -1;
        QTest::newRow("too large") << configFile("99999999999", "4294967297") << -1 << -1;
        QTest::newRow("hex") << configFile("0x1", "0x2") << -1 << -1;
        QTest::newRow("lists") << configFile("1, 2", "\"3\", 4") << -1 << -1;
        QTest::newRow("only the rate") << QByteArray("[Config]\nBaudrate=7\n") << 0 << 7;
        QTest::newRow("other section") << QByteArray("[Other]\nComPort=2\n") << 0 << 0;
        QTest::newRow("no section header") << QByteArray("ComPort=2\nBaudrate=3\n") << 0 << 0;
        QTest::newRow("binary junk")
                << QByteArray("\x00\xff[Con\x01\nfig]\n=\n==\x7f", 16) << 0 << 0;
        QTest::newRow("junk then values")
                << QByteArray("\xfe\xfe\n[Config]\nComPort=2\nBaudrate=4\n") << 2 << 4;
    }

    // A stored value is used only when it is a whole number within the list; the
    // load never rewrites the file, nor does the unload.
    void storedSelections()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, port);
        QFETCH(int, rate);
        SettingsFile::write(file);
        const QDateTime written = SettingsFile::modified();
        {
            UiRig rig({ 2, 4, 6 });
            frmMain &w = rig.start();
            QCOMPARE(rig.list("ComboPort")->count(), 3);
            QCOMPARE(rig.list("ComboPort")->currentIndex(), port);
            QCOMPARE(rig.list("Combt")->currentIndex(), rate);
            w.close();
        }
        QCOMPARE(SettingsFile::read(), file);
        QCOMPARE(SettingsFile::modified(), written);
    }

    // Without a selection, "打开" does nothing; with one, the next open writes
    // sound values again.
    void openAfterBadSettings()
    {
        SettingsFile::write(configFile("7", "x"));
        UiRig rig({ 2, 4 });
        rig.start();
        const std::size_t before = rig.lib.calls.size();
        rig.button("cmdOpenPort")->click();
        QVERIFY(rig.callsSince(before).empty());
        QCOMPARE(SettingsFile::read(), configFile("7", "x"));

        rig.list("ComboPort")->setCurrentIndex(1);
        rig.list("Combt")->setCurrentIndex(5);
        rig.button("cmdOpenPort")->click();
        QVERIFY(rig.window->comm()->PortOpen());
        QCOMPARE(SettingsFile::value("Config/ComPort").toString(), "1");
        QCOMPARE(SettingsFile::value("Config/Baudrate").toString(), "5");
    }

    void noPorts()
    {
        SettingsFile::write(configFile("0", "3"));
        const QByteArray file = SettingsFile::read();
        UiRig rig(std::set<std::int32_t> {});
        rig.start();
        QCOMPARE(rig.messages.size(), 1);
        QCOMPARE(rig.messages[0].text, QStringLiteral("未发现串口!"));
        QCOMPARE(rig.messages[0].icon, QMessageBox::Information);
        QCOMPARE(rig.messages[0].title, QStringLiteral("警告"));
        QVERIFY(!rig.messages[0].windowVisible); // the load runs before the window shows
        QVERIFY(rig.window->isVisible());
        QCOMPARE(rig.list("ComboPort")->count(), 0);
        QCOMPARE(rig.list("Combt")->currentIndex(), 3);
        QVERIFY(panel(rig) == Closed);

        const std::size_t before = rig.lib.calls.size();
        rig.button("cmdOpenPort")->click();
        QVERIFY(rig.callsSince(before).empty());
        QVERIFY(panel(rig) == Closed);
        QCOMPARE(SettingsFile::read(), file);
        QCOMPARE(rig.messages.size(), 1);
    }

    void portNumberTakenWhole_data()
    {
        QTest::addColumn<int>("port");
        QTest::newRow("COM7") << 7;
        QTest::newRow("COM10") << 10;
        QTest::newRow("COM99") << 99;
        QTest::newRow("COM100") << 100;
    }

    void portNumberTakenWhole()
    {
        QFETCH(int, port);
        UiRig rig({ port });
        frmMain &w = rig.start();
        QCOMPARE(rig.list("ComboPort")->currentText(), QStringLiteral("COM%1").arg(port));
        const std::size_t before = rig.lib.calls.size();
        rig.button("cmdOpenPort")->click();
        const auto calls = rig.callsSince(before);
        QVERIFY(!calls.empty());
        QCOMPARE(calls.front(), "sio_open(" + std::to_string(port) + ")");
        QVERIFY(w.comm()->PortOpen());
        QCOMPARE(w.comm()->settings().Port, port);
        QCOMPARE(SettingsFile::value("Config/ComPort").toString(), "0");
    }

    // The panel's settings reach the line: COM3, 9600, two stop bits, even parity.
    void openUsesThePanelsSettings()
    {
        UiRig rig({ 1, 3 });
        frmMain &w = rig.start();
        rig.list("ComboPort")->setCurrentIndex(1);
        rig.list("Combt")->setCurrentIndex(5);
        rig.list("StopBit")->setCurrentIndex(1);
        rig.list("Parity")->setCurrentIndex(2);
        const std::size_t before = rig.lib.calls.size();
        rig.button("cmdOpenPort")->click();
        const auto calls = rig.callsSince(before);
        // Rate code 12 is 9600; mode: even parity 24 | eight data bits 3 | two stop bits 4.
        QVERIFY(contains(calls, "sio_ioctl(3, 12, 31)"));
        QVERIFY(w.comm()->PortOpen());
        QVERIFY(w.timerPCComm().isActive());
        QVERIFY(panel(rig) == Opened);
        QCOMPARE(SettingsFile::value("Config/ComPort").toString(), "1");
        QCOMPARE(SettingsFile::value("Config/Baudrate").toString(), "5");

        // Later changes wait for the next open.
        const std::size_t after = rig.lib.calls.size();
        rig.list("Combt")->setCurrentIndex(11);
        rig.list("StopBit")->setCurrentIndex(0);
        rig.list("Parity")->setCurrentIndex(1);
        QVERIFY(rig.callsSince(after).empty());
        QCOMPARE(w.comm()->settings().BaudCode, 12);
    }

    void unsupportedRateFailsSilentlyAndIsRemembered_data()
    {
        QTest::addColumn<int>("rate");
        QTest::newRow("43000") << 8;
        QTest::newRow("56000") << 9;
    }

    void unsupportedRateFailsSilentlyAndIsRemembered()
    {
        QFETCH(int, rate);
        {
            UiRig rig({ 1 });
            frmMain &w = rig.start();
            rig.list("Combt")->setCurrentIndex(rate);
            QCOMPARE(rig.list("Combt")->currentIndex(), rate); // no guard on this list
            const std::size_t before = rig.lib.calls.size();
            rig.button("cmdOpenPort")->click();
            QVERIFY(!contains(rig.callsSince(before), "sio_open(1)"));
            QVERIFY(!w.comm()->PortOpen());
            QVERIFY(rig.messages.isEmpty());
            QVERIFY(panel(rig) == FailedOpen);
            QCOMPARE(SettingsFile::value("Config/Baudrate").toString(), QString::number(rate));
            w.close();
        }
        UiRig next({ 1 });
        next.start();
        QCOMPARE(next.list("Combt")->currentIndex(), rate);
    }

    void enabledStates()
    {
        UiRig rig({ 1 });
        frmMain &w = rig.start();
        QVERIFY(panel(rig) == Closed);
        rig.button("cmdOpenPort")->click();
        QVERIFY(panel(rig) == Opened);
        rig.button("cmdClosePort")->click();
        QVERIFY(panel(rig) == Closed);
        QVERIFY(rig.lib.openNow.empty());
        QVERIFY(!w.comm()->PortOpen());

        // A port that opens but cannot be configured stays closed; the panel says so.
        rig.lib.failWith["sio_ioctl"] = -1;
        rig.button("cmdOpenPort")->click();
        QVERIFY(!w.comm()->PortOpen());
        QVERIFY(panel(rig) == FailedOpen);
        QVERIFY(rig.messages.isEmpty());
        QCOMPARE(SettingsFile::value("Config/ComPort").toString(), "0");

        // A port gone since the load.
        rig.lib.failWith.clear();
        rig.lib.openablePorts.clear();
        rig.button("cmdOpenPort")->click();
        QVERIFY(!w.comm()->PortOpen());
        QVERIFY(panel(rig) == FailedOpen);
    }

    void unloadClosesTheOpenPort()
    {
        UiRig rig({ 2 });
        frmMain &w = rig.start();
        rig.button("cmdOpenPort")->click();
        QVERIFY(rig.lib.openNow.count(2));
        const std::size_t before = rig.lib.calls.size();
        QVERIFY(w.close());
        const auto calls = rig.callsSince(before);
        QVERIFY(!calls.empty());
        QCOMPARE(calls.front(), "sio_close(2)");
        QVERIFY(rig.lib.openNow.empty());
        QVERIFY(!w.comm());
        QVERIFY(!w.timerPCComm().isActive());
        // A request after the unload has no serial object to go to.
        rig.button("Command41")->click();
        QVERIFY(rig.lib.writes.empty());
    }

    // Each port entry names its device in a tooltip: the default device of its
    // number, or the one the port map gives.
    void portEntriesNameTheirDevice()
    {
        PtyPair pty;
        QVERIFY2(pty.isValid(), qPrintable(pty.errorString()));
        QTemporaryDir dir;
        QVERIFY(pty.createLink(dir.filePath("adapter")));
        SettingsFile::write("[Ports]\nCOM3=" + QFile::encodeName(pty.linkPath()) + "\n");
        UiRig rig({ 1, 3 });
        rig.start();
        auto *ports = rig.list("ComboPort");
        QCOMPARE(ports->count(), 2);
        QVERIFY2(ports->itemData(0, Qt::ToolTipRole).toString().startsWith("/dev/ttyS0"),
                 qPrintable(ports->itemData(0, Qt::ToolTipRole).toString()));
        // A pseudo-terminal is no adapter: the device alone.
        QCOMPARE(ports->itemData(1, Qt::ToolTipRole).toString(), pty.linkPath());
    }

    void permissionAtLoad_data()
    {
        QTest::addColumn<QList<int>>("openable");
        QTest::addColumn<bool>("refused"); // COM3's device may not be opened
        // "rights" (the warning), "monitor" (one line there), the text, or empty: none
        QTest::addColumn<QString>("message");
        QTest::newRow("COM1 opens, COM3 refused") << QList<int> { 1 } << true << "monitor";
        QTest::newRow("nothing opens, COM3 refused") << QList<int> {} << true << "rights";
        QTest::newRow("no device at all") << QList<int> {} << false << "未发现串口!";
        QTest::newRow("COM1 and COM3 open") << QList<int> { 1, 3 } << false << QString();
    }

    // The suite runs as root, who may open any device: the check of this user's
    // rights is replaced through the serial layer's seam, which refuses COM3's
    // device, a pseudo-terminal owned like an adapter (root, group dialout). The
    // real check is run as another user in the serial layer's tests.
    void permissionAtLoad()
    {
        QFETCH(QList<int>, openable);
        QFETCH(bool, refused);
        QFETCH(QString, message);
        PtyPair pty;
        QVERIFY2(pty.isValid(), qPrintable(pty.errorString()));
        const struct group *dialout = ::getgrnam("dialout");
        if (!dialout || ::geteuid() != 0)
            QSKIP("needs root and a dialout group to give the device its owner");
        const QByteArray node = QFile::encodeName(pty.slavePath());
        QCOMPARE(::chown(node.constData(), 0, dialout->gr_gid), 0);
        SettingsFile::write("[Ports]\nCOM3=" + node + "\n");
        const QString device = pty.slavePath();
        SetAccessCheckForTests([&](const QString &d) { return !(refused && d == device); });
        const auto restore = qScopeGuard([] { SetAccessCheckForTests(allowEveryDevice); });

        UiRig rig(std::set<std::int32_t>(openable.begin(), openable.end()));
        frmMain &w = rig.start();
        auto *ports = rig.list("ComboPort");
        QCOMPARE(ports->count(), openable.size());
        const QStringList refusedLines
                = w.monitorText().split(QStringLiteral("\r\n")).filter(QStringLiteral("无权"));
        QCOMPARE(refusedLines.size(), message == "monitor" ? 1 : 0);
        if (message == "monitor") {
            QVERIFY(rig.messages.isEmpty());
            const QString &line = refusedLines.first();
            QVERIFY2(line.contains(QStringLiteral("COM3 (") + device + ")"), qPrintable(line));
            QVERIFY2(line.contains("sudo usermod -aG dialout $USER"), qPrintable(line));
        } else if (message.isEmpty()) {
            QVERIFY(rig.messages.isEmpty());
        } else if (message == "rights") {
            QCOMPARE(rig.messages.size(), 1); // and no "未发现串口!"
            const Message &m = rig.messages[0];
            QVERIFY2(m.text.startsWith(QStringLiteral("当前用户无权打开以下串口设备:\n    COM3: ")
                                       + device + "\n"),
                     qPrintable(m.text));
            QVERIFY2(m.text.contains("\"dialout\""), qPrintable(m.text));
            QVERIFY2(m.text.contains("sudo usermod -aG dialout $USER"), qPrintable(m.text));
            QCOMPARE(m.text.count(device), 2); // listed, then in the advice
            QCOMPARE(m.icon, QMessageBox::Warning);
            QCOMPARE(m.title, QStringLiteral("警告"));
            QVERIFY(!m.windowVisible);
        } else {
            QCOMPARE(rig.messages.size(), 1);
            QCOMPARE(rig.messages[0].text, message);
        }
    }

    // The list is built again each time it opens: an adapter plugged in after the
    // start appears, one pulled out goes, the selected port stays by name.
    void listBuiltAgainWhenOpened()
    {
        PtyPair pty;
        QVERIFY2(pty.isValid(), qPrintable(pty.errorString()));
        UiRig rig({ 1, 5 });
        frmMain &w = rig.start();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto *ports = rig.list("ComboPort");
        const auto entries = [ports] {
            QStringList texts;
            for (int i = 0; i < ports->count(); ++i)
                texts << ports->itemText(i);
            return texts;
        };
        ports->setCurrentIndex(1);
        QCOMPARE(ports->currentText(), "COM5");

        rig.lib.openablePorts = { 1, 2, 5, 7 };
        SettingsFile::write("[Ports]\nCOM7=" + QFile::encodeName(pty.slavePath()) + "\n");
        ports->showPopup();
        QCOMPARE(entries(), (QStringList { "COM1", "COM2", "COM5", "COM7" }));
        QCOMPARE(ports->currentText(), "COM5");
        QCOMPARE(ports->itemData(3, Qt::ToolTipRole).toString(), pty.slavePath());
        ports->hidePopup();

        rig.lib.openablePorts = { 1 };
        ports->showPopup();
        ports->hidePopup();
        QCOMPARE(entries(), QStringList { "COM1" });
        QCOMPARE(ports->currentIndex(), -1);
        QVERIFY(rig.messages.isEmpty());

        // Never while the port is open: listing would open and close every number.
        ports->setCurrentIndex(0);
        rig.button("cmdOpenPort")->click();
        QVERIFY(w.comm()->PortOpen());
        rig.lib.openablePorts = { 1, 9 };
        const std::size_t before = rig.lib.calls.size();
        ports->showPopup();
        ports->hidePopup();
        QCOMPARE(entries(), QStringList { "COM1" });
        QVERIFY(rig.callsSince(before).empty());
        QVERIFY(w.comm()->PortOpen());
    }

    void vanishedPort_data()
    {
        QTest::addColumn<int>("readResult");
        QTest::addColumn<bool>("lost");
        QTest::newRow("not open any more: the device went away") << -1 << true;
        QTest::newRow("another read failure") << -5 << false;
    }

    // A read saying that the open port is not open any more (a USB adapter pulled
    // out): the window does what 关闭 does and says that the port was lost. Other
    // failing reads stop nothing. Either way the window lives on and closes normally.
    void vanishedPort()
    {
        QFETCH(int, readResult);
        QFETCH(bool, lost);
        UiRig rig({ 1 });
        frmMain &w = rig.start();
        rig.button("cmdOpenPort")->click();
        QVERIFY(panel(rig) == Opened);
        rig.lib.readResults.assign(40, readResult);
        QTRY_VERIFY_WITH_TIMEOUT(rig.lib.readResults.size() < 35, 10000);
        if (lost) {
            QTRY_COMPARE(rig.messages.size(), 1);
            QCOMPARE(rig.messages[0].text,
                     QStringLiteral("串口 COM1 已断开（设备已拔出或对端已关闭），已关闭该串口"));
            QCOMPARE(rig.messages[0].icon, QMessageBox::Warning);
            QCOMPARE(rig.messages[0].title, QStringLiteral("TQM2410"));
            QVERIFY(panel(rig) == Closed);
            QVERIFY(!w.comm()->PortOpen());
            QVERIFY(rig.lib.openNow.empty());
            // No more 发送 lines to a dead port: a request says the port is closed.
            const QString monitor = w.monitorText();
            rig.button("Command41")->click();
            QVERIFY(rig.lib.writes.empty());
            QCOMPARE(rig.messages.last().text, QStringLiteral("串口未打开!"));
            QCOMPARE(w.monitorText(), monitor);
        } else {
            rig.button("Command41")->click();
            QCOMPARE(rig.lib.writes.size(), std::size_t(1));
            QTRY_VERIFY_WITH_TIMEOUT(rig.lib.readResults.empty(), 10000);
            QVERIFY(rig.messages.isEmpty());
            QVERIFY(panel(rig) == Opened);
            QCOMPARE(rig.edit("PT_T1")->text(), " ");
            rig.button("cmdClosePort")->click();
            QVERIFY(panel(rig) == Closed);
        }
        QVERIFY(w.timerPCComm().isActive());
        QVERIFY(w.close());
    }
};

int runPanelTests(int argc, char **argv)
{
    tst_Panel t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_panel.moc"
