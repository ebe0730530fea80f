// Implements windows/line/LineTrendData.h: what the line trend holds.
#include "windows/line/LineTrendData.h"

#include <algorithm>

namespace {

// A deque keeps its elements in blocks of 512 bytes (libstdc++; others alike), a
// pointer to each in its map.
template<class T> std::size_t DequeBytes(const std::deque<T> &d)
{
    constexpr std::size_t block = 512;
    // Rounds up to whole blocks and adds one spare. 100 times of 8 bytes are 800 bytes, so 2
    // blocks and 1 more; with 8-byte pointers that makes 3 * 520 = 1560. An empty deque counts as
    // one block.
    const std::size_t blocks = (d.size() * sizeof(T) + block - 1) / block + 1;
    return blocks * (block + sizeof(void *));
}

} // namespace

LineTrendData::LineTrendData(int maxPolls)
    : m_maxPolls(std::max(1, maxPolls))
{
}

// Finds a module by its position in the line; null when it has no chosen channel. The pointer
// holds only until setSeries() replaces m_modules.
LineTrendData::Module *LineTrendData::moduleOf(int module)
{
    if (module < 0 || std::size_t(module) >= m_slot.size() || m_slot[std::size_t(module)] < 0)
        return nullptr;
    return &m_modules[std::size_t(m_slot[std::size_t(module)])];
}

const LineTrendData::Module *LineTrendData::moduleOf(int module) const
{
    return const_cast<LineTrendData *>(this)->moduleOf(module);
}

bool LineTrendData::setSeries(const QList<Series> &series)
{
    if (series.size() > MaxSeries)
        return false;
    // Everything is checked before anything is moved, so a refusal leaves the held polls intact.
    // indexOf() finds the first match: in A, B, A the last entry has i = 2 but is found at 0,
    // hence a repeat.
    for (qsizetype i = 0; i < series.size(); ++i) {
        const Series &s = series[i];
        if (s.module < 0 || s.channel < 0 || s.channel >= client::Channels
            || series.indexOf(s) != i)
            return false;
    }
    std::vector<Module> modules;
    std::vector<std::deque<qint16>> values;
    for (const Series &s : series) {
        auto m = std::find_if(modules.begin(), modules.end(),
                              [&](const Module &held) { return held.module == s.module; });
        if (m == modules.end()) {
            // Moves the old entry with its times on the first series of a module; later series of
            // that module find it in the new list above. moduleOf() still reads the old tables,
            // which are replaced only after the loop.
            if (Module *old = moduleOf(s.module))
                modules.push_back(std::move(*old));
            else
                modules.push_back(Module { s.module, {}, {} });
            // push_back may move the vector's storage, so the iterator is taken anew.
            m = modules.end() - 1;
        }
        const qsizetype old = m_series.indexOf(s);
        if (old >= 0)
            values.push_back(std::move(m_values[std::size_t(old)]));
        else
            values.emplace_back(m->times.size(), trend::MissedMark);
    }
    m_series = series;
    m_values = std::move(values);
    m_modules = std::move(modules);
    m_extremes.assign(m_series.size(), std::nullopt);
    // Extremes are kept by place and places may have shifted, so all are worked out again when
    // next asked for.
    m_extremesStale.assign(m_series.size(), true);
    index();
    return true;
}

// Rebuilds the lookups from m_series and m_modules, so both must be in place first. With only
// module 5 chosen, m_slot gets six entries: five of -1, then 0.
void LineTrendData::index()
{
    m_holder.assign(m_series.size(), -1);
    m_slot.clear();
    for (std::size_t h = 0; h < m_modules.size(); ++h) {
        Module &m = m_modules[h];
        m.series.clear();
        if (std::size_t(m.module) >= m_slot.size())
            m_slot.resize(std::size_t(m.module) + 1, -1);
        m_slot[std::size_t(m.module)] = int(h);
    }
    for (int i = 0; i < int(m_series.size()); ++i) {
        for (int h = 0; h < int(m_modules.size()); ++h) {
            if (m_modules[std::size_t(h)].module == m_series[i].module) {
                m_holder[std::size_t(i)] = h;
                m_modules[std::size_t(h)].series.push_back(i);
                break;
            }
        }
    }
}

void LineTrendData::clear()
{
    // Swapping with a new deque lets go of the old storage, which clear() on a deque need not do.
    for (Module &m : m_modules)
        std::deque<qint64>().swap(m.times);
    for (auto &v : m_values)
        std::deque<qint16>().swap(v);
    m_extremes.assign(m_series.size(), std::nullopt);
    // With nothing held, empty extremes are already right and need no scan.
    m_extremesStale.assign(m_series.size(), false);
}

// Scans the values only when the cached pair is stale; append() keeps it current otherwise. Gap
// marks are left out, so they never count as a lowest or highest value.
std::optional<std::pair<qint16, qint16>> LineTrendData::extremes(int series) const
{
    if (series < 0 || series >= seriesCount())
        return std::nullopt;
    const std::size_t s = std::size_t(series);
    if (m_extremesStale[s]) {
        m_extremes[s].reset();
        for (const qint16 v : m_values[s])
            if (!trend::IsGap(v))
                m_extremes[s] = m_extremes[s] ? std::pair(std::min(m_extremes[s]->first, v),
                                                          std::max(m_extremes[s]->second, v))
                                              : std::pair(v, v);
        m_extremesStale[s] = false;
    }
    return m_extremes[s];
}

void LineTrendData::append(int module, qint64 msecs, const client::Temperatures &tenths,
                           bool answered)
{
    Module *m = moduleOf(module);
    if (!m)
        return;
    // At the bound, the oldest time and the oldest value of each of the module's series leave
    // together, so indices still match.
    if (int(m->times.size()) >= m_maxPolls) {
        m->times.pop_front();
        for (int s : m->series) {
            const qint16 gone = m_values[std::size_t(s)].front();
            m_values[std::size_t(s)].pop_front();
            const auto &e = m_extremes[std::size_t(s)];
            // Only a leaving extreme can narrow the range. With 200 to 350 held, losing 270
            // changes nothing, while losing 350 calls for a scan.
            if (e && (gone == e->first || gone == e->second))
                m_extremesStale[std::size_t(s)] = true;
        }
    }
    m->times.push_back(msecs);
    for (int s : m->series) {
        const std::optional<qint16> v = tenths[std::size_t(m_series[s].channel)];
        qint16 stored = answered ? trend::FailedMark : trend::MissedMark;
        // A reading that happens to equal a gap mark is stored as failed, so it cannot be taken
        // for another kind of gap.
        if (answered && v && !trend::IsGap(*v))
            stored = *v;
        m_values[std::size_t(s)].push_back(stored);
        auto &e = m_extremes[std::size_t(s)];
        // A stale pair is left alone, since the coming scan will read this value too.
        if (!m_extremesStale[std::size_t(s)] && !trend::IsGap(stored))
            e = e ? std::pair(std::min(e->first, stored), std::max(e->second, stored))
                  : std::pair(stored, stored);
    }
}

int LineTrendData::size(int series) const
{
    if (series < 0 || series >= seriesCount())
        return 0;
    return int(m_values[std::size_t(series)].size());
}

// Unlike size(), this and value() and failed() do not check their arguments: series must exist and
// i must lie in 0 to size(series) - 1.
qint64 LineTrendData::time(int series, int i) const
{
    return m_modules[std::size_t(m_holder[std::size_t(series)])].times[std::size_t(i)];
}

std::optional<qint16> LineTrendData::value(int series, int i) const
{
    const qint16 v = m_values[std::size_t(series)][std::size_t(i)];
    if (trend::IsGap(v))
        return std::nullopt;
    return v;
}

bool LineTrendData::failed(int series, int i) const
{
    return m_values[std::size_t(series)][std::size_t(i)] == trend::FailedMark;
}

std::size_t LineTrendData::bytesHeld() const
{
    std::size_t bytes = 0;
    for (const Module &m : m_modules)
        bytes += DequeBytes(m.times);
    for (const auto &v : m_values)
        bytes += DequeBytes(v);
    return bytes;
}

std::optional<std::pair<qint64, qint64>> LineTrendData::timeSpan() const
{
    std::optional<std::pair<qint64, qint64>> span;
    for (const Module &m : m_modules) {
        if (m.times.empty())
            continue;
        // Starts from the first module that has polls; front and back are its earliest and latest
        // only while polls are appended in time order.
        if (!span)
            span = std::pair(m.times.front(), m.times.back());
        span->first = std::min(span->first, m.times.front());
        span->second = std::max(span->second, m.times.back());
    }
    return span;
}

// out goes by series place, and a null entry skips that series. Wanted lines are cleared before
// the range is checked, so an empty range or no columns gives empty lines, not old ones.
void LineTrendData::seriesLines(qint64 t0, qint64 t1, int columns,
                                std::span<Lines *const> out) const
{
    const std::size_t n = std::min(out.size(), m_values.size());
    for (std::size_t s = 0; s < n; ++s)
        if (out[s])
            out[s]->clear();
    if (t1 <= t0 || columns <= 0)
        return;
    // Columns per millisecond: at 1000 columns over 600000 ms, a poll 60000 ms after t0 falls at
    // 100.
    const double scale = double(columns) / double(t1 - t0);
    for (const Module &m : m_modules) {
        if (std::none_of(m.series.begin(), m.series.end(),
                         [&](int s) { return std::size_t(s) < n && out[std::size_t(s)]; }))
            continue;
        // One poll either side of the range, so that lines run to the edges.
        const auto lower = [&](qint64 at) {
            return std::lower_bound(m.times.begin(), m.times.end(), at) - m.times.begin();
        };
        // With polls at 0, 1000, 2000, 3000 and 4000 and a range of 1500 to 2500, from is 1 and to
        // is 4 (exclusive), giving 1000, 2000 and 3000. The binary search needs times in ascending
        // order.
        const std::ptrdiff_t from = std::max<std::ptrdiff_t>(0, lower(t0) - 1);
        const std::ptrdiff_t to
                = std::min<std::ptrdiff_t>(std::ptrdiff_t(m.times.size()), lower(t1) + 1);
        if (from >= to)
            continue;
        // Where each poll falls, once for every series of the module.
        m_scratch.resize(std::size_t(to - from));
        auto t = m.times.begin() + from;
        for (std::size_t i = 0; i < m_scratch.size(); ++i, ++t)
            m_scratch[i] = double(*t - t0) * scale;
        // True up to two polls per column: at 1000 columns, 600 polls qualify and 86400 do not.
        const bool each = to - from <= 2 * columns;
        for (int s : m.series)
            if (std::size_t(s) < n && out[std::size_t(s)])
                trend::ThinLines(m_scratch.data(), m_values[std::size_t(s)].begin() + from,
                                 m_scratch.size(), each, *out[std::size_t(s)]);
    }
}
