// Hex text, CRC-16 and the frame check, against published and hand-checked vectors.
#include "modbus/ModbusFrame.h"

#include <QtTest>

using modbus::Bytes;

// Checks the conversions between hex text and bytes, the CRC functions, SealFrame and the decimal
// list parser. Most tests are tables: a _data slot adds rows and the slot of the same name runs
// once for each. The parsers return an optional, so a table states whether a value is expected,
// and the value is compared only then. The last test instead feeds generated text and checks that
// the conversions agree with each other.
Q_DECLARE_METATYPE(Bytes)

namespace {
// The text must convert, since the result is dereferenced unchecked. Empty text does not convert,
// which is why the tables write an empty array as Bytes {}.
Bytes hex(const char *text)
{
    return *modbus::GetByteArrForHexString(text, " ");
}
} // namespace

class TestModbus : public QObject
{
    Q_OBJECT
private slots:
    void crc_data();
    void crc();
    void checkCrc_data();
    void checkCrc();
    void crcLeavesInputAlone();
    void seal_data();
    void seal();
    void hexToBytes_data();
    void hexToBytes();
    void bytesToHex_data();
    void bytesToHex();
    void numberList_data();
    void numberList();
    void hexToBytesSurvivesRandomText();
};

void TestModbus::crc_data()
{
    QTest::addColumn<Bytes>("data");
    QTest::addColumn<int>("nums");
    QTest::addColumn<int>("crcL");
    QTest::addColumn<int>("crcH");
    const Bytes check { '1', '2', '3', '4', '5', '6', '7', '8', '9' };
    // The CRC 0x4B37 is split into low byte 37 and high byte 4B, the order in which a frame
    // carries them.
    QTest::newRow("123456789 check value 0x4B37") << check << 9 << 0x37 << 0x4B;
    // 0xFFFF is the CRC's starting value, so covering no bytes returns it unchanged.
    QTest::newRow("Nums 0 leaves 0xFFFF") << check << 0 << 0xFF << 0xFF;
    QTest::newRow("negative Nums covers nothing") << check << -3 << 0xFF << 0xFF;
    // A count of 200 is cut to the nine bytes present and gives the same CRC as the first row.
    // CheckCRC treats such a count differently and refuses it.
    QTest::newRow("Nums beyond the array covers the array") << check << 200 << 0x37 << 0x4B;
    QTest::newRow("01 03 00 28 00 01") << hex("01 03 00 28 00 01") << 6 << 0x04 << 0x02;
    QTest::newRow("01 06 00 1E 00 05") << hex("01 06 00 1E 00 05") << 6 << 0x29 << 0xCF;
    // The two FF bytes lie past the count of 6, so the result must equal that of the six bytes
    // alone.
    QTest::newRow("only the leading Nums bytes")
            << hex("01 03 00 28 00 01 FF FF") << 6 << 0x04 << 0x02;
}

void TestModbus::crc()
{
    QFETCH(Bytes, data);
    QFETCH(int, nums);
    QFETCH(int, crcL);
    QFETCH(int, crcH);
    std::uint8_t lo = 0, hi = 0;
    modbus::GetCRC(data, static_cast<std::int16_t>(nums), lo, hi);
    // The casts match the int columns, as QCOMPARE needs both sides of one type, and make a
    // failure print numbers, not characters.
    QCOMPARE(int(lo), crcL);
    QCOMPARE(int(hi), crcH);
}

void TestModbus::checkCrc_data()
{
    QTest::addColumn<Bytes>("frame");
    QTest::addColumn<int>("nums");
    QTest::addColumn<bool>("fits");
    // The count includes the CRC: of 7 bytes the first 5 are summed, and the last two must be the
    // low byte 38 and then the high byte 07.
    QTest::newRow("01 03 02 00 FA 38 07") << hex("01 03 02 00 FA 38 07") << 7 << true;
    QTest::newRow("01 03 02 00 FA 38 08 last byte changed")
            << hex("01 03 02 00 FA 38 08") << 7 << false;
    QTest::newRow("01 03 02 01 FA 38 07 data byte changed")
            << hex("01 03 02 01 FA 38 07") << 7 << false;
    // The CRC of no bytes is FFFF, so these two bytes would match a plain comparison. A frame
    // without data has to be refused by its length.
    QTest::newRow("FF FF two bytes never fit") << hex("FF FF") << 2 << false;
    // The CRC of the one byte 0x01 is 0x807E.
    QTest::newRow("01 7E 80 three bytes check the first") << hex("01 7E 80") << 3 << true;
    QTest::newRow("01 7E 81 three bytes, wrong") << hex("01 7E 81") << 3 << false;
    // Nine bytes are claimed and seven exist, so the frame does not fit even though its seven
    // bytes carry a correct CRC.
    QTest::newRow("Nums beyond the array") << hex("01 03 02 00 FA 38 07") << 9 << false;
    QTest::newRow("empty") << Bytes {} << 0 << false;
    QTest::newRow("exception reply 01 83 02 C0 F1") << hex("01 83 02 C0 F1") << 5 << true;
}

void TestModbus::checkCrc()
{
    QFETCH(Bytes, frame);
    QFETCH(int, nums);
    QFETCH(bool, fits);
    QCOMPARE(modbus::CheckCRC(frame, static_cast<std::int16_t>(nums)), fits);
}

// The array passed in is not const, so a GetCRC that took it by reference and wrote into it would
// be caught. The checks afterwards need all seven bytes unchanged, including the two CRC bytes
// outside the count of 5.
void TestModbus::crcLeavesInputAlone()
{
    const Bytes frame = hex("01 03 02 00 FA 38 07");
    Bytes copy = frame;
    std::uint8_t lo, hi;
    modbus::GetCRC(copy, 5, lo, hi);
    QVERIFY(modbus::CheckCRC(copy, 7));
    QCOMPARE(modbus::GetHEXString(copy), std::string("01 03 02 00 FA 38 07"));
    QVERIFY(copy == frame);
}

// The expected frame is the input with the CRC appended, low byte first: 0x0204 is written 04 02.
// The lower case row comes back as 3A because the comparison goes through GetHEXString, which
// writes capitals.
void TestModbus::seal_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("frame");
    QTest::newRow("01 03 00 28 00 01") << "01 03 00 28 00 01"
                                       << "01 03 00 28 00 01 04 02";
    QTest::newRow("01 06 00 1E 00 05") << "01 06 00 1E 00 05"
                                       << "01 06 00 1E 00 05 29 CF";
    QTest::newRow("probe 00 03 00 00 00 05") << "00 03 00 00 00 05"
                                             << "00 03 00 00 00 05 84 18";
    QTest::newRow("lower case 01 03 00 3a 00 01") << "01 03 00 3a 00 01"
                                                  << "01 03 00 3A 00 01 A4 07";
}

void TestModbus::seal()
{
    QFETCH(QString, text);
    QFETCH(QString, frame);
    const auto sealed = modbus::SealFrame(text.toStdString());
    // Stops the test when sealing failed, before the optional is dereferenced below.
    QVERIFY(sealed);
    QCOMPARE(QString::fromStdString(modbus::GetHEXString(*sealed)), frame);
    // Checks sealing against CheckCRC too, so the two must agree on the CRC's range and byte
    // order.
    QVERIFY(modbus::CheckCRC(*sealed, static_cast<std::int16_t>(sealed->size())));
}

void TestModbus::hexToBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("bytes");
    QTest::newRow("spaces at both ends, lower case") << " 01 03 00 3a 00 01 "
                                                     << " " << true << "01 03 00 3A 00 01";
    QTest::newRow("single digit 7") << "7"
                                    << " " << true << "07";
    // The value decides, not the number of digits: 0FF is 255 and fits a byte, while 100 further
    // down is 256 and does not.
    QTest::newRow("three digits 0FF") << "0FF"
                                      << " " << true << "FF";
    QTest::newRow("mixed case aB") << "aB Cd"
                                   << " " << true << "AB CD";
    QTest::newRow("other delimiter") << "01,02,FF"
                                     << "," << true << "01 02 FF";
    QTest::newRow("100 exceeds a byte") << "01 100"
                                        << " " << false << "";
    // 24 digits exceed any built-in integer, so the range must be enforced while digits are read;
    // a value that wrapped around could pass as a byte.
    QTest::newRow("long item stays bounded") << "FFFFFFFFFFFFFFFFFFFFFFFF"
                                             << " " << false << "";
    // Two spaces enclose an empty item, and an empty item fails the whole text. Only spaces at the
    // ends are dropped.
    QTest::newRow("double space") << "01  03"
                                  << " " << false << "";
    QTest::newRow("empty text") << ""
                                << " " << false << "";
    QTest::newRow("only spaces") << "    "
                                 << " " << false << "";
    QTest::newRow("not hex") << "01 0G"
                             << " " << false << "";
    // A sign or an 0x prefix is accepted by strtol in base 16, so these two rows demand a stricter
    // check that takes hex digits alone.
    QTest::newRow("sign") << "-1"
                          << " " << false << "";
    QTest::newRow("0x prefix") << "0x10"
                               << " " << false << "";
    // Trimming removes spaces, not delimiters, so the last comma leaves an empty item behind it.
    QTest::newRow("trailing delimiter after trim") << "01,02,"
                                                   << "," << false << "";
    QTest::newRow("empty delimiter") << "01"
                                     << "" << false << "";
    QTest::newRow("tab is not a space") << "01\t02"
                                        << " " << false << "";
}

void TestModbus::hexToBytes()
{
    QFETCH(QString, text);
    QFETCH(QString, delimiter);
    QFETCH(bool, ok);
    QFETCH(QString, bytes);
    const auto result = modbus::GetByteArrForHexString(text.toStdString(), delimiter.toStdString());
    QCOMPARE(result.has_value(), ok);
    // For a failing row the bytes column is only a filler, and there is no result to dereference.
    if (ok)
        QCOMPARE(QString::fromStdString(modbus::GetHEXString(*result)), bytes);
}

void TestModbus::bytesToHex_data()
{
    QTest::addColumn<Bytes>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("0A FF") << Bytes { 0x0A, 0xFF } << "0A FF";
    QTest::newRow("empty") << Bytes {} << "";
    QTest::newRow("00") << Bytes { 0x00 } << "00";
    // The array is written in decimal: 40 comes out as 28.
    QTest::newRow("01 03 00 28") << Bytes { 1, 3, 0, 40 } << "01 03 00 28";
}

void TestModbus::bytesToHex()
{
    QFETCH(Bytes, bytes);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(modbus::GetHEXString(bytes)), text);
}

// Items are decimal, may have spaces around them, and must fit a signed 32-bit integer. One bad
// item fails the whole list, so callers never get the numbers before it.
void TestModbus::numberList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<int>>("numbers");
    QTest::newRow("detection baud list")
            << "300,600,1200,2400,4800,9600,19200,38400,56000,57600,115200" << true
            << QList<int> { 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 56000, 57600, 115200 };
    QTest::newRow("one number") << "42" << true << QList<int> { 42 };
    QTest::newRow("negative and spaced") << " -5 , 7" << true << QList<int> { -5, 7 };
    QTest::newRow("int32 limits") << "-2147483648,2147483647" << true
                                  << QList<int> { INT32_MIN, INT32_MAX };
    // One more than INT32_MAX, the smallest positive value that must be refused.
    QTest::newRow("beyond int32") << "2147483648" << false << QList<int> {};
    QTest::newRow("empty") << "" << false << QList<int> {};
    QTest::newRow("empty item") << "1,,2" << false << QList<int> {};
    QTest::newRow("not a number") << "1,abc" << false << QList<int> {};
    // Reading up to the first non-digit would give 1; the item must be used up completely to
    // count.
    QTest::newRow("hex is not decimal") << "1F" << false << QList<int> {};
}

void TestModbus::numberList()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QList<int>, numbers);
    // The delimiter is not a parameter here, unlike in GetByteArrForHexString; items are separated
    // by commas.
    const auto result = modbus::initArr_Long(text.toStdString());
    QCOMPARE(result.has_value(), ok);
    if (ok)
        QCOMPARE(QList<int>(result->begin(), result->end()), numbers);
}

void TestModbus::hexToBytesSurvivesRandomText()
{
    // Any text either converts completely (and round-trips) or fails: never a
    // partial array, never a crash.
    std::mt19937 rng(2410);
    // Valid digits are mixed with characters that must fail or separate items, so both outcomes
    // can occur. Lengths run from 0 to 23.
    const std::string alphabet = "0123456789abcdefABCDEFxg -,\t";
    for (int round = 0; round < 20000; ++round) {
        std::string text(rng() % 24, ' ');
        for (auto &c : text)
            c = alphabet[rng() % alphabet.size()];
        const auto bytes = modbus::GetByteArrForHexString(text, " ");
        if (bytes) {
            // The bytes are compared, not the text, because "7" comes back as "07". A success with
            // no bytes would fail here as well, since its empty text does not convert again.
            const auto again = modbus::GetByteArrForHexString(modbus::GetHEXString(*bytes), " ");
            QVERIFY(again && *again == *bytes);
        }
        (void)modbus::initArr_Long(text);
    }
}

// No application object is created; the tests only call functions and compare their results.
QTEST_APPLESS_MAIN(TestModbus)
#include "tst_modbus.moc"
