// The module's values that a technician reads and sets, one row each, from the
// register map: what register, whether per channel, which raw values the module
// holds, how a value is typed and shown. The command line, the files, the report
// and the windows all go through this table: no other list of names or limits.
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
    InputType, // per channel, code 0 "pt100", 1 "pt1000", 16..23 unnamed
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

// Whether the module holds raw in item's register: an address 1..247, a baud,
// stop-bit, parity or input type code of its lists; any value elsewhere.
bool Holds(Item item, quint16 raw);

// One code of a listed item (baud, stop bits, parity, input type): the name one
// types and files keep ("none", "pt1000", "9600"; never translated), and its title
// as people read it in the windows and the report ("none", "PT1000"; translated:
// "无校验").
struct Choice
{
    quint16 code;
    QString name;
    QString title;
};
// The listed codes in the module's order; empty for items typed as numbers. Input
// types 16..23 are held by the module but have no name: they are not offered.
QList<Choice> ChoicesOf(Item item);
// The code of a name (any case, "1.0" and "2.0" for stop bits too).
std::optional<quint16> CodeOf(Item item, const QString &name);
// The value as people read it: a listed item's title, otherwise FormatValue;
// "code N" (translated) for a code the list does not name.
QString ValueTitle(Item item, quint16 raw);

// Tenths of a degree with one decimal and "." whatever the language: "25.3",
// "-0.5", "20.0": every temperature, offset and error output the tool shows.
QString DegreesText(qint16 tenths);
// The same, appended to text (a recorded row makes twenty at each poll).
void AppendDegreesText(QString &text, qint16 tenths);
// The same with its unit, where a unit is shown: "25.3 °C".
QString CelsiusText(qint16 tenths);

} // namespace client
