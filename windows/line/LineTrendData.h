// What the line trend holds: the chosen channels of several modules of a line,
// and only those. Per module with a chosen channel, the times of its polls; per
// chosen channel, 16 bits a poll, a gap for a failed sensor or a missed poll.
// Every value stays in the line's recording; this is what the chart shows.
#pragma once

#include "client/module/ModuleClient.h"
#include "windows/shared/TrendSource.h"

#include <QList>
#include <QtGlobal>

#include <deque>
#include <optional>
#include <vector>

class LineTrendData : public TrendSource
{
public:
    // The series one chart shows at most: beyond that neither the colours nor the
    // memory (a day of 32 modules at 1 s: about 28 MB) stay within reason.
    static constexpr int MaxSeries = 32;
    // Polls held per module: two days at 1 s; older ones make way for new ones.
    static constexpr int DefaultMaxPolls = 172800;

    struct Series
    {
        int module = -1; // position in the line's modules
        int channel = 0; // 0..19
        bool operator==(const Series &) const = default;
    };

    explicit LineTrendData(int maxPolls = DefaultMaxPolls);

    // The series to hold, in this order (a series is its place in it). A series
    // chosen before keeps what it holds; a new one of a module held already has
    // gaps up to now. Beyond MaxSeries (or a repeated one) nothing changes: false.
    bool setSeries(const QList<Series> &series);
    const QList<Series> &series() const { return m_series; }
    int indexOf(const Series &s) const { return int(m_series.indexOf(s)); }
    // Every poll gone, the series stay.
    void clear();

    // A poll of a module at msecs: its 20 values (empty: failed), or a missed
    // poll (answered false). A module without a chosen channel is passed over.
    void append(int module, qint64 msecs, const client::Temperatures &tenths, bool answered);

    // The polls held for a series (those of its module), and what they hold.
    int size(int series) const;
    qint64 time(int series, int i) const;
    std::optional<qint16> value(int series, int i) const; // empty: a gap
    bool failed(int series, int i) const; // the module answered with the sensor failed
    // The lowest and highest value held for a series; empty while it holds none.
    std::optional<std::pair<qint16, qint16>> extremes(int series) const;

    int maxPolls() const { return m_maxPolls; }
    // Memory held by the polls.
    std::size_t bytesHeld() const;

    int seriesCount() const override { return int(m_series.size()); }
    std::optional<std::pair<qint64, qint64>> timeSpan() const override;
    void seriesLines(qint64 t0, qint64 t1, int columns, std::span<Lines *const> out) const override;

private:
    struct Module
    {
        int module = -1;
        std::deque<qint64> times;
        std::vector<int> series; // of this module, places in m_series
    };
    Module *moduleOf(int module);
    const Module *moduleOf(int module) const;
    void index();

    int m_maxPolls;
    QList<Series> m_series;
    std::vector<std::deque<qint16>> m_values; // per series
    std::vector<Module> m_modules; // those with a chosen channel
    std::vector<int> m_holder; // per series, its module's place in m_modules
    std::vector<int> m_slot; // per module of the line, its place in m_modules or -1
    mutable std::vector<double> m_scratch;
    // Per series, kept as polls come; worked out again when one of them leaves.
    mutable std::vector<std::optional<std::pair<qint16, qint16>>> m_extremes;
    mutable std::vector<bool> m_extremesStale;
};
