// A trend chart as an image that stands alone: a title (module, station, hardware
// id; or the line), the time range shown, the chart with its axes in °C, and a
// legend of the series shown, each in its colour.
#pragma once

#include "client/records/WatchCsv.h"
#include "windows/shared/Dialogs.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TrendView;

// The title's two lines: "TQM2410 – station 5 – hardware id 48879 (0xBEEF)" (what
// is known of them) and the time range in local time with its UTC offset.
QStringList TrendTitle(const client::RecordingInfo &info, qint64 t0, qint64 t1);
// The watch window's: its module in the title, the channels shown in the legend.
QImage TrendImage(TrendView &view, const client::RecordingInfo &info);

struct TrendLegendEntry
{
    QColor colour;
    QString name;
    Qt::PenStyle style = Qt::SolidLine;
};
// Any chart: the title's lines (the first in bold) and its legend in `columns`
// columns.
QImage TrendImage(TrendView &view, const QStringList &title,
                  const QList<TrendLegendEntry> &legend, int columns);
// The image as a PNG file, written whole or not at all.
client::Error SaveTrendPng(const QImage &image, const QString &path);
// The same from a window: a file that could not be written is told. False then.
bool ExportTrendPng(QWidget *window, const Dialogs &dialogs, const QImage &image,
                    const QString &path);
// Asks where (proposing `name`), then as above; false when not asked or not written.
bool AskExportTrendPng(QWidget *window, const Dialogs &dialogs, const QString &name,
                       const std::function<QImage()> &image);
