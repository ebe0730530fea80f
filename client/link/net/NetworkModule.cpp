// The network links' TCP connections, as a module loaded at run time (see
// client/link/NetworkModule.h): the one place of the tool that uses Qt Network.
// A connection is bounded in time, waits in no local event loop, and says its
// failure in words.
#include "client/link/NetworkModule.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace client {

namespace {

// A socket whose every write goes out at once: the links time the silence
// before a request to the microsecond, and write each request whole.
class Socket : public QTcpSocket
{
public:
    using QTcpSocket::QTcpSocket;

protected:
    qint64 writeData(const char *data, qint64 size) override
    {
        const qint64 n = QTcpSocket::writeData(data, size);
        if (n > 0)
            flush();
        return n;
    }
};

// A socket's failure as a typed error, naming the link.
Error SocketError(QAbstractSocket::SocketError error, const NetworkTarget &target,
                  const QString &why)
{
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
        return Error(ErrorKind::HostNotFound, target.host);
    case QAbstractSocket::ConnectionRefusedError:
        return Error(ErrorKind::ConnectionRefused, target.text);
    case QAbstractSocket::SocketTimeoutError:
        return Error(ErrorKind::NoConnection, target.text);
    case QAbstractSocket::RemoteHostClosedError:
    case QAbstractSocket::NetworkError:
        return Error(ErrorKind::ConnectionLost, target.text);
    default:
        // A link is no serial port: its other failures end the connection.
        return Error(ErrorKind::ConnectionLost,
                     target.text + QStringLiteral(" (") + why + QLatin1Char(')'));
    }
}

// The connection once up: its end said once, with why.
void watchConnection(QTcpSocket *socket, const NetworkTarget &target, QObject *context,
                     std::function<void(const Error &)> lost)
{
    auto said = std::make_shared<bool>(false);
    const auto tell = [said, lost](const Error &e) {
        if (!std::exchange(*said, true) && lost)
            lost(e);
    };
    QObject::connect(socket, &QAbstractSocket::errorOccurred, context,
                     [socket, target, tell](QAbstractSocket::SocketError e) {
                         if (socket->state() != QAbstractSocket::ConnectedState)
                             tell(SocketError(e, target, socket->errorString()));
                     });
    QObject::connect(socket, &QAbstractSocket::stateChanged, context,
                     [target, tell](QAbstractSocket::SocketState s) {
                         if (s == QAbstractSocket::UnconnectedState)
                             tell(Error(ErrorKind::ConnectionLost, target.text));
                     });
}

// The wait of one connection attempt, a child of its socket: once the socket is
// deleted, done never runs.
class Connecting : public QObject
{
public:
    Connecting(QTcpSocket &socket, const NetworkTarget &target, int waitMs, qint64 readBuffer,
               QObject *context, std::function<void(QIODevice *, const Error &)> done,
               std::function<void(const Error &)> lost)
        : QObject(&socket)
        , m_socket(socket)
        , m_target(target)
        , m_waitMs(std::max(1, waitMs))
        , m_readBuffer(readBuffer)
        , m_context(context)
        , m_done(std::move(done))
        , m_lost(std::move(lost))
    {
        m_limit.setSingleShot(true);
        connect(&m_limit, &QTimer::timeout, this, [this] { end(false); });
        connect(&socket, &QAbstractSocket::connected, this, [this] { end(true); });
        connect(&socket, &QAbstractSocket::errorOccurred, this, [this] {
            if (m_socket.state() != QAbstractSocket::ConnectedState)
                end(false);
        });
        connect(&socket, &QAbstractSocket::stateChanged, this,
                [this](QAbstractSocket::SocketState s) {
                    if (s == QAbstractSocket::UnconnectedState)
                        end(false);
                });
        m_limit.start(m_waitMs);
    }

private:
    void end(bool connected)
    {
        if (!m_done)
            return;
        m_limit.stop();
        QObject::disconnect(&m_socket, nullptr, this, nullptr);
        Error error;
        if (connected) {
            // Each byte as the link writes it: no waiting for the next to join it.
            m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
            m_socket.setReadBufferSize(m_readBuffer);
            if (m_context)
                watchConnection(&m_socket, m_target, m_context, std::move(m_lost));
        } else {
            const QAbstractSocket::SocketError e = m_socket.error();
            const bool failed = m_socket.state() == QAbstractSocket::UnconnectedState
                    && e != QAbstractSocket::UnknownSocketError;
            if (!failed)
                error = Error(ErrorKind::NoConnection,
                              QCoreApplication::translate("client::Link", "%1 (%2 ms)")
                                      .arg(m_target.text, QString::number(m_waitMs)));
            else if (e == QAbstractSocket::HostNotFoundError
                     || e == QAbstractSocket::ConnectionRefusedError)
                error = SocketError(e, m_target, m_socket.errorString());
            else // no route, a closed port of a firewall: never connected, so not "lost"
                error = Error(ErrorKind::NoConnection,
                              m_target.text + QStringLiteral(" (") + m_socket.errorString()
                                      + QLatin1Char(')'));
            m_socket.abort();
        }
        // From the event loop, never from inside connectToHost() or a signal of
        // the socket; dropped with the socket, this object's parent.
        QMetaObject::invokeMethod(
                this,
                [done = std::move(m_done), socket = &m_socket, error] { done(socket, error); },
                Qt::QueuedConnection);
        m_done = nullptr;
    }

    QTcpSocket &m_socket;
    const NetworkTarget m_target;
    const int m_waitMs;
    const qint64 m_readBuffer;
    QPointer<QObject> m_context;
    std::function<void(QIODevice *, const Error &)> m_done;
    std::function<void(const Error &)> m_lost;
    QTimer m_limit;
};

} // namespace

} // namespace client

extern "C" Q_DECL_EXPORT QIODevice *
tqm2410NetConnect(const client::NetworkTarget &target, int waitMs, qint64 readBuffer,
                  QObject *parent, std::function<void(QIODevice *, const client::Error &)> done,
                  std::function<void(const client::Error &)> lost)
{
    auto *socket = new client::Socket(parent);
    new client::Connecting(*socket, target, waitMs, readBuffer, parent, std::move(done),
                           std::move(lost));
    socket->connectToHost(target.host, target.port);
    return socket;
}
