// The plan against the module: what a line file plans for one of its modules
// (station, rate, format, hardware id, and per channel input type, offset and
// error output) compared with what the module holds.
#pragma once

#include "client/base/ClientError.h"
#include "client/line/LineFile.h"
#include "client/module/ModuleConfig.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace client {

class ModuleClient;

// One item where the module is not as planned, as people read both values.
struct PlanDifference
{
    QString item; // "station", "baud", "parity", "stop-bits", "hardware-id", "input-type",
                  // "offset", "error-output": never translated
    int channel = 0; // 1..20 for a channel's item
    QString planned;
    QString found;

    bool operator==(const PlanDifference &) const = default;
};

// The item and channel as a line reads them: "CH3 input-type", "baud".
QString DifferenceItemText(const PlanDifference &d);

// What the plan holds against the module; the link is the line file's own.
QList<PlanDifference> ComparePlan(const LineSettings &link, const LineModule &planned,
                                  const ModuleConfig &found);

struct ModuleCheck
{
    int module = -1; // position in the line's modules
    Error error; // not ok: the module did not answer as it should
    std::optional<ModuleConfig> found;
    QList<PlanDifference> differences;

    bool asPlanned() const { return error.ok() && differences.isEmpty(); }
    // Another module in a planned one's place: it answers at the planned station
    // with every planned value, and only its hardware id is another.
    bool swapped() const
    {
        return error.ok() && differences.size() == 1
                && differences.first().item == QLatin1String("hardware-id");
    }
};

// Reads each of the line's `modules` at its station in turn and compares it with
// its plan; done gets one result per module, in that order. The function returned
// ends it before its next module (the request on the line cancelled), as does a
// request cancelled by another hand; done then has the modules read so far.
std::function<void()> CheckModules(ModuleClient &client, const Line &line,
                                   const QList<int> &modules,
                                   std::function<void(QList<ModuleCheck>)> done);

} // namespace client
