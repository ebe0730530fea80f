// Implements client/records/mqtt/MqttPublisher.h: publishing to an MQTT broker without
// ever waiting for it.
#include "client/records/mqtt/MqttPublisher.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <mosquitto.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <chrono>

namespace mqtt {

namespace {

// libmosquitto's own bound of messages awaiting their acknowledgement.
constexpr int MaxInFlight = 20;

// libmosquitto, loaded at the first publisher: a command that publishes nothing
// (a read on a serial port, above all) starts without it and the TLS libraries
// it brings (libssl, libcrypto). Never unloaded.
struct Mosquitto
{
    // decltype only takes the type from the header and never evaluates the function, so this makes
    // no link-time reference to the library. A function added here also needs its TQM_RESOLVE line
    // below, or its pointer stays null.
    decltype(&::mosquitto_connect_async) mosquitto_connect_async = nullptr;
    decltype(&::mosquitto_connect_callback_set) mosquitto_connect_callback_set = nullptr;
    decltype(&::mosquitto_destroy) mosquitto_destroy = nullptr;
    decltype(&::mosquitto_disconnect) mosquitto_disconnect = nullptr;
    decltype(&::mosquitto_disconnect_callback_set) mosquitto_disconnect_callback_set = nullptr;
    decltype(&::mosquitto_int_option) mosquitto_int_option = nullptr;
    decltype(&::mosquitto_lib_init) mosquitto_lib_init = nullptr;
    decltype(&::mosquitto_loop) mosquitto_loop = nullptr;
    decltype(&::mosquitto_max_inflight_messages_set) mosquitto_max_inflight_messages_set = nullptr;
    decltype(&::mosquitto_new) mosquitto_new = nullptr;
    decltype(&::mosquitto_publish) mosquitto_publish = nullptr;
    decltype(&::mosquitto_publish_callback_set) mosquitto_publish_callback_set = nullptr;
    decltype(&::mosquitto_reconnect_async) mosquitto_reconnect_async = nullptr;
    decltype(&::mosquitto_strerror) mosquitto_strerror = nullptr;
    decltype(&::mosquitto_threaded_set) mosquitto_threaded_set = nullptr;
    decltype(&::mosquitto_tls_opts_set) mosquitto_tls_opts_set = nullptr;
    decltype(&::mosquitto_username_pw_set) mosquitto_username_pw_set = nullptr;
    decltype(&::mosquitto_will_set) mosquitto_will_set = nullptr;
};

// Returns the table of functions, or null with the cause in `why` (which may itself be null). The
// outcome of the first call is kept: after a failure, later calls give the same text and do not
// try again.
const Mosquitto *LoadMosquitto(QString *why)
{
    static Mosquitto lib;
    static QString failure;
    static const bool loaded = [] {
        // With version 1 the platform's versioned name is looked for, such as libmosquitto.so.1 on
        // Linux. The QLibrary going out of scope does not unload the library, so the resolved
        // pointers stay valid.
        QLibrary library(QStringLiteral("mosquitto"), 1);
        if (!library.load()) {
            failure = library.errorString();
            return false;
        }
// Stores one symbol under its own name. The return leaves the enclosing lambda, so one missing
// symbol fails the whole load and no caller gets a half-filled table.
#define TQM_RESOLVE(name)                                                                          \
    lib.name = reinterpret_cast<decltype(lib.name)>(library.resolve(#name));                       \
    if (!lib.name) {                                                                               \
        failure = library.errorString();                                                           \
        return false;                                                                              \
    }
        TQM_RESOLVE(mosquitto_connect_async);
        TQM_RESOLVE(mosquitto_connect_callback_set);
        TQM_RESOLVE(mosquitto_destroy);
        TQM_RESOLVE(mosquitto_disconnect);
        TQM_RESOLVE(mosquitto_disconnect_callback_set);
        TQM_RESOLVE(mosquitto_int_option);
        TQM_RESOLVE(mosquitto_lib_init);
        TQM_RESOLVE(mosquitto_loop);
        TQM_RESOLVE(mosquitto_max_inflight_messages_set);
        TQM_RESOLVE(mosquitto_new);
        TQM_RESOLVE(mosquitto_publish);
        TQM_RESOLVE(mosquitto_publish_callback_set);
        TQM_RESOLVE(mosquitto_reconnect_async);
        TQM_RESOLVE(mosquitto_strerror);
        TQM_RESOLVE(mosquitto_threaded_set);
        TQM_RESOLVE(mosquitto_tls_opts_set);
        TQM_RESOLVE(mosquitto_username_pw_set);
        TQM_RESOLVE(mosquitto_will_set);
#undef TQM_RESOLVE
        // The library wants this once, before its other calls; the static initialiser around it
        // sees to that, even with several threads.
        lib.mosquitto_lib_init();
        return true;
    }();
    if (!loaded && why)
        *why = failure;
    return loaded ? &lib : nullptr;
}

// Once a publisher has started, the library is there.
const Mosquitto &Lib()
{
    // Dereferences without a check, so it may be reached only after LoadMosquitto() has succeeded;
    // start() checks that before its first use.
    return *LoadMosquitto(nullptr);
}

// Why a connection failed or ended, in words; `rc` is libmosquitto's code and
// `error` the system's errno where rc says it holds the reason.
QString Reason(int rc, int error)
{
    switch (rc) {
    case MOSQ_ERR_ERRNO:
        // An errno of 0 says nothing, so it reads as a lost connection. onDisconnect() passes 0 on
        // purpose of this branch: errno belongs to the connection's thread and cannot be read from
        // the object's.
        return error ? QString::fromLocal8Bit(std::strerror(error)).toLower()
                     : Publisher::tr("connection lost");
    case MOSQ_ERR_CONN_LOST:
        return Publisher::tr("connection lost");
    case MOSQ_ERR_EAI:
        return Publisher::tr("the host name is not known");
    case MOSQ_ERR_TLS:
        return Publisher::tr("TLS failed: a certificate the system does not trust, or no TLS "
                             "there");
    case MOSQ_ERR_KEEPALIVE:
        return Publisher::tr("no answer within the keep-alive time");
    default:
        return QString::fromUtf8(Lib().mosquitto_strerror(rc));
    }
}

// The broker's refusal of a connection (its CONNACK code).
QString Refusal(int rc)
{
    switch (rc) {
    case 1:
        return Publisher::tr("refused: the broker does not speak MQTT 3.1.1");
    case 2:
        return Publisher::tr("refused: the client id");
    case 3:
        return Publisher::tr("refused: the broker is unavailable");
    case 4:
        return Publisher::tr("refused: bad user name or password");
    case 5:
        return Publisher::tr("refused: not authorised");
    default:
        return Publisher::tr("refused (code %1)").arg(rc);
    }
}

} // namespace

QString Target::address() const
{
    // An IPv6 host gets its brackets back, since QUrl::host() gives it without them: "::1" and
    // 1883 become "[::1]:1883".
    return (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host)
            + QLatin1Char(':') + QString::number(port);
}

ParsedTarget ParseTarget(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts"))
        || url.host().isEmpty())
        return { std::nullopt,
                 Publisher::tr("\"%1\" is not a broker's address: mqtt://HOST[:PORT]/PREFIX or "
                    "mqtts://HOST[:PORT]/PREFIX")
                         .arg(text) };
    if (!url.userInfo().isEmpty())
        return { std::nullopt,
                 Publisher::tr("a user name or password does not go in the broker's address, where others "
                    "see it: give them in a file or the environment") };
    if (url.hasQuery() || url.hasFragment())
        return { std::nullopt, Publisher::tr("the broker's address has a part after its prefix (\"?\" or \"#\")") };
    Target t;
    t.tls = scheme == QLatin1String("mqtts");
    t.host = url.host();
    t.port = quint16(url.port(t.tls ? 8883 : 1883));
    // port() without a default is -1 when the address names none, so only a written ":0" ends
    // here. A port above 65535 has already made the URL invalid.
    if (url.port() == 0)
        return { std::nullopt, Publisher::tr("the broker's port must be 1 to 65535") };
    // Decoded before the checks below, so that an escaped "%23" is seen as the "#" it becomes;
    // hasFragment() above finds only an unescaped one.
    QString prefix = url.path(QUrl::FullyDecoded);
    while (prefix.startsWith(QLatin1Char('/')))
        prefix.remove(0, 1);
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    if (prefix.contains(QLatin1Char('+')) || prefix.contains(QLatin1Char('#')))
        return { std::nullopt, Publisher::tr("the topic prefix \"%1\" holds \"+\" or \"#\"").arg(prefix) };
    t.prefix = prefix;
    return { t, {} };
}

QString TopicLevel(const QString &name)
{
    // Works on a copy and replaces one character by one: "a/b#" becomes "a_b_". Different names
    // can meet in the same level, as "a/b" and "a+b" both give "a_b".
    QString level = name;
    for (QChar &c : level) {
        if (c == QLatin1Char('/') || c == QLatin1Char('+') || c == QLatin1Char('#')
            || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    return level.isEmpty() ? QStringLiteral("_") : level;
}

ReadCredentials CredentialsFromEnvironment(const QString &userVariable,
                                           const QString &passwordVariable)
{
    const QByteArray userName = userVariable.toLocal8Bit();
    const QByteArray passwordName = passwordVariable.toLocal8Bit();
    // A variable that is set but empty counts as set. An empty variable name counts as not set,
    // without asking the environment.
    const bool user = !userName.isEmpty() && qEnvironmentVariableIsSet(userName.constData());
    const bool password
            = !passwordName.isEmpty() && qEnvironmentVariableIsSet(passwordName.constData());
    if (!user && !password)
        return {};
    if (!user)
        return { std::nullopt,
                 Publisher::tr("%1 is set but %2 is not").arg(passwordVariable, userVariable) };
    // A user name alone is enough; the password is then empty, and start() hands the library none.
    return { Credentials { qEnvironmentVariable(userName.constData()),
                           password ? qEnvironmentVariable(passwordName.constData()) : QString() },
             {} };
}

ReadCredentials CredentialsFrom(const QString &path)
{
    if (path.isEmpty())
        return CredentialsFromEnvironment(QLatin1String(UserVariable),
                                          QLatin1String(PasswordVariable));
    const QFileInfo info(path);
    // Checked before opening, so a directory or a pipe is refused here rather than opened and
    // read.
    if (!info.isFile())
        return { std::nullopt, Publisher::tr("%1: not a regular file").arg(path) };
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return { std::nullopt, Publisher::tr("%1: %2").arg(path, f.errorString()) };
    // The size is tested before readAll(), so a large file given by mistake is not read into
    // memory.
    if (f.size() > 4096)
        return { std::nullopt, Publisher::tr("%1: more than a user name and a password").arg(path) };
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // Carriage returns go before the empty lines at the end are counted: "user\r\npass\r\n" splits
    // into "user\r", "pass\r" and "", and ends as the two lines "user" and "pass". Spaces are
    // kept, as part of the name or password.
    for (QString &l : lines) {
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    }
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.isEmpty() || lines.first().isEmpty())
        return { std::nullopt, Publisher::tr("%1: the first line must hold the user name").arg(path) };
    if (lines.size() > 2)
        return { std::nullopt,
                 Publisher::tr("%1: only two lines, the user name and the password").arg(path) };
    // With a single line, value(1) is an empty string and not an access out of range: a user name
    // without a password.
    return { Credentials { lines.value(0), lines.value(1) }, {} };
}

Publisher::Publisher(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
}

Publisher::~Publisher()
{
    // Null when start() was never called or failed before making the client. A start() that failed
    // later leaves the client to be freed here.
    if (!m_mosq)
        return;
    // Without a goodbye: the broker publishes the will, as for a tool that died.
    stopThread();
    // Only after the thread has been joined, as run() uses the client until it returns.
    Lib().mosquitto_destroy(m_mosq);
}

QString Publisher::start()
{
    // A fresh random client id, and a clean session: what the tool publishes is
    // its own queue's to keep, not the broker's.
    QString why;
    if (!LoadMosquitto(&why))
        return Publisher::tr("the MQTT library cannot be loaded: %1").arg(why);
    // A null id makes the library choose one, which it allows only with a clean session (true).
    // `this` comes back as `self` in the callbacks.
    m_mosq = Lib().mosquitto_new(nullptr, true, this);
    if (!m_mosq)
        return Publisher::tr("the MQTT client could not be made: %1")
                .arg(QString::fromLocal8Bit(std::strerror(errno)));
    // The library must be told that a thread of ours drives it, since mosquitto_loop_start() is
    // not used: run() loops while the object's thread publishes and disconnects.
    Lib().mosquitto_threaded_set(m_mosq, true);
    Lib().mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // The same bound as in flush(), so the library has no need to hold back a message that flush()
    // has handed over.
    Lib().mosquitto_max_inflight_messages_set(m_mosq, MaxInFlight);

    // The callbacks run in the connection's thread: each hands its event to this
    // object's thread, where the queue lives.
    Lib().mosquitto_connect_callback_set(m_mosq, [](mosquitto *, void *self, int rc) {
        auto *p = static_cast<Publisher *>(self);
        // Queued with `p` as the context: the call runs in p's thread, and one still pending when
        // p is destroyed is dropped by Qt. So m_queue, m_inFlight and m_connected need no lock.
        QMetaObject::invokeMethod(p, [p, rc] { p->onConnect(rc); }, Qt::QueuedConnection);
    });
    Lib().mosquitto_disconnect_callback_set(m_mosq, [](mosquitto *, void *self, int rc) {
        auto *p = static_cast<Publisher *>(self);
        QMetaObject::invokeMethod(p, [p, rc] { p->onDisconnect(rc); }, Qt::QueuedConnection);
    });
    Lib().mosquitto_publish_callback_set(m_mosq, [](mosquitto *, void *self, int mid) {
        auto *p = static_cast<Publisher *>(self);
        QMetaObject::invokeMethod(p, [p, mid] { p->onPublish(mid); }, Qt::QueuedConnection);
    });

    if (m_options.credentials) {
        const QByteArray user = m_options.credentials->user.toUtf8();
        const QByteArray password = m_options.credentials->password.toUtf8();
        // A null password means that none is sent, which differs from sending an empty one.
        if (Lib().mosquitto_username_pw_set(m_mosq, user.constData(),
                                      password.isEmpty() ? nullptr : password.constData())
            != MOSQ_ERR_SUCCESS)
            return Publisher::tr("the user name or password cannot be used");
    }
    if (!m_options.statusTopic.isEmpty()) {
        const QByteArray topic = m_options.statusTopic.toUtf8();
        // The will travels in the connection request, so it must be set before the thread starts.
        // It is retained with QoS 1 like the online payload, and so replaces it on the same topic.
        if (Lib().mosquitto_will_set(m_mosq, topic.constData(), int(m_options.willPayload.size()),
                               m_options.willPayload.constData(), 1, true)
            != MOSQ_ERR_SUCCESS)
            return Publisher::tr("the status topic \"%1\" cannot be used").arg(m_options.statusTopic);
    }
    if (m_options.target.tls) {
        if (Lib().mosquitto_int_option(m_mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1) != MOSQ_ERR_SUCCESS)
            return Publisher::tr("TLS is not available in this MQTT library");
        // The broker's certificate must name the host.
        const int rc = Lib().mosquitto_tls_opts_set(m_mosq, 1, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            return Publisher::tr("TLS cannot be used: %1").arg(QString::fromUtf8(Lib().mosquitto_strerror(rc)));
    }
    m_started = true;
    m_stop = false;
    // Last of all, since the thread uses the client at once: options and callbacks must be in
    // place by now.
    m_thread = std::thread([this] { run(); });
    return {};
}

// Body of the connection's thread: connect, drive the loop until it fails, pause, connect again,
// until m_stop. It leaves the queue and the connection's state alone and posts its news to the
// object's thread.
void Publisher::run()
{
    const QByteArray host = m_options.target.host.toUtf8();
    bool first = true;
    int delayS = 1;
    while (!m_stop) {
        // Cleared so that a value left from an earlier call is not reported as the reason of this
        // attempt.
        errno = 0;
        // Without waiting for the TCP connection (a host that never answers would
        // hold the end of the program for minutes): the loop completes it.
        int rc = first ? Lib().mosquitto_connect_async(m_mosq, host.constData(), m_options.target.port,
                                                 m_options.keepAliveSeconds)
                       : Lib().mosquitto_reconnect_async(m_mosq);
        first = false;
        if (rc == MOSQ_ERR_SUCCESS) {
            delayS = 1;
            // Short turns, so that a stop is seen soon.
            while (!m_stop && rc == MOSQ_ERR_SUCCESS)
                rc = Lib().mosquitto_loop(m_mosq, 100, 1);
            // A TLS handshake that failed ends here without having connected.
            if (!m_stop && rc != MOSQ_ERR_NO_CONN) {
                // Put into words here, because errno is kept per thread and would be lost by the
                // time the posted call runs.
                const QString reason = Reason(rc, errno);
                QMetaObject::invokeMethod(this, [this, reason] { setAway(reason); },
                                          Qt::QueuedConnection);
            }
        } else {
            const QString reason = Reason(rc, errno);
            QMetaObject::invokeMethod(this, [this, reason] { setAway(reason); },
                                      Qt::QueuedConnection);
        }
        std::unique_lock lock(m_stopMutex);
        // Returns early when stopThread() wakes it; the predicate also catches a stop set before
        // the wait began.
        m_stopWake.wait_for(lock, std::chrono::seconds(delayS), [this] { return m_stop.load(); });
        // Attempts that fail at once are spaced 1, 2, 4, 4... seconds apart. One that could be
        // begun sets the delay back to 1 above, even if the broker then does not answer.
        delayS = std::min(delayS * 2, 4);
    }
}

// Ends run() and waits for it. To be called from the object's thread, as a thread cannot join
// itself; a second call finds nothing to join and returns.
void Publisher::stopThread()
{
    if (!m_thread.joinable())
        return;
    {
        // Set under the mutex: otherwise the flag could change between run()'s test of it and its
        // sleep, the wake-up would be missed, and the join would last for the whole pause.
        const std::lock_guard lock(m_stopMutex);
        m_stop = true;
    }
    m_stopWake.notify_all();
    m_thread.join();
}

void Publisher::setAway(const QString &reason)
{
    // Said once a time the broker goes (or is not there at the start), not at
    // every attempt to reach it again.
    const bool changed = m_connected || !m_awaySaid;
    // These change only after `changed` has been worked out from their old values. A repeated call
    // still renews the reason, but without a signal.
    m_connected = false;
    m_awaySaid = true;
    m_reason = reason;
    if (changed)
        emit connectionChanged(false, reason);
}

void Publisher::onConnect(int rc)
{
    // The network connection stood but the broker said no, so this counts as being away; run()
    // keeps trying.
    if (rc != 0) {
        setAway(Refusal(rc));
        return;
    }
    m_connected = true;
    m_reason.clear();
    // What was in flight when the connection ended libmosquitto sends again itself.
    m_inFlight.clear();
    emit connectionChanged(true, {});
    // The status goes before what waited, so a reader sees the tool online first.
    if (!m_options.statusTopic.isEmpty())
        m_queue.push_front({ m_options.statusTopic.toUtf8(), m_options.onlinePayload });
    // If finishLater()'s last status is still waiting in the queue, it goes out after the online
    // one put in front, so it is the one retained.
    flush();
    goOnEnding();
}

void Publisher::onDisconnect(int rc)
{
    // rc is 0 only after mosquitto_disconnect() was called here. Clearing m_connected is what
    // finish() waits for in its second loop; finishLater() has set m_goodbye and is ended from
    // here.
    if (rc == 0) {
        m_connected = false; // our own goodbye
        if (m_goodbye)
            endNow();
        return;
    }
    setAway(Reason(rc, 0));
}

void Publisher::onPublish(int mid)
{
    // Only an id still in the set is counted; onConnect() empties the set, so an acknowledgement
    // of an older id changes no count. Either way flush() then tries to fill the free place.
    if (m_inFlight.remove(mid))
        ++m_acknowledged;
    flush();
    goOnEnding();
}

// Always through the queue, even when connected, so messages go out in the order given.
void Publisher::publish(const QString &topic, const QByteArray &payload)
{
    enqueue({ topic.toUtf8(), payload });
    flush();
}

void Publisher::enqueue(Message message)
{
    m_queue.push_back(std::move(message));
    // The bound covers the waiting messages only, not those in flight. With 10000 waiting, one
    // more makes 10001, and the oldest is dropped and counted.
    while (int(m_queue.size()) > m_options.queueBound) {
        m_queue.pop_front();
        ++m_dropped;
    }
}

void Publisher::flush()
{
    // Sends until the queue is empty or 20 messages are unacknowledged. Of 25 waiting, 20 go now
    // and 5 stay; each acknowledgement then brings the next through onPublish().
    while (m_connected && m_mosq && !m_queue.empty() && m_inFlight.size() < MaxInFlight) {
        // A reference into the queue, so the message may be popped only once the library has been
        // given it.
        const Message &m = m_queue.front();
        int mid = 0;
        const int rc = Lib().mosquitto_publish(m_mosq, &mid, m.topic.constData(), int(m.payload.size()),
                                         m.payload.constData(), 1, true);
        if (rc == MOSQ_ERR_NO_CONN) {
            // The disconnect's callback is on its way; the message waits for the broker.
            return;
        }
        // The id is in the set before onPublish() can look for it, however fast the broker
        // answers: that call is posted to this same thread and runs later.
        if (rc == MOSQ_ERR_SUCCESS)
            m_inFlight.insert(mid);
        else
            ++m_dropped; // a message libmosquitto refuses (too large) never goes out
        m_queue.pop_front();
    }
}

// Blocks the caller, and needs no running event loop. What is left stays in the queue and is
// counted in the result, the last status included.
int Publisher::finish(const QByteArray &payload, int waitMs)
{
    if (!m_started)
        return queued();
    if (!m_options.statusTopic.isEmpty())
        publish(m_options.statusTopic, payload);
    const QDeadlineTimer deadline(waitMs);
    // Ends at once when the connection is lost: it does not wait for the broker to come back, even
    // with time left.
    while (m_connected && queued() > 0 && !deadline.hasExpired()) {
        // Delivers the calls posted by the connection's thread, and only those to this object.
        // Without it onPublish() would not run here, and queued() would not fall.
        QCoreApplication::sendPostedEvents(this);
        if (queued() > 0)
            QThread::msleep(5);
    }
    const int left = queued();
    // A goodbye only when all went out: otherwise the broker's will says
    // "offline" when the connection drops.
    if (m_connected && left == 0) {
        Lib().mosquitto_disconnect(m_mosq);
        // The loop sends it and ends.
        const QDeadlineTimer sent(500);
        while (m_connected && !sent.hasExpired()) {
            QCoreApplication::sendPostedEvents(this);
            QThread::msleep(5);
        }
    }
    // Also keeps run() from connecting again: after a goodbye it would do so once its pause is
    // over.
    stopThread();
    m_started = false;
    m_connected = false;
    return left;
}

void Publisher::finishLater(const QByteArray &payload, int waitMs)
{
    // A second call while the first is under way changes nothing: neither its payload nor its time
    // is used.
    if (m_ending)
        return;
    if (!m_started) {
        // Emitted from the event loop rather than from here, so the caller has returned before
        // finished() comes, as in the ordinary case.
        QMetaObject::invokeMethod(
                this, [this] { emit finished(queued()); }, Qt::QueuedConnection);
        return;
    }
    if (!m_options.statusTopic.isEmpty())
        publish(m_options.statusTopic, payload);
    m_ending = true;
    m_goodbye = false;
    if (!m_endTimer) {
        m_endTimer = new QTimer(this);
        m_endTimer->setSingleShot(true);
        connect(m_endTimer, &QTimer::timeout, this, &Publisher::endNow);
    }
    m_endTimer->start(waitMs);
    // Needed here because, with nothing waiting and no status topic, no acknowledgement would come
    // to move the end on.
    goOnEnding();
}

void Publisher::goOnEnding()
{
    // Called after each connection and acknowledgement, so it must do nothing until the end is
    // due; m_goodbye keeps a second disconnect from being sent.
    if (!m_ending || m_goodbye || !m_connected || queued() > 0)
        return;
    // All went out: a goodbye, so that the broker keeps its will to itself.
    m_goodbye = true;
    // The restart below replaces what was left of waitMs, so the end can come up to 500 ms after
    // it: with 2000 ms given and the last acknowledgement at 1990, at about 2490.
    Lib().mosquitto_disconnect(m_mosq);
    // The loop sends it; its callback ends this, or the timer does.
    m_endTimer->start(500);
}

void Publisher::endNow()
{
    // Both the timer and onDisconnect() lead here; whichever comes first clears m_ending, so
    // finished() is emitted once.
    if (!m_ending)
        return;
    m_ending = false;
    m_endTimer->stop();
    const int left = queued();
    stopThread();
    m_started = false;
    m_connected = false;
    // Last, so that a slot finds the thread stopped and the publisher no longer connected.
    emit finished(left);
}

} // namespace mqtt
