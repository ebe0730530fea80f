// Implements client/line/LineEvents.h: what happens on a line as its polls see it.
#include "client/line/LineEvents.h"

#include "client/base/Items.h"

namespace client {

// Turns the readings of a line's polls into record events by comparing each with the state kept
// from that module's earlier ones. States are kept by the module's position in the line, so
// readings must come in order of time, and a position must go on meaning the same module. A
// reading with an error ends after the module's own events, leaving the sensor and limit states as
// the last answer left them.
QList<RecordEvent> LineEvents::update(const Line &line, const ModuleReading &reading)
{
    QList<RecordEvent> out;
    if (reading.error.kind == ErrorKind::Cancelled || reading.module < 0
        || reading.module >= line.modules.size())
        return out;
    const LineModule &m = line.modules.at(reading.module);
    // A module not seen yet counts as answering with every sensor well.
    State &was = m_states[reading.module];
    const auto event = [&](int channel, const char *kind, QString item = {}, QString to = {},
                           QString detail = {}) {
        out << RecordEvent { reading.time, m.name, channel, QString::fromLatin1(kind),
                             std::move(item), {}, std::move(to), std::move(detail) };
    };
    // An unset was.other differs from any id, so the first sighting is an event. It is updated
    // only afterwards, since this comparison needs the old value.
    if (reading.otherModule && m.hardwareId && was.other != reading.otherModule)
        out << RecordEvent { reading.time,
                             m.name,
                             0,
                             QStringLiteral("another module"),
                             QStringLiteral("hardware-id"),
                             FormatValue(Item::HardwareId, *m.hardwareId),
                             FormatValue(Item::HardwareId, *reading.otherModule),
                             {} };
    if (reading.otherModule)
        was.other = reading.otherModule;
    if (!reading.error.ok()) {
        // Only the change is an event: three failed polls in a row give one "module lost".
        if (was.answered)
            event(0, "module lost", {}, {}, reading.error.status());
        was.answered = false;
        return out;
    }
    if (!was.answered)
        event(0, "module back");
    // Forgotten on a good answer, so the same other module is reported again if it returns.
    was.other.reset();
    was.answered = true;
    for (int i = 0; i < Channels; ++i) {
        const bool failed = !reading.values[i];
        if (failed != was.failed[i])
            event(i + 1, failed ? "sensor failed" : "sensor repaired");
        was.failed[i] = failed;
        // A failed sensor holds no limit either way: its limit state stays as it was
        // until it reads again.
        if (failed)
            continue;
        const Alarm alarm = reading.alarms[i];
        // Going from Low straight to High gives one "limit crossed" for High and no "limit back"
        // between.
        if (alarm != was.alarms[i]) {
            if (alarm == Alarm::None)
                event(i + 1, "limit back", AlarmName(was.alarms[i]));
            else
                event(i + 1, "limit crossed", AlarmName(alarm), DegreesText(*reading.values[i]));
        }
        was.alarms[i] = alarm;
    }
    return out;
}

} // namespace client
