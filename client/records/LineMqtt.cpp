// Implements client/records/LineMqtt.h.
#include "client/records/LineMqtt.h"

#include "client/records/ReadingJson.h"

#include <QCoreApplication>
#include <QJsonDocument>

namespace client {

namespace {

// Supplies tr() with the context "client::LineMqtt" to the code of this file without making a
// QObject of anything.
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(client::LineMqtt)
};

// An end waits this long for the broker to take what is queued.
constexpr int FinishWaitMs = 3000;

// The prefix is used as it stands and may hold several levels of its own, while each further level
// goes through TopicLevel. An empty prefix is skipped, since joining it would put a slash at the
// front of the topic.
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

LineMqtt::LineMqtt(const Line &line, mqtt::Publisher::Options options,
                   std::function<void(const QString &)> note)
    : m_line(line)
    , m_options(std::move(options))
    , m_note(std::move(note))
{
    // Has to be set before the publisher is made from these options.
    m_options.statusTopic = StatusTopic(m_options.target, line);
    // Made now, so that readings wait in its queue until it starts.
    m_publisher = std::make_unique<mqtt::Publisher>(m_options);
}

LineMqtt::~LineMqtt() = default;

QString LineMqtt::StatusTopic(const mqtt::Target &target, const Line &line)
{
    return Join(target.prefix, { line.name, QStringLiteral("status") });
}

QString LineMqtt::ModuleTopic(const mqtt::Target &target, const Line &line,
                              const LineModule &module)
{
    return Join(target.prefix, { line.name, module.name });
}

// Connects the handler before starting the publisher, so that the first change of the connection
// is noted too. The lambda uses `this`; the connection ends with the publisher, which this object
// owns.
QString LineMqtt::start()
{
    const QString address = m_options.target.address();
    QObject::connect(
            m_publisher.get(), &mqtt::Publisher::connectionChanged,
            [this, address](bool connected, const QString &reason) {
                if (!connected) {
                    m_note(Texts::tr("MQTT: the broker at %1 is away (%2); up to %3 messages "
                                     "are kept for it, the oldest dropped beyond.")
                                   .arg(address, reason, QString::number(m_options.queueBound)));
                    return;
                }
                // The publisher's count is a running total, so the part already noted is taken
                // off: with 5 noted before and a total of 8, the message says 3.
                const qint64 dropped = m_publisher->dropped() - m_droppedNoted;
                m_droppedNoted = m_publisher->dropped();
                m_note(dropped > 0
                               ? Texts::tr("MQTT: connected to the broker at %1; %2 "
                                           "messages were dropped while it was away.")
                                         .arg(address, QString::number(dropped))
                               : Texts::tr("MQTT: connected to the broker at %1.").arg(address));
            });
    return m_publisher->start();
}

// A reading whose module index lies outside the line is ignored. Otherwise it goes out as compact
// JSON under the module's topic, and before start() it waits in the publisher's queue.
void LineMqtt::publish(const ModuleReading &reading)
{
    if (reading.module < 0 || reading.module >= m_line.modules.size())
        return;
    const LineModule &m = m_line.modules.at(reading.module);
    m_publisher->publish(
            ModuleTopic(m_options.target, m_line, m),
            QJsonDocument(ReadingJson(m_line, reading)).toJson(QJsonDocument::Compact));
}

// Also true while a connection is still being made, which is why rowNote asks connecting() as well
// to tell the two apart.
bool LineMqtt::away() const
{
    return !m_publisher->isConnected();
}

bool LineMqtt::connecting() const
{
    return m_publisher->isConnecting();
}

int LineMqtt::queued() const
{
    return m_publisher->queued();
}

qint64 LineMqtt::dropped() const
{
    return m_publisher->dropped();
}

qint64 LineMqtt::acknowledged() const
{
    return m_publisher->acknowledged();
}

QString LineMqtt::reason() const
{
    return m_publisher->reason();
}

// Empty while connected. Otherwise it begins with a semicolon, ready to follow other text on the
// row. The dropped count is the total so far, not that of the present outage as in the note from
// start().
QString LineMqtt::rowNote() const
{
    if (!away())
        return {};
    if (connecting())
        return Texts::tr("; MQTT connecting (%1 queued)").arg(QString::number(queued()));
    return Texts::tr("; MQTT broker away (%1 queued, %2 dropped)")
            .arg(QString::number(queued()), QString::number(dropped()));
}

// Shared by both ways of ending. The line about unsent messages appears only if some are left; the
// totals are noted in either case.
void LineMqtt::noteEnd(int left)
{
    if (left > 0)
        m_note(Texts::tr("MQTT: %1 messages were not sent: the broker at %2 did not take them.")
                       .arg(QString::number(left), m_options.target.address()));
    m_note(Texts::tr("MQTT: %1 messages acknowledged by the broker, %2 dropped.")
                   .arg(QString::number(m_publisher->acknowledged()),
                        QString::number(m_publisher->dropped())));
}

// The notes are made before this returns, from the count of messages left that the publisher hands
// back. finishLater() reports the same through a signal instead.
void LineMqtt::finish()
{
    noteEnd(m_publisher->finish("offline", FinishWaitMs));
}

void LineMqtt::finishLater(std::function<void()> done)
{
    // Connected before the publisher is asked to finish, so that an end reported at once is not
    // missed. Call this once: each call adds another connection, and the notes and `done` would be
    // repeated. `done` may be empty and runs after the notes. If this object is destroyed first,
    // the connection goes with its publisher.
    QObject::connect(m_publisher.get(), &mqtt::Publisher::finished, m_publisher.get(),
                     [this, done](int left) {
                         noteEnd(left);
                         if (done)
                             done();
                     });
    m_publisher->finishLater("offline", FinishWaitMs);
}

} // namespace client
