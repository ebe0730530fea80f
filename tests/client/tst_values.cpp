// The module client's tables: items typed and shown, line timing, the words of
// errors, port names and the port's one owner.
#include "TestSettings.h"
#include "client/base/ClientError.h"
#include "client/base/Items.h"
#include "client/base/LineSettings.h"
#include "client/link/PortList.h"
#include "client/module/AfterRestart.h"
#include "client/module/ModuleConfig.h"
#include "protocol/RegisterMap.h"
#include "serial/PortInfo.h"
#include "serial/PortMap.h"
#include "serial/PortOwnership.h"
#ifdef Q_OS_LINUX
#include "PtyPair.h"
#endif

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTranslator>
#include <QTest>

using namespace client;

// Lets the data tables carry this type as a column: addColumn and QFETCH pass values through Qt's
// metatype system.
Q_DECLARE_METATYPE(client::Item)
Q_DECLARE_METATYPE(client::Parity)
Q_DECLARE_METATYPE(client::ErrorKind)

class tst_Values : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs these slots in the order declared. A slot with a _data partner runs once for
    // each row the partner adds, and the partner is not a test itself.
    void parseValue_data();
    void parseValue();
    void problemsInChinese_data();
    void problemsInChinese();
    void formatValue_data();
    void formatValue();
    void itemTable();
    void registers();
    void temperatureTenths();

    void defaultTimeout_data();
    void defaultTimeout();
    void timingOfCharacters();
    void formats_data();
    void formats();
    void lineAfterRestart_data();
    void lineAfterRestart();
    void resolveDevice();

    void errorWords_data();
    void errorWords();
    void exceptionNames();

    void ownership();
    void portList();
};

// Texts as a user would type them, with the 16-bit register value each must give. The column is an
// int so that -1 can mean refused without clashing with the register value 0xFFFF.
void tst_Values::parseValue_data()
{
    QTest::addColumn<Item>("item");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("raw"); // -1: refused

    QTest::newRow("address 1") << Item::Address << "1" << 1;
    // Spaces around a value are dropped, while a sign or a hex prefix, as in the rows below, is
    // refused.
    QTest::newRow("address 247") << Item::Address << " 247 " << 247;
    QTest::newRow("address 0") << Item::Address << "0" << -1;
    QTest::newRow("address 248") << Item::Address << "248" << -1;
    QTest::newRow("address 1.5") << Item::Address << "1.5" << -1;
    QTest::newRow("address +5") << Item::Address << "+5" << -1;
    QTest::newRow("address 0x10") << Item::Address << "0x10" << -1;
    QTest::newRow("address empty") << Item::Address << "" << -1;
    // This is 2^32 + 1: cut to 32 bits it would become 1, a valid address, so an overflow has to
    // be noticed and not wrapped.
    QTest::newRow("address huge") << Item::Address << "4294967297" << -1;

    // The text is the rate in bit/s but the register holds its code, the rate's place in the
    // module's list: 300 gives 0, 9600 gives 5, 115200 gives 11.
    QTest::newRow("baud 300") << Item::Baud << "300" << 0;
    QTest::newRow("baud 9600") << Item::Baud << "9600" << 5;
    QTest::newRow("baud 43000") << Item::Baud << "43000" << 8;
    QTest::newRow("baud 115200") << Item::Baud << "115200" << 11;
    QTest::newRow("baud 14400") << Item::Baud << "14400" << -1;
    // A code is not taken in place of a rate, although 5 is the code of 9600.
    QTest::newRow("baud code 5") << Item::Baud << "5" << -1;

    QTest::newRow("stop 1") << Item::StopBits << "1" << 0;
    QTest::newRow("stop 1.5") << Item::StopBits << "1.5" << 1;
    QTest::newRow("stop 2") << Item::StopBits << "2" << 2;
    // Compared as a number and not as a text, so 2.0 gives the same code as 2.
    QTest::newRow("stop 2.0") << Item::StopBits << "2.0" << 2;
    QTest::newRow("stop 3") << Item::StopBits << "3" << -1;

    QTest::newRow("parity none") << Item::Parity << "none" << 0;
    QTest::newRow("parity ODD") << Item::Parity << "ODD" << 1;
    QTest::newRow("parity even") << Item::Parity << "even" << 2;
    QTest::newRow("parity mark") << Item::Parity << "mark" << -1;

    QTest::newRow("type pt100") << Item::InputType << "pt100" << 0;
    QTest::newRow("type PT1000") << Item::InputType << "PT1000" << 1;
    QTest::newRow("type k") << Item::InputType << "k" << -1;

    // Offsets are stored in tenths as a signed 16-bit number: 1.5 is 15, and -0.5 is -5, which
    // reads 0xFFFB as an unsigned register.
    QTest::newRow("offset 1.5") << Item::Offset << "1.5" << 15;
    QTest::newRow("offset -0.5") << Item::Offset << "-0.5" << 0xFFFB;
    // 0.15 is 1.5 tenths and 0.25 is 2.5 tenths; both go to the even neighbour, 2. Rounding halves
    // away from zero would turn the second into 3.
    QTest::newRow("offset half to even up") << Item::Offset << "0.15" << 2;
    QTest::newRow("offset half to even down") << Item::Offset << "0.25" << 2;
    // The limits are those of a signed 16-bit number of tenths, 32767 and -32768; the two rows
    // after them lie one tenth outside.
    QTest::newRow("offset max") << Item::Offset << "3276.7" << 32767;
    QTest::newRow("offset min") << Item::Offset << "-3276.8" << 0x8000;
    QTest::newRow("offset beyond") << Item::Offset << "3276.8" << -1;
    QTest::newRow("offset below") << Item::Offset << "-3276.9" << -1;
    QTest::newRow("offset text") << Item::Offset << "abc" << -1;
    QTest::newRow("offset comma") << Item::Offset << "1,5" << -1;
    QTest::newRow("error output 100") << Item::ErrorOutput << "100" << 1000;
    // Exponents are refused for their form: 1e3 would be 10000 tenths, which is within the range.
    QTest::newRow("error output 1e3") << Item::ErrorOutput << "1e3" << -1;

    // A read-only item refuses a text that would be a fine number elsewhere, so these rows hold
    // whatever the value is.
    QTest::newRow("id read only") << Item::HardwareId << "1" << -1;
    QTest::newRow("temperature read only") << Item::Temperature << "1" << -1;
    QTest::newRow("device temperature read only") << Item::DeviceTemperature << "1" << -1;
}

// Checks that ParseValue gives either a register value or a problem to show, never both and never
// neither.
void tst_Values::parseValue()
{
    QFETCH(Item, item);
    QFETCH(QString, text);
    QFETCH(int, raw);
    const Parsed parsed = ParseValue(item, text);
    if (raw < 0) {
        QVERIFY(!parsed.raw);
        QVERIFY(!parsed.problem.isEmpty());
    } else {
        // Has to come before the value is read below, since a failed QVERIFY2 leaves the function
        // while raw is still empty.
        QVERIFY2(parsed.raw, qPrintable(parsed.problem));
        QCOMPARE(*parsed.raw, quint16(raw));
        QVERIFY(parsed.problem.isEmpty());
    }
}

// Each row must be a text that ParseValue refuses, as an accepted one has no problem to translate
// and would fail the test for an empty text.
void tst_Values::problemsInChinese_data()
{
    QTest::addColumn<Item>("item");
    QTest::addColumn<QString>("text");
    QTest::newRow("address") << Item::Address << QStringLiteral("300");
    QTest::newRow("baud") << Item::Baud << QStringLiteral("1234");
    QTest::newRow("stop bits") << Item::StopBits << QStringLiteral("3");
    QTest::newRow("parity") << Item::Parity << QStringLiteral("mark");
    QTest::newRow("input type") << Item::InputType << QStringLiteral("pt500");
    QTest::newRow("offset") << Item::Offset << QStringLiteral("9999");
    QTest::newRow("read only") << Item::HardwareId << QStringLiteral("1");
}

// What the windows say of a value typed in the module window's grid, in Chinese;
// an unlisted code's name too.
void tst_Values::problemsInChinese()
{
    QFETCH(Item, item);
    QFETCH(QString, text);
    QTranslator chinese;
    QVERIFY(chinese.load(QStringLiteral(":/i18n/client_zh_CN.qm")));
    QCoreApplication::installTranslator(&chinese);
    // Both texts are made while the translator is installed. It is removed before they are
    // checked, because other tests here compare English words such as "code 12".
    const QString problem = ParseValue(item, text).problem;
    const QString code = ValueTitle(Item::InputType, 7);
    QCoreApplication::removeTranslator(&chinese);
    // Two Latin letters in a row count as untranslated English; a single letter passes. So a
    // message that quoted a typed word such as "mark" would fail as well.
    static const QRegularExpression english(QStringLiteral("[A-Za-z]{2,}"));
    for (const QString &said : { problem, code }) {
        QVERIFY(!said.isEmpty());
        // PT100 and PT1000 are written the same in Chinese, so they are taken out before the
        // search for English.
        QVERIFY2(!QString(said).remove(QRegularExpression(QStringLiteral("PT1?00+")))
                          .contains(english),
                 qPrintable(said));
    }
}

// Register values and the text shown for them. Signed items are given in their unsigned 16-bit
// form, as they come from a register.
void tst_Values::formatValue_data()
{
    QTest::addColumn<Item>("item");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("text");

    QTest::newRow("address") << Item::Address << 17 << "17";
    // The id is shown unsigned: the same bits would be -1 in a signed item.
    QTest::newRow("id") << Item::HardwareId << 0xFFFF << "65535";
    QTest::newRow("baud 9600") << Item::Baud << 5 << "9600";
    QTest::newRow("baud 115200") << Item::Baud << 11 << "115200";
    // A code outside the item's list is shown as a decimal number after "code", so that an odd
    // register can still be read instead of being hidden.
    QTest::newRow("baud code 12") << Item::Baud << 12 << "code 12";
    QTest::newRow("stop 1") << Item::StopBits << 0 << "1";
    QTest::newRow("stop 1.5") << Item::StopBits << 1 << "1.5";
    QTest::newRow("stop 2") << Item::StopBits << 2 << "2";
    QTest::newRow("stop code 3") << Item::StopBits << 3 << "code 3";
    QTest::newRow("parity even") << Item::Parity << 2 << "even";
    QTest::newRow("parity code 7") << Item::Parity << 7 << "code 7";
    QTest::newRow("type pt1000") << Item::InputType << 1 << "pt1000";
    QTest::newRow("type code 16") << Item::InputType << 16 << "code 16";
    QTest::newRow("temperature 25.3") << Item::Temperature << 253 << "25.3";
    // One decimal is shown even when it is zero, which keeps 250 tenths apart from a whole number.
    QTest::newRow("temperature 25.0") << Item::Temperature << 250 << "25.0";
    QTest::newRow("temperature -0.5") << Item::Temperature << 0xFFFB << "-0.5";
    QTest::newRow("temperature min") << Item::Temperature << 0x8000 << "-3276.8";
    // 0xF800 marks a failed measurement. Read as a number it would be -2048 tenths, or -204.8, so
    // it has to be caught before the conversion.
    QTest::newRow("temperature failed") << Item::Temperature << 0xF800 << "error";
    QTest::newRow("device temperature") << Item::DeviceTemperature << 312 << "31.2";
    QTest::newRow("offset 1.5") << Item::Offset << 15 << "1.5";
    // 0xFF88 is 65416, and 65416 - 65536 = -120 tenths.
    QTest::newRow("offset -12") << Item::Offset << 0xFF88 << "-12.0";
    QTest::newRow("error output 0") << Item::ErrorOutput << 0 << "0.0";
}

// Checks the text shown and, for writable items, the way back through ParseValue, so that a value
// shown in an edit field and left alone writes the same register.
void tst_Values::formatValue()
{
    QFETCH(Item, item);
    QFETCH(int, raw);
    QFETCH(QString, text);
    QCOMPARE(FormatValue(item, quint16(raw)), text);
    // What is shown of a writable item parses back to the same register value.
    if (Info(item).writable && !text.startsWith(QLatin1String("code"))) {
        // Texts starting with "code" are left out above because they are only for showing. For the
        // rest, 0xFF88 is shown as -12.0 and must come back as 0xFF88.
        const Parsed back = ParseValue(item, text);
        QVERIFY2(back.raw, qPrintable(back.problem));
        QCOMPARE(*back.raw, quint16(raw));
    }
}

// Checks the item table against itself, by name and by item, and then against Compare, whose
// differences must agree with the table on name, register and restart flag.
void tst_Values::itemTable()
{
    QCOMPARE(Items().size(), 10);
    for (const ItemInfo &info : Items()) {
        QCOMPARE(ItemByName(QLatin1String(info.name)), std::optional<Item>(info.item));
        QCOMPARE(Info(info.item).name, info.name);
    }
    // Case is ignored in names, but the hyphen is part of the name, as the next check shows.
    QCOMPARE(ItemByName(QStringLiteral("Stop-Bits")), std::optional<Item>(Item::StopBits));
    QVERIFY(!ItemByName(QStringLiteral("stopbits")));
    // Every writable value differs once: each difference is named, placed and
    // flagged by the item it is of.
    ModuleConfig from;
    // Starts equal to the other configuration. Each value set below must differ from its default,
    // or the count of differences falls short.
    ModuleConfig to;
    to.address = 9;
    to.baudCode = 6;
    to.stopBitsCode = 2;
    to.parityCode = 1;
    // Index 2 is channel 3, since differences count channels from 1. Its three values and the four
    // settings above make the seven differences expected.
    to.channels[2] = { 1, 15, -20 };
    const QList<Difference> diffs = Compare(from, to);
    QCOMPARE(diffs.size(), 7);
    for (const Difference &d : diffs) {
        // The field of a difference has to be an item's name as ItemByName knows it; the register
        // and the flags are then looked up from it.
        const auto item = ItemByName(d.field);
        QVERIFY2(item && Info(*item).writable, qPrintable(d.field));
        // Holds both ways: a channel item must report channel 3, and a setting of the whole module
        // must not.
        QCOMPARE(Info(*item).perChannel, d.channel == 3);
        QCOMPARE(d.register_, RegisterOf(*item, d.channel));
        QCOMPARE(d.needsRestart, Info(*item).needsRestart);
    }
}

// Pins the register addresses, since a wrong one would read or write another setting of the
// module.
void tst_Values::registers()
{
    QCOMPARE(RegisterOf(Item::Address), quint16(0x001E));
    QCOMPARE(RegisterOf(Item::Baud), quint16(0x001F));
    QCOMPARE(RegisterOf(Item::DeviceTemperature), quint16(0x0020));
    QCOMPARE(RegisterOf(Item::HardwareId), quint16(0x0021));
    QCOMPARE(RegisterOf(Item::StopBits), quint16(0x0022));
    QCOMPARE(RegisterOf(Item::Parity), quint16(0x0023));
    // Channels are numbered from 1 and take consecutive registers, so channel 20 is 19 after the
    // first: 0x0028 + 0x13 = 0x003B.
    QCOMPARE(RegisterOf(Item::Temperature, 1), quint16(0x0028));
    QCOMPARE(RegisterOf(Item::Temperature, 20), quint16(0x003B));
    QCOMPARE(RegisterOf(Item::InputType, 1), quint16(0x00DC));
    QCOMPARE(RegisterOf(Item::InputType, 20), quint16(0x00EF));
    QCOMPARE(RegisterOf(Item::Offset, 3), quint16(0x02FA));
    QCOMPARE(RegisterOf(Item::ErrorOutput, 20), quint16(0x05EF));
}

void tst_Values::temperatureTenths()
{
    QCOMPARE(TemperatureTenths(253), std::optional<qint16>(253));
    // Only 0xF800 means failure; 0xFFFF is an ordinary reading of -0.1 degrees.
    QCOMPARE(TemperatureTenths(0xFFFF), std::optional<qint16>(-1));
    QVERIFY(!TemperatureTenths(0xF800));
}

// The longest exchange (8 + 45 characters) and 3.5 characters of silence (1750 us
// above 19200 bit/s), rounded up to a millisecond, plus 100 ms.
void tst_Values::defaultTimeout_data()
{
    // For 300 8N1 a character is 10 bits, or 33.3 ms. 53 characters take 1766.7 ms and the silence
    // 116.7 ms; the sum of 1883.3 is rounded up to 1884, and 100 more gives 1984.
    QTest::addColumn<int>("baud");
    QTest::addColumn<Parity>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("timeoutMs");

    QTest::newRow("300 8N1") << 300 << Parity::None << 1 << 1984; // 1766.7 + 116.7
    QTest::newRow("1200 8N1") << 1200 << Parity::None << 1 << 571; // 441.7 + 29.2
    QTest::newRow("9600 8N1") << 9600 << Parity::None << 1 << 159; // 55.2 + 3.6
    QTest::newRow("9600 8E1") << 9600 << Parity::Even << 1 << 165; // 60.7 + 4.0
    // A second stop bit makes the character 11 bits long, just as a parity bit does, hence the
    // same 165 as 8E1.
    QTest::newRow("9600 8N2") << 9600 << Parity::None << 2 << 165;
    QTest::newRow("19200 8N1") << 19200 << Parity::None << 1 << 130; // 27.6 + 1.8
    // Above 19200 the silence stays at 1.75 ms however fast the line is, so it takes a growing
    // share of the time.
    QTest::newRow("38400 8N1") << 38400 << Parity::None << 1 << 116; // 13.8 + 1.75
    QTest::newRow("115200 8N1") << 115200 << Parity::None << 1 << 107; // 4.6 + 1.75
    QTest::newRow("115200 8O2") << 115200 << Parity::Odd << 2 << 108; // 6.0 + 1.75
}

void tst_Values::defaultTimeout()
{
    QFETCH(int, baud);
    QFETCH(Parity, parity);
    QFETCH(int, stopBits);
    QFETCH(int, timeoutMs);
    QCOMPARE(DefaultTimeoutMs(baud, parity, stopBits), timeoutMs);

    // The timeout is left at its default here, which stands for "work it out from the line".
    LineSettings settings;
    settings.baud = baud;
    settings.parity = parity;
    settings.stopBits = stopBits;
    QCOMPARE(EffectiveTimeoutMs(settings), timeoutMs);
    // A timeout that has been set is used as it is, even one far below the calculated value.
    settings.timeoutMs = 42;
    QCOMPARE(EffectiveTimeoutMs(settings), 42);
}

void tst_Values::timingOfCharacters()
{
    // One start bit, eight data bits, the parity bit if there is one, and the stop bits: 1 + 8 + 0
    // + 1 = 10.
    QCOMPARE(CharacterBits(Parity::None, 1), 10);
    QCOMPARE(CharacterBits(Parity::Even, 1), 11);
    QCOMPARE(CharacterBits(Parity::Odd, 2), 12);
    QCOMPARE(CharacterTimeUs(9600, Parity::None, 1), 1e7 / 9600);
    QCOMPARE(InterFrameDelayUs(9600, Parity::None, 1), 3.5e7 / 9600);
    // 19200 itself still follows the 3.5 character rule, about 1823 us; the fixed time starts
    // above it.
    QCOMPARE(InterFrameDelayUs(19200, Parity::None, 1), 3.5e7 / 19200);
    // 3.5 characters would be only about 911 us here, so the fixed 1750 us applies.
    QCOMPARE(InterFrameDelayUs(38400, Parity::None, 1), 1750.0);
    QCOMPARE(ModuleBaudRates().size(), 12);
    // The place in this list is the module's baud code, so reordering it would change what gets
    // written to the baud register.
    QCOMPARE(ModuleBaudRates().at(5), 9600);
}

// Rows that are refused carry filler in the last three columns; the test returns before comparing
// them.
void tst_Values::formats_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<Parity>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<QString>("shown");

    QTest::newRow("8N1") << "8N1" << true << Parity::None << 1 << "8N1";
    QTest::newRow("8e1") << "8e1" << true << Parity::Even << 1 << "8E1";
    QTest::newRow("8O1") << "8O1" << true << Parity::Odd << 1 << "8O1";
    QTest::newRow("8N2") << " 8N2 " << true << Parity::None << 2 << "8N2";
    QTest::newRow("7E1") << "7E1" << false << Parity::None << 0 << "";
    QTest::newRow("8M1") << "8M1" << false << Parity::None << 0 << "";
    QTest::newRow("8N3") << "8N3" << false << Parity::None << 0 << "";
    // The whole text has to match: this must not be read as 8N1 with something left over, nor as
    // 1.5 stop bits.
    QTest::newRow("8N15") << "8N15" << false << Parity::None << 0 << "";
}

void tst_Values::formats()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(Parity, parity);
    QFETCH(int, stopBits);
    QFETCH(QString, shown);
    const auto format = ParseFormat(text);
    QCOMPARE(bool(format), valid);
    if (!format)
        return;
    QCOMPARE(format->parity, parity);
    QCOMPARE(format->stopBits, stopBits);
    QCOMPARE(FormatText(*format), shown);
    // The parity's name must parse back to the same parity.
    QCOMPARE(ParseParity(ParityName(parity)), std::optional<Parity>(parity));
}

// Checks how a typed port name becomes a device path: a COM number goes through the port map, a
// path stays as it is, and other names are looked for under /dev.
void tst_Values::resolveDevice()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("module"));
    // Maps COM7 to the link and leaves other numbers pointing at absent files in the directory, so
    // the result does not depend on the machine's own ports.
    mapOnlyPort(7, link, dir.path());
    QCOMPARE(ResolveDevice(QStringLiteral("COM7")), link);
    QCOMPARE(ResolveDevice(QStringLiteral("com7")), link);
    QCOMPARE(ResolveDevice(QStringLiteral("COM8")), dir.path() + QStringLiteral("/absent-8"));
    // An empty path marks a COM number out of range, as with 101 below; it is not passed on as a
    // device name.
    QCOMPARE(ResolveDevice(QStringLiteral("COM0")), QString());
    QCOMPARE(ResolveDevice(QStringLiteral("COM101")), QString());
    QCOMPARE(ResolveDevice(QStringLiteral("/dev/ttyUSB3")), QStringLiteral("/dev/ttyUSB3"));
    QCOMPARE(ResolveDevice(QStringLiteral("ttyUSB3")), QStringLiteral("/dev/ttyUSB3"));
    QCOMPARE(ResolveDevice(QStringLiteral("COM7x")), QStringLiteral("/dev/COM7x"));
    QCOMPARE(ResolveDevice(QStringLiteral(" COM7 ")), link);
    // Case and leading zeros do not matter: 007 is port 7.
    QCOMPARE(ResolveDevice(QStringLiteral("CoM007")), link);
    // Four digits are too many for a COM number, so this is taken as a plain device name, unlike
    // COM101, which is refused.
    QCOMPARE(ResolveDevice(QStringLiteral("COM1234")), QStringLiteral("/dev/COM1234"));
    QCOMPARE(ResolveDevice(QStringLiteral("COM")), QStringLiteral("/dev/COM"));
    QCOMPARE(ResolveDevice(QStringLiteral("COM-7")), QStringLiteral("/dev/COM-7"));
}

// The short status words and, in the last column, whether the kind counts as an error of the port.
void tst_Values::errorWords_data()
{
    QTest::addColumn<ErrorKind>("kind");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("port");

    QTest::newRow("none") << ErrorKind::None << "ok" << false;
    QTest::newRow("timeout") << ErrorKind::Timeout << "timeout" << false;
    QTest::newRow("damaged") << ErrorKind::Damaged << "damaged" << false;
    QTest::newRow("not found") << ErrorKind::PortNotFound << "port not found" << true;
    QTest::newRow("permission") << ErrorKind::PortPermission << "permission" << true;
    QTest::newRow("busy") << ErrorKind::PortBusy << "port busy" << true;
    QTest::newRow("gone") << ErrorKind::PortGone << "port gone" << true;
    QTest::newRow("failure") << ErrorKind::PortFailure << "port failure" << true;
    // Not counted as a port error, although it is about a port: only the kinds above that report
    // trouble from the port itself are.
    QTest::newRow("not open") << ErrorKind::NotOpen << "not open" << false;
    QTest::newRow("verify") << ErrorKind::VerifyFailed << "verify failed" << false;
    QTest::newRow("other module") << ErrorKind::OtherModule << "other module" << false;
    QTest::newRow("unrestorable") << ErrorKind::Unrestorable << "unrestorable" << false;
    QTest::newRow("bad input") << ErrorKind::BadInput << "bad input" << false;
    QTest::newRow("cancelled") << ErrorKind::Cancelled << "cancelled" << false;
    QTest::newRow("write failed") << ErrorKind::WriteFailed << "write failed" << false;
}

void tst_Values::errorWords()
{
    QFETCH(ErrorKind, kind);
    QFETCH(QString, status);
    QFETCH(bool, port);
    // The same detail goes into each kind, so the test can check that the message shows it; only
    // None may leave it out.
    const Error error(kind, QStringLiteral("/dev/ttyUSB9"));
    QCOMPARE(error.ok(), kind == ErrorKind::None);
    QCOMPARE(error.status(), status);
    QCOMPARE(error.isPortError(), port);
    QVERIFY(!error.message().isEmpty());
    if (kind != ErrorKind::None)
        QVERIFY2(error.message().contains(QLatin1String("/dev/ttyUSB9")),
                 qPrintable(error.message()));
}

void tst_Values::exceptionNames()
{
    const Error e = Error::exception(2);
    QCOMPARE(e.kind, ErrorKind::Exception);
    // The status gives the code in decimal with at least two digits, so 2 is "02" and 0x42 is
    // "exception 66" below.
    QCOMPARE(e.status(), QStringLiteral("exception 02"));
    QCOMPARE(e.message(),
             QStringLiteral("The module refused the request: exception 02, illegal data address"));
    QCOMPARE(ExceptionName(1), QStringLiteral("illegal function"));
    QCOMPARE(ExceptionName(3), QStringLiteral("illegal data value"));
    QCOMPARE(ExceptionName(4), QStringLiteral("server device failure"));
    QCOMPARE(ExceptionName(6), QStringLiteral("server device busy"));
    QCOMPARE(ExceptionName(0x0B), QStringLiteral("gateway target device failed to respond"));
    QCOMPARE(ExceptionName(0x42), QStringLiteral("unknown exception"));
    QCOMPARE(Error::exception(0x42).status(), QStringLiteral("exception 66"));
    // A checksum error has a status word of its own, while a flood falls back to the general
    // "damaged".
    QCOMPARE(Error::damaged(Damage::Crc).status(), QStringLiteral("crc"));
    QCOMPARE(Error::damaged(Damage::Flood).status(), QStringLiteral("damaged"));
}

// Checks that a device has one owner at a time, whichever name it is claimed by, and when the
// previous owner's release callback runs.
void tst_Values::ownership()
{
    QTemporaryDir dir;
    const QString device = dir.filePath(QStringLiteral("tty"));
    QFile node(device);
    QVERIFY(node.open(QIODevice::WriteOnly));
    node.close();
    const QString link = dir.filePath(QStringLiteral("by-id"));
    // A second name for the same file: claims have to be compared by the file a path leads to, not
    // by its text.
    QVERIFY(QFile::link(device, link));

    int windowReleases = 0, clientReleases = 0;
    // Only the addresses of these variables matter: each one stands for an owner, and the values
    // are not used.
    const int window = 0, client = 0, other = 0;
    // The callback runs when someone else claims the device. It calls Release itself, so Claim has
    // to cope with the registry changing while the callback runs.
    PortOwnership::Claim(&window, device, [&] {
        ++windowReleases;
        PortOwnership::Release(&window); // a close that says so, from inside the release
    });
    QCOMPARE(PortOwnership::OwnerOf(link), &window);

    // The same device under another name takes it from the window.
    PortOwnership::Claim(&client, link, [&] { ++clientReleases; });
    // Exactly once, even though the callback also released its own claim.
    QCOMPARE(windowReleases, 1);
    QCOMPARE(PortOwnership::OwnerOf(device), &client);

    // A claim of another device takes nothing from anyone.
    PortOwnership::Claim(&other, dir.filePath(QStringLiteral("elsewhere")), [] {});
    QCOMPARE(clientReleases, 0);

    // A new claim of the same owner replaces its old one without releasing it.
    PortOwnership::Claim(&client, dir.filePath(QStringLiteral("third")), [&] { ++clientReleases; });
    QCOMPARE(clientReleases, 0);
    // The client now holds only the third path, so its earlier device has no owner.
    QCOMPARE(PortOwnership::OwnerOf(device), nullptr);

    // Both claims are given up before the function ends, because the client's callback refers to a
    // local counter that would no longer exist.
    PortOwnership::Release(&client);
    PortOwnership::Release(&other);
    QCOMPARE(PortOwnership::OwnerOf(dir.filePath(QStringLiteral("third"))), nullptr);
    QCOMPARE(windowReleases, 1);
}

// Lists two mapped ports, one of them reported as not accessible, and checks that both appear and
// that the settings are opened just once.
void tst_Values::portList()
{
#ifndef Q_OS_LINUX
    QSKIP("pseudo-terminals stand in for the ports");
#else
    PtyPair first, second;
    QVERIFY(first.isValid() && second.isValid());
    QTemporaryDir dir;
    mapOnlyPort(3, first.slavePath(), dir.path());
    {
        // This opening comes before the counter is read below, so it is not counted against
        // ListPorts.
        const auto store = OpenSettings();
        store->setValue(QStringLiteral("Ports/COM9"), second.slavePath());
    }
    const QString locked = second.slavePath();
    // Stands in for missing permissions, which could not be relied on if the tests ran as root.
    // The path is captured by value, so the check owns its copy.
    SetAccessCheckForTests([locked](const QString &device) { return device != locked; });
    // Other tests have opened the settings before, so only the growth of the counter means
    // anything.
    const std::uint64_t opened = SettingsOpenCount();
    const QList<PortEntry> ports = ListPorts();
    // Put back before the first comparison, because a failed one returns at once and would leave
    // the false check to later tests.
    SetAccessCheckForTests({});
    QCOMPARE(SettingsOpenCount() - opened, std::uint64_t(1)); // one reading for the list

    QCOMPARE(ports.size(), 2);
    QCOMPARE(ports.at(0).name, QStringLiteral("COM3"));
    QCOMPARE(ports.at(0).device, first.slavePath());
    QVERIFY(ports.at(0).accessible);
    QVERIFY(ports.at(0).advice.isEmpty());
    QCOMPARE(ports.at(1).name, QStringLiteral("COM9"));
    QCOMPARE(ports.at(1).device, second.slavePath());
    // A port that cannot be used stays in the list and carries advice; an accessible one, as
    // above, has none.
    QVERIFY(!ports.at(1).accessible);
    QVERIFY(!ports.at(1).advice.isEmpty());
#endif
}

// Register codes as the module holds them, and the line a client needs to reach it once they take
// effect. A baud of 0 marks a configuration that must be refused.
void tst_Values::lineAfterRestart_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("baudCode");
    QTest::addColumn<int>("stopBitsCode");
    QTest::addColumn<int>("parityCode");
    QTest::addColumn<int>("baud"); // 0: refused
    QTest::addColumn<QString>("format");

    QTest::newRow("as it was") << 1 << 5 << 0 << 0 << 9600 << "8N1";
    // Baud code 11 is 115200, stop code 2 is two stop bits and parity code 2 is even, which
    // together make 8E2.
    QTest::newRow("station 9 at 115200 8E2") << 9 << 11 << 2 << 2 << 115200 << "8E2";
    QTest::newRow("odd parity at 300") << 247 << 0 << 0 << 1 << 300 << "8O1";
    QTest::newRow("parity code 3") << 1 << 5 << 0 << 3 << 0 << "";
    // The module has a code for 1.5 stop bits, but the client's line settings hold whole stop
    // bits, so there is no line to go on with.
    QTest::newRow("1.5 stop bits") << 1 << 5 << 1 << 0 << 0 << "";
    QTest::newRow("baud code 12") << 1 << 12 << 0 << 0 << 0 << "";
    QTest::newRow("station 0") << 0 << 5 << 0 << 0 << 0 << "";
}

void tst_Values::lineAfterRestart()
{
    QFETCH(int, address);
    QFETCH(int, baudCode);
    QFETCH(int, stopBitsCode);
    QFETCH(int, parityCode);
    QFETCH(int, baud);
    QFETCH(QString, format);
    // The port, timeout and retries are given values of their own so that the checks at the end
    // can tell whether they were carried over.
    LineSettings now;
    now.port = QStringLiteral("COM3");
    now.timeoutMs = 150;
    now.retries = 2;
    ModuleConfig config;
    config.address = quint16(address);
    config.baudCode = quint16(baudCode);
    config.stopBitsCode = quint16(stopBitsCode);
    config.parityCode = quint16(parityCode);
    const Result<LineSettings> next = LineAfterRestart(now, config);
    QCOMPARE(next.ok(), baud != 0);
    // A refused configuration has no line to look at, so only the kind of error is checked.
    if (!next.ok()) {
        QCOMPARE(next.error.kind, ErrorKind::BadInput);
        return;
    }
    QCOMPARE(next.value.baud, baud);
    QCOMPARE(FormatText(next.value), format);
    QCOMPARE(next.value.address, address);
    // What is not the module's stays the line's.
    QCOMPARE(next.value.port, now.port);
    QCOMPARE(next.value.timeoutMs, now.timeoutMs);
    QCOMPARE(next.value.retries, now.retries);
}

int main(int argc, char **argv)
{
    // Made before the application object and destroyed after it, so the settings the tests write
    // stay within its lifetime. This order is why main is written out instead of using a Qt Test
    // macro.
    ScopedConfigHome config;
    // Without the separate settings place no test runs, as they would write port entries into the
    // user's own settings.
    if (!config.isValid())
        return 1;
    QCoreApplication app(argc, argv);
    tst_Values test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_values.moc"
