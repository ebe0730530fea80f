// Opening a network link's TCP connection: bounded, without a local event loop,
// and its failure in words. Shared by the Modbus TCP and the RTU-over-TCP links.
#pragma once

#include "client/base/ClientError.h"
#include "client/link/Link.h"

#include <QAbstractSocket>

#include <functional>

namespace client {

// Connects the socket to the link. done runs once, from the event loop, with
// nothing (connected) or the typed error (host not found, refused, none within
// waitMs; the socket is then aborted). The wait belongs to the socket: once the
// socket is deleted, done never runs, so closing a link while it connects is
// safe whatever called it.
void ConnectSocket(QAbstractSocket &socket, const Link &link, int waitMs,
                   std::function<void(const Error &)> done);

// A socket's failure as a typed error, naming the link.
Error SocketError(QAbstractSocket::SocketError error, const Link &link, const QString &why);

// The reply timeout of a link when none is set.
int DefaultLinkTimeoutMs(const Link &link, int lineTimeoutMs);

} // namespace client
