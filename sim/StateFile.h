// The module's settings kept between runs of the simulator, in a small text
// file that is replaced atomically, so a crash never leaves half a file behind.
#pragma once

#include "sim/Module.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// A file for one module holds its keys; for several, "module 2" begins the
// second module's keys, and so on, in line order.
struct LoadedState
{
    Settings settings; // the first module's; the defaults when the file is missing or damaged
    std::vector<Settings> modules; // every module's; empty when the file is missing or damaged
    std::string warning; // why the file was not used; empty when it was or is missing
};

std::string formatState(const Settings &settings);
std::string formatStates(const std::vector<Settings> &modules);
// Empty, with the reason in `error`, unless the text holds every key once per
// module and every value is one the module accepts.
std::optional<Settings> parseState(std::string_view text, std::string *error = nullptr);
std::optional<std::vector<Settings>> parseStates(std::string_view text,
                                                 std::string *error = nullptr);

LoadedState loadState(const std::string &path);
// Writes a temporary file beside `path`, syncs it and renames it over `path`.
bool saveState(const std::string &path, const Settings &settings, std::string *error = nullptr);
bool saveStates(const std::string &path, const std::vector<Settings> &modules,
                std::string *error = nullptr);

} // namespace sim
