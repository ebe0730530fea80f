// A poll's outcome as one value: the module answered (its 20 values, a failed
// sensor an empty one, and the limits its values cross) or it did not (the
// error). The live poll, the recording's status cell and its reader all go
// through this one type, so a recording read again says what the poll said.
//
// Its text, the status cell of a recording:
//   ok                                   answered, nothing to tell
//   sensor failed: 3,7                   answered; those channels' sensors failed
//   alarm: 1 high, 4 low                 answered; those channels cross a limit
//   sensor failed: 3; alarm: 1 high      both
//   timeout, crc, exception 02, ...      not answered: Error::status()
#pragma once

#include "client/base/ClientError.h"
#include "client/line/LineFile.h"
#include "client/module/ModuleConfig.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace client {

using ChannelValues = std::array<std::optional<qint16>, Channels>;
using ChannelAlarms = std::array<Alarm, Channels>;

struct PollOutcome
{
    Error error; // ok: the module answered this poll
    ChannelValues values {}; // answered: empty for a failed sensor; otherwise all empty
    ChannelAlarms alarms {}; // answered: the limit each value crosses

    static PollOutcome answered(const ChannelValues &values, const ChannelAlarms &alarms = {});
    static PollOutcome missed(Error error);

    bool isAnswered() const { return error.ok(); }
    // Channels 1..20 whose sensor failed, and those beyond a limit; none when
    // not answered.
    QList<int> failedChannels() const;
    QList<int> alarmChannels() const;
    bool sensorFailed() const { return !failedChannels().isEmpty(); }
    bool alarmed() const { return !alarmChannels().isEmpty(); }
    // The status cell of a recording (see above). Never translated.
    QString status() const;
};

// The channels (1..20) that hold no value, in order.
QList<int> FailedChannels(const ChannelValues &values);

// The one reader of a status cell (trimmed, UTF-8), against the values of its
// row: the outcome, or nothing when the status is not one this tool writes or
// does not fit the values (a missed poll with values, an answered one whose
// failed sensors are not its empty cells, an alarm on a failed sensor). An error
// word reads back as its kind (the detail is not recorded; "damaged" is a damage
// of unknown cause, "crc" one of the CRC).
std::optional<PollOutcome> ParseOutcome(QByteArrayView status, const ChannelValues &values);
// The same in place, for a reader of many rows: `outcome.values` hold the row's
// values; its error and alarms are set from the status. False as above (the
// outcome then undefined).
bool ReadOutcome(QByteArrayView status, PollOutcome &outcome);

} // namespace client
