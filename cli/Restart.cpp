// restart: the module starts again, and with --reconnect the port is reopened at
// the settings it starts with (over a network link, the link connected to again).
#include "cli/Session.h"

#include "client/link/Link.h"
#include "client/module/AfterRestart.h"

#include <QJsonObject>

namespace cli {

int Session::restart()
{
    if (!has(Opt::Yes))
        return usage(tr("restart needs --yes: the module restarts, and a changed address or "
                        "serial setting takes effect."));
    const bool reconnect = has(Opt::Reconnect);
    if (const auto failed = openModule())
        return *failed;

    client::LineSettings next = line;
    if (reconnect) {
        const auto config
                = await<client::ModuleConfig>([&](auto done) { client->readConfig(done); });
        if (!config.ok())
            return failOrStopped(config.error, tr("the module was not restarted."));
        // Refused before the restart: afterwards the module could not be reached.
        const client::Result<client::LineSettings> after
                = client::LineAfterRestart(line, config.value);
        if (!after.ok()) {
            client::Error e = after.error;
            e.detail += tr("; restart without --reconnect.");
            return fail(e);
        }
        next = after.value;
    }
    std::optional<client::Result<client::Done>> sent;
    bool signalledWhileSent = false;
    {
        // Once the restart is sent it is told whole: a signal waits for its reply.
        const SignalScope interrupt([&] { signalledWhileSent = true; });
        sent = await<client::Done>([&](auto done) { client->restart(done); });
    }
    const client::Result<client::Done> &r = *sent;
    if (!r.ok())
        return fail(r.error);
    if (signalledWhileSent && reconnect)
        return stopped(tr("the module restarts, and was not looked for at its new settings."));
    if (!reconnect) {
        print(tr("The module restarts."));
        return ExitDone;
    }
    // Over a network link the rate and format are the gateway's: the link is
    // connected to again, not a port reopened at a rate (unless the tool sets
    // the device server's port, rfc2217://).
    const bool overLink = client::IsNetworkLink(next.port) && !client::SetsLine(next.port);
    const QString where = overLink
            ? tr("%1, station %2").arg(next.port, QString::number(next.address))
            : tr("%1 %2, station %3")
                      .arg(QString::number(next.baud), client::FormatText(next),
                           QString::number(next.address));
    note(overLink ? tr("The module restarts; reconnecting to the link %1.").arg(where)
                  : tr("The module restarts; reopening at %1.").arg(where));

    client->close(); // open at the old settings
    // The restart was sent: a signal while the module is awaited says so.
    std::function<void()> stopReconnect;
    bool signalled = false;
    const SignalScope interrupt([&] {
        signalled = true;
        if (stopReconnect)
            stopReconnect();
    });
    const auto id = await<quint16>([&](auto done) {
        stopReconnect = client::ReconnectAfterRestart(*client, next, done);
    });
    stopReconnect = nullptr;
    if (signalled && id.error.kind == client::ErrorKind::Cancelled) {
        note(tr("Stopped by a signal: the module was restarted, and not yet found at %1.")
                     .arg(where));
        return ExitStopped();
    }
    if (!id.ok()) {
        note(tr("The module did not answer at its new settings within %1 s.")
                     .arg(client::ReconnectBudgetMs / 1000));
        return fail(id.error);
    }
    line = next;
    if (format == OutputFormat::Json) {
        QJsonObject o { { QStringLiteral("address"), next.address },
                        { QStringLiteral("hardwareId"), int(id.value) } };
        if (overLink) {
            o.insert(QStringLiteral("link"), next.port);
        } else {
            o.insert(QStringLiteral("baud"), next.baud);
            o.insert(QStringLiteral("format"), client::FormatText(next));
        }
        print(Json(o));
    } else {
        print(tr("The module answers at %1.").arg(where));
    }
    return ExitDone;
}

} // namespace cli
