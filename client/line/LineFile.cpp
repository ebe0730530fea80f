// Implements client/line/LineFile.h: A line.
#include "client/line/LineFile.h"

#include "client/base/Items.h"
#include "client/base/JsonFields.h"
#include "client/base/StrictJson.h"
#include "client/link/Link.h"
#include "client/scan/Scanner.h"
#include "protocol/RegisterMap.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace client {

namespace {

// Turns a Line into its JSON file and back, and makes one from the result of a scan. Reading runs
// from ReadLineFile() through LineFromJson() to ReadModules() and ReadChannels(), which share one
// JsonFields; its first fault ends the reading, and a Line comes out only when there is none.
// ToJson() leaves out optional values that are not set. A key added there must also go into the
// matching onlyKnown() list, or the reader refuses the files written. AlarmOf() and
// CheckHardwareId() hold readings and answers against the line.
constexpr auto FormatMark = "tqm2410-line";
// A line of 247 modules with every channel tagged is some hundred kilobytes.
constexpr qint64 MaxLineFileBytes = 4 * 1024 * 1024;

// The divisor is a double so that tenths survive: -5 gives -0.5, where whole-number division would
// give 0.
QJsonValue Degrees(qint16 tenths)
{
    return QJsonValue(tenths / 10.0);
}

void ReadChannels(JsonFields &r, const QJsonArray &rows, const QString &where, LineModule &m)
{
    std::array<bool, Channels> seen {};
    const QString list = JsonFields::Place(where, QStringLiteral("channels"));
    for (qsizetype i = 0; i < rows.size() && !r.failed(); ++i) {
        const QString place = JsonFields::Item(list, i);
        const QJsonObject row = r.element(rows, list, i);
        r.onlyKnown(row, place,
                    { QStringLiteral("channel"), QStringLiteral("tag"), QStringLiteral("low"),
                      QStringLiteral("high"), QStringLiteral("inputType"), QStringLiteral("offset"),
                      QStringLiteral("errorOutput"), QStringLiteral("calibrate"),
                      QStringLiteral("loopCheck") });
        const auto channel = r.channel(row, place, seen);
        // Without a channel number there is nowhere to store the row, and the dereference below
        // would be undefined.
        if (!channel)
            return;
        // Channels count from 1 in the file and from 0 in the array: channel 1 is channels[0].
        LineChannel &ch = m.channels[*channel - 1];
        ch.tag = r.text(row, place, QStringLiteral("tag"), false).trimmed();
        ch.low = r.degrees(row, place, QStringLiteral("low"));
        ch.high = r.degrees(row, place, QStringLiteral("high"));
        // Checked only when both limits are given. Equal limits pass; low 80 with high 60 is
        // refused at the place of "low".
        if (ch.low && ch.high && *ch.low > *ch.high)
            r.fail(place + QStringLiteral(".low"), QCoreApplication::translate("client::LineFile", "is above \"high\""));
        if (const auto type
            = r.named(row, place, QStringLiteral("inputType"), Item::InputType, false))
            ch.inputType = *type;
        // Offset and error output are held in tenths, unlike the limits, which are held in
        // degrees: ToJson() writes a held 5 as 0.5.
        ch.offset = r.tenths(row, place, QStringLiteral("offset"), false);
        ch.errorOutput = r.tenths(row, place, QStringLiteral("errorOutput"), false);
        // An absent key reads as false, which matches ToJson() writing these two only when they
        // are true.
        ch.calibrate = r.flag(row, place, QStringLiteral("calibrate"), false).value_or(false);
        ch.loopCheck = r.flag(row, place, QStringLiteral("loopCheck"), false).value_or(false);
    }
}

void ReadModules(JsonFields &r, const QJsonArray &rows, Line &line)
{
    // Both sets span the whole list, as a name or an address must not occur twice in a line. Names
    // are compared trimmed but with their case: "Kiln" and "kiln" both pass here, though
    // BackupPaths() refuses to back them up together.
    QSet<QString> names;
    QSet<int> addresses;
    for (qsizetype i = 0; i < rows.size() && !r.failed(); ++i) {
        const QString place = JsonFields::Item(QStringLiteral("modules"), i);
        const QJsonObject o = r.element(rows, QStringLiteral("modules"), i);
        r.onlyKnown(o, place,
                    { QStringLiteral("name"), QStringLiteral("address"),
                      QStringLiteral("hardwareId"), QStringLiteral("location"),
                      QStringLiteral("channels") });
        LineModule m;
        m.name = r.text(o, place, QStringLiteral("name"), true).trimmed();
        // text() also returns an empty text after a fault, so the text counts as empty in the file
        // only while nothing has failed.
        if (!r.failed() && m.name.isEmpty())
            r.fail(place + QStringLiteral(".name"), QCoreApplication::translate("client::LineFile", "must not be empty"));
        if (!r.failed() && names.contains(m.name))
            r.fail(place + QStringLiteral(".name"),
                   QCoreApplication::translate("client::LineFile", "is \"%1\", the name of another module").arg(m.name));
        names.insert(m.name);
        // The range keeps the value well within an int for the cast. Without a valid address
        // nothing is added to the set.
        if (const auto a = r.held(o, place, QStringLiteral("address"), 1, 247, true)) {
            m.address = static_cast<int>(*a);
            if (addresses.contains(m.address))
                r.fail(place + QStringLiteral(".address"),
                       QCoreApplication::translate("client::LineFile", "is %1, the address of another module").arg(m.address));
            addresses.insert(m.address);
        }
        if (const auto id = r.held(o, place, QStringLiteral("hardwareId"), 0, 0xFFFF, false))
            m.hardwareId = static_cast<quint16>(*id);
        m.location = r.text(o, place, QStringLiteral("location"), false);
        ReadChannels(r, r.array(o, place, QStringLiteral("channels"), false), place, m);
        // A module with a fault in it is appended too; LineFromJson() then returns the fault and
        // drops the whole line.
        line.modules.append(m);
    }
}

} // namespace

// The pointer goes into the line's own list, so it holds only until that list is changed or the
// Line is gone. The name must match exactly, case included; nullptr when none does.
const LineModule *Line::module(const QString &name) const
{
    for (const LineModule &m : modules) {
        if (m.name == name)
            return &m;
    }
    return nullptr;
}

// Works on a copy: the line's shared link keeps its own address, and each module gets the same
// port, rate and format with its own station.
LineSettings Line::settingsFor(const LineModule &module) const
{
    LineSettings s = link;
    s.address = module.address;
    return s;
}

// The limits themselves are still within: with low 20, a reading of 200 tenths gives None and 199
// gives Low. A missing reading gives None too, so None alone does not show that the sensor works;
// LineEvents::update() sorts out failed sensors before it looks at alarms. Low is tested first and
// wins if both limits are broken.
Alarm AlarmOf(const LineChannel &channel, std::optional<qint16> tenths)
{
    if (!tenths)
        return Alarm::None;
    const double celsius = *tenths / 10.0;
    if (channel.low && celsius < *channel.low)
        return Alarm::Low;
    if (channel.high && celsius > *channel.high)
        return Alarm::High;
    return Alarm::None;
}

// A line that names no hardware id accepts whichever module answers, and the Error returned is ok.
Error CheckHardwareId(const LineModule &module, quint16 hardwareId)
{
    if (!module.hardwareId || *module.hardwareId == hardwareId)
        return {};
    return Error(ErrorKind::OtherModule,
                 QCoreApplication::translate("client::LineFile",
                                             "the module at station %1 has hardware id %2; the "
                                             "line file names %3")
                         .arg(QString::number(module.address),
                              FormatValue(Item::HardwareId, hardwareId),
                              FormatValue(Item::HardwareId, *module.hardwareId)));
}

// The first module found without a collision sets port, rate and format for the line, so the order
// of found decides which modules are left out when they differ. leftOut may be null; the modules
// are then dropped without a word.
Line LineFromScan(const QList<FoundModule> &found, QStringList *leftOut)
{
    Line line;
    const FoundModule *first = nullptr;
    for (const FoundModule &m : found) {
        // Tested before the link is taken, so that a station where several modules answer cannot
        // set the line's port and rate.
        if (m.collision) {
            if (leftOut)
                *leftOut << QCoreApplication::translate(
                                    "client::LineFile",
                                    "Station %1 on %2 is left out: more than one module answers "
                                    "there; give them addresses of their own first.")
                                    .arg(QString::number(m.address), m.port);
            continue;
        }
        if (!first) {
            // Points into found, which does not change during the loop. The loop variable must
            // stay a reference: the address of a copy would dangle after this turn.
            first = &m;
            line.link.port = m.port;
            line.link.baud = m.baud;
            line.link.parity = m.format.parity;
            line.link.stopBits = m.format.stopBits;
        }
        // The module that set the link is compared with itself here and passes.
        if (m.port != first->port || m.baud != first->baud || !(m.format == first->format)) {
            if (leftOut)
                *leftOut << QCoreApplication::translate(
                                    "client::LineFile",
                                    "Station %1 on %2 at %3 %4 is left out: a line has one port, "
                                    "rate and format.")
                                    .arg(QString::number(m.address), m.port,
                                         QString::number(m.baud), FormatText(m.format));
            continue;
        }
        LineModule module;
        // A name is needed because the reader refuses an empty one; station 7 becomes "M7".
        module.name = QStringLiteral("M%1").arg(m.address);
        module.address = m.address;
        module.hardwareId = m.hardwareId;
        line.modules << module;
    }
    // Sorted by station, so the order of the modules does not depend on the order in which the
    // scan found them.
    std::sort(line.modules.begin(), line.modules.end(),
              [](const LineModule &a, const LineModule &b) { return a.address < b.address; });
    return line;
}

// Port, rate, parity, stop bits and the list of modules are written each time, even where the
// reader would do without the key; the other texts only when they are not empty.
QJsonObject ToJson(const Line &line)
{
    QJsonObject o;
    o[QLatin1String("format")] = QLatin1String(FormatMark);
    o[QLatin1String("schemaVersion")] = LineSchemaVersion;
    if (!line.name.isEmpty())
        o[QLatin1String("name")] = line.name;
    if (!line.location.isEmpty())
        o[QLatin1String("location")] = line.location;
    if (!line.project.isEmpty())
        o[QLatin1String("project")] = line.project;
    if (!line.operatorName.isEmpty())
        o[QLatin1String("operator")] = line.operatorName;
    o[QLatin1String("port")] = line.link.port;
    o[QLatin1String("baud")] = line.link.baud;
    o[QLatin1String("parity")] = ParityName(line.link.parity);
    o[QLatin1String("stopBits")] = line.link.stopBits;
    QJsonArray modules;
    for (const LineModule &m : line.modules) {
        QJsonObject mo;
        mo[QLatin1String("name")] = m.name;
        mo[QLatin1String("address")] = m.address;
        // Tests whether an id is set, not its value, so an id of 0 is written as well. The
        // optional limits, offset and error output below work the same way: a limit of 0 degrees
        // is kept.
        if (m.hardwareId)
            mo[QLatin1String("hardwareId")] = *m.hardwareId;
        if (!m.location.isEmpty())
            mo[QLatin1String("location")] = m.location;
        QJsonArray channels;
        for (int i = 0; i < Channels; ++i) {
            const LineChannel &ch = m.channels[i];
            // A channel with nothing set gets no row, which is why each row carries its number:
            // with only channel 5 tagged, the list has one row with "channel" 5.
            if (ch == LineChannel {})
                continue;
            QJsonObject co;
            co[QLatin1String("channel")] = i + 1;
            if (!ch.tag.isEmpty())
                co[QLatin1String("tag")] = ch.tag;
            if (ch.low)
                co[QLatin1String("low")] = *ch.low;
            if (ch.high)
                co[QLatin1String("high")] = *ch.high;
            if (ch.inputType) {
                // The file holds the choice's name while LineChannel holds its code, so the code
                // is looked up in the table of choices.
                for (const Choice &c : ChoicesOf(Item::InputType)) {
                    if (c.code == *ch.inputType)
                        co[QLatin1String("inputType")] = c.name;
                }
            }
            if (ch.offset)
                co[QLatin1String("offset")] = Degrees(*ch.offset);
            if (ch.errorOutput)
                co[QLatin1String("errorOutput")] = Degrees(*ch.errorOutput);
            if (ch.calibrate)
                co[QLatin1String("calibrate")] = true;
            if (ch.loopCheck)
                co[QLatin1String("loopCheck")] = true;
            channels.append(co);
        }
        mo[QLatin1String("channels")] = channels;
        modules.append(mo);
    }
    o[QLatin1String("modules")] = modules;
    return o;
}

QByteArray LineFileBytes(const Line &line)
{
    return QJsonDocument(ToJson(line)).toJson(QJsonDocument::Indented);
}

Result<Line> LineFromJson(const QByteArray &json)
{
    const Result<QJsonDocument> parsed = ParseStrictJson(json);
    if (!parsed.ok())
        return parsed.error;
    const QJsonDocument &doc = parsed.value;
    const QJsonObject o = doc.object();
    // Checked before the fields, so a file of another kind is refused as such and not for the
    // first key unknown here. A document that is no object is refused the same way.
    if (!doc.isObject() || o.value(QLatin1String("format")).toString() != QLatin1String(FormatMark))
        return Error(ErrorKind::BadInput,
                     QCoreApplication::translate("client::LineFile",
                                                 "not a line file (\"format\" is not \"%1\")")
                             .arg(QLatin1String(FormatMark)));

    JsonFields r(QCoreApplication::translate("client::LineFile", "a line file"));
    // Comes before onlyKnown() because only the first fault is kept: a fault of the version is
    // then reported rather than a key that another schema brought along.
    r.version(o, LineSchemaVersion);
    r.onlyKnown(o, {},
                { QStringLiteral("format"), QStringLiteral("schemaVersion"), QStringLiteral("name"),
                  QStringLiteral("location"), QStringLiteral("project"),
                  QStringLiteral("operator"), QStringLiteral("port"), QStringLiteral("baud"),
                  QStringLiteral("parity"), QStringLiteral("stopBits"),
                  QStringLiteral("modules") });

    Line line;
    line.name = r.text(o, {}, QStringLiteral("name"), false);
    line.location = r.text(o, {}, QStringLiteral("location"), false);
    line.project = r.text(o, {}, QStringLiteral("project"), false);
    line.operatorName = r.text(o, {}, QStringLiteral("operator"), false);
    line.link.port = r.text(o, {}, QStringLiteral("port"), true).trimmed();
    // An empty port gets its own message; any other is tried with ParseLink(), whose reason goes
    // into the fault. After an earlier fault neither adds anything.
    if (!r.failed() && line.link.port.isEmpty())
        r.fail(QStringLiteral("port"), QCoreApplication::translate("client::LineFile", "must not be empty"));
    else if (const auto link = ParseLink(line.link.port); !r.failed() && !link.ok())
        r.fail(QStringLiteral("port"), QCoreApplication::translate("client::LineFile", "is no port or link: %1").arg(link.error.detail));
    // The range only keeps the number within a qint32 for the cast below; which rates are accepted
    // is decided by the module's table.
    if (const auto baud = r.whole(o, {}, QStringLiteral("baud"), 1, 10000000, true)) {
        const auto &rates = regmap::ModuleBaudRates;
        if (std::find(rates.begin(), rates.end(), *baud) == rates.end())
            r.fail(QStringLiteral("baud"), QCoreApplication::translate("client::LineFile", "is %1, not a rate of the module").arg(*baud));
        line.link.baud = static_cast<qint32>(*baud);
    }
    // Without the key, the line keeps the parity that LineSettings starts with; the stop bits
    // below work alike.
    if (const auto parity = r.named(o, {}, QStringLiteral("parity"), Item::Parity, false))
        line.link.parity = ParityOfCode(*parity);
    if (const auto stop = r.whole(o, {}, QStringLiteral("stopBits"), 1, 2, false))
        line.link.stopBits = static_cast<int>(*stop);
    // The key is required, but an empty list passes and gives a line without modules.
    ReadModules(r, r.array(o, {}, QStringLiteral("modules"), true), line);
    // The one place where the faults of all the reading above are looked at, so no partly read
    // line gets out.
    if (r.failed())
        return *r.fault;
    return line;
}

Result<Line> ReadLineFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return Error(ErrorKind::BadInput,
                     QCoreApplication::translate("client::LineFile", "%1: no such file").arg(path));
    // A FIFO or a device would block the reader or never end.
    if (!info.isFile())
        return Error(ErrorKind::BadInput,
                     QCoreApplication::translate("client::LineFile", "%1: not a regular file")
                             .arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error(ErrorKind::BadInput,
                     QCoreApplication::translate("client::LineFile", "%1: %2")
                             .arg(path, file.errorString()));
    // Asks for one byte more than allowed to tell a full file from one too large: 4194304 bytes
    // pass, and a longer file yields 4194305 and is refused without being read to its end.
    const QByteArray content = file.read(MaxLineFileBytes + 1);
    if (content.size() > MaxLineFileBytes)
        return Error(
                ErrorKind::BadInput,
                QCoreApplication::translate("client::LineFile", "%1: too large for a line file")
                        .arg(path));
    Result<Line> result = LineFromJson(content);
    // Puts the path before the reason and leaves the kind of the error as it is. Both go in with
    // one arg() call, so a percent sign in the path cannot take the place of the reason.
    if (!result.ok())
        result.error.detail = QCoreApplication::translate("client::LineFile", "%1: %2")
                                      .arg(path, result.error.detail);
    return result;
}

} // namespace client
