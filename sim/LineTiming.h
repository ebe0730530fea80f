// Time on a real serial line. A pseudo-terminal moves bytes at once; these
// rules put the wire's time back: a request counts as received only when its
// last byte would have arrived, a reply starts after the turnaround, and each
// of its bytes reaches the far end when its stop bit would have left the wire.
// The clock is passed in, so a test steps through an exchange at any rate
// without waiting.
#pragma once

#include "sim/Module.h"

#include <chrono>
#include <cstddef>
#include <optional>

namespace sim {

using Nanos = std::chrono::nanoseconds;
using Time = std::chrono::steady_clock::time_point;

class Clock
{
public:
    virtual ~Clock() = default;
    virtual Time now() const = 0;
};

// The system's monotonic clock.
class SteadyClock final : public Clock
{
public:
    Time now() const override { return std::chrono::steady_clock::now(); }
};

// One character: 1 start bit, 8 data bits, the parity bit if any and the stop
// bits (1, 1.5 or 2), at the line's rate.
Nanos characterTime(const SerialSettings &line);
// The Modbus serial line's turnaround: 3.5 character times up to 19200 bit/s,
// 1750 µs above.
Nanos defaultTurnaround(const SerialSettings &line);

// When requests count as received and when replies start. With the timing
// off, a request counts as received when it is read and a reply starts at once.
class LineTiming
{
public:
    explicit LineTiming(const Clock &clock, bool enabled = true,
                        std::optional<Nanos> turnaround = std::nullopt);

    bool enabled() const { return enabled_; }
    const Clock &clock() const { return clock_; }
    // 0 when the timing is off.
    Nanos characterTime(const SerialSettings &line) const;
    Nanos turnaround(const SerialSettings &line) const;

    // Bytes came from the line at `at` (just now, unless the reader knows it
    // read them late); `held` bytes were already waiting. Bytes that came when
    // none were waiting begin a frame: then, or when the frame before them
    // ended on the line, whichever is later.
    void bytesArrived(std::size_t held) { bytesArrived(held, clock_.now()); }
    void bytesArrived(std::size_t held, Time at);
    // The frame of `length` bytes at the head of the input: the time its last
    // byte would have arrived. Bytes after it in the input follow it at once.
    Time frameReceived(std::size_t length, const SerialSettings &line);
    // When the reply to a request received at `received` starts on the line.
    Time replyStart(Time received, const SerialSettings &line, Nanos delay = Nanos(0)) const;

private:
    const Clock &clock_;
    bool enabled_;
    std::optional<Nanos> turnaround_;
    Time frameStart_ {};
    Time lineFreeAt_ {};
};

// A reply on its way out. Paced (a character time above 0), byte k goes when
// its stop bit would have left the wire, k + 1 character times after the reply
// starts, so the far end never reads a byte before the line would carry it;
// bytes whose time passed while the simulator was kept from running go
// together, so that a late wake-up delays the bytes due meanwhile but not the
// reply's end. Unpaced, the whole frame goes at its start.
class Transmission
{
public:
    Transmission(Bytes bytes, Time start, Nanos characterTime);

    // The line is busy until `free` (the reply before this one).
    void notBefore(Time free);
    // When the next byte may be written.
    Time nextDue() const;
    // How many bytes may be written at `now`: those whose time has come.
    std::size_t dueAt(Time now) const;
    // `count` bytes from next() were written at `at`.
    void written(std::size_t count, Time at);

    const std::uint8_t *next() const { return bytes_.data() + sent_; }
    bool done() const { return sent_ >= bytes_.size(); }
    const Bytes &bytes() const { return bytes_; }
    Time lastWrite() const { return lastWrite_; }
    Time start() const { return start_; }

private:
    Bytes bytes_;
    Time start_;
    Nanos characterTime_;
    std::size_t sent_ = 0;
    Time lastWrite_ {};
};

} // namespace sim
