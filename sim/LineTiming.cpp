/*
 * Computes when bytes would pass on a real serial line, from its rate and character format.
 * LineTiming turns arrivals into frame times: bytesArrived notes where a frame begins,
 * frameReceived moves that point to the frame's end, and replyStart adds the turnaround to the
 * result. A Transmission then counts its bytes out from such a start, asking nextDue and dueAt
 * what may go and learning from written what went.
 */
#include "sim/LineTiming.h"

#include <algorithm>

namespace sim {

Nanos characterTime(const SerialSettings &line)
{
    // In half bits, for the 1.5 stop bits.
    const std::int64_t stopHalves = line.stopBits == 0 ? 2 : line.stopBits == 1 ? 3 : 4;
    // At 9600 bit/s, no parity and 1 stop bit this is 2 * 9 + 2 = 20 half bits, which gives
    // 1041667 ns.
    const std::int64_t halves = 2 * (1 + 8 + (line.parity != 0 ? 1 : 0)) + stopHalves;
    const std::int64_t baud = std::max<std::int64_t>(line.baudRate(), 1);
    // Rounded to the nearest nanosecond.
    return Nanos((halves * 1'000'000'000LL + baud) / (2 * baud));
}

Nanos defaultTurnaround(const SerialSettings &line)
{
    if (line.baudRate() > 19200)
        return std::chrono::microseconds(1750);
    // Multiplying first keeps the half: 1041667 ns becomes 3645834 ns, whereas 7 / 2 alone would
    // be 3 in integers.
    return characterTime(line) * 7 / 2;
}

LineTiming::LineTiming(const Clock &clock, bool enabled, std::optional<Nanos> turnaround)
    : clock_(clock)
    , enabled_(enabled)
    , turnaround_(turnaround)
{
}

Nanos LineTiming::characterTime(const SerialSettings &line) const
{
    return enabled_ ? sim::characterTime(line) : Nanos(0);
}

Nanos LineTiming::turnaround(const SerialSettings &line) const
{
    if (!enabled_)
        return Nanos(0);
    return turnaround_ ? *turnaround_ : defaultTurnaround(line);
}

void LineTiming::bytesArrived(std::size_t held, Time at)
{
    if (held == 0)
        frameStart_ = std::max(at, lineFreeAt_);
}

Time LineTiming::frameReceived(std::size_t length, const SerialSettings &line)
{
    const Time received = frameStart_ + characterTime(line) * static_cast<std::int64_t>(length);
    // Bytes of a next frame already in the input are timed from here, as bytesArrived sets no new
    // start while bytes are held.
    frameStart_ = received;
    lineFreeAt_ = received;
    return received;
}

Time LineTiming::replyStart(Time received, const SerialSettings &line, Nanos delay) const
{
    return received + turnaround(line) + delay;
}

Transmission::Transmission(Bytes bytes, Time start, Nanos characterTime)
    : bytes_(std::move(bytes))
    , start_(start)
    , characterTime_(characterTime)
{
}

void Transmission::notBefore(Time free)
{
    // Once a byte is out the start stays fixed, because sent_ counts character slots from it.
    if (sent_ == 0)
        start_ = std::max(start_, free);
}

Time Transmission::nextDue() const
{
    if (characterTime_ <= Nanos(0))
        return start_;
    return start_ + characterTime_ * static_cast<std::int64_t>(sent_ + 1);
}

std::size_t Transmission::dueAt(Time now) const
{
    if (done() || now < nextDue())
        return 0;
    const std::size_t left = bytes_.size() - sent_;
    if (characterTime_ <= Nanos(0))
        return left;
    // Those whose time has come: one, or those a late wake-up missed.
    const auto slots = static_cast<std::size_t>((now - start_) / characterTime_);
    // The check against nextDue() guarantees slots > sent_, so the unsigned difference cannot
    // wrap. With 1 ms characters, 2 sent and 5.5 ms gone, slots is 5 and up to 3 bytes go.
    return std::min(left, slots - sent_);
}

void Transmission::written(std::size_t count, Time at)
{
    sent_ = std::min(bytes_.size(), sent_ + count);
    lastWrite_ = at;
}

} // namespace sim
