// Run-time control of the simulator: the commands read from stdin.
#pragma once

#include "sim/Module.h"
#include "sim/Options.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// The module's time: real time since start, less the spans it stood frozen,
// so the drift goes on from where it stopped.
class ModuleClock
{
public:
    std::int64_t now(std::int64_t realMs) const { return frozen_ ? frozenAt_ : realMs - paused_; }
    bool frozen() const { return frozen_; }
    void setFrozen(bool frozen, std::int64_t realMs);

private:
    bool frozen_ = false;
    std::int64_t frozenAt_ = 0;
    std::int64_t paused_ = 0;
};

// One module on the line and its fault switches.
struct Station
{
    Module module;
    Faults faults;
};

// The line: its modules in line order and what they share.
struct Controls
{
    std::vector<Station> stations;
    ModuleClock clock;
    bool log = false;
};

struct CommandResult
{
    std::string reply; // one line, without its line end
    bool quit = false;
    bool dropConnections = false;
};

// One command line: "station N ..." and "duplicate N ..." pick the first or
// second module whose address in force is N; without either, the first module.
CommandResult executeCommand(std::string_view line, Controls &controls, std::int64_t realMs);

std::string describe(const SerialSettings &s); // "station 1, 9600 bit/s, none, 1 stop bit"

} // namespace sim
