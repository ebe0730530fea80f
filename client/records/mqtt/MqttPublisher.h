// Publishing to an MQTT broker without ever waiting for it: a thread of its own
// keeps the connection through libmosquitto, and reconnects whatever ended it
// (libmosquitto's own thread gives up after a failed name lookup or TLS
// handshake); publish() only hands a message
// over or keeps it in a bounded queue while the broker is away, dropping the
// oldest when the queue is full, and counts what it dropped.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QSet>
#include <QString>

class QTimer;

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

struct mosquitto;

namespace mqtt {

// mqtt://HOST[:PORT]/PREFIX (1883 by default) or mqtts://... (TLS, 8883, the
// system's certificate authorities). PREFIX may hold '/' but no '+' or '#'.
struct Target
{
    bool tls = false;
    QString host;
    quint16 port = 0;
    QString prefix; // without a leading or trailing '/'

    QString address() const; // "HOST:PORT", as notes name it
};
struct ParsedTarget
{
    std::optional<Target> target;
    QString problem; // in words, when not parsed
};
// A user name or password in the address is refused: they belong in a file or
// the environment, never on a command line that others can see.
ParsedTarget ParseTarget(const QString &text);

// A name made fit for one level of a topic: '/', '+', '#' and control
// characters become '_'; an empty name is "_".
QString TopicLevel(const QString &name);

struct Credentials
{
    QString user;
    QString password;
};
struct ReadCredentials
{
    std::optional<Credentials> credentials; // none given: nullopt and no problem
    QString problem;
};
// From `path` (first line the user name, second the password) when given, else
// from the environment variables TQM2410_MQTT_USER and TQM2410_MQTT_PASSWORD.
ReadCredentials CredentialsFrom(const QString &path);
// From the environment variables named: none set, no credentials and no problem;
// a password without a user name is a problem.
ReadCredentials CredentialsFromEnvironment(const QString &userVariable,
                                           const QString &passwordVariable);
inline constexpr const char *UserVariable = "TQM2410_MQTT_USER";
inline constexpr const char *PasswordVariable = "TQM2410_MQTT_PASSWORD";

class Publisher : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        Target target;
        std::optional<Credentials> credentials;
        // Published retained at each connection; `willPayload` is the broker's
        // to publish there when the connection ends without a goodbye.
        QString statusTopic;
        QByteArray onlinePayload = "online";
        QByteArray willPayload = "offline";
        int queueBound = 10000; // messages kept while the broker is away
        int keepAliveSeconds = 10;
    };

    explicit Publisher(Options options, QObject *parent = nullptr);
    ~Publisher() override;

    // Starts connecting in libmosquitto's thread; a problem that no retry mends
    // (TLS not available, a bad option) in words, else empty. A broker not there
    // is no problem here: it is said through connectionChanged and retried.
    QString start();
    // Retained, QoS 1. Never waits: the message goes out now, or waits in the
    // queue for the broker.
    void publish(const QString &topic, const QByteArray &payload);
    // Publishes `payload` on the status topic, waits at most waitMs for what is
    // queued to be acknowledged, and disconnects. The messages that did not go out.
    int finish(const QByteArray &payload, int waitMs);
    // The same end without waiting (for a window): finished(left) comes once what
    // is queued is acknowledged and the goodbye said, or after waitMs without a
    // goodbye (the broker's will then speaks).
    void finishLater(const QByteArray &payload, int waitMs);

    bool isConnected() const { return m_connected; }
    // Not connected, and no attempt has failed yet (the first one under way).
    bool isConnecting() const { return !m_connected && !m_awaySaid; }
    int queued() const { return int(m_queue.size()) + int(m_inFlight.size()); }
    qint64 dropped() const { return m_dropped; }
    qint64 acknowledged() const { return m_acknowledged; }
    // Why the broker is away, in words ("connection refused", "not authorised").
    QString reason() const { return m_reason; }

signals:
    // The broker came (connected true) or went; `reason` says why it went.
    void connectionChanged(bool connected, const QString &reason);
    // finishLater's end is over; `left` messages did not go out.
    void finished(int left);

private:
    struct Message
    {
        QByteArray topic;
        QByteArray payload;
    };
    void onConnect(int rc);
    void onDisconnect(int rc);
    void onPublish(int mid);
    void enqueue(Message message);
    void flush();
    void setAway(const QString &reason);
    void goOnEnding(); // finishLater's next step, when the queue allows it
    void endNow();
    void run(); // the connection's thread
    void stopThread();

    Options m_options;
    mosquitto *m_mosq = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
    std::mutex m_stopMutex;
    std::condition_variable m_stopWake;
    bool m_started = false;
    bool m_connected = false;
    bool m_awaySaid = false;
    std::deque<Message> m_queue;
    QSet<int> m_inFlight; // handed to libmosquitto, not yet acknowledged
    qint64 m_dropped = 0;
    qint64 m_acknowledged = 0;
    QString m_reason;
    bool m_ending = false; // finishLater under way
    bool m_goodbye = false; // its disconnect sent
    QTimer *m_endTimer = nullptr;
};

} // namespace mqtt
