// The catalogue's requests as they leave on the serial line, and what a click
// changes before sending. Expected frames carry CRCs from an independent CRC-16
// generator.
#include "ProtocolRig.h"
#include "protocol/Catalogue.h"
#include "protocol/RegisterMap.h"

#include <QtTest>

#include <set>

// Checks that a click turns the window's inputs into the right serial frame, or into one message
// box with nothing sent. Inputs are preset as name=text or name#position, the click goes through
// the link, and a fake port records the bytes. RequestKind ties requests to replies: a read sets
// the kind its reply is decoded by, a write sets 0, and a refusal leaves the kind alone. Other
// tests check what is blanked before the write, how typed decimals are rounded to register units,
// and that each catalogue row composes the frame its own columns describe.
class TestRequests : public QObject
{
    Q_OBJECT
private slots:
    void frames_data();
    void frames();
    void clearsBeforeSending_data();
    void clearsBeforeSending();
    void everyChannelReadHasItsRegister();
    void tableAgreesWithItsFrames();
    void closedPortShowsMessage();
    void commaDecimalSeparatorAccepted_data();
    void commaDecimalSeparatorAccepted();
    void typedNumbersRoundExactly_data();
    void typedNumbersRoundExactly();
    void unknownControlIsNotACommand();
};

namespace {
// A value no row in frames_data expects after a successful send, so a refusal that touched
// RequestKind would show.
constexpr int KindBefore = 99;
const QString BadAddress = QStringLiteral("站地址必须是0到255之间的数字");
// The new station address may fill a whole 16-bit register, while the address put in front of a
// request has to fit one byte.
const QString BadStation = QStringLiteral("新站地址必须是0到65535之间的数字");
// The limits are those of a signed 16-bit register counted in tenths, -32768 to 32767.
const QString BadOffset = QStringLiteral("偏移值必须是-3276.8到3276.7之间的数字");
const QString BadErrorOutput = QStringLiteral("错误输出值必须是-3276.8到3276.7之间的数字");
// The line break at the end belongs to the text; the box is compared with it included.
const QString NoSelection = QStringLiteral("请先选择\r\n");
const QString NoChannel = QStringLiteral("请先在通道选择中选定通道\r\n");
} // namespace

void TestRequests::frames_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("frame"); // empty: refused
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");

    // The frame, control and inputs together form the tag, as many rows share a control. The
    // message stays empty because a sent request shows no box.
    const auto sent = [](const char *frame, const char *control, QStringList inputs, int kind) {
        QTest::newRow(qPrintable(QStringLiteral("%1 (%2 %3)")
                                         .arg(QLatin1String(frame), QLatin1String(control),
                                              inputs.join(QLatin1Char(' ')))))
                << QString::fromLatin1(control) << inputs << QString::fromLatin1(frame) << kind
                << QString();
    };
    // A refused row has no frame and expects the kind to be still KindBefore.
    const auto refused = [](const char *control, QStringList inputs, const QString &message) {
        QTest::newRow(
                qPrintable(QStringLiteral("refused %1 %2")
                                   .arg(QLatin1String(control), inputs.join(QLatin1Char(' ')))))
                << QString::fromLatin1(control) << inputs << QString() << KindBefore << message;
    };

    // Station address in front of every request.
    sent("00 03 00 28 00 01 05 D3", "Command41", { "Slaveaddr=0" }, 22);
    sent("01 03 00 28 00 01 04 02", "Command41", { "Slaveaddr=1" }, 22);
    sent("02 03 00 28 00 01 04 31", "Command41", { "Slaveaddr=1.5" }, 22);
    // Halves go to the even neighbour: 1.5 and 2.5 both give 2, and 0.5 gives 0.
    sent("02 03 00 28 00 01 04 31", "Command41", { "Slaveaddr=2.5" }, 22);
    sent("00 03 00 28 00 01 05 D3", "Command41", { "Slaveaddr=0.5" }, 22);
    // Spaces and tabs around the number are dropped; a space inside it, as in "1 2" below, is
    // refused.
    sent("02 03 00 28 00 01 04 31", "Command41", { "Slaveaddr= 2\t" }, 22);
    // The range is checked after rounding. 255.4 becomes 255 and is sent, while 255.5 becomes 256
    // and is refused.
    sent("FF 03 00 28 00 01 11 DC", "Command41", { "Slaveaddr=255.4" }, 22);
    refused("Command41", { "Slaveaddr=300" }, BadAddress);
    refused("Command41", { "Slaveaddr=255.5" }, BadAddress);
    refused("Command41", { "Slaveaddr=-1" }, BadAddress);
    refused("Command41", { "Slaveaddr=" }, BadAddress);
    refused("Command41", { "Slaveaddr=abc" }, BadAddress);
    // Only plain decimal notation counts: neither an exponent nor a hex prefix is accepted, though
    // both would name a value in range.
    refused("Command41", { "Slaveaddr=1e1" }, BadAddress);
    refused("Command41", { "Slaveaddr=0x10" }, BadAddress);
    refused("Command41", { "Slaveaddr=1 2" }, BadAddress);
    refused("Command41", { "Slaveaddr=1,5" }, BadAddress); // "," is not this locale's separator
    // The value to write is fine here; the bad address alone stops the write.
    refused("Command21", { "Slaveaddr=300", "fhGPRSaddr=5" }, BadAddress);

    // Fixed reads.
    sent("01 03 00 28 00 14 C5 CD", "Command45", { "Slaveaddr=1" }, 26);
    sent("01 03 00 20 00 01 85 C0", "Command37", { "Slaveaddr=1" }, 18);
    sent("01 03 00 21 00 01 D4 00", "Command29", { "Slaveaddr=1" }, 8);
    sent("01 03 00 1E 00 01 E4 0C", "Command20", { "Slaveaddr=1" }, 13);
    sent("01 03 00 1F 00 01 B5 CC", "Command7", { "Slaveaddr=1" }, 10);
    sent("01 03 00 22 00 01 24 00", "Command65", { "Slaveaddr=1" }, 34);
    sent("01 03 00 23 00 01 75 C0", "Command55", { "Slaveaddr=1" }, 35);
    // The one write in this group. Its value 55 AA comes with the request and not from an input
    // field.
    sent("01 06 00 25 55 AA 27 2E", "Command38", { "Slaveaddr=1" }, 0);

    // Per-channel registers: CH1, CH9, CH20.
    sent("01 03 00 DC 00 01 45 F0", "Command30", { "Slaveaddr=1", "CHx#0" }, 7);
    // The register is the base plus the list position, which starts at 0: CH9 is position 8, so
    // 0x00DC + 8 = 0x00E4, and CH20 is 0x00DC + 19 = 0x00EF.
    sent("01 03 00 E4 00 01 C4 3D", "Command30", { "Slaveaddr=1", "CHx#8" }, 7);
    sent("01 03 00 EF 00 01 B5 FF", "Command30", { "Slaveaddr=1", "CHx#19" }, 7);
    sent("01 03 02 F8 00 01 04 43", "Command11", { "Slaveaddr=1", "CHx#0" }, 9);
    // Adding the channel carries into the high byte: 0x02F8 + 8 = 0x0300. An addition on the low
    // byte alone would address 0x0200.
    sent("01 03 03 00 00 01 84 4E", "Command11", { "Slaveaddr=1", "CHx#8" }, 9);
    sent("01 03 03 0B 00 01 F5 8C", "Command11", { "Slaveaddr=1", "CHx#19" }, 9);
    sent("01 03 05 DC 00 01 45 3C", "Command28", { "Slaveaddr=1", "CHx#0" }, 52);
    sent("01 03 05 E4 00 01 C4 F1", "Command28", { "Slaveaddr=1", "CHx#8" }, 52);
    sent("01 03 05 EF 00 01 B5 33", "Command28", { "Slaveaddr=1", "CHx#19" }, 52);

    // Offset writes go to the station in Slaveaddr; tenths rounded half to even.
    sent("00 06 02 F8 FF 80 48 02", "Command10", { "Slaveaddr=0", "CHx#0", "TM_User_revise=-12.8" },
         0);
    // -12.8 is -128 tenths, sent as FF 80. Compared with the row above, only the station byte and
    // the CRC differ.
    sent("01 06 02 F8 FF 80 49 D3", "Command10", { "Slaveaddr=1", "CHx#0", "TM_User_revise=-12.8" },
         0);
    sent("00 06 03 00 00 7F C9 BF", "Command10", { "Slaveaddr=0", "CHx#8", "TM_User_revise=12.7" },
         0);
    // 0.25 is 2.5 tenths and goes down to the even 2; 0.35 in the next row is 3.5 and goes up to
    // 4.
    sent("00 06 02 F8 00 02 89 93", "Command10", { "Slaveaddr=0", "CHx#0", "TM_User_revise=0.25" },
         0);
    sent("00 06 02 F8 00 04 09 91", "Command10", { "Slaveaddr=0", "CHx#0", "TM_User_revise=0.35" },
         0);
    // 1.15 is 11.5 tenths, which rounds to the even 12, or 0C hex.
    sent("00 06 02 F8 00 0C 08 57", "Command10", { "Slaveaddr=0", "CHx#0", "TM_User_revise=1.15" },
         0);
    sent("00 06 02 F8 00 7F 49 B2", "Command10",
         { "Slaveaddr=0", "CHx#0", "TM_User_revise= 12.7 " }, 0);
    // 32768 tenths is one more than a signed register holds; sent anyway, its bits would mean
    // -3276.8.
    refused("Command10", { "Slaveaddr=0", "CHx#0", "TM_User_revise=3276.8" }, BadOffset);
    refused("Command10", { "Slaveaddr=0", "CHx#0", "TM_User_revise=" }, BadOffset);
    // Text after a valid number refuses the whole input; the leading -12.8 is not used.
    refused("Command10", { "Slaveaddr=0", "CHx#0", "TM_User_revise=-12.8x" }, BadOffset);
    refused("Command10", { "Slaveaddr=1.x", "CHx#0", "TM_User_revise=1" }, BadAddress);

    // Error output writes.
    sent("01 06 05 DC FF 80 08 AC", "Command27", { "Slaveaddr=1", "CHx#0", "ERRoutdata=-12.8" }, 0);
    sent("01 06 05 E4 00 7F 88 D1", "Command27", { "Slaveaddr=1", "CHx#8", "ERRoutdata=12.7" }, 0);
    // The typed value lies above 3276.7 but rounds back into range: 32767.4 tenths becomes 32767,
    // or 7F FF.
    sent("01 06 05 DC 7F FF 28 8C", "Command27", { "Slaveaddr=1", "CHx#0", "ERRoutdata=3276.74" },
         0);
    // 32766.5 tenths is a tie and goes to the even 32766, or 7F FE.
    sent("01 06 05 DC 7F FE E9 4C", "Command27", { "Slaveaddr=1", "CHx#0", "ERRoutdata=3276.65" },
         0);
    // A tie at the lower end, too: -32768.5 goes to the even -32768, which still fits.
    sent("01 06 05 DC 80 00 29 3C", "Command27", { "Slaveaddr=1", "CHx#0", "ERRoutdata=-3276.85" },
         0);
    // -0.4 tenths rounds to zero, and the minus sign leaves no trace in the register.
    sent("01 06 05 DC 00 00 48 FC", "Command27", { "Slaveaddr=1", "CHx#0", "ERRoutdata=-0.04" }, 0);
    // 32767.5 tenths is a tie whose even neighbour is 32768, just out of range.
    refused("Command27", { "Slaveaddr=1", "CHx#0", "ERRoutdata=3276.75" }, BadErrorOutput);
    // -32768.6 tenths rounds to -32769, just below the range, although -3276.85 above is still
    // accepted.
    refused("Command27", { "Slaveaddr=1", "CHx#0", "ERRoutdata=-3276.86" }, BadErrorOutput);
    refused("Command27", { "Slaveaddr=1", "CHx#0", "ERRoutdata=--1" }, BadErrorOutput);
    refused("Command27", { "Slaveaddr=1", "CHx#0", "ERRoutdata=." }, BadErrorOutput);

    // Station address writes.
    sent("01 06 00 1E 00 05 29 CF", "Command21", { "Slaveaddr=1", "fhGPRSaddr=5" }, 0);
    // 300 is 01 2C. As a new station address it is accepted, though the same number in Slaveaddr
    // is refused.
    sent("01 06 00 1E 01 2C E9 81", "Command21", { "Slaveaddr=1", "fhGPRSaddr=300" }, 0);
    sent("01 06 00 1E FF FF E8 7C", "Command21", { "Slaveaddr=1", "fhGPRSaddr=65535" }, 0);
    sent("01 06 00 1E 00 02 68 0D", "Command21", { "Slaveaddr=1", "fhGPRSaddr=2.5" }, 0);
    refused("Command21", { "Slaveaddr=1", "fhGPRSaddr=65536" }, BadStation);
    refused("Command21", { "Slaveaddr=1", "fhGPRSaddr=-1" }, BadStation);
    refused("Command21", { "Slaveaddr=1", "fhGPRSaddr= " }, BadStation);

    // List writes.
    sent("01 06 00 1F 00 05 78 0F", "Command6", { "Slaveaddr=1", "bt#5" }, 0);
    // The list position itself is the value written, so usart_stop#2 sends 00 02.
    sent("01 06 00 22 00 02 A8 01", "Command64", { "Slaveaddr=1", "usart_stop#2" }, 0);
    sent("01 06 00 23 00 01 B9 C0", "Command60", { "Slaveaddr=1", "usart_PS#1" }, 0);
    sent("01 06 00 DC 00 01 89 F0", "Command31", { "Slaveaddr=1", "CHx#0", "IN_Type#1" }, 0);
    // Position 0 is a real selection and must be sent as 00 00, not mistaken for an empty list.
    sent("01 06 00 E4 00 00 C9 FD", "Command31", { "Slaveaddr=1", "CHx#8", "IN_Type#0" }, 0);
    refused("Command6", { "Slaveaddr=1" }, NoSelection);
    refused("Command64", { "Slaveaddr=1" }, NoSelection);
    refused("Command60", { "Slaveaddr=1" }, NoSelection);
    refused("Command31", { "Slaveaddr=1", "CHx#0" }, NoSelection);
    // The selection is asked for first, even with a bad address.
    refused("Command31", { "Slaveaddr=x", "CHx#0" }, NoSelection);

    // Without a channel the per-channel requests would address registers below
    // CH1's (0x00DB, 0x02F7, 0x05DB), which belong to no channel: nothing is sent.
    refused("Command30", { "Slaveaddr=1" }, NoChannel);
    // With an input type chosen, the missing channel is the one thing left to refuse.
    refused("Command31", { "Slaveaddr=1", "IN_Type#1" }, NoChannel);
    refused("Command11", { "Slaveaddr=1" }, NoChannel);
    refused("Command10", { "Slaveaddr=1", "TM_User_revise=0.5" }, NoChannel);
    refused("Command28", { "Slaveaddr=1" }, NoChannel);
    refused("Command27", { "Slaveaddr=1", "ERRoutdata=1" }, NoChannel);
    // The channel comes before the list selection and the address.
    refused("Command31", { "Slaveaddr=x" }, NoChannel);
    // Position 20 is one past CH20. Its register would be 0x00F0, so it is refused like a missing
    // channel.
    refused("Command30", { "Slaveaddr=1", "CHx#20" }, NoChannel);
}

// Runs both sorts of row from frames_data. An empty frame column selects the checks for a refusal,
// where the port, the fields, the monitor and the kind must all be untouched and one box is shown.
void TestRequests::frames()
{
    QFETCH(QString, control);
    QFETCH(QStringList, inputs);
    QFETCH(QString, frame);
    QFETCH(int, kind);
    QFETCH(QString, message);

    Rig rig;
    QVERIFY(rig.open());
    rig.view.preset(inputs);
    rig.link.RequestKind = KindBefore;
    // Opening the port leaves calls on record. They are dropped here so that a refusal can be
    // shown to make none.
    rig.fake.clearCalls();

    // The result says that the control is a known command, not that something was sent: it is true
    // for refused rows as well.
    QVERIFY(rig.link.clickCommand(control));

    QCOMPARE(rig.link.RequestKind, kind);
    if (!frame.isEmpty()) {
        QCOMPARE(rig.fake.writes.size(), std::size_t(1));
        QCOMPARE(hexText(rig.fake.writes.front()), frame);
        QVERIFY(rig.boxes.shown.isEmpty());
        QCOMPARE(rig.view.monitor, rig.sentLog(frame));
    } else {
        QVERIFY(rig.fake.writes.empty());
        QVERIFY(rig.fake.calls.empty());
        QCOMPARE(rig.boxes.shown.size(), 1);
        QCOMPARE(rig.boxes.shown[0].text, message);
        // A missing selection or channel is a plain prompt without an icon; a number that cannot
        // be used is a warning.
        QCOMPARE(rig.boxes.shown[0].icon,
                 message == NoSelection || message == NoChannel ? QMessageBox::NoIcon
                                                                : QMessageBox::Warning);
        QCOMPARE(rig.boxes.shown[0].title, AppTitle);
        QCOMPARE(rig.view.changes, QStringList());
        QCOMPARE(rig.view.monitor, QString());
    }
}

void TestRequests::clearsBeforeSending_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QStringList>("changes");

    QStringList all;
    for (int c = 1; c <= 20; ++c)
        all << QStringLiteral("PT_T%1= ").arg(c);
    QTest::newRow("Command41 CH1") << "Command41" << QStringList { "PT_T1= " };
    QTest::newRow("Command34 CH20") << "Command34" << QStringList { "PT_T20= " };
    // Read-all blanks the 20 channels one by one, and the comparison covers their order.
    QTest::newRow("Command45 all, in order") << "Command45" << all;
    QTest::newRow("Command37 device") << "Command37" << QStringList { "device_Temp= " };
    QTest::newRow("Command29 ID") << "Command29" << QStringList { "random_ID= " };
    QTest::newRow("Command20 station") << "Command20" << QStringList { "fhGPRSaddr= " };
    // Lists are emptied by selecting position -1, text fields by a single space.
    QTest::newRow("Command7 baud") << "Command7" << QStringList { "bt#-1" };
    QTest::newRow("Command65 stop") << "Command65" << QStringList { "usart_stop#-1" };
    QTest::newRow("Command55 parity") << "Command55" << QStringList { "usart_PS#-1" };
    QTest::newRow("Command30 input type") << "Command30" << QStringList { "IN_Type#-1" };
    // The offset is cleared to an empty text, unlike the other text fields, which get a space.
    QTest::newRow("Command11 offset: empty") << "Command11" << QStringList { "TM_User_revise=" };
    QTest::newRow("Command28 error output") << "Command28" << QStringList { "ERRoutdata= " };
    // Write requests clear nothing, so the typed or selected value stays in the window after it
    // was sent.
    QTest::newRow("Command21 write") << "Command21" << QStringList {};
    QTest::newRow("Command10 write") << "Command10" << QStringList {};
    QTest::newRow("Command27 write") << "Command27" << QStringList {};
    QTest::newRow("Command6 write") << "Command6" << QStringList {};
    QTest::newRow("Command31 write") << "Command31" << QStringList {};
    QTest::newRow("Command38 restart") << "Command38" << QStringList {};
}

void TestRequests::clearsBeforeSending()
{
    QFETCH(QString, control);
    QFETCH(QStringList, changes);

    Rig rig;
    QVERIFY(rig.open());
    // Each target that may be cleared starts with a value, apart from the channels between CH1 and
    // CH20. Presets are not recorded as changes, so the list can be compared without clearing it
    // first.
    rig.view.preset({ "Slaveaddr=1", "CHx#0", "fhGPRSaddr=7", "TM_User_revise=1.5", "ERRoutdata=-2",
                      "bt#5", "usart_stop#1", "usart_PS#2", "IN_Type#1", "PT_T1=25.0", "PT_T20=3.0",
                      "device_Temp=30.0", "random_ID=4660" });
    // The frame is written after the target is cleared.
    QStringList atWrite;
    // Copies the list of changes at the moment the bytes go out. If it equals the final list, all
    // clearing came before the write and nothing was changed after it.
    rig.fake.onWrite = [&](const Bytes &) { atWrite = rig.view.changes; };

    QVERIFY(rig.link.clickCommand(control));
    QCOMPARE(rig.fake.writes.size(), std::size_t(1));
    QCOMPARE(rig.view.changes, changes);
    QCOMPARE(atWrite, changes);
}

void TestRequests::everyChannelReadHasItsRegister()
{
    const QStringList buttons { "Command41", "Command43", "Command2",  "Command3",  "Command8",
                                "Command9",  "Command12", "Command13", "Command14", "Command32",
                                "Command25", "Command24", "Command22", "Command19", "Command18",
                                "Command17", "Command16", "Command15", "Command33", "Command34" };
    // The kinds do not follow the channel numbers: 26 belongs to read-all, so CH5 has 27, and
    // after CH9 with 31 the numbers go on at 40.
    const QList<int> kinds { 22, 23, 24, 25, 27, 28, 29, 30, 31, 40,
                             41, 42, 43, 44, 45, 46, 47, 48, 49, 50 };
    for (int c = 1; c <= 20; ++c) {
        // A new rig for each channel, so the first recorded write is the one from this click.
        Rig rig;
        QVERIFY(rig.open());
        rig.view.preset({ "Slaveaddr=1" });
        QVERIFY(rig.link.clickCommand(buttons[c - 1]));
        QCOMPARE(rig.link.RequestKind, kinds[c - 1]);
        const Bytes &frame = rig.fake.writes.at(0);
        QCOMPARE(frame.size(), std::size_t(8));
        // Bytes 2 and 3 are the register, high byte first: 0x0028 for CH1 up to 0x003B for CH20.
        QCOMPARE(int(frame[2] << 8 | frame[3]), 0x0028 + c - 1);
        QCOMPARE(rig.view.changes, QStringList { QStringLiteral("PT_T%1= ").arg(c) });

        // Its reply fills its own field and no other.
        rig.view.changes.clear();
        // One frame serves all 20 channels because a read reply names no register; the kind from
        // the click selects the field.
        rig.reply(hex("01 03 02 00 FA 38 07"));
        QCOMPARE(rig.view.changes, QStringList { QStringLiteral("PT_T%1=25.0").arg(c) });
    }
}

// Each row's text, composed for every channel, is the frame its function,
// register and count (or value) describe.
void TestRequests::tableAgreesWithItsFrames()
{
    const auto rows = protocol::Catalogue();
    // The tests here click 30 reads and 8 writes, 38 controls in all. Adding or removing a
    // catalogue row means changing this number.
    QCOMPARE(rows.size(), std::size_t(38));
    std::set<std::string_view> controls;
    std::set<std::int32_t> readKinds;
    for (const auto &row : rows) {
        const QString name = QString::fromLatin1(row.control.data(), qsizetype(row.control.size()));
        // A control name must occur once, since a click is looked up by name; insert reports false
        // for a repeated one.
        QVERIFY2(controls.insert(row.control).second, qPrintable(name));
        // Compared by address. The loop has to take rows by reference, as a copy would not be the
        // entry FindRequest points to.
        QCOMPARE(protocol::FindRequest(row.control), &row);
        if (row.function == 3) {
            // A reply finds its row by kind alone, so two reads sharing a kind would leave one of
            // them without its decoding.
            QVERIFY2(readKinds.insert(row.kind).second, qPrintable(name));
            // Zero is the kind of the writes, so a read must not use it.
            QVERIFY(row.kind > 0);
            QVERIFY(row.decoding != protocol::Decoding::None);
            QVERIFY(!row.target.empty());
            QCOMPARE(protocol::FindReply(row.kind), &row);
        } else {
            QCOMPARE(row.function, std::uint8_t(6));
            QCOMPARE(row.kind, 0);
            QCOMPARE(row.clear, protocol::Clear::Nothing);
        }

        // Known values for each write, and what they must encode to.
        protocol::RequestInputs in;
        in.address = "1";
        // For a read the last two bytes are the register count; the cases below replace it with
        // the value of a write.
        int word = row.count;
        switch (row.value) {
        case protocol::ValueSource::None:
            break;
        case protocol::ValueSource::StationAddress:
            // 300 needs both bytes, 01 2C, so a value cut to one byte would be noticed.
            in.valueText = "300";
            word = 300;
            break;
        case protocol::ValueSource::ListPosition:
            in.valuePosition = 2;
            word = 2;
            break;
        case protocol::ValueSource::InputTypeCode:
            in.valuePosition = 1;
            word = 1;
            break;
        case protocol::ValueSource::Tenths:
            in.valueText = "-12.8";
            // -128 tenths as its 16-bit pattern. An int holding -128 would also carry higher sign
            // bits, while this one splits directly into FF and 80.
            word = 0xFF80;
            break;
        case protocol::ValueSource::RestartConfirmation:
            // The constant is shared with the code under test; the literal 55 AA is checked in
            // frames_data.
            word = regmap::RestartConfirmation;
            break;
        }
        if (row.perChannel) {
            // -1 means that no channel is selected. This has to be refused before the loop below
            // tries the valid ones.
            in.channel = -1;
            QCOMPARE(protocol::Compose(row, in).refusal, protocol::Refusal::NoChannel);
        }
        // A per-channel row runs for positions 0 to 19. Other rows run once with i = -1, which
        // also shows that they ignore a missing channel.
        for (int i = row.perChannel ? 0 : -1; i < (row.perChannel ? 20 : 0); ++i) {
            in.channel = i;
            const auto composed = protocol::Compose(row, in);
            QCOMPARE(composed.refusal, protocol::Refusal::None);
            const int reg = row.registerNumber + (row.perChannel ? i : 0);
            // Six bytes: station, function, register and value, high bytes first. The composed
            // text does not contain a CRC yet.
            const Bytes expected { 1,
                                   row.function,
                                   std::uint8_t(reg >> 8),
                                   std::uint8_t(reg & 0xFF),
                                   std::uint8_t(word >> 8),
                                   std::uint8_t(word & 0xFF) };
            // The row, the channel and the composed text go into the message, as one test function
            // covers the whole catalogue.
            QVERIFY2(hex(QString::fromStdString(composed.text)) == expected,
                     qPrintable(name + QStringLiteral(" channel %1: ").arg(i)
                                + QString::fromStdString(composed.text)));
        }
    }
}

// The port is found closed late, when the frame is about to go out. By then the field is already
// blank and the kind is already 22, and both stay that way.
void TestRequests::closedPortShowsMessage()
{
    Rig rig; // not opened
    rig.view.preset({ "Slaveaddr=1", "PT_T1=25.0" });
    QVERIFY(rig.link.clickCommand(QStringLiteral("Command41")));
    QCOMPARE(rig.boxes.shown.size(), 1);
    QCOMPARE(rig.boxes.shown[0].text, QStringLiteral("串口未打开!"));
    QCOMPARE(rig.boxes.shown[0].icon, QMessageBox::Information);
    QCOMPARE(rig.boxes.shown[0].title, AppTitle);
    QCOMPARE(rig.view.fields.value("PT_T1"), QStringLiteral(" "));
    QCOMPARE(rig.link.RequestKind, 22);
    QCOMPARE(rig.view.monitor, QString());
    QVERIFY(rig.fake.writes.empty());

    // Without a serial object at all it behaves the same.
    MemoryView view;
    MessageLog boxes;
    ModuleLink lone(view, boxes.fn(), AppTitle);
    // With the monitor allowed, an empty log shows that an unsent frame is not logged, and not
    // merely that logging was off.
    lone.AllowMonitor = true;
    lone.SendCommand("01 03 00 28 00 01");
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].text, QStringLiteral("串口未打开!"));
    QCOMPARE(view.monitor, QString());
}

void TestRequests::commaDecimalSeparatorAccepted_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("message");
    QTest::newRow("offset -12,8") << "Command10"
                                  << QStringList { "Slaveaddr=0", "CHx#0", "TM_User_revise=-12,8" }
                                  << "00 06 02 F8 FF 80 48 02" << QString();
    // Choosing a comma does not rule out the point: both spellings give the same frame.
    QTest::newRow("offset -12.8 still")
            << "Command10" << QStringList { "Slaveaddr=0", "CHx#0", "TM_User_revise=-12.8" }
            << "00 06 02 F8 FF 80 48 02" << QString();
    // Read as 1.5 and rounded to 2. The same text is refused in frames_data, where the comma is
    // not the separator.
    QTest::newRow("address 1,5") << "Command41" << QStringList { "Slaveaddr=1,5" }
                                 << "02 03 00 28 00 01 04 31" << QString();
    // Both separators are known here, but a number may contain one. The limits in the message are
    // shown with the comma as well.
    QTest::newRow("two separators")
            << "Command27" << QStringList { "Slaveaddr=1", "CHx#0", "ERRoutdata=1,2.5" }
            << QString() << QStringLiteral("错误输出值必须是-3276,8到3276,7之间的数字");
}

void TestRequests::commaDecimalSeparatorAccepted()
{
    QFETCH(QString, control);
    QFETCH(QStringList, inputs);
    QFETCH(QString, frame);
    QFETCH(QString, message);

    Rig rig;
    rig.link.setDecimalPoint(QStringLiteral(","));
    QVERIFY(rig.open());
    rig.view.preset(inputs);
    QVERIFY(rig.link.clickCommand(control));
    if (frame.isEmpty()) {
        QVERIFY(rig.fake.writes.empty());
        QCOMPARE(rig.boxes.shown.size(), 1);
        QCOMPARE(rig.boxes.shown[0].text, message);
    } else {
        QCOMPARE(rig.fake.writes.size(), std::size_t(1));
        QCOMPARE(hexText(rig.fake.writes[0]), frame);
    }
}

void TestRequests::typedNumbersRoundExactly_data()
{
    QTest::addColumn<QString>("text");
    // The number of decimals kept in the result: 1 returns tenths, 0 returns whole numbers.
    QTest::addColumn<int>("decimals");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<bool>("ok");
    // 11.5 goes up to 12 and, in the next row, 12.5 goes down to 12: ties go to the even number.
    QTest::newRow("1.15 tenths") << "1.15" << 1 << qint64(12) << true;
    QTest::newRow("1.25 tenths") << "1.25" << 1 << qint64(12) << true;
    // The tiny remainder makes this more than a tie, so it goes up to 13. Digits far behind the
    // rounding place still count.
    QTest::newRow("1.250000001 tenths") << "1.250000001" << 1 << qint64(13) << true;
    // Negative ties go to the even number too: -2.5 gives -2, and -3.5 in the next row gives -4.
    QTest::newRow("-0.25 tenths") << "-0.25" << 1 << qint64(-2) << true;
    QTest::newRow("-0.35 tenths") << "-0.35" << 1 << qint64(-4) << true;
    QTest::newRow("0.5 whole") << "0.5" << 0 << qint64(0) << true;
    QTest::newRow("3.5 whole") << "3.5" << 0 << qint64(4) << true;
    QTest::newRow("-2.5 whole") << "-2.5" << 0 << qint64(-2) << true;
    // Digits may be missing on one side of the point, here and in "7."; a point alone is refused
    // in frames_data.
    QTest::newRow(".5 whole") << ".5" << 0 << qint64(0) << true;
    QTest::newRow("7. whole") << "7." << 0 << qint64(7) << true;
    QTest::newRow("+7 whole") << "+7" << 0 << qint64(7) << true;
    // Leading zeros do not count towards the length limit that refuses the 16 digits in the next
    // row.
    QTest::newRow("leading zeros") << "0000000000000000000042" << 0 << qint64(42) << true;
    QTest::newRow("16 digits") << "1234567890123456" << 0 << qint64(0) << false;
    QTest::newRow("sign alone") << "-" << 0 << qint64(0) << false;
    QTest::newRow("space after sign") << "- 1" << 0 << qint64(0) << false;
    // Only ASCII digits are accepted. Where parsing fails, the value column is a filler that is
    // not compared.
    QTest::newRow("full-width digit") << "１" << 0 << qint64(0) << false;
}

void TestRequests::typedNumbersRoundExactly()
{
    QFETCH(QString, text);
    QFETCH(int, decimals);
    QFETCH(qint64, value);
    QFETCH(bool, ok);
    const std::string utf8 = text.toStdString();
    const auto parsed = protocol::ParseRounded(utf8, decimals);
    QCOMPARE(parsed.has_value(), ok);
    // A refused text has no value, and reading it through *parsed would be undefined.
    if (ok)
        QCOMPARE(qint64(*parsed), value);
}

// No row is named Command26, and names are matched with their case, so command41 is unknown as
// well. The click returns false and shows no box, unlike a known command that is refused.
void TestRequests::unknownControlIsNotACommand()
{
    Rig rig;
    QVERIFY(rig.open());
    rig.link.RequestKind = KindBefore;
    QVERIFY(!rig.link.clickCommand(QStringLiteral("Command26")));
    QVERIFY(!rig.link.clickCommand(QStringLiteral("command41")));
    QCOMPARE(rig.link.RequestKind, KindBefore);
    QVERIFY(rig.fake.writes.empty());
    QVERIFY(rig.boxes.shown.isEmpty());
}

int runRequestTests(int argc, char **argv)
{
    TestRequests t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_requests.moc"
