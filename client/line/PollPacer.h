// The pace of every watch, the command line's and the windows': rounds of polls
// on a fixed grid of the interval, a port not there yet awaited for a time, a
// lost one tried again no faster than a pace, and the end by a count of rounds, a
// duration or a stop; and the tally of what the polls came to. It runs on a
// line clock, so that a test holds its time still.
#pragma once

#include "client/base/ClientError.h"
#include "client/link/LineClock.h"
#include "client/line/PollOutcome.h"

#include <functional>
#include <memory>
#include <optional>

namespace client {

// What a watch's polls came to (of one module, or of all).
struct PollTally
{
    int polls = 0;
    int misses = 0;
    int flagged = 0; // answered, with a failed sensor or a value beyond a limit
    Error lastError; // of the last poll not answered

    void add(const PollOutcome &outcome);
    int answered() const { return polls - misses; }
};

class PollPacer
{
public:
    struct Plan
    {
        qint64 intervalUs = 1000000; // from the start of a round to the next; 0: back to back
        std::optional<int> count; // rounds, then the end
        std::optional<qint64> durationUs; // from the start, then the end
        // A port not there at the start is awaited so long, then the end; none:
        // for ever. Once the port has been there, its losses are waited out.
        std::optional<qint64> waitPortUs;
        // The first round within start, not from the event loop: a window's
        // start is on the line when it returns.
        bool firstWithinStart = false;
    };
    enum class End { Stopped, Count, Duration, PortNeverCame };
    // What a round without its port was.
    enum class NoPort {
        MissedPoll, // the port had been there: a poll missed, counted as a round
        Awaited, // not there yet: a wait, no round
        GaveUp, // not there within the wait: the end
    };

    // Away from a port that went, attempts to open it come no faster than this.
    static constexpr qint64 ReopenPaceUs = 250000;

    // `round` begins a round; every round ends with one call of polled or
    // portMissing, at once or later. `ended` hears the end of each start.
    explicit PollPacer(std::function<void()> round, std::function<void(End)> ended = {},
                       LineClock &clock = SteadyLineClock());
    ~PollPacer();
    PollPacer(const PollPacer &) = delete;
    PollPacer &operator=(const PollPacer &) = delete;

    // The first round at once, from the event loop (several watches started
    // together begin together) unless the plan says within. `portSeen`: the
    // port is open already. A round of an earlier start still under way ends
    // first (it counts for none).
    void start(const Plan &plan, bool portSeen = false);
    // The end: at once when between rounds, else when the round under way ends.
    void stop();
    // From the next round on; the grid then runs from the last round's start.
    void setInterval(qint64 intervalUs);

    // The round polled; `portFault`: the port went meanwhile (it is opened
    // again, at the reopen pace). Back to back, the next round begins before
    // this returns, so that what is done with this one overlaps it.
    void polled(bool portFault = false);
    // The round found no port (`error` says why); the next is paced.
    NoPort portMissing(const Error &error);

    bool running() const; // started, neither stopped nor ended
    bool inRound() const { return m_state == State::InRound; }
    bool portSeen() const { return m_portSeen; }
    int rounds() const { return m_rounds; } // counted ones
    qint64 roundStartUs() const { return m_roundStartUs; }
    qint64 intervalUs() const { return m_plan.intervalUs; }

private:
    enum class State { Idle, Waiting, InRound };

    void begin();
    void roundEnded(bool paced, bool mayBeginNow);
    qint64 nextRoundUs(bool paced) const;
    void finish(End end);

    LineClock &m_clock;
    std::function<void()> m_round;
    std::function<void(End)> m_ended;
    std::unique_ptr<LineAlarm> m_alarm;
    Plan m_plan;
    State m_state = State::Idle;
    bool m_stopping = false;
    std::optional<std::pair<Plan, bool>> m_restart; // a start while a round ends
    bool m_paced = false; // the last round lost its port
    bool m_portSeen = false;
    int m_rounds = 0;
    int m_inRoundCall = 0; // round() is running: the next one waits for the event loop
    qint64 m_startUs = 0;
    qint64 m_gridUs = 0; // the grid's origin
    qint64 m_roundStartUs = 0;
};

} // namespace client
