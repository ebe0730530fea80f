// Where a port field points: a serial port, or a module behind the network, as
// "tcp://HOST[:PORT]" (Modbus TCP to a gateway, port 502 by default) or
// "rtu+tcp://HOST:PORT" (RTU frames over a raw TCP connection, as a serial device
// server in TCP-server mode passes them), or "rfc2217://HOST:PORT" (RTU frames over
// telnet to a device server whose port the tool sets to the line's rate and
// format, RFC 2217). The tool only connects, never listens.
#pragma once

#include "client/base/ClientError.h"

#include <QString>

namespace client {

enum class LinkKind { Serial, ModbusTcp, RtuOverTcp, Rfc2217 };

inline constexpr quint16 ModbusTcpPort = 502;

struct Link
{
    LinkKind kind = LinkKind::Serial;
    QString host; // a name or an address, IPv6 without its brackets
    quint16 port = 0;

    bool isNetwork() const { return kind != LinkKind::Serial; }
    // Whether the rate and format are the tool's to set: a serial port, or a
    // device server reached by rfc2217://.
    bool setsLine() const { return kind == LinkKind::Serial || kind == LinkKind::Rfc2217; }
    // "tcp://gateway:502", "rtu+tcp://[::1]:4001"; empty for a serial port.
    QString text() const;
    bool operator==(const Link &) const = default;
};

// Whether the text is meant as a network link ("scheme://..."); such a text is
// never taken as a device path, even when it is malformed.
bool IsNetworkLink(const QString &port);
// Whether the port's rate and format are the tool's to set (see Link::setsLine);
// false for a link that does not parse.
bool SetsLine(const QString &port);

// A serial port (no "://") gives kind Serial. A network link is checked whole
// before anything is sent: the scheme, the host (a name of letters, digits and
// hyphens, an IPv4 address, or an IPv6 address in brackets) and the port (1 to
// 65535); a malformed one is BadInput saying what is wrong.
Result<Link> ParseLink(const QString &port);

// The reply timeout of a link when none is set.
int DefaultLinkTimeoutMs(const Link &link, int lineTimeoutMs);

} // namespace client
