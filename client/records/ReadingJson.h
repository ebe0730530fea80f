// A module's reading of a line as one JSON object: what `read --line --format
// json` prints, `watch --line` prints per row and the MQTT messages carry.
#pragma once

#include "client/line/LineFile.h"
#include "client/line/LinePoll.h"

#include <QJsonObject>
#include <QJsonValue>

#include <optional>

namespace client {

// {"module", "station", "time", "status", "ok", "channels": [{"channel", "tag",
// "celsius", "ok", "alarm"}]}; channels empty when the module did not answer;
// "ok" false for a miss, a failed sensor or a crossed limit.
QJsonObject ReadingJson(const Line &line, const ModuleReading &reading);

// Degrees as a number (12.3), null for a failed sensor.
QJsonValue CelsiusJson(std::optional<qint16> tenths);

} // namespace client
