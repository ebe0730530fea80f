// The thread's run-queue wait, from Linux's scheduler statistics.
#include "sim/RunQueue.h"

#include <cstdlib>

#if defined(__linux__)
#include <fcntl.h>
#include <cstdint>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace sim {

#if defined(__linux__)
namespace {

// The kernel's sched_attr, its first version: the C library declares none, and
// the kernel's header clashes with <sched.h>.
struct SchedAttr
{
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime;
    std::uint64_t deadline;
    std::uint64_t period;
};

} // namespace
#endif

RunQueueClock::RunQueueClock()
{
#if defined(__linux__)
    // The thread that makes it: the one that runs the loop. Kept open, so that
    // a reading costs one read, not an open.
    fd_ = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
#endif
}

RunQueueClock::~RunQueueClock()
{
#if defined(__linux__)
    if (fd_ >= 0)
        ::close(fd_);
#endif
}

std::optional<std::chrono::nanoseconds> RunQueueClock::waited() const
{
#if defined(__linux__)
    if (fd_ < 0)
        return std::nullopt;
    // Three numbers: time on the processor, time waited in the run queue (both
    // in ns), and the times it ran.
    char buf[96];
    const ssize_t n = ::pread(fd_, buf, sizeof buf - 1, 0);
    if (n <= 0)
        return std::nullopt;
    buf[n] = '\0';
    char *end = nullptr;
    std::strtoull(buf, &end, 10);
    if (end == buf)
        return std::nullopt;
    char *second = end;
    const unsigned long long wait = std::strtoull(second, &end, 10);
    if (end == second)
        return std::nullopt;
    return std::chrono::nanoseconds(static_cast<long long>(wait));
#else
    return std::nullopt;
#endif
}

std::chrono::steady_clock::time_point
wokenAt(std::chrono::steady_clock::time_point now, std::optional<std::chrono::nanoseconds> before,
        std::optional<std::chrono::nanoseconds> after,
        std::optional<std::chrono::steady_clock::time_point> wake, std::chrono::nanoseconds early)
{
    if (!before || !after || *after <= *before)
        return now;
    const auto woken = now - (*after - *before);
    if (wake && woken >= *wake - early)
        return now;
    return woken;
}

bool askForShortTurns(std::chrono::nanoseconds slice)
{
#if defined(__linux__) && defined(SYS_sched_setattr)
    // The normal policy at the normal priority, with the slice in place of the
    // scheduler's default: no privilege is needed for it.
    SchedAttr attr {};
    attr.size = sizeof attr;
    attr.policy = SCHED_OTHER;
    attr.runtime = static_cast<std::uint64_t>(slice.count());
    return ::syscall(SYS_sched_setattr, 0, &attr, 0U) == 0;
#else
    (void)slice;
    return false;
#endif
}

} // namespace sim
