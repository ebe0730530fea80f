// Implements client/line/LinePoll.h: reading a whole line.
#include "client/line/LinePoll.h"

#include "client/base/Items.h"

#include <QCoreApplication>

#include <memory>

namespace client {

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
        if (r->stopped || r->readings.size() == r->modules.size()) {
            r->finish();
            return;
        }
        const int index = r->modules.at(r->readings.size());
        r->client->setAddress(r->line.modules.at(index).address);
        r->client->readTemperatures([r, index](Result<Temperatures> result) {
            const ModuleReading reading = MakeReading(r->line.modules.at(index), index, result,
                                                      QDateTime::currentDateTime());
            r->readings.append(reading);
            if (r->each)
                r->each(reading);
            if (result.error.kind == ErrorKind::Cancelled)
                r->stopped = true;
            if (r->next)
                r->next();
        });
    };
    round->next();
    return [weak = std::weak_ptr<Round>(round)]() {
        if (const auto r = weak.lock()) {
            r->stopped = true;
            r->client->cancelAll();
        }
    };
}


} // namespace client
