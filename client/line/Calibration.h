// A channel against a reference: the readings of a test point, the offset that
// removes the error seen (in the module's tenths), and the verdict against a
// tolerance. The module's offset register is its calibration: the reading is the
// sensor's temperature plus the offset.
#pragma once

#include "client/base/ClientError.h"
#include "client/line/Record.h"
#include "client/module/ModuleClient.h"

#include <QList>

#include <functional>
#include <optional>

namespace client {

inline constexpr int DefaultCalibrationSamples = 10;
inline constexpr double DefaultCalibrationTolerance = 0.2; // degrees Celsius either way
inline constexpr double DefaultCalibrationIntervalS = 0.5; // between two readings

struct SampleStats
{
    double mean = 0; // degrees Celsius
    double spread = 0; // the largest distance of a reading from the mean
    int count = 0;
};

// An error or a change with its sign: "+0.52", "-0.10", "0.00".
QString SignedDegreesText(double celsius, int decimals = 2);

// Of readings in tenths.
SampleStats StatsOf(const QList<qint16> &tenths);

// Reads the channel `count` times, intervalMs apart. A failed sensor in any
// reading ends it with VerifyFailed saying so. The returned function stops the
// readings: no request goes out after it, and done hears Cancelled once the one
// on the line has ended.
std::function<void()> SampleChannel(ModuleClient &client, int channel, int count,
                                    int intervalMs, Callback<QList<qint16>> done);

// The offset that takes the mean error of the points away, in the module's 0.1
// degree steps; the problem in words when it falls outside what the module holds.
struct OffsetProposal
{
    qint16 offset = 0;
    QString problem;
};
// Points whose errors differ by more than `tolerance` from their mean are not
// mended by an offset (a gain, a sensor of another type, a wiring fault): no
// offset is proposed, and the problem says so.
OffsetProposal ProposeOffset(qint16 before, const QList<CalibrationPoint> &points,
                             double tolerance);

// Each point's residual: its error less the points' mean error.
void SetResiduals(QList<CalibrationPoint> &points);

// Whether the readings are steady enough to calibrate on: a spread within the tolerance.
bool Steady(const SampleStats &stats, double tolerance);

// Pass: steady and the error within the tolerance (as left where the offset was
// written, else as found), and every point's residual within it.
bool CalibrationPassed(const Calibration &c);

// The record's events of a calibration, now: its offset written (before to after)
// and its verdict, in the files' words.
RecordEvent OffsetWrittenEvent(const Calibration &c);
RecordEvent CalibratedEvent(const Calibration &c);

} // namespace client
