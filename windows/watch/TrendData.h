// The polls a watch window holds for its chart: one time and 20 values per poll,
// bounded in number, and what of them is drawn in a given time range and width.
// What is drawn is thinned (per pixel column its first, lowest, highest and last
// value); what is held is every poll. Its series for a chart are the 20 channels.
#pragma once

#include "client/module/ModuleConfig.h"
#include "windows/shared/TrendSource.h"

#include <QPointF>
#include <QtGlobal>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

class TrendData : public TrendSource
{
public:
    // 24 hours at the fastest interval (0.2 s); older polls make way for new ones.
    static constexpr int DefaultMaxPolls = 432000;
    // Per poll: its time and 20 values of 16 bits.
    static constexpr std::size_t BytesPerPoll = sizeof(qint64) + client::Channels * sizeof(qint16);

    using Tenths = std::array<std::optional<qint16>, client::Channels>;

    explicit TrendData(int maxPolls = DefaultMaxPolls);

    void clear();
    // A poll at msecs since the epoch; an empty value is a gap (a failed sensor, or
    // every channel of a poll that got no answer: answered false).
    void append(qint64 msecs, const Tenths &tenths, bool answered = true);

    int size() const { return int(m_times.size() - m_first); }
    int maxPolls() const { return m_maxPolls; }
    qint64 time(int i) const { return m_times[m_first + std::size_t(i)]; }
    // Tenths of channel (0..19) at poll i; empty for a gap.
    std::optional<qint16> value(int channel, int i) const;
    // The poll's answer was a failed sensor on that channel (not a missed poll).
    bool failed(int channel, int i) const;
    bool answered(int i) const;

    struct Stats
    {
        std::optional<qint16> current; // the last poll's value
        bool currentFailed = false; // the last answered poll had the sensor failed
        std::optional<qint16> min, max; // over every poll held
        // Answered polls held with the sensor failed, and the first and last of
        // them: min and max do not speak for that time.
        int failedPolls = 0;
        qint64 firstFailed = 0, lastFailed = 0; // msecs, when failedPolls > 0
    };
    Stats stats(int channel) const;

    // The poll nearest to msecs; -1 when none is held.
    int nearest(qint64 msecs) const;
    // First poll at or after msecs (size() when none).
    int lowerBound(qint64 msecs) const;

    // The lines to draw for channel over [t0, t1] on `columns` pixel columns:
    // x in columns from t0 (0..columns), y in tenths. A gap ends a line.
    // Each poll is its own point while there are fewer than two per column;
    // beyond that each column gives its first, lowest, highest and last value.
    void lines(int channel, qint64 t0, qint64 t1, int columns,
               std::vector<std::vector<QPointF>> &out) const;
    // The same for every channel marked in `which`, into out[channel].
    void lines(const std::array<bool, client::Channels> &which, qint64 t0, qint64 t1, int columns,
               const std::array<std::vector<std::vector<QPointF>> *, client::Channels> &out) const;

    // Memory held by the polls (the capacity of the buffers).
    std::size_t bytesHeld() const;

    int seriesCount() const override { return client::Channels; }
    std::optional<std::pair<qint64, qint64>> timeSpan() const override;
    void seriesLines(qint64 t0, qint64 t1, int columns,
                     std::span<Lines *const> out) const override;

private:
    static constexpr qint16 FailedMark = trend::FailedMark;
    static constexpr qint16 MissedMark = trend::MissedMark;

    void dropOldest();
    void recomputeStats(int channel) const;

    int m_maxPolls;
    std::size_t m_first = 0; // polls before it have been dropped
    std::vector<qint64> m_times;
    std::array<std::vector<qint16>, client::Channels> m_values;
    mutable std::array<std::optional<qint16>, client::Channels> m_min, m_max;
    mutable std::array<bool, client::Channels> m_statsStale {};
    std::array<int, client::Channels> m_failedPolls {};
    std::array<qint64, client::Channels> m_lastFailed {};
    // The first failed poll held; -1 when it went with the oldest polls and is
    // looked for again.
    mutable std::array<qint64, client::Channels> m_firstFailed {};
    mutable std::vector<double> m_scratch; // where the polls of a range fall
};
