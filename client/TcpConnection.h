// Opening a network link's TCP connection: the wait, bounded, and its failure
// in words. Shared by the Modbus TCP and the RTU-over-TCP links.
#pragma once

#include "ClientError.h"
#include "Link.h"

#include <QAbstractSocket>

namespace client {

// Waits in a local event loop until the socket, which is connecting to the
// link, is connected, fails or waitMs pass; then the connection or the typed
// error (host not found, refused, none within waitMs).
Error AwaitConnection(QAbstractSocket &socket, const Link &link, int waitMs);

// A socket's failure as a typed error, naming the link.
Error SocketError(QAbstractSocket::SocketError error, const Link &link, const QString &why);

// The reply timeout of a link when none is set.
int DefaultLinkTimeoutMs(const Link &link, int lineTimeoutMs);

} // namespace client
