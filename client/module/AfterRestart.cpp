// Implements client/module/AfterRestart.h: what follows a restart of the module.
#include "client/module/AfterRestart.h"

#include "client/base/Items.h"
#include "client/module/ModuleClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <memory>

namespace client {

// The codes are checked before anything is filled in, so the caller gets a complete line or an
// error, never a half-changed one. Port, timeout and retries carry over from `now`.
Result<LineSettings> LineAfterRestart(const LineSettings &now, const ModuleConfig &config)
{
    const QList<qint32> rates = ModuleBaudRates();
    // The baud check also guards the lookup in rates further down, where the code is used as an
    // index.
    if (!Holds(Item::Baud, config.baudCode) || !Holds(Item::Parity, config.parityCode)
        || (config.stopBitsCode != 0 && config.stopBitsCode != 2)
        || !Holds(Item::Address, config.address))
        return Error(ErrorKind::BadInput,
                     QCoreApplication::translate(
                             "client::AfterRestart",
                             "the module's serial settings after the restart (baud %1, stop bits "
                             "%2, parity %3, station %4) are not ones a port opens at")
                             .arg(FormatValue(Item::Baud, config.baudCode),
                                  FormatValue(Item::StopBits, config.stopBitsCode),
                                  FormatValue(Item::Parity, config.parityCode),
                                  QString::number(config.address)));
    LineSettings next = now;
    next.baud = rates[config.baudCode];
    next.parity = ParityOfCode(config.parityCode);
    // Only codes 0 and 2 get past the check above: 0 gives one stop bit, 2 gives two.
    next.stopBits = config.stopBitsCode == 2 ? 2 : 1;
    next.address = config.address;
    return next;
}

namespace {

// Pauses between two tries: after a port that would not open, after no answer.
constexpr int OpenPauseMs = 200;
constexpr int AskPauseMs = 100;

// The state of one reconnect, shared by its tries. The pending timer or the read under way holds
// it, so it is freed once neither is left.
struct Reconnect
{
    ModuleClient *client;
    LineSettings next;
    std::function<void(Result<quint16>)> done;
    int budgetMs;
    QElapsedTimer timer;
    Error last;
    // Set by the returned stop function, and looked at when a try starts and when a read ends.
    bool stopped = false;
    bool finished = false;

    // Runs done at most once: finished is set before the call, so an end() reached from inside
    // done does nothing.
    void end(Result<quint16> result)
    {
        if (finished)
            return;
        finished = true;
        done(std::move(result));
    }
};

void Attempt(const std::shared_ptr<Reconnect> &r);

// Plans the next try, or ends with the last error if the pause would use up the budget. With 10000
// ms and a pause of 200, a failure at 9799 ms is tried again and one at 9800 ends. The budget is
// looked at between tries only, so a read already begun may run past it.
void Again(const std::shared_ptr<Reconnect> &r, int pauseMs)
{
    if (r->timer.elapsed() + pauseMs >= r->budgetMs) {
        r->end(r->last);
        return;
    }
    // The client is the timer's context: if it is deleted during the pause, the try is dropped and
    // done does not run.
    QTimer::singleShot(pauseMs, r->client, [r] { Attempt(r); });
}

void Attempt(const std::shared_ptr<Reconnect> &r)
{
    if (r->stopped) {
        r->end(Error(ErrorKind::Cancelled));
        return;
    }
    // A client that is already open is asked on the line it has; `next` counts only when the port
    // is opened here.
    if (!r->client->isOpen()) {
        r->last = r->client->open(r->next);
        if (!r->last.ok()) {
            Again(r, OpenPauseMs);
            return;
        }
    }
    r->client->read(Item::HardwareId, 0, [r](Result<quint16> id) {
        // An id that arrives wins over a stop: it is still handed on. A failed read after a stop
        // is reported as Cancelled, whatever its own error was.
        if (id.ok() || id.error.kind == ErrorKind::Cancelled || r->stopped) {
            r->end(r->stopped && !id.ok() ? Result<quint16>(Error(ErrorKind::Cancelled)) : id);
            return;
        }
        r->last = id.error;
        // After a port error the client is closed, so that the next try opens it afresh at `next`.
        // After other errors, such as no answer, it stays open and is just asked again.
        if (r->last.isPortError())
            r->client->close();
        Again(r, AskPauseMs);
    });
}

} // namespace

std::function<void()> ReconnectAfterRestart(ModuleClient &client, const LineSettings &next,
                                            std::function<void(Result<quint16>)> done, int budgetMs)
{
    auto r = std::make_shared<Reconnect>();
    r->client = &client;
    r->next = next;
    r->done = std::move(done);
    r->budgetMs = budgetMs;
    r->last = Error(ErrorKind::Timeout);
    r->timer.start();
    // The first try starts inside this call. If the port does not open and the budget is 200 ms or
    // less, done has run before the stop function is returned.
    Attempt(r);
    // Held weakly, so a kept stop function does not keep the state alive, and calling it after the
    // end does nothing.
    return [weak = std::weak_ptr<Reconnect>(r)] {
        if (const auto r = weak.lock())
            r->stopped = true;
    };
}

} // namespace client
