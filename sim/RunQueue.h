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

// Asks the scheduler for short turns on the processor (`slice`), so that when
// woken the thread takes the processor from a task that has long run rather
// than wait for that task's turn to end. Where the system has no such request
// (before Linux 6.12), nothing changes; returns whether it was granted.
bool askForShortTurns(std::chrono::nanoseconds slice);

} // namespace sim
