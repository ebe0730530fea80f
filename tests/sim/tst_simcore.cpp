// The simulated module's registers, its state file, its command line and its
// run-time commands, without a line in between.
#include "TestBytes.h"
#include "sim/Control.h"
#include "sim/Module.h"
#include "sim/Options.h"
#include "sim/StateFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <set>

using sim::Bytes;
using sim::Module;

namespace {

// Module times are in milliseconds, so 12 * Hour is 43200000.
constexpr std::int64_t Hour = 3600 * 1000;

// Builds the bare request without station address or CRC, high bytes first: register 0x28 and
// count 20 give 03 00 28 00 14.
Bytes readRequest(std::uint16_t first, std::uint16_t count)
{
    return { 0x03, std::uint8_t(first >> 8), std::uint8_t(first), std::uint8_t(count >> 8),
             std::uint8_t(count) };
}

// Same layout for function 06, with the value where the count was: 0xFF80 to register 0x2F8 gives
// 06 02 F8 FF 80.
Bytes writeRequest(std::uint16_t reg, std::uint16_t value)
{
    return { 0x06, std::uint8_t(reg >> 8), std::uint8_t(reg), std::uint8_t(value >> 8),
             std::uint8_t(value) };
}

// Reads one register as a signed value. A good reply is 03 02 and two data bytes, four in all,
// while an exception has two; qFatal then ends the whole program, so use this only on registers
// that must read. Data FF 80 comes back as -128.
std::int16_t readOne(Module &m, std::uint16_t reg, std::int64_t now = 0)
{
    const sim::Response r = m.handle(readRequest(reg, 1), now);
    if (r.pdu.size() != 4)
        qFatal("register 0x%04X did not read", reg);
    return std::int16_t(r.pdu[2] << 8 | r.pdu[3]);
}

// Settings that differ from a new module's and sit at the edges of their ranges, so a field lost
// on the way through the state file shows. The damaged-state rows search the text made from these
// for pieces such as "address 247" and "offsets 32767"; a change here has to be carried over
// there.
sim::Settings unusualSettings()
{
    sim::Settings s;
    // The order is address, baud code, parity, stop bits.
    s.serial = { 247, 11, 2, 1 };
    for (int i = 0; i < regmap::Channels; ++i) {
        s.inputTypes[i] = regmap::InputTypeCodes[i % regmap::InputTypeCodes.size()];
        // Even indexes count down from the top and odd ones up from the bottom: 32767, -32767,
        // 32765, -32765 and so on, which makes all twenty differ and uses both signs.
        s.offsets[i] = std::int16_t(i % 2 ? -32768 + i : 32767 - i);
        s.errorOutputs[i] = std::int16_t(-128 * i);
    }
    return s;
}

} // namespace

// Qt Test runs the private slots in the order declared, and before a test it calls the slot of the
// same name with _data to fill its table; the test then runs once per row. Each test builds its
// own modules or controls, so none depends on what another left behind.
class TestSimCore : public QObject
{
    Q_OBJECT

private slots:
    void readRanges_data();
    void readRanges();
    void newModuleDefaults();
    void writes_data();
    void writes();
    void otherFunctionsAndMalformedRequests_data();
    void otherFunctionsAndMalformedRequests();

    void temperaturesDriftPlausibly();
    void temperaturesAreDeterminedBySeed();
    void offsetIsAddedAndFailedChannelReadsSensorError();
    void pt1000ReadsLikePt100();
    void serialSettingsWaitForRestart();

    void stateRoundTrip();
    void damagedStateGivesDefaults_data();
    void damagedStateGivesDefaults();
    void missingStateGivesDefaultsSilently();
    void stateOfSeveralModules();

    void options_data();
    void options();
    void commands_data();
    void commands();
    void commandsForOneStation();
    void freezeStopsAndResumesTheDrift();
};

// Code 2 is the Modbus answer for an address that is not there and 3 the one for a bad value. One
// missing register is enough to refuse the whole range.
void TestSimCore::readRanges_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("exception"); // 0: the registers are read

    QTest::newRow("station address") << 0x1E << 1 << 0;
    QTest::newRow("serial block 0x1E-0x23") << 0x1E << 6 << 0;
    QTest::newRow("restart register") << 0x25 << 1 << 0;
    QTest::newRow("gap at 0x24") << 0x24 << 1 << 2;
    // Eight registers from 0x1E end at 0x25. Both ends exist, but 0x24 in between does not.
    QTest::newRow("block over the gap") << 0x1E << 8 << 2;
    QTest::newRow("CH1") << 0x28 << 1 << 0;
    QTest::newRow("CH20") << 0x3B << 1 << 0;
    QTest::newRow("all twenty") << 0x28 << 20 << 0;
    QTest::newRow("CH20 and one past") << 0x3B << 2 << 2;
    QTest::newRow("one before CH1") << 0x27 << 2 << 2;
    QTest::newRow("twenty-one") << 0x28 << 21 << 2;
    QTest::newRow("count 0") << 0x28 << 0 << 3;
    // A read may ask for 1 to 125 registers. 125 passes that check and fails on the addresses,
    // with 2; 126 fails on the count itself, with 3, although its addresses are missing as well.
    // So the count is judged first.
    QTest::newRow("count 125") << 0x28 << 125 << 2;
    QTest::newRow("count 126") << 0x28 << 126 << 3;
    QTest::newRow("detection probe") << 0x00 << 5 << 2;
    QTest::newRow("input types") << 0xDC << 20 << 0;
    QTest::newRow("input type of no channel") << 0xDB << 1 << 2;
    QTest::newRow("offsets") << 0x2F8 << 20 << 0;
    QTest::newRow("offset past CH20") << 0x30C << 1 << 2;
    QTest::newRow("error outputs") << 0x5DC << 20 << 0;
    QTest::newRow("error output of no channel") << 0x5DB << 1 << 2;
    // The second register would be 0x10000, which in 16 bits wraps to 0; the range must be refused
    // rather than continue at the bottom.
    QTest::newRow("range past 0xFFFF") << 0xFFFF << 2 << 2;
}

void TestSimCore::readRanges()
{
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(int, exception);
    Module m;
    const sim::Response r = m.handle(readRequest(std::uint16_t(first), std::uint16_t(count)), 0);
    QVERIFY(!r.restart);
    if (exception) {
        // An exception reply is the function with its top bit set, 0x03 | 0x80 = 0x83, and the
        // code.
        QCOMPARE(r.pdu, (Bytes { 0x83, std::uint8_t(exception) }));
        return;
    }
    // Function, byte count, then two bytes per register: six registers make 14 bytes, with 12 in
    // the count byte.
    QCOMPARE(r.pdu.size(), std::size_t(2 + 2 * count));
    QCOMPARE(r.pdu[0], 0x03);
    QCOMPARE(int(r.pdu[1]), 2 * count);
    for (int k = 0; k < count; ++k) {
        // The direct read uses the same time 0 as the request, because temperatures change with
        // time and would otherwise not have to match.
        const auto value = m.read(std::uint16_t(first + k), 0);
        QVERIFY(value);
        QCOMPARE(int(r.pdu[2 + 2 * k] << 8 | r.pdu[3 + 2 * k]), int(*value));
    }
}

// A module built from default settings reads as address 1 at 9600 baud with all channels on type 0
// and no offsets. The second constructor argument is the seed and the third the hardware
// identifier.
void TestSimCore::newModuleDefaults()
{
    Module m({}, 7, 0x1234);
    QCOMPARE(readOne(m, regmap::StationAddress), 1);
    QCOMPARE(readOne(m, regmap::BaudCode), 5);
    // The baud register holds an index into this table, not a rate, so the two checks together pin
    // code 5 to 9600.
    QCOMPARE(regmap::ModuleBaudRates[5], 9600);
    QCOMPARE(readOne(m, regmap::StopBits), 0);
    QCOMPARE(readOne(m, regmap::Parity), 0);
    QCOMPARE(readOne(m, regmap::HardwareId), 0x1234);
    for (int c = 0; c < regmap::Channels; ++c) {
        QCOMPARE(readOne(m, std::uint16_t(regmap::InputType1 + c)), 0); // PT100
        QCOMPARE(readOne(m, std::uint16_t(regmap::Offset1 + c)), 0);
        QCOMPARE(readOne(m, std::uint16_t(regmap::ErrorOutput1 + c)), 0);
    }
    const int device = readOne(m, regmap::DeviceTemperature);
    QVERIFY2(device >= 250 && device <= 400, qPrintable(QString::number(device)));
    // Without a given identifier the seed decides it, the same each run.
    QCOMPARE(Module({}, 7).hardwareId(), Module({}, 7).hardwareId());
    // Seeds 7 and 8 are fixed, so this comparison gives the same result on each run.
    QVERIFY(Module({}, 7).hardwareId() != Module({}, 8).hardwareId());
}

// Refusals split in two: a value out of range for a register that can be written gives 3, while a
// register that is read-only or does not exist gives 2, whatever the value.
void TestSimCore::writes_data()
{
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("exception"); // 0: accepted and read back

    QTest::newRow("address 1") << 0x1E << 1 << 0;
    QTest::newRow("address 247") << 0x1E << 247 << 0;
    QTest::newRow("address 0") << 0x1E << 0 << 3;
    QTest::newRow("address 248") << 0x1E << 248 << 3;
    QTest::newRow("address 300") << 0x1E << 300 << 3;
    QTest::newRow("baud code 0") << 0x1F << 0 << 0;
    QTest::newRow("baud code 11") << 0x1F << 11 << 0;
    // Codes run from 0 to 11, so 12 is the first one refused.
    QTest::newRow("baud code 12") << 0x1F << 12 << 3;
    QTest::newRow("stop bits 1.5") << 0x22 << 1 << 0;
    QTest::newRow("stop bits 2") << 0x22 << 2 << 0;
    QTest::newRow("stop bits 3") << 0x22 << 3 << 3;
    QTest::newRow("parity even") << 0x23 << 2 << 0;
    QTest::newRow("parity 3") << 0x23 << 3 << 3;
    QTest::newRow("PT1000 CH1") << 0xDC << 1 << 0;
    QTest::newRow("type 16 CH20") << 0xEF << 16 << 0;
    QTest::newRow("type 23") << 0xDC << 23 << 0;
    // The type codes are not one unbroken range: 0, 1, 16 and 23 are taken, but 2 is refused like
    // 24, so a check against the highest code alone would not do.
    QTest::newRow("type 2") << 0xDC << 2 << 3;
    QTest::newRow("type 24") << 0xDC << 24 << 3;
    // Offsets are signed tenths of a degree sent as 16 bits: -12.8 is -128, or 0xFF80.
    QTest::newRow("offset -12.8 CH1") << 0x2F8 << 0xFF80 << 0;
    QTest::newRow("offset 12.7 CH9") << 0x300 << 0x007F << 0;
    QTest::newRow("offset -3276.8 CH20") << 0x30B << 0x8000 << 0;
    QTest::newRow("error output -12.8 CH1") << 0x5DC << 0xFF80 << 0;
    QTest::newRow("error output CH20") << 0x5EF << 0x7FFF << 0;
    // The restart register takes nothing but its confirmation value. The accepted case is in
    // serialSettingsWaitForRestart, since the test here expects no restart from its rows.
    QTest::newRow("restart, wrong value") << 0x25 << 0x1234 << 3;
    QTest::newRow("device temperature is read-only") << 0x20 << 5 << 2;
    QTest::newRow("hardware id is read-only") << 0x21 << 5 << 2;
    QTest::newRow("temperature is read-only") << 0x28 << 5 << 2;
    QTest::newRow("gap at 0x24") << 0x24 << 0 << 2;
    QTest::newRow("input type of no channel") << 0xDB << 0 << 2;
    QTest::newRow("offset of no channel") << 0x2F7 << 0 << 2;
}

void TestSimCore::writes()
{
    QFETCH(int, reg);
    QFETCH(int, value);
    QFETCH(int, exception);
    Module m;
    // Kept to show that a refused write leaves all settings as they were, not only the register it
    // named.
    const sim::Settings before = m.settings();
    const Bytes request = writeRequest(std::uint16_t(reg), std::uint16_t(value));
    const sim::Response r = m.handle(request, 0);
    QVERIFY(!r.restart);
    if (exception) {
        QCOMPARE(r.pdu, (Bytes { 0x86, std::uint8_t(exception) }));
        QCOMPARE(m.settings(), before);
        return;
    }
    QCOMPARE(r.pdu, request); // a write is answered with its own request
    // readOne returns a signed number. Going through uint16_t turns -128 back into 65408, which is
    // the 0xFF80 of the row.
    QCOMPARE(int(std::uint16_t(readOne(m, std::uint16_t(reg)))), value);
}

// A function the module does not have is answered with code 1, whatever its data. Functions 03 and
// 06 are known, so a wrong length there gives code 3 instead.
void TestSimCore::otherFunctionsAndMalformedRequests_data()
{
    QTest::addColumn<Bytes>("request");
    QTest::addColumn<Bytes>("reply");

    QTest::newRow("01 read coils") << Bytes { 0x01, 0, 0x28, 0, 1 } << Bytes { 0x81, 0x01 };
    QTest::newRow("04 read input registers")
            << Bytes { 0x04, 0, 0x28, 0, 1 } << Bytes { 0x84, 0x01 };
    QTest::newRow("10 write multiple")
            << Bytes { 0x10, 0x02, 0xF8, 0, 1, 2, 0, 1 } << Bytes { 0x90, 0x01 };
    QTest::newRow("11 report slave id") << Bytes { 0x11 } << Bytes { 0x91, 0x01 };
    QTest::newRow("03 too short") << Bytes { 0x03, 0, 0x28 } << Bytes { 0x83, 0x03 };
    // Six bytes where function 06 has five; the surplus byte must not be ignored and the write
    // carried out.
    QTest::newRow("06 too long") << Bytes { 0x06, 0x02, 0xF8, 0, 1, 0 } << Bytes { 0x86, 0x03 };
}

void TestSimCore::otherFunctionsAndMalformedRequests()
{
    QFETCH(Bytes, request);
    QFETCH(Bytes, reply);
    Module m;
    QCOMPARE(m.handle(request, 0).pdu, reply);
}

// Samples all channels over one simulated day and checks range, step and spread. The seed is fixed
// and the time is passed in, so no waiting is needed and each run sees the same values.
void TestSimCore::temperaturesDriftPlausibly()
{
    Module m({}, 42);
    for (int c = 1; c <= regmap::Channels; ++c) {
        int lo = INT_MAX, hi = INT_MIN;
        int previous = m.temperature(c, 0);
        // A day in steps of 7 s: within room temperature and never a jump.
        for (std::int64_t t = 0; t <= 24 * Hour; t += 7000) {
            const int v = m.temperature(c, t);
            // Values are tenths, so this is 20.0 to 26.0 degrees.
            QVERIFY2(v >= 200 && v <= 260,
                     qPrintable(QString("CH%1 %2 at %3 ms").arg(c).arg(v).arg(t)));
            // At most half a degree between two samples. The first round compares the value at
            // time 0 with itself.
            QVERIFY2(std::abs(v - previous) <= 5,
                     qPrintable(QString("CH%1 jumps at %2 ms").arg(c).arg(t)));
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            previous = v;
        }
        // A constant would pass both checks above; 0.4 degrees over the day is the least movement
        // accepted.
        QVERIFY2(hi - lo >= 4,
                 qPrintable(QString("CH%1 hardly moves: %2..%3").arg(c).arg(lo).arg(hi)));
    }
    // Channels are not copies of each other.
    std::set<std::int16_t> atNoon;
    for (int c = 1; c <= regmap::Channels; ++c)
        atNoon.insert(m.temperature(c, 12 * Hour));
    // Some of the twenty may well agree in tenths within so narrow a range, so only eight
    // different values are asked for.
    QVERIFY(atNoon.size() >= 8);
}

// Two modules with the same seed must agree at each time asked, and one with another seed must not
// follow them.
void TestSimCore::temperaturesAreDeterminedBySeed()
{
    Module a({}, 5), b({}, 5), c({}, 6);
    int differ = 0;
    for (int ch = 1; ch <= regmap::Channels; ++ch) {
        for (std::int64_t t : { std::int64_t(0), std::int64_t(1234), 5 * Hour }) {
            QCOMPARE(a.temperature(ch, t), b.temperature(ch, t));
            differ += a.temperature(ch, t) != c.temperature(ch, t);
        }
    }
    // There are 60 comparisons, 20 channels at three times. Chance matches in tenths are expected,
    // so more than 20 differences are enough.
    QVERIFY(differ > 20);
}

// What a channel reads is its sensor value plus its offset, unless the channel has failed; then
// the error value stands alone.
void TestSimCore::offsetIsAddedAndFailedChannelReadsSensorError()
{
    Module m;
    // Later than the writes at time 0. The expected sensor values below have to be taken at this
    // same time, since the drift would change them.
    const std::int64_t t = 90 * 1000;
    m.handle(writeRequest(regmap::Offset1 + 2, 0xFF80), 0); // CH3 -12.8
    m.handle(writeRequest(regmap::Offset1 + 4, 25), 0); // CH5 +2.5
    m.setFailed(5, true);
    const sim::Response all = m.handle(readRequest(regmap::Temperature1, 20), t);
    QCOMPARE(all.pdu.size(), std::size_t(42));
    // Channel c lies at bytes 2c and 2c + 1, because function and byte count take bytes 0 and 1:
    // CH1 is at 2 and 3, CH20 at 40 and 41, which is why the reply has 42 bytes.
    const auto channel
            = [&](int c) { return std::int16_t(all.pdu[2 * c] << 8 | all.pdu[2 * c + 1]); };
    QCOMPARE(channel(1), m.sensorTemperature(1, t));
    QCOMPARE(channel(3), std::int16_t(m.sensorTemperature(3, t) - 128));
    // CH5 has an offset of 25, yet the error value comes through without it, both in the block
    // read and in the single one.
    QCOMPARE(channel(5), regmap::SensorError);
    QCOMPARE(readOne(m, regmap::Temperature1 + 4, t), regmap::SensorError);

    // Once the failure is lifted the offset of 25 applies again; failing the channel did not clear
    // it.
    m.setFailed(5, false);
    QCOMPARE(readOne(m, regmap::Temperature1 + 4, t), std::int16_t(m.sensorTemperature(5, t) + 25));
}

// Changing CH7 to type code 1 must not move its reading. Both readings are taken at 1000 ms, so
// the drift cannot account for a difference.
void TestSimCore::pt1000ReadsLikePt100()
{
    Module m({}, 3);
    const std::int16_t pt100 = readOne(m, regmap::Temperature1 + 6, 1000);
    // Five bytes means the write was accepted, as an exception would have two.
    QCOMPARE(m.handle(writeRequest(regmap::InputType1 + 6, 1), 0).pdu.size(), std::size_t(5));
    QCOMPARE(readOne(m, regmap::InputType1 + 6), 1);
    QCOMPARE(readOne(m, regmap::Temperature1 + 6, 1000), pt100);
}

// Follows new serial settings through their two stages. A write changes what the registers read at
// once, while active(), the settings the line runs on, changes only with restart().
void TestSimCore::serialSettingsWaitForRestart()
{
    Module m;
    const sim::SerialSettings fresh = m.active();
    for (auto [reg, value] : { std::pair { regmap::StationAddress, 9 },
                               { regmap::BaudCode, 6 },
                               { regmap::StopBits, 2 },
                               { regmap::Parity, 1 } })
        QCOMPARE(m.handle(writeRequest(reg, std::uint16_t(value)), 0).pdu.size(), std::size_t(5));

    // Reads show what was written; the line keeps the old settings.
    QCOMPARE(readOne(m, regmap::StationAddress), 9);
    QCOMPARE(readOne(m, regmap::BaudCode), 6);
    QCOMPARE(m.active(), fresh);

    // A wrong confirmation is refused and does not ask for a restart, even with new settings
    // waiting.
    const sim::Response wrong = m.handle(writeRequest(regmap::Restart, 0xAA55), 0);
    QCOMPARE(wrong.pdu, (Bytes { 0x86, 0x03 }));
    QVERIFY(!wrong.restart);

    const Bytes restart = writeRequest(regmap::Restart, regmap::RestartConfirmation);
    const sim::Response r = m.handle(restart, 0);
    QCOMPARE(r.pdu, restart);
    // The module only asks for the restart. If it changed its settings within handle(), the reply
    // to this request would go out at the new address and rate, where the master is not yet
    // listening.
    QVERIFY(r.restart);
    QCOMPARE(m.active(), fresh); // the caller restarts once the reply is out
    m.restart();
    // Parity comes before stop bits in this structure, the reverse of the register order in the
    // writes above: parity 1, stop bits 2.
    QCOMPARE(m.active(), (sim::SerialSettings { 9, 6, 1, 2 }));
    QCOMPARE(m.active().baudRate(), 19200);
}

void TestSimCore::stateRoundTrip()
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("state").toStdString();
    const sim::Settings s = unusualSettings();
    std::string error;
    QVERIFY2(sim::saveState(path, s, &error), error.c_str());
    const sim::LoadedState loaded = sim::loadState(path);
    // The warning is checked first because a failed load returns defaults; its text then tells why
    // the comparison after it would fail.
    QCOMPARE(loaded.warning, std::string());
    QCOMPARE(loaded.settings, s);
    // Saved again over the old file, and nothing left beside it.
    sim::Settings t = s;
    // One changed offset tells the second save from the first, so a save that left the old file in
    // place would be noticed.
    t.offsets[7] = 5;
    QVERIFY(sim::saveState(path, t));
    QCOMPARE(sim::loadState(path).settings, t);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { "state" });
}

// Each row is a good state text with a single thing wrong, or content that is no state text at
// all.
void TestSimCore::damagedStateGivesDefaults_data()
{
    QTest::addColumn<QByteArray>("content");
    const QByteArray good = QByteArray::fromStdString(sim::formatState(unusualSettings()));
    const auto replaced = [&](const char *from, const char *to) {
        QByteArray copy = good;
        const qsizetype at = copy.indexOf(from);
        // Without this stop, a change of the text format would leave the row holding an undamaged
        // file, and the failure would point at the loader instead of at the row.
        if (at < 0)
            qFatal("no %s in the state text", from);
        return copy.replace(at, qstrlen(from), to);
    };

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("cut in half") << good.left(good.size() / 2);
    // The length is given because the text contains zero bytes; taken as a C string it would be
    // empty, the same as the first row.
    QTest::newRow("binary garbage") << QByteArray("\x00\xff\x13\x37garbage\x00\x01", 13);
    QTest::newRow("address 0") << replaced("address 247", "address 0");
    QTest::newRow("address 300") << replaced("address 247", "address 300");
    QTest::newRow("address not a number") << replaced("address 247", "address x7");
    QTest::newRow("baud code 12") << replaced("baud-code 11", "baud-code 12");
    // 40000 does not fit a signed 16-bit offset, whose top is 32767.
    QTest::newRow("offset too large") << replaced("offsets 32767", "offsets 40000");
    QTest::newRow("input type 5") << replaced("input-types 0 1", "input-types 5 1");
    // Takes out the first value and leaves the other nineteen, each of them valid; only the number
    // of values is wrong.
    QTest::newRow("19 offsets") << replaced("offsets 32767 ", "offsets ");
    QTest::newRow("repeated key") << good + "parity 1\n";
    QTest::newRow("unknown key") << good + "colour blue\n";
    // 204800 bytes in a single line, far more than any settings need.
    QTest::newRow("huge") << QByteArray(200 * 1024, '#');
    const QByteArray two
            = QByteArray::fromStdString(sim::formatStates({ unusualSettings(), sim::Settings() }));
    // Sections have to be numbered in sequence, so 3 straight after the first module is damage and
    // not a gap to be skipped.
    QTest::newRow("two modules, the second numbered 3")
            << QByteArray(two).replace("module 2", "module 3");
    QTest::newRow("two modules, no number") << QByteArray(two).replace("module 2", "module");
    QTest::newRow("two modules, the second cut short") << two.left(two.size() - 20);
    // The first module is whole here, but a section line with no settings after it spoils the
    // file.
    QTest::newRow("two modules, the second empty") << good + "module 2\n";
}

void TestSimCore::damagedStateGivesDefaults()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    QFile f(dir.filePath("state"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    const sim::LoadedState loaded = sim::loadState(f.fileName().toStdString());
    QVERIFY(!loaded.warning.empty());
    // Nothing is saved from a damaged file. With only the offsets bad, the valid address 247 is
    // dropped too, and in the rows with two modules the intact first one is not kept.
    QCOMPARE(loaded.settings, sim::Settings());
    QVERIFY(loaded.modules.empty());
}

// No file is the normal first start, so there is no warning. A file that exists but is empty does
// warn, as the first damaged row shows.
void TestSimCore::missingStateGivesDefaultsSilently()
{
    QTemporaryDir dir;
    const sim::LoadedState loaded = sim::loadState(dir.filePath("none").toStdString());
    QCOMPARE(loaded.warning, std::string());
    QCOMPARE(loaded.settings, sim::Settings());
}

// A file of several modules keeps their order and tells them apart by position, not by address.
// The first has no section line; the later ones start with "module 2", "module 3".
void TestSimCore::stateOfSeveralModules()
{
    sim::Settings second;
    second.serial.address = 2;
    second.offsets[19] = -5;
    sim::Settings third = unusualSettings();
    third.serial.address = 2; // two modules may share an address
    const std::vector<sim::Settings> modules { unusualSettings(), second, third };

    const std::string text = sim::formatStates(modules);
    QCOMPARE(sim::parseStates(text), std::optional(modules));
    // A file of one module is the file as ever: no section line.
    QCOMPARE(sim::formatStates({ second }), sim::formatState(second));
    QVERIFY(QByteArray::fromStdString(sim::formatState(second)).indexOf("module 2") < 0);
    // The number in the section line is the module's position and the address follows as a
    // setting, so module 3 can have address 2.
    QVERIFY(QByteArray::fromStdString(text).contains("\nmodule 2\naddress 2\n"));
    QVERIFY(QByteArray::fromStdString(text).contains("\nmodule 3\naddress 2\n"));
    // One module's reader refuses several rather than keep the first alone.
    std::string error;
    QVERIFY(!sim::parseState(text, &error));
    QVERIFY(!error.empty());

    QTemporaryDir dir;
    const std::string path = dir.filePath("state").toStdString();
    QVERIFY2(sim::saveStates(path, modules, &error), error.c_str());
    const sim::LoadedState loaded = sim::loadState(path);
    QCOMPARE(loaded.warning, std::string());
    QCOMPARE(loaded.modules, modules);
    // The settings field repeats the first module for callers that deal with one only.
    QCOMPARE(loaded.settings, modules.front());
}

// Each refused row breaks one rule on its own, so that its failure names the rule. Options can
// take their value as the next argument or after an equals sign, and the accepted rows use both
// forms.
void TestSimCore::options_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("ok");

    QTest::newRow("none") << QStringList {} << true;
    // A failed channel may be given more than once and the values add up, here to 3 and 20.
    QTest::newRow("all") << QStringList { "--link",
                                          "/tmp/x",
                                          "--address",
                                          "7",
                                          "--baud",
                                          "19200",
                                          "--parity",
                                          "even",
                                          "--stop-bits",
                                          "2",
                                          "--seed=9",
                                          "--hardware-id",
                                          "0x2410",
                                          "--failed-channel",
                                          "3",
                                          "--failed-channel=20",
                                          "--delay-ms",
                                          "300",
                                          "--corrupt-crc",
                                          "--silent",
                                          "--answer-twice",
                                          "--exception",
                                          "4",
                                          "--ignore-line-settings",
                                          "--freeze",
                                          "--log",
                                          "--state",
                                          "/tmp/s" }
                         << true;
    QTest::newRow("address 0") << QStringList { "--address", "0" } << false;
    QTest::newRow("address 248") << QStringList { "--address", "248" } << false;
    // A number, and a usual rate elsewhere, but not one in the module's table.
    QTest::newRow("baud not the module's") << QStringList { "--baud", "14400" } << false;
    QTest::newRow("parity mark") << QStringList { "--parity", "mark" } << false;
    QTest::newRow("stop bits 3") << QStringList { "--stop-bits", "3" } << false;
    QTest::newRow("channel 21") << QStringList { "--failed-channel", "21" } << false;
    QTest::newRow("delay negative") << QStringList { "--delay-ms", "-1" } << false;
    QTest::newRow("value missing") << QStringList { "--address" } << false;
    QTest::newRow("flag with value") << QStringList { "--silent=yes" } << false;
    QTest::newRow("unknown") << QStringList { "--colour" } << false;
    // The simulator either opens an existing device or makes a link of its own, so the two options
    // exclude each other.
    QTest::newRow("link with device")
            << QStringList { "--device", "/dev/ttyS0", "--link", "/tmp/x" } << false;
    // Addresses may be decimal or hexadecimal in one list; 0x10 is station 16.
    QTest::newRow("stations") << QStringList { "--stations", "1,2,0x10" } << true;
    QTest::newRow("stations and a duplicate")
            << QStringList { "--stations=1,2", "--duplicate-address", "2" } << true;
    QTest::newRow("duplicate of the one station")
            << QStringList { "--address", "9", "--duplicate-address", "9" } << true;
    QTest::newRow("duplicate of the default station")
            << QStringList { "--duplicate-address", "1" } << true;
    QTest::newRow("line timing off")
            << QStringList { "--no-line-timing", "--turnaround-us", "500" } << true;
    // Two modules at one address must be asked for with --duplicate-address. A repeat in the list
    // is taken for a mistake.
    QTest::newRow("stations repeated") << QStringList { "--stations", "1,2,1" } << false;
    QTest::newRow("stations with 0") << QStringList { "--stations", "0,1" } << false;
    QTest::newRow("stations with 248") << QStringList { "--stations", "1,248" } << false;
    QTest::newRow("stations with a gap") << QStringList { "--stations", "1,,2" } << false;
    QTest::newRow("stations trailing comma") << QStringList { "--stations", "1," } << false;
    QTest::newRow("stations empty") << QStringList { "--stations", "" } << false;
    QTest::newRow("stations and address")
            << QStringList { "--stations", "1,2", "--address", "3" } << false;
    // There has to be a module at the address already for a second one to join it, and the row
    // after this allows no third.
    QTest::newRow("duplicate of no station")
            << QStringList { "--stations", "1,2", "--duplicate-address", "3" } << false;
    QTest::newRow("duplicate given twice")
            << QStringList { "--duplicate-address", "1", "--duplicate-address", "1" } << false;
    QTest::newRow("turnaround negative") << QStringList { "--turnaround-us", "-1" } << false;
    QTest::newRow("line timing flag with value") << QStringList { "--no-line-timing=1" } << false;
}

void TestSimCore::options()
{
    QFETCH(QStringList, args);
    QFETCH(bool, ok);
    std::vector<std::string> argv;
    for (const QString &a : args)
        argv.push_back(a.toStdString());
    const sim::ParsedOptions p = sim::parseOptions(argv);
    QCOMPARE(bool(p.config), ok);
    // Exactly one of the two is set: a configuration without an error text, or an error text
    // without a configuration.
    QCOMPARE(p.error.empty(), ok);
    // The tag is a plain char pointer; wrapping the other side makes this compare the text and not
    // the addresses. The content checks run for a few rows only, all of them accepted ones, so
    // p.config holds a value there.
    if (QTest::currentDataTag() == QLatin1String("all")) {
        const sim::Config &c = *p.config;
        QCOMPARE(c.link, std::string("/tmp/x"));
        QCOMPARE(c.address, std::optional<std::uint8_t>(7));
        // The command line takes the rate and the word, but the configuration holds the register
        // codes: 19200 becomes 6 and even becomes 2.
        QCOMPARE(c.baudCode, std::optional<std::uint8_t>(6));
        QCOMPARE(c.parity, std::optional<std::uint8_t>(2));
        QCOMPARE(c.stopBits, std::optional<std::uint8_t>(2));
        QCOMPARE(c.seed, 9u);
        QCOMPARE(c.hardwareId, std::optional<std::uint16_t>(0x2410));
        QCOMPARE(c.failedChannels, (std::vector<int> { 3, 20 }));
        QCOMPARE(c.faults.delayMs, 300);
        QVERIFY(c.faults.corruptCrc && c.faults.silent && c.faults.answerTwice
                && c.ignoreLineSettings && c.freeze && c.log);
        QCOMPARE(c.faults.exception, 4);
        QCOMPARE(c.statePath, std::string("/tmp/s"));
    }
    if (QTest::currentDataTag() == QLatin1String("none")) {
        // Left unset rather than filled with defaults, so that values from a state file are not
        // overridden by options nobody gave.
        QVERIFY(!p.config->address && !p.config->baudCode && !p.config->parity
                && !p.config->stopBits);
        QVERIFY(p.config->device.empty());
        QVERIFY(p.config->lineTiming && !p.config->turnaroundUs);
        // The state file, or a new module, decides.
        QVERIFY(sim::moduleAddresses(*p.config).empty());
    }
    // The addresses expected, in module order, for the rows listed. A duplicate goes after the
    // stations: 1, 2 and a duplicate of 2 make 1, 2, 2. Rows not in the map are not checked for
    // this.
    const std::map<QString, std::vector<std::uint8_t>> addresses {
        { "all", { 7 } },
        { "stations", { 1, 2, 16 } },
        { "stations and a duplicate", { 1, 2, 2 } },
        { "duplicate of the one station", { 9, 9 } },
        { "duplicate of the default station", { 1, 1 } },
    };
    if (const auto it = addresses.find(QTest::currentDataTag()); it != addresses.end())
        QCOMPARE(sim::moduleAddresses(*p.config), it->second);
    if (QTest::currentDataTag() == QLatin1String("line timing off")) {
        QVERIFY(!p.config->lineTiming);
        QCOMPARE(p.config->turnaroundUs, std::optional<std::int64_t>(500));
    }
}

// The reply column holds only the start of the answer, which lets a usage line go on with more
// than the row spells out.
void TestSimCore::commands_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("reply");

    QTest::newRow("delay") << "delay 300"
                           << "ok delay 300";
    QTest::newRow("delay bad") << "delay soon"
                               << "error: usage: delay MS";
    QTest::newRow("corrupt on") << "corrupt on"
                                << "ok corrupt on";
    QTest::newRow("corrupt bad") << "corrupt maybe"
                                 << "error: usage: corrupt on|off";
    QTest::newRow("silent on") << "silent on"
                               << "ok silent on";
    QTest::newRow("twice on") << "twice on"
                              << "ok twice on";
    QTest::newRow("twice bad") << "twice 2"
                               << "error: usage: twice on|off";
    QTest::newRow("again 15") << "again 15"
                              << "ok again 15";
    QTest::newRow("again off") << "again off"
                               << "ok again off";
    QTest::newRow("again bad") << "again soon"
                               << "error: usage: again MS|off";
    QTest::newRow("exception") << "exception 4"
                               << "ok exception 4";
    QTest::newRow("exception 256") << "exception 256"
                                   << "error: usage: exception CODE (0 to 255, 0 is off)";
    QTest::newRow("fail 3") << "fail 3"
                            << "ok fail 3";
    QTest::newRow("fail 21") << "fail 21"
                             << "error: usage: fail CHANNEL (1 to 20)";
    QTest::newRow("temp") << "temp 1 80.5"
                          << "ok temp 1 80.5";
    QTest::newRow("temp wobbling") << "temp 2 50 0.5"
                                   << "ok temp 2 50 0.5";
    QTest::newRow("temp off") << "temp 2 off"
                              << "ok temp 2 off";
    QTest::newRow("temp 21") << "temp 21 5"
                             << "error: usage: temp CHANNEL CELSIUS";
    QTest::newRow("temp hot") << "temp 2 hot"
                              << "error: usage: temp CHANNEL CELSIUS";
    QTest::newRow("temp negative wobble") << "temp 2 5 -1"
                                          << "error: usage: temp CHANNEL CELSIUS";
    QTest::newRow("get address") << "get 0x001E"
                                 << "0x001E 1";
    // The register is given in decimal here, and the answer still names it in four hexadecimal
    // digits.
    QTest::newRow("get decimal") << "get 30"
                                 << "0x001E 1";
    // The test writes 0xFF80 to this register before it runs the command, hence -128.
    QTest::newRow("get signed") << "get 0x2F8"
                                << "0x02F8 -128";
    QTest::newRow("get gap") << "get 0x24"
                             << "error: no register 0x0024";
    QTest::newRow("refuse") << "refuse 0x2FE 4"
                            << "ok refuse 0x02FE 4";
    QTest::newRow("refuse without code") << "refuse 0x2FE"
                                         << "error: usage: refuse REGISTER CODE";
    QTest::newRow("hold parity 3") << "hold 0x23 3"
                                   << "ok hold 0x0023 3";
    // 0x2F8 is the first channel's offset. With the word stuck the held value outlasts later
    // writes, which commands() tries out.
    QTest::newRow("hold stuck") << "hold 0x2F8 7 stuck"
                                << "ok hold 0x02F8 7 stuck";
    QTest::newRow("hold gap") << "hold 0x24 1"
                              << "error: no register 0x0024";
    QTest::newRow("hold bad") << "hold 0x23 lots"
                              << "error: usage: hold REGISTER VALUE|off";
    QTest::newRow("quit") << "quit"
                          << "ok quit";
    QTest::newRow("unknown") << "reboot"
                             << "error: unknown command";
}

// Runs one command on one fresh module at time 0, compares the answer, and for chosen lines looks
// at what changed in the module or its faults.
void TestSimCore::commands()
{
    QFETCH(QString, line);
    QFETCH(QString, reply);
    sim::Controls controls;
    controls.stations.push_back({ Module(), {} });
    // Taken after the only push_back, so that the list does not grow while this reference is in
    // use.
    Module &m = controls.stations.front().module;
    m.handle(writeRequest(regmap::Offset1, 0xFF80), 0);
    const sim::Faults &faults = controls.stations.front().faults;
    const sim::CommandResult r = sim::executeCommand(line.toStdString(), controls, 0);
    QVERIFY2(QString::fromStdString(r.reply).startsWith(reply), r.reply.c_str());
    // Checked for each row, so no other command, known or not, may end the simulator.
    QCOMPARE(r.quit, line == "quit");
    if (line == "delay 300")
        QCOMPARE(faults.delayMs, 300);
    if (line == "corrupt on")
        QVERIFY(faults.corruptCrc);
    if (line == "silent on")
        QVERIFY(faults.silent);
    QCOMPARE(faults.answerTwice, line == "twice on");
    // Also checked for each row: 15 after "again 15" and -1 otherwise, which covers "again off"
    // and the refused "again soon".
    QCOMPARE(faults.againMs, line == "again 15" ? 15 : -1);
    if (line == "exception 4")
        QCOMPARE(faults.exception, 4);
    if (line == "fail 3")
        QCOMPARE(readOne(m, regmap::Temperature1 + 2), regmap::SensorError);
    if (line == "temp 1 80.5") {
        // The module adds the channel's offset (-12.8) to the sensor, at any time.
        QCOMPARE(readOne(m, regmap::Temperature1), 805 - 128);
        QCOMPARE(m.temperature(1, 3600000), 805 - 128);
    }
    if (line == "temp 2 50 0.5") {
        std::set<int> seen;
        // Twenty samples, 10 ms apart. 50 degrees give or take 0.5 leaves eleven possible values
        // from 495 to 505, and more than three of them must turn up. CH2 has no offset to add.
        for (std::int64_t t = 0; t < 200; t += 10) {
            const int tenths = m.temperature(2, t);
            QVERIFY2(tenths >= 495 && tenths <= 505, QByteArray::number(tenths));
            QCOMPARE(m.temperature(2, t), tenths); // one time, one value
            seen.insert(tenths);
        }
        QVERIFY(seen.size() > 3);
    }
    if (line == "temp 2 off")
        QCOMPARE(m.temperature(2, 1000), Module().temperature(2, 1000));
    if (line.startsWith("temp 2 ") && reply.startsWith("error"))
        QCOMPARE(m.temperature(2, 1000), Module().temperature(2, 1000));
    if (line == "refuse 0x2FE 4")
        QVERIFY(faults.refuseRegister == 0x2FE && faults.refuseCode == 4);
    if (line == "hold 0x23 3") {
        // Read as held until a write takes its place; what the module keeps is untouched.
        QCOMPARE(readOne(m, regmap::Parity), 3);
        QCOMPARE(m.settings().serial.parity, 0);
        // A refused write does not end the hold, so the register still reads 3; the accepted write
        // of 2 then does.
        QCOMPARE(m.handle(writeRequest(regmap::Parity, 3), 0).pdu, (Bytes { 0x86, 0x03 }));
        QCOMPARE(readOne(m, regmap::Parity), 3);
        m.handle(writeRequest(regmap::Parity, 2), 0);
        QCOMPARE(readOne(m, regmap::Parity), 2);
    }
    if (line == "hold 0x2F8 7 stuck") {
        // A write is acknowledged and kept, and the register still reads 7.
        QCOMPARE(m.handle(writeRequest(regmap::Offset1, 9), 0).pdu,
                 writeRequest(regmap::Offset1, 9));
        QCOMPARE(readOne(m, regmap::Offset1), 7);
        QCOMPARE(m.settings().offsets[0], 9);
        // release() takes the held value away, and the 9 that was written meanwhile appears.
        m.release(regmap::Offset1);
        QCOMPARE(readOne(m, regmap::Offset1), 9);
    }
    if (reply.startsWith("error"))
        QCOMPARE(faults.delayMs, 0);
}

// Sets up addresses 1, 2 and 2 and checks that each command reaches one module and leaves the
// other two alone. A prefix of station picks the first module at an address, duplicate the second,
// and no prefix means the first module of all.
void TestSimCore::commandsForOneStation()
{
    sim::Controls controls;
    for (std::uint8_t address : { 1, 2, 2 }) {
        sim::Settings s;
        s.serial.address = address;
        controls.stations.push_back({ Module(s), {} });
    }
    // Keeps the reply only and drops the quit flag, which is why that flag has its own check near
    // the end.
    const auto run = [&](const char *line) { return sim::executeCommand(line, controls, 0).reply; };
    const auto &st = controls.stations;

    QCOMPARE(run("station 2 fail 3"), std::string("ok fail 3"));
    // Of the two modules at address 2 only the first, index 1, has failed.
    QVERIFY(!st[0].module.failed(3) && st[1].module.failed(3) && !st[2].module.failed(3));
    QCOMPARE(run("duplicate 2 delay 5"), std::string("ok delay 5"));
    QCOMPARE(run("delay 7"), std::string("ok delay 7")); // the first module
    QCOMPARE(run("station 0x02 silent on"), std::string("ok silent on"));
    QCOMPARE(st[0].faults.delayMs, 7);
    QCOMPARE(st[1].faults.delayMs, 0);
    // The 5 came from the duplicate command, and neither "delay 7" nor the commands to station 2
    // changed it.
    QCOMPARE(st[2].faults.delayMs, 5);
    QVERIFY(st[1].faults.silent && !st[0].faults.silent && !st[2].faults.silent);
    QCOMPARE(run("station 2 temp 4 40"), std::string("ok temp 4 40"));
    // 40 degrees is 400 tenths, and there are no offsets here to shift it.
    QVERIFY(st[1].module.temperature(4, 0) == 400 && st[0].module.temperature(4, 0) != 400
            && st[2].module.temperature(4, 0) != 400);
    QCOMPARE(run("station 1 get 30"), std::string("0x001E 1"));
    QCOMPARE(run("duplicate 2 get 30"), std::string("0x001E 2"));
    QCOMPARE(run("stations"), std::string("ok stations 1,2,2"));
    // The clock and the log are the line's.
    QCOMPARE(run("freeze on"), std::string("ok freeze on"));
    QVERIFY(controls.clock.frozen());

    // Address 3 has no module and address 1 has no second one. Freeze and quit concern the whole
    // line and cannot go to a single station, and a prefix needs both a number and a known command
    // after it.
    for (const char *bad :
         { "station 3 status", "duplicate 1 status", "station 2 freeze on", "station 2 quit",
           "station 2", "station x fail 3", "station 2 reboot" })
        QVERIFY2(run(bad).rfind("error: ", 0) == 0, bad);
    QVERIFY(!sim::executeCommand("station 2 quit", controls, 0).quit);
    // None of the refused lines reached the duplicate's faults.
    QCOMPARE(st[2].faults.delayMs, 5);
}

// The time passed in is the real one, and controls.clock turns it into the time the modules see.
// Frozen at 10 h and released at 12 h, the clock stays two hours behind from then on, so 13 h
// gives 11 h.
void TestSimCore::freezeStopsAndResumesTheDrift()
{
    sim::Controls controls;
    controls.stations.push_back({ Module(), {} });
    QCOMPARE(sim::executeCommand("freeze on", controls, 10 * Hour).reply,
             std::string("ok freeze on"));
    // Two real hours pass and the clock still shows the moment of freezing.
    QCOMPARE(controls.clock.now(12 * Hour), 10 * Hour);
    QCOMPARE(sim::executeCommand("freeze off", controls, 12 * Hour).reply,
             std::string("ok freeze off"));
    // Goes on from where it stood, without a jump.
    QCOMPARE(controls.clock.now(12 * Hour), 10 * Hour);
    QCOMPARE(controls.clock.now(13 * Hour), 11 * Hour);
}

// The tests need no window system, so the application object is one without a GUI. The moc file is
// included after it because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestSimCore)
#include "tst_simcore.moc"
