// What happens on a line as its polls see it: a module lost and back, a sensor
// failed and repaired, a limit crossed and back, another module at a module's
// station, as events of the line's record.
#pragma once

#include "client/line/LinePoll.h"
#include "client/line/Record.h"

#include <QHash>
#include <QList>

#include <array>
#include <optional>

namespace client {

class LineEvents
{
public:
    // The events this reading brings against the module's last one. A module's
    // first reading brings only what is wrong: no answer, a failed sensor, a limit
    // crossed. A cancelled request brings nothing. Another module at the station
    // is said once for each other hardware id, until the planned one answers.
    QList<RecordEvent> update(const Line &line, const ModuleReading &reading);

private:
    struct State
    {
        bool answered = true;
        std::array<bool, Channels> failed {};
        std::array<Alarm, Channels> alarms {};
        std::optional<quint16> other; // the other module last said
    };
    QHash<int, State> m_states;
};

} // namespace client
