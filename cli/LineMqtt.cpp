/*
 * Publishes a line's readings to an MQTT broker and tells the user, through the note callback, how
 * the connection fares. start() creates the publisher and ties its connection signal to that
 * callback; publishing, the counters, the row note and finish() all go through this publisher, so
 * start() has to come before them. The topics are built the same way for status and modules, from
 * the target's prefix and the names in the line. The command line's MQTT options are also checked
 * here and handed to the watch plan.
 */
#include "cli/LineMqtt.h"

#include "cli/LineOutput.h"
#include "cli/Session.h"

#include <QCoreApplication>
#include <QJsonDocument>

namespace cli {

namespace {

QString Tr(const char *text)
{
    return QCoreApplication::translate("Cli", text);
}

// A clean end waits this long for the broker to take what is queued.
constexpr int FinishWaitMs = 3000;

// The prefix goes in as it stands and may hold several levels of its own; only the levels pass
// through TopicLevel. An empty prefix is left out so that the topic does not begin with a slash:
// "plant", "L1" and "M1" give "plant/L1/M1", no prefix gives "L1/M1" (names that TopicLevel leaves
// as they are).
QString Join(const QString &prefix, const QStringList &levels)
{
    QStringList all;
    if (!prefix.isEmpty())
        all << prefix;
    for (const QString &l : levels)
        all << mqtt::TopicLevel(l);
    return all.join(QLatin1Char('/'));
}

} // namespace

// The line is kept by reference, so it must outlive this object.
LineMqtt::LineMqtt(const client::Line &line, mqtt::Publisher::Options options,
                   std::function<void(const QString &)> note)
    : m_line(line)
    , m_options(std::move(options))
    , m_note(std::move(note))
{
    // Taken from m_options.target because `options` has already been moved from here.
    m_options.statusTopic = StatusTopic(m_options.target, line);
}

LineMqtt::~LineMqtt() = default;

QString LineMqtt::StatusTopic(const mqtt::Target &target, const client::Line &line)
{
    return Join(target.prefix, { line.name, QStringLiteral("status") });
}

QString LineMqtt::ModuleTopic(const mqtt::Target &target, const client::Line &line,
                              const client::LineModule &module)
{
    return Join(target.prefix, { line.name, module.name });
}

QString LineMqtt::start()
{
    m_publisher = std::make_unique<mqtt::Publisher>(m_options);
    const QString address = m_options.target.address();
    // Connected before the publisher is started, so that a change during its start is noted too.
    QObject::connect(m_publisher.get(), &mqtt::Publisher::connectionChanged,
                     [this, address](bool connected, const QString &reason) {
                         if (!connected) {
                             m_note(Tr("MQTT: the broker at %1 is away (%2); up to %3 messages "
                                       "are kept for it, the oldest dropped beyond.")
                                            .arg(address, reason,
                                                 QString::number(m_options.queueBound)));
                             return;
                         }
                         // dropped() is a running total, so only the part since the last such note
                         // is told: a total of 5 with 3 already noted gives 2.
                         const qint64 dropped = m_publisher->dropped() - m_droppedNoted;
                         m_droppedNoted = m_publisher->dropped();
                         m_note(dropped > 0 ? Tr("MQTT: connected to the broker at %1; %2 "
                                                 "messages were dropped while it was away.")
                                                      .arg(address, QString::number(dropped))
                                            : Tr("MQTT: connected to the broker at %1.")
                                                      .arg(address));
                     });
    return m_publisher->start();
}

// reading.module is an index into this line's modules, so the reading must come from the same
// line. A reading with an error is published like any other.
void LineMqtt::publish(const client::ModuleReading &reading)
{
    const client::LineModule &m = m_line.modules.at(reading.module);
    m_publisher->publish(ModuleTopic(m_options.target, m_line, m),
                         QJsonDocument(ReadingJson(m_line, reading)).toJson(QJsonDocument::Compact));
}

bool LineMqtt::away() const
{
    return !m_publisher->isConnected();
}

int LineMqtt::queued() const
{
    return m_publisher->queued();
}

qint64 LineMqtt::dropped() const
{
    return m_publisher->dropped();
}

// Begins with "; " because it is appended straight to a row's status.
QString LineMqtt::rowNote() const
{
    if (!away())
        return {};
    if (m_publisher->isConnecting())
        return Tr("; MQTT connecting (%1 queued)").arg(QString::number(queued()));
    return Tr("; MQTT broker away (%1 queued, %2 dropped)")
            .arg(QString::number(queued()), QString::number(dropped()));
}

void LineMqtt::finish()
{
    // Waits up to FinishWaitMs and returns how many messages are still unsent. The closing note
    // follows either way and gives the drops of the whole run, including those already told on a
    // reconnection.
    const int left = m_publisher->finish("offline", FinishWaitMs);
    if (left > 0)
        m_note(Tr("MQTT: %1 messages were not sent: the broker at %2 did not take them.")
                       .arg(QString::number(left), m_options.target.address()));
    m_note(Tr("MQTT: %1 messages acknowledged by the broker, %2 dropped.")
                   .arg(QString::number(m_publisher->acknowledged()),
                        QString::number(m_publisher->dropped())));
}

} // namespace cli

namespace cli {

// No value means the command may go on; a value is the exit code to end with.
std::optional<int> Session::readMqttOptions(WatchPlan &plan)
{
    if (!has(Opt::Mqtt)) {
        for (Opt o : { Opt::MqttCredentials, Opt::MqttQueue }) {
            if (has(o))
                return usage(tr("--%1 goes with --mqtt.").arg(OptionName(o)));
        }
        return std::nullopt;
    }
    if (!lineFile)
        return usage(tr("--mqtt goes with --line: its topics name the line and each module."));
    const mqtt::ParsedTarget target = mqtt::ParseTarget(value(Opt::Mqtt));
    if (!target.target)
        return usage(QStringLiteral("--mqtt: ") + target.problem + QLatin1Char('.'));
    const mqtt::ReadCredentials credentials
            = mqtt::CredentialsFrom(has(Opt::MqttCredentials) ? value(Opt::MqttCredentials)
                                                               : QString());
    if (!credentials.problem.isEmpty())
        return usage(QStringLiteral("--mqtt-credentials: ") + credentials.problem
                     + QLatin1Char('.'));
    mqtt::Publisher::Options options;
    options.target = *target.target;
    options.credentials = credentials.credentials;
    if (has(Opt::MqttQueue)) {
        const auto bound = intOption(Opt::MqttQueue, 1, 10000000, tr("a number of messages"));
        if (!bound)
            return ExitUsage;
        options.queueBound = *bound;
    }
    plan.mqtt = options;
    return std::nullopt;
}

} // namespace cli
