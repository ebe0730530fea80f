// watch --line --mqtt: each module's reading of each poll published to
// PREFIX/LINE/MODULE (the object read --line --format json gives), retained, QoS 1;
// PREFIX/LINE/status "online", and "offline" at the end or as the broker's will.
#pragma once

#include "client/line/LineFile.h"
#include "client/line/LinePoll.h"
#include "client/records/mqtt/MqttPublisher.h"

#include <QString>

#include <functional>
#include <memory>

namespace cli {

class LineMqtt
{
public:
    // `note` says the broker's comings and goings on stderr.
    LineMqtt(const client::Line &line, mqtt::Publisher::Options options,
             std::function<void(const QString &)> note);
    ~LineMqtt();

    QString start(); // a problem in words, else empty
    void publish(const client::ModuleReading &reading);
    // What a row adds to its status while the broker is away: "; MQTT broker away
    // (12 queued, 3 dropped)", "; MQTT connecting (2 queued)" before the first
    // connection; empty while it is there.
    QString rowNote() const;
    bool away() const;
    int queued() const;
    qint64 dropped() const;
    // The end: "offline" published, what is queued sent within a bound, and a note.
    void finish();

    static QString StatusTopic(const mqtt::Target &target, const client::Line &line);
    static QString ModuleTopic(const mqtt::Target &target, const client::Line &line,
                               const client::LineModule &module);

private:
    const client::Line &m_line;
    mqtt::Publisher::Options m_options;
    std::function<void(const QString &)> m_note;
    std::unique_ptr<mqtt::Publisher> m_publisher;
    qint64 m_droppedNoted = 0;
};

} // namespace cli
