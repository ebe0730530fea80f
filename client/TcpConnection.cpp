/*
 * Waits for a TCP connect that is already under way and turns the state the socket ends in into a
 * typed Error. AwaitConnection blocks in a local event loop, then hands a failed socket's code and
 * text to SocketError, while a wait that ran out becomes NoConnection on the spot. The link's kind
 * picks the default reply timeout.
 */
#include "TcpConnection.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace client {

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
        return Error(ErrorKind::PortFailure, where + QStringLiteral(" (") + why + QLatin1Char(')'));
    }
}

Error AwaitConnection(QAbstractSocket &socket, const Link &link, int waitMs)
{
    // A socket that has already connected or failed may send no further signal, so waiting for one
    // could cost the whole limit.
    if (socket.state() != QAbstractSocket::ConnectedState
        && socket.state() != QAbstractSocket::UnconnectedState) {
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(&socket, &QAbstractSocket::connected, &loop, &QEventLoop::quit);
        QObject::connect(&socket, &QAbstractSocket::errorOccurred, &loop, &QEventLoop::quit);
        // The state is watched too, so that an attempt ending without an error also stops the
        // wait.
        QObject::connect(&socket, &QAbstractSocket::stateChanged, &loop,
                         [&](QAbstractSocket::SocketState s) {
                             if (s == QAbstractSocket::UnconnectedState)
                                 loop.quit();
                         });
        limit.start(std::max(1, waitMs));
        loop.exec();
    }
    if (socket.state() == QAbstractSocket::ConnectedState)
        return {};
    // Code, text and state are read before abort(), which leaves the socket unconnected: asked
    // afterwards, the state could not tell a wait that ran out from a failed attempt.
    const QAbstractSocket::SocketError e = socket.error();
    const QString why = socket.errorString();
    const bool failed = socket.state() == QAbstractSocket::UnconnectedState
            && e != QAbstractSocket::UnknownSocketError;
    socket.abort();
    if (!failed)
        return Error(ErrorKind::NoConnection,
                     QCoreApplication::translate("client::Link", "%1 within %2 ms")
                             .arg(link.text(), QString::number(waitMs)));
    return SocketError(e, link, why);
}

int DefaultLinkTimeoutMs(const Link &link, int lineTimeoutMs)
{
    // A gateway waits for the module on its own line, with its own timeout; a
    // device server passes the line's bytes, late by the network's time.
    if (link.kind == LinkKind::ModbusTcp)
        return 1000;
    // A line timeout of 300 ms gives 400.
    return lineTimeoutMs + 100;
}

} // namespace client
