// A line's readings as rows of its recording, and the recording's info lines.
#pragma once

#include "client/line/LinePoll.h"
#include "client/records/WatchCsv.h"

namespace client {

// The reading as a row of a line's recording.
WatchRow RowOf(const Line &line, const ModuleReading &reading);
// The info lines of a line's recording: its name, port and the chosen modules'
// tags (`modules` as for ReadLine: all when empty).
RecordingInfo RecordingInfoOf(const Line &line, const QList<int> &modules);

} // namespace client
