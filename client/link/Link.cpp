// Implements client/link/Link.h: where a port field points.
#include "client/link/Link.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QUrl>

namespace client {

namespace {

// The texts' context named as lupdate reads it, so that its extraction keeps them there.
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(client::Link)
};

// Four decimal numbers 0 to 255; "1.2.3" and "01.2.3.4" are not taken.
bool isIpv4(const QString &host)
{
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    // The caller sends only hosts of digits and dots here. An empty part, as in "1..2.3", fails,
    // as do "256" by its value and "01" by its leading zero. The first-digit test refuses a sign,
    // which toInt would take.
    for (const QString &p : parts) {
        bool ok = false;
        const int n = p.toInt(&ok);
        if (p.isEmpty() || p.size() > 3 || !ok || n > 255 || (p.size() > 1 && p.front() == '0')
            || !p.front().isDigit())
            return false;
    }
    return true;
}

bool isHostName(const QString &host)
{
    // A label is one letter or digit, or two of them around up to 61 letters, digits or hyphens:
    // 63 characters at most, with no hyphen at either end. An empty label, from "a..b" or a
    // closing dot, does not match.
    static const QRegularExpression label(
            QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    if (host.size() > 253)
        return false;
    const QStringList labels = host.split(QLatin1Char('.'));
    // One character that is no digit, in whichever label, clears this for the whole name:
    // "10.0.0.x" can be a host name, "10.0.0" cannot.
    bool allDigits = true;
    for (const QString &l : labels) {
        if (!label.match(l).hasMatch())
            return false;
        for (const QChar c : l)
            allDigits = allDigits && c.isDigit();
    }
    // Numbers and dots only is meant as an IPv4 address.
    return !allDigits;
}

} // namespace

QString Link::text() const
{
    if (kind == LinkKind::Serial)
        return {};
    // The host is kept without brackets, so a colon in it marks an IPv6 address. Without them its
    // last group could not be told from the port.
    const QString h
            = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    const QString scheme = kind == LinkKind::ModbusTcp ? QStringLiteral("tcp://")
            : kind == LinkKind::Rfc2217                ? QStringLiteral("rfc2217://")
                                                       : QStringLiteral("rtu+tcp://");
    return scheme + h + QLatin1Char(':') + QString::number(port);
}

bool IsNetworkLink(const QString &port)
{
    return port.trimmed().contains(QLatin1String("://"));
}

bool SetsLine(const QString &port)
{
    // A text without "://", even an empty one, parses as kind Serial and so gives true.
    const Result<Link> link = ParseLink(port);
    return link.ok() && link.value.setsLine();
}

Result<Link> ParseLink(const QString &text)
{
    const QString port = text.trimmed();
    // The result has no host and port 0; the device path is not kept in it, so the caller must
    // hold on to its own text.
    if (!IsNetworkLink(port))
        return Link {};
    const auto bad = [&](const QString &why) {
        // Both texts go in by one arg() call, so a "%2" typed by the user is not taken for a
        // placeholder.
        return Error(ErrorKind::BadInput, Texts::tr("\"%1\" is no link: %2").arg(text, why));
    };
    Link link;
    QString rest;
    const qsizetype sep = port.indexOf(QLatin1String("://"));
    const QString scheme = port.left(sep).toLower();
    rest = port.mid(sep + 3);
    if (scheme == QLatin1String("tcp"))
        link.kind = LinkKind::ModbusTcp;
    else if (scheme == QLatin1String("rtu+tcp"))
        link.kind = LinkKind::RtuOverTcp;
    else if (scheme == QLatin1String("rfc2217"))
        link.kind = LinkKind::Rfc2217;
    else
        return bad(Texts::tr("the kind must be tcp://, rtu+tcp:// or rfc2217://"));

    QString portText;
    bool hasPort = false;
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return bad(Texts::tr("an IPv6 address needs its closing bracket"));
        // For "[::1]:4001" the bracket closes at 4: the host is the 3 characters from 1, "::1",
        // and ":4001" is left for the port.
        link.host = rest.mid(1, close - 1);
        const QString after = rest.mid(close + 1);
        if (!after.isEmpty() && !after.startsWith(QLatin1Char(':')))
            return bad(Texts::tr("only a port may follow the host"));
        // A bare colon counts as a port given: "[::1]:" fails the number check below rather than
        // getting the default.
        hasPort = !after.isEmpty();
        portText = after.mid(1);
        // QUrl's strict reading of an address in brackets (Qt Core: a serial
        // port's command loads no network library to check a link's text).
        const QUrl url(QStringLiteral("tcp://[%1]").arg(link.host), QUrl::StrictMode);
        // Keeps out what is not plain address text, such as a zone in "fe80::1%eth0". The dots
        // allow an IPv4 tail.
        static const QRegularExpression ipv6Characters(QStringLiteral("^[0-9A-Fa-f:.]+$"));
        if (!ipv6Characters.match(link.host).hasMatch() || !url.isValid()
            || !url.host().contains(QLatin1Char(':')))
            return bad(Texts::tr("\"%1\" is no IPv6 address").arg(link.host));
    } else {
        const qsizetype colon = rest.indexOf(QLatin1Char(':'));
        if (colon >= 0 && rest.indexOf(QLatin1Char(':'), colon + 1) >= 0)
            return bad(Texts::tr("an IPv6 address goes in brackets, as [::1]"));
        link.host = colon >= 0 ? rest.left(colon) : rest;
        hasPort = colon >= 0;
        // Without a colon this is the whole text (mid from 0), but portText is read only when
        // hasPort is set.
        portText = rest.mid(colon + 1);
        if (link.host.isEmpty())
            return bad(Texts::tr("the host is missing"));
        // Digits and dots alone must make a full IPv4 address, so "1.2.3" is refused as an address
        // and not tried as a name.
        const bool numeric = !link.host.isEmpty()
                && link.host.count(QRegularExpression(QStringLiteral("[0-9.]")))
                        == link.host.size();
        if (numeric ? !isIpv4(link.host) : !isHostName(link.host))
            return bad(
                    numeric ? Texts::tr("\"%1\" is no IPv4 address").arg(link.host)
                            : Texts::tr(
                                      "\"%1\" is no host name (letters, digits, hyphens and dots)")
                                      .arg(link.host));
    }
    if (!hasPort) {
        if (link.kind == LinkKind::RtuOverTcp)
            return bad(Texts::tr("rtu+tcp:// needs a port, as rtu+tcp://HOST:4001"));
        if (link.kind == LinkKind::Rfc2217)
            return bad(Texts::tr("rfc2217:// needs a port, as rfc2217://HOST:4001"));
        link.port = ModbusTcpPort;
        return link;
    }
    bool ok = false;
    const uint n = portText.toUInt(&ok);
    // toUInt alone would take "+502" or spaces around the number. Five digits can still be too
    // many, as 70000, hence the range check before the cast to quint16.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(portText).hasMatch() || !ok || n < 1 || n > 65535)
        return bad(
                Texts::tr("the port must be a number from 1 to 65535, not \"%1\"").arg(portText));
    link.port = quint16(n);
    return link;
}

int DefaultLinkTimeoutMs(const Link &link, int lineTimeoutMs)
{
    // A gateway waits for the module on its own line, with its own timeout; a
    // device server passes the line's bytes, late by the network's time.
    if (link.kind == LinkKind::ModbusTcp)
        return 1000;
    // With a line timeout of 200 ms this gives 300.
    return lineTimeoutMs + 100;
}

} // namespace client
