/*
 * Sizes the result to the furthest reply end, then merges each reply in at its offset.
 */
#include "sim/Collision.h"

#include <algorithm>

namespace sim {

Bytes overlay(const std::vector<LinePart> &parts)
{
    std::size_t length = 0;
    for (const LinePart &p : parts)
        length = std::max(length, p.offset + p.bytes.size());
    // Offset 0 with 01 03 and offset 1 with 10 give 01 13.
    Bytes out(length, 0);
    for (const LinePart &p : parts) {
        for (std::size_t i = 0; i < p.bytes.size(); ++i)
            out[p.offset + i] |= p.bytes[i];
    }
    return out;
}

} // namespace sim
