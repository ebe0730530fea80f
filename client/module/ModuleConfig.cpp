// Implements client/module/ModuleConfig.h: the whole configuration of one module as one
// value.
#include "client/module/ModuleConfig.h"

#include "client/base/Items.h"
#include "client/base/SafeFile.h"
#include "client/base/StrictJson.h"
#include "client/base/Texts.h"
#include "protocol/RegisterMap.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace client {

namespace {

// What marks the file as ours, beside its schema version.
constexpr auto FormatMark = "tqm2410-configuration";
// A backup is a few kilobytes; anything much larger is not one.
constexpr qint64 MaxBackupBytes = 1024 * 1024;

// The name a file keeps for a listed code; nothing for a code without a name.
QJsonValue NameValue(Item item, quint16 code)
{
    for (const Choice &c : ChoicesOf(item)) {
        if (c.code == code)
            return c.name;
    }
    return QJsonValue();
}

// Degrees as the JSON number a reader expects: 25.3, -100.
QJsonValue Degrees(qint16 tenths)
{
    return QJsonValue(tenths / 10.0);
}

Error Refused(const QString &why)
{
    return Error(ErrorKind::BadInput, why);
}

// Reads a backup's fields one by one; the first fault is kept and ends the reading.
class Reader
{
public:
    std::optional<Error> fault;

    bool failed() const { return fault.has_value(); }
    void fail(const QString &why)
    {
        if (!fault)
            fault = Refused(why);
    }

    // Keys the format does not know are refused: a misspelt field is no value.
    void onlyKnown(const QJsonObject &object, const QString &where,
                   std::initializer_list<const char *> known)
    {
        for (auto it = object.begin(); it != object.end() && !failed(); ++it) {
            if (std::none_of(known.begin(), known.end(),
                             [&](const char *k) { return it.key() == QLatin1String(k); }))
                fail(QCoreApplication::translate("client::ModuleConfig",
                                                 "\"%1\" is not a key of a configuration file")
                             .arg(where.isEmpty() ? it.key()
                                                  : where + QLatin1Char('.') + it.key()));
        }
    }

    QJsonValue field(const QJsonObject &object, const QString &where, const char *key)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined())
            fail(QCoreApplication::translate("client::ModuleConfig", "the field \"%1\" is missing")
                         .arg(Place(where, key)));
        return value;
    }

    // A whole number within [lo, hi].
    std::optional<qint64> number(const QJsonObject &object, const QString &where, const char *key,
                                 qint64 lo, qint64 hi)
    {
        const QJsonValue value = field(object, where, key);
        if (failed())
            return std::nullopt;
        const double d = value.toDouble(std::nan(""));
        if (!value.isDouble() || !std::isfinite(d) || d != std::floor(d)) {
            fail(QCoreApplication::translate("client::ModuleConfig",
                                             "\"%1\" must be a whole number")
                         .arg(Place(where, key)));
            return std::nullopt;
        }
        if (d < static_cast<double>(lo) || d > static_cast<double>(hi)) {
            fail(QCoreApplication::translate("client::ModuleConfig",
                                             "\"%1\" is %2; the module holds %3 to %4")
                         .arg(Place(where, key), QString::number(d, 'f', 0), QString::number(lo),
                              QString::number(hi)));
            return std::nullopt;
        }
        return static_cast<qint64>(d);
    }

    // Degrees with at most one decimal, as signed tenths in 16 bits.
    std::optional<qint16> tenths(const QJsonValue &value, const QString &place)
    {
        const double d = value.toDouble(std::nan(""));
        if (!value.isDouble() || !std::isfinite(d)) {
            fail(QCoreApplication::translate("client::ModuleConfig",
                                             "\"%1\" must be a number of degrees")
                         .arg(place));
            return std::nullopt;
        }
        const double scaled = std::round(d * 10.0);
        if (std::fabs(scaled - d * 10.0) > 1e-6) {
            fail(QCoreApplication::translate("client::ModuleConfig",
                                             "\"%1\" is %2; the module keeps tenths of a degree")
                         .arg(place, QString::number(d)));
            return std::nullopt;
        }
        if (scaled < -32768.0 || scaled > 32767.0) {
            fail(QCoreApplication::translate("client::ModuleConfig",
                                             "\"%1\" is %2; the module holds -3276.8 to 3276.7")
                         .arg(place, QString::number(d)));
            return std::nullopt;
        }
        return static_cast<qint16>(scaled);
    }

    std::optional<qint16> tenths(const QJsonObject &object, const QString &where, const char *key)
    {
        const QJsonValue value = field(object, where, key);
        if (failed())
            return std::nullopt;
        return tenths(value, Place(where, key));
    }

    // One of the item's names, as its code.
    std::optional<quint16> named(const QJsonObject &object, const QString &where, const char *key,
                                 Item item)
    {
        const QJsonValue value = field(object, where, key);
        if (failed())
            return std::nullopt;
        QStringList known;
        for (const Choice &c : ChoicesOf(item)) {
            if (value.toString() == c.name)
                return c.code;
            known << c.name;
        }
        fail(QCoreApplication::translate("client::ModuleConfig", "\"%1\" must be one of %2")
                     .arg(Place(where, key), known.join(QStringLiteral(", "))));
        return std::nullopt;
    }

    QJsonObject object(const QJsonObject &parent, const QString &where, const char *key)
    {
        const QJsonValue value = field(parent, where, key);
        if (!failed() && !value.isObject())
            fail(QCoreApplication::translate("client::ModuleConfig", "\"%1\" must be an object")
                         .arg(Place(where, key)));
        return value.toObject();
    }

    static QString Place(const QString &where, const char *key)
    {
        return where.isEmpty() ? QLatin1String(key) : where + QLatin1Char('.') + QLatin1String(key);
    }
};

} // namespace

QList<Difference> Compare(const ModuleConfig &from, const ModuleConfig &to)
{
    QList<Difference> out;
    const auto add = [&](Item item, int channel, quint16 a, quint16 b) {
        if (a != b)
            out.append({ QLatin1String(Info(item).name), channel, RegisterOf(item, channel), a, b,
                         Info(item).needsRestart });
    };
    for (int i = 0; i < Channels; ++i) {
        const ChannelConfig &a = from.channels[i];
        const ChannelConfig &b = to.channels[i];
        const int ch = i + 1;
        add(Item::InputType, ch, a.inputType, b.inputType);
        add(Item::Offset, ch, static_cast<quint16>(a.offset), static_cast<quint16>(b.offset));
        add(Item::ErrorOutput, ch, static_cast<quint16>(a.errorOutput),
            static_cast<quint16>(b.errorOutput));
    }
    add(Item::Address, 0, from.address, to.address);
    add(Item::Baud, 0, from.baudCode, to.baudCode);
    add(Item::StopBits, 0, from.stopBitsCode, to.stopBitsCode);
    add(Item::Parity, 0, from.parityCode, to.parityCode);
    return out;
}

QStringList Unrestorable(const ModuleConfig &c)
{
    QStringList out;
    const auto check = [&](Item item, quint16 raw, const QString &what) {
        if (!Holds(item, raw))
            out << QStringLiteral("%1 %2").arg(what).arg(raw);
    };
    check(Item::Address, c.address, QStringLiteral("address"));
    check(Item::Baud, c.baudCode, QStringLiteral("baud code"));
    check(Item::StopBits, c.stopBitsCode, QStringLiteral("stop-bits code"));
    check(Item::Parity, c.parityCode, QStringLiteral("parity code"));
    for (int i = 0; i < Channels; ++i)
        check(Item::InputType, c.channels[i].inputType,
              QStringLiteral("CH%1 input-type code").arg(i + 1));
    return out;
}

QJsonObject ToJson(const Backup &backup)
{
    const ModuleConfig &c = backup.config;
    QJsonObject o;
    o[QLatin1String("format")] = QLatin1String(FormatMark);
    o[QLatin1String("schemaVersion")] = BackupSchemaVersion;
    o[QLatin1String("toolVersion")]
            = backup.toolVersion.isEmpty() ? QStringLiteral(TQM_VERSION) : backup.toolVersion;
    o[QLatin1String("time")] = LocalIsoTime(backup.time);
    o[QLatin1String("hardwareId")] = c.hardwareId;
    o[QLatin1String("address")] = c.address;
    QJsonObject baud;
    baud[QLatin1String("code")] = c.baudCode;
    if (c.baudCode < regmap::ModuleBaudRates.size())
        baud[QLatin1String("rate")] = regmap::ModuleBaudRates[c.baudCode];
    o[QLatin1String("baud")] = baud;
    o[QLatin1String("stopBits")] = NameValue(Item::StopBits, c.stopBitsCode);
    o[QLatin1String("parity")] = NameValue(Item::Parity, c.parityCode);

    QJsonArray channels;
    for (int i = 0; i < Channels; ++i) {
        const ChannelConfig &ch = c.channels[i];
        QJsonObject row;
        row[QLatin1String("channel")] = i + 1;
        row[QLatin1String("inputType")] = ch.inputType;
        row[QLatin1String("inputTypeName")] = FormatValue(Item::InputType, ch.inputType);
        row[QLatin1String("offset")] = Degrees(ch.offset);
        row[QLatin1String("errorOutput")] = Degrees(ch.errorOutput);
        const auto &reading = backup.readings[i];
        row[QLatin1String("reading")] = reading ? Degrees(*reading) : QJsonValue(QJsonValue::Null);
        channels.append(row);
    }
    o[QLatin1String("channels")] = channels;
    return o;
}

Result<Backup> FromJson(const QByteArray &json)
{
    const Result<QJsonDocument> parsed = ParseStrictJson(json);
    if (!parsed.ok())
        return Refused(parsed.error.detail);
    const QJsonDocument &doc = parsed.value;
    if (!doc.isObject())
        return Refused(QCoreApplication::translate(
                "client::ModuleConfig", "not a TQM2410 configuration file (no JSON object)"));
    const QJsonObject o = doc.object();
    if (o.value(QLatin1String("format")).toString() != QLatin1String(FormatMark))
        return Refused(QCoreApplication::translate(
                               "client::ModuleConfig",
                               "not a TQM2410 configuration file (\"format\" is not \"%1\")")
                               .arg(QLatin1String(FormatMark)));
    const QJsonValue version = o.value(QLatin1String("schemaVersion"));
    if (version.isUndefined())
        return Refused(QCoreApplication::translate("client::ModuleConfig",
                                                   "the field \"schemaVersion\" is missing"));
    if (!version.isDouble() || version.toDouble() != BackupSchemaVersion)
        return Refused(QCoreApplication::translate("client::ModuleConfig",
                                                   "schema version %1; this tool reads version %2")
                               .arg(version.isDouble() ? QString::number(version.toDouble())
                                                       : version.toVariant().toString(),
                                    QString::number(BackupSchemaVersion)));

    Reader r;
    Backup b;
    ModuleConfig &c = b.config;
    r.onlyKnown(o, {},
                { "format", "schemaVersion", "toolVersion", "time", "hardwareId", "address", "baud",
                  "stopBits", "parity", "channels" });

    const QJsonValue tool = r.field(o, {}, "toolVersion");
    if (!r.failed() && !tool.isString())
        r.fail(QCoreApplication::translate("client::ModuleConfig",
                                           "\"toolVersion\" must be a text"));
    b.toolVersion = tool.toString();
    const QJsonValue time = r.field(o, {}, "time");
    if (!r.failed()) {
        b.time = ParseIsoTime(time.toString());
        if (!b.time.isValid())
            r.fail(QCoreApplication::translate("client::ModuleConfig",
                                               "\"time\" is not a date and time in ISO 8601"));
    }
    if (const auto id = r.number(o, {}, "hardwareId", 0, 0xFFFF))
        c.hardwareId = static_cast<quint16>(*id);
    if (const auto address = r.number(o, {}, "address", 1, 247))
        c.address = static_cast<quint16>(*address);
    const QJsonObject baud = r.object(o, {}, "baud");
    r.onlyKnown(baud, QStringLiteral("baud"), { "code", "rate" });
    const int lastCode = static_cast<int>(regmap::ModuleBaudRates.size()) - 1;
    const auto code = r.number(baud, QStringLiteral("baud"), "code", 0, lastCode);
    const auto rate = r.number(baud, QStringLiteral("baud"), "rate", 0, 10000000);
    if (code && rate) {
        if (regmap::ModuleBaudRates[*code] != *rate)
            r.fail(QCoreApplication::translate(
                           "client::ModuleConfig",
                           "baud rate %1 does not match baud code %2 (%3 bit/s)")
                           .arg(QString::number(*rate), QString::number(*code),
                                QString::number(regmap::ModuleBaudRates[*code])));
        c.baudCode = static_cast<quint16>(*code);
    }
    if (const auto stop = r.named(o, {}, "stopBits", Item::StopBits))
        c.stopBitsCode = *stop;
    if (const auto parity = r.named(o, {}, "parity", Item::Parity))
        c.parityCode = *parity;

    const QJsonValue channels = r.field(o, {}, "channels");
    if (!r.failed() && (!channels.isArray() || channels.toArray().size() != Channels))
        r.fail(QCoreApplication::translate("client::ModuleConfig",
                                           "\"channels\" must list the module's %1 channels")
                       .arg(Channels));
    std::array<bool, Channels> seen {};
    const QJsonArray rows = channels.toArray();
    for (qsizetype i = 0; i < rows.size() && !r.failed(); ++i) {
        const QString where = QStringLiteral("channels[%1]").arg(i);
        if (!rows[i].isObject()) {
            r.fail(QCoreApplication::translate("client::ModuleConfig", "\"%1\" must be an object")
                           .arg(where));
            break;
        }
        const QJsonObject row = rows[i].toObject();
        r.onlyKnown(
                row, where,
                { "channel", "inputType", "inputTypeName", "offset", "errorOutput", "reading" });
        const auto channel = r.number(row, where, "channel", 1, Channels);
        if (!channel)
            break;
        const int index = static_cast<int>(*channel) - 1;
        if (seen[index]) {
            r.fail(QCoreApplication::translate("client::ModuleConfig", "channel %1 is listed twice")
                           .arg(*channel));
            break;
        }
        seen[index] = true;
        ChannelConfig &ch = c.channels[index];
        const auto type = r.number(row, where, "inputType", 0, 0xFFFF);
        if (type && !Holds(Item::InputType, static_cast<quint16>(*type)))
            r.fail(QCoreApplication::translate(
                           "client::ModuleConfig",
                           "\"%1.inputType\" is %2, not an input type code of the module")
                           .arg(where, QString::number(*type)));
        if (type && !r.failed()) {
            ch.inputType = static_cast<quint16>(*type);
            const QJsonValue name = row.value(QLatin1String("inputTypeName"));
            if (!name.isUndefined()
                && name.toString() != FormatValue(Item::InputType, ch.inputType))
                r.fail(QCoreApplication::translate(
                               "client::ModuleConfig",
                               "\"%1.inputTypeName\" does not match input type code %2")
                               .arg(where, QString::number(ch.inputType)));
        }
        if (const auto offset = r.tenths(row, where, "offset"))
            ch.offset = *offset;
        if (const auto error = r.tenths(row, where, "errorOutput"))
            ch.errorOutput = *error;
        const QJsonValue reading = r.field(row, where, "reading");
        if (!r.failed() && !reading.isNull()) {
            if (const auto t = r.tenths(reading, where + QStringLiteral(".reading")))
                b.readings[index] = *t;
        }
    }
    if (r.failed())
        return *r.fault;
    return b;
}

Result<Backup> ReadBackupFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return Refused(
                QCoreApplication::translate("client::ModuleConfig", "%1: no such file").arg(path));
    if (!info.isFile())
        return Refused(QCoreApplication::translate("client::ModuleConfig", "%1: not a regular file")
                               .arg(path));
    if (info.size() > MaxBackupBytes)
        return Refused(
                QCoreApplication::translate("client::ModuleConfig",
                                            "%1: %2 bytes, too large for a configuration file")
                        .arg(path, QString::number(info.size())));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Refused(QCoreApplication::translate("client::ModuleConfig", "%1: %2")
                               .arg(path, file.errorString()));
    // The size can change between the check and the reading.
    const QByteArray content = file.read(MaxBackupBytes + 1);
    if (content.size() > MaxBackupBytes)
        return Refused(QCoreApplication::translate("client::ModuleConfig",
                                                   "%1: too large for a configuration file")
                               .arg(path));
    Result<Backup> result = FromJson(content);
    if (!result.ok())
        result.error.detail = QCoreApplication::translate("client::ModuleConfig", "%1: %2")
                                      .arg(path, result.error.detail);
    return result;
}

Error WriteBackupFile(const Backup &backup, const QString &path)
{
    return WriteWholeFile(path, QJsonDocument(ToJson(backup)).toJson(QJsonDocument::Indented));
}

} // namespace client
