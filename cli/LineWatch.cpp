// watch --line: every module of a line polled in turn at each interval, one row
// per module and poll, until the count, the duration or Ctrl-C; a port that goes
// away is reopened and the modules' rows say so meanwhile.
#include "Session.h"

#include "LineOutput.h"
#include "LinePoll.h"
#include "WatchCsv.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

namespace cli {

namespace {

constexpr int TimeWidth = 29; // 2026-12-31T09:00:00.123+01:00
constexpr int CellWidth = 6;

QString TableHeader(int nameWidth)
{
    QString h = QStringLiteral("TIME").leftJustified(TimeWidth) + QLatin1Char(' ')
            + QStringLiteral("MODULE").leftJustified(nameWidth) + QStringLiteral(" STATION");
    for (int c = 1; c <= client::Channels; ++c)
        h += QLatin1Char(' ') + QStringLiteral("CH%1").arg(c).rightJustified(CellWidth);
    return h + QStringLiteral("  STATUS");
}

QString TableRow(const client::WatchRow &row, int nameWidth)
{
    QString r = client::LocalIsoTime(row.time).leftJustified(TimeWidth) + QLatin1Char(' ')
            + row.module.leftJustified(nameWidth) + QLatin1Char(' ')
            + QString::number(row.station).rightJustified(7);
    for (const auto &t : row.values)
        r += QLatin1Char(' ') + (t ? client::DegreesText(*t) : QString()).rightJustified(CellWidth);
    return r + QStringLiteral("  ") + row.status();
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

} // namespace

int Session::watchLine(const WatchPlan &plan)
{
    // A port not there yet is waited for, as one that goes away mid-run.
    if (const auto failed = openModule(true))
        return *failed;
    client::WatchRecorder recorder;
    if (outputToFile()) {
        const client::Error e = recorder.open(value(Opt::Output), client::Rotation::None, {},
                                              client::RecordingInfoOf(*lineFile, lineModules));
        if (e.kind == client::ErrorKind::BadInput)
            return usage(e.message());
        if (!e.ok())
            return fail(e);
    }

    QEventLoop loop;
    bool stop = false;
    bool signalled = false;
    std::function<void()> cancelRound;
    const SignalScope interrupt([&] {
        stop = true;
        signalled = true;
        if (cancelRound)
            cancelRound();
        loop.quit();
    });
    std::optional<client::Error> lost;
    QObject::connect(client.get(), &client::ModuleClient::portLost, &loop,
                     [&](const client::Error &e) { lost = e; });

    int nameWidth = 6;
    for (int index : lineModules)
        nameWidth = std::max<int>(nameWidth, int(lineFile->modules.at(index).name.size()));
    if (format == OutputFormat::Csv)
        print(client::CsvHeader(true));
    else if (format == OutputFormat::Table)
        print(TableHeader(nameWidth));

    int exitCode = ExitDone;
    QList<ModuleTally> tallies(lineFile->modules.size());
    bool portSeen = client->isOpen();
    // A row for each module while the port is awaited is no poll of it.
    client::Error portError;
    const auto emitRow = [&](const client::ModuleReading &reading, bool poll = true) {
        const client::WatchRow row = client::RowOf(*lineFile, reading);
        if (format == OutputFormat::Csv)
            print(client::CsvLine(row));
        else if (format == OutputFormat::Table)
            print(TableRow(row, nameWidth));
        else
            print(QString::fromUtf8(QJsonDocument(ReadingJson(*lineFile, reading))
                                            .toJson(QJsonDocument::Compact)));
        ModuleTally &t = tallies[reading.module];
        if (!poll)
            portError = reading.error;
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
                stop = true;
            }
        }
    };
    // Every chosen module gets a row of the same error: the port is not there.
    const auto emitForAll = [&](const client::Error &e) {
        for (int index : lineModules) {
            client::ModuleReading r;
            r.module = index;
            r.time = QDateTime::currentDateTime();
            r.error = e;
            emitRow(r, portSeen);
        }
    };

    const qint64 waitPortMs = plan.waitPort ? std::llround(*plan.waitPort * 1000) : LLONG_MAX;
    const qint64 intervalMs = std::llround(plan.interval * 1000);
    const qint64 endMs = plan.duration ? std::llround(*plan.duration * 1000) : LLONG_MAX;
    constexpr qint64 ReopenPaceMs = 250;
    qint64 due = 0;
    int cycles = 0;
    QElapsedTimer clock;
    clock.start();
    while (!stop && (!plan.count || cycles < *plan.count)) {
        const qint64 wait = std::min({ due, endMs, portSeen ? LLONG_MAX : waitPortMs })
                - clock.elapsed();
        if (wait > 0) {
            QTimer::singleShot(std::chrono::milliseconds(wait), Qt::PreciseTimer, &loop,
                               &QEventLoop::quit);
            loop.exec();
        }
        if (stop || clock.elapsed() >= endMs)
            break;
        const qint64 now = clock.elapsed();
        // The next cycle on the interval's grid, never catching up in a burst.
        due = intervalMs > 0 ? std::max(due + intervalMs, now / intervalMs * intervalMs) : now;
        // --count counts rounds of polls: missed ones once the port was there, not
        // the waits for it before.
        const bool awaited = !portSeen;
        if (!awaited)
            ++cycles;
        if (!client->isOpen()) {
            const client::Error e = lost ? *lost : openClient(line);
            lost.reset();
            if (!portSeen && e.kind == client::ErrorKind::PortNotFound && now >= waitPortMs) {
                exitCode = ExitPort;
                note(QStringLiteral("tqm2410-cli: ")
                     + tr("The port %1 did not come within %2 s.")
                               .arg(line.port, QString::number(*plan.waitPort)));
                break;
            }
            if (!e.ok()) {
                emitForAll(e);
                due = std::max(due, now + ReopenPaceMs);
                continue;
            }
            if (portSeen)
                note(tr("The port %1 is open again.").arg(line.port));
            portSeen = true;
        }
        if (awaited)
            ++cycles;
        bool roundDone = false;
        bool portFault = false;
        cancelRound = client::ReadLine(
                *client, *lineFile, lineModules,
                [&](const client::ModuleReading &r) {
                    if (r.error.kind == client::ErrorKind::Cancelled)
                        return;
                    portFault = portFault || r.error.isPortError();
                    emitRow(r);
                },
                [&](QList<client::ModuleReading>) {
                    roundDone = true;
                    loop.quit();
                });
        while (!roundDone)
            loop.exec();
        cancelRound = nullptr;
        if (portFault || lost) {
            client->close();
            due = std::max(due, now + ReopenPaceMs);
        }
    }
    recorder.close();

    QList<QStringList> rows;
    int polls = 0;
    for (int index : lineModules) {
        const ModuleTally &t = tallies[index];
        polls += t.polls;
        const client::LineModule &m = lineFile->modules.at(index);
        rows << QStringList { m.name, QString::number(m.address), QString::number(t.polls),
                              QString::number(t.misses), QString::number(t.flagged) };
        exitCode = WorseExit(exitCode, t.exitCode());
    }
    note(TableText({ tr("MODULE"), tr("STATION"), tr("POLLS"), tr("MISSED"),
                     tr("FAILED SENSOR OR LIMIT") },
                   rows)
                 .trimmed());
    // Never polled: what stopped it says how it ended.
    if (polls == 0 && exitCode == ExitDone)
        return signalled ? ExitStopped() : ExitCodeFor(portError);
    return exitCode;
}

} // namespace cli
