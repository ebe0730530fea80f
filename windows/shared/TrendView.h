// The chart of the watch window and of the line trend: the series of a
// TrendSource (the 20 channels of a module, or chosen channels of several) on one
// local time axis (a Qt Charts QCategoryAxis on msecs, its ticks at round times)
// and a value axis in °C, each shown series thinned to the plot's pixel columns,
// a failed sensor or a missed poll a gap in its line. Wheel zooms the time axis, a drag with the left button zooms to a
// rectangle, a drag with the right button pans; following the latest keeps the
// newest poll at the right edge. Two markers, placed by clicks in marker mode.
#pragma once

#include "windows/shared/TrendSource.h"

#include <QChartView>
#include <QColor>

#include <array>
#include <optional>
#include <vector>

class QCategoryAxis;
class QValueAxis;

// The ticks of a time axis over [t0, t1] (msecs since the epoch): a step of 1, 2,
// 5, 10, 15 or 30 s, 1, 2, 5, 10, 15 or 30 min, 1, 2, 3, 6 or 12 h (or whole days),
// the smallest that gives at most maxTicks, and the ticks at its multiples in
// local time, so that the labels fall on round times.
struct TimeTicks
{
    qint64 step = 0; // ms
    QList<qint64> at; // msecs since the epoch, ascending, within [t0, t1]
    static TimeTicks of(qint64 t0, qint64 t1, int maxTicks);
    // The label of a tick: "11:20:30" below a minute's step, "11:20" above, the
    // date at midnight and wherever the range spans days.
    QString label(qint64 msecs, qint64 t0, qint64 t1) const;
};

class TrendView : public QChartView
{
    Q_OBJECT
public:
    explicit TrendView(const TrendSource &data, QWidget *parent = nullptr);

    // Twenty colours, then again; series 20 on are dashed.
    static QColor channelColour(int channel);
    static Qt::PenStyle seriesStyle(int series);

    // A series (a channel of the watch window) drawn or not; a series the source
    // adds later is shown.
    void setChannelShown(int channel, bool shown);
    bool channelShown(int channel) const
    {
        return channel >= 0 && std::size_t(channel) < m_shown.size() && m_shown[std::size_t(channel)];
    }

    // The time range shown, in ms since the epoch.
    qint64 rangeStart() const { return m_t0; }
    qint64 rangeEnd() const { return m_t1; }
    void setTimeRange(qint64 t0, qint64 t1); // stops following
    // The whole of the data, and the value axis fitted to it; while following,
    // it goes on following with all of the data in sight.
    void showAll();
    bool following() const { return m_follow; }
    bool followingAll() const { return m_follow && m_followAll; }
    void setFollowing(bool on);
    // Span kept while following. Until the data spans that much, the chart
    // spans the data (a few first polls across the chart, not at its edge).
    void setFollowSpan(qint64 ms);
    qint64 followSpan() const { return m_span; }

    // A series' limits in degrees, drawn as dashed lines in its colour.
    void setLimits(int series, std::optional<double> low, std::optional<double> high);
    std::pair<std::optional<double>, std::optional<double>> limits(int series) const
    {
        return series >= 0 && std::size_t(series) < m_limits.size() ? m_limits[std::size_t(series)]
                                                                      : std::pair(std::optional<double>(), std::optional<double>());
    }

    // Call after polls were added, the data replaced or the source's series changed.
    void dataChanged();

    // Markers: a click places A, the next B, the next A again...
    void setMarkerMode(bool on) { m_markerMode = on; }
    void setMarker(int which, std::optional<qint64> msecs); // 0: A, 1: B
    std::optional<qint64> marker(int which) const { return m_markers[std::size_t(which)]; }

    // Points drawn at the last paint, all shown channels (for the benchmark).
    qint64 pointsDrawn() const { return m_pointsDrawn; }

signals:
    void rangeChanged();
    void followingChanged(bool on);
    void markersChanged();

protected:
    void drawForeground(QPainter *painter, const QRectF &rect) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void applyRange();
    void applyTimeTicks();
    void fitValues();
    qint64 timeAt(double x) const;
    double xAt(qint64 msecs) const;
    // As many series as the source has.
    void syncSeries();

    const TrendSource &m_data;
    QCategoryAxis *m_timeAxis;
    QValueAxis *m_valueAxis;
    std::vector<bool> m_shown;
    qint64 m_t0 = 0, m_t1 = 60000;
    qint64 m_span = 5 * 60 * 1000;
    bool m_follow = true;
    bool m_followAll = false;
    std::vector<std::pair<std::optional<double>, std::optional<double>>> m_limits;
    bool m_valuesManual = false;
    double m_v0 = 0, m_v1 = 100; // degrees
    bool m_markerMode = false;
    int m_nextMarker = 0;
    std::array<std::optional<qint64>, 2> m_markers;

    // The mouse: a rubber band (left) or a pan (right).
    enum class Drag { None, Zoom, Pan } m_drag = Drag::None;
    QPoint m_pressAt, m_dragAt;
    qint64 m_panT0 = 0, m_panT1 = 0;
    double m_panV0 = 0, m_panV1 = 0;

    // The thinned lines of a series for the current range and width, kept until
    // either or the data changes (the fit and the paint use the same).
    const TrendSource::Lines &linesOf(int channel, int columns);
    struct LinesKey
    {
        qint64 t0 = 0, t1 = 0;
        int columns = 0;
        quint64 version = 0;
        bool operator==(const LinesKey &) const = default;
    };
    quint64 m_version = 1;
    std::vector<LinesKey> m_cacheKeys;
    std::vector<TrendSource::Lines> m_cache;
    qint64 m_pointsDrawn = 0;
};
