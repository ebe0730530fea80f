// The steady clock of the program's lines (see LineClock.h).
#include "client/link/LineClock.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

namespace client {

namespace {

// Turns of the event loop after an alarm's time before it wakes.
constexpr int TurnsPastDeadline = 2;
// Spent turning the event loop before the time, rather than asleep.
constexpr qint64 SpinUs = 300;

class SteadyClock;

class SteadyAlarm : public LineAlarm
{
public:
    SteadyAlarm(const SteadyClock &clock, std::function<void()> wake);
    void start(qint64 atUs) override;
    void stop() override { m_timer.stop(); }

private:
    void onTimeout();
    void sleepUntilDue();

    const SteadyClock &m_clock;
    std::function<void()> m_wake;
    QTimer m_timer;
    qint64 m_atUs = 0;
    int m_turns = 0; // of the event loop since the time passed
};

class SteadyClock : public LineClock
{
public:
    SteadyClock() { m_clock.start(); }
    qint64 nowUs() const override { return m_clock.nsecsElapsed() / 1000; }
    std::unique_ptr<LineAlarm> alarm(std::function<void()> wake) override
    {
        return std::make_unique<SteadyAlarm>(*this, std::move(wake));
    }

private:
    QElapsedTimer m_clock;
};

SteadyAlarm::SteadyAlarm(const SteadyClock &clock, std::function<void()> wake)
    : m_clock(clock)
    , m_wake(std::move(wake))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { onTimeout(); });
}

void SteadyAlarm::start(qint64 atUs)
{
    m_atUs = atUs;
    m_turns = 0;
    sleepUntilDue();
}

void SteadyAlarm::sleepUntilDue()
{
    // A timer counts whole milliseconds: it wakes at the last whole one before
    // the spin, and the rest is waited in turns of the event loop, which let
    // others run (a module simulated on this machine, say).
    const qint64 left = m_atUs - m_clock.nowUs();
    if (left > SpinUs + 1000) {
        m_timer.start(int((left - SpinUs) / 1000));
        return;
    }
    if (left > 0)
        QThread::yieldCurrentThread();
    m_timer.start(0);
}

void SteadyAlarm::onTimeout()
{
    if (m_clock.nowUs() < m_atUs)
        return sleepUntilDue();
    if (m_turns++ < TurnsPastDeadline) {
        m_timer.start(0);
        return;
    }
    m_wake();
}

} // namespace

LineClock &SteadyLineClock()
{
    static SteadyClock clock;
    return clock;
}

} // namespace client
