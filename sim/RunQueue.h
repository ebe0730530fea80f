// How long this thread has waited, ready to run, for the processor: on a loaded
// machine the simulator is woken for a request on time but runs only later,
// and the time it stood in the run queue is the time by which it reads the
// request late, which it takes back off the request's arrival.
#pragma once

#include <chrono>
#include <optional>

namespace sim {

class RunQueueClock
{
public:
    RunQueueClock();
    ~RunQueueClock();
    RunQueueClock(const RunQueueClock &) = delete;
    RunQueueClock &operator=(const RunQueueClock &) = delete;

    // The thread's total wait in the run queue since it started; none where
    // the system does not tell (not Linux, or a kernel without scheduler
    // statistics).
    std::optional<std::chrono::nanoseconds> waited() const;

private:
    int fd_ = -1;
};

// When a wait that ended at `now` was ended, from the run-queue waits read
// before and after it: a request counts from when the simulator was woken for
// it, not from when it ran, as a loaded machine keeps a woken task waiting for
// whole milliseconds, which a module on its own line never does. Woken by its
// timeout (`wake`, less `early`) instead, it cannot tell when a request came
// meanwhile, and counts it from now.
std::chrono::steady_clock::time_point
wokenAt(std::chrono::steady_clock::time_point now, std::optional<std::chrono::nanoseconds> before,
        std::optional<std::chrono::nanoseconds> after,
        std::optional<std::chrono::steady_clock::time_point> wake, std::chrono::nanoseconds early);

// Asks the scheduler for short turns on the processor (`slice`), so that when
// woken the thread takes the processor from a task that has long run rather
// than wait for that task's turn to end. Where the system has no such request
// (before Linux 6.12), nothing changes; returns whether it was granted.
bool askForShortTurns(std::chrono::nanoseconds slice);

} // namespace sim
