// Reading a whole line: every module's 20 temperatures, one module after another
// at its own station on the one port, with the channels' limits applied.
#pragma once

#include "client/line/LineFile.h"
#include "client/line/PollOutcome.h"
#include "client/module/ModuleClient.h"

#include <QDateTime>
#include <QList>

#include <functional>
#include <optional>

namespace client {

class LineIdentity;

// One module's poll in a round: its outcome (error ok: `values` are the
// module's answer to this request, `alarms` the limits they cross), the module
// and the time. status() is the recording's status cell.
struct ModuleReading : PollOutcome
{
    int module = -1; // position in Line::modules
    QDateTime time; // when the answer came (or the request failed)
    // Another module answered at this one's station, with this hardware id (the
    // error is then OtherModule, and no values are the planned module's).
    std::optional<quint16> otherModule;
};

// The reading of one answer to a read of the module's temperatures.
ModuleReading MakeReading(const LineModule &module, int index, const Result<Temperatures> &r,
                          const QDateTime &time);

// Reads `modules` (positions in line.modules; all when empty) once, in order, on
// `client`, which is open at the line's link. A module that does not answer gets
// its error and the others are read on; `each` hears every reading as it comes
// and `done` all of them at the end. The function returned ends the round before
// its next module (and cancels the client's request on the line); so does a
// request cancelled by another hand.
// With `identity` (which outlives the round), a module that is to show its
// hardware id shows it first: another id is a reading of another module (no
// values), and a module that does not answer is to show it again.
std::function<void()> ReadLine(ModuleClient &client, const Line &line, QList<int> modules,
              std::function<void(const ModuleReading &)> each,
              std::function<void(QList<ModuleReading>)> done,
              LineIdentity *identity = nullptr);

} // namespace client
