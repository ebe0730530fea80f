// A line's readings to an MQTT broker, for watch --line --mqtt and the line
// window alike: each module's reading of each poll published to
// PREFIX/LINE/MODULE (the object ReadingJson gives), retained, QoS 1;
// PREFIX/LINE/status "online", and "offline" at the end or as the broker's will.
#pragma once

#include "client/line/LineFile.h"
#include "client/line/LinePoll.h"
#include "client/records/mqtt/MqttPublisher.h"

#include <QString>

#include <functional>
#include <memory>

namespace client {

class LineMqtt
{
public:
    // `line` is read at each publish (it outlives this); `note` hears the
    // broker's comings and goings in words.
    LineMqtt(const Line &line, mqtt::Publisher::Options options,
             std::function<void(const QString &)> note);
    ~LineMqtt();

    // Connects; a problem in words, else empty. What was published before waits
    // in the queue.
    QString start();
    void publish(const ModuleReading &reading);
    // What a row adds to its status while the broker is away: "; MQTT broker away
    // (12 queued, 3 dropped)", "; MQTT connecting (2 queued)" before the first
    // connection; empty while it is there.
    QString rowNote() const;
    bool away() const;
    // Not connected, and no attempt has failed yet.
    bool connecting() const;
    int queued() const;
    qint64 dropped() const;
    qint64 acknowledged() const;
    // Why the broker is away, in words.
    QString reason() const;
    const mqtt::Publisher::Options &options() const { return m_options; }
    // The end: "offline" published, what is queued sent within a bound, and a note.
    void finish();
    // The same end without waiting for the broker: `done` runs once it is over
    // (what is queued acknowledged, or the bound passed). This object may be
    // deleted from `done` only through the event loop.
    void finishLater(std::function<void()> done);

    static QString StatusTopic(const mqtt::Target &target, const Line &line);
    static QString ModuleTopic(const mqtt::Target &target, const Line &line,
                               const LineModule &module);

private:
    void noteEnd(int left);

    const Line &m_line;
    mqtt::Publisher::Options m_options;
    std::function<void(const QString &)> m_note;
    std::unique_ptr<mqtt::Publisher> m_publisher;
    qint64 m_droppedNoted = 0;
};

} // namespace client
