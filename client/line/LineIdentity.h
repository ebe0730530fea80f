// Which module answers at a planned station: where the line file holds a module's
// hardware id, the module shows it when the port or link is (re)opened and when it
// answers again after a silence, before its values count as the planned module's.
// A pulled adapter whose device name came back on another line is then another
// line's modules, said as such, never polled as if they were this line's.
#pragma once

#include "client/base/ClientError.h"
#include "client/line/LineFile.h"
#include "client/line/LinePoll.h"

#include <QSet>

namespace client {

class LineIdentity
{
public:
    // Every module with a hardware id in the file is to show it.
    void opened(const Line &line);
    // A module that did not answer is to show it again when it answers.
    void update(const Line &line, const ModuleReading &reading);
    bool mustShow(int module) const { return m_pending.contains(module); }

    // The id the module at the planned station answered with: OtherModule when
    // another module is in the planned one's place. The planned one shows no more
    // until it is silent again; another one shows at every poll.
    Error shown(const Line &line, int module, quint16 id);

private:
    QSet<int> m_pending;
};

} // namespace client
