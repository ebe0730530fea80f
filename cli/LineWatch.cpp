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

#include <QEventLoop>
#include <QJsonDocument>

#include <algorithm>
#include <vector>

namespace cli {

namespace {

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

// What one module's polls came to: its exit code.
int ExitOf(const client::PollTally &t)
{
    if (t.answered())
        return t.flagged ? ExitSensor : ExitDone;
    return t.polls ? ExitCodeFor(t.lastError) : ExitDone;
}

// One line of the watch: its link, client, pace and tallies.
struct LineRun
{
    client::Line line;
    QList<int> modules;
    std::unique_ptr<client::ModuleClient> client;
    std::unique_ptr<client::LineMqtt> mqtt;
    QList<client::PollTally> tallies;
    std::optional<client::Error> lost; // the port went away (the client closed it)
    std::function<void()> cancelRound;
    std::unique_ptr<client::PollPacer> pacer;
    bool ended = false;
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
        if (std::all_of(runs.begin(), runs.end(), [](const auto &r) { return r->ended; }))
            loop.quit();
    };
    // Each line ends its round (the request on its line cancelled) and the watch.
    const auto stopAll = [&] {
        stop = true;
        for (auto &run : runs) {
            if (!run->pacer)
                continue;
            if (run->pacer->inRound() && run->cancelRound)
                run->cancelRound();
            run->pacer->stop();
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
        print(WatchTableHeader(lineWidth, nameWidth));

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
            print(WatchTableRow(row, brokerNote, l.name, lineWidth, nameWidth));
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
        if (poll)
            run.tallies[reading.module].add(reading);
        else
            run.portError = reading.error;
        if (recorder.isOpen()) {
            const client::Error e = recorder.append(row);
            if (!e.ok()) {
                note(QStringLiteral("tqm2410-cli: ") + e.message());
                exitCode = ExitFile;
                stopAll();
            }
        }
    };
    // Every chosen module of the line gets a row of the same error: the port is
    // not there (a poll missed, or a wait for the port when `poll` is false).
    const auto emitForAll = [&](LineRun &run, const client::Error &e, bool poll) {
        for (int index : run.modules) {
            client::ModuleReading r;
            r.module = index;
            r.time = QDateTime::currentDateTimeUtc();
            r.error = e;
            emitRow(run, r, poll);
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

    const auto step = [&](LineRun &run) {
        if (!run.client->isOpen()) {
            const client::Error e = run.lost ? *run.lost : openClient(*run.client, run.line.link);
            run.lost.reset();
            if (!e.ok()) {
                const bool poll = run.pacer->portSeen();
                if (run.pacer->portMissing(e) == client::PollPacer::NoPort::GaveUp) {
                    run.exitCode = ExitPort;
                    note(QStringLiteral("tqm2410-cli: ")
                         + tr("The port %1 did not come within %2 s.")
                                   .arg(run.line.link.port, QString::number(*plan.waitPort)));
                    return;
                }
                emitForAll(run, e, poll);
                flushEvents(run);
                return;
            }
            if (run.pacer->portSeen())
                note(tr("The port %1 is open again.").arg(run.line.link.port));
            run.identity.opened(run.line);
        }
        auto portFault = std::make_shared<bool>(false);
        const auto roundDone = [&, portFault] {
            flushEvents(run);
            const bool lost = *portFault || run.lost;
            if (lost)
                run.client->close();
            run.cancelRound = nullptr;
            run.pacer->polled(lost);
        };
        // Modules to show their hardware id do so first: one that does not, or
        // another module in its place, gets a row saying so and no values.
        run.cancelRound = client::ReadLine(
                *run.client, run.line, run.modules,
                [&, portFault](const client::ModuleReading &r) {
                    if (r.error.kind == client::ErrorKind::Cancelled)
                        return;
                    *portFault = *portFault || r.error.isPortError();
                    emitRow(run, r);
                },
                [roundDone](QList<client::ModuleReading>) { roundDone(); }, &run.identity);
        // A round that ended at once leaves nothing to cancel.
        if (!run.pacer->inRound())
            run.cancelRound = nullptr;
    };

    for (auto &run : runs) {
        LineRun *r = run.get();
        run->pacer = std::make_unique<client::PollPacer>(
                [&step, r] { step(*r); }, [&finishRun, r](client::PollPacer::End) { finishRun(*r); });
        QObject::connect(run->client.get(), &client::ModuleClient::portLost, &loop,
                         [r](const client::Error &e) { r->lost = e; });
    }
    for (auto &run : runs)
        run->pacer->start(plan.pace(), run->client->isOpen());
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
            const client::PollTally &t = run->tallies[index];
            polls += t.polls;
            const client::LineModule &m = run->line.modules.at(index);
            QStringList cells { m.name, QString::number(m.address), QString::number(t.polls),
                                QString::number(t.misses), QString::number(t.flagged) };
            if (several)
                cells.prepend(run->line.name);
            rows << cells;
            exitCode = WorseExit(exitCode, ExitOf(t));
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
