// A line: the modules on one RS-485 line, their link, names, channel tags, limits
// and the values planned for them, as one JSON file that the command line and the
// windows read, and that a scan or an address assignment writes.
#pragma once

#include "client/base/ClientError.h"
#include "client/base/LineSettings.h"
#include "client/module/ModuleConfig.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace client {

inline constexpr int LineSchemaVersion = 1;

struct LineChannel
{
    QString tag; // "TT-101"; empty when the channel has none
    std::optional<double> low; // limits in degrees Celsius
    std::optional<double> high;
    // What the plan wants the module to hold; empty leaves the module's value.
    std::optional<quint16> inputType; // code
    std::optional<qint16> offset; // tenths
    std::optional<qint16> errorOutput; // tenths
    // The commissioning asks a calibration or a loop check of the channel.
    bool calibrate = false;
    bool loopCheck = false;

    bool operator==(const LineChannel &) const = default;
};

struct LineModule
{
    QString name; // unique on the line
    int address = 1; // 1..247, unique on the line
    std::optional<quint16> hardwareId; // known once the module was assigned or scanned
    QString location;
    std::array<LineChannel, Channels> channels {};

    bool operator==(const LineModule &) const = default;
};

struct Line
{
    QString name;
    QString location;
    QString project;
    QString operatorName; // who commissions the line ("operator" in the file)
    // The link every module shares; `address` is unused (each module has its own).
    LineSettings link;
    QList<LineModule> modules;

    bool operator==(const Line &) const = default;

    // The module of this name, or null.
    const LineModule *module(const QString &name) const;
    // The link with this module's station address.
    LineSettings settingsFor(const LineModule &module) const;
};

enum class Alarm { None, Low, High };

// Whether a reading crosses the channel's limits (a failed sensor raises none:
// it is told apart as a failed sensor).
Alarm AlarmOf(const LineChannel &channel, std::optional<qint16> tenths);
// "low", "high"; empty for none.
QString AlarmName(Alarm alarm);

// None when the module's hardware id is the one the line file names for it (or
// it names none); else OtherModule saying both ids: the module that answers at
// the module's station is another one.
Error CheckHardwareId(const LineModule &module, quint16 hardwareId);

struct FoundModule;

// The line a scan found: the link of the first module found, and every module
// found on that same port, rate and format that is alone at its address, named
// "M<address>" with its hardware id. What is left out is said in `leftOut`, one
// sentence each.
Line LineFromScan(const QList<FoundModule> &found, QStringList *leftOut = nullptr);

// Only the keys that carry something are written: a channel with no tag, limit or
// planned value is left out.
QJsonObject ToJson(const Line &line);
// A damaged or contradictory file (two modules at one address, a channel 21, an
// unknown key) is refused with ErrorKind::BadInput naming the key.
Result<Line> LineFromJson(const QByteArray &json);
Result<Line> ReadLineFile(const QString &path);
QByteArray LineFileBytes(const Line &line);

} // namespace client
