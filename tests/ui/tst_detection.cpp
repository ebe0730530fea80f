// Detection in the main window: the hidden "自动查找" button starts a scan of the
// detection engine on the window's own serial object and Timer1; the window logs
// every step in the monitor and selects the answering port and rate. On the
// recording serial library with a scripted module, with the real event loop and
// timers, and once end to end over a pseudo-terminal through the QSerialPort
// backend.
#include "Settle.h"
#include "TestBytes.h"
#include "UiRig.h"
#include "detect/cAutoComm.h"
#include "modbus/ModbusFrame.h"
#include "serial/cComm.h"

#ifdef Q_OS_UNIX
#include "ProbePeer.h"
#include "PtyPair.h"
#include "serial/QtSerialBackend.h"
#endif
#include "TestSettings.h"

#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace {

const Bytes Probe { 0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x84, 0x18 };
// A module's answer to the probe: five holding registers.
const Bytes ModuleReply = sealed("00 03 0A 00 01 00 02 00 03 00 04 00 05");
const QString Intro = QStringLiteral("本软件不支持43000波特率\r\n");

QString start(int port, int rate)
{
    return QStringLiteral("开始检测: COM-%1, 波特率 = %2\r\n").arg(port).arg(rate);
}

QString timedOut(int port, int rate)
{
    return start(port, rate)
            + QStringLiteral("完成检测: COM-%1, 波特率 = %2, 通讯超时\r\n").arg(port).arg(rate);
}

QString answered(int port, int rate, const Bytes &reply)
{
    return start(port, rate) + QStringLiteral("收到: \r\n    ") + hexText(reply) + "\r\n"
            + QStringLiteral("完成检测: COM-%1, 波特率 = %2, 通讯正常\r\n").arg(port).arg(rate);
}

const QString Finished = QStringLiteral("检测完成!\r\n");

// A module on one port of the fake library: it answers each probe written while
// that port is open at one of its rates (at every rate when none are given).
void placeModule(UiRig &rig, int port, QList<int> rates = {})
{
    rig.lib.onWrite = [&lib = rig.lib, port, rates](const Bytes &) {
        if (lib.openNow.count(port) && (rates.isEmpty() || rates.contains(lib.baud)))
            lib.reads.push_back(ModuleReply);
    };
}

// Presses the hidden button and returns the run's engine.
cAutoComm *startRun(UiRig &rig)
{
    rig.button("Command1")->click();
    return rig.window->detector();
}

// A whole run; false when it did not end in time.
bool run(UiRig &rig, int timeoutMs = 20000)
{
    cAutoComm *engine = startRun(rig);
    if (!engine)
        return false;
    QSignalSpy done(engine, &cAutoComm::AllOK);
    return done.wait(timeoutMs);
}

int count(const QString &text, const QString &part)
{
    return int(text.count(part));
}

QList<int> ports(const QList<int> &list)
{
    return list;
}

std::set<std::int32_t> portSet(const QList<int> &list)
{
    return { list.begin(), list.end() };
}

} // namespace

class tst_Detection : public QObject
{
    Q_OBJECT

private slots:
    void init() { SettingsFile::remove(); }

    void exampleRun_data()
    {
        QTest::addColumn<bool>("allowMonitor");
        QTest::newRow("monitor on") << true;
        QTest::newRow("monitor off") << false;
    }

    // Port 1 does not open; the module on port 2 would answer at every rate, but
    // the run ends at its first answer, at 300.
    void exampleRun()
    {
        QFETCH(bool, allowMonitor);
        UiRig rig({ 2 });
        frmMain &w = rig.start();
        w.link().AllowMonitor = allowMonitor;
        placeModule(rig, 2);
        rig.list("bt")->setCurrentIndex(3);
        rig.edit("fhGPRSaddr")->setText("7");
        w.link().RequestKind = 22;

        QPointer<cAutoComm> engine = startRun(rig);
        QVERIFY(engine);
        QVERIFY(!rig.button("Command1")->isEnabled());
        QCOMPARE(w.link().RequestKind, -1);
        QCOMPARE(rig.list("bt")->currentText(), "300");
        QCOMPARE(rig.edit("fhGPRSaddr")->text(), " ");
        QList<bool> enabledAtStart;
        connect(engine, &cAutoComm::StartDetect, this,
                [&] { enabledAtStart << rig.button("Command1")->isEnabled(); });
        QSignalSpy done(engine, &cAutoComm::AllOK);
        QVERIFY(done.wait(10000));

        QCOMPARE(w.monitorText(),
                 Intro
                         + QStringLiteral("开始检测: COM-1, 波特率 = 300\r\n"
                                          "完成检测: COM-1, 波特率 = 300, 通讯超时\r\n"
                                          "开始检测: COM-2, 波特率 = 300\r\n"
                                          "收到: \r\n"
                                          "    00 03 0A 00 01 00 02 00 03 00 04 00 05 CD A5\r\n"
                                          "完成检测: COM-2, 波特率 = 300, 通讯正常\r\n"
                                          "检测完成!\r\n"));
        QCOMPARE(enabledAtStart, (QList<bool> { false, false }));
        QVERIFY(rig.button("Command1")->isEnabled());
        QVERIFY(!rig.button("Command1")->isVisible());
        QCOMPARE(rig.lib.writes, std::vector<Bytes> { Probe });
        QCOMPARE(rig.list("ComboPort")->currentText(), "COM2");
        QCOMPARE(rig.list("Combt")->currentText(), "300");
        QCOMPARE(rig.list("bt")->currentText(), "300");
        QCOMPARE(rig.edit("fhGPRSaddr")->text(), " ");
        QCOMPARE(w.link().RequestKind, -1);
        QVERIFY(!w.comm()->PortOpen());
        QVERIFY(rig.lib.openNow.empty());
        QVERIFY(!w.timer1().isActive());
        QCOMPARE(w.timer1().interval(), 300);
        QVERIFY(rig.messages.isEmpty());
        QVERIFY(!SettingsFile::exists());
        // The window holds no engine after the run; the ended one is freed once
        // its tick has returned, and nothing more is logged.
        QVERIFY(!w.detector());
        QTRY_VERIFY(engine.isNull());
        QVERIFY(settle({ &w.timer1(), &w.timerPCComm() }));
        QCOMPARE(count(w.monitorText(), QStringLiteral("收到")), 1);
        QVERIFY(w.monitorText().endsWith(Finished));
    }

    void noPortOpens_data()
    {
        QTest::addColumn<bool>("lateStopper");
        QTest::newRow("window and engine on Timer1") << false;
        // As if the window's handler ran after the engine's on every tick.
        QTest::newRow("a later subscriber stops Timer1 on every tick") << true;
    }

    // The ports listed at load are gone by the time of the run.
    void noPortOpens()
    {
        QFETCH(bool, lateStopper);
        UiRig rig({ 1, 3 });
        frmMain &w = rig.start();
        rig.list("ComboPort")->setCurrentIndex(1);
        rig.list("Combt")->setCurrentIndex(7);
        rig.lib.openablePorts = {};

        cAutoComm *engine = startRun(rig);
        QVERIFY(engine);
        QSignalSpy done(engine, &cAutoComm::AllOK);
        int ticks = 0;
        if (lateStopper)
            connect(&w.timer1(), &QTimer::timeout, this, [&] {
                ++ticks;
                w.timer1().stop();
            });
        QVERIFY(done.wait(10000));

        QString expected = Intro;
        for (int port = 1; port <= 16; ++port)
            expected += timedOut(port, 300);
        expected += Finished;
        QCOMPARE(w.monitorText(), expected);
        if (lateStopper)
            QCOMPARE(ticks, 17); // the first probe of each port, then the end
        QVERIFY(rig.lib.writes.empty());
        QCOMPARE(rig.list("ComboPort")->currentText(), "COM3");
        QCOMPARE(rig.list("Combt")->currentText(), "38400");
        QCOMPARE(rig.list("bt")->currentText(), "300");
        QCOMPARE(rig.edit("fhGPRSaddr")->text(), " ");
        QVERIFY(rig.button("Command1")->isEnabled());
        QVERIFY(!w.timer1().isActive());
        QCOMPARE(w.timer1().interval(), 10);
        QCOMPARE(w.link().RequestKind, -1);
        QVERIFY(rig.messages.isEmpty());
    }

    void selectionAfterAnswer_data()
    {
        QTest::addColumn<QList<int>>("listed"); // ports that open at load
        QTest::addColumn<QList<int>>("present"); // ports that open during the run
        QTest::addColumn<int>("modulePort");
        QTest::addColumn<int>("moduleRate");
        QTest::addColumn<int>("portBefore");
        QTest::addColumn<int>("rateBefore");
        QTest::addColumn<QString>("portAfter");
        QTest::addColumn<int>("rateAfter");

        QTest::newRow("COM3 of COM1 and COM3")
                << ports({ 1, 3 }) << ports({ 3 }) << 3 << 300 << 0 << 11 << "COM3" << 0;
        QTest::newRow("unlisted port: only the rate")
                << ports({ 1, 2 }) << ports({ 5 }) << 5 << 1200 << 1 << 11 << "COM2" << 2;
        QTest::newRow("no port selected before")
                << ports({ 2 }) << ports({ 2 }) << 2 << 600 << -1 << 0 << "COM2" << 1;
        QTest::newRow("9600 is position 5")
                << ports({ 2 }) << ports({ 2 }) << 2 << 9600 << 0 << 0 << "COM2" << 5;
        QTest::newRow("115200, past the refused 56000")
                << ports({ 4 }) << ports({ 4 }) << 4 << 115200 << 0 << 0 << "COM4" << 11;
    }

    void selectionAfterAnswer()
    {
        QFETCH(QList<int>, listed);
        QFETCH(QList<int>, present);
        QFETCH(int, modulePort);
        QFETCH(int, moduleRate);
        QFETCH(int, portBefore);
        QFETCH(int, rateBefore);
        QFETCH(QString, portAfter);
        QFETCH(int, rateAfter);

        UiRig rig(portSet(listed));
        frmMain &w = rig.start();
        rig.list("ComboPort")->setCurrentIndex(portBefore);
        rig.list("Combt")->setCurrentIndex(rateBefore);
        rig.lib.openablePorts = portSet(present);
        placeModule(rig, modulePort, { moduleRate });
        QVERIFY(run(rig));

        QCOMPARE(rig.list("ComboPort")->currentText(), portAfter);
        QCOMPARE(rig.list("Combt")->currentIndex(), rateAfter);
        QCOMPARE(rig.list("Combt")->currentText(), QString::number(moduleRate));
        const QString log = w.monitorText();
        QVERIFY2(log.endsWith(answered(modulePort, moduleRate, ModuleReply) + Finished),
                 qPrintable(log));
        QCOMPARE(count(log, QStringLiteral("收到")), 1);
        QCOMPARE(count(log, QStringLiteral("开始检测")), count(log, QStringLiteral("完成检测")));
        // The same probe at every port and rate that opened.
        QVERIFY(!rig.lib.writes.empty());
        for (const Bytes &written : rig.lib.writes)
            QCOMPARE(written, Probe);
        QVERIFY(rig.button("Command1")->isEnabled());
        QVERIFY(!w.comm()->PortOpen());
    }

    // After a run the window ignores replies until the next catalogue request.
    void replyAfterRunIgnored()
    {
        UiRig rig({ 2 });
        frmMain &w = rig.start();
        w.link().setDecimalPoint(".");
        placeModule(rig, 2, { 300 });
        QPointer<cAutoComm> engine = startRun(rig);
        QSignalSpy done(engine.data(), &cAutoComm::AllOK);
        QVERIFY(done.wait(10000));
        QTRY_VERIFY(engine.isNull());
        rig.lib.onWrite = nullptr;

        rig.button("cmdOpenPort")->click();
        QVERIFY(w.comm()->PortOpen());
        const QString log = w.monitorText();
        const Bytes temperature = sealed("00 03 02 00 FA");
        QSignalSpy onComm(w.comm(), &cComm::OnComm);
        rig.lib.reads.push_back(temperature);
        QVERIFY(onComm.wait(5000));
        QVERIFY(!w.timer1().isActive());
        // Even a tick of Timer1 decodes nothing: the reply stays where it is.
        QSignalSpy tick(&w.timer1(), &QTimer::timeout);
        w.timer1().start();
        QVERIFY(tick.wait(5000));
        QCOMPARE(w.comm()->DataLen(), std::int32_t(temperature.size()));
        QCOMPARE(w.monitorText(), log);
        QCOMPARE(rig.edit("PT_T1")->text(), "0");
        QCOMPARE(w.link().RequestKind, -1);

        // The next request turns the reply handling back on.
        w.comm()->GetData();
        rig.lib.onWrite = [&](const Bytes &) { rig.lib.reads.push_back(temperature); };
        rig.button("Command41")->click();
        QCOMPARE(w.link().RequestKind, 22);
        QTRY_COMPARE_WITH_TIMEOUT(rig.edit("PT_T1")->text(), "25.0", 5000);
    }

    // A catalogue request during a run is handled as at any other time: it sets
    // RequestKind, so the window's reply handling acts beside the engine's and,
    // subscribed first, its decoder takes the reply bytes; the engine then gets
    // what an empty receive buffer hands over (its first byte). The run still
    // ends at the answer with the right port and rate selected.
    void catalogueRequestDuringRun()
    {
        UiRig rig({ 1, 2 });
        frmMain &w = rig.start();
        rig.list("Combt")->setCurrentIndex(11);
        rig.lib.openablePorts = { 2 };
        placeModule(rig, 2, { 300 });
        cAutoComm *engine = startRun(rig);
        QVERIFY(engine);
        bool clicked = false;
        connect(engine, &cAutoComm::StartDetect, this, [&] {
            if (!std::exchange(clicked, true))
                rig.button("Command41")->click(); // CH1, with the port closed
        });
        QSignalSpy done(engine, &cAutoComm::AllOK);
        QVERIFY(done.wait(10000));

        QCOMPARE(rig.messages.size(), 1);
        QCOMPARE(rig.messages[0].text, QStringLiteral("串口未打开!"));
        QCOMPARE(w.link().RequestKind, 22);
        QCOMPARE(rig.list("ComboPort")->currentText(), "COM2");
        QCOMPARE(rig.list("Combt")->currentText(), "300");
        QVERIFY(rig.button("Command1")->isEnabled());
        const QString log = w.monitorText();
        QVERIFY2(log.endsWith(timedOut(1, 300) + start(2, 300) + QStringLiteral("接收: \r\n")
                              + hexText(ModuleReply) + QStringLiteral("\r\n收到: \r\n    ")
                              + hexText({ ModuleReply[0] }) + QStringLiteral("\r\n")
                              + QStringLiteral("完成检测: COM-2, 波特率 = 300, 通讯正常\r\n")
                              + Finished),
                 qPrintable(log));
    }

    void releaseIsSafe_data()
    {
        QTest::addColumn<int>("when");
        QTest::addColumn<bool>("destroy"); // delete the window rather than close it
        QTest::addColumn<bool>("inYield");

        QTest::newRow("close from StartDetect") << int(AtStartDetect) << false << false;
        QTest::newRow("close in the yield before the open") << int(AtStartDetect) << false << true;
        QTest::newRow("delete in the yield before the open") << int(AtStartDetect) << true << true;
        QTest::newRow("close in the yield after the probe") << int(AtProbe) << false << true;
        QTest::newRow("delete in the yield after the probe") << int(AtProbe) << true << true;
        QTest::newRow("close from EndDetect") << int(AtEndDetect) << false << false;
        QTest::newRow("close from RecvData") << int(AtRecvData) << false << false;
        QTest::newRow("delete right after AllOK") << int(AtAllOK) << true << true;
    }

    // Closing or deleting the window at any point of a run, also from inside one
    // of the engine's yields or events, releases the engine without a use after
    // free (the sanitizer build checks) and stops the scan for good.
    void releaseIsSafe()
    {
        QFETCH(int, when);
        QFETCH(bool, destroy);
        QFETCH(bool, inYield);

        UiRig rig({ 2 });
        frmMain &w = rig.start();
        placeModule(rig, 2, { 600 }); // port 2 opens; the probe at 300 goes unanswered
        QPointer<cAutoComm> engine = startRun(rig);
        QVERIFY(engine);

        bool acted = false;
        std::size_t callsAtAction = 0;
        cAutoComm::State stateAtAction = cAutoComm::State::Idle;
        const std::function<void()> act = [&] {
            if (acted || !rig.window)
                return;
            acted = true;
            callsAtAction = rig.lib.calls.size();
            if (engine)
                stateAtAction = engine->DetectState();
            if (destroy)
                rig.window.reset();
            else
                rig.window->close();
        };
        const auto trigger = [&] {
            if (inYield)
                QTimer::singleShot(0, this, act);
            else
                act();
        };
        std::size_t callsAtStart = 0;
        switch (Moment(when)) {
        case AtStartDetect:
            connect(engine, &cAutoComm::StartDetect, this, [&](std::int32_t port) {
                callsAtStart = rig.lib.calls.size();
                if (port == 2)
                    trigger();
            });
            break;
        case AtProbe: {
            auto module = rig.lib.onWrite;
            rig.lib.onWrite = [&, module](const Bytes &bytes) {
                module(bytes);
                trigger();
            };
            break;
        }
        case AtEndDetect:
            connect(engine, &cAutoComm::EndDetect, this, [&](std::int32_t port) {
                if (port == 2)
                    trigger();
            });
            break;
        case AtRecvData:
            connect(engine, &cAutoComm::RecvData, this, [&] { trigger(); });
            break;
        case AtAllOK:
            connect(engine, &cAutoComm::AllOK, this, [&] { trigger(); });
            break;
        }

        QTRY_VERIFY_WITH_TIMEOUT(acted, 10000);
        QTRY_VERIFY(engine.isNull());
        // Until the next probe step of a scan that went on.
        QVERIFY(destroy ? settle({}) : settle({ &w.timer1(), &w.timerPCComm() }));
        const std::vector<std::string> after = rig.callsSince(callsAtAction);
        for (const std::string &call : after)
            QVERIFY2(call.rfind("sio_close(", 0) == 0, call.c_str());
        if (inYield && Moment(when) != AtAllOK) {
            // Inside the probe step: before the open, or before the reply window.
            QCOMPARE(stateAtAction, cAutoComm::State::ProbeDue);
            if (Moment(when) == AtStartDetect) {
                const std::vector<std::string> inStep = rig.callsSince(callsAtStart);
                QVERIFY(std::none_of(inStep.begin(), inStep.end(), [](const std::string &c) {
                    return c.rfind("sio_open(", 0) == 0;
                }));
            }
        }
        QVERIFY(rig.lib.openNow.empty());
        if (!destroy) {
            QVERIFY(!w.detector());
            QVERIFY(!w.comm());
            QVERIFY(!w.timer1().isActive());
            QVERIFY(!w.timerPCComm().isActive());
        }
    }

    // The whole way through the real serial layer: the QSerialPort backend opens a
    // pseudo-terminal that the settings map to COM3, and a peer on its far end
    // answers the probe only while the line runs at 2400 bit/s, 8N1.
    void endToEndOverPty()
    {
#ifndef Q_OS_UNIX
        QSKIP("needs a pseudo-terminal pair");
#else
        constexpr int PtyPort = 3;
        constexpr int AnswerRate = 2400;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        PtyPair pty;
        QVERIFY2(pty.isValid(), qPrintable(pty.errorString()));
        QVERIFY(pty.createLink(dir.path() + "/tqm2410-module"));
        // Every other port number points at nothing, whatever the machine has.
        mapOnlyPort(PtyPort, pty.devicePath(), dir.path());

        ProbePeer peer(pty, Probe, ModuleReply, AnswerRate);

        QtSerialBackend backend;
        QList<Message> messages;
        {
            frmMain w(backend,
                      [&](const QString &text, QMessageBox::Icon icon, const QString &title) {
                          messages.push_back({ text, icon, title, true });
                      });
            w.show();
            auto *portList = w.findChild<QComboBox *>("ComboPort");
            auto *rateList = w.findChild<QComboBox *>("Combt");
            QCOMPARE(portList->count(), 1);
            QCOMPARE(portList->itemText(0), "COM3");
            portList->setCurrentIndex(-1);
            QCOMPARE(rateList->currentText(), "300");

            w.findChild<QPushButton *>("Command1")->click();
            QVERIFY(w.detector());
            QSignalSpy done(w.detector(), &cAutoComm::AllOK);
            QVERIFY(done.wait(15000));

            QCOMPARE(portList->currentText(), "COM3");
            QCOMPARE(rateList->currentText(), "2400");
            QCOMPARE(peer.probeRates(), (QList<int> { 300, 600, 1200, 2400 }));
            QCOMPARE(w.monitorText(),
                     Intro + timedOut(1, 300) + timedOut(2, 300) + timedOut(3, 300)
                             + timedOut(3, 600) + timedOut(3, 1200) + answered(3, 2400, ModuleReply)
                             + Finished);
            QVERIFY(!w.comm()->PortOpen());
            QVERIFY(!backend.isOpen(PtyPort));
            QVERIFY(w.findChild<QPushButton *>("Command1")->isEnabled());
            QVERIFY(w.close());
        }
        QVERIFY(messages.isEmpty());
#endif
    }

private:
    enum Moment { AtStartDetect, AtProbe, AtEndDetect, AtRecvData, AtAllOK };
};

int main(int argc, char **argv)
{
    ScopedConfigHome config;
    if (!config.isValid())
        return 1;
    QApplication app(argc, argv);
    tst_Detection t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_detection.moc"
