// What a recording comes to, per module and channel: the polls, how many were
// answered and missed, those with the channel's sensor failed or its value
// beyond a limit, the lowest, mean and highest value and the first and last
// poll's time. Read row by row through ReadRecording, at any size of file: the
// outcome of a heat run in one pass, from the same reader as the windows'.
#pragma once

#include "client/records/RecordingReader.h"

#include <QList>
#include <QString>

#include <optional>

namespace client {

struct ChannelStats
{
    QString module; // empty in a recording of one module
    int station = 0; // of the module's last row (0: not known)
    int channel = 0; // 1..20
    QString tag; // from the recording's tag lines; empty when none
    qint64 polls = 0;
    qint64 answered = 0;
    qint64 missed = 0;
    qint64 sensorFailed = 0; // answered polls with this channel's sensor failed
    qint64 aboveHigh = 0;
    qint64 belowLow = 0;
    std::optional<qint16> lowest, highest; // tenths of a degree; none: no value read
    qint64 values = 0; // values read, summed in `sum`
    double sum = 0;
    std::optional<qint64> first, last; // the first and last poll, msecs since the epoch

    // In degrees; none when no value was read.
    std::optional<double> mean() const;
    // One poll of the module, this channel's part of it (channel - 1 in its values),
    // at msecs since the epoch: of a recording read, or of a watch as it goes.
    void add(const PollOutcome &poll, qint64 msecs);
};

struct RecordingStats
{
    RecordingSummary read; // what the reader says of the file
    // Module by module in the order they first come, channels 1..20 each.
    QList<ChannelStats> channels;
};

// `modules`: in a recording of a line, only these (by name); unset: all.
Result<RecordingStats> ReadRecordingStats(const QString &path,
                                          const std::optional<QStringList> &modules = {});
Result<RecordingStats> ParseRecordingStats(QByteArrayView content,
                                           const std::optional<QStringList> &modules = {});

} // namespace client
