// Replies decoded by the RequestKind in force into the window's fields. Reply
// CRCs come from an independent CRC-16 generator.
#include "ProtocolRig.h"
#include "modbus/ModbusFrame.h"
#include "protocol/Decode.h"

#include <QtTest>

// Feeds reply frames to the link and checks which window fields change, in which order, and what
// the monitor logs. Some tests set RequestKind directly, so the reply is decoded by that kind with
// no request on record; others click a command first, and then the reply must also answer the
// frame that went out. Expected changes are written as name=text for text fields and name#position
// for lists. A click itself blanks its target and logs its frame, so the tests that click clear
// the recorded changes before the reply arrives. DecodeReply and AnswersRequest are also called
// directly, without a window.
class TestReplies : public QObject
{
    Q_OBJECT
private slots:
    void decodes_data();
    void decodes();
    void commaDecimalSeparatorShown();
    void workingValueKeepsMissingBytes();
    void kindInForceDecides();
    void kindStaysAfterDecode();
    void replyBytesAreKept();
    void baudThePcLacksIsNoted_data();
    void baudThePcLacksIsNoted();
    void replyMustAnswerTheRequest_data();
    void replyMustAnswerTheRequest();
    void answersRequest_data();
    void answersRequest();
};

namespace {
// Byte count 28 hex is 40, so 20 registers. The first, F8 00, is the sensor error; registers 2 to
// 19 hold ten times their channel number, and FF FB at the end is -5 tenths.
const QString ReadAll = QStringLiteral(
        "01 03 28 F8 00 00 14 00 1E 00 28 00 32 00 3C 00 46 00 50 00 5A 00 64 00 6E 00 78 00 82 "
        "00 8C 00 96 00 A0 00 AA 00 B4 00 BE FF FB D1 7B");
// Byte count 14 hex is 20, so ten registers, from 00 0A (1.0) to 00 64 (10.0).
const QString ReadTen = QStringLiteral(
        "01 03 14 00 0A 00 14 00 1E 00 28 00 32 00 3C 00 46 00 50 00 5A 00 64 BA 13");
} // namespace

void TestReplies::decodes_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("changes");

    // Labels such as "exception" and "b4 missing" repeat, so the tag also carries the frame and
    // the kind to tell the rows apart.
    const auto row = [](const char *name, int kind, const char *reply, QStringList changes) {
        QTest::newRow(qPrintable(QStringLiteral("%1: kind %2, %3")
                                         .arg(QLatin1String(reply))
                                         .arg(kind)
                                         .arg(QLatin1String(name))))
                << kind << QString::fromLatin1(reply) << changes;
    };

    // 00 FA is 250 tenths, shown as 25.0.
    row("25.0", 22, "01 03 02 00 FA 38 07", { "PT_T1=25.0" });
    // On a temperature channel F8 00 is a marker and not -204.8. The next value up, F8 01, is an
    // ordinary -204.7 in the PT_T5 row.
    row("sensor error", 22, "01 03 02 F8 00 FB 84", { "PT_T1=错误" });
    row("-0.5", 23, "01 03 02 FF FB B8 37", { "PT_T2=-0.5" });
    row("0.0", 50, "01 03 02 00 00 B8 44", { "PT_T20=0.0" });
    // This row and the next are the ends of the signed 16-bit range: 7F FF is 32767 tenths, 80 00
    // is -32768.
    row("3276.7", 40, "01 03 02 7F FF D8 34", { "PT_T10=3276.7" });
    row("-3276.8", 31, "01 03 02 80 00 D9 84", { "PT_T9=-3276.8" });
    row("-204.7", 27, "01 03 02 F8 01 3A 44", { "PT_T5=-204.7" });
    row("device", 18, "01 03 02 01 00 B9 D4", { "device_Temp=25.6" });
    row("offset -12.8", 9, "01 03 02 FF 80 F8 14", { "TM_User_revise=-12.8" });
    // Offsets drop a zero fraction, so 10 tenths shows as "1", where a temperature keeps its
    // decimal, as in "0.0".
    row("offset 1", 9, "01 03 02 00 0A 38 43", { "TM_User_revise=1" });
    row("offset 0.5", 9, "01 03 02 00 05 78 47", { "TM_User_revise=0.5" });
    row("offset -12", 9, "01 03 02 FF 88 F9 D2", { "TM_User_revise=-12" });
    row("offset 0", 9, "01 03 02 00 00 B8 44", { "TM_User_revise=0" });
    // The sensor error marker belongs to temperatures; the same two bytes are a plain offset here.
    row("offset -2048 is a number", 9, "01 03 02 F8 00 FB 84", { "TM_User_revise=-204.8" });
    row("error output -12.8", 52, "01 03 02 FF 80 F8 14", { "ERRoutdata=-12.8" });
    // 01 2C is 300, but just the low byte 2C is taken, which gives 44.
    row("station 44, b3 ignored", 13, "01 03 02 01 2C B8 09", { "fhGPRSaddr=44" });
    row("id 4660", 8, "01 03 02 12 34 B5 33", { "random_ID=4660" });
    // The id is unsigned: FF FF must come out as 65535, not -1.
    row("id 65535", 8, "01 03 02 FF FF B9 F4", { "random_ID=65535" });
    row("baud 5", 10, "01 03 02 00 05 78 47", { "bt#5" });
    row("baud 11", 10, "01 03 02 00 0B F9 83", { "bt#11" });
    row("baud b3 ignored", 10, "01 03 02 01 05 79 D7", { "bt#5" });
    // Position 11 is still accepted, 12 is not. A code outside the list writes nothing, so the
    // selection is left as it was.
    row("baud 12 not in list", 10, "01 03 02 00 0C B8 41", {});
    row("stop 2", 34, "01 03 02 00 02 39 85", { "usart_stop#2" });
    row("stop 3 not in list", 34, "01 03 02 00 03 F8 45", {});
    row("parity 2", 35, "01 03 02 00 02 39 85", { "usart_PS#2" });
    row("parity 3 not in list", 35, "01 03 02 00 03 F8 45", {});
    row("PT1000", 7, "01 03 02 00 01 79 84", { "IN_Type#1" });
    // Input types treat unlisted codes in two ways: 16 and 23 change nothing, while 5 falls back
    // to position 0.
    row("type 16 has no entry", 7, "01 03 02 00 10 B9 88", {});
    row("type 23 has no entry", 7, "01 03 02 00 17 F8 4A", {});
    row("type 5 unknown: PT100", 7, "01 03 02 00 05 78 47", { "IN_Type#0" });
    row("write echo only logged", 0, "01 06 00 1E 00 05 29 CF", {});
    row("unknown kind only logged", 99, "01 03 02 00 FA 38 07", {});
    row("kind 1 only logged", 1, "01 03 02 00 FA 38 07", {});

    // Expected result for ReadAll. The comparison covers order too, so the channels must be
    // written from 1 up to 20; channel 2, for example, is 00 14, 20 tenths, "2.0".
    QStringList all { "PT_T1=错误" };
    for (int c = 2; c <= 19; ++c)
        all << QStringLiteral("PT_T%1=%2.0").arg(c).arg(c);
    all << "PT_T20=-0.5";
    QTest::newRow("read-all: 20 channels in order") << 26 << ReadAll << all;
    QStringList ten;
    for (int c = 1; c <= 10; ++c)
        ten << QStringLiteral("PT_T%1=%2.0").arg(c).arg(c);

    // Exception replies are logged and write nothing.
    row("exception", 22, "01 83 02 C0 F1", {});
    // In an exception frame the CRC sits where a read has its first value. Taken as a temperature,
    // C0 F1 would show as -1614.3.
    row("exception", 26, "01 83 02 C0 F1", {});
    row("exception", 7, "01 83 02 C0 F1", {});
    row("exception", 13, "01 83 02 C0 F1", {});
    row("exception", 8, "01 83 02 C0 F1", {});
    row("exception", 9, "01 83 02 C0 F1", {});
    // Short replies: no field from missing bytes, and the CRC is no value.
    QTest::newRow("read-all with 10 channels writes those") << 26 << ReadTen << ten;
    // The number of channels written follows from the bytes received, not from the 20 that kind 26
    // stands for.
    row("read-all with one register writes CH1", 26, "01 03 02 00 FA 38 07", { "PT_T1=25.0" });
    // The byte count promises two data bytes but one is there. The F0 in the place of the low byte
    // already belongs to the CRC.
    row("b4 missing", 22, "01 03 02 00 F0 B8", {});
    row("b4 missing", 7, "01 03 02 00 F0 B8", {});
    row("b4 missing", 13, "01 03 02 00 F0 B8", {});
    row("b4 missing", 8, "01 03 02 00 F0 B8", {});
    row("b4 missing", 10, "01 03 02 00 F0 B8", {});
    // A lone 01 followed by its CRC 7E 80: there is no function code and no byte count to go by.
    row("one byte", 22, "01 7E 80", {});
    row("one byte", 7, "01 7E 80", {});
}

// The kind is set by hand and no request is sent, so this tests decoding alone, without the check
// that a reply fits its request. Every row must also appear in the monitor, including those that
// write no field, and the kind must come out unchanged.
void TestReplies::decodes()
{
    QFETCH(int, kind);
    QFETCH(QString, reply);
    QFETCH(QStringList, changes);

    Rig rig;
    QVERIFY(rig.open());
    rig.link.RequestKind = kind;
    rig.reply(hex(reply));
    QCOMPARE(rig.view.changes, changes);
    QCOMPARE(rig.view.monitor, Rig::receivedLog(reply));
    QCOMPARE(rig.link.RequestKind, kind);
}

// Numbers with a fraction take the chosen separator, both for a temperature and for an offset. The
// whole number 44 has none to replace.
void TestReplies::commaDecimalSeparatorShown()
{
    Rig rig;
    rig.link.setDecimalPoint(QStringLiteral(","));
    QVERIFY(rig.open());
    rig.link.RequestKind = 22;
    rig.reply(hex("01 03 02 00 FA 38 07"));
    rig.link.RequestKind = 9;
    rig.reply(hex("01 03 02 FF 80 F8 14"));
    rig.link.RequestKind = 13;
    rig.reply(hex("01 03 02 01 2C B8 09"));
    QCOMPARE(rig.view.changes,
             (QStringList { "PT_T1=25,0", "TM_User_revise=-12,8", "fhGPRSaddr=44" }));
    // The monitor shows frames, not numbers.
    QVERIFY(rig.view.monitor.contains(QStringLiteral("01 03 02 FF 80 F8 14")));

    // The separator starts as the system's.
    MemoryView view;
    ModuleLink fresh(view, MessageLog().fn(), AppTitle);
    QCOMPARE(fresh.decimalPoint(), QLocale::system().decimalPoint());
}

// DecodeReply changes the working value in place, one byte at a time, so a truncated reply leaves
// a mix of new and old bytes. The first half follows this on a local variable, the second half
// through the link.
void TestReplies::workingValueKeepsMissingBytes()
{
    std::int16_t working = 0x1234;
    // b3 is there, b4 would be the CRC: the high byte changes, nothing is written.
    auto writes = protocol::DecodeReply(22, hex("01 03 02 AB B1 07"), working);
    QVERIFY(writes.empty());
    // Only the high byte of 0x1234 is replaced, by AB. The casts to unsigned are needed because
    // 0xAB34 held in an int16_t is negative and would not equal the literal.
    QCOMPARE(std::uint16_t(working), std::uint16_t(0xAB34));

    writes = protocol::DecodeReply(22, hex("01 83 02 C0 F1"), working);
    QVERIFY(writes.empty());
    // An exception leaves both bytes alone; its CRC bytes C0 F1 must not get in.
    QCOMPARE(std::uint16_t(working), std::uint16_t(0xAB34));

    writes = protocol::DecodeReply(9, hex("01 03 02 FF 80 F8 14"), working);
    QCOMPARE(writes.size(), std::size_t(1));
    // A complete reply replaces both bytes: FF 80 is -128, whatever was there before.
    QCOMPARE(working, std::int16_t(-128));

    // The link keeps it from one reply to the next.
    Rig rig;
    QVERIFY(rig.open());
    rig.link.RequestKind = 9;
    rig.reply(hex("01 03 02 FF 80 F8 14"));
    rig.link.RequestKind = 22;
    rig.reply(hex("01 03 02 AB B1 07"));
    // The low byte 80 is left from the offset reply FF 80, and AB comes from the truncated reply
    // decoded under another kind. The value is shared by all kinds.
    QCOMPARE(std::uint16_t(rig.link.workingValue()), std::uint16_t(0xAB80));
    QCOMPARE(rig.view.changes, QStringList { "TM_User_revise=-12.8" });
}

// A reply is decoded as the answer to the request made last.
void TestReplies::kindInForceDecides()
{
    Rig rig;
    QVERIFY(rig.open());
    rig.view.preset({ "Slaveaddr=1" });
    QVERIFY(rig.link.clickCommand(QStringLiteral("Command41")));
    // Both clicks ask station 1 for one register, so the reply would fit either request in form.
    // The second click moves the kind from 22 to 13, and that alone decides the field.
    QVERIFY(rig.link.clickCommand(QStringLiteral("Command20")));
    rig.view.changes.clear();
    rig.reply(hex("01 03 02 01 2C B8 09"));
    QCOMPARE(rig.view.changes, QStringList { "fhGPRSaddr=44" });
    // The blank comes from the Command41 click. Decoded as CH1, 01 2C would have put 30.0 here.
    QCOMPARE(rig.view.fields.value("PT_T1"), QStringLiteral(" "));
}

void TestReplies::kindStaysAfterDecode()
{
    Rig rig;
    QVERIFY(rig.open());
    rig.view.preset({ "Slaveaddr=1" });
    QVERIFY(rig.link.clickCommand(QStringLiteral("Command41")));
    rig.view.changes.clear();
    rig.reply(hex("01 03 02 00 FA 38 07"));
    // The first reply does not use up the request: a second one is decoded by the same kind and
    // overwrites the same field.
    rig.reply(hex("01 03 02 FF FB B8 37"));
    QCOMPARE(rig.link.RequestKind, 22);
    QCOMPARE(rig.view.changes, (QStringList { "PT_T1=25.0", "PT_T1=-0.5" }));

    // After a write only logging happens.
    rig.view.preset({ "fhGPRSaddr=5" });
    QVERIFY(rig.link.clickCommand(QStringLiteral("Command21")));
    QCOMPARE(rig.link.RequestKind, 0);
    rig.view.changes.clear();
    rig.view.monitor.clear();
    // The same frame filled CH1 above; under kind 0 it reaches the monitor and no field.
    rig.reply(hex("01 03 02 00 FA 38 07"));
    QCOMPARE(rig.view.changes, QStringList());
    QCOMPARE(rig.view.monitor, Rig::receivedLog("01 03 02 00 FA 38 07"));
}

void TestReplies::replyBytesAreKept()
{
    Rig rig;
    QVERIFY(rig.open());
    rig.link.RequestKind = 22;
    rig.reply(hex("01 03 02 00 FA 38 07"));
    QCOMPARE(hexText(rig.link.replyBytes()), QStringLiteral("01 03 02 00 FA 38 07"));
    // Nothing buffered: GetData's single stale byte is taken, and dropped.
    rig.link.ParseResponse();
    // The kept bytes are replaced even by a read that is then dropped, so replyBytes shows the
    // last read and not the last complete reply.
    QCOMPARE(rig.link.replyBytes(), Bytes { 0x01 });
    QCOMPARE(rig.view.changes, QStringList { "PT_T1=25.0" });
    // The marker for received data still occurs once, so the dropped byte left no line in the
    // monitor.
    QCOMPARE(rig.view.monitor.count(QStringLiteral("接收")), 1);
}

void TestReplies::baudThePcLacksIsNoted_data()
{
    QTest::addColumn<QString>("reply"); // without its CRC
    // A position of -1 stands for no change to the list.
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("note");
    const QString lacks
            = QStringLiteral("模块波特率为 %1，本机串口不支持此波特率，无法以此波特率通讯\r\n");
    // The note is extra: position 8 is still selected, because the list shows the module's setting
    // and not what the PC can do.
    QTest::newRow("code 8, 43000") << "01 03 02 00 08" << 8 << lacks.arg(43000);
    QTest::newRow("code 9, 56000") << "01 03 02 00 09" << 9 << lacks.arg(56000);
    QTest::newRow("code 7, 38400") << "01 03 02 00 07" << 7 << QString();
    QTest::newRow("code 10, 57600") << "01 03 02 00 0A" << 10 << QString();
    // A code outside the list gives neither a selection nor a note.
    QTest::newRow("code 12, no such rate") << "01 03 02 00 0C" << -1 << QString();
}

// The module's real rate is selected; for a rate this PC's serial layer lacks, one
// line of ours follows the reply's.
void TestReplies::baudThePcLacksIsNoted()
{
    QFETCH(QString, reply);
    QFETCH(int, position);
    QFETCH(QString, note);
    Rig rig;
    QVERIFY(rig.open());
    rig.view.preset({ "Slaveaddr=1" });
    // Command7 reads the baud rate and sets kind 10. Its click also records bt#-1 and a sent line,
    // which are cleared before the reply.
    QVERIFY(rig.link.clickCommand(QStringLiteral("Command7")));
    rig.view.changes.clear();
    rig.view.monitor.clear();
    // The rows leave out the CRC; SealFrame turns the text into bytes and appends it.
    const Bytes answer = modbus::SealFrame(reply.toStdString()).value();
    rig.reply(answer);
    QCOMPARE(rig.view.changes,
             position < 0 ? QStringList() : QStringList { QStringLiteral("bt#%1").arg(position) });
    // The order matters: first the reply as received, then the note.
    QCOMPARE(rig.view.monitor, Rig::receivedLog(hexText(answer)) + note);
}

void TestReplies::replyMustAnswerTheRequest_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("reply"); // without its CRC
    QTest::addColumn<QStringList>("changes");

    const QStringList station1 { "Slaveaddr=1" };
    const QStringList broadcast { "Slaveaddr=0" };
    const QString ten = QStringLiteral(
            "01 03 14 00 0A 00 14 00 1E 00 28 00 32 00 3C 00 46 00 50 00 5A 00 64");
    QTest::newRow("CH1 from station 1")
            << "Command41" << station1 << "01 03 02 00 FA" << QStringList { "PT_T1=25.0" };
    QTest::newRow("CH1 from station 2")
            << "Command41" << station1 << "02 03 02 00 FA" << QStringList();
    // A request to address 0 names no station, so an answer from any address fits; 2F hex is 47.
    QTest::newRow("broadcast read, station 47 answers")
            << "Command41" << broadcast << "2F 03 02 00 FA" << QStringList { "PT_T1=25.0" };
    QTest::newRow("function 04 for 03")
            << "Command41" << station1 << "01 04 02 00 FA" << QStringList();
    // One register needs byte count 2. The count is compared with the request even though the two
    // value bytes are there.
    QTest::newRow("byte count 3 for one register")
            << "Command41" << station1 << "01 03 03 00 FA" << QStringList();
    // The echo names the same register, 0x0021, that Command29 reads, but its function code 06
    // does not answer a 03.
    QTest::newRow("a write's echo to a read")
            << "Command29" << station1 << "01 06 00 21 00 FA" << QStringList();
    // The late answer to a one-register read arrives while all channels are awaited.
    QTest::newRow("one register for read-all")
            << "Command45" << station1 << "01 03 02 00 FA" << QStringList();
    // With a request on record all 20 registers are demanded. In decodes the same ten registers
    // are written, because no request was sent there.
    QTest::newRow("ten registers for read-all") << "Command45" << station1 << ten << QStringList();
    // Cutting six characters removes the final " D1 7B", since the CRC is added again later.
    QTest::newRow("read-all for the hardware id")
            << "Command29" << station1 << ReadAll.left(ReadAll.size() - 6) << QStringList();
    QTest::newRow("exception of another station")
            << "Command20" << station1 << "03 83 02" << QStringList();
    QTest::newRow("station address from station 1")
            << "Command20" << station1 << "01 03 02 00 05" << QStringList { "fhGPRSaddr=5" };
    // CHx#1 is CH2. A read reply carries no register number, so the channel cannot be checked from
    // it; station, function and length can.
    QTest::newRow("input type CH2") << "Command30" << QStringList { "Slaveaddr=1", "CHx#1" }
                                    << "01 03 02 00 01" << QStringList { "IN_Type#1" };
    QTest::newRow("input type CH2 from station 9")
            << "Command30" << QStringList { "Slaveaddr=1", "CHx#1" } << "09 03 02 00 01"
            << QStringList();
}

// Whatever fills nothing is still logged as received.
void TestReplies::replyMustAnswerTheRequest()
{
    QFETCH(QString, button);
    QFETCH(QStringList, inputs);
    QFETCH(QString, reply);
    QFETCH(QStringList, changes);
    Rig rig;
    QVERIFY(rig.open());
    rig.view.preset(inputs);
    QVERIFY(rig.link.clickCommand(button));
    rig.view.changes.clear();
    rig.view.monitor.clear();
    const Bytes answer = modbus::SealFrame(reply.toStdString()).value();
    rig.reply(answer);
    QCOMPARE(rig.view.changes, changes);
    QCOMPARE(rig.view.monitor, Rig::receivedLog(hexText(answer)));
}

void TestReplies::answersRequest_data()
{
    QTest::addColumn<QString>("request"); // without CRCs
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("answers");
    QTest::newRow("read 1, answer") << "01 03 00 28 00 01"
                                    << "01 03 02 00 FA" << true;
    QTest::newRow("read 20, answer")
            << "01 03 00 28 00 14" << ReadAll.left(ReadAll.size() - 6) << true;
    QTest::newRow("read 1, exception") << "01 03 00 28 00 01"
                                       << "01 83 02" << true;
    // An exception is exactly address, function and code before the CRC; one more byte
    // disqualifies it.
    QTest::newRow("read 1, exception one byte long") << "01 03 00 28 00 01"
                                                     << "01 83 02 00" << false;
    // The exception must carry the request's own function with the high bit set: 03 gives 83,
    // while 86 belongs to 06.
    QTest::newRow("read 1, exception of 06") << "01 03 00 28 00 01"
                                             << "01 86 02" << false;
    QTest::newRow("read 2, one register") << "01 03 00 28 00 02"
                                          << "01 03 02 00 FA" << false;
    QTest::newRow("write, echo") << "01 06 00 1E 00 05"
                                 << "01 06 00 1E 00 05" << true;
    // Address 0 in the request accepts the echo of any station, for writes as for reads.
    QTest::newRow("write to 0, echo from 1") << "00 06 00 1E 00 05"
                                             << "01 06 00 1E 00 05" << true;
    // The echo names the register and value written.
    QTest::newRow("write, echo of another value") << "01 06 00 1E 00 05"
                                                  << "01 06 00 1E 00 06" << false;
    QTest::newRow("write, echo of another register") << "01 06 00 1E 00 05"
                                                     << "01 06 00 1F 00 05" << false;
    QTest::newRow("write, short echo") << "01 06 00 1E 00 05"
                                       << "01 06 00 1E 00" << false;
    QTest::newRow("write, exception") << "01 06 00 1E 00 05"
                                      << "01 86 03" << true;
    // Address 0 is a wildcard in the request but not in the reply.
    QTest::newRow("to 5, from 0") << "05 03 00 28 00 01"
                                  << "00 03 02 00 FA" << false;
    // The empty reply is a placeholder: the test replaces it with two raw bytes, which are too
    // short to hold even a CRC after the address and function.
    QTest::newRow("two bytes") << "01 03 00 28 00 01"
                               << "" << false;
}

void TestReplies::answersRequest()
{
    QFETCH(QString, request);
    QFETCH(QString, reply);
    QFETCH(bool, answers);
    const Bytes sent = modbus::SealFrame(request.toStdString()).value();
    const Bytes got = reply.isEmpty() ? Bytes { 0x01, 0x03 }
                                      : modbus::SealFrame(reply.toStdString()).value();
    QCOMPARE(protocol::AnswersRequest(sent, got), answers);
}

int runReplyTests(int argc, char **argv)
{
    TestReplies t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_replies.moc"
