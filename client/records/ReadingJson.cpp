// Implements client/records/ReadingJson.h.
#include "client/records/ReadingJson.h"

#include "client/base/Texts.h"

#include <QJsonArray>

namespace client {

// Builds the JSON object of one module's reading: CelsiusJson turns a channel's tenths into a
// number or null, and ReadingJson puts that beside the channel's tag and alarm and wraps the
// channels in the module's name, station, time and status.
QJsonValue CelsiusJson(std::optional<qint16> tenths)
{
    if (!tenths)
        return QJsonValue(QJsonValue::Null);
    return DegreesText(*tenths).toDouble();
}

QJsonObject ReadingJson(const Line &line, const ModuleReading &reading)
{
    const LineModule &m = line.modules.at(reading.module);
    QJsonArray channels;
    if (reading.error.ok()) {
        for (int c = 1; c <= Channels; ++c) {
            const auto &t = reading.values[c - 1];
            const QString alarm = AlarmName(reading.alarms[c - 1]);
            const QString &tag = m.channels[c - 1].tag;
            channels.append(QJsonObject {
                    { QStringLiteral("channel"), c },
                    { QStringLiteral("tag"), tag.isEmpty() ? QJsonValue() : QJsonValue(tag) },
                    { QStringLiteral("celsius"), CelsiusJson(t) },
                    { QStringLiteral("ok"), t.has_value() },
                    { QStringLiteral("alarm"),
                      alarm.isEmpty() ? QJsonValue() : QJsonValue(alarm) } });
        }
    }
    // Stricter than a channel's own "ok", which only tells that a value is there: a channel past
    // its limit has "ok" true and an alarm, yet makes the module's "ok" false.
    const bool ok = reading.error.ok() && !reading.sensorFailed() && !reading.alarmed();
    return QJsonObject { { QStringLiteral("module"), m.name },
                         { QStringLiteral("station"), m.address },
                         { QStringLiteral("time"), LocalIsoTime(reading.time) },
                         { QStringLiteral("status"), reading.status() },
                         { QStringLiteral("ok"), ok },
                         { QStringLiteral("channels"), channels } };
}

} // namespace client
