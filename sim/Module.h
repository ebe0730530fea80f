// The simulated TQM2410: its registers and what reads and writes of them do.
// No I/O and no clock of its own: the caller passes the time, so a test can
// step through hours of drift in microseconds.
#pragma once

#include "protocol/RegisterMap.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace sim {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t ReadHoldingRegisters = 0x03;
inline constexpr std::uint8_t WriteSingleRegister = 0x06;
// Quantity limit of function 03; a larger count is a bad value, not a bad address.
inline constexpr int MaxReadCount = 125;

enum class Exception : std::uint8_t {
    IllegalFunction = 1,
    IllegalDataAddress = 2,
    IllegalDataValue = 3,
};

// Serial settings as the registers hold them.
struct SerialSettings
{
    std::uint8_t address = 1;
    std::uint8_t baudCode = 5; // position in regmap::ModuleBaudRates; 5 is 9600
    std::uint8_t parity = 0; // 0 none, 1 odd, 2 even
    std::uint8_t stopBits = 0; // 0 "1.0", 1 "1.5", 2 "2.0"

    std::int32_t baudRate() const { return regmap::ModuleBaudRates[baudCode]; }
    bool operator==(const SerialSettings &) const = default;
};

// Everything the module keeps across power cycles.
struct Settings
{
    SerialSettings serial;
    std::array<std::uint8_t, regmap::Channels> inputTypes {}; // codes; 0 is PT100
    std::array<std::int16_t, regmap::Channels> offsets {}; // tenths
    std::array<std::int16_t, regmap::Channels> errorOutputs {}; // tenths
    bool operator==(const Settings &) const = default;
};

// Station addresses 1 to 247: 0 is the broadcast address and 248 to 255 are
// reserved by Modbus (libmodbus will not serve them either).
bool validAddress(int address);
bool validBaudCode(int code);
bool validParity(int code);
bool validStopBits(int code);
bool validInputType(int code);
bool valid(const Settings &settings);

struct Response
{
    Bytes pdu; // function code and data, without address and CRC
    bool restart = false; // apply the pending settings once this reply is out
};

// The exception reply to a request with function code `function`.
Bytes exceptionPdu(std::uint8_t function, std::uint8_t code);

class Module
{
public:
    explicit Module(const Settings &settings = {}, std::uint64_t seed = 1,
                    std::optional<std::uint16_t> hardwareId = {});

    // One request PDU (function code and data) in, the reply PDU out.
    Response handle(const Bytes &pdu, std::int64_t nowMs);

    // What function 03 reads from `reg`; empty for a register the module lacks.
    std::optional<std::uint16_t> read(std::uint16_t reg, std::int64_t nowMs) const;
    // True for registers that read as signed tenths.
    static bool isSigned(std::uint16_t reg);

    // The settings the module would keep: serial settings written since the
    // last restart included.
    const Settings &settings() const { return settings_; }
    // The serial settings in force on the line.
    const SerialSettings &active() const { return active_; }
    void restart() { active_ = settings_.serial; }

    void setFailed(int channel, bool failed); // channel 1 to 20
    bool failed(int channel) const;
    // Register reg reads value until it is written (or released), whatever the
    // module keeps; for a register the module lacks, false. A stuck register goes
    // on reading value after writes, which are acknowledged and kept as usual.
    bool hold(std::uint16_t reg, std::uint16_t value, bool stuck = false);
    void release(std::uint16_t reg)
    {
        held_.erase(reg);
        stuck_.erase(reg);
    }

    // The sensor of channel 1 to 20 held at celsius (a bath, a warmed sensor, a
    // resistance decade), each read off by up to wobble either way; empty: back to
    // the room's drift.
    void setSensorTemperature(int channel, std::optional<double> celsius, double wobble = 0);
    // Sensor temperature of channel 1 to 20 before its offset, in tenths.
    std::int16_t sensorTemperature(int channel, std::int64_t nowMs) const;
    // What the temperature register of the channel reads.
    std::int16_t temperature(int channel, std::int64_t nowMs) const;
    std::int16_t deviceTemperature(std::int64_t nowMs) const;
    std::uint16_t hardwareId() const { return hardwareId_; }

private:
    struct Drift
    {
        double base; // degrees Celsius
        double slowAmplitude, slowPeriodS, slowPhase;
        double fastAmplitude, fastPeriodS, fastPhase;
        double at(std::int64_t nowMs) const;
    };

    Response readRegisters(const Bytes &pdu, std::int64_t nowMs) const;
    Response writeRegister(const Bytes &pdu);

    Settings settings_;
    SerialSettings active_;
    struct Held
    {
        double celsius;
        double wobble;
    };
    std::array<Drift, regmap::Channels> channels_ {};
    std::array<std::optional<Held>, regmap::Channels> heldSensors_ {};
    Drift device_ {};
    std::uint16_t hardwareId_ = 0;
    std::array<bool, regmap::Channels> failed_ {};
    std::map<std::uint16_t, std::uint16_t> held_;
    std::set<std::uint16_t> stuck_;
};

} // namespace sim
