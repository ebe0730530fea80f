// watch --line: every module of a line polled in turn at each interval, one row
// per module and poll, until the count, the duration or Ctrl-C; a port that goes
// away is reopened and the modules' rows say so meanwhile. Several lines (--line
// given again) are watched at once, each on its own port or link, client and
// pace, so that a round over them takes the longest line's time, not the sum.
#include "cli/Session.h"

#include "cli/LineOutput.h"
#include "client/base/SafeFile.h"
#include "client/line/LineEvents.h"
#include "client/line/LineIdentity.h"
#include "client/line/LinePoll.h"
#include "client/line/Record.h"
#include "client/records/Influx.h"
#include "client/records/LineMqtt.h"
#include "client/records/LineRecording.h"
#include "client/records/WatchCsv.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace cli {

namespace {

constexpr int TimeWidth = 29; // 2026-12-31T09:00:00.123+01:00
constexpr int CellWidth = 6;
// Away from a port that went, attempts to reopen come no faster than this.
constexpr qint64 ReopenPaceMs = 250;

// lineWidth 0: one line, whose rows name no line.
QString TableHeader(int lineWidth, int nameWidth)
{
    QString h = QStringLiteral("TIME").leftJustified(TimeWidth) + QLatin1Char(' ');
    if (lineWidth)
        h += QStringLiteral("LINE").leftJustified(lineWidth) + QLatin1Char(' ');
    h += QStringLiteral("MODULE").leftJustified(nameWidth) + QStringLiteral(" STATION");
    for (int c = 1; c <= client::Channels; ++c)
        h += QLatin1Char(' ') + QStringLiteral("CH%1").arg(c).rightJustified(CellWidth);
    return h + QStringLiteral("  STATUS");
}

// `note` follows the status (a broker away).
QString TableRow(const client::WatchRow &row, const QString &note, const QString &line,
                 int lineWidth, int nameWidth)
{
    QString r = client::LocalIsoTime(row.time).leftJustified(TimeWidth) + QLatin1Char(' ');
    if (lineWidth)
        r += line.leftJustified(lineWidth) + QLatin1Char(' ');
    r += row.module.leftJustified(nameWidth) + QLatin1Char(' ')
            + QString::number(row.station).rightJustified(7);
    for (const auto &t : row.values)
        r += QLatin1Char(' ') + (t ? client::DegreesText(*t) : QString()).rightJustified(CellWidth);
    return r + QStringLiteral("  ") + row.status() + note;
}

// Several lines' CSV rows: time,line,module,station,CH1,...,CH20,status.
QString WithLineCell(const QString &csvLine, const QString &line)
{
    const qsizetype afterTime = csvLine.indexOf(QLatin1Char(',')); // a time holds no comma
    return csvLine.left(afterTime + 1) + client::CsvCell(line) + csvLine.mid(afterTime);
}

QStringList TagsOf(const client::LineModule &m)
{
    QStringList tags;
    for (const client::LineChannel &c : m.channels)
        tags << c.tag;
    return tags;
}

// A row on stdout while publishing: "mqtt": {"connected", "queued", "dropped"}.
QJsonObject WithMqtt(QJsonObject row, const client::LineMqtt *mqtt)
{
    if (mqtt)
        row[QLatin1String("mqtt")] = QJsonObject { { QStringLiteral("connected"), !mqtt->away() },
                                                  { QStringLiteral("queued"), mqtt->queued() },
                                                  { QStringLiteral("dropped"),
                                                    double(mqtt->dropped()) } };
    return row;
}

// What one module's polls came to, for the summary and the exit code.
struct ModuleTally
{
    int polls = 0;
    int misses = 0;
    int flagged = 0; // answered, with a failed sensor or a crossed limit
    client::Error lastError;

    int exitCode() const
    {
        if (polls > misses)
            return flagged ? ExitSensor : ExitDone;
        return polls ? ExitCodeFor(lastError) : ExitDone;
    }
};

// One line of the watch: its link, client, pace and tallies.
struct LineRun
{
    client::Line line;
    QList<int> modules;
    std::unique_ptr<client::ModuleClient> client;
    std::unique_ptr<client::LineMqtt> mqtt;
    QList<ModuleTally> tallies;
    std::optional<client::Error> lost; // the port went away (the client closed it)
    std::function<void()> cancelRound;
    QTimer timer;
    bool portSeen = false;
    bool busy = false; // a round is under way
    bool ended = false;
    qint64 due = 0; // ms on the watch's clock
    int cycles = 0;
    int exitCode = ExitDone; // the line's own end (its port did not come)
    // A row for each module while the port is awaited is no poll of it.
    client::Error portError;
    // What happens on the line goes into its record (none when it cannot take it).
    QString recordPath;
    client::LineEvents events;
    QList<client::RecordEvent> newEvents;
    bool eventsLost = false;
    // Whether the planned module is the one at its station.
    client::LineIdentity identity;
};

} // namespace

int Session::watchLine(const WatchPlan &plan)
{
    const bool several = lineFiles.size() > 1;
    std::vector<std::unique_ptr<LineRun>> runs;
    for (qsizetype i = 0; i < lineFiles.size(); ++i) {
        auto run = std::make_unique<LineRun>();
        run->line = lineFiles[i];
        if (i == 0) {
            // The options given on the command line take the file's place.
            run->line.link = line;
            run->modules = lineModules;
        } else {
            for (int m = 0; m < run->line.modules.size(); ++m)
                run->modules << m;
            if (has(Opt::Timeout))
                run->line.link.timeoutMs = line.timeoutMs;
            if (has(Opt::Retries))
                run->line.link.retries = line.retries;
        }
        run->tallies.resize(run->line.modules.size());
        // A port not there yet is waited for, as one that goes away mid-run.
        run->client = newClient();
        const client::Error e = openClient(*run->client, run->line.link);
        if (!e.ok() && e.kind != client::ErrorKind::PortNotFound)
            return fail(e);
        run->portSeen = run->client->isOpen();
        // A record that cannot take the line's events is said, and the watch goes
        // on without it.
        run->recordPath = client::RecordPathFor(values(Opt::Line).value(i));
        if (const QString problem = client::OutputPathProblem(run->recordPath);
            !problem.isEmpty()) {
            note(tr("The line's events are not recorded: %1.").arg(problem));
            run->recordPath.clear();
        } else if (const auto record = client::ReadRecordFile(run->recordPath); !record.ok()) {
            note(tr("The line's events are not recorded: %1").arg(record.error.message()));
            run->recordPath.clear();
        }
        if (run->client->isOpen())
            run->identity.opened(run->line);
        runs.push_back(std::move(run));
    }
    client::WatchRecorder recorder;
    if (outputToFile()) {
        const client::Error e = recorder.open(value(Opt::Output), client::Rotation::None, {},
                                              client::RecordingInfoOf(*lineFile, lineModules),
                                              recordingForm());
        if (e.kind == client::ErrorKind::BadInput)
            return usage(e.message());
        if (!e.ok())
            return fail(e);
    }
    if (plan.mqtt) {
        for (auto &run : runs) {
            run->mqtt = std::make_unique<client::LineMqtt>(
                    run->line, *plan.mqtt, [this](const QString &text) { note(text); });
            if (const QString problem = run->mqtt->start(); !problem.isEmpty())
                return usage(QStringLiteral("--mqtt: ") + problem);
        }
    }

    QEventLoop loop;
    bool stop = false;
    bool signalled = false;
    int exitCode = ExitDone;
    const auto finishRun = [&](LineRun &run) {
        run.ended = true;
        run.timer.stop();
        if (std::all_of(runs.begin(), runs.end(), [](const auto &r) { return r->ended; }))
            loop.quit();
    };
    // Each line ends its round (the request on its line cancelled) and the watch.
    const auto stopAll = [&] {
        stop = true;
        for (auto &run : runs) {
            if (run->busy && run->cancelRound)
                run->cancelRound();
            else if (!run->busy && !run->ended)
                finishRun(*run);
        }
    };
    const SignalScope interrupt([&] {
        signalled = true;
        stopAll();
    });

    int lineWidth = 0;
    int nameWidth = 6;
    for (const auto &run : runs) {
        if (several)
            lineWidth = std::max<int>({ lineWidth, 4, int(run->line.name.size()) });
        for (int index : run->modules)
            nameWidth = std::max<int>(nameWidth, int(run->line.modules.at(index).name.size()));
    }
    if (format == OutputFormat::Csv)
        print(several ? WithLineCell(client::CsvHeader(true), QStringLiteral("line"))
                      : client::CsvHeader(true));
    else if (format == OutputFormat::Table)
        print(TableHeader(lineWidth, nameWidth));

    const auto emitRow = [&](LineRun &run, const client::ModuleReading &reading,
                             bool poll = true) {
        const client::Line &l = run.line;
        const client::WatchRow row = client::RowOf(l, reading);
        // The rows on stdout say a broker that is away; the recording keeps the poll's own.
        QString brokerNote;
        if (run.mqtt) {
            run.mqtt->publish(reading);
            brokerNote = run.mqtt->rowNote();
        }
        if (format == OutputFormat::Csv) {
            QStringList cells = client::RowCells(row);
            cells.last() += brokerNote;
            const QString csv = client::CsvRecord(cells);
            print(several ? WithLineCell(csv, l.name) : csv);
        } else if (format == OutputFormat::Table) {
            print(TableRow(row, brokerNote, l.name, lineWidth, nameWidth));
        } else if (format == OutputFormat::Influx) {
            print(client::InfluxLines(row, l.name, TagsOf(l.modules.at(reading.module)))
                          .join(QLatin1Char('\n')));
        } else {
            QJsonObject o = WithMqtt(ReadingJson(l, reading), run.mqtt.get());
            if (several)
                o[QLatin1String("line")] = l.name;
            print(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
        }
        // A wait for the port before it was ever there is no event of a module.
        if (poll)
            run.newEvents << run.events.update(l, reading);
        ModuleTally &t = run.tallies[reading.module];
        if (!poll)
            run.portError = reading.error;
        else if (++t.polls; !reading.error.ok()) {
            ++t.misses;
            t.lastError = reading.error;
        } else if (ReadingExit(reading) == ExitSensor) {
            ++t.flagged;
        }
        if (recorder.isOpen()) {
            const client::Error e = recorder.append(row);
            if (!e.ok()) {
                note(QStringLiteral("tqm2410-cli: ") + e.message());
                exitCode = ExitFile;
                stopAll();
            }
        }
    };
    // Every chosen module of the line gets a row of the same error: the port is not there.
    const auto emitForAll = [&](LineRun &run, const client::Error &e) {
        for (int index : run.modules) {
            client::ModuleReading r;
            r.module = index;
            r.time = QDateTime::currentDateTimeUtc();
            r.error = e;
            emitRow(run, r, run.portSeen);
        }
    };

    // The round's events into the record; once it cannot be written, the watch
    // goes on without it and ends with the file's exit code.
    const auto flushEvents = [&](LineRun &run) {
        if (run.newEvents.isEmpty() || run.recordPath.isEmpty()) {
            run.newEvents.clear();
            return;
        }
        const client::Error e = client::AppendEvents(run.recordPath, run.line.name, run.newEvents);
        run.newEvents.clear();
        if (!e.ok()) {
            note(QStringLiteral("tqm2410-cli: ") + e.message());
            run.recordPath.clear();
            run.eventsLost = true;
        }
    };

    const qint64 waitPortMs = plan.waitPort ? std::llround(*plan.waitPort * 1000) : LLONG_MAX;
    const qint64 intervalMs = std::llround(plan.interval * 1000);
    const qint64 endMs = plan.duration ? std::llround(*plan.duration * 1000) : LLONG_MAX;
    QElapsedTimer clock;
    clock.start();

    const auto schedule = [&](LineRun &run) {
        if (stop || clock.elapsed() >= endMs || (plan.count && run.cycles >= *plan.count)) {
            finishRun(run);
            return;
        }
        const qint64 wait = std::min({ run.due, endMs, run.portSeen ? LLONG_MAX : waitPortMs })
                - clock.elapsed();
        run.timer.start(std::chrono::milliseconds(std::max<qint64>(wait, 0)));
    };
    const auto step = [&](LineRun &run) {
        if (stop || clock.elapsed() >= endMs) {
            finishRun(run);
            return;
        }
        const qint64 now = clock.elapsed();
        // The next cycle on the interval's grid, never catching up in a burst.
        run.due = intervalMs > 0 ? std::max(run.due + intervalMs, now / intervalMs * intervalMs)
                                 : now;
        // --count counts rounds of polls: missed ones once the port was there, not
        // the waits for it before.
        const bool awaited = !run.portSeen;
        if (!awaited)
            ++run.cycles;
        if (!run.client->isOpen()) {
            const client::Error e = run.lost ? *run.lost : openClient(*run.client, run.line.link);
            run.lost.reset();
            if (!run.portSeen && e.kind == client::ErrorKind::PortNotFound && now >= waitPortMs) {
                run.exitCode = ExitPort;
                note(QStringLiteral("tqm2410-cli: ")
                     + tr("The port %1 did not come within %2 s.")
                               .arg(run.line.link.port, QString::number(*plan.waitPort)));
                finishRun(run);
                return;
            }
            if (!e.ok()) {
                emitForAll(run, e);
                run.due = std::max(run.due, now + ReopenPaceMs);
                flushEvents(run);
                schedule(run);
                return;
            }
            if (run.portSeen)
                note(tr("The port %1 is open again.").arg(run.line.link.port));
            run.portSeen = true;
            run.identity.opened(run.line);
        }
        if (awaited)
            ++run.cycles;
        auto portFault = std::make_shared<bool>(false);
        run.busy = true;
        // Modules to show their hardware id first: one that does not, or another
        // module in its place, gets a row saying so and no values.
        QList<int> toRead;
        for (int index : run.modules) {
            if (!run.identity.mustShow(index) || *portFault || stop) {
                if (!*portFault && !stop)
                    toRead << index;
                continue;
            }
            const client::LineModule &m = run.line.modules.at(index);
            run.client->setAddress(m.address);
            const auto id = await<quint16>(
                    [&](auto done) { run.client->read(client::Item::HardwareId, 0, done); });
            client::ModuleReading r;
            r.module = index;
            r.time = QDateTime::currentDateTimeUtc();
            r.error = id.error;
            if (id.ok()) {
                const client::LineIdentity::Shown shown
                        = run.identity.shown(run.line, index, id.value);
                if (shown.error.ok()) {
                    toRead << index;
                    continue;
                }
                r.error = shown.error;
                if (shown.news)
                    run.newEvents << client::RecordEvent {
                        r.time, m.name, 0, QStringLiteral("another module"),
                        QStringLiteral("hardware-id"),
                        client::FormatValue(client::Item::HardwareId, *m.hardwareId),
                        client::FormatValue(client::Item::HardwareId, id.value), {}
                    };
            }
            if (r.error.kind == client::ErrorKind::Cancelled)
                continue;
            *portFault = *portFault || r.error.isPortError();
            emitRow(run, r);
        }
        const auto roundDone = [&, portFault, now] {
            run.busy = false;
            flushEvents(run);
            if (*portFault || run.lost) {
                run.client->close();
                run.due = std::max(run.due, now + ReopenPaceMs);
            }
            schedule(run);
        };
        if (toRead.isEmpty()) {
            roundDone();
            return;
        }
        run.cancelRound = client::ReadLine(
                *run.client, run.line, toRead,
                [&, portFault](const client::ModuleReading &r) {
                    if (r.error.kind == client::ErrorKind::Cancelled)
                        return;
                    *portFault = *portFault || r.error.isPortError();
                    run.identity.update(run.line, r);
                    emitRow(run, r);
                },
                [roundDone](QList<client::ModuleReading>) { roundDone(); });
        // A round that ended at once leaves nothing to cancel.
        if (!run.busy)
            run.cancelRound = nullptr;
    };

    for (auto &run : runs) {
        LineRun *r = run.get();
        run->timer.setSingleShot(true);
        run->timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&run->timer, &QTimer::timeout, &loop, [&step, r] { step(*r); });
        QObject::connect(run->client.get(), &client::ModuleClient::portLost, &loop,
                         [r](const client::Error &e) { r->lost = e; });
        schedule(*run);
    }
    if (!std::all_of(runs.begin(), runs.end(), [](const auto &r) { return r->ended; }))
        loop.exec();
    recorder.close();
    for (auto &run : runs) {
        if (run->mqtt)
            run->mqtt->finish();
    }

    QList<QStringList> rows;
    int polls = 0;
    client::Error portError;
    for (const auto &run : runs) {
        exitCode = WorseExit(exitCode, run->exitCode);
        if (run->eventsLost)
            exitCode = WorseExit(exitCode, ExitFile);
        if (portError.ok())
            portError = run->portError;
        for (int index : run->modules) {
            const ModuleTally &t = run->tallies[index];
            polls += t.polls;
            const client::LineModule &m = run->line.modules.at(index);
            QStringList cells { m.name, QString::number(m.address), QString::number(t.polls),
                                QString::number(t.misses), QString::number(t.flagged) };
            if (several)
                cells.prepend(run->line.name);
            rows << cells;
            exitCode = WorseExit(exitCode, t.exitCode());
        }
    }
    QStringList header { tr("MODULE"), tr("STATION"), tr("POLLS"), tr("MISSED"),
                         tr("FAILED SENSOR OR LIMIT") };
    if (several)
        header.prepend(tr("LINE"));
    note(TableText(header, rows).trimmed());
    // Never polled: what stopped it says how it ended.
    if (polls == 0 && exitCode == ExitDone)
        return signalled ? ExitStopped() : ExitCodeFor(portError);
    return exitCode;
}

} // namespace cli
