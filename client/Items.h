// The module's values that a technician reads and sets, one row each, from the
// register map: what register, whether per channel, how a value is typed and shown.
// The command line's get/set and the module window both go through this table.
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace client {

enum class Item {
    Address, // 0x001E, 1..247 when set
    Baud, // 0x001F, baud code; typed and shown as the rate ("9600")
    DeviceTemperature, // 0x0020, signed tenths, read only
    HardwareId, // 0x0021, unsigned, read only
    StopBits, // 0x0022, code 0 "1", 1 "1.5", 2 "2"
    Parity, // 0x0023, code 0 none, 1 odd, 2 even
    Temperature, // per channel, signed tenths, -2048 the failed sensor, read only
    InputType, // per channel, code 0 "pt100", 1 "pt1000"
    Offset, // per channel, signed tenths
    ErrorOutput, // per channel, signed tenths
};

struct ItemInfo
{
    Item item;
    const char *name; // the command line's name: "address", "baud", "stop-bits",
                      // "parity", "input-type", "offset", "error-output", "id",
                      // "device-temperature", "temperature"
    bool perChannel;
    bool writable;
    // A changed value takes effect only after a restart of the module.
    bool needsRestart;
};

const QList<ItemInfo> &Items();
const ItemInfo &Info(Item item);
std::optional<Item> ItemByName(const QString &name);

// The register of an item; channel 1..20 for per-channel items, ignored otherwise.
quint16 RegisterOf(Item item, int channel = 0);

// A typed value as the register's raw 16 bits, or the reason it cannot be sent
// (translated, naming the limits). Numbers in tenths accept "." as the decimal
// point and round halves to even, as the main window does; its limits and
// messages are the same (-3276.8..3276.7).
struct Parsed
{
    std::optional<quint16> raw;
    QString problem;
};
Parsed ParseValue(Item item, const QString &text);

// The value of a raw register as a technician reads it: "25.3", "9600", "1",
// "even", "pt1000", "error" (a failed sensor). A code the module's list does not
// hold is shown as "code N".
QString FormatValue(Item item, quint16 raw);

// A temperature register in tenths, empty for a failed sensor (-2048).
std::optional<qint16> TemperatureTenths(quint16 raw);

} // namespace client
