// Implements client/line/LoopCheck.h: A loop check.
#include "client/line/LoopCheck.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <memory>

namespace client {

std::optional<LoopMove> MovedChannel(const Temperatures &before, const Temperatures &now,
                                     double rise)
{
    std::optional<LoopMove> best;
    for (int i = 0; i < Channels; ++i) {
        // A channel without a value at either end has no difference to take, so a sensor that
        // fails or recovers during the watch is not reported as moved.
        if (!before[i] || !now[i])
            continue;
        // Values are in tenths: 231 before and 226 now give -0.5 degrees, which meets a rise of
        // 0.5 because the size is compared without its sign.
        const double change = (*now[i] - *before[i]) / 10.0;
        // Tenths meet a rise in degrees: 0.5 is five tenths, not a float's hair less.
        if (std::fabs(change) + 1e-9 < rise)
            continue;
        // The comparison is strict, so on a tie the lower channel stays: +0.8 on channel 3 and
        // -0.8 on channel 7 report channel 3.
        if (!best || std::fabs(change) > std::fabs(best->change))
            best = LoopMove { i + 1, change };
    }
    return best;
}

std::function<void()> WatchForMove(ModuleClient &client, double rise, int withinMs,
                                   int intervalMs, std::function<void(const Temperatures &)> started,
                                   Callback<LoopWatchResult> done)
{
    // Kept alive by whichever request or timer is pending; the stored poll function and the
    // returned stop function hold it only weakly.
    struct State
    {
        LoopWatchResult result;
        QElapsedTimer clock;
        bool stopped = false;
        bool finished = false;
        std::function<void()> poll;
        Callback<LoopWatchResult> done;
        void finish(Result<LoopWatchResult> r)
        {
            // Lets done be called once at most. Clearing poll also keeps a timer that fires later
            // from starting another read.
            if (finished)
                return;
            finished = true;
            poll = nullptr;
            auto d = std::move(done);
            d(std::move(r));
        }
    };
    auto state = std::make_shared<State>();
    state->done = std::move(done);
    QPointer<ModuleClient> guard(&client);
    std::weak_ptr<State> weak = state;
    state->poll = [guard, weak, rise, withinMs, intervalMs, started]() {
        const auto s = weak.lock();
        if (!s || !guard)
            return;
        guard->readTemperatures([s, guard, rise, withinMs, intervalMs,
                                 started](Result<Temperatures> r) {
            // The stop function only sets a flag, so done hears Cancelled when the pending answer
            // or timer comes, not inside the stop call. The flag is tested first, so a move in
            // that last answer is dropped.
            if (s->stopped)
                return s->finish(Error(ErrorKind::Cancelled));
            if (!r.ok())
                return s->finish(r.error);
            // A clock not yet started marks the first reading, which becomes the reference. The
            // time allowed therefore runs from the first answer, not from the call.
            if (!s->clock.isValid()) {
                s->result.before = r.value;
                s->clock.start();
                if (started)
                    started(r.value);
            } else if (const auto move = MovedChannel(s->result.before, r.value, rise)) {
                // The move is looked for before the time is, so a move in a reading that arrives
                // after the limit still counts.
                s->result.move = move;
                return s->finish(s->result);
            } else if (s->clock.elapsed() >= withinMs) {
                // Running out of time is a success with an empty move, not an error. With 30000 ms
                // allowed, a reading at 29900 is followed by one more before the watch ends.
                return s->finish(s->result);
            }
            // The interval starts when an answer has come, so two reads of this watch never
            // overlap, and a slow answer stretches the cycle. With the client as context, the
            // timer does not fire once the client is destroyed.
            QTimer::singleShot(intervalMs, guard.data(), [s] {
                if (s->stopped)
                    return s->finish(Error(ErrorKind::Cancelled));
                if (s->poll)
                    s->poll();
            });
        });
    };
    state->poll();
    return [weak] {
        if (const auto s = weak.lock())
            s->stopped = true;
    };
}

LoopCheck JudgeLoopCheck(const LineModule &module, std::optional<int> expected,
                         std::optional<bool> typeAsPlanned, const LoopWatchResult &watch)
{
    LoopCheck lc;
    lc.module = module.name;
    lc.expected = expected;
    lc.typeAsPlanned = typeAsPlanned;
    if (expected) {
        // Channels count from 1 and the array from 0, so expected must lie within 1..20 when it is
        // given.
        const LineChannel &planned = module.channels[*expected - 1];
        // Without a planned limit withinRange stays empty. With one, a first reading from a failed
        // sensor counts as out of range; it is tested separately because AlarmOf() gives None for
        // it.
        if (planned.low || planned.high)
            lc.withinRange = watch.before[*expected - 1]
                    && AlarmOf(planned, watch.before[*expected - 1]) == Alarm::None;
    }
    if (watch.move) {
        lc.seen = watch.move->channel;
        lc.change = watch.move->change;
    }
    // An unknown type or range does not fail the check. Expected 5 and seen 7 fails, while seen 7
    // with nothing expected passes.
    lc.passed = lc.seen && (!expected || lc.seen == expected) && lc.typeAsPlanned.value_or(true)
            && lc.withinRange.value_or(true);
    return lc;
}

RecordEvent LoopCheckedEvent(const LoopCheck &check)
{
    const auto channel = [](const std::optional<int> &c, const char *none) {
        return c ? QStringLiteral("CH%1").arg(*c) : QString::fromLatin1(none);
    };
    // The event's channel is the expected one, else the one seen, else 0. Expected 5 with no move
    // gives channel 5, "fail" and "expected CH5, seen none".
    return RecordEvent { QDateTime::currentDateTime(),
                         check.module,
                         check.expected.value_or(check.seen.value_or(0)),
                         QStringLiteral("loop-checked"),
                         {},
                         {},
                         check.passed ? QStringLiteral("pass") : QStringLiteral("fail"),
                         QStringLiteral("expected %1, seen %2")
                                 .arg(channel(check.expected, "-"), channel(check.seen, "none")) };
}

} // namespace client
