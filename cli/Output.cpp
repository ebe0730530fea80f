/*
 * Turns the commands' results into text and does no printing itself. The functions keep no state
 * and do not depend on each other, so they may be called in any order. TableText works in two
 * passes, since a column's width is known only after the last row was measured.
 */
#include "cli/Output.h"

#include "client/base/Items.h"
#include "client/base/LocalTime.h"
#include "client/base/Texts.h"
#include "modbus/ModbusFrame.h"

#include <QJsonDocument>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace cli {

std::optional<OutputFormat> ParseOutputFormat(const QString &text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("table"))
        return OutputFormat::Table;
    if (t == QLatin1String("csv"))
        return OutputFormat::Csv;
    if (t == QLatin1String("json"))
        return OutputFormat::Json;
    if (t == QLatin1String("influx"))
        return OutputFormat::Influx;
    return std::nullopt;
}

QString TableText(const QStringList &header, const QList<QStringList> &rows)
{
    QList<qsizetype> widths(header.size(), 0);
    const auto measure = [&](const QStringList &row) {
        // Cells beyond the header's columns are neither measured nor printed; a row shorter than
        // the header is fine too.
        for (qsizetype i = 0; i < row.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    };
    measure(header);
    for (const QStringList &row : rows)
        measure(row);

    QString text;
    const auto line = [&](const QStringList &row) {
        QString l;
        for (qsizetype i = 0; i < row.size() && i < widths.size(); ++i) {
            if (i > 0)
                l += QLatin1String("  ");
            // The last cell of a row gets no padding, so a long column at the end adds no trailing
            // spaces to the shorter rows.
            l += i + 1 < row.size() ? row[i].leftJustified(widths[i]) : row[i];
        }
        text += l + QLatin1Char('\n');
    };
    line(header);
    for (const QStringList &row : rows)
        line(row);
    return text;
}

QString Json(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

QString Json(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
}

QString ChannelText(int channel)
{
    return channel > 0 ? QStringLiteral("CH%1").arg(channel) : QString();
}

QString ClockTime(const QDateTime &time)
{
    return client::LocalTimeOf(time).toString(QStringLiteral("HH:mm:ss.zzz"));
}

QString HexFrame(const QByteArray &frame)
{
    const std::vector<std::uint8_t> bytes(frame.begin(), frame.end());
    return QString::fromStdString(modbus::GetHEXString(bytes));
}

QString RegisterText(quint16 reg)
{
    // Only the digits are raised to capitals, so the x stays small: 43981 gives "abcd", then
    // "ABCD", then 0xABCD.
    return QStringLiteral("0x")
            + QString::number(reg, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

} // namespace cli
