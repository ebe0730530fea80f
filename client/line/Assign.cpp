// Implements client/line/Assign.h: giving a new module its place on a line.
#include "client/line/Assign.h"

#include "client/base/Items.h"
#include "client/module/AfterRestart.h"
#include "client/module/ModuleClient.h"
#include "protocol/RegisterMap.h"

#include <QCoreApplication>

#include <algorithm>
#include <memory>

namespace client {

// Starts from a copy of what the module holds, so whatever the plan leaves open keeps its present
// value and AssignModule finds no difference there to write.
ModuleConfig PlannedConfig(const ModuleConfig &current, const Line &line, const LineModule &module)
{
    ModuleConfig c = current;
    c.address = static_cast<quint16>(module.address);
    const auto &rates = regmap::ModuleBaudRates;
    // The module's rate code is the rate's index in ModuleBaudRates. A rate the table lacks leaves
    // the present code in place.
    const auto rate = std::find(rates.begin(), rates.end(), line.link.baud);
    if (rate != rates.end())
        c.baudCode = static_cast<quint16>(rate - rates.begin());
    c.parityCode = line.link.parity == Parity::Odd ? 1 : line.link.parity == Parity::Even ? 2 : 0;
    c.stopBitsCode = line.link.stopBits == 2 ? 2 : 0;
    for (int i = 0; i < Channels; ++i) {
        const LineChannel &plan = module.channels[i];
        ChannelConfig &ch = c.channels[i];
        // The planned values are optional, so a planned 0 is written while an absent value leaves
        // the channel as it is.
        if (plan.inputType)
            ch.inputType = *plan.inputType;
        if (plan.offset)
            ch.offset = *plan.offset;
        if (plan.errorOutput)
            ch.errorOutput = *plan.errorOutput;
    }
    return c;
}

// A chain of callbacks around one shared Job: read, write, restart, reconnect, check. Each pending
// callback holds the Job, which goes away when the last one has run. The Job keeps only a pointer
// to the client, so the client must outlive the chain; line and module are copied.
std::function<void()> AssignModule(ModuleClient &client, const Line &line, const LineModule &module,
                                   std::function<void(Result<Assigned>)> done)
{
    // Where a stop finds the job: reads are cancelled at once, a write or the
    // restart on the line is let end.
    enum class Phase { Reading, Writing, Restarting, Reconnecting, Checking };
    struct Job
    {
        ModuleClient *client;
        LineSettings next;
        Line line;
        LineModule module;
        std::function<void(Result<Assigned>)> done;
        ModuleConfig wanted;
        Assigned result;
        std::function<void()> stopReconnect;
        Phase phase = Phase::Reading;
        bool stopped = false;

        void finish(Result<Assigned> r)
        {
            // The callback is taken out and cleared before it is called, so it runs at most once,
            // even if it leads back into finish().
            if (auto d = std::move(done)) {
                done = nullptr;
                d(std::move(r));
            }
        }
        void fail(const Error &e)
        {
            // The error travels with the result gathered so far, so the caller still learns which
            // values were written and whether the module restarted.
            Result<Assigned> r(e);
            r.value = result;
            finish(std::move(r));
        }
    };
    auto job = std::make_shared<Job>();
    job->client = &client;
    job->line = line;
    job->module = module;
    job->done = std::move(done);

    // The last step: the module read at its new settings must hold the plan.
    const auto check = [job]() {
        job->phase = Phase::Checking;
        job->client->readConfig([job](Result<ModuleConfig> r) {
            if (!r.ok())
                return job->fail(r.error);
            job->result.config = r.value;
            const QList<Difference> left = Compare(r.value, job->wanted);
            if (!left.isEmpty()) {
                QStringList fields;
                // Channel 0 marks a value of the whole module and is named by its field alone; a
                // channel's value reads like "offset CH2".
                for (const Difference &d : left)
                    fields << (d.channel ? QStringLiteral("%1 CH%2").arg(d.field,
                                                                        QString::number(d.channel))
                                         : d.field);
                return job->fail(Error(ErrorKind::VerifyFailed,
                                       QCoreApplication::translate(
                                               "client::Assign",
                                               "after the restart the module does not hold the "
                                               "plan's %1")
                                               .arg(fields.join(QStringLiteral(", ")))));
            }
            job->finish(job->result);
        });
    };

    client.readConfig([job, check](Result<ModuleConfig> current) {
        if (!current.ok()) {
            // Only this first read gets the hint about two modules. The original message stays in
            // front of it, and the error's kind is unchanged.
            Error e = current.error;
            if (e.kind == ErrorKind::Damaged)
                e.detail = QCoreApplication::translate(
                                   "client::Assign",
                                   "%1; is the new module alone on the line? Two modules at one "
                                   "address answer over each other")
                                   .arg(e.message());
            return job->fail(e);
        }
        // Both comparisons, this one and the one in check(), use the same wanted configuration,
        // built once from the first read.
        job->wanted = PlannedConfig(current.value, job->line, job->module);
        job->result.planned = Compare(current.value, job->wanted);
        // Worked out before anything is written: if no line settings can be derived for the module
        // after its restart, the job fails here with the module untouched.
        const Result<LineSettings> after = LineAfterRestart(job->client->settings(), job->wanted);
        if (!after.ok())
            return job->fail(after.error);
        job->next = after.value;
        job->phase = Phase::Writing;
        job->client->writeConfig(
                current.value, job->wanted,
                [job, check](Result<QList<Difference>> written) {
                    // Stored before the error is looked at, because a write that fails midway may
                    // already have changed some values, and fail() passes them on.
                    job->result.written = written.value;
                    if (!written.ok())
                        return job->fail(written.error);
                    const bool restart = std::any_of(written.value.begin(), written.value.end(),
                                                     [](const Difference &d) { return d.needsRestart; });
                    // A stop during the writes lets the one on the line end and arrives here,
                    // after its outcome is stored. The module is then left without the restart,
                    // even where a written value needs one.
                    if (job->stopped)
                        return job->fail(Error(ErrorKind::Cancelled));
                    // Nothing written needs a restart, so the module still answers at its present
                    // settings and is checked there; restarted and found stay false.
                    if (!restart)
                        return check();
                    job->phase = Phase::Restarting;
                    job->client->restart([job, check](Result<Done> r) {
                        if (!r.ok())
                            return job->fail(r.error);
                        // Set before the stop is looked at, so that a cancelled job still reports
                        // a restart that took place.
                        job->result.restarted = true;
                        if (job->stopped)
                            return job->fail(Error(ErrorKind::Cancelled));
                        // Found again at the settings it starts with.
                        job->phase = Phase::Reconnecting;
                        // The client is still open at the old settings, while the module comes
                        // back at those in job->next, so it is closed before the search begins.
                        job->client->close();
                        job->stopReconnect = ReconnectAfterRestart(
                                *job->client, job->next, [job, check](Result<quint16> id) {
                                    // The search is over, so its stop function is dropped and a
                                    // later stop cannot call it.
                                    job->stopReconnect = nullptr;
                                    if (!id.ok())
                                        return job->fail(id.error);
                                    job->result.found = true;
                                    if (job->stopped)
                                        return job->fail(Error(ErrorKind::Cancelled));
                                    check();
                                });
                    });
                },
                [job] { return !job->stopped; });
    });
    // The stop function holds the Job weakly: it does not keep a finished job alive, and calling
    // it after the end does nothing. It never calls done itself; the outcome comes through the
    // callback of the step under way.
    return [weak = std::weak_ptr<Job>(job)]() {
        const auto j = weak.lock();
        if (!j || j->stopped)
            return;
        // Set in every phase, since the callbacks after the write, the restart and the
        // reconnection test it before they start the next step.
        j->stopped = true;
        switch (j->phase) {
        case Phase::Reading:
        case Phase::Checking:
            j->client->cancelAll();
            break;
        case Phase::Reconnecting:
            if (j->stopReconnect)
                j->stopReconnect();
            break;
        case Phase::Writing: // the next write is not sent
        case Phase::Restarting: // its answer ends it
            break;
        }
    };
}

QList<RecordEvent> AssignedEvents(const LineModule &planned, const Assigned &assigned,
                                  const QDateTime &time)
{
    QList<RecordEvent> events;
    // The module's own event comes first, with channel 0 and no earlier value. The hardware id is
    // taken from assigned.config, which AssignModule fills only in its last read.
    events << RecordEvent { time,
                            planned.name,
                            0,
                            QStringLiteral("assigned"),
                            QStringLiteral("hardware-id"),
                            {},
                            FormatValue(Item::HardwareId, assigned.config.hardwareId),
                            {} };
    // Goes through the values written, not those planned, so the record shows no change that did
    // not reach the module.
    for (const Difference &d : assigned.written) {
        // A field name that matches no known item is still recorded, with its raw numbers.
        const auto item = ItemByName(d.field);
        events << RecordEvent { time,
                                planned.name,
                                d.channel,
                                QStringLiteral("configuration written"),
                                d.field,
                                item ? FormatValue(*item, d.from) : QString::number(d.from),
                                item ? FormatValue(*item, d.to) : QString::number(d.to),
                                {} };
    }
    return events;
}

} // namespace client
