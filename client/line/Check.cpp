// Implements client/line/Check.h: the plan against the module.
#include "client/line/Check.h"

#include "client/base/Items.h"
#include "client/module/ModuleClient.h"

#include <memory>

namespace client {

// Compares what a line file plans for its modules with the configuration each module reports.
// CheckModules() points the client at one module and reads its configuration; the reply goes
// through ComparePlan(), and the same callback starts the next module, so a round has one read out
// at a time. The shared State carries the results and the stop mark, and once CheckModules() has
// returned only the pending callback keeps it alive.
QString DifferenceItemText(const PlanDifference &d)
{
    return d.channel ? QStringLiteral("CH%1 %2").arg(QString::number(d.channel), d.item) : d.item;
}

// The module's own items come first with channel 0, then the channels in order. An optional item
// the plan leaves unset is not compared.
QList<PlanDifference> ComparePlan(const LineSettings &link, const LineModule &planned,
                                  const ModuleConfig &found)
{
    QList<PlanDifference> out;
    const auto differ = [&](const char *item, int channel, Item kind, quint16 want, quint16 is) {
        if (want != is)
            out << PlanDifference { QLatin1String(item), channel, FormatValue(kind, want),
                                    FormatValue(kind, is) };
    };
    differ("station", 0, Item::Address, static_cast<quint16>(planned.address), found.address);
    // The module holds a code, which is the rate's index in ModuleBaudRates(). A rate not in that
    // list gives -1 and is skipped, since the cast would turn it into 65535.
    const qsizetype baudCode = ModuleBaudRates().indexOf(link.baud);
    if (baudCode >= 0)
        differ("baud", 0, Item::Baud, static_cast<quint16>(baudCode), found.baudCode);
    differ("parity", 0, Item::Parity, ParityCode(link.parity), found.parityCode);
    // The stop-bit register's codes: 0 "1", 2 "2".
    differ("stop-bits", 0, Item::StopBits, link.stopBits == 2 ? 2 : 0, found.stopBitsCode);
    if (planned.hardwareId)
        differ("hardware-id", 0, Item::HardwareId, *planned.hardwareId, found.hardwareId);
    for (int i = 0; i < Channels; ++i) {
        const LineChannel &plan = planned.channels[i];
        const ChannelConfig &is = found.channels[i];
        if (plan.inputType)
            differ("input-type", i + 1, Item::InputType, *plan.inputType, is.inputType);
        // Both signed values are cast the same way, so equal offsets stay equal: -5 is 65531 on
        // either side.
        if (plan.offset)
            differ("offset", i + 1, Item::Offset, static_cast<quint16>(*plan.offset),
                   static_cast<quint16>(is.offset));
        if (plan.errorOutput)
            differ("error-output", i + 1, Item::ErrorOutput,
                   static_cast<quint16>(*plan.errorOutput), static_cast<quint16>(is.errorOutput));
    }
    return out;
}

std::function<void()> CheckModules(ModuleClient &client, const Line &line,
                                   const QList<int> &modules,
                                   std::function<void(QList<ModuleCheck>)> done)
{
    struct State
    {
        QList<ModuleCheck> results;
        std::function<void()> next;
        bool stopped = false;
    };
    auto state = std::make_shared<State>();
    std::weak_ptr<State> weak = state;
    // Holding the state strongly here would make it own itself through next and never be freed.
    // The line and the list are copied because replies come after the caller's own may be gone;
    // the client is only referenced and must outlive the round.
    state->next = [&client, line, modules, done, weak]() {
        const auto s = weak.lock();
        if (!s)
            return;
        // The number of results is the position of the next module: with one result, modules.at(1)
        // follows. An empty list goes straight to done.
        if (s->stopped || s->results.size() == modules.size()) {
            // next holds the state only weakly: once no request holds it, it ends.
            done(std::move(s->results));
            return;
        }
        const int index = modules.at(s->results.size());
        const LineModule &planned = line.modules.at(index);
        client.setAddress(planned.address);
        client.readConfig([s, index, planned, link = line.link](Result<ModuleConfig> r) {
            ModuleCheck check;
            check.module = index;
            check.error = r.error;
            if (r.ok()) {
                check.found = r.value;
                check.differences = ComparePlan(link, planned, r.value);
            }
            s->results << check;
            // The cancelled module stays in the results with its error, and next() then calls
            // done. After other errors the round goes on.
            if (r.error.kind == ErrorKind::Cancelled)
                s->stopped = true;
            if (s->next)
                s->next();
        });
    };
    // The state lives in the callbacks queued on the client while the round goes on.
    state->next();
    return [&client, weak] {
        if (const auto s = weak.lock()) {
            // Set before cancelAll(), so that a callback run from within it already finds the
            // round stopped.
            s->stopped = true;
            client.cancelAll();
        }
    };
}

} // namespace client
