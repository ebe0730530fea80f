// The time a line's timing rules are judged by: monotonic microseconds, and
// alarms that wake at a time on it. The program runs on the steady clock and Qt
// timers; a test runs on a clock it moves itself, so that a rule is held to the
// microsecond without waiting.
#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

namespace client {

class LineAlarm
{
public:
    virtual ~LineAlarm() = default;
    // Wakes once, from the event loop, when the clock reads atUs or later (at
    // once from the event loop for a time passed); a new start replaces the last.
    virtual void start(qint64 atUs) = 0;
    virtual void stop() = 0;
};

class LineClock
{
public:
    virtual ~LineClock() = default;
    virtual qint64 nowUs() const = 0;
    virtual std::unique_ptr<LineAlarm> alarm(std::function<void()> wake) = 0;
};

// The process's steady clock. Its alarms count a time as passed only once the
// event loop has turned twice more after it: a loaded PC can wake for a timer
// before it has read the bytes that came meanwhile, and a turn of the loop may
// run its timers before it reads; those turns read what the driver holds.
// A timer wakes in whole milliseconds, and late: an alarm sleeps until shortly
// before its time and turns the event loop for the rest.
LineClock &SteadyLineClock();

} // namespace client
