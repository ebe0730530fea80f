// The chart of the watch window as an image that stands alone: a title (module,
// station, hardware id), the time range shown, the chart with its axes in °C, and
// a legend of the channels shown, each in its colour.
#pragma once

#include "WatchCsv.h"

#include <QImage>
#include <QString>
#include <QStringList>

class TrendView;

// The title's two lines: "TQM2410 – station 5 – hardware id 48879 (0xBEEF)" (what
// is known of them) and the time range in local time with its UTC offset.
QStringList TrendTitle(const client::RecordingInfo &info, qint64 t0, qint64 t1);
QImage TrendImage(TrendView &view, const client::RecordingInfo &info);
