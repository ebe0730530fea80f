// Implements windows/watch/TrendData.h: the polls a watch window holds for its chart.
#include "windows/watch/TrendData.h"

#include <algorithm>

// Holds times and readings in parallel vectors that share one index, m_first being the offset of
// the oldest poll still held. append() adds at the back and drops from the front once the limit is
// reached, keeping minimum, maximum and failure counts up to date as it goes. Dropping a poll that
// held an extreme only marks its channel stale, and the next stats() call scans that channel
// again. stats() and lines() are const yet write caches and a scratch buffer, so calls on one
// object must not overlap. The searches by time need polls appended in ascending time.
TrendData::TrendData(int maxPolls)
    : m_maxPolls(std::max(1, maxPolls))
{
}

void TrendData::clear()
{
    m_first = 0;
    m_times.clear();
    for (auto &values : m_values)
        values.clear();
    m_min.fill(std::nullopt);
    m_max.fill(std::nullopt);
    m_statsStale.fill(false);
    // m_firstFailed and m_lastFailed may keep old values: they are read only while the count is
    // above 0, and the first failure after a count of 0 sets both.
    m_failedPolls.fill(0);
}

void TrendData::append(qint64 msecs, const Tenths &tenths, bool answered)
{
    if (size() >= m_maxPolls)
        dropOldest();
    m_times.push_back(msecs);
    for (int c = 0; c < client::Channels; ++c) {
        // An unanswered poll ignores tenths altogether. In an answered one, an empty value or a
        // reading equal to a mark is stored as FailedMark.
        const std::optional<qint16> v = answered ? tenths[std::size_t(c)] : std::nullopt;
        // The two marks are no reading a sensor gives (-3276.8 and -3276.7 degrees).
        qint16 stored = answered ? FailedMark : MissedMark;
        if (v && *v != FailedMark && *v != MissedMark)
            stored = *v;
        m_values[std::size_t(c)].push_back(stored);
        if (stored == FailedMark) {
            if (m_failedPolls[std::size_t(c)]++ == 0)
                m_firstFailed[std::size_t(c)] = msecs;
            m_lastFailed[std::size_t(c)] = msecs;
        }
        // While the extremes are stale the new value is not compared: recomputeStats() will read
        // it from the vector with the rest.
        if (stored == FailedMark || stored == MissedMark || m_statsStale[std::size_t(c)])
            continue;
        auto &lo = m_min[std::size_t(c)];
        auto &hi = m_max[std::size_t(c)];
        if (!lo || stored < *lo)
            lo = stored;
        if (!hi || stored > *hi)
            hi = stored;
    }
}

void TrendData::dropOldest()
{
    for (int c = 0; c < client::Channels; ++c) {
        const qint16 gone = m_values[std::size_t(c)][m_first];
        // Equality is enough, even with duplicates: with 250, 250 and 240 held, dropping the first
        // 250 costs one extra scan, which finds 250 again.
        if ((m_min[std::size_t(c)] && gone == *m_min[std::size_t(c)])
            || (m_max[std::size_t(c)] && gone == *m_max[std::size_t(c)]))
            m_statsStale[std::size_t(c)] = true;
        // With failures left, the new first one is not known without a search, so -1 asks stats()
        // for it; at 0 the next failure in append() sets it.
        if (gone == FailedMark && --m_failedPolls[std::size_t(c)] > 0)
            m_firstFailed[std::size_t(c)] = -1;
    }
    ++m_first;
    // Compact now and then, so that dropping stays cheap and the buffers bounded.
    if (m_first >= std::size_t(std::max(1, m_maxPolls / 4))) {
        m_times.erase(m_times.begin(), m_times.begin() + std::ptrdiff_t(m_first));
        for (auto &values : m_values)
            values.erase(values.begin(), values.begin() + std::ptrdiff_t(m_first));
        m_first = 0;
    }
}

std::optional<qint16> TrendData::value(int channel, int i) const
{
    const qint16 v = m_values[std::size_t(channel)][m_first + std::size_t(i)];
    if (v == FailedMark || v == MissedMark)
        return std::nullopt;
    return v;
}

bool TrendData::failed(int channel, int i) const
{
    return m_values[std::size_t(channel)][m_first + std::size_t(i)] == FailedMark;
}

bool TrendData::answered(int i) const
{
    // A missed poll stores MissedMark in every channel, so channel 0 speaks for the whole poll.
    return m_values[0][m_first + std::size_t(i)] != MissedMark;
}

void TrendData::recomputeStats(int channel) const
{
    const auto &values = m_values[std::size_t(channel)];
    std::optional<qint16> lo, hi;
    for (std::size_t i = m_first; i < values.size(); ++i) {
        const qint16 v = values[i];
        if (v == FailedMark || v == MissedMark)
            continue;
        if (!lo || v < *lo)
            lo = v;
        if (!hi || v > *hi)
            hi = v;
    }
    m_min[std::size_t(channel)] = lo;
    m_max[std::size_t(channel)] = hi;
    m_statsStale[std::size_t(channel)] = false;
}

TrendData::Stats TrendData::stats(int channel) const
{
    if (m_statsStale[std::size_t(channel)])
        recomputeStats(channel);
    Stats s;
    s.min = m_min[std::size_t(channel)];
    s.max = m_max[std::size_t(channel)];
    s.failedPolls = m_failedPolls[std::size_t(channel)];
    if (s.failedPolls > 0) {
        qint64 &first = m_firstFailed[std::size_t(channel)];
        // Found again from the oldest poll: what lies before it was never failed
        // since the last search, so the searches together pass each poll once.
        for (int i = 0; first < 0 && i < size(); ++i)
            if (failed(channel, i))
                first = time(i);
        s.firstFailed = first;
        s.lastFailed = m_lastFailed[std::size_t(channel)];
    }
    if (size() > 0) {
        s.current = value(channel, size() - 1);
        // Missed polls are passed over: after failed, missed, missed, current is empty yet
        // currentFailed is true.
        for (int i = size() - 1; i >= 0; --i) {
            if (answered(i)) {
                s.currentFailed = failed(channel, i);
                break;
            }
        }
    }
    return s;
}

int TrendData::lowerBound(qint64 msecs) const
{
    const auto begin = m_times.begin() + std::ptrdiff_t(m_first);
    return int(std::lower_bound(begin, m_times.end(), msecs) - begin);
}

int TrendData::nearest(qint64 msecs) const
{
    if (size() == 0)
        return -1;
    const int i = lowerBound(msecs);
    if (i >= size())
        return size() - 1;
    // A tie goes to the earlier poll: with polls at 1000 and 2000, 1500 gives the one at 1000.
    if (i > 0 && msecs - time(i - 1) <= time(i) - msecs)
        return i - 1;
    return i;
}

void TrendData::lines(int channel, qint64 t0, qint64 t1, int columns,
                      std::vector<std::vector<QPointF>> &out) const
{
    std::array<bool, client::Channels> which {};
    which[std::size_t(channel)] = true;
    std::array<std::vector<std::vector<QPointF>> *, client::Channels> outs {};
    outs[std::size_t(channel)] = &out;
    lines(which, t0, t1, columns, outs);
}

void TrendData::lines(
        const std::array<bool, client::Channels> &which, qint64 t0, qint64 t1, int columns,
        const std::array<std::vector<std::vector<QPointF>> *, client::Channels> &out) const
{
    // Cleared before the early returns, so that a caller gets no lines rather than those of its
    // last call.
    for (int c = 0; c < client::Channels; ++c)
        if (which[std::size_t(c)] && out[std::size_t(c)])
            out[std::size_t(c)]->clear();
    if (t1 <= t0 || columns <= 0 || size() == 0)
        return;
    // One poll either side of the range, so that lines run to the edges.
    const int from = std::max(0, lowerBound(t0) - 1);
    // With polls every 1000 ms from 0 to 5000 and a range of 1500 to 3500, from is 1 and to is 5:
    // the polls at 1000 to 4000, which on 200 columns fall at x = -50 to 250.
    const int to = std::min(size(), lowerBound(t1) + 1);
    if (from >= to)
        return;
    const qint64 *times = m_times.data() + m_first;
    const double scale = double(columns) / double(t1 - t0);
    const bool each = to - from <= 2 * columns;
    // Where each poll falls, once for every channel.
    m_scratch.resize(std::size_t(to - from));
    for (int i = from; i < to; ++i)
        m_scratch[std::size_t(i - from)] = double(times[i] - t0) * scale;

    for (int ch = 0; ch < client::Channels; ++ch) {
        if (!which[std::size_t(ch)] || !out[std::size_t(ch)])
            continue;
        trend::ThinLines(m_scratch.data(), m_values[std::size_t(ch)].data() + m_first + from,
                         std::size_t(to - from), each, *out[std::size_t(ch)]);
    }
}

std::optional<std::pair<qint64, qint64>> TrendData::timeSpan() const
{
    if (size() == 0)
        return std::nullopt;
    return std::pair(time(0), time(size() - 1));
}

void TrendData::seriesLines(qint64 t0, qint64 t1, int columns, std::span<Lines *const> out) const
{
    std::array<bool, client::Channels> which {};
    std::array<Lines *, client::Channels> outs {};
    // A shorter span leaves the remaining channels unmarked, entries beyond the channel count are
    // ignored, and a null entry skips its channel.
    for (std::size_t c = 0; c < std::min(out.size(), outs.size()); ++c) {
        which[c] = out[c] != nullptr;
        outs[c] = out[c];
    }
    lines(which, t0, t1, columns, outs);
}

std::size_t TrendData::bytesHeld() const
{
    // Entries dropped but not yet compacted count too; m_scratch does not.
    std::size_t bytes = m_times.capacity() * sizeof(qint64);
    for (const auto &values : m_values)
        bytes += values.capacity() * sizeof(qint16);
    return bytes;
}
