// The pace of every watch (see PollPacer.h).
#include "client/line/PollPacer.h"

#include <algorithm>

namespace client {

void PollTally::add(const PollOutcome &outcome)
{
    ++polls;
    if (!outcome.isAnswered()) {
        ++misses;
        lastError = outcome.error;
    } else if (outcome.sensorFailed() || outcome.alarmed()) {
        ++flagged;
    }
}

PollPacer::PollPacer(std::function<void()> round, std::function<void(End)> ended,
                     LineClock &clock)
    : m_clock(clock)
    , m_round(std::move(round))
    , m_ended(std::move(ended))
    , m_alarm(clock.alarm([this] {
        if (m_state == State::Waiting)
            begin();
    }))
{
}

PollPacer::~PollPacer() = default;

void PollPacer::start(const Plan &plan, bool portSeen)
{
    if (m_state == State::InRound) {
        m_restart = std::pair(plan, portSeen);
        m_stopping = true;
        return;
    }
    m_alarm->stop();
    m_plan = plan;
    m_plan.intervalUs = std::max<qint64>(0, plan.intervalUs);
    m_stopping = false;
    m_portSeen = portSeen;
    m_rounds = 0;
    m_paced = false;
    m_startUs = m_gridUs = m_roundStartUs = m_clock.nowUs();
    m_state = State::Waiting;
    if (m_plan.firstWithinStart)
        begin();
    else
        m_alarm->start(m_startUs);
}

void PollPacer::stop()
{
    m_restart.reset();
    if (m_state == State::Waiting)
        finish(End::Stopped);
    else if (m_state == State::InRound)
        m_stopping = true;
}

bool PollPacer::running() const
{
    return m_restart || (m_state != State::Idle && !m_stopping);
}

void PollPacer::setInterval(qint64 intervalUs)
{
    m_plan.intervalUs = std::max<qint64>(0, intervalUs);
    m_gridUs = m_roundStartUs;
    if (m_state == State::Waiting)
        roundEnded(m_paced, false);
}

void PollPacer::polled(bool portFault)
{
    if (m_state != State::InRound)
        return;
    m_portSeen = true;
    ++m_rounds;
    roundEnded(portFault, true);
}

PollPacer::NoPort PollPacer::portMissing(const Error &error)
{
    if (m_state != State::InRound)
        return NoPort::Awaited;
    if (!m_portSeen && error.kind == ErrorKind::PortNotFound && m_plan.waitPortUs
        && m_clock.nowUs() - m_startUs >= *m_plan.waitPortUs) {
        finish(End::PortNeverCame);
        return NoPort::GaveUp;
    }
    const NoPort what = m_portSeen ? NoPort::MissedPoll : NoPort::Awaited;
    if (m_portSeen)
        ++m_rounds;
    // What the caller does with this round comes before the next one.
    roundEnded(true, false);
    return what;
}

void PollPacer::begin()
{
    const qint64 now = m_clock.nowUs();
    if (m_plan.durationUs && now - m_startUs >= *m_plan.durationUs) {
        finish(End::Duration);
        return;
    }
    m_state = State::InRound;
    m_roundStartUs = now;
    ++m_inRoundCall;
    m_round();
    --m_inRoundCall;
}

void PollPacer::roundEnded(bool paced, bool mayBeginNow)
{
    m_state = State::Waiting;
    m_paced = paced;
    if (m_restart) {
        const auto [plan, seen] = *m_restart;
        m_restart.reset();
        finish(End::Stopped);
        start(plan, seen);
        return;
    }
    if (m_stopping) {
        finish(End::Stopped);
        return;
    }
    if (m_plan.count && m_rounds >= *m_plan.count) {
        finish(End::Count);
        return;
    }
    const qint64 now = m_clock.nowUs();
    qint64 at = nextRoundUs(paced);
    if (m_plan.durationUs) {
        const qint64 end = m_startUs + *m_plan.durationUs;
        if (now >= end) {
            finish(End::Duration);
            return;
        }
        at = std::min(at, end);
    }
    // Not from inside a round (a round that ended at once would begin the next
    // one within itself, and so on).
    if (at <= now && mayBeginNow && m_inRoundCall == 0)
        begin();
    else
        m_alarm->start(at);
}

qint64 PollPacer::nextRoundUs(bool paced) const
{
    const qint64 start = m_roundStartUs;
    const qint64 now = m_clock.nowUs();
    const qint64 earliest = paced ? std::max(now, start + ReopenPaceUs) : now;
    qint64 at = earliest;
    const qint64 interval = m_plan.intervalUs;
    if (interval > 0) {
        // The first point of the grid after the round's start and not before
        // the earliest: a late round skips the points it missed, never bunching
        // the next rounds to catch up, and the grid stays where it was.
        const qint64 after = std::max(start + 1, earliest) - m_gridUs;
        at = m_gridUs + (after + interval - 1) / interval * interval;
    }
    // A port not there yet is tried once more when its wait runs out.
    if (!m_portSeen && m_plan.waitPortUs) {
        const qint64 deadline = m_startUs + *m_plan.waitPortUs;
        if (deadline > start)
            at = std::min(at, std::max(deadline, now));
    }
    return at;
}

void PollPacer::finish(End end)
{
    m_alarm->stop();
    m_state = State::Idle;
    m_stopping = false;
    if (m_ended)
        m_ended(end);
}

} // namespace client
