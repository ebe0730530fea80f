// restart: the module starts again, and with --reconnect the port is reopened at
// the settings it starts with.
#include "Session.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonObject>
#include <QTimer>

namespace cli {

namespace {

void Pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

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
            return fail(config.error);
        const client::ModuleConfig &c = config.value;
        const QList<qint32> rates = client::ModuleBaudRates();
        if (c.baudCode >= rates.size() || c.parityCode > 2
            || (c.stopBitsCode != 0 && c.stopBitsCode != 2))
            return fail(client::Error(
                    client::ErrorKind::BadInput,
                    tr("The module's new serial settings (baud %1, stop bits %2, parity %3) "
                       "are not ones this tool can open a port at; restart without --reconnect.")
                            .arg(client::FormatValue(client::Item::Baud, c.baudCode),
                                 client::FormatValue(client::Item::StopBits, c.stopBitsCode),
                                 client::FormatValue(client::Item::Parity, c.parityCode))));
        next.baud = rates[c.baudCode];
        next.stopBits = c.stopBitsCode == 2 ? 2 : 1;
        next.parity = c.parityCode == 1 ? client::Parity::Odd
                : c.parityCode == 2     ? client::Parity::Even
                                        : client::Parity::None;
        next.address = c.address;
    }
    const auto r = await<client::Done>([&](auto done) { client->restart(done); });
    if (!r.ok())
        return fail(r.error);
    if (!reconnect) {
        print(tr("The module restarts."));
        return ExitDone;
    }
    client->close();
    note(tr("The module restarts; reopening at %1 %2, station %3.")
                 .arg(QString::number(next.baud), client::FormatText(next),
                      QString::number(next.address)));

    // The module needs a moment to start again; ask until it answers or 10 s pass.
    QElapsedTimer timer;
    timer.start();
    client::Error last;
    while (timer.elapsed() < 10000) {
        if (!client->isOpen()) {
            last = client->open(next);
            if (!last.ok()) {
                Pause(200);
                continue;
            }
        }
        const auto id = await<quint16>(
                [&](auto done) { client->read(client::Item::HardwareId, 0, done); });
        if (id.ok()) {
            line = next;
            const QString where = tr("%1 %2, station %3")
                                          .arg(QString::number(next.baud), client::FormatText(next),
                                               QString::number(next.address));
            if (format == OutputFormat::Json) {
                print(Json(QJsonObject { { QStringLiteral("baud"), next.baud },
                                         { QStringLiteral("format"), client::FormatText(next) },
                                         { QStringLiteral("address"), next.address },
                                         { QStringLiteral("hardwareId"), int(id.value) } }));
            } else {
                print(tr("The module answers at %1.").arg(where));
            }
            return ExitDone;
        }
        last = id.error;
        if (last.isPortError())
            client->close();
        Pause(100);
    }
    note(tr("The module did not answer at its new settings within 10 s."));
    return fail(last);
}

} // namespace cli
