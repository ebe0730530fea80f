// Implements windows/shared/TrendView.h: the chart of the watch window and of the line
// trend.
#include "windows/shared/TrendView.h"

#include <QCategoryAxis>
#include <QDateTime>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Paints the series of a TrendSource over a Qt Charts frame that supplies the axes; lines, limits,
// markers and the zoom rectangle are drawn in drawForeground. New data or a new time range goes
// through fitValues, unless the value range was set by hand, and then applyRange, which rounds the
// values and sets both axes. linesOf caches the thinned lines by range, width and data version, so
// the fit and the paint share one computation. Wheel and drags end in setTimeRange, which stops
// following; while following, dataChanged moves the range itself.
constexpr qint64 MinSpanMs = 1000;
// The least a following chart spans: a first poll or two is not a squiggle.
constexpr qint64 MinFollowMs = 10000;
constexpr qint64 Second = 1000, Minute = 60 * Second, Hour = 60 * Minute, Day = 24 * Hour;
// Room for one label ("12-31 11:20") on the time axis.
constexpr int PixelsPerTick = 90;

// Msecs from the local midnight before msecs.
qint64 SinceLocalMidnight(qint64 msecs)
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(msecs);
    // This is elapsed time, not the clock's reading: at noon on a day that lost an hour it gives
    // 11 hours.
    return msecs - QDateTime(t.date(), QTime(0, 0)).toMSecsSinceEpoch();
}

} // namespace

TimeTicks TimeTicks::of(qint64 t0, qint64 t1, int maxTicks)
{
    static const qint64 steps[] = {
        Second, 2 * Second, 5 * Second, 10 * Second, 15 * Second, 30 * Second,
        Minute, 2 * Minute, 5 * Minute, 10 * Minute, 15 * Minute, 30 * Minute,
        Hour,   2 * Hour,   3 * Hour,   6 * Hour,    12 * Hour,   Day,
    };
    TimeTicks ticks;
    // An empty or reversed range gives no ticks and a step of 0.
    if (t1 <= t0)
        return ticks;
    // The loop that adds days ends only if maxTicks is at least 1, as its left side never falls
    // below that.
    maxTicks = std::max(2, maxTicks);
    ticks.step = steps[std::size(steps) - 1];
    // The quotient plus one is the most ticks a range can hold. For 5 minutes and 8 ticks, 30 s
    // gives 11, too many; 1 min gives 6 and is taken.
    for (qint64 step : steps)
        if ((t1 - t0) / step + 1 <= maxTicks) {
            ticks.step = step;
            break;
        }
    // Past the last step: whole days, as many as it takes.
    while ((t1 - t0) / ticks.step + 1 > maxTicks)
        ticks.step += Day;
    // Counted from local midnight, so that an hour's ticks sit on the hour in a zone
    // half an hour off UTC too; a day's ticks from midnight itself.
    qint64 t = t0 - SinceLocalMidnight(t0);
    // Rounds up to the first multiple at or after t0: 11:20:10 with a 30 s step starts at
    // 11:20:30, and a t0 already on a multiple stays.
    t += (t0 - t + ticks.step - 1) / ticks.step * ticks.step;
    for (; t <= t1; t += ticks.step) {
        // A step of hours across a change of the clock: back onto the round hour.
        if (ticks.step >= Hour) {
            // For example, after a day of 23 hours a 3 h step lands on 01:00; off is 1 h, less
            // than half the step, so the tick moves back to 00:00. Steps of several days are
            // measured against one day, since the time since midnight starts anew daily.
            const qint64 off = SinceLocalMidnight(t) % std::min(ticks.step, Day);
            if (off != 0 && off < ticks.step / 2)
                t -= off;
        }
        // A tick pulled back may fall before t0 or onto the one before it; dropping it keeps the
        // list strictly ascending.
        if (t >= t0 && (ticks.at.isEmpty() || t > ticks.at.last()))
            ticks.at << t;
    }
    return ticks;
}

QString TimeTicks::label(qint64 msecs, qint64 t0, qint64 t1) const
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(msecs);
    const bool days = QDateTime::fromMSecsSinceEpoch(t0).date()
            != QDateTime::fromMSecsSinceEpoch(t1).date();
    if (step >= Day || (days && SinceLocalMidnight(msecs) == 0))
        return t.toString(QStringLiteral("MM-dd"));
    if (step < Minute)
        return t.toString(QStringLiteral("HH:mm:ss"));
    // Below a step of an hour the date is left out even when the range spans days; the tick at
    // midnight carries it.
    return t.toString(days && step >= Hour ? QStringLiteral("MM-dd HH:mm")
                                           : QStringLiteral("HH:mm"));
}

QColor TrendView::channelColour(int channel)
{
    // Twenty colours that stay apart on white, neighbours unlike each other.
    static const QRgb colours[] = {
        0x1f77b4, 0xd62728, 0x2ca02c, 0xff7f0e, 0x9467bd, 0x8c564b, 0xe377c2,
        0x555555, 0xa8a800, 0x17becf, 0x0b3c7d, 0x8b0000, 0x006400, 0xb35900,
        0x4b0082, 0x5c3a21, 0xc71585, 0x000000, 0x6b8e23, 0x008b8b,
    };
    // Series 20 gets the colour of series 0 again; seriesStyle tells the two apart by the dash.
    return QColor::fromRgb(colours[channel % std::size(colours)]);
}

Qt::PenStyle TrendView::seriesStyle(int series)
{
    return series < 20 ? Qt::SolidLine : Qt::DashLine;
}

// The view keeps a reference to data, not a copy, so the source must outlive it.
TrendView::TrendView(const TrendSource &data, QWidget *parent)
    : QChartView(parent)
    , m_data(data)
    , m_timeAxis(new QCategoryAxis)
    , m_valueAxis(new QValueAxis)
{
    syncSeries();
    auto *chart = new QChart;
    chart->legend()->hide();
    chart->setMargins(QMargins(4, 4, 8, 4));
    m_timeAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_valueAxis->setLabelFormat(QStringLiteral("%.1f"));
    m_valueAxis->setTitleText(tr("温度（°C）"));
    m_valueAxis->setTickCount(9);
    chart->addAxis(m_timeAxis, Qt::AlignBottom);
    chart->addAxis(m_valueAxis, Qt::AlignLeft);
    // The lines are drawn here from the thinned data; an empty series gives the
    // axes their domain.
    auto *anchor = new QLineSeries;
    // attachAxis works only between a series and an axis of the same chart, so the axes and the
    // series are added first.
    chart->addSeries(anchor);
    anchor->attachAxis(m_timeAxis);
    anchor->attachAxis(m_valueAxis);
    setChart(chart);
    setRenderHint(QPainter::Antialiasing, false);
    // The built-in rubber band is off because the mouse handlers below run their own zoom and pan.
    setRubberBand(QChartView::NoRubberBand);
    setMouseTracking(false);
    // The lines are placed from the plot area, so they must be painted again when the layout moves
    // it.
    connect(chart, &QChart::plotAreaChanged, this, [this] { viewport()->update(); });

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    m_t1 = now;
    m_t0 = now - m_span;
    applyRange();
}

void TrendView::syncSeries()
{
    const std::size_t n = std::size_t(std::max(0, m_data.seriesCount()));
    if (n == m_shown.size())
        return;
    // Series already there keep their flag; new ones start as shown.
    m_shown.resize(n, true);
    // An empty key has version 0, which m_version, counting up from 1, does not match, so all
    // lines are fetched anew.
    m_cacheKeys.assign(n, LinesKey {});
    m_cache.resize(n);
}

void TrendView::setChannelShown(int channel, bool shown)
{
    // Brings in series the source has gained since the last dataChanged, so that one of them can
    // be hidden at once.
    syncSeries();
    if (channel < 0 || std::size_t(channel) >= m_shown.size())
        return;
    m_shown[std::size_t(channel)] = shown;
    if (!m_valuesManual)
        fitValues();
    viewport()->update();
}

void TrendView::setTimeRange(qint64 t0, qint64 t1)
{
    // A reversed range also becomes one second from t0. xAt and timeAt rely on this, as xAt
    // divides by the span.
    if (t1 - t0 < MinSpanMs)
        t1 = t0 + MinSpanMs;
    // The range must be set before fitValues, which fits the values to the lines within it.
    m_t0 = t0;
    m_t1 = t1;
    setFollowing(false);
    if (!m_valuesManual)
        fitValues();
    applyRange();
}

void TrendView::showAll()
{
    m_valuesManual = false;
    if (m_follow) {
        m_followAll = true;
        dataChanged();
        return;
    }
    if (const auto span = m_data.timeSpan()) {
        const auto [first, last] = *span;
        // A fiftieth of the data is left free at either end, at least 1 s: 10 minutes of polls get
        // 12 s.
        const qint64 pad = std::max<qint64>(MinSpanMs, (last - first) / 50);
        setTimeRange(first - pad, last + pad);
    } else {
        applyRange();
    }
}

void TrendView::setFollowing(bool on)
{
    if (on == m_follow)
        return;
    m_follow = on;
    // Switching either way ends showing all; showAll sets the flag again itself while following.
    m_followAll = false;
    if (on) {
        m_valuesManual = false;
        dataChanged();
    }
    emit followingChanged(on);
}

void TrendView::setFollowSpan(qint64 ms)
{
    m_span = std::max(MinSpanMs, ms);
    if (m_follow)
        dataChanged();
}

const TrendSource::Lines &TrendView::linesOf(int channel, int columns)
{
    // channel must be a valid index, as it is not checked here. With 20 series shown, the first
    // call after a change fills all 20 and the other 19 find theirs ready.
    const LinesKey key { m_t0, m_t1, columns, m_version };
    const std::size_t n = m_cache.size();
    if (!(m_cacheKeys[std::size_t(channel)] == key)) {
        // Every shown series at once: where the polls fall is worked out once.
        std::vector<TrendSource::Lines *> out(n, nullptr);
        for (std::size_t c = 0; c < n; ++c) {
            // The series asked for is filled even when hidden; others only when shown and out of
            // date.
            if (int(c) == channel || (m_shown[c] && !(m_cacheKeys[c] == key))) {
                // ThinLines appends to what it is given, so the old lines must go first.
                m_cache[c].clear();
                out[c] = &m_cache[c];
            }
        }
        m_data.seriesLines(m_t0, m_t1, columns, out);
        for (std::size_t c = 0; c < n; ++c)
            if (out[c])
                m_cacheKeys[c] = key;
    }
    return m_cache[std::size_t(channel)];
}

void TrendView::dataChanged()
{
    // Makes the cached lines stale even if the range stays the same; it has to come before
    // fitValues.
    ++m_version;
    syncSeries();
    if (m_follow && m_data.timeSpan()) {
        const auto [first, last] = *m_data.timeSpan();
        // The span of what is held (at least 10 s), growing to the chosen span;
        // all of it when showing all.
        const qint64 held = last - first;
        // With 5 min chosen, 2 s of polls span 10 s, 60 s span 62.4 s and 400 s the full 5 min.
        // The inner min keeps clamp's lower bound from passing its upper one when the chosen span
        // is under 10 s.
        const qint64 span = m_followAll
                ? std::max<qint64>(MinFollowMs, held + held / 25)
                : std::clamp<qint64>(held + held / 25, std::min(MinFollowMs, m_span), m_span);
        m_t1 = last + std::max<qint64>(200, span / 100);
        m_t0 = m_t1 - span;
        // The first polls from the left edge on, not squeezed to the right.
        if (m_t0 < first - span / 50) {
            // With 2 s held and a span of 10 s, the range would start 7.8 s before the first poll;
            // it is moved to run from 0.2 s before it to 9.8 s after it.
            m_t0 = first - span / 50;
            m_t1 = m_t0 + span;
        }
    }
    if (!m_valuesManual)
        fitValues();
    applyRange();
}

void TrendView::setLimits(int series, std::optional<double> low, std::optional<double> high)
{
    if (series < 0)
        return;
    // Grows by the index given, not by the source's count, so limits may be set before their
    // series exists.
    if (std::size_t(series) >= m_limits.size())
        m_limits.resize(std::size_t(series) + 1);
    if (m_limits[std::size_t(series)] == std::pair(low, high))
        return;
    m_limits[std::size_t(series)] = { low, high };
    if (!m_valuesManual)
        fitValues();
    applyRange();
}

void TrendView::setMarker(int which, std::optional<qint64> msecs)
{
    // which must be 0 or 1; an empty time takes the marker away.
    m_markers[std::size_t(which)] = msecs;
    viewport()->update();
    emit markersChanged();
}

void TrendView::applyTimeTicks()
{
    // The axis holds msecs since the epoch: a double keeps them exact.
    const int width = std::max(1, int(chart()->plotArea().width()));
    const TimeTicks ticks = TimeTicks::of(m_t0, m_t1, std::max(2, width / PixelsPerTick));
    // categoriesLabels returns a copy, so removing inside the loop does not disturb it.
    for (const QString &label : m_timeAxis->categoriesLabels())
        m_timeAxis->remove(label);
    m_timeAxis->setStartValue(double(m_t0));
    // QCategoryAxis takes a category only with a new label and an end above the previous one,
    // hence the need for ascending ticks.
    for (qint64 t : ticks.at)
        m_timeAxis->append(ticks.label(t, m_t0, m_t1), double(t));
    m_timeAxis->setRange(double(m_t0), double(m_t1));
}

void TrendView::applyRange()
{
    applyTimeTicks();
    // A range set by hand is not rounded, so a pan follows the mouse exactly; tick count and label
    // format stay as last fitted.
    if (!m_valuesManual) {
        // Ticks at round steps (1, 2 or 5 times a power of ten), about eight.
        const double raw = std::max(0.01, (m_v1 - m_v0) / 8);
        const double power = std::pow(10.0, std::floor(std::log10(raw)));
        // Holds when even 5 is too small: 20 to 27 gives raw 0.875 and power 0.1, so the step is
        // 1. For 0 to 100, raw is 12.5 and the step 20, with 6 ticks.
        double step = 10 * power;
        for (double f : { 1.0, 2.0, 5.0 })
            if (f * power >= raw) {
                step = f * power;
                break;
            }
        // The rounded range is written back because drawForeground scales by m_v0 and m_v1 and
        // must agree with the axis.
        m_v0 = std::floor(m_v0 / step) * step;
        m_v1 = std::ceil(m_v1 / step) * step;
        m_valueAxis->setTickCount(int(std::lround((m_v1 - m_v0) / step)) + 1);
        m_valueAxis->setLabelFormat(step < 1 ? QStringLiteral("%.1f") : QStringLiteral("%.0f"));
    }
    m_valueAxis->setRange(m_v0, m_v1);
    viewport()->update();
    emit rangeChanged();
}

void TrendView::fitValues()
{
    // The lowest and highest value shown, from the same thinning as the drawing
    // (it keeps every column's extremes).
    const int columns = std::max(1, int(chart()->plotArea().width()));
    std::optional<double> lo, hi;
    for (int c = 0; c < int(m_shown.size()); ++c) {
        if (!m_shown[std::size_t(c)])
            continue;
        for (const auto &line : linesOf(c, columns))
            for (const QPointF &p : line) {
                // x counts columns from the range's start; points more than half a column outside
                // the plot do not affect the fit.
                if (p.x() < -0.5 || p.x() > columns + 0.5)
                    continue;
                lo = lo ? std::min(*lo, p.y()) : p.y();
                hi = hi ? std::max(*hi, p.y()) : p.y();
            }
    }
    // With no reading in sight the limits are not considered either.
    if (!lo) {
        m_v0 = 0;
        m_v1 = 100;
        return;
    }
    double low = *lo / 10.0, high = *hi / 10.0;
    // A shown series' limits are in sight: how near a reading is to them is
    // what the lines are for.
    for (std::size_t c = 0; c < m_limits.size() && c < m_shown.size(); ++c) {
        if (!m_shown[c])
            continue;
        for (const std::optional<double> &limit : { m_limits[c].first, m_limits[c].second }) {
            if (limit) {
                low = std::min(low, *limit);
                high = std::max(high, *limit);
            }
        }
    }
    // The half degree also keeps the range from being empty: a steady 25.0 becomes 24.5 to 25.5
    // and is then rounded to 24 to 26.
    const double pad = std::max(0.5, (high - low) * 0.05);
    low -= pad;
    high += pad;
    // Round to whole degrees so that the labels stay readable.
    m_v0 = std::floor(low);
    m_v1 = std::ceil(high);
}

double TrendView::xAt(qint64 msecs) const
{
    const QRectF plot = chart()->plotArea();
    // The inverse of timeAt: with 5 minutes on 600 pixels, a time 50 s after the start lies 100
    // pixels from the left.
    return plot.left() + double(msecs - m_t0) * plot.width() / double(m_t1 - m_t0);
}

qint64 TrendView::timeAt(double x) const
{
    const QRectF plot = chart()->plotArea();
    return m_t0 + qint64((x - plot.left()) / plot.width() * double(m_t1 - m_t0));
}

void TrendView::drawForeground(QPainter *painter, const QRectF &)
{
    const QRectF plot = chart()->plotArea();
    if (plot.width() < 2 || plot.height() < 2)
        return;
    // The same whole number of columns as in fitValues, so the lines come from the cache; xScale
    // stretches them over the plot's fractional width.
    const int columns = int(plot.width());
    const double xScale = plot.width() / columns;
    const double yScale = plot.height() / (m_v1 - m_v0);
    painter->save();
    painter->setClipRect(plot);
    painter->setRenderHint(QPainter::Antialiasing, false);
    std::vector<QPointF> pixels;
    m_pointsDrawn = 0;
    for (int c = 0; c < int(m_shown.size()); ++c) {
        if (!m_shown[std::size_t(c)])
            continue;
        QPen pen(channelColour(c));
        pen.setWidth(1);
        pen.setStyle(seriesStyle(c));
        painter->setPen(pen);
        for (const auto &line : linesOf(c, columns)) {
            pixels.resize(line.size());
            // Tenths become degrees, measured down from the top: with 0 to 100 on 400 pixels, 250
            // is 25.0 degrees and lies 300 pixels down.
            for (std::size_t i = 0; i < line.size(); ++i)
                pixels[i] = QPointF(plot.left() + line[i].x() * xScale,
                                    plot.top() + (m_v1 - line[i].y() / 10.0) * yScale);
            m_pointsDrawn += qint64(pixels.size());
            // A lone reading between two gaps has no segment to draw, so it gets a small circle.
            if (pixels.size() == 1)
                painter->drawEllipse(pixels[0], 1.5, 1.5);
            else
                painter->drawPolyline(pixels.data(), int(pixels.size()));
        }
    }

    // Limits: a long dash in the series' colour, across the plot.
    for (std::size_t c = 0; c < m_limits.size() && c < m_shown.size(); ++c) {
        if (!m_shown[c])
            continue;
        QPen pen(channelColour(int(c)));
        pen.setDashPattern({ 8, 4 });
        painter->setPen(pen);
        for (const std::optional<double> &limit : { m_limits[c].first, m_limits[c].second }) {
            if (!limit)
                continue;
            const double y = plot.top() + (m_v1 - *limit) * yScale;
            painter->drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        }
    }

    static const char *const names[] = { "A", "B" };
    for (int m = 0; m < 2; ++m) {
        if (!m_markers[std::size_t(m)])
            continue;
        const double x = xAt(*m_markers[std::size_t(m)]);
        QPen pen(m == 0 ? QColor(0, 0, 0) : QColor(90, 90, 90));
        pen.setStyle(Qt::DashLine);
        painter->setPen(pen);
        painter->drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        painter->drawText(QPointF(x + 3, plot.top() + 12), QString::fromLatin1(names[m]));
    }
    if (m_drag == Drag::Zoom) {
        QPen pen(QColor(0, 0, 255));
        pen.setStyle(Qt::DotLine);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // The mouse positions are in view coordinates while the painter works in the scene's;
        // normalized() allows a drag in any direction.
        painter->drawRect(QRectF(mapToScene(m_pressAt), mapToScene(m_dragAt)).normalized());
    }
    painter->restore();
}

void TrendView::resizeEvent(QResizeEvent *event)
{
    QChartView::resizeEvent(event);
    // A new width changes the columns the lines are thinned to and the number of time labels that
    // fit.
    if (!m_valuesManual)
        fitValues();
    applyRange();
}

void TrendView::wheelEvent(QWheelEvent *event)
{
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0)
        return;
    const qint64 at = timeAt(mapToScene(event->position().toPoint()).x());
    // The time under the pointer stays in place: one notch up, a quarter into a 100 s range,
    // leaves 20 s before it and 60 s after it.
    const double factor = std::pow(0.8, steps);
    const qint64 t0 = at - qint64(double(at - m_t0) * factor);
    const qint64 t1 = at + qint64(double(m_t1 - at) * factor);
    setTimeRange(t0, t1);
    event->accept();
}

void TrendView::mousePressEvent(QMouseEvent *event)
{
    m_pressAt = m_dragAt = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        m_drag = Drag::Zoom;
    } else if (event->button() == Qt::RightButton) {
        m_drag = Drag::Pan;
        // Moves are reckoned from these starting values, not from the previous move, so rounding
        // does not add up.
        m_panT0 = m_t0;
        m_panT1 = m_t1;
        m_panV0 = m_v0;
        m_panV1 = m_v1;
    }
    event->accept();
}

void TrendView::mouseMoveEvent(QMouseEvent *event)
{
    m_dragAt = event->position().toPoint();
    if (m_drag == Drag::Pan) {
        const QRectF plot = chart()->plotArea();
        const QPoint moved = m_dragAt - m_pressAt;
        // Dragging right by 100 of 600 pixels on a 5 min range gives -50 s, so the lines go along
        // with the pointer.
        const qint64 dt = qint64(-moved.x() / plot.width() * double(m_panT1 - m_panT0));
        const double dv = moved.y() / plot.height() * (m_panV1 - m_panV0);
        // Set before setTimeRange, which would otherwise fit the values and undo the vertical
        // move.
        m_valuesManual = true;
        m_v0 = m_panV0 + dv;
        m_v1 = m_panV1 + dv;
        setTimeRange(m_panT0 + dt, m_panT1 + dt);
    } else if (m_drag == Drag::Zoom) {
        viewport()->update();
    }
    event->accept();
}

void TrendView::mouseReleaseEvent(QMouseEvent *event)
{
    // Cleared first, so that the repaint no longer shows the rectangle.
    const Drag drag = std::exchange(m_drag, Drag::None);
    const QPoint at = event->position().toPoint();
    if (drag == Drag::Zoom) {
        const QRectF band = QRectF(mapToScene(m_pressAt), mapToScene(at)).normalized();
        // Less than 4 pixels both ways counts as a click. A band that is tall but narrower than 4
        // changes nothing.
        if (band.width() < 4 && band.height() < 4) {
            if (m_markerMode) {
                setMarker(m_nextMarker, timeAt(band.center().x()));
                m_nextMarker = 1 - m_nextMarker;
            }
        } else if (band.width() >= 4) {
            const QRectF plot = chart()->plotArea();
            // A flat band zooms the time alone and leaves the choice of value range as it was.
            if (band.height() >= 4) {
                // Both ends are worked out from the old range before either is replaced: on 0 to
                // 100 over 400 pixels, a band from 100 to 200 pixels down gives 75 and 50.
                const double v1 = m_v1 - (band.top() - plot.top()) / plot.height() * (m_v1 - m_v0);
                const double v0
                        = m_v1 - (band.bottom() - plot.top()) / plot.height() * (m_v1 - m_v0);
                m_v0 = v0;
                m_v1 = v1;
                m_valuesManual = true;
            }
            setTimeRange(timeAt(band.left()), timeAt(band.right()));
        }
        viewport()->update();
    }
    event->accept();
}
