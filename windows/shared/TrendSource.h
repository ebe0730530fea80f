// What a trend chart (TrendView) draws: series of tenths of degrees on one time
// axis in msecs since the epoch, each thinned to the chart's pixel columns. The
// watch window's polls (TrendData, the 20 channels of one module) and the line
// trend's chosen channels of several modules (LineTrendData) are two of them.
#pragma once

#include <QPointF>
#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class TrendSource
{
public:
    // The lines of a series: x in pixel columns from the range's start, y in tenths.
    using Lines = std::vector<std::vector<QPointF>>;

    virtual ~TrendSource() = default;

    virtual int seriesCount() const = 0;
    // The first and last time held; empty when nothing is.
    virtual std::optional<std::pair<qint64, qint64>> timeSpan() const = 0;
    // The lines over [t0, t1] on `columns` pixel columns of every series with an
    // entry in `out` (null: not wanted; entries past seriesCount() are left alone).
    // A gap (a failed sensor, a missed poll) ends a line.
    virtual void seriesLines(qint64 t0, qint64 t1, int columns,
                             std::span<Lines *const> out) const = 0;
};

namespace trend {

// What a series holds where it has no value; neither is a reading a sensor gives
// (-3276.8 and -3276.7 degrees).
inline constexpr qint16 FailedMark = std::numeric_limits<qint16>::min();
inline constexpr qint16 MissedMark = std::numeric_limits<qint16>::min() + 1;
inline bool IsGap(qint16 v)
{
    return v == FailedMark || v == MissedMark;
}

// Appends to `lines` the lines of n values (a random-access iterator over qint16)
// whose polls fall at column positions xs[0..n). With `each`, every value is its
// own point (fewer than two polls per column); otherwise each column gives its
// first, lowest, highest and last value, so that what is drawn keeps every
// column's extremes.
template<class Values>
void ThinLines(const double *xs, Values values, std::size_t n, bool each, TrendSource::Lines &lines)
{
    std::vector<QPointF> *line = nullptr;
    const auto point = [&](double x, double y) {
        if (!line) {
            lines.emplace_back();
            line = &lines.back();
        }
        line->emplace_back(x, y);
    };
    if (each) {
        for (std::size_t i = 0; i < n; ++i, ++values) {
            const qint16 v = *values;
            if (IsGap(v))
                line = nullptr;
            else
                point(xs[i], v);
        }
        return;
    }
    // Per column: the run of values since the column began or since a gap.
    long column = std::numeric_limits<long>::min();
    bool open = false;
    qint16 first = 0, lo = 0, hi = 0, last = 0;
    double x = 0;
    const auto flush = [&] {
        if (!open)
            return;
        point(x, first);
        if (lo != first)
            point(x, lo);
        if (hi != lo)
            point(x, hi);
        if (last != hi)
            point(x, last);
        open = false;
    };
    for (std::size_t i = 0; i < n; ++i, ++values) {
        const long c = long(xs[i]);
        if (c != column) {
            flush();
            column = c;
            x = double(c) + 0.5;
        }
        const qint16 v = *values;
        if (IsGap(v)) {
            flush();
            line = nullptr;
            continue;
        }
        if (!open) {
            first = lo = hi = v;
            open = true;
        } else {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        last = v;
    }
    flush();
}

} // namespace trend
