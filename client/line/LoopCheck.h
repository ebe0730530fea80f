// A loop check: the engineer warms (or cools) one sensor and the module's 20
// channels are watched until one has moved; that channel is the one its sensor is
// wired to.
#pragma once

#include "client/base/ClientError.h"
#include "client/line/LineFile.h"
#include "client/line/Record.h"
#include "client/module/ModuleClient.h"

#include <functional>
#include <optional>

namespace client {

inline constexpr double DefaultLoopRise = 0.5; // degrees Celsius, either way
inline constexpr double DefaultLoopWithinS = 30.0;
inline constexpr double DefaultLoopIntervalS = 0.5;

struct LoopMove
{
    int channel = 0; // 1..20
    double change = 0; // degrees Celsius from the first reading, signed
};

// The channel that moved most from `before`, when it moved by `rise` or more;
// a failed sensor at either end is no move.
std::optional<LoopMove> MovedChannel(const Temperatures &before, const Temperatures &now,
                                     double rise);

struct LoopWatchResult
{
    Temperatures before {};
    std::optional<LoopMove> move; // empty: none within the time
};

// Reads the channels once (the start), calls started, then reads them every
// intervalMs until one moved by rise or withinMs passed. The returned function
// stops the watch (done then hears Cancelled).
std::function<void()> WatchForMove(ModuleClient &client, double rise, int withinMs,
                                   int intervalMs, std::function<void(const Temperatures &)> started,
                                   Callback<LoopWatchResult> done);

// The loop check a watch gives (its time and operator the caller's): the channel
// seen against the one expected, the expected channel's input type as read before
// (where planned) and its first reading against its planned limits. Pass: a channel
// moved, the expected one where one was, and neither the type nor the limits say no.
LoopCheck JudgeLoopCheck(const LineModule &module, std::optional<int> expected,
                         std::optional<bool> typeAsPlanned, const LoopWatchResult &watch);
// The record's event of a loop check, now.
RecordEvent LoopCheckedEvent(const LoopCheck &check);

} // namespace client
