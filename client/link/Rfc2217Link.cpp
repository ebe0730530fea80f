// Implements client/link/Rfc2217Link.h: a device server's port reached by rfc2217://.
#include "client/link/Rfc2217Link.h"

#include "client/link/NetworkModule.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>

namespace client {

namespace {

using Setting = TelnetComPort::Setting;
using Answer = TelnetComPort::Answer;

// The texts' context named as lupdate reads it.
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(client::Rfc2217Link)
};

// The scan's line waits this long at most to connect.
constexpr int ScanConnectMs = 3000;

// Codes outside the known ones are shown as numbers, because the value may be whatever the server
// answered, not only what was asked.
QString valueText(Setting setting, quint32 value)
{
    switch (setting) {
    case Setting::Baud:
        return Texts::tr("%1 bit/s").arg(value);
    case Setting::DataSize:
        return Texts::tr("%1 data bits").arg(value);
    case Setting::Parity:
        switch (value) {
        case 1:
            return Texts::tr("no parity");
        case 2:
            return Texts::tr("odd parity");
        case 3:
            return Texts::tr("even parity");
        case 4:
            return Texts::tr("mark parity");
        case 5:
            return Texts::tr("space parity");
        default:
            return Texts::tr("parity code %1").arg(value);
        }
    case Setting::StopSize:
        switch (value) {
        case 1:
            return Texts::tr("1 stop bit");
        case 2:
            return Texts::tr("2 stop bits");
        case 3:
            return Texts::tr("1.5 stop bits");
        default:
            return Texts::tr("stop bit code %1").arg(value);
        }
    }
    return QString::number(value);
}

// The order here is the order in which the settings are sent and in which mismatch() names them.
// Anything but odd or even becomes no parity, and anything but 2 becomes one stop bit: 19200 with
// even parity and 1 stop bit gives 19200, 8, ParityEven, StopOne.
QList<Answer> settingsOf(qint32 baud, Format format)
{
    const quint32 parity = format.parity == Parity::Odd ? TelnetComPort::ParityOdd
            : format.parity == Parity::Even             ? TelnetComPort::ParityEven
                                                        : TelnetComPort::ParityNone;
    return { { Setting::Baud, quint32(baud) },
             { Setting::DataSize, 8 },
             { Setting::Parity, parity },
             { Setting::StopSize,
               format.stopBits == 2 ? TelnetComPort::StopTwo : TelnetComPort::StopOne } };
}

} // namespace

Rfc2217Stream::Rfc2217Stream(QIODevice *connection, const Link &link)
    : QIODevice(connection)
    , m_connection(connection)
    , m_link(link)
{
    // Unbuffered, so received bytes wait in m_data alone and the base class keeps no second copy
    // that bytesAvailable() would have to agree with.
    QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, &Rfc2217Stream::timedOut);
    connect(connection, &QIODevice::readyRead, this, &Rfc2217Stream::onReadyRead);
    // One ending may raise both signals. The first one ends the pending setting and clears it, so
    // the second finds nothing to do.
    for (const auto ended : { &QIODevice::readChannelFinished, &QIODevice::aboutToClose }) {
        connect(connection, ended, this, [this] {
            if (m_pending)
                end(Error(ErrorKind::ConnectionLost, m_link.text()));
        });
    }
    send(m_telnet.start());
    // Bytes that came before the connect above raise no new readyRead, so they are fetched by a
    // queued call. Being queued, it also gives the creator time to connect to this stream's
    // signals.
    if (m_connection->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &Rfc2217Stream::onReadyRead, Qt::QueuedConnection);
}

qint64 Rfc2217Stream::bytesAvailable() const
{
    return m_data.size() + QIODevice::bytesAvailable();
}

qint64 Rfc2217Stream::readData(char *data, qint64 maxSize)
{
    // With nothing held, n is 0 and not -1: for a sequential device that means no bytes now, not
    // the end of the stream.
    const qint64 n = std::min<qint64>(maxSize, m_data.size());
    std::copy_n(m_data.constData(), n, data);
    m_data.remove(0, n);
    return n;
}

qint64 Rfc2217Stream::writeData(const char *data, qint64 size)
{
    // The connection counts escaped bytes and the caller its own, so the write is checked against
    // out.size() but reports size. Reporting the escaped length could claim more than the caller
    // gave.
    const QByteArray out = TelnetComPort::escape(QByteArray(data, size));
    if (m_connection->write(out) != out.size()) {
        setErrorString(m_connection->errorString());
        return -1;
    }
    // Out now, as a serial port's bytes: the master times the silence before
    // it. (A wait of 0 writes what the connection holds, without waiting.)
    m_connection->waitForBytesWritten(0);
    return size;
}

void Rfc2217Stream::send(const QByteArray &bytes)
{
    m_connection->write(bytes);
    m_connection->waitForBytesWritten(0);
}

// One read can mix negotiation, answers and line data. Replies go out first, then the pending
// setting moves on, and readyRead comes last, so a reader that reacts by writing or by calling
// setLine() finds the state already settled. A read without line data emits nothing.
void Rfc2217Stream::onReadyRead()
{
    const QByteArray bytes = m_connection->readAll();
    if (bytes.isEmpty())
        return;
    const TelnetComPort::Fed fed = m_telnet.feed(bytes);
    if (!fed.reply.isEmpty())
        send(fed.reply);
    if (m_pending)
        m_pending->answered += fed.answers;
    if (m_pending || m_telnet.comPort() == TelnetComPort::Option::Refused)
        progress();
    if (!fed.data.isEmpty()) {
        m_data += fed.data;
        emit readyRead();
    }
}

// Reached from m_limit and from the clock of setLineNow(). It goes through fail(), so a server
// that stayed silent once costs later settings no further wait.
void Rfc2217Stream::timedOut()
{
    if (m_pending)
        fail(Error(ErrorKind::PortSetting,
                   Texts::tr("%1 did not answer the setting of its port within %2 ms (is it no "
                             "RFC 2217 port? A port that passes bytes at its own rate is "
                             "rtu+tcp://)")
                           .arg(m_link.text(), QString::number(m_pending->waitMs))));
}

void Rfc2217Stream::setLine(qint32 baud, Format format, int waitMs,
                            std::function<void(const Error &)> done)
{
    start(baud, format, waitMs, std::move(done), false);
}

void Rfc2217Stream::start(qint32 baud, Format format, int waitMs,
                          std::function<void(const Error &)> done, bool here)
{
    // Only one setting is pending at a time: the earlier one ends as Cancelled, so its done still
    // runs, before its record is overwritten.
    if (m_pending)
        end(Error(ErrorKind::Cancelled));
    m_pending = Pending {};
    m_pending->asked = settingsOf(baud, format);
    m_pending->waitMs = std::max(1, waitMs);
    m_pending->here = here;
    m_pending->done = std::move(done);
    // These two checks come after m_pending is filled, because end() takes done and the way to
    // call it from there.
    if (!m_connection->isOpen()) {
        end(Error(ErrorKind::ConnectionLost, m_link.text()));
        return;
    }
    if (m_broken) {
        end(*m_broken);
        return;
    }
    m_limit.start(m_pending->waitMs);
    // The server may have agreed to the option during an earlier setting; no further byte would
    // then arrive to set this one going, so it is tried at once.
    progress();
}

Error Rfc2217Stream::setLineNow(qint32 baud, Format format, int waitMs)
{
    std::optional<Error> result;
    const auto taken = [&result](const Error &e) { result = e; };
    // taken writes to the local result, so this setting must be ended before the function returns.
    // start() may already end it, on a closed connection or an earlier failure, and the loop is
    // then skipped.
    start(baud, format, waitMs, taken, true);
    QElapsedTimer clock;
    clock.start();
    // Waiting on the connection, which reads and signals here; in slices, since
    // such a wait may end early on some systems.
    while (!result && m_connection->isOpen()) {
        // What came before the wait (with the connection, say) first.
        if (m_connection->bytesAvailable() > 0) {
            onReadyRead();
            continue;
        }
        // m_limit fires only from an event loop, which does not run here, so this clock keeps the
        // limit. With waitMs 1000 and 980 ms gone, the next wait is 20 ms instead of 50.
        const qint64 left = waitMs - clock.elapsed();
        if (left <= 0) {
            timedOut();
            break;
        }
        m_connection->waitForReadyRead(int(std::min<qint64>(left, 50)));
    }
    // The connection closed without an outcome. Ending the setting here calls taken at once, and
    // no callback holding a reference to result is left behind.
    if (!result)
        end(Error(ErrorKind::ConnectionLost, m_link.text()));
    return result.value_or(Error(ErrorKind::ConnectionLost, m_link.text()));
}

// Called again at each step, from start() and after each read, and it goes on from what m_pending
// holds: wait for agreement, send all settings in one write, wait for every answer, then judge
// them.
void Rfc2217Stream::progress()
{
    if (!m_pending)
        return;
    switch (m_telnet.comPort()) {
    case TelnetComPort::Option::Refused:
        return fail(Error(ErrorKind::PortSetting,
                          Texts::tr("%1 does not let its port be set (it refused the telnet "
                                    "COM-PORT option); a port that passes bytes at its own rate is "
                                    "rtu+tcp://")
                                  .arg(m_link.text())));
    case TelnetComPort::Option::Unknown:
        return; // the settings go once the server agrees
    case TelnetComPort::Option::Agreed:
        break;
    }
    if (!m_pending->sent) {
        QByteArray out;
        for (const Answer &a : m_pending->asked)
            out += TelnetComPort::set(a.setting, a.value);
        // Set before send(), so that a progress() reached from within the write would not send the
        // settings twice.
        m_pending->sent = true;
        send(out);
        return;
    }
    // Only the presence of an answer counts here, whatever its value, and a repeated answer to one
    // setting does not stand in for another.
    for (const Answer &a : m_pending->asked) {
        if (std::none_of(m_pending->answered.begin(), m_pending->answered.end(),
                         [&](const Answer &b) { return b.setting == a.setting; }))
            return;
    }
    // A differing value goes to end() and not to fail(): the server does answer, so a later
    // setting with another rate or format is still tried.
    end(mismatch());
}

// Needs m_pending with an answer to each asked setting, as progress() has checked, since got is
// used without a test. Asked for 19200 and answered 9600, it reports "9600 bit/s instead of 19200
// bit/s".
Error Rfc2217Stream::mismatch() const
{
    QStringList differ;
    for (const Answer &asked : m_pending->asked) {
        // The server's first answer to each setting is its word on it.
        const auto got = std::find_if(m_pending->answered.begin(), m_pending->answered.end(),
                                      [&](const Answer &b) { return b.setting == asked.setting; });
        if (got->value != asked.value)
            differ << Texts::tr("%1 instead of %2")
                              .arg(valueText(asked.setting, got->value),
                                   valueText(asked.setting, asked.value));
    }
    if (differ.isEmpty())
        return {};
    return Error(ErrorKind::PortSetting,
                 Texts::tr("%1 set its port to %2")
                         .arg(m_link.text(), differ.join(QStringLiteral(", "))));
}

void Rfc2217Stream::fail(const Error &error)
{
    m_broken = error;
    end(error);
}

void Rfc2217Stream::end(const Error &error)
{
    m_limit.stop();
    if (!m_pending)
        return;
    // done is moved out and m_pending cleared before the call, so that done may start the next
    // setting itself. The queued call has this stream as its context and is dropped if the stream
    // is deleted first.
    auto done = std::move(m_pending->done);
    const bool here = m_pending->here;
    m_pending.reset();
    if (done && here)
        done(error);
    else if (done)
        QMetaObject::invokeMethod(
                this, [done = std::move(done), error] { done(error); }, Qt::QueuedConnection);
}

// --- the scan's lines -----------------------------------------------------------

namespace {

// Owns itself: the private destructor leaves close() as the one way to end it. The stream is a
// child of the socket and goes with it, so it is not deleted separately.
class Rfc2217Line final : public LineDevice
{
public:
    Rfc2217Line(QIODevice *socket, const Link &link)
        : m_socket(socket)
        , m_stream(new Rfc2217Stream(socket, link))
    {
        for (const auto ended : { &QIODevice::readChannelFinished, &QIODevice::aboutToClose }) {
            // The exchange empties m_gone before calling it, so it runs once even when both
            // signals come, and it may close this line. With m_stream as receiver, close() can cut
            // these connections in one call.
            QObject::connect(socket, ended, m_stream, [this] {
                if (m_gone)
                    std::exchange(m_gone, nullptr)();
            });
        }
    }

    QIODevice &io() override { return *m_stream; }

    Error setLine(qint32 baud, Format format) override
    {
        return m_stream->setLineNow(baud, format, SettingAnswerMs);
    }

    void flush() override { m_socket->waitForBytesWritten(0); }
    void whenGone(std::function<void()> gone) override { m_gone = std::move(gone); }

    void close() override
    {
        m_gone = nullptr;
        // Must come before m_socket->close(), whose aboutToClose would otherwise reach the lambda
        // above, which uses this object. The socket is deleted later, from the event loop, since
        // close() may be running inside one of its signals.
        QObject::disconnect(m_socket, nullptr, m_stream, nullptr);
        m_socket->close();
        m_socket->deleteLater();
        delete this;
    }

private:
    ~Rfc2217Line() = default;

    QIODevice *m_socket;
    Rfc2217Stream *m_stream;
    std::function<void()> m_gone;
};

class Rfc2217Ports : public LinePorts
{
public:
    Error check(const QString &device) override
    {
        const Result<Link> link = ParseLink(device);
        if (!link.ok())
            return link.error;
        if (link.value.kind != LinkKind::Rfc2217)
            return Error(
                    ErrorKind::BadInput,
                    Texts::tr("%1 has its own rate; only an rfc2217:// port is set by the scan")
                            .arg(device));
        return {};
    }

    LineDevice *open(const QString &device, QObject *parent, Error &error) override
    {
        error = check(device);
        if (!error.ok())
            return nullptr;
        const Link link = ParseLink(device).value;
        // The connection's outcome comes from the event loop; the scan's line is
        // opened here, waiting on the connection.
        auto outcome = std::make_shared<std::optional<Error>>();
        // The shared outcome is held by the callback too, so it does not depend on this call's
        // stack. No lost callback is given, because the line listens to the socket's own ending
        // signals.
        QIODevice *socket = ConnectLink(
                link, ScanConnectMs, 0, parent,
                [outcome](QIODevice *, const Error &e) { *outcome = e; }, {}, error);
        if (!socket)
            return nullptr;
        QElapsedTimer clock;
        clock.start();
        // The connection's wait hands its outcome to the event loop: taken from
        // there at once. A wait for bytes waits for the connection first.
        while (clock.elapsed() < ScanConnectMs) {
            // Only queued calls to the socket's children are delivered, so the rest of the
            // program's events stay in the queue and nothing else runs in the middle of opening.
            const QObjectList waits = socket->children();
            for (QObject *wait : waits)
                QCoreApplication::sendPostedEvents(wait, QEvent::MetaCall);
            if (outcome->has_value())
                break;
            socket->waitForReadyRead(50);
        }
        // Two failures meet here: an outcome with an error keeps that error, and no outcome after
        // 3000 ms becomes NoConnection with the time waited.
        if (!outcome->has_value() || !outcome->value().ok()) {
            error = outcome->value_or(Error(
                    ErrorKind::NoConnection,
                    QCoreApplication::translate("client::Link", "%1 (%2 ms)")
                            .arg(link.text(), QString::number(ScanConnectMs))));
            // Deleted at once and not later, so that the connection attempt stops and its done can
            // no longer run after the failure is returned.
            delete socket;
            return nullptr;
        }
        return new Rfc2217Line(socket, link);
    }
};

} // namespace

LinePorts &Rfc2217LinePorts()
{
    // One object serves all callers; it holds no state of its own, as each opened line carries its
    // socket and stream.
    static Rfc2217Ports ports;
    return ports;
}

} // namespace client

#include "moc_Rfc2217Link.cpp"
