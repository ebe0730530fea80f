// A 32-bit millisecond tick counter (it wraps after 49.7 days). Elapsed time is
// always computed as an unsigned difference, so a wrap never breaks it.
#pragma once

#include <cstdint>
#include <functional>

using TickSource = std::function<std::uint32_t()>;

// Milliseconds from a monotonic clock, truncated to 32 bits.
std::uint32_t GetTickCount();

inline std::uint32_t ElapsedTicks(std::uint32_t since, std::uint32_t now)
{
    return now - since;
}
