// The tool end to end: the real main window on the real QSerialPort backend,
// with its own poll and reply timers, against tqm2410-sim on a pseudo-terminal
// mapped to COM7. Each test starts its own simulator; a reply is decoded about
// 0.45 s after its last byte, so every wait is on the window's own state.
#include "PtyPair.h"
#include "TestApp.h"
#include "ToolRig.h"
#include "protocol/RegisterMap.h"
#include "serial/cComm.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "serial/PortMap.h"

namespace {

// A reply takes about 0.45 s; this leaves room for a loaded machine.
constexpr int ReplyTimeout = 15000;

// A single space is what a read button leaves in its field until the reply is decoded, so a text
// other than this means that a value has arrived.
const QString Blank = QStringLiteral(" ");
// Headers of the monitor entries; the line break is part of them, and the hex of the frame follows
// on the next line.
const QString Sent = QStringLiteral("发送: \r\n");
const QString Received = QStringLiteral("接收: \r\n");

// Channels count from 1, as in the control names: field(20) is "PT_T20".
QString field(int channel)
{
    return QStringLiteral("PT_T%1").arg(channel);
}

// The mask lets both halves of a negative register value pass through here: for -128, hex2(v >> 8)
// gives "FF" and hex2(v) gives "80".
QString hex2(int byte)
{
    return QStringLiteral("%1").arg(byte & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

// The spaced hex of a frame given without its CRC.
QString frame(const QString &hexWithoutCrc)
{
    return hexText(sealed(hexWithoutCrc.toLatin1().constData()));
}

// The tests read a register after the window has shown it, so the two agree only while the
// module's readings hold still.
QStringList frozen(QStringList more = {})
{
    return QStringList { QStringLiteral("--freeze") } + more;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. The rig is a local variable of the test, so each row gets a new simulator
// and window and nothing carries over from one row to the next. checkReadAll() is not a slot, so
// it is not run by itself; a failed check inside it leaves only the helper, and its callers have
// to ask currentTestFailed() before they go on.
class E2eTest : public QObject
{
    Q_OBJECT

private slots:
    void loadListsTheMappedPortAndOpensIt();
    void readAllFillsEveryChannel_data();
    void readAllFillsEveryChannel();
    void singleReadShowsTheModulesValue_data();
    void singleReadShowsTheModulesValue();
    void writeChangesTheModuleAndReadsBack_data();
    void writeChangesTheModuleAndReadsBack();
    void restartAppliesTheSettingsAndTheToolFollowsAtTheNewRate();
    void corruptedReplyLeavesTheFieldsBlank_data();
    void corruptedReplyLeavesTheFieldsBlank();
    void exceptionReplyIsLoggedAndWritesNoField_data();
    void exceptionReplyIsLoggedAndWritesNoField();
    void lineGoneWhileOpenKeepsTheWindowResponsive();
    void portLostWhileOpenClosesThePanel();
    void portListShowsADeviceMappedAfterTheStart();

private:
    // Reads all twenty channels and checks each field against the module.
    void checkReadAll(ToolRig &rig, int station);
};

// Goes once through the whole life of a port: listed, opened, one request and its reply, closed.
// The panel's buttons, the serial library and the stored settings are each checked after opening.
void E2eTest::loadListsTheMappedPortAndOpensIt()
{
    ToolRig rig(frozen());
    QVERIFY2(rig.start(), "the simulator did not start");
    frmMain &w = rig.window();
    auto *ports = w.findChild<QComboBox *>(QStringLiteral("ComboPort"));
    QCOMPARE(ports->count(), 1);
    QCOMPARE(ports->itemText(0), ToolRig::ComEntry);

    QVERIFY(rig.open(QStringLiteral("9600")));
    QVERIFY(!ports->isEnabled());
    QVERIFY(!w.findChild<QPushButton *>(QStringLiteral("cmdOpenPort"))->isEnabled());
    QVERIFY(w.findChild<QPushButton *>(QStringLiteral("cmdClosePort"))->isEnabled());
    // Asks the library for the rate in use, so the check goes past the text of the combo box.
    QCOMPARE(rig.library().sio_getbaud(ToolRig::ComPort), 9600);
    {
        const std::unique_ptr<QSettings> settings = OpenSettings();
        // The store keeps list positions and not the port number or the rate: COM7 is the single
        // entry, hence 0, and 9600 is stored as 5.
        QCOMPARE(settings->value(QStringLiteral("Config/ComPort")).toString(), QStringLiteral("0"));
        QCOMPARE(settings->value(QStringLiteral("Config/Baudrate")).toString(),
                 QStringLiteral("5"));
    }

    // One request over the line: the monitor shows the frame sent and the
    // module's reply, byte for byte, and the field the module's value.
    const QString before = rig.monitor();
    rig.setText(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
    rig.click(QStringLiteral("Command41"));
    // The click blanks the field before any reply can be handled, so the wait below cannot be
    // satisfied by an old text.
    QCOMPARE(rig.text(field(1)), Blank);
    QTRY_VERIFY_WITH_TIMEOUT(rig.text(field(1)) != Blank, ReplyTimeout);
    // The expected value comes from the simulator itself, so the test does not depend on a fixed
    // temperature.
    const std::optional<int> t1 = rig.reg(regmap::Temperature1);
    QVERIFY(t1);
    QCOMPARE(rig.text(field(1)), temperatureText(*t1, w.link().decimalPoint()));
    // The value travels high byte first: 253 is 0x00FD and gives "01 03 02 00 FD" followed by the
    // CRC.
    const QString reply = frame(QStringLiteral("01 03 02 %1 %2").arg(hex2(*t1 >> 8), hex2(*t1)));
    // Comparing the whole text also shows that nothing else was logged. The request asks station 1
    // for one register from 0x0028 on, and 04 02 is its CRC.
    QCOMPARE(rig.monitor(),
             before + Sent + QStringLiteral("01 03 00 28 00 01 04 02\r\n") + Received + reply
                     + QStringLiteral("\r\n"));

    rig.close();
    QVERIFY(!w.comm()->PortOpen());
    QVERIFY(ports->isEnabled());
    QVERIFY(rig.messages().isEmpty());
}

// Needs an open port and a filled Slaveaddr. station is the address expected in the reply, which
// can differ from the one typed.
void E2eTest::checkReadAll(ToolRig &rig, int station)
{
    // Taken before the click, so that entries from earlier requests do not end the wait.
    const int before = rig.receivedCount();
    rig.click(QStringLiteral("Command45"));
    for (int c = 1; c <= regmap::Channels; ++c)
        QCOMPARE(rig.text(field(c)), Blank);
    // The fields are compared without a further wait, so they must be filled by the time the entry
    // is seen.
    QTRY_VERIFY_WITH_TIMEOUT(rig.receivedCount() > before, ReplyTimeout);

    const QString point = rig.window().link().decimalPoint();
    // 0x28 is the byte count here: twenty channels of two bytes make 40.
    QString data = QStringLiteral("%1 03 28").arg(hex2(station));
    for (int c = 1; c <= regmap::Channels; ++c) {
        // The channels lie in consecutive registers, so channel 20 is read from 0x0028 + 19 =
        // 0x003B.
        const std::optional<int> t = rig.reg(std::uint16_t(regmap::Temperature1 + c - 1));
        QVERIFY(t);
        QCOMPARE(rig.text(field(c)), temperatureText(*t, point));
        data += QStringLiteral(" %1 %2").arg(hex2(*t >> 8), hex2(*t));
    }
    // The frame rebuilt from the registers must equal the logged one, which checks the order of
    // the channels and the CRC as well as the values.
    QCOMPARE(rig.lastReceived(), frame(data));
}

// The seeds differ so that the two rows do not rest on the same start values, and the failed
// channels include the first and the last, where an index that is off by one would show.
void E2eTest::readAllFillsEveryChannel_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QList<int>>("failed");

    QTest::newRow("to station 1, CH7 failed")
            << "1" << frozen({ "--seed", "3", "--failed-channel", "7" }) << QList<int> { 7 };
    QTest::newRow("to the broadcast address 0, CH1 and CH20 failed")
            << "0" << frozen({ "--seed", "11", "--failed-channel", "1", "--failed-channel", "20" })
            << QList<int> { 1, 20 };
}

void E2eTest::readAllFillsEveryChannel()
{
    QFETCH(QString, address);
    QFETCH(QStringList, simArgs);
    QFETCH(QList<int>, failed);

    ToolRig rig(simArgs);
    QVERIFY2(rig.start(), "the simulator did not start");
    QVERIFY(rig.open());
    rig.setText(QStringLiteral("Slaveaddr"), address);
    // The module answers from its own address, so station 1 is expected even in the row that types
    // 0.
    checkReadAll(rig, 1);
    // A failed check in the helper has only ended the helper; without this the test would go on
    // with fields that are already known to be wrong.
    if (QTest::currentTestFailed())
        return;
    // Compares in both directions: a failed channel must show the error text, and a working one
    // must not.
    for (int c = 1; c <= regmap::Channels; ++c)
        QCOMPARE(rig.text(field(c)) == QStringLiteral("错误"), failed.contains(c));
}

// The register numbers are written out instead of taken from regmap, so a wrong constant there
// cannot hide a wrong request. The last column tells whether the value is shown in tenths or as a
// plain integer.
void E2eTest::singleReadShowsTheModulesValue_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("reg");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("temperature");

    QTest::newRow("CH1 (kind 22)") << "Command41" << 0x0028 << "PT_T1" << true;
    QTest::newRow("CH5 (kind 27)") << "Command8" << 0x002C << "PT_T5" << true;
    QTest::newRow("CH7, failed sensor") << "Command12" << 0x002E << "PT_T7" << true;
    QTest::newRow("CH10 (kind 40)") << "Command32" << 0x0031 << "PT_T10" << true;
    QTest::newRow("CH20 (kind 50)") << "Command34" << 0x003B << "PT_T20" << true;
    QTest::newRow("hardware id") << "Command29" << 0x0021 << "random_ID" << false;
    QTest::newRow("station address") << "Command20" << 0x001E << "fhGPRSaddr" << false;
}

void E2eTest::singleReadShowsTheModulesValue()
{
    QFETCH(QString, button);
    QFETCH(int, reg);
    QFETCH(QString, target);
    QFETCH(bool, temperature);

    // The options serve particular rows and do not disturb the others. 51234 lies above 32767, so
    // the field and the register must agree on an id that does not fit a signed 16-bit number.
    ToolRig rig(frozen({ "--failed-channel", "7", "--hardware-id", "51234" }));
    QVERIFY2(rig.start(), "the simulator did not start");
    QVERIFY(rig.open());
    rig.setText(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
    rig.click(button);
    QCOMPARE(rig.text(target), Blank);
    QTRY_VERIFY_WITH_TIMEOUT(rig.text(target) != Blank, ReplyTimeout);
    const std::optional<int> value = rig.reg(std::uint16_t(reg));
    QVERIFY(value);
    // For the failed sensor the register holds the error mark, and temperatureText() turns it into
    // the error text, so that row needs no case of its own.
    QCOMPARE(rig.text(target),
             temperature ? temperatureText(*value, rig.window().link().decimalPoint())
                         : QString::number(*value));
}

// before and after are raw register values, so tenths appear multiplied by ten: "-12.8" is -128.
// channel is a position in CHx, one less than the channel number.
void E2eTest::writeChangesTheModuleAndReadsBack_data()
{
    QTest::addColumn<QString>("setButton");
    QTest::addColumn<QString>("readButton");
    QTest::addColumn<int>("channel"); // CHx position, -1: none needed
    QTest::addColumn<QString>("input"); // the control the value comes from
    QTest::addColumn<QString>("typed"); // typed text; empty: select `selected`
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::addColumn<bool>("serial"); // pending until a restart

    QTest::newRow("station address 5") << "Command21"
                                       << "Command20" << -1 << "fhGPRSaddr"
                                       << "5" << -1 << 0x001E << 1 << 5 << true;
    QTest::newRow("baud 19200") << "Command6"
                                << "Command7" << -1 << "bt"
                                << "" << 6 << 0x001F << 5 << 6 << true;
    QTest::newRow("stop bits 2.0") << "Command64"
                                   << "Command65" << -1 << "usart_stop"
                                   << "" << 2 << 0x0022 << 0 << 2 << true;
    QTest::newRow("parity odd") << "Command60"
                                << "Command55" << -1 << "usart_PS"
                                << "" << 1 << 0x0023 << 0 << 1 << true;
    QTest::newRow("input type PT1000, CH3") << "Command31"
                                            << "Command30" << 2 << "IN_Type"
                                            << "" << 1 << 0x00DE << 0 << 1 << false;
    // The offsets start at 0x02F8 for CH1, so CH9 is 0x02F8 + 8 = 0x0300, where the high byte of
    // the address changes too.
    QTest::newRow("offset -12.8, CH9 (register 0x0300)")
            << "Command10"
            << "Command11" << 8 << "TM_User_revise"
            << "-12.8" << -1 << 0x0300 << 0 << -128 << false;
    QTest::newRow("offset 0.5, CH1") << "Command10"
                                     << "Command11" << 0 << "TM_User_revise"
                                     << "0.5" << -1 << 0x02F8 << 0 << 5 << false;
    QTest::newRow("error output 12.7, CH20") << "Command27"
                                             << "Command28" << 19 << "ERRoutdata"
                                             << "12.7" << -1 << 0x05EF << 0 << 127 << false;
    // -2048 is the error mark of a temperature but an ordinary value here, so it must be read back
    // as -204.8 and not as the error text.
    QTest::newRow("error output -204.8, CH2") << "Command27"
                                              << "Command28" << 1 << "ERRoutdata"
                                              << "-204.8" << -1 << 0x05DD << 0 << -2048 << false;
}

// Writes a value through the window, checks it in the module, then reads it back through the
// window. The register is compared in between, so a write and a read that are wrong in the same
// way cannot cancel out.
void E2eTest::writeChangesTheModuleAndReadsBack()
{
    QFETCH(QString, setButton);
    QFETCH(QString, readButton);
    QFETCH(int, channel);
    QFETCH(QString, input);
    QFETCH(QString, typed);
    QFETCH(int, selected);
    QFETCH(int, reg);
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(bool, serial);

    ToolRig rig(frozen());
    QVERIFY2(rig.start(), "the simulator did not start");
    QVERIFY(rig.open());
    rig.setText(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
    // Position -1 leaves CHx without a selection for the rows whose register belongs to no
    // channel.
    rig.select(QStringLiteral("CHx"), channel);
    // Pins the starting value; if the register already held the new one, the check after the write
    // would prove nothing.
    QCOMPARE(rig.reg(std::uint16_t(reg)), std::optional<int>(before));
    const QString inForce = rig.activeSettings();
    QCOMPARE(inForce, QStringLiteral("station 1, 9600 bit/s, parity none, 1 stop bit"));

    const QString point = rig.window().link().decimalPoint();
    // The rows are written with a full stop, which is replaced by the decimal point the window
    // works with; where that is a comma, "-12.8" is typed as "-12,8".
    if (typed.isEmpty())
        rig.select(input, selected);
    else
        rig.setText(input, QString(typed).replace(QLatin1Char('.'), point));
    int received = rig.receivedCount();
    rig.click(setButton);
    // The input still holds the value just typed or selected, so only a new monitor entry can tell
    // that the reply has come.
    QTRY_VERIFY_WITH_TIMEOUT(rig.receivedCount() > received, ReplyTimeout);
    QCOMPARE(rig.reg(std::uint16_t(reg)), std::optional<int>(after));
    // The module answers a write with the request itself, from its own address.
    QCOMPARE(rig.lastReceived().left(11),
             QStringLiteral("01 06 %1 %2").arg(hex2(reg >> 8), hex2(reg)));
    // Serial settings wait for a restart; the line goes on as before.
    QCOMPARE(rig.activeSettings(), inForce);
    if (serial)
        QVERIFY(rig.pendingSettings() != inForce);

    // Read back through the tool's read button, from a field it cleared.
    received = rig.receivedCount();
    rig.click(readButton);
    if (typed.isEmpty()) {
        // The read button drops the selection at once, so the position found afterwards comes from
        // the reply and not from the earlier choice.
        QCOMPARE(rig.position(input), -1);
        QTRY_COMPARE_WITH_TIMEOUT(rig.position(input), selected, ReplyTimeout);
    } else {
        // Trimmed because a read button may leave either an empty text or a single space,
        // depending on the field.
        QVERIFY(rig.text(input).trimmed().isEmpty());
        // The station address is a whole number, while the other typed values are tenths: 5 is
        // shown as "5" for the address but as "0.5" for an offset.
        const QString expected
                = input == QLatin1String("fhGPRSaddr") ? typed : tenthsText(after, point);
        QTRY_COMPARE_WITH_TIMEOUT(rig.text(input), expected, ReplyTimeout);
    }
    // The read must have brought exactly one reply, so a repeated request would show up here.
    QCOMPARE(rig.receivedCount(), received + 1);
    QVERIFY(rig.messages().isEmpty());
}

// Follows a change of all four serial settings through its stages: pending, restarted, out of
// reach at the old rate, and reachable again after reopening. The order matters, because the
// writes and the restart command have to go out while the tool and the module still share the old
// settings.
void E2eTest::restartAppliesTheSettingsAndTheToolFollowsAtTheNewRate()
{
    ToolRig rig(frozen({ "--seed", "5" }));
    QVERIFY2(rig.start(), "the simulator did not start");
    QVERIFY(rig.open());
    rig.setText(QStringLiteral("Slaveaddr"), QStringLiteral("1"));

    // Station 7 at 115200 bit/s, even parity, two stop bits, after the restart.
    const auto write = [&](const QString &button) {
        // Each write waits for its own reply before the next one starts. The result is returned
        // because QVERIFY has to stand in the test itself to end it on a timeout.
        const int received = rig.receivedCount();
        rig.click(button);
        return QTest::qWaitFor([&] { return rig.receivedCount() > received; }, ReplyTimeout);
    };
    rig.setText(QStringLiteral("fhGPRSaddr"), QStringLiteral("7"));
    QVERIFY(write(QStringLiteral("Command21")));
    // Position 11 selects 115200 in this list, as the pending settings below confirm.
    rig.select(QStringLiteral("bt"), 11);
    QVERIFY(write(QStringLiteral("Command6")));
    rig.select(QStringLiteral("usart_stop"), 2);
    QVERIFY(write(QStringLiteral("Command64")));
    rig.select(QStringLiteral("usart_PS"), 2);
    QVERIFY(write(QStringLiteral("Command60")));
    const QString next = QStringLiteral("station 7, 115200 bit/s, parity even, 2 stop bits");
    // The writes add up in the pending settings while station 1 stays in force, which is why
    // Slaveaddr is left at 1 up to the restart.
    QCOMPARE(rig.pendingSettings(), next);
    QCOMPARE(rig.activeSettings(),
             QStringLiteral("station 1, 9600 bit/s, parity none, 1 stop bit"));

    // The restart is answered at the old settings, then they change.
    QVERIFY(write(QStringLiteral("Command38")));
    QCOMPARE(rig.lastReceived(), frame(QStringLiteral("01 06 00 25 55 AA")));
    // The new settings take effect some time after the reply, so they are waited for instead of
    // compared at once.
    QTRY_COMPARE_WITH_TIMEOUT(rig.activeSettings(), next, ReplyTimeout);

    // At the old rate the module no longer hears the tool.
    QCOMPARE(rig.sim().command(QStringLiteral("log on")), QStringLiteral("ok log on"));
    const int received = rig.receivedCount();
    rig.click(QStringLiteral("Command45"));
    // Silence alone could also mean that the request is still on its way. The simulator's log
    // proves that it arrived and was discarded, and only then are the reply count and the fields
    // worth checking.
    QTRY_VERIFY_WITH_TIMEOUT(rig.sim().standardError().contains("ignored"), ReplyTimeout);
    QCOMPARE(rig.receivedCount(), received);
    for (int c = 1; c <= regmap::Channels; ++c)
        QCOMPARE(rig.text(field(c)), Blank);

    // Reopened at the module's new line settings and address, the tool talks again.
    rig.close();
    // The positions belong to the tool's own lists: StopBit position 1 goes with the two stop bits
    // that usart_stop set with position 2.
    QVERIFY(rig.open(QStringLiteral("115200"), 1, 2));
    QCOMPARE(rig.library().sio_getbaud(ToolRig::ComPort), 115200);
    rig.setText(QStringLiteral("Slaveaddr"), QStringLiteral("7"));
    // The reply must now carry address 7, so this checks the new station address along with the
    // new line settings.
    checkReadAll(rig, 7);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(rig.messages().isEmpty());
}

// cleared is the text the button leaves in its targets: a space in the temperature fields, an
// empty text in the offset field.
void E2eTest::corruptedReplyLeavesTheFieldsBlank_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QStringList>("targets");
    QTest::addColumn<QString>("cleared");

    QStringList all;
    for (int c = 1; c <= regmap::Channels; ++c)
        all << field(c);
    QTest::newRow("read all") << "Command45" << -1 << all << " ";
    QTest::newRow("CH5") << "Command8" << -1 << QStringList { "PT_T5" } << " ";
    QTest::newRow("offset CH2") << "Command11" << 1 << QStringList { "TM_User_revise" } << "";
}

void E2eTest::corruptedReplyLeavesTheFieldsBlank()
{
    // Sends the same request twice, first with damaged replies and then with good ones, so that
    // the test also shows that the first leaves the window able to decode the second.
    QFETCH(QString, button);
    QFETCH(int, channel);
    QFETCH(QStringList, targets);
    QFETCH(QString, cleared);

    ToolRig rig(frozen());
    QVERIFY2(rig.start(), "the simulator did not start");
    QVERIFY(rig.open());
    rig.setText(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
    rig.select(QStringLiteral("CHx"), channel);
    // The command reaches the simulator apart from the serial line, so it adds nothing to the
    // monitor.
    QCOMPARE(rig.sim().command(QStringLiteral("corrupt on")), QStringLiteral("ok corrupt on"));

    // The reply is taken when Timer1 fires; its CRC does not fit, so it is dropped.
    QSignalSpy decoded(&rig.window().timer1(), &QTimer::timeout);
    const QString before = rig.monitor();
    rig.click(button);
    // A dropped reply changes neither a field nor the log, so the timer is the event to wait for;
    // the spy exists before the click and cannot miss it.
    QVERIFY(decoded.wait(ReplyTimeout));
    // Nothing of the bad reply may stay behind, or it would stand in front of the good one
    // requested below.
    QCOMPARE(rig.window().comm()->DataLen(), 0);
    for (const QString &target : targets)
        QCOMPARE(rig.text(target), cleared);
    QVERIFY(rig.monitor().startsWith(before + Sent));
    // The whole log can be searched because this rig has not received a reply before.
    QVERIFY(!rig.monitor().contains(Received));

    // A good reply afterwards is decoded as usual.
    QCOMPARE(rig.sim().command(QStringLiteral("corrupt off")), QStringLiteral("ok corrupt off"));
    rig.click(button);
    // The count is 1 and not 2, since the damaged reply was never logged.
    QTRY_VERIFY_WITH_TIMEOUT(rig.receivedCount() == 1, ReplyTimeout);
    for (const QString &target : targets)
        QVERIFY(!rig.text(target).trimmed().isEmpty());
}

// In an exception reply the function code has its top bit set, so a read, 03, comes back as 83,
// followed by the exception code: "01 83 02" is code 2 from station 1.
void E2eTest::exceptionReplyIsLoggedAndWritesNoField_data()
{
    QTest::addColumn<QString>("fault"); // simulator command; empty: none
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("list");
    QTest::addColumn<QString>("reply"); // without its CRC

    QTest::newRow("read all, exception 02") << "exception 2"
                                            << "Command45" << -1 << "PT_T20" << false << "01 83 02";
    QTest::newRow("CH1, exception 04") << "exception 4"
                                       << "Command41" << -1 << "PT_T1" << false << "01 83 04";
    QTest::newRow("hardware id, exception 03")
            << "exception 3"
            << "Command29" << -1 << "random_ID" << false << "01 83 03";
    QTest::newRow("baud code, exception 02") << "exception 2"
                                             << "Command7" << -1 << "bt" << true << "01 83 02";
    QTest::newRow("input type CH3, exception 02")
            << "exception 2"
            << "Command30" << 2 << "IN_Type" << true << "01 83 02";
    QTest::newRow("error output CH20, exception 04")
            << "exception 4"
            << "Command28" << 19 << "ERRoutdata" << false << "01 83 04";
}

// Unlike a damaged reply, an exception has a valid CRC, so it must appear in the monitor and still
// leave the target as the click cleared it.
void E2eTest::exceptionReplyIsLoggedAndWritesNoField()
{
    QFETCH(QString, fault);
    QFETCH(QString, button);
    QFETCH(int, channel);
    QFETCH(QString, target);
    QFETCH(bool, list);
    QFETCH(QString, reply);

    ToolRig rig(frozen());
    QVERIFY2(rig.start(), "the simulator did not start");
    QVERIFY(rig.open());
    rig.setText(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
    rig.select(QStringLiteral("CHx"), channel);
    // An answer that does not begin with "ok " means the fault was not set, and the request would
    // then bring an ordinary reply.
    if (!fault.isEmpty())
        QVERIFY(rig.sim().command(fault).startsWith(QStringLiteral("ok ")));

    rig.click(button);
    QTRY_VERIFY_WITH_TIMEOUT(rig.receivedCount() == 1, ReplyTimeout);
    QCOMPARE(rig.lastReceived(), frame(reply));
    // A list has no blank text to compare; cleared means that no entry is selected.
    if (list)
        QCOMPARE(rig.position(target), -1);
    else
        QCOMPARE(rig.text(target), Blank);
    // The row names a single target, but reading all clears every channel, so the other nineteen
    // are checked here as well.
    if (button == QLatin1String("Command45")) {
        for (int c = 1; c <= regmap::Channels; ++c)
            QCOMPARE(rig.text(field(c)), Blank);
    }
}

int main(int argc, char **argv)
{
    // The application object must exist before the first window is built and outlive the test
    // object, hence the order of the declarations.
    TestApp app(argc, argv);
    // Ends with a failure code before any test runs, so a failed setup is not taken for a pass.
    if (!app.isValid())
        return 1;
    E2eTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e.moc"

// The module's end of the line goes away while the port is open, as when a USB
// adapter is pulled: requests get no answer, the window goes on serving events,
// and the port closes normally.
void E2eTest::lineGoneWhileOpenKeepsTheWindowResponsive()
{
    ToolRig rig(frozen());
    QVERIFY2(rig.start(), "the simulator did not start");
    QVERIFY(rig.open());
    rig.setText(QStringLiteral("Slaveaddr"), QStringLiteral("1"));

    // The answer is not checked, as the process ends with this command; its exit code below tells
    // whether it ended normally. From here on the rig's register and status queries have nobody to
    // ask.
    rig.sim().command(QStringLiteral("quit"), 2000);
    QCOMPARE(rig.sim().waitForExit(), 0);

    const QString before = rig.monitor();
    rig.click(QStringLiteral("Command41"));
    // The blanked field shows that the click was still taken as a read request.
    QCOMPARE(rig.text(field(1)), Blank);

    // The event loop keeps turning: timers fire on time while the poll runs on a
    // dead line, and no reply is ever decoded or logged.
    for (int i = 0; i < 10; ++i) {
        // Ten rounds of 50 ms keep the event loop running for at least half a second, longer than
        // the 0.45 s a reply normally takes.
        bool fired = false;
        QTimer::singleShot(50, [&] { fired = true; });
        QTRY_VERIFY_WITH_TIMEOUT(fired, 5000);
    }
    QCOMPARE(rig.text(field(1)), Blank);
    // Looks only at the text added since the click.
    QVERIFY(!rig.monitor().mid(before.size()).contains(Received));
    // The serial layer has noticed and let the dead device go.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.library().isOpen(ToolRig::ComPort), 5000);

    // The window may have closed the port by itself by now, which disables this button; a click
    // then does nothing, and the port must be closed in either case.
    rig.close();
    QVERIFY(!rig.window().comm()->PortOpen());
    QVERIFY(rig.window().close());
}

// The far end of the pseudo-terminal closes while the port is open, on the real
// serial library: the window does what 关闭 does and says that the port was lost.
void E2eTest::portLostWhileOpenClosesThePanel()
{
    ToolRig rig(frozen());
    QVERIFY2(rig.start(), "the simulator did not start");
    QVERIFY(rig.open());
    // The controls are looked up while the port is open, and the enabled state of 关闭 is checked
    // first, so that its change afterwards can be put down to the loss.
    auto *closeButton = rig.window().findChild<QPushButton *>(QStringLiteral("cmdClosePort"));
    auto *openButton = rig.window().findChild<QPushButton *>(QStringLiteral("cmdOpenPort"));
    auto *ports = rig.window().findChild<QComboBox *>(QStringLiteral("ComboPort"));
    QVERIFY(closeButton && openButton && ports);
    QVERIFY(closeButton->isEnabled());

    rig.sim().command(QStringLiteral("quit"), 2000);
    QCOMPARE(rig.sim().waitForExit(), 0);

    // The message is the signal to wait for; the port must be closed and the buttons switched by
    // the time it is seen, since the checks below do not wait.
    QTRY_COMPARE_WITH_TIMEOUT(rig.messages().size(), 1, 5000);
    QCOMPARE(rig.messages()[0].text,
             QStringLiteral("串口 %1 已断开（设备已拔出或对端已关闭），已关闭该串口")
                     .arg(ToolRig::ComEntry));
    QCOMPARE(rig.messages()[0].icon, QMessageBox::Warning);
    QVERIFY(!rig.window().comm()->PortOpen());
    QVERIFY(!rig.library().isOpen(ToolRig::ComPort));
    QVERIFY(!closeButton->isEnabled());
    QVERIFY(openButton->isEnabled());
    QVERIFY(ports->isEnabled());

    const QString before = rig.monitor();
    rig.click(QStringLiteral("Command41"));
    // With the port closed the request is refused on the spot: a second message appears and the
    // monitor stays as it was.
    QCOMPARE(rig.messages().size(), 2);
    QCOMPARE(rig.messages()[1].text, QStringLiteral("串口未打开!"));
    QCOMPARE(rig.monitor(), before);
    QVERIFY(rig.window().close());
}

// A device mapped after the start (an adapter plugged in) is listed once the list
// is opened, on the real serial library; the selected port stays.
void E2eTest::portListShowsADeviceMappedAfterTheStart()
{
    ToolRig rig(frozen());
    QVERIFY2(rig.start(), "the simulator did not start");
    // The popup of the list is opened below, which needs a window that is really on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(&rig.window()));
    auto *ports = rig.window().findChild<QComboBox *>(QStringLiteral("ComboPort"));
    QVERIFY(ports);
    QCOMPARE(ports->count(), 1);
    QCOMPARE(ports->currentText(), ToolRig::ComEntry);

    // A second pseudo-terminal plays the new adapter. It is declared in the test itself, so its
    // device exists until the test ends.
    PtyPair adapter;
    QVERIFY2(adapter.isValid(), qPrintable(adapter.errorString()));
    {
        // sync() writes the new entry out at once, so that the window finds it when it reads the
        // store again.
        const auto store = OpenSettings();
        store->setValue(QStringLiteral("Ports/COM8"), adapter.slavePath());
        store->sync();
    }
    // Opening the list is what refreshes it; it is closed again straight away because only its
    // entries are of interest.
    ports->showPopup();
    ports->hidePopup();
    QCOMPARE(ports->count(), 2);
    QCOMPARE(ports->itemText(1), QStringLiteral("COM8"));
    QCOMPARE(ports->itemData(1, Qt::ToolTipRole).toString(), adapter.slavePath());
    // Filling the list again must not move the selection, or the next click on 打开 would go to
    // another device.
    QCOMPARE(ports->currentText(), ToolRig::ComEntry);
    // The listing let every port go again, and the module still answers.
    QVERIFY(rig.open());
    rig.setText(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
    rig.click(QStringLiteral("Command41"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.receivedCount() == 1, ReplyTimeout);
    QVERIFY(rig.window().close());
}
