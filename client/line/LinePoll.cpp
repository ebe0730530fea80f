// Implements client/line/LinePoll.h: reading a whole line.
#include "client/line/LinePoll.h"

#include "client/base/Items.h"
#include "client/line/LineIdentity.h"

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
    // Alarms are worked out only from an answer; a failed reading keeps the default values and
    // alarms and carries just its error.
    if (r.ok()) {
        reading.values = r.value;
        for (int c = 0; c < Channels; ++c)
            reading.alarms[c] = AlarmOf(module.channels[c], r.value[c]);
    }
    return reading;
}


std::function<void()> ReadLine(ModuleClient &client, const Line &line, QList<int> modules,
              std::function<void(const ModuleReading &)> each,
              std::function<void(QList<ModuleReading>)> done, LineIdentity *identity)
{
    // An empty list becomes positions 0 to size - 1. If the line has no modules it stays empty,
    // and the first next() below calls done at once with no readings.
    if (modules.isEmpty()) {
        for (int i = 0; i < line.modules.size(); ++i)
            modules << i;
    }
    // The line, the list and the callbacks are the round's own copies, so the caller may drop its
    // own while requests are pending. The client and the identity are only pointed to.
    struct Round
    {
        ModuleClient *client;
        Line line;
        QList<int> modules;
        std::function<void(const ModuleReading &)> each;
        std::function<void(QList<ModuleReading>)> done;
        QList<ModuleReading> readings;
        LineIdentity *identity;
        std::function<void()> next;
        bool stopped = false;

        // The append must come before next(), which takes the number of readings as its place in
        // the list. A Cancelled reading is still reported to each before it stops the round.
        void take(const ModuleReading &reading)
        {
            readings.append(reading);
            // A round that was stopped may outlive the identity's owner.
            if (identity && !stopped)
                identity->update(line, reading);
            if (each)
                each(reading);
            if (reading.error.kind == ErrorKind::Cancelled)
                stopped = true;
            if (next)
                next();
        }

        void finish()
        {
            // Both are moved out first, so done runs on locals after the round has let go of its
            // callbacks.
            auto d = std::move(done);
            auto all = std::move(readings);
            next = nullptr; // breaks the cycle
            done = nullptr;
            if (d)
                d(all);
        }
    };
    auto round = std::make_shared<Round>(
            Round { &client, line, modules, std::move(each), std::move(done), {}, identity, {}, false });
    // The round keeps itself alive through the callback of the request on the line.
    round->next = [weak = std::weak_ptr<Round>(round)]() {
        // The function is stored inside the round, so it holds the round weakly; a strong pointer
        // here would make the round own itself.
        const auto r = weak.lock();
        if (!r)
            return;
        // The count of readings doubles as the progress mark: with modules {2, 5} and one reading
        // taken, the next index is modules.at(1), which is 5.
        if (r->stopped || r->readings.size() == r->modules.size()) {
            r->finish();
            return;
        }
        const int index = r->modules.at(r->readings.size());
        const LineModule &m = r->line.modules.at(index);
        // Every module shares the one client, so the station is set anew before each module's
        // requests.
        r->client->setAddress(m.address);
        const auto readValues = [r, index] {
            r->client->readTemperatures([r, index](Result<Temperatures> result) {
                r->take(MakeReading(r->line.modules.at(index), index, result,
                                    QDateTime::currentDateTime()));
            });
        };
        if (!r->identity || !r->identity->mustShow(index)) {
            readValues();
            return;
        }
        r->client->read(Item::HardwareId, 0, [r, index, readValues](Result<quint16> id) {
            const LineModule &m = r->line.modules.at(index);
            const QDateTime now = QDateTime::currentDateTime();
            // The stop is tested before the identity is touched, because the identity may be gone
            // once the round was stopped.
            if (r->stopped)
                return r->take(MakeReading(m, index, Error(ErrorKind::Cancelled), now));
            if (!id.ok())
                return r->take(MakeReading(m, index, id.error, now));
            const Error other = r->identity->shown(r->line, index, id.value);
            // A matching id leads on to the temperatures in the same turn, so the module still
            // gives exactly one reading and the count stays in step.
            if (other.ok())
                return readValues();
            ModuleReading reading = MakeReading(m, index, other, now);
            reading.otherModule = id.value;
            r->take(reading);
        });
    };
    round->next();
    return [weak = std::weak_ptr<Round>(round)]() {
        if (const auto r = weak.lock()) {
            // The flag goes up before the cancel, so a callback that runs during cancelAll()
            // already sees the round as stopped. Once the round has ended the weak pointer is
            // empty and the call does nothing.
            r->stopped = true;
            r->client->cancelAll();
        }
    };
}


} // namespace client
