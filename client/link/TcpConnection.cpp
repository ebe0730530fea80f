// Implements client/link/TcpConnection.h: opening a network link's TCP connection.
#include "client/link/TcpConnection.h"

#include <QCoreApplication>
#include <QTimer>

namespace client {

namespace {

// The wait of one connection attempt, a child of its socket.
class Connecting : public QObject
{
public:
    Connecting(QAbstractSocket &socket, const Link &link, int waitMs,
               std::function<void(const Error &)> done)
        : QObject(&socket)
        , m_socket(socket)
        , m_link(link)
        , m_waitMs(std::max(1, waitMs))
        , m_done(std::move(done))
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
        if (!connected) {
            const QAbstractSocket::SocketError e = m_socket.error();
            const bool failed = m_socket.state() == QAbstractSocket::UnconnectedState
                    && e != QAbstractSocket::UnknownSocketError;
            if (!failed)
                error = Error(ErrorKind::NoConnection,
                              QCoreApplication::translate("client::Link", "%1 (%2 ms)")
                                      .arg(m_link.text(), QString::number(m_waitMs)));
            else if (e == QAbstractSocket::HostNotFoundError
                     || e == QAbstractSocket::ConnectionRefusedError)
                error = SocketError(e, m_link, m_socket.errorString());
            else // no route, a closed port of a firewall: never connected, so not "lost"
                error = Error(ErrorKind::NoConnection,
                              m_link.text() + QStringLiteral(" (") + m_socket.errorString()
                                      + QLatin1Char(')'));
            m_socket.abort();
        }
        // From the event loop, never from inside connectToHost() or a signal of
        // the socket; dropped with the socket, this object's parent.
        QMetaObject::invokeMethod(
                this, [done = std::move(m_done), error] { done(error); }, Qt::QueuedConnection);
        m_done = nullptr;
    }

    QAbstractSocket &m_socket;
    const Link m_link;
    const int m_waitMs;
    std::function<void(const Error &)> m_done;
    QTimer m_limit;
};

} // namespace

Error SocketError(QAbstractSocket::SocketError error, const Link &link, const QString &why)
{
    const QString where = link.text();
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
        return Error(ErrorKind::HostNotFound, link.host);
    case QAbstractSocket::ConnectionRefusedError:
        return Error(ErrorKind::ConnectionRefused, where);
    case QAbstractSocket::SocketTimeoutError:
        return Error(ErrorKind::NoConnection, where);
    case QAbstractSocket::RemoteHostClosedError:
    case QAbstractSocket::NetworkError:
        return Error(ErrorKind::ConnectionLost, where);
    default:
        // A link is no serial port: its other failures end the connection.
        return Error(ErrorKind::ConnectionLost,
                     where + QStringLiteral(" (") + why + QLatin1Char(')'));
    }
}

void ConnectSocket(QAbstractSocket &socket, const Link &link, int waitMs,
                   std::function<void(const Error &)> done)
{
    new Connecting(socket, link, waitMs, std::move(done));
    socket.connectToHost(link.host, link.port);
}

int DefaultLinkTimeoutMs(const Link &link, int lineTimeoutMs)
{
    // A gateway waits for the module on its own line, with its own timeout; a
    // device server passes the line's bytes, late by the network's time.
    if (link.kind == LinkKind::ModbusTcp)
        return 1000;
    return lineTimeoutMs + 100;
}

} // namespace client
