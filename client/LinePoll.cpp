/*
 * Reads the modules of a line one after the other through a single client, and turns the answers
 * into readings, recording rows or report entries. ReadLine and ReadLineReport work alike: a
 * shared state holds the results, and their number picks the next module. Each step sets the
 * client's address, sends a request and goes on from its callback, so only one request of a run is
 * out at a time. A module that fails takes its place in the results with its error; only a
 * cancelled request ends the run early.
 */
#include "LinePoll.h"

#include "Items.h"

#include <QCoreApplication>

#include <memory>

namespace client {

// The index is the module's place in the line, by which RowOf() finds it again. After a failed
// read the values and alarms keep their defaults, so no limit is judged on data that never came.
ModuleReading MakeReading(const LineModule &module, int index, const Result<Temperatures> &r,
                          const QDateTime &time)
{
    ModuleReading reading;
    reading.module = index;
    reading.time = time;
    reading.error = r.error;
    if (r.ok()) {
        reading.values = r.value;
        for (int c = 0; c < Channels; ++c)
            reading.alarms[c] = AlarmOf(module.channels[c], r.value[c]);
    }
    return reading;
}

// The reading must come from this same line, since its index is looked up here without a test.
WatchRow RowOf(const Line &line, const ModuleReading &reading)
{
    const LineModule &m = line.modules.at(reading.module);
    WatchRow row(reading.time, reading);
    row.module = m.name;
    row.station = m.address;
    return row;
}

RecordingInfo RecordingInfoOf(const Line &line, const QList<int> &modules)
{
    RecordingInfo info = InfoOf(line.link);
    info.station.reset(); // each row names its own
    info.line = true;
    info.lineName = line.name;
    // An empty list stands for the whole line, as in the two readers below.
    QList<int> chosen = modules;
    if (chosen.isEmpty()) {
        for (int i = 0; i < line.modules.size(); ++i)
            chosen << i;
    }
    for (int index : chosen) {
        const LineModule &m = line.modules.at(index);
        // The module's name comes first, then one entry per tagged channel: channel 3 with the tag
        // "Inlet" gives "3=Inlet". A list of just the name says nothing and is left out.
        QStringList tags { m.name };
        for (int c = 0; c < Channels; ++c) {
            if (!m.channels[c].tag.isEmpty())
                tags << QStringLiteral("%1=%2").arg(QString::number(c + 1), m.channels[c].tag);
        }
        if (tags.size() > 1)
            info.tags << tags;
    }
    return info;
}

// The line is copied but the client is only pointed to, so it must outlive the run. The returned
// function cancels it.
std::function<void()> ReadLine(ModuleClient &client, const Line &line, QList<int> modules,
              std::function<void(const ModuleReading &)> each,
              std::function<void(QList<ModuleReading>)> done)
{
    if (modules.isEmpty()) {
        for (int i = 0; i < line.modules.size(); ++i)
            modules << i;
    }
    struct Round
    {
        ModuleClient *client;
        Line line;
        QList<int> modules;
        std::function<void(const ModuleReading &)> each;
        std::function<void(QList<ModuleReading>)> done;
        QList<ModuleReading> readings;
        std::function<void()> next;
        bool stopped = false;

        void finish()
        {
            // The callback and the readings are moved out first, so the round is already emptied
            // when the caller's code runs.
            auto d = std::move(done);
            auto all = std::move(readings);
            next = nullptr; // breaks the cycle
            done = nullptr;
            if (d)
                d(all);
        }
    };
    auto round = std::make_shared<Round>(
            Round { &client, line, modules, std::move(each), std::move(done), {}, {}, false });
    // The round keeps itself alive through the callback of the request on the line.
    round->next = [weak = std::weak_ptr<Round>(round)]() {
        const auto r = weak.lock();
        if (!r)
            return;
        // Also true at the start for a line without modules: done then gets an empty list before
        // ReadLine returns.
        if (r->stopped || r->readings.size() == r->modules.size()) {
            r->finish();
            return;
        }
        // With one reading in, the next is modules.at(1). This holds only because each module adds
        // exactly one reading, failed or not.
        const int index = r->modules.at(r->readings.size());
        r->client->setAddress(r->line.modules.at(index).address);
        r->client->readTemperatures([r, index](Result<Temperatures> result) {
            // The time is that of the answer, not of the request.
            const ModuleReading reading = MakeReading(r->line.modules.at(index), index, result,
                                                      QDateTime::currentDateTime());
            r->readings.append(reading);
            if (r->each)
                r->each(reading);
            // Other errors let the run go on to the next module, so one silent module does not
            // hide the rest.
            if (result.error.kind == ErrorKind::Cancelled)
                r->stopped = true;
            if (r->next)
                r->next();
        });
    };
    round->next();
    // Holds the round weakly, so calling it after the end does nothing. The flag is set before
    // cancelAll(), so a callback run from there cannot start the next module.
    return [weak = std::weak_ptr<Round>(round)]() {
        if (const auto r = weak.lock()) {
            r->stopped = true;
            r->client->cancelAll();
        }
    };
}

// Works on a copy of the data: line and time are taken from it, and done gets the copy with its
// modules filled in.
std::function<void()> ReadLineReport(ModuleClient &client, const LineReportData &data,
                                     QList<int> modules,
                                     std::function<void(LineReportData)> done)
{
    if (modules.isEmpty()) {
        for (int i = 0; i < data.line.modules.size(); ++i)
            modules << i;
    }
    struct Job
    {
        ModuleClient *client;
        LineReportData data;
        QList<int> modules;
        std::function<void(LineReportData)> done;
        bool stopped = false;
        std::function<void()> next;
    };
    auto job = std::make_shared<Job>(Job { &client, data, modules, std::move(done), false, {} });
    // The number of entries picks the next module, so entries left from an earlier report would
    // make the run skip modules.
    job->data.modules.clear();
    job->next = [weak = std::weak_ptr<Job>(job)]() {
        const auto j = weak.lock();
        if (!j)
            return;
        if (j->stopped || j->data.modules.size() == j->modules.size()) {
            auto d = std::move(j->done);
            j->next = nullptr;
            if (d)
                d(j->data);
            return;
        }
        const int index = j->modules.at(j->data.modules.size());
        const LineModule &m = j->data.line.modules.at(index);
        j->client->setAddress(m.address);
        // A module takes two requests, the settings and then the temperatures, both at the address
        // set above.
        j->client->readConfig([j, index](Result<ModuleConfig> config) {
            const LineModule &m = j->data.line.modules.at(index);
            LineReportModule r;
            r.module = index;
            r.error = config.error;
            r.data.config = config.value;
            r.data.line = j->data.line.settingsFor(m);
            r.data.plan = m.channels;
            r.data.time = j->data.time;
            // Only settings that were read can be compared. A mismatch becomes the module's error,
            // and its temperatures are not asked for.
            if (r.error.ok())
                r.error = CheckHardwareId(m, config.value.hardwareId);
            // Both ways to end a module come through here, so each adds one entry before the next
            // step counts them.
            const auto store = [j](LineReportModule r) {
                if (r.error.kind == ErrorKind::Cancelled)
                    j->stopped = true;
                j->data.modules << r;
                if (j->next)
                    j->next();
            };
            if (!r.error.ok())
                return store(r);
            // The entry is carried along as a copy, which the callback completes; hence mutable.
            // Its error was ok until here, so overwriting it loses nothing.
            j->client->readTemperatures([r, store](Result<Temperatures> readings) mutable {
                r.error = readings.error;
                r.data.readings = readings.value;
                store(r);
            });
        });
    };
    job->next();
    return [weak = std::weak_ptr<Job>(job)]() {
        if (const auto j = weak.lock()) {
            j->stopped = true;
            j->client->cancelAll();
        }
    };
}

} // namespace client
