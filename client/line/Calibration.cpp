// Implements client/line/Calibration.h: A channel against a reference.
#include "client/line/Calibration.h"

#include "client/base/Items.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

namespace client {

namespace {

// Readings kept in tenths meet a tolerance in degrees; a hair of slack keeps
// 0.2 from failing ±0.2 on the float's last digit.
constexpr double Slack = 1e-9;

} // namespace

QString SignedDegreesText(double celsius, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    // Rounded before the sign is chosen, so that a tiny error shows no sign: -0.004 at two
    // decimals rounds to zero and reads "0.00", not "-0.00".
    const double shown = std::round(celsius * scale) / scale;
    const QString text = QString::number(std::fabs(shown), 'f', decimals);
    return shown > 0 ? QLatin1Char('+') + text : shown < 0 ? QLatin1Char('-') + text : text;
}

SampleStats StatsOf(const QList<qint16> &tenths)
{
    SampleStats s;
    s.count = static_cast<int>(tenths.size());
    // No readings leave count at 0, which Steady() refuses; the return also avoids a division by
    // zero.
    if (tenths.isEmpty())
        return s;
    double sum = 0;
    for (qint16 t : tenths)
        sum += t / 10.0;
    s.mean = sum / static_cast<double>(tenths.size());
    // A second pass, since the distances need the finished mean. Readings 250, 251 and 255 have
    // the mean 25.2 and the spread 0.3.
    for (qint16 t : tenths)
        s.spread = std::max(s.spread, std::fabs(t / 10.0 - s.mean));
    return s;
}

// One reading at a time: next sends a request, its answer is stored, and a timer calls next again
// until count is reached. The state lives in whichever callback or timer is pending, so the chain
// needs no owner.
std::function<void()> SampleChannel(ModuleClient &client, int channel, int count,
                                    int intervalMs, Callback<QList<qint16>> done)
{
    struct State
    {
        QList<qint16> readings;
        std::function<void()> next;
        Callback<QList<qint16>> done;
        bool stopped = false;
        void finish(Result<QList<qint16>> r)
        {
            // Dropping next ends the chain: a timer that still fires finds nothing to call.
            next = nullptr;
            if (auto d = std::move(done))
                d(std::move(r));
        }
    };
    auto state = std::make_shared<State>();
    state->done = std::move(done);
    std::weak_ptr<State> weak = state;
    QPointer<ModuleClient> guard(&client);
    // The closure is stored inside the state, so it holds the state weakly; a shared pointer here
    // would make a cycle that frees neither. If the client is gone it returns without calling
    // done.
    state->next = [guard, channel, count, intervalMs, weak]() {
        const auto s = weak.lock();
        if (!s || !guard)
            return;
        guard->readTemperature(channel, [s, guard, channel, count,
                                         intervalMs](Result<std::optional<qint16>> r) {
            // Tested before the answer is looked at, so a reading that arrives after a stop is
            // dropped, whether it was good or not.
            if (s->stopped)
                return s->finish(Error(ErrorKind::Cancelled));
            // An answer that is ok but holds no value means a failed sensor; a failed request
            // passes its own error on.
            if (!r.ok() || !r.value)
                return s->finish(r.ok() ? Error(ErrorKind::VerifyFailed,
                                                QCoreApplication::translate(
                                                        "client::Calibration",
                                                        "the sensor of CH%1 failed")
                                                        .arg(channel))
                                        : r.error);
            s->readings << *r.value;
            // Tested after the reading is stored, so at least one request is made whatever the
            // count, and no pause follows the last reading.
            if (s->readings.size() >= count)
                return s->finish(std::move(s->readings));
            // The timer's functor holds the state until it fires.
            QTimer::singleShot(intervalMs, guard.data(), [s] {
                // A stop during the pause is noticed when the timer fires, so Cancelled can come
                // up to one interval late.
                if (s->stopped)
                    return s->finish(Error(ErrorKind::Cancelled));
                if (s->next)
                    s->next();
            });
        });
    };
    state->next();
    return [weak] {
        if (const auto s = weak.lock())
            s->stopped = true;
    };
}

OffsetProposal ProposeOffset(qint16 before, const QList<CalibrationPoint> &points,
                             double tolerance)
{
    OffsetProposal p;
    // With no points, or with a problem, the offset handed back is the present one, so a caller
    // must look at problem as well.
    p.offset = before;
    if (points.isEmpty())
        return p;
    double sum = 0;
    for (const CalibrationPoint &pt : points)
        sum += pt.error();
    const double meanError = sum / static_cast<double>(points.size());
    double worst = 0;
    // Compared by size but kept with its sign, so the message can tell whether the point lies
    // above or below the mean.
    for (const CalibrationPoint &pt : points)
        if (std::fabs(pt.error() - meanError) > std::fabs(worst))
            worst = pt.error() - meanError;
    if (std::fabs(worst) > tolerance + Slack) {
        p.problem = QCoreApplication::translate("client::Calibration",
                                                "the test points' errors differ by more than an "
                                                "offset can take away (a residual of %1 °C "
                                                "against a tolerance of ±%2 °C): look at the "
                                                "sensor's type and its wiring")
                            .arg(QString::asprintf("%+.2f", worst),
                                 QString::number(tolerance, 'f', 2));
        return p;
    }
    // The offset is in tenths and the error in degrees. With before at 5 and errors of 0.5 and
    // 0.3, the mean is 0.4 and the new offset 5 - 4 = 1, or 0.1 °C.
    const double wanted = std::round(before - meanError * 10.0);
    // Checked while still a double, because converting a value outside the range of qint16 is
    // undefined.
    if (wanted < -32768.0 || wanted > 32767.0) {
        p.problem = QCoreApplication::translate("client::Calibration",
                                                "an offset of %1 °C is more than the module holds "
                                                "(-3276.8 to 3276.7)")
                            .arg(QString::number(wanted / 10.0, 'f', 1));
        return p;
    }
    p.offset = static_cast<qint16>(wanted);
    return p;
}

void SetResiduals(QList<CalibrationPoint> &points)
{
    if (points.isEmpty())
        return;
    // The mean needs all points, so residuals are set in a second loop and must be set again when
    // a point is added. Errors of 0.5 and 0.3 give residuals of 0.1 and -0.1; a single point's is
    // 0.
    double sum = 0;
    for (const CalibrationPoint &p : points)
        sum += p.error();
    const double meanError = sum / static_cast<double>(points.size());
    for (CalibrationPoint &p : points)
        p.residual = p.error() - meanError;
}

bool Steady(const SampleStats &stats, double tolerance)
{
    // Without the count, an empty series would pass, as its spread is 0.
    return stats.count > 0 && stats.spread <= tolerance + Slack;
}

bool CalibrationPassed(const Calibration &c)
{
    if (c.points.isEmpty())
        return false;
    for (const CalibrationPoint &p : c.points) {
        // The residual is read as stored, not worked out here, so SetResiduals() must have run on
        // these points first.
        if (p.asFoundSpread > c.tolerance + Slack || std::fabs(p.residual) > c.tolerance + Slack)
            return false;
    }
    // The spread after writing is optional; where it was not taken, only the final error decides.
    if (c.written && c.asLeftSpread && *c.asLeftSpread > c.tolerance + Slack)
        return false;
    // Not written: the points' residuals hold only once the offset is in.
    if (!c.written) {
        // Two points both 0.3 off have residuals of 0 and pass the loop above, yet at a tolerance
        // of 0.2 they fail here, because no offset was written to take the error away.
        for (const CalibrationPoint &p : c.points) {
            if (std::fabs(p.error()) > c.tolerance + Slack)
                return false;
        }
        return true;
    }
    return std::fabs(c.finalError()) <= c.tolerance + Slack;
}

RecordEvent OffsetWrittenEvent(const Calibration &c)
{
    return RecordEvent { QDateTime::currentDateTime(),
                         c.module,
                         c.channel,
                         QStringLiteral("configuration written"),
                         QStringLiteral("offset"),
                         DegreesText(c.offsetBefore),
                         DegreesText(c.offsetAfter),
                         {} };
}

RecordEvent CalibratedEvent(const Calibration &c)
{
    // The verdict is copied from c.passed, not computed, so it must be set before this is called.
    // The field and the value before stay empty, as a verdict has neither.
    return RecordEvent { QDateTime::currentDateTime(),
                         c.module,
                         c.channel,
                         QStringLiteral("calibrated"),
                         {},
                         {},
                         c.passed ? QStringLiteral("pass") : QStringLiteral("fail"),
                         QStringLiteral("%1 point(s), error %2 °C, tolerance %3 °C")
                                 .arg(QString::number(c.points.size()),
                                      SignedDegreesText(c.finalError()),
                                      QString::number(c.tolerance, 'f', 2)) };
}

} // namespace client
