// Implements client/records/LineReportRead.h: reading what a line's report needs of each
// module, one module after another.
#include "client/records/LineReportRead.h"

#include "client/base/Items.h"

#include <QCoreApplication>

#include <memory>

namespace client {

// Reads the chosen modules strictly in turn: each module's result is appended to the job, and
// storing it starts the next read. A wrong hardware id or a failed read ends that module only,
// while a cancellation ends the whole run; done then gets what was gathered. The returned function
// cancels the run and does nothing once the job is gone.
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
    job->data.modules.clear();
    // The job owns next, so next holds it weakly; a strong pointer here would keep both alive for
    // good. The callbacks given to the client hold the job strongly while a read is under way.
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
        // The number of results so far is the position of the next module: with modules 4 and 7
        // and one result stored, 7 is read.
        const int index = j->modules.at(j->data.modules.size());
        const LineModule &m = j->data.line.modules.at(index);
        j->client->setAddress(m.address);
        j->client->readConfig([j, index](Result<ModuleConfig> config) {
            const LineModule &m = j->data.line.modules.at(index);
            LineReportModule r;
            r.module = index;
            r.error = config.error;
            r.data.config = config.value;
            r.data.line = j->data.line.settingsFor(m);
            r.data.plan = m.channels;
            r.data.time = j->data.time;
            if (r.error.ok())
                r.error = CheckHardwareId(m, config.value.hardwareId);
            const auto store = [j](LineReportModule r) {
                if (r.error.kind == ErrorKind::Cancelled)
                    j->stopped = true;
                j->data.modules << r;
                if (j->next)
                    j->next();
            };
            if (!r.error.ok())
                return store(r);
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
            // Set before cancelAll, so that a callback run by it ends the job instead of
            // addressing the next module.
            j->stopped = true;
            j->client->cancelAll();
        }
    };
}

} // namespace client
