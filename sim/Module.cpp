/*
 * Answers register reads and writes from a table of register blocks. handle picks the function,
 * locate finds the block and the index in it, and the block's kind selects the value to read or
 * the setting to change. Writes change settings_ alone; the serial settings in force, active_,
 * follow when restart() is called. Values placed by hold() lie over all this and are looked up
 * first on a read. Temperatures are computed from the time passed in, so reading changes no state.
 */
#include "sim/Module.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sim {

namespace {

enum class Kind {
    StationAddress,
    BaudCode,
    DeviceTemperature,
    HardwareId,
    StopBits,
    Parity,
    Restart,
    Temperature,
    InputType,
    Offset,
    ErrorOutput,
};

// A run of consecutive registers of one kind. For the blocks with one register per channel, the
// offset from first is the channel number less one.
struct Block
{
    std::uint16_t first;
    std::uint16_t count;
    Kind kind;
    bool writable;
    bool isSigned;
};

constexpr std::uint16_t Ch = regmap::Channels;

// The register map: every register the module has.
constexpr std::array<Block, 11> Blocks { {
        { regmap::StationAddress, 1, Kind::StationAddress, true, false },
        { regmap::BaudCode, 1, Kind::BaudCode, true, false },
        { regmap::DeviceTemperature, 1, Kind::DeviceTemperature, false, true },
        { regmap::HardwareId, 1, Kind::HardwareId, false, false },
        { regmap::StopBits, 1, Kind::StopBits, true, false },
        { regmap::Parity, 1, Kind::Parity, true, false },
        { regmap::Restart, 1, Kind::Restart, true, false }, // reads 0
        { regmap::Temperature1, Ch, Kind::Temperature, false, true },
        { regmap::InputType1, Ch, Kind::InputType, true, false },
        { regmap::Offset1, Ch, Kind::Offset, true, true },
        { regmap::ErrorOutput1, Ch, Kind::ErrorOutput, true, true },
} };

// The pointer goes into the constant Blocks table, so it stays valid for the whole run.
struct Location
{
    const Block *block;
    int index;
};

std::optional<Location> locate(std::uint16_t reg)
{
    for (const Block &b : Blocks) {
        if (reg >= b.first && reg - b.first < b.count)
            return Location { &b, reg - b.first };
    }
    return std::nullopt;
}

// splitmix64: small, good enough to spread one seed over many parameters.
struct Random
{
    std::uint64_t state;
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    double uniform(double lo, double hi)
    {
        // The top 53 bits, as many as a double holds exactly, are scaled by 2^-53 to a fraction
        // from 0 up to but not including 1.
        return lo + (hi - lo) * static_cast<double>(next() >> 11) * 0x1.0p-53;
    }
};

std::int16_t clampTenths(double tenths)
{
    // Rounds to the nearest tenth and limits before narrowing, so 40000 becomes 32767 instead of
    // wrapping to a negative value.
    return static_cast<std::int16_t>(std::clamp(std::lround(tenths), -32768L, 32767L));
}

// High byte first: 0x01 0x2C is 300. The caller has checked that at + 1 lies within the PDU.
std::uint16_t word(const Bytes &pdu, std::size_t at)
{
    return static_cast<std::uint16_t>(pdu[at] << 8 | pdu[at + 1]);
}

Response exception(std::uint8_t function, Exception code)
{
    return { exceptionPdu(function, static_cast<std::uint8_t>(code)), false };
}

} // namespace

bool validAddress(int address)
{
    return address >= 1 && address <= 247;
}

bool validBaudCode(int code)
{
    // This bound also keeps SerialSettings::baudRate() inside its table, which it indexes with the
    // code.
    return code >= 0 && code < static_cast<int>(regmap::ModuleBaudRates.size());
}

bool validParity(int code)
{
    return code >= 0 && code <= 2;
}

bool validStopBits(int code)
{
    return code >= 0 && code <= 2;
}

bool validInputType(int code)
{
    return std::find(regmap::InputTypeCodes.begin(), regmap::InputTypeCodes.end(), code)
            != regmap::InputTypeCodes.end();
}

bool valid(const Settings &s)
{
    // Offsets and error outputs are left out because any 16-bit value is accepted for them.
    return validAddress(s.serial.address) && validBaudCode(s.serial.baudCode)
            && validParity(s.serial.parity) && validStopBits(s.serial.stopBits)
            && std::all_of(s.inputTypes.begin(), s.inputTypes.end(),
                           [](std::uint8_t c) { return validInputType(c); });
}

Bytes exceptionPdu(std::uint8_t function, std::uint8_t code)
{
    // The high bit marks an exception: function 0x03 is answered with 0x83.
    return { static_cast<std::uint8_t>(function | 0x80), code };
}

double Module::Drift::at(std::int64_t nowMs) const
{
    const double t = static_cast<double>(nowMs) / 1000.0;
    constexpr double Tau = 2 * std::numbers::pi;
    // The value depends on the time alone, and the two sines move it from the base by at most the
    // sum of their amplitudes.
    return base + slowAmplitude * std::sin(Tau * t / slowPeriodS + slowPhase)
            + fastAmplitude * std::sin(Tau * t / fastPeriodS + fastPhase);
}

// The same seed gives the same module, because the draws come in a fixed order; a draw added or
// moved changes the values after it. The settings are taken unchecked, so they must already
// satisfy valid().
Module::Module(const Settings &settings, std::uint64_t seed,
               std::optional<std::uint16_t> hardwareId)
    : settings_(settings)
    , active_(settings.serial)
{
    Random rnd { seed };
    // Room temperature: base 21.5 to 24.5 and at most 1.5 either way keeps
    // every channel within 20 to 26 degrees; periods of minutes keep it slow.
    for (Drift &d : channels_) {
        d.base = rnd.uniform(21.5, 24.5);
        d.slowAmplitude = rnd.uniform(0.3, 1.2);
        d.slowPeriodS = rnd.uniform(240, 900);
        d.slowPhase = rnd.uniform(0, 2 * std::numbers::pi);
        d.fastAmplitude = rnd.uniform(0.05, 0.3);
        d.fastPeriodS = rnd.uniform(30, 120);
        d.fastPhase = rnd.uniform(0, 2 * std::numbers::pi);
    }
    // The electronics run a little warmer than the room.
    device_ = { rnd.uniform(30, 33), 0.8, 1200, rnd.uniform(0, 6.28), 0.1, 90, 0 };
    // Drawn last, so passing a hardware ID leaves the drift of the channels and the device as it
    // is for that seed.
    hardwareId_ = hardwareId ? *hardwareId : static_cast<std::uint16_t>(rnd.next() >> 48);
}

bool Module::isSigned(std::uint16_t reg)
{
    const auto loc = locate(reg);
    return loc && loc->block->isSigned;
}

void Module::setFailed(int channel, bool failed)
{
    // A channel outside the range is ignored here, and failed() reports it as not failed.
    if (channel >= 1 && channel <= regmap::Channels)
        failed_[channel - 1] = failed;
}

bool Module::failed(int channel) const
{
    return channel >= 1 && channel <= regmap::Channels && failed_[channel - 1];
}

void Module::setSensorTemperature(int channel, std::optional<double> celsius, double wobble)
{
    if (channel < 1 || channel > regmap::Channels)
        return;
    if (celsius)
        heldSensors_[channel - 1] = Held { *celsius, wobble };
    else
        heldSensors_[channel - 1].reset();
}

// The channel must be 1 to 20, as it is used as an index without a check; the same holds for
// temperature().
std::int16_t Module::sensorTemperature(int channel, std::int64_t nowMs) const
{
    if (const auto &held = heldSensors_[channel - 1]) {
        // One time reads one value: a reply read twice does not change.
        Random noise { static_cast<std::uint64_t>(nowMs) * 31
                       + static_cast<std::uint64_t>(channel) };
        return clampTenths((held->celsius + noise.uniform(-held->wobble, held->wobble)) * 10);
    }
    return clampTenths(channels_[channel - 1].at(nowMs) * 10);
}

std::int16_t Module::temperature(int channel, std::int64_t nowMs) const
{
    // The failure is tested first so that the error value goes out without the offset added.
    if (failed(channel))
        return regmap::SensorError;
    // The sum is limited again, as an offset can push it past 16 bits. A sensor at 215 with offset
    // -12 reads 203, which is 20.3 degrees.
    return clampTenths(sensorTemperature(channel, nowMs) + settings_.offsets[channel - 1]);
}

std::int16_t Module::deviceTemperature(std::int64_t nowMs) const
{
    return clampTenths(device_.at(nowMs) * 10);
}

std::optional<std::uint16_t> Module::read(std::uint16_t reg, std::int64_t nowMs) const
{
    const auto loc = locate(reg);
    if (!loc)
        return std::nullopt;
    // A held value wins over the module's own, even over the error value of a failed channel.
    if (const auto held = held_.find(reg); held != held_.end())
        return held->second;
    const int i = loc->index;
    switch (loc->block->kind) {
    case Kind::StationAddress:
        // Serial registers read from settings_, not active_, so a written value reads back before
        // the restart.
        return settings_.serial.address;
    case Kind::BaudCode:
        return settings_.serial.baudCode;
    case Kind::DeviceTemperature:
        return static_cast<std::uint16_t>(deviceTemperature(nowMs));
    case Kind::HardwareId:
        return hardwareId_;
    case Kind::StopBits:
        return settings_.serial.stopBits;
    case Kind::Parity:
        return settings_.serial.parity;
    case Kind::Restart:
        return 0;
    case Kind::Temperature:
        // Negative tenths travel as two's complement: -5 is sent as 0xFFFB.
        return static_cast<std::uint16_t>(temperature(i + 1, nowMs));
    case Kind::InputType:
        return settings_.inputTypes[i];
    case Kind::Offset:
        return static_cast<std::uint16_t>(settings_.offsets[i]);
    case Kind::ErrorOutput:
        return static_cast<std::uint16_t>(settings_.errorOutputs[i]);
    }
    return std::nullopt;
}

Response Module::handle(const Bytes &pdu, std::int64_t nowMs)
{
    // There is no function code to echo here, so 0 stands in and the reply is 0x80 0x01.
    if (pdu.empty())
        return exception(0, Exception::IllegalFunction);
    switch (pdu[0]) {
    case ReadHoldingRegisters:
        return readRegisters(pdu, nowMs);
    case WriteSingleRegister:
        return writeRegister(pdu);
    default:
        return exception(pdu[0], Exception::IllegalFunction);
    }
}

Response Module::readRegisters(const Bytes &pdu, std::int64_t nowMs) const
{
    if (pdu.size() != 5)
        return exception(pdu[0], Exception::IllegalDataValue);
    const std::uint16_t first = word(pdu, 1);
    const std::uint16_t count = word(pdu, 3);
    // The limit also keeps the byte count in one byte: 125 registers make 250.
    if (count < 1 || count > MaxReadCount)
        return exception(pdu[0], Exception::IllegalDataValue);

    Response r;
    r.pdu = { pdu[0], static_cast<std::uint8_t>(2 * count) };
    // An int counter lets a range run past 0xFFFF without wrapping to register 0: a start of
    // 0xFFFF with count 2 reaches 0x10000 and is refused.
    for (int reg = first; reg < first + count; ++reg) {
        const auto value
                = reg <= 0xFFFF ? read(static_cast<std::uint16_t>(reg), nowMs) : std::nullopt;
        // One absent register refuses the whole read, and the values gathered so far are
        // discarded. A range across a gap between blocks therefore fails.
        if (!value)
            return exception(pdu[0], Exception::IllegalDataAddress);
        r.pdu.push_back(static_cast<std::uint8_t>(*value >> 8));
        r.pdu.push_back(static_cast<std::uint8_t>(*value & 0xFF));
    }
    return r;
}

// Checks length, then address, then value, and changes a setting only after its value has passed,
// so a refused write leaves the module as it was.
Response Module::writeRegister(const Bytes &pdu)
{
    if (pdu.size() != 5)
        return exception(pdu[0], Exception::IllegalDataValue);
    const std::uint16_t reg = word(pdu, 1);
    const std::uint16_t value = word(pdu, 3);
    const auto loc = locate(reg);
    if (!loc || !loc->block->writable)
        return exception(pdu[0], Exception::IllegalDataAddress);

    const int i = loc->index;
    const auto bad = [&] { return exception(pdu[0], Exception::IllegalDataValue); };
    Response r { pdu, false }; // a write is answered with its own request
    switch (loc->block->kind) {
    case Kind::StationAddress:
        if (!validAddress(value))
            return bad();
        // The address in force stays the old one until restart(); the same goes for rate, stop
        // bits and parity.
        settings_.serial.address = static_cast<std::uint8_t>(value);
        break;
    case Kind::BaudCode:
        if (!validBaudCode(value))
            return bad();
        settings_.serial.baudCode = static_cast<std::uint8_t>(value);
        break;
    case Kind::StopBits:
        if (!validStopBits(value))
            return bad();
        settings_.serial.stopBits = static_cast<std::uint8_t>(value);
        break;
    case Kind::Parity:
        if (!validParity(value))
            return bad();
        settings_.serial.parity = static_cast<std::uint8_t>(value);
        break;
    case Kind::Restart:
        if (value != regmap::RestartConfirmation)
            return bad();
        // This only raises a flag. The caller has to call restart(), since doing it here would
        // change the line settings before the reply is sent.
        r.restart = true;
        break;
    case Kind::InputType:
        if (!validInputType(value))
            return bad();
        settings_.inputTypes[i] = static_cast<std::uint8_t>(value);
        break;
    case Kind::Offset:
        // The 16 bits are taken as signed, so 0xFFF6 stores -10, or -1.0 degrees.
        settings_.offsets[i] = static_cast<std::int16_t>(value);
        break;
    case Kind::ErrorOutput:
        settings_.errorOutputs[i] = static_cast<std::int16_t>(value);
        break;
    // The writable check above has already refused these kinds; they are listed so that the switch
    // names each Kind.
    case Kind::DeviceTemperature:
    case Kind::HardwareId:
    case Kind::Temperature:
        return exception(pdu[0], Exception::IllegalDataAddress);
    }
    // An accepted write ends a plain hold, so the next read shows the module's own value. Refused
    // writes have returned earlier and leave the hold in place.
    if (!stuck_.count(reg))
        held_.erase(reg);
    return r;
}

// Read-only registers can be held too, and since no write to them succeeds, such a hold lasts
// until release().
bool Module::hold(std::uint16_t reg, std::uint16_t value, bool stuck)
{
    if (!locate(reg))
        return false;
    held_[reg] = value;
    if (stuck)
        stuck_.insert(reg);
    else
        stuck_.erase(reg);
    return true;
}

} // namespace sim
