// Implements client/module/ModuleConfig.h: the whole configuration of one module as one
// value.
#include "client/module/ModuleConfig.h"

#include "client/base/Items.h"
#include "client/base/JsonFields.h"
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
    // The default QJsonValue is null, not undefined, so the key stays in the file with a null
    // value when the code has no listed name, as with parity code 3.
    for (const Choice &c : ChoicesOf(item)) {
        if (c.code == code)
            return c.name;
    }
    return QJsonValue();
}

// Degrees as the JSON number a reader expects: 25.3, -100.
QJsonValue Degrees(qint16 tenths)
{
    // The divisor is 10.0 so that the fraction survives: 253 gives 25.3, where an integer division
    // would give 25.
    return QJsonValue(tenths / 10.0);
}

// Gives the refusals of this file one kind, BadInput. The Error converts to a failed
// Result<Backup>, so the readers below can return it directly.
Error Refused(const QString &why)
{
    return Error(ErrorKind::BadInput, why);
}

} // namespace

// Works on raw register values, field by field, and leaves hardwareId out, since it is never
// written. Two configurations that differ only in their hardware id therefore give an empty list,
// although operator== calls them unequal.
QList<Difference> Compare(const ModuleConfig &from, const ModuleConfig &to)
{
    QList<Difference> out;
    // The braces fill Difference by position, so their order must follow the order of its members.
    // RegisterOf finds the register from the item and the channel, with channel 0 for settings of
    // the whole module.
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
        // Signed tenths are carried as the register's bit pattern: -0.5 degrees is -5, which
        // becomes 65531. Equality is not affected, but whoever shows `from` or `to` of an offset
        // or error output has to turn it back into a qint16 first.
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

// Asks Holds about each value that is a code from a list or has a limited range. Offsets, error
// outputs and the hardware id are not looked at, so an empty result says nothing about them.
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
    // Channels are counted from 1 in the text: index 2 with code 7 is reported as "CH3 input-type
    // code 7" if the module has no such code.
    for (int i = 0; i < Channels; ++i)
        check(Item::InputType, c.channels[i].inputType,
              QStringLiteral("CH%1 input-type code").arg(i + 1));
    return out;
}

// Writes whatever the configuration holds and refuses nothing. A code outside its list loses
// information here (a null name, a missing rate), so Unrestorable has to be asked beforehand if
// the file is meant to be restored. The keys and forms must stay in step with FromJson.
QJsonObject ToJson(const Backup &backup)
{
    const ModuleConfig &c = backup.config;
    QJsonObject o;
    o[QLatin1String("format")] = QLatin1String(FormatMark);
    o[QLatin1String("schemaVersion")] = BackupSchemaVersion;
    // A backup that already carries a version keeps it, so one read from a file and written again
    // still names the tool that took it. Only an empty version is filled with this build's.
    o[QLatin1String("toolVersion")]
            = backup.toolVersion.isEmpty() ? QStringLiteral(TQM_VERSION) : backup.toolVersion;
    o[QLatin1String("time")] = LocalIsoTime(backup.time);
    o[QLatin1String("hardwareId")] = c.hardwareId;
    o[QLatin1String("address")] = c.address;
    QJsonObject baud;
    baud[QLatin1String("code")] = c.baudCode;
    // Guards the table lookup: the code comes from the module and may lie beyond the last rate.
    // Then only "code" is written. The code is unsigned, so no lower bound is needed.
    if (c.baudCode < regmap::ModuleBaudRates.size())
        baud[QLatin1String("rate")] = regmap::ModuleBaudRates[c.baudCode];
    o[QLatin1String("baud")] = baud;
    // Stop bits and parity are stored by name alone, without their code, so FromJson has to find
    // the code again from the same lists. Renaming a choice would change what files already
    // written mean to it.
    o[QLatin1String("stopBits")] = NameValue(Item::StopBits, c.stopBitsCode);
    o[QLatin1String("parity")] = NameValue(Item::Parity, c.parityCode);

    QJsonArray channels;
    for (int i = 0; i < Channels; ++i) {
        const ChannelConfig &ch = c.channels[i];
        QJsonObject row;
        row[QLatin1String("channel")] = i + 1;
        row[QLatin1String("inputType")] = ch.inputType;
        // The name is there for people and as a cross-check: FromJson compares it with FormatValue
        // of the code. A change to that wording would make it refuse files that hold the old one.
        row[QLatin1String("inputTypeName")] = FormatValue(Item::InputType, ch.inputType);
        row[QLatin1String("offset")] = Degrees(ch.offset);
        row[QLatin1String("errorOutput")] = Degrees(ch.errorOutput);
        const auto &reading = backup.readings[i];
        // A failed sensor keeps its key with an explicit null, which FromJson turns back into an
        // empty optional.
        row[QLatin1String("reading")] = reading ? Degrees(*reading) : QJsonValue(QJsonValue::Null);
        channels.append(row);
    }
    o[QLatin1String("channels")] = channels;
    return o;
}

// Checks from the outside in: strict JSON, the format mark, the schema version, then the fields.
// Field faults collect in `r` and are looked at once at the end, so a partly filled Backup is
// never returned.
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
    // Comes before the version check, so that some other JSON file is called foreign rather than
    // of a wrong version. A missing or non-string "format" reads as an empty string and fails here
    // too.
    if (o.value(QLatin1String("format")).toString() != QLatin1String(FormatMark))
        return Refused(QCoreApplication::translate(
                               "client::ModuleConfig",
                               "not a TQM2410 configuration file (\"format\" is not \"%1\")")
                               .arg(QLatin1String(FormatMark)));
    const QJsonValue version = o.value(QLatin1String("schemaVersion"));
    if (version.isUndefined())
        return Refused(QCoreApplication::translate("client::ModuleConfig",
                                                   "the field \"schemaVersion\" is missing"));
    // Compared as a double, so that 1.5 is refused instead of being cut down to 1.
    if (!version.isDouble() || version.toDouble() != BackupSchemaVersion)
        return Refused(QCoreApplication::translate("client::ModuleConfig",
                                                   "schema version %1; this tool reads version %2")
                               .arg(version.isDouble() ? QString::number(version.toDouble())
                                                       : version.toVariant().toString(),
                                    QString::number(BackupSchemaVersion)));

    JsonFields r(QCoreApplication::translate("client::ModuleConfig", "a configuration file"));
    Backup b;
    ModuleConfig &c = b.config;
    // These are the keys ToJson writes. A key added there has to be added here as well, and
    // likewise in the lists for "baud" and the channel rows.
    r.onlyKnown(o, {},
                { QStringLiteral("format"), QStringLiteral("schemaVersion"),
                  QStringLiteral("toolVersion"), QStringLiteral("time"),
                  QStringLiteral("hardwareId"), QStringLiteral("address"), QStringLiteral("baud"),
                  QStringLiteral("stopBits"), QStringLiteral("parity"),
                  QStringLiteral("channels") });

    b.toolVersion = r.text(o, {}, QStringLiteral("toolVersion"), true);
    b.time = r.time(o, {}, QStringLiteral("time"), true);
    // The bounds are those of quint16, so the cast loses nothing. When no value comes back, the
    // member keeps its default and the check of `r` at the end decides.
    if (const auto id = r.held(o, {}, QStringLiteral("hardwareId"), 0, 0xFFFF, true))
        c.hardwareId = static_cast<quint16>(*id);
    if (const auto address = r.held(o, {}, QStringLiteral("address"), 1, 247, true))
        c.address = static_cast<quint16>(*address);
    const QString baudAt = QStringLiteral("baud");
    const QJsonObject baud = r.object(o, {}, baudAt, true);
    r.onlyKnown(baud, baudAt, { QStringLiteral("code"), QStringLiteral("rate") });
    // Taken from the table's size, so a code within the bounds is also a valid index for the
    // lookup below.
    const int lastCode = static_cast<int>(regmap::ModuleBaudRates.size()) - 1;
    const auto code = r.held(baud, baudAt, QStringLiteral("code"), 0, lastCode, true);
    const auto rate = r.whole(baud, baudAt, QStringLiteral("rate"), 0, 10000000, true);
    // The file states the speed twice, and both must agree: code 5 with rate 9600 passes, code 5
    // with rate 19200 is refused. This catches a file edited in one place only.
    if (code && rate) {
        if (regmap::ModuleBaudRates[*code] != *rate)
            r.fail(baudAt, QCoreApplication::translate("client::ModuleConfig", "has rate %1, which does not match code %2 (%3 bit/s)")
                                   .arg(QString::number(*rate), QString::number(*code),
                                        QString::number(regmap::ModuleBaudRates[*code])));
        c.baudCode = static_cast<quint16>(*code);
    }
    if (const auto stop = r.named(o, {}, QStringLiteral("stopBits"), Item::StopBits, true))
        c.stopBitsCode = *stop;
    if (const auto parity = r.named(o, {}, QStringLiteral("parity"), Item::Parity, true))
        c.parityCode = *parity;

    const QString list = QStringLiteral("channels");
    const QJsonValue channels = r.value(o, {}, list, true);
    // Runs only while nothing has failed, so an earlier fault is not followed by a second
    // complaint about the list. A value that is no array gives empty `rows` below, and the loop
    // does not run.
    if (!r.failed() && (!channels.isArray() || channels.toArray().size() != Channels))
        r.fail(list, QCoreApplication::translate("client::ModuleConfig", "must list the module's %1 channels").arg(Channels));
    // Carries the channel numbers met so far from row to row. As there are exactly as many rows as
    // channels, rows without a repeat cover every channel, and none is left at its defaults.
    std::array<bool, Channels> seen {};
    const QJsonArray rows = channels.toArray();
    for (qsizetype i = 0; i < rows.size() && !r.failed(); ++i) {
        const QString where = JsonFields::Item(list, i);
        const QJsonObject row = r.element(rows, list, i);
        r.onlyKnown(row, where,
                    { QStringLiteral("channel"), QStringLiteral("inputType"),
                      QStringLiteral("inputTypeName"), QStringLiteral("offset"),
                      QStringLiteral("errorOutput"), QStringLiteral("reading") });
        const auto channel = r.channel(row, where, seen);
        if (!channel)
            break;
        // The row's own number picks the place, not its position in the list, so the rows may come
        // in any order. Numbers start at 1, the array at 0.
        ChannelConfig &ch = c.channels[*channel - 1];
        const auto type = r.held(row, where, QStringLiteral("inputType"), 0, 0xFFFF, true);
        // The 16-bit bounds above must come first: 65536 cast to quint16 would be 0, a listed
        // code, and would pass as PT100.
        if (type && !Holds(Item::InputType, static_cast<quint16>(*type)))
            r.fail(JsonFields::Place(where, QStringLiteral("inputType")),
                   QCoreApplication::translate("client::ModuleConfig", "is %1, not an input type code of the module").arg(*type));
        if (type && !r.failed()) {
            ch.inputType = static_cast<quint16>(*type);
            // Read from the row directly because the name may be absent. If present it must match;
            // a name that is not a string reads as empty and does not.
            const QJsonValue name = row.value(QLatin1String("inputTypeName"));
            if (!name.isUndefined()
                && name.toString() != FormatValue(Item::InputType, ch.inputType))
                r.fail(JsonFields::Place(where, QStringLiteral("inputTypeName")),
                       QCoreApplication::translate("client::ModuleConfig", "does not match input type code %1").arg(ch.inputType));
        }
        if (const auto offset = r.tenths(row, where, QStringLiteral("offset"), true))
            ch.offset = *offset;
        if (const auto error = r.tenths(row, where, QStringLiteral("errorOutput"), true))
            ch.errorOutput = *error;
        const QJsonValue reading = r.value(row, where, QStringLiteral("reading"), true);
        // A null reading is valid and leaves the optional empty, as for a failed sensor.
        if (!r.failed() && !reading.isNull()) {
            if (const auto t = r.tenths(reading, JsonFields::Place(where, QStringLiteral("reading"))))
                b.readings[*channel - 1] = *t;
        }
    }
    if (r.failed())
        return *r.fault;
    return b;
}

// Looks at the path before opening it, so that a missing file, a directory and an oversized file
// each get their own message. FromJson then judges the content.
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
    // The read asked for one byte beyond the limit: 1048576 bytes pass, while 1048577 show that
    // the file is too large without loading the rest.
    if (content.size() > MaxBackupBytes)
        return Refused(QCoreApplication::translate("client::ModuleConfig",
                                                   "%1: too large for a configuration file")
                               .arg(path));
    Result<Backup> result = FromJson(content);
    // FromJson knows only bytes, so the path is put in front here; the error kind stays. Both
    // texts go into one arg call, so a "%2" within the path is not taken for a placeholder.
    if (!result.ok())
        result.error.detail = QCoreApplication::translate("client::ModuleConfig", "%1: %2")
                                      .arg(path, result.error.detail);
    return result;
}

// Does not ask Unrestorable; the caller has to, if the file must be readable again. The result is
// whatever WriteWholeFile reports.
Error WriteBackupFile(const Backup &backup, const QString &path)
{
    return WriteWholeFile(path, QJsonDocument(ToJson(backup)).toJson(QJsonDocument::Indented));
}

} // namespace client
