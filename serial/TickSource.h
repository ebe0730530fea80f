// A 32-bit millisecond tick counter (it wraps after 49.7 days). Elapsed time is
// always computed as an unsigned difference, so a wrap never breaks it.
#pragma once

#include <cstdint>
#include <functional>

using TickSource = std::function<std::uint32_t()>;

namespace serialclock {
// Milliseconds from a monotonic clock, truncated to 32 bits. In a namespace of its
// own so that it never meets the Windows API function of the same name.
std::uint32_t GetTickCount();
} // namespace serialclock

inline std::uint32_t ElapsedTicks(std::uint32_t since, std::uint32_t now)
{
    return now - since;
}
