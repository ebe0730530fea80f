// The module's settings kept between runs of the simulator, in a small text
// file that is replaced atomically, so a crash never leaves half a file behind.
#pragma once

#include "Module.h"

#include <optional>
#include <string>
#include <string_view>

namespace sim {

struct LoadedState
{
    Settings settings; // the defaults when the file is missing or damaged
    std::string warning; // why the file was not used; empty when it was or is missing
};

std::string formatState(const Settings &settings);
// Empty, with the reason in `error`, unless the text holds every key once and
// every value is one the module accepts.
std::optional<Settings> parseState(std::string_view text, std::string *error = nullptr);

LoadedState loadState(const std::string &path);
// Writes a temporary file beside `path`, syncs it and renames it over `path`.
bool saveState(const std::string &path, const Settings &settings, std::string *error = nullptr);

} // namespace sim
