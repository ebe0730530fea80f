// How the command line shows what it found: aligned tables for people, CSV and
// JSON for scripts.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace cli {

enum class OutputFormat { Table, Csv, Json };

std::optional<OutputFormat> ParseOutputFormat(const QString &text);

// Columns padded to their widest cell, two spaces apart; the header first.
QString TableText(const QStringList &header, const QList<QStringList> &rows);

// One CSV record (RFC 4180 quoting where a field needs it), without the line end.
QString CsvRecord(const QStringList &fields);

// A temperature for JSON: the degrees, or null for a failed sensor.
QJsonValue CelsiusJson(std::optional<qint16> tenths);

// "09:12:01.123": the time stamp of the frame log.
QString ClockTime(const QDateTime &time);

// "01 03 00 28 00 14 C4 0D": the main window monitor's hex format.
QString HexFrame(const QByteArray &frame);

// A register number as "0x001E".
QString RegisterText(quint16 reg);

} // namespace cli
