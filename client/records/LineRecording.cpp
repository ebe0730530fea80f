// Implements client/records/LineRecording.h: A line's readings as rows of its recording,
// and the recording's info lines.
#include "client/records/LineRecording.h"

namespace client {

// Turns a line's readings into rows that carry their module's name and station, and builds the
// info lines of such a recording from the line's link, its name and the chosen modules.
WatchRow RowOf(const Line &line, const ModuleReading &reading)
{
    const LineModule &m = line.modules.at(reading.module);
    WatchRow row(reading.time, reading);
    row.module = m.name;
    row.station = m.address;
    return row;
}

RecordingInfo RecordingInfoOf(const Line &line, const QList<int> &modules)
{
    RecordingInfo info = InfoOf(line.link);
    info.station.reset(); // each row names its own
    info.line = true;
    info.lineName = line.name;
    QList<int> chosen = modules;
    if (chosen.isEmpty()) {
        for (int i = 0; i < line.modules.size(); ++i)
            chosen << i;
    }
    for (int index : chosen) {
        const LineModule &m = line.modules.at(index);
        info.modules << m.name;
        QStringList tags { m.name };
        for (int c = 0; c < Channels; ++c) {
            if (!m.channels[c].tag.isEmpty())
                tags << QStringLiteral("%1=%2").arg(QString::number(c + 1), m.channels[c].tag);
        }
        // The list starts with the module's name, so a size of 1 means that no channel has a tag
        // and the module is named in info.modules alone.
        if (tags.size() > 1)
            info.tags << tags;
    }
    return info;
}

} // namespace client
