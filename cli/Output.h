// How the command line shows what it found: aligned tables for people, CSV and
// JSON for scripts.
#pragma once

#include "client/base/Texts.h"
#include "client/records/ReadingJson.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace cli {

// Influx: InfluxDB line protocol, for watch only.
enum class OutputFormat { Table, Csv, Json, Influx };

std::optional<OutputFormat> ParseOutputFormat(const QString &text);

// CSV is written by the one rule of client/, like the watch recordings.
using client::CsvRecord;

// Columns padded to their widest cell, two spaces apart; the header first.
QString TableText(const QStringList &header, const QList<QStringList> &rows);

// A JSON document as the command line prints it: indented.
QString Json(const QJsonObject &object);
QString Json(const QJsonArray &array);

// "CH3", or nothing for a value of the module (channel 0).
QString ChannelText(int channel);

// A temperature for JSON: the degrees, or null for a failed sensor.
using client::CelsiusJson;

// "09:12:01.123": the time stamp of the frame log.
QString ClockTime(const QDateTime &time);

// "01 03 00 28 00 14 C4 0D": the main window monitor's hex format.
QString HexFrame(const QByteArray &frame);

// A register number as "0x001E".
QString RegisterText(quint16 reg);

} // namespace cli
