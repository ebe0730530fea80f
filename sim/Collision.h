// What a receiver reads when several modules on one line answer at once.
#pragma once

#include "sim/Module.h"

#include <cstddef>
#include <vector>

namespace sim {

struct LinePart
{
    std::size_t offset; // characters after the first reply started
    Bytes bytes;
};

// The replies laid over each other: every character the OR of the bytes sent
// in its place, as far as the longest reply reaches. Two drivers on one line
// leave a receiver some mix of both; the OR stands for it. The CRC of the
// result is not checked here (Server makes sure it never fits).
Bytes overlay(const std::vector<LinePart> &parts);

} // namespace sim
