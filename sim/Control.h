// Run-time control of the simulator: the commands read from stdin.
#pragma once

#include "Module.h"
#include "Options.h"

#include <cstdint>
#include <string>
#include <string_view>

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

struct Controls
{
    Faults faults;
    ModuleClock clock;
    bool log = false;
};

struct CommandResult
{
    std::string reply; // one line, without its line end
    bool quit = false;
};

CommandResult executeCommand(std::string_view line, Controls &controls, Module &module,
                             std::int64_t realMs);

std::string describe(const SerialSettings &s); // "station 1, 9600 bit/s, none, 1 stop bit"

} // namespace sim
