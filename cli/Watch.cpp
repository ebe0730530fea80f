// watch: polls all 20 channels at a steady pace, one row per poll, until the
// count, the duration or Ctrl-C; a port that goes away is reopened.
#include "cli/LineOutput.h"
#include "cli/Session.h"
#include "client/base/Items.h"
#include "client/base/Texts.h"

#include "client/records/Influx.h"
#include "client/records/RecordingStats.h"
#include "client/records/WatchCsv.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <climits>
#include <cmath>

namespace cli {

namespace {

// Written in the compact form, so each poll is one line and the output can be read line by line. A
// channel's "ok" tells whether it has a value, the outer one whether the whole row's status is
// "ok".
QString JsonRow(const client::WatchRow &row, int station)
{
    QJsonArray channels;
    // Channels count from 1 and values from 0: channel 20 is values[19].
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
    // The row is a copy, so the station set here does not reach the row that the caller also hands
    // to the recorder.
    row.station = station;
    return client::InfluxLines(row).join(QLatin1Char('\n'));
}

// Rounded, not cut: a product that falls a hair short of a whole number would otherwise lose a
// microsecond. 0.001 s gives 1000.
qint64 Us(double seconds)
{
    return std::llround(seconds * 1e6);
}

} // namespace

// Times become whole microseconds here. A duration or port wait that was not given is not set, so
// the pacer's plan keeps its own default for it.
client::PollPacer::Plan Session::WatchPlan::pace() const
{
    client::PollPacer::Plan pace;
    pace.intervalUs = Us(interval);
    pace.count = count;
    if (duration)
        pace.durationUs = Us(*duration);
    if (waitPort)
        pace.waitPortUs = Us(*waitPort);
    return pace;
}

// Every option is checked before the port is touched. From then on the pacer calls round() for
// each turn, the answers come back through the event loop, and the exit code is worked out from
// the tally once the loop has ended.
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
    // The lower limit of a millisecond keeps the duration above zero; the wait for the port below
    // may be 0.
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
    // Checked ahead of the port, so that a bad path is reported at once and not after a long wait.
    if (outputToFile() && !checkOutputPath(value(Opt::Output)))
        return ExitUsage;
    if (has(Opt::Spreadsheet) && !outputToFile())
        return usage(tr("--spreadsheet goes with --output FILE: the form of the recording."));
    WatchPlan plan { interval, count, duration, waitPort, {} };
    if (const auto failed = readMqttOptions(plan))
        return *failed;
    // A line file has its own loop in watchLine(); the rest of this method serves a single module.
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
        // The id is an extra. If the port is still awaited, or the read fails, the recording
        // starts without it.
        if (client->isOpen()) {
            const auto id = await<quint16>(
                    [&](auto done) { client->read(client::Item::HardwareId, 0, done); });
            if (id.ok())
                info.hardwareId = id.value;
        }
        const client::Error e = recorder.open(value(Opt::Output), client::Rotation::None, {}, info,
                                              recordingForm());
        // Input the recorder refuses is a usage error; other failures to open go through fail()
        // and its exit code.
        if (e.kind == client::ErrorKind::BadInput)
            return usage(e.message());
        if (!e.ok())
            return fail(e);
    }

    QEventLoop loop;
    bool signalled = false;
    int exitCode = ExitDone;
    // Empty until the lambdas that its callback needs exist. They refer to it already, hence the
    // tests before stop().
    std::optional<client::PollPacer> pacer;
    // A signal stops the pacer, not the loop: the pacer's end callback quits the loop, so each way
    // to end takes the same path.
    const SignalScope interrupt([&] {
        signalled = true;
        if (pacer)
            pacer->stop();
    });
    // The port went away (the client has closed it): the next row says so.
    std::optional<client::Error> lost;
    // With the loop as context the connection ends when this method does, and the lambda cannot
    // run on locals that are gone.
    QObject::connect(client.get(), &client::ModuleClient::portLost, &loop,
                     [&](const client::Error &e) { lost = e; });

    if (format == OutputFormat::Csv)
        print(client::CsvHeader());
    else if (format == OutputFormat::Table)
        print(WatchTableHeader(0, 0));

    const auto emitRow = [&](const client::WatchRow &row) {
        if (format == OutputFormat::Csv)
            print(client::CsvLine(row));
        else if (format == OutputFormat::Table)
            print(WatchTableRow(row, {}, {}, 0, 0));
        else if (format == OutputFormat::Influx)
            print(InfluxRow(row, line.address));
        else
            print(JsonRow(row, line.address));
        // The recorder gets the row whatever the format on the output. If it cannot be written the
        // run ends, and ExitFile outranks what the tally says.
        if (recorder.isOpen()) {
            const client::Error e = recorder.append(row);
            if (!e.ok()) {
                note(QStringLiteral("tqm2410-cli: ") + e.message());
                exitCode = ExitFile;
                if (pacer)
                    pacer->stop();
            }
        }
    };

    std::array<client::ChannelStats, client::Channels> stats {};
    for (int c = 0; c < client::Channels; ++c)
        stats[c].channel = c + 1;
    client::PollTally tally;
    // A poll on the line; back to back, the next one is asked for before this
    // one's row is written, so the row's work overlaps the line's silence.
    const auto startPoll = [&] {
        // Taken before the request, so the row and the statistics carry the time the poll began,
        // not when its answer came. It is captured by value because this local is gone by then.
        const QDateTime time = QDateTime::currentDateTimeUtc();
        client->readTemperatures([&, time](client::Result<client::Temperatures> r) {
            // A module that does not answer on a working port is only a missed poll. It is a port
            // fault if the error says so, or if the loss was signalled while the request was out.
            const bool portFault = !r.ok() && (lost || r.error.isPortError());
            if (r.error.isPortError())
                lost.reset(); // this row says it already
            // With the client closed, the next round takes the way that reopens the port.
            if (portFault)
                client->close();
            const client::WatchRow row(time,
                                       r.ok() ? client::PollOutcome::answered(r.value)
                                              : client::PollOutcome::missed(r.error));
            pacer->polled(portFault);
            tally.add(row);
            const qint64 msecs = time.toMSecsSinceEpoch();
            for (client::ChannelStats &s : stats)
                s.add(row, msecs);
            emitRow(row);
        });
    };
    // One turn of the pacer: a poll if the port is open, otherwise one step towards getting it
    // back.
    const auto round = [&] {
        if (client->isOpen()) {
            startPoll();
            return;
        }
        const QDateTime attempt = QDateTime::currentDateTimeUtc();
        // First the row of the loss, then one per attempt to reopen.
        const client::Error e = lost ? *lost : openClient(line);
        // Cleared so that the next round tries to open. After a signalled loss, the first round
        // writes the loss without an attempt, and the second calls openClient().
        lost.reset();
        if (e.ok()) {
            // The reopening gets a row of its own, which is not added to the tally; the poll
            // follows in the same round.
            client::WatchRow reopened(attempt, {});
            reopened.reopened = true;
            emitRow(reopened);
            startPoll();
            return;
        }
        switch (pacer->portMissing(e)) {
        case client::PollPacer::NoPort::GaveUp:
            exitCode = ExitPort;
            // This reads *waitPort, so GaveUp may only come when a wait was given. It writes no
            // row.
            note(QStringLiteral("tqm2410-cli: ")
                 + tr("The port %1 did not come within %2 s.")
                           .arg(line.port, QString::number(*waitPort)));
            return;
        case client::PollPacer::NoPort::MissedPoll:
            // A poll missed once the port was there; before, a wait for it,
            // which --count does not count.
            tally.add(client::PollOutcome::missed(e));
            break;
        case client::PollPacer::NoPort::Awaited:
            // Not counted as a poll, but kept: if the port never comes, the exit code is taken
            // from this error.
            tally.lastError = e;
            break;
        }
        emitRow(client::WatchRow(attempt, client::PollOutcome::missed(e)));
    };
    pacer.emplace(round, [&](client::PollPacer::End) { loop.quit(); });
    pacer->start(plan.pace(), client->isOpen());
    // The run may be over before start() returns. A quit() before exec() has no effect, so
    // entering the loop then would wait for an end that has already passed.
    if (pacer->running() || pacer->inRound())
        loop.exec();
    recorder.close();

    QList<QStringList> rows;
    for (int c = 0; c < client::Channels; ++c) {
        const client::ChannelStats &s = stats[c];
        // Without a single value there is no lowest, mean or highest to dereference, so the count
        // is tested first.
        rows << (s.values ? QStringList { QStringLiteral("CH%1").arg(c + 1),
                                          client::DegreesText(*s.lowest),
                                          QString::number(*s.mean(), 'f', 2),
                                          client::DegreesText(*s.highest) }
                         : QStringList { QStringLiteral("CH%1").arg(c + 1), QStringLiteral("-"),
                                         QStringLiteral("-"), QStringLiteral("-") });
    }
    note(tr("Polls: %1, missed: %2, with a failed sensor: %3")
                 .arg(QString::number(tally.polls), QString::number(tally.misses),
                      QString::number(tally.flagged))
         + QLatin1Char('\n')
         + TableText({ tr("CHANNEL"), tr("MIN"), tr("MEAN"), tr("MAX") }, rows).trimmed());
    // A file that failed or a port given up on outranks how the polls went.
    if (exitCode != ExitDone)
        return exitCode;
    // Never polled: what stopped it says how it ended.
    if (tally.polls == 0)
        return signalled ? ExitStopped() : ExitCodeFor(tally.lastError);
    // One answer is enough: with 9 of 10 polls missed the result is still ExitDone, or ExitSensor
    // if a poll was flagged. A signal does not change this once a poll was made.
    if (tally.answered())
        return tally.flagged ? ExitSensor : ExitDone;
    return ExitCodeFor(tally.lastError);
}

} // namespace cli
