// watch: polls all 20 channels at a steady pace, one row per poll, until the
// count, the duration or Ctrl-C; a port that goes away is reopened.
#include "cli/Session.h"
#include "client/base/Items.h"
#include "client/base/Texts.h"

#include "client/records/Influx.h"
#include "client/records/WatchCsv.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

namespace cli {

namespace {

struct ChannelStats
{
    int count = 0;
    qint16 min = 0;
    qint16 max = 0;
    double sum = 0;

    void add(qint16 v)
    {
        min = count ? std::min(min, v) : v;
        max = count ? std::max(max, v) : v;
        sum += v;
        ++count;
    }
};

// Time stamps are 29 characters: 2026-12-31T09:00:00.123+01:00.
constexpr int TimeWidth = 29;
constexpr int CellWidth = 6;

QString TableHeader()
{
    QString h = QStringLiteral("TIME").leftJustified(TimeWidth);
    for (int c = 1; c <= client::Channels; ++c)
        h += QLatin1Char(' ') + QStringLiteral("CH%1").arg(c).rightJustified(CellWidth);
    return h + QStringLiteral("  STATUS");
}

QString TableRow(const client::WatchRow &row)
{
    QString r = client::LocalIsoTime(row.time).leftJustified(TimeWidth);
    for (const auto &t : row.values)
        r += QLatin1Char(' ') + (t ? client::DegreesText(*t) : QString()).rightJustified(CellWidth);
    return r + QStringLiteral("  ") + row.status();
}

QString JsonRow(const client::WatchRow &row, int station)
{
    QJsonArray channels;
    for (int c = 1; c <= client::Channels; ++c) {
        const auto &t = row.values[c - 1];
        channels.append(QJsonObject { { QStringLiteral("channel"), c },
                                      { QStringLiteral("celsius"), CelsiusJson(t) },
                                      { QStringLiteral("ok"), t.has_value() } });
    }
    const QJsonObject o { { QStringLiteral("station"), station },
                          { QStringLiteral("time"), client::LocalIsoTime(row.time) },
                          { QStringLiteral("channels"), channels },
                          { QStringLiteral("status"), row.status() },
                          { QStringLiteral("ok"), row.status() == QLatin1String("ok") } };
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// A single module's row names its station.
QString InfluxRow(client::WatchRow row, int station)
{
    row.station = station;
    return client::InfluxLines(row).join(QLatin1Char('\n'));
}

} // namespace

int Session::watch()
{
    double interval = 1.0;
    if (has(Opt::Interval)) {
        const auto s = secondsOption(Opt::Interval, 0.0, tr("a time from poll to poll"));
        if (!s)
            return ExitUsage;
        interval = *s;
    }
    std::optional<int> count;
    if (has(Opt::Count)) {
        count = intOption(Opt::Count, 1, INT_MAX, tr("a number of polls"));
        if (!count)
            return ExitUsage;
    }
    std::optional<double> duration;
    if (has(Opt::Duration)) {
        duration = secondsOption(Opt::Duration, 0.001, tr("a time"));
        if (!duration)
            return ExitUsage;
    }
    std::optional<double> waitPort;
    if (has(Opt::WaitPort)) {
        waitPort = secondsOption(Opt::WaitPort, 0.0, tr("a time"));
        if (!waitPort)
            return ExitUsage;
    }
    if (outputToFile() && !checkOutputPath(value(Opt::Output)))
        return ExitUsage;
    if (has(Opt::Spreadsheet) && !outputToFile())
        return usage(tr("--spreadsheet goes with --output FILE: the form of the recording."));
    WatchPlan plan { interval, count, duration, waitPort, {} };
    if (const auto failed = readMqttOptions(plan))
        return *failed;
    if (lineFile)
        return watchLine(plan);
    // A port not there yet is waited for, as one that goes away mid-run.
    if (const auto failed = openModule(true))
        return *failed;
    // Opened once the port is or is awaited: a port that fails leaves no file behind.
    client::WatchRecorder recorder;
    if (outputToFile()) {
        // The file says which module its rows come from.
        client::RecordingInfo info = client::InfoOf(line);
        if (client->isOpen()) {
            const auto id = await<quint16>(
                    [&](auto done) { client->read(client::Item::HardwareId, 0, done); });
            if (id.ok())
                info.hardwareId = id.value;
        }
        const client::Error e = recorder.open(value(Opt::Output), client::Rotation::None, {}, info,
                                              recordingForm());
        if (e.kind == client::ErrorKind::BadInput)
            return usage(e.message());
        if (!e.ok())
            return fail(e);
    }

    QEventLoop waitLoop;
    bool stop = false;
    bool signalled = false;
    const SignalScope interrupt([&] {
        stop = true;
        signalled = true;
        waitLoop.quit();
    });
    // The port went away (the client has closed it): the next row says so.
    std::optional<client::Error> lost;
    QObject::connect(client.get(), &client::ModuleClient::portLost, &waitLoop,
                     [&](const client::Error &e) { lost = e; });

    if (format == OutputFormat::Csv)
        print(client::CsvHeader());
    else if (format == OutputFormat::Table)
        print(TableHeader());

    int exitCode = ExitDone;
    const auto emitRow = [&](const client::WatchRow &row) {
        if (format == OutputFormat::Csv)
            print(client::CsvLine(row));
        else if (format == OutputFormat::Table)
            print(TableRow(row));
        else if (format == OutputFormat::Influx)
            print(InfluxRow(row, line.address));
        else
            print(JsonRow(row, line.address));
        if (recorder.isOpen()) {
            const client::Error e = recorder.append(row);
            if (!e.ok()) {
                note(QStringLiteral("tqm2410-cli: ") + e.message());
                exitCode = ExitFile;
                stop = true;
            }
        }
    };

    std::array<ChannelStats, client::Channels> stats {};
    int polls = 0;
    int misses = 0;
    int sensorFailures = 0; // answered polls with a failed sensor
    bool answered = false;
    bool portSeen = client->isOpen();
    const qint64 waitPortMs = waitPort ? std::llround(*waitPort * 1000) : LLONG_MAX;
    client::Error lastError;
    const qint64 intervalMs = std::llround(interval * 1000);
    const qint64 endMs = duration ? std::llround(*duration * 1000) : LLONG_MAX;
    // Away from a port that went, attempts to reopen come no faster than this.
    constexpr qint64 ReopenPaceMs = 250;
    qint64 due = 0;
    QElapsedTimer clock;
    clock.start();

    // A poll on the line; back to back, the next one is asked for before this
    // one's row is written, so the row's work overlaps the line's silence.
    struct Poll
    {
        QDateTime time;
        std::optional<client::Result<client::Temperatures>> result;
    };
    std::shared_ptr<Poll> inFlight;
    const auto startPoll = [&] {
        auto poll = std::make_shared<Poll>();
        poll->time = QDateTime::currentDateTimeUtc();
        client->readTemperatures([poll, &waitLoop](client::Result<client::Temperatures> r) {
            poll->result = std::move(r);
            waitLoop.quit();
        });
        return poll;
    };
    const auto awaitPoll = [&](Poll &poll) {
        // Ctrl-C also quits the loop; the reply (or its timeout) still ends the poll.
        while (!poll.result)
            waitLoop.exec();
    };
    const auto takePoll = [&](const Poll &poll) {
        const auto &r = *poll.result;
        const client::WatchRow row(poll.time,
                                   r.ok() ? client::PollOutcome::answered(r.value)
                                          : client::PollOutcome::missed(r.error));
        ++polls;
        if (r.ok()) {
            answered = true;
            if (row.sensorFailed())
                ++sensorFailures;
            for (int c = 0; c < client::Channels; ++c) {
                if (r.value[c])
                    stats[c].add(*r.value[c]);
            }
        } else {
            ++misses;
            lastError = r.error;
        }
        emitRow(row);
    };

    while (!stop && (!count || polls < *count)) {
        std::shared_ptr<Poll> poll = std::move(inFlight);
        inFlight.reset();
        const qint64 started = clock.elapsed();
        if (!poll) {
            const qint64 wait
                    = std::min({ due, endMs, portSeen ? LLONG_MAX : waitPortMs }) - started;
            if (wait > 0) {
                QTimer::singleShot(std::chrono::milliseconds(wait), Qt::PreciseTimer, &waitLoop,
                                   &QEventLoop::quit);
                waitLoop.exec();
            }
            if (stop || clock.elapsed() >= endMs)
                break;
            const qint64 now = clock.elapsed();
            // The next poll on the interval's grid, never catching up in a burst.
            due = intervalMs > 0 ? std::max(due + intervalMs, now / intervalMs * intervalMs) : now;

            if (!client->isOpen()) {
                const QDateTime attempt = QDateTime::currentDateTimeUtc();
                // First the row of the loss, then one per attempt to reopen.
                const client::Error e = lost ? *lost : openClient(line);
                if (!portSeen && e.kind == client::ErrorKind::PortNotFound && now >= waitPortMs) {
                    exitCode = ExitPort;
                    note(QStringLiteral("tqm2410-cli: ")
                         + tr("The port %1 did not come within %2 s.")
                                   .arg(line.port, QString::number(*waitPort)));
                    break;
                }
                portSeen = portSeen || e.ok();
                if (!e.ok()) {
                    // A poll missed once the port was there; before, a wait for it,
                    // which --count does not count.
                    if (portSeen) {
                        ++polls;
                        ++misses;
                    }
                    lost.reset();
                    lastError = e;
                    emitRow(client::WatchRow(attempt, client::PollOutcome::missed(e)));
                    due = std::max(due, now + ReopenPaceMs);
                    continue;
                }
                client::WatchRow reopened(attempt, {});
                reopened.reopened = true;
                emitRow(reopened);
            }
            poll = startPoll();
        }
        awaitPoll(*poll);
        const client::Error &error = poll->result->error;
        const bool more = !stop && (!count || polls + 1 < *count) && clock.elapsed() < endMs;
        if (intervalMs == 0 && more && error.ok() && client->isOpen())
            inFlight = startPoll();
        takePoll(*poll);
        if (error.isPortError())
            lost.reset(); // this row says it already
        if (!error.ok() && (lost || error.isPortError())) {
            client->close();
            due = std::max(due, started + ReopenPaceMs);
        }
    }
    // Stopped with the next poll already asked for: it is a poll like the others.
    if (inFlight) {
        awaitPoll(*inFlight);
        takePoll(*inFlight);
    }
    recorder.close();

    QList<QStringList> rows;
    for (int c = 0; c < client::Channels; ++c) {
        const ChannelStats &s = stats[c];
        rows << (s.count ? QStringList { QStringLiteral("CH%1").arg(c + 1),
                                         client::DegreesText(s.min),
                                         QString::number(s.sum / s.count / 10.0, 'f', 2),
                                         client::DegreesText(s.max) }
                         : QStringList { QStringLiteral("CH%1").arg(c + 1), QStringLiteral("-"),
                                         QStringLiteral("-"), QStringLiteral("-") });
    }
    note(tr("Polls: %1, missed: %2, with a failed sensor: %3")
                 .arg(QString::number(polls), QString::number(misses),
                      QString::number(sensorFailures))
         + QLatin1Char('\n')
         + TableText({ tr("CHANNEL"), tr("MIN"), tr("MEAN"), tr("MAX") }, rows).trimmed());
    if (exitCode != ExitDone)
        return exitCode;
    // Never polled: what stopped it says how it ended.
    if (polls == 0)
        return signalled ? ExitStopped() : ExitCodeFor(lastError);
    if (answered)
        return sensorFailures ? ExitSensor : ExitDone;
    return ExitCodeFor(lastError);
}

} // namespace cli
