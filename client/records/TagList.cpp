// Implements client/records/TagList.h: the tag list a control system configures its own
// polling from.
#include "client/records/TagList.h"

#include "client/base/Items.h"
#include "client/base/Texts.h"
#include "protocol/RegisterMap.h"

#include <QJsonObject>
#include <QJsonValue>

namespace client {

namespace {

// Shortest text that reads back as the same number: "20", "80.5", "0.1".
QString NumberText(double d)
{
    // Fifteen significant digits keep 0.1 as "0.1", where seventeen would give
    // 0.10000000000000001; the 'g' format drops trailing zeros.
    return QString::number(d, 'g', 15);
}

} // namespace

QList<TagRow> TagList(const Line &line, const QList<int> &modules)
{
    QList<int> chosen = modules;
    if (chosen.isEmpty()) {
        for (int i = 0; i < line.modules.size(); ++i)
            chosen << i;
    }
    QList<TagRow> rows;
    for (int index : chosen) {
        // Each position must lie within line.modules, as at() does not report a bad one as an
        // error. Rows follow the order of the positions given, and a position given twice yields
        // its rows twice.
        const LineModule &m = line.modules.at(index);
        for (int c = 1; c <= Channels; ++c) {
            TagRow r;
            r.line = line.name;
            r.module = m.name;
            r.station = m.address;
            r.port = line.link.port;
            r.channel = c;
            // Channels count from 1 and the array from 0, so channel 20 is element 19.
            r.tag = m.channels[c - 1].tag;
            r.address = RegisterOf(Item::Temperature, c);
            r.holdingRegister = r.address + 1;
            // For example, address 99 is holding register 100 and 40100 in this notation.
            r.modicon = 40000 + r.holdingRegister;
            // The module's temperatures are signed tenths of a degree Celsius.
            r.dataType = QStringLiteral("INT16");
            // A raw count of 805 is 80.5 degrees.
            r.scale = 0.1;
            r.unit = QStringLiteral("°C");
            r.failedValue = regmap::SensorError;
            r.low = m.channels[c - 1].low;
            r.high = m.channels[c - 1].high;
            rows << r;
        }
    }
    return rows;
}

QStringList TagListColumns()
{
    // This order is shared: TagListCells and the values in TagListJson match these names by
    // position alone, so a column added or moved here has to change in both.
    return { QStringLiteral("line"),     QStringLiteral("module"),
             QStringLiteral("station"),  QStringLiteral("port"),
             QStringLiteral("channel"),  QStringLiteral("tag"),
             QStringLiteral("address"),  QStringLiteral("holding_register"),
             QStringLiteral("modicon"),  QStringLiteral("data_type"),
             QStringLiteral("scale"),    QStringLiteral("unit"),
             QStringLiteral("failed_value"), QStringLiteral("low"),
             QStringLiteral("high") };
}

QStringList TagListCells(const TagRow &r)
{
    return { r.line,
             r.module,
             QString::number(r.station),
             r.port,
             QString::number(r.channel),
             r.tag,
             QString::number(r.address),
             QString::number(r.holdingRegister),
             QString::number(r.modicon),
             r.dataType,
             NumberText(r.scale),
             r.unit,
             QString::number(r.failedValue),
             r.low ? NumberText(*r.low) : QString(),
             r.high ? NumberText(*r.high) : QString() };
}

QString TagListCsv(const QList<TagRow> &rows)
{
    const QString end = QStringLiteral("\r\n");
    // The header is written even when there are no rows.
    QString text = CsvRecord(TagListColumns()) + end;
    for (const TagRow &r : rows)
        text += CsvRecord(TagListCells(r)) + end;
    return text;
}

QJsonArray TagListJson(const QList<TagRow> &rows)
{
    const QStringList keys = TagListColumns();
    QJsonArray array;
    for (const TagRow &r : rows) {
        const auto optional = [](const std::optional<double> &d) {
            // A missing limit becomes null and its key stays, so every object has the same keys.
            return d ? QJsonValue(*d) : QJsonValue();
        };
        // Needs one value for each column name, in the same order: the loop below runs to the
        // number of keys and would index past a shorter list.
        const QList<QJsonValue> values {
            r.line,
            r.module,
            r.station,
            r.port,
            r.channel,
            r.tag.isEmpty() ? QJsonValue() : QJsonValue(r.tag),
            r.address,
            r.holdingRegister,
            r.modicon,
            r.dataType,
            r.scale,
            r.unit,
            r.failedValue,
            optional(r.low),
            optional(r.high),
        };
        QJsonObject o;
        // QJsonObject sorts its keys, so the column order decides only which value goes with which
        // key, not the order in the output.
        for (qsizetype i = 0; i < keys.size(); ++i)
            o[keys[i]] = values[i];
        array.append(o);
    }
    return array;
}

} // namespace client
