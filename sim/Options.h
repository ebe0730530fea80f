// Command line of tqm2410-sim.
#pragma once

#include "sim/Module.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// Fault switches for tests; all can be changed at run time (see usage()).
struct Faults
{
    int delayMs = 0; // every reply this late
    bool corruptCrc = false; // replies carry a CRC that does not fit
    bool silent = false; // requests are read and dropped, nothing is answered
    bool answerTwice = false; // every reply goes out twice, the copy right behind it
    // When 0 or more, every reply goes out once more, this many ms after its end
    // (a second module at the address, a repeater, an adapter that echoes).
    int againMs = -1;
    int exception = 0; // when not 0, every request is answered with this exception code
    // When refuseCode is not 0, writes to refuseRegister are answered with it.
    int refuseRegister = 0;
    int refuseCode = 0;
};

// Where the modules are served: a serial line, Modbus TCP (as a gateway in front
// of the line would serve them) or RTU frames over TCP (as a serial device server).
enum class Transport { Serial, ModbusTcp, RtuOverTcp };

// What a Modbus TCP request for a unit id that no module has gets.
enum class MissingUnit { GatewayNoTarget, GatewayPath, Silent };

struct Config
{
    Transport transport = Transport::Serial;
    std::string listenHost = "127.0.0.1"; // for the TCP transports
    std::string listenPort; // "0": one the system picks
    MissingUnit missingUnit = MissingUnit::GatewayNoTarget;
    std::string device; // empty: create a pseudo-terminal
    std::string link; // symlink to the pseudo-terminal, removed at exit
    std::string statePath;
    // Serial settings given on the command line; they win over the state file.
    std::optional<std::uint8_t> address, baudCode, parity, stopBits;
    // The modules on the line, by address (--stations); empty: one, at `address`.
    std::vector<std::uint8_t> stations;
    // A second module at each of these addresses, after the stations.
    std::vector<std::uint8_t> duplicates;
    bool lineTiming = true;
    std::optional<std::int64_t> turnaroundUs; // empty: the Modbus serial line's
    std::uint64_t seed = 1;
    std::optional<std::uint16_t> hardwareId;
    std::vector<int> failedChannels;
    Faults faults;
    bool ignoreLineSettings = false;
    bool freeze = false;
    bool log = false;
};

struct ParsedOptions
{
    std::optional<Config> config; // empty on an error or for --help
    bool help = false;
    std::string error;
};

// The addresses of the modules on the line when the options give them (any of
// --stations, --address, --duplicate-address): the stations, then the
// duplicates. Empty when the state file (or a new module) decides.
std::vector<std::uint8_t> moduleAddresses(const Config &config);

ParsedOptions parseOptions(const std::vector<std::string> &args); // without the program name
std::string usage();

// "[HOST:]PORT", "[::1]:PORT": the address to listen on (HOST defaults to 127.0.0.1).
bool parseListenAddress(std::string_view text, std::string &host, std::string &port);

// Decimal, or hexadecimal with 0x; the whole text must be the number.
std::optional<std::int64_t> parseNumber(std::string_view text);

} // namespace sim
