// The steady clock of the program's lines (see LineClock.h).
#include "client/link/LineClock.h"

#include <QElapsedTimer>
#include <QTimer>

namespace client {

namespace {

class SteadyClock;

class SteadyAlarm : public LineAlarm
{
public:
    SteadyAlarm(const SteadyClock &clock, std::function<void()> wake);
    void start(qint64 atUs) override;
    void stop() override { m_timer.stop(); }

private:
    void onTimeout();

    const SteadyClock &m_clock;
    std::function<void()> m_wake;
    QTimer m_timer;
    qint64 m_atUs = 0;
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
    // A timer counts whole milliseconds: it wakes at the last whole one before
    // the time, and the rest is waited in turns of the event loop.
    const qint64 left = atUs - m_clock.nowUs();
    m_timer.start(left <= 0 ? 0 : int(left / 1000));
}

void SteadyAlarm::onTimeout()
{
    if (m_clock.nowUs() < m_atUs) {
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
