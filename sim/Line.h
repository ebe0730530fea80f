// The serial line under the simulator: a pseudo-terminal it creates or a device
// it is given, and the line settings of either.
#pragma once

#include "sim/Module.h"

#include <cstdint>
#include <optional>
#include <string>

namespace sim {

// What the far end of a pseudo-terminal has set. Linux's pty driver forces
// 8 data bits and clears the parity bit of every pseudo-terminal, so a pty
// shows speed and stop bits but never parity.
struct LineParams
{
    std::int32_t baud = 0;
    bool twoStopBits = false;
};

// Raw mode, 8 data bits, any rate (43000 and 56000 through BOTHER), parity (0 none,
// 1 odd, 2 even) and stop bits, no flow control: the simulator's line and the
// test masters' alike.
bool configureRawLine(int fd, std::int32_t baud, int parity, bool twoStopBits,
                      std::string *error);
// The module's settings so (1.5 stop bits are set as 2).
bool configureLine(int fd, const SerialSettings &settings, std::string *error);
std::optional<LineParams> readLine(int fd);
// A module at 1.5 stop bits is taken to read a master that sends 2.
bool lineMatches(const LineParams &line, const SerialSettings &module);

struct Pty
{
    int master = -1;
    int slave = -1; // held open so the master never sees a hang-up between clients
    std::string path;
};
std::optional<Pty> openPty(std::string *error);

} // namespace sim
