// The tag list a control system configures its own polling from: one row per
// channel of a line's modules, with where the temperature is read (the register
// in the usual notations), how it is typed and scaled, the raw value that means a
// failed sensor, and the planned limits. Every number comes from the register map
// and the item table.
#pragma once

#include "client/line/LineFile.h"

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace client {

struct TagRow
{
    QString line;
    QString module;
    int station = 0;
    QString port; // the line's port or link
    int channel = 0;
    QString tag; // empty when the line file gives none
    quint16 address = 0; // the register's protocol address, as on the wire (0-based)
    int holdingRegister = 0; // the same register numbered from 1
    int modicon = 0; // in the 4xxxx notation: 40000 + holdingRegister
    QString dataType; // "INT16": signed 16-bit, high byte first
    double scale = 0; // degrees per count
    QString unit;
    qint16 failedValue = 0; // the raw value of a failed sensor
    std::optional<double> low;
    std::optional<double> high;
};

// The rows of `modules` (positions in line.modules; all when empty), module by
// module and channel by channel.
QList<TagRow> TagList(const Line &line, const QList<int> &modules = {});

// The column names, as the CSV header and the JSON keys, never translated:
// line,module,station,port,channel,tag,address,holding_register,modicon,
// data_type,scale,unit,failed_value,low,high
QStringList TagListColumns();
// One row's cells in the columns' order (an empty cell for a missing limit).
QStringList TagListCells(const TagRow &row);
// The CSV file: header and rows, each record ended by CRLF, as import dialogs
// of control systems read most readily.
QString TagListCsv(const QList<TagRow> &rows);
// An array of objects with the columns as keys; numbers as numbers, null for a
// missing tag or limit.
QJsonArray TagListJson(const QList<TagRow> &rows);

} // namespace client
