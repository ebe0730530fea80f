// Implements client/records/RecordingStats.h: what a recording comes to, per module and
// channel.
#include "client/records/RecordingStats.h"

#include <QHash>

#include <algorithm>
#include <array>

namespace client {

// The mean in degrees from a sum kept in tenths: readings of 215 and 220 give 435 / 2 = 217.5,
// then 21.75.
std::optional<double> ChannelStats::mean() const
{
    if (values == 0)
        return std::nullopt;
    return sum / double(values) / 10.0;
}

// Keeps two sums in step: polls = answered + missed, and answered = sensorFailed + values. Each
// early return leaves the later counters alone. `channel` must be 1..20 before the first call,
// since channel - 1 indexes the poll's arrays.
void ChannelStats::add(const PollOutcome &poll, qint64 msecs)
{
    ++polls;
    if (!first)
        first = msecs;
    // The latest call wins, not the latest time: polls are expected in time order.
    last = msecs;
    if (!poll.isAnswered()) {
        ++missed;
        return;
    }
    ++answered;
    const std::optional<qint16> &v = poll.values[channel - 1];
    if (!v) {
        ++sensorFailed;
        return;
    }
    if (poll.alarms[channel - 1] == Alarm::High)
        ++aboveHigh;
    else if (poll.alarms[channel - 1] == Alarm::Low)
        ++belowLow;
    // The first value read sets both extremes, so no start value such as 0 can pass for a reading.
    lowest = lowest ? std::min(*lowest, *v) : *v;
    highest = highest ? std::max(*highest, *v) : *v;
    sum += *v;
    ++values;
}

namespace {

class Tally
{
public:
    RecordingRowFn onRow()
    {
        // The callback holds `this`, so the Tally has to stay where it is until the read is over.
        return [this](const RecordingRow &row) { take(row); };
    }

    Result<RecordingStats> finish(const Result<RecordingSummary> &read)
    {
        if (!read.ok())
            return read.error;
        RecordingStats stats;
        stats.read = read.value;
        // Each module's tags, as the tag lines give them: "3=TT-103".
        QHash<QString, std::array<QString, Channels>> tags;
        for (const QStringList &line : read.value.info.tags) {
            std::array<QString, Channels> &t = tags[line.value(0)];
            for (qsizetype i = 1; i < line.size(); ++i) {
                bool ok = false;
                // "3=TT-103" gives c = 3 and the tag "TT-103" in t[2]. The tag is all that follows
                // the first '=', so it may hold another one. An entry without a number from 1 to
                // 20 before the '=' is passed over.
                const int c = line[i].section(QLatin1Char('='), 0, 0).toInt(&ok);
                if (ok && c >= 1 && c <= Channels)
                    t[c - 1] = line[i].section(QLatin1Char('='), 1);
            }
        }
        for (Module &m : m_modules) {
            const auto t = tags.constFind(m.name);
            for (int c = 0; c < Channels; ++c) {
                ChannelStats &s = m.channels[c];
                s.module = m.name;
                // A recording of one module: its station from the info lines.
                s.station = m.station ? m.station : read.value.info.station.value_or(0);
                s.channel = c + 1;
                if (t != tags.constEnd())
                    s.tag = (*t)[c];
                stats.channels << s;
            }
        }
        return stats;
    }

private:
    struct Module
    {
        QByteArray key; // as the rows write it
        QString name;
        int station = 0;
        std::array<ChannelStats, Channels> channels {};
    };

    // Finds the row's module or adds it. The search goes once round the list: with three modules
    // and m_last = 1 it tries 2, 0, 1. On an empty list the loop does not run.
    Module &moduleOf(const RecordingRow &row)
    {
        // The rows come in the line's order: the one after the last is likely next.
        const qsizetype n = m_modules.size();
        for (qsizetype k = 0; k < n; ++k) {
            const qsizetype i = (m_last + 1 + k) % n;
            if (m_modules[i].key == row.module) {
                m_last = i;
                return m_modules[i];
            }
        }
        Module m;
        for (int c = 0; c < Channels; ++c)
            m.channels[c].channel = c + 1;
        // A copy, because the row's view ends with the callback.
        m.key = row.module.toByteArray();
        m.name = row.moduleName();
        m_modules.append(m);
        m_last = m_modules.size() - 1;
        return m_modules.back();
    }

    void take(const RecordingRow &row)
    {
        if (row.reopened)
            return; // no poll
        Module &m = moduleOf(row);
        if (row.station)
            m.station = row.station;
        // Each of the module's channels counts the poll, so `polls` and `missed` are the same in
        // all of them.
        for (ChannelStats &s : m.channels)
            s.add(row, row.msecs);
    }

    QList<Module> m_modules;
    qsizetype m_last = 0;
};

RecordingReadOptions OptionsFor(const std::optional<QStringList> &modules)
{
    RecordingReadOptions options;
    options.modules = modules;
    return options;
}

} // namespace

Result<RecordingStats> ReadRecordingStats(const QString &path,
                                          const std::optional<QStringList> &modules)
{
    Tally tally;
    // The read is an argument of finish, so it has handed over its last row before finish looks at
    // the tally.
    return tally.finish(ReadRecording(path, tally.onRow(), OptionsFor(modules)));
}

Result<RecordingStats> ParseRecordingStats(QByteArrayView content,
                                           const std::optional<QStringList> &modules)
{
    Tally tally;
    return tally.finish(ParseRecording(content, tally.onRow(), OptionsFor(modules)));
}

} // namespace client
