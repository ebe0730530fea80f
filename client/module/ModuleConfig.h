// The whole configuration of one module as one value: what a backup keeps, a
// restore writes back and a comparison reports on.
#pragma once

#include "client/base/ClientError.h"
#include "protocol/RegisterMap.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace client {

// The one count of channels, the register map's.
inline constexpr int Channels = regmap::Channels;

struct ChannelConfig
{
    quint16 inputType = 0; // code: 0 PT100, 1 PT1000
    qint16 offset = 0; // tenths
    qint16 errorOutput = 0; // tenths
    bool operator==(const ChannelConfig &) const = default;
};

struct ModuleConfig
{
    quint16 hardwareId = 0; // read only: identifies the module, never written
    quint16 address = 1;
    quint16 baudCode = 5; // position in the module's rates; 5 is 9600
    quint16 stopBitsCode = 0; // 0 "1", 1 "1.5", 2 "2"
    quint16 parityCode = 0; // 0 none, 1 odd, 2 even
    std::array<ChannelConfig, Channels> channels {};

    bool operator==(const ModuleConfig &) const = default;
};

// One difference between two configurations (hardware id not counted).
struct Difference
{
    QString field; // "address", "baud", "stop-bits", "parity", "input-type",
                   // "offset", "error-output"
    int channel = 0; // 1..20 for per-channel fields, 0 otherwise
    quint16 register_ = 0; // where the value lives on the module
    quint16 from = 0; // raw register values
    quint16 to = 0;
    bool needsRestart = false;
};

// What changes `from` into `to`: channel fields by channel, then the module's
// address and serial settings (which take effect at the restart).
QList<Difference> Compare(const ModuleConfig &from, const ModuleConfig &to);

// A backup file: the configuration and what was true when it was taken.
struct Backup
{
    ModuleConfig config;
    std::array<std::optional<qint16>, Channels> readings {}; // empty: failed sensor
    QDateTime time;
    QString toolVersion;
};

inline constexpr int BackupSchemaVersion = 1;

// The values of a configuration that a backup file cannot hold and a restore could
// not write back (a module whose memory holds an address, rate, stop bits, parity
// or input type outside its lists), by name and value: "address 42717", "parity
// code 3". Empty when every value can be restored.
QStringList Unrestorable(const ModuleConfig &config);

QJsonObject ToJson(const Backup &backup);
// A damaged file, another schema version or a value the module cannot hold is
// refused with ErrorKind::BadInput and a message that says which.
Result<Backup> FromJson(const QByteArray &json);
Result<Backup> ReadBackupFile(const QString &path);
Error WriteBackupFile(const Backup &backup, const QString &path);

} // namespace client
