// Implements client/base/Items.h: the module's values that a technician reads and sets,
// one row each, from the register map.
#include "client/base/Items.h"

#include "protocol/Catalogue.h"
#include "protocol/Decode.h"
#include "protocol/RegisterMap.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>

namespace client {

namespace {

// For texts looked up by a name held elsewhere; lupdate reads only a literal
// context, so the calls with a literal text name it literally.
const char *const Context = "client::Items";

// The names of a listed item's codes: the typed name and the title people read.
struct Name
{
    // Lower case, because CodeOf lowers the typed text before it compares: a name with a capital
    // here would not match.
    const char *name;
    const char *title;
    quint16 code;
};
// Codes are looked up by value, so a row's position decides no more than the order in which it is
// offered. The aliases stay in a table apart, or the list would offer one code twice.
constexpr Name StopBitNames[] = { { "1", "1", 0 }, { "1.5", "1.5", 1 }, { "2", "2", 2 } };
// Also typed: "1.0" and "2.0", as the main window lists them.
constexpr Name StopBitAliases[] = { { "1.0", "1", 0 }, { "2.0", "2", 2 } };
constexpr Name ParityNames[] = { { "none", QT_TRANSLATE_NOOP("client::Items", "none"), 0 },
                                 { "odd", QT_TRANSLATE_NOOP("client::Items", "odd"), 1 },
                                 { "even", QT_TRANSLATE_NOOP("client::Items", "even"), 2 } };
// Input type codes regmap::InputTypeCodes[0] and [1]; the others have no name.
constexpr Name InputTypeNames[] = { { "pt100", "PT100", 0 }, { "pt1000", "PT1000", 1 } };

template<std::size_t N> std::optional<quint16> byName(const Name (&names)[N], const QString &t)
{
    for (const Name &n : names) {
        if (t == QLatin1String(n.name))
            return n.code;
    }
    return std::nullopt;
}

// The pointer leads into a constant table and stays valid; null means a code without a name, such
// as input type 16.
template<std::size_t N> const Name *byCode(const Name (&names)[N], quint16 code)
{
    for (const Name &n : names) {
        if (n.code == code)
            return &n;
    }
    return nullptr;
}

// Translates at each call rather than once, so the titles follow a change of language while the
// names stay fixed.
template<std::size_t N> QList<Choice> choices(const Name (&names)[N])
{
    QList<Choice> out;
    for (const Name &n : names)
        out.append(
                { n.code, QLatin1String(n.name), QCoreApplication::translate(Context, n.title) });
    return out;
}

template<std::size_t N> QString nameOf(const Name (&names)[N], quint16 code)
{
    if (const Name *n = byCode(names, code))
        return QLatin1String(n->name);
    return QStringLiteral("code %1").arg(code);
}

Parsed problem(QString text)
{
    return Parsed { std::nullopt, std::move(text) };
}

// The message is the untranslated source text, marked with QT_TRANSLATE_NOOP where it is passed
// in; its translation is looked up here on failure.
Parsed tenths(const QString &text, const char *message)
{
    const QByteArray utf8 = text.toUtf8();
    const auto value = protocol::ParseRounded(std::string_view(utf8.constData(), utf8.size()), 1);
    // The limits are tested before the narrowing below: 32768 tenths (3276.8) would wrap round to
    // -32768, the other end of the range.
    if (!value || *value < -32768 || *value > 32767)
        return problem(QCoreApplication::translate(Context, message));
    // Going through qint16 keeps the two's complement bits that the register holds: "-0.5" is -5
    // tenths and becomes 65531.
    return Parsed { static_cast<quint16>(static_cast<qint16>(*value)), {} };
}

} // namespace

// Built at the first call and then kept, so the references that Info() returns stay valid. The
// names must be lower case for ItemByName, and an item added to the enum needs its row here.
const QList<ItemInfo> &Items()
{
    // name, per channel, writable, takes effect after a restart
    static const QList<ItemInfo> items {
        { Item::Address, "address", false, true, true },
        { Item::Baud, "baud", false, true, true },
        { Item::DeviceTemperature, "device-temperature", false, false, false },
        { Item::HardwareId, "id", false, false, false },
        { Item::StopBits, "stop-bits", false, true, true },
        { Item::Parity, "parity", false, true, true },
        { Item::Temperature, "temperature", true, false, false },
        { Item::InputType, "input-type", true, true, false },
        { Item::Offset, "offset", true, true, false },
        { Item::ErrorOutput, "error-output", true, true, false },
    };
    return items;
}

const ItemInfo &Info(Item item)
{
    for (const ItemInfo &info : Items()) {
        if (info.item == item)
            return info;
    }
    // Undefined behaviour if reached, not an error return: the function relies on Items() having a
    // row for every enumerator.
    Q_UNREACHABLE();
}

// " Stop-Bits " finds the stop bits; an unknown or empty name gives an empty result and no
// message.
std::optional<Item> ItemByName(const QString &name)
{
    const QString n = name.trimmed().toLower();
    for (const ItemInfo &info : Items()) {
        if (n == QLatin1String(info.name))
            return info.item;
    }
    return std::nullopt;
}

quint16 RegisterOf(Item item, int channel)
{
    // Channels count from 1, so channel 3 gives index 2 and its offset is at Offset1 + 2. A
    // channel out of range gives index 0, the first channel's register, and no error.
    const quint16 index
            = static_cast<quint16>(channel >= 1 && channel <= regmap::Channels ? channel - 1 : 0);
    switch (item) {
    case Item::Address:
        return regmap::StationAddress;
    case Item::Baud:
        return regmap::BaudCode;
    case Item::DeviceTemperature:
        return regmap::DeviceTemperature;
    case Item::HardwareId:
        return regmap::HardwareId;
    case Item::StopBits:
        return regmap::StopBits;
    case Item::Parity:
        return regmap::Parity;
    case Item::Temperature:
        return regmap::Temperature1 + index;
    case Item::InputType:
        return regmap::InputType1 + index;
    case Item::Offset:
        return regmap::Offset1 + index;
    case Item::ErrorOutput:
        return regmap::ErrorOutput1 + index;
    }
    Q_UNREACHABLE();
}

Parsed ParseValue(Item item, const QString &text)
{
    switch (item) {
    case Item::Address: {
        bool ok = false;
        const QString t = text.trimmed();
        const int address = t.toInt(&ok, 10);
        // Digits only: "1e2", "0x10" and "+5" are not addresses.
        const bool digits = !t.isEmpty()
                && std::all_of(t.begin(), t.end(), [](QChar c) { return c.isDigit(); });
        // toInt alone would take "+5"; its ok flag catches a number too large for an int. "300"
        // passes both tests and fails on the range. Leading zeros are accepted: "007" is 7.
        if (!ok || !digits || address < 1 || address > 247)
            return problem(QCoreApplication::translate(
                    "client::Items", "The station address must be a whole number from 1 to 247"));
        return Parsed { static_cast<quint16>(address), {} };
    }
    case Item::Baud: {
        // The rate is matched as text, so "9600" is found and "9600.0" is not. The code is the
        // rate's position in regmap::ModuleBaudRates.
        if (const auto code = CodeOf(item, text))
            return Parsed { *code, {} };
        // The rates are written out in this text, so a change to regmap::ModuleBaudRates has to be
        // made here and in the translations too.
        return problem(QCoreApplication::translate(
                "client::Items",
                "The baud rate must be one of 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, "
                "43000, 56000, 57600, 115200"));
    }
    case Item::StopBits:
        if (const auto code = CodeOf(item, text))
            return Parsed { *code, {} };
        return problem(
                QCoreApplication::translate("client::Items", "Stop bits must be 1, 1.5 or 2"));
    case Item::Parity:
        if (const auto code = CodeOf(item, text))
            return Parsed { *code, {} };
        return problem(QCoreApplication::translate("client::Items",
                                                   "The parity must be none, odd or even"));
    case Item::InputType:
        if (const auto code = CodeOf(item, text))
            return Parsed { *code, {} };
        return problem(QCoreApplication::translate("client::Items",
                                                   "The input type must be pt100 or pt1000"));
    case Item::Offset:
        return tenths(text,
                      QT_TRANSLATE_NOOP("client::Items",
                                        "The offset must be a number from -3276.8 to 3276.7"));
    case Item::ErrorOutput:
        return tenths(text,
                      QT_TRANSLATE_NOOP("client::Items",
                                        "The error output value must be a number "
                                        "from -3276.8 to 3276.7"));
    case Item::DeviceTemperature:
    case Item::HardwareId:
    case Item::Temperature:
        break;
    }
    return problem(QCoreApplication::translate("client::Items", "This value is read only"));
}

QString FormatValue(Item item, quint16 raw)
{
    // The same 16 bits read as two's complement, for the items in tenths: 65531 is -5 and shows as
    // "-0.5".
    const auto signedValue = static_cast<qint16>(raw);
    switch (item) {
    case Item::Address:
    case Item::HardwareId:
        return QString::number(raw);
    case Item::Baud:
        // The raw code serves as an index, so the bound is tested first; a code past the table is
        // shown by its number.
        if (raw < regmap::ModuleBaudRates.size())
            return QString::number(regmap::ModuleBaudRates[raw]);
        return QStringLiteral("code %1").arg(raw);
    case Item::StopBits:
        return nameOf(StopBitNames, raw);
    case Item::Parity:
        return nameOf(ParityNames, raw);
    case Item::InputType:
        return nameOf(InputTypeNames, raw);
    case Item::Temperature:
        // Tested for this item alone: the same -2048 in an offset is an ordinary "-204.8".
        if (signedValue == regmap::SensorError)
            return QStringLiteral("error");
        return DegreesText(signedValue);
    case Item::DeviceTemperature:
    case Item::Offset:
    case Item::ErrorOutput:
        return DegreesText(signedValue);
    }
    return QString::number(raw);
}

std::optional<qint16> TemperatureTenths(quint16 raw)
{
    const auto tenths = static_cast<qint16>(raw);
    // Raw 63488 is -2048. Returned as a number it would pass for a real -204.8 degrees.
    if (tenths == regmap::SensorError)
        return std::nullopt;
    return tenths;
}

bool Holds(Item item, quint16 raw)
{
    switch (item) {
    case Item::Address:
        return raw >= 1 && raw <= 247;
    case Item::Baud:
        return raw < regmap::ModuleBaudRates.size();
    case Item::StopBits:
    case Item::Parity:
        return raw <= 2;
    case Item::InputType:
        // Searches the module's codes, not InputTypeNames, so a code that is held but has no name
        // passes, though it cannot be typed.
        return std::find(regmap::InputTypeCodes.begin(), regmap::InputTypeCodes.end(), raw)
                != regmap::InputTypeCodes.end();
    case Item::DeviceTemperature:
    case Item::HardwareId:
    case Item::Temperature:
    case Item::Offset:
    case Item::ErrorOutput:
        // Any 16 bits pass, for the read-only items too: true does not mean that the item may be
        // written.
        break;
    }
    return true;
}

QList<Choice> ChoicesOf(Item item)
{
    switch (item) {
    case Item::Baud: {
        QList<Choice> rates;
        for (std::size_t i = 0; i < regmap::ModuleBaudRates.size(); ++i) {
            const QString rate = QString::number(regmap::ModuleBaudRates[i]);
            rates.append({ static_cast<quint16>(i), rate, rate });
        }
        return rates;
    }
    case Item::StopBits:
        return choices(StopBitNames);
    case Item::Parity:
        return choices(ParityNames);
    case Item::InputType:
        return choices(InputTypeNames);
    // ValueTitle takes the empty list as the sign of an item shown as a number, and CodeOf finds
    // nothing in it.
    default:
        return {};
    }
}

std::optional<quint16> CodeOf(Item item, const QString &name)
{
    const QString t = name.trimmed().toLower();
    // "2.0" is found here as code 2; the aliases are not in ChoicesOf, so the loop below would
    // miss it.
    if (item == Item::StopBits) {
        if (const auto code = byName(StopBitAliases, t))
            return code;
    }
    for (const Choice &c : ChoicesOf(item)) {
        if (t == c.name)
            return c.code;
    }
    return std::nullopt;
}

QString ValueTitle(Item item, quint16 raw)
{
    const QList<Choice> listed = ChoicesOf(item);
    if (listed.isEmpty())
        return FormatValue(item, raw);
    for (const Choice &c : listed) {
        if (c.code == raw)
            return c.title;
    }
    // A listed item with a code outside its list, such as input type 16; unlike the one from
    // FormatValue, this text is translated.
    return QCoreApplication::translate("client::Items", "code %1").arg(raw);
}

void AppendDegreesText(QString &text, qint16 tenths)
{
    // By hand: a recorded row holds twenty of these, and arg() took most of its time.
    const int magnitude = std::abs(static_cast<int>(tenths));
    // The longest text has seven characters. No terminating zero is needed, since n is passed as
    // the length.
    char out[8]; // "-3276.8"
    int n = 0;
    // The sign comes from tenths itself: the whole part of -5 is 0 and would lose it, giving
    // "0.5".
    if (tenths < 0)
        out[n++] = '-';
    char digits[5];
    int k = 0;
    // The digits come out lowest first: 253 tenths has the whole part 25 and stores '5', then '2',
    // which the next loop turns round. The test k == 0 gives a whole part of 0 its one digit, so 5
    // becomes "0.5" and not ".5".
    for (int whole = magnitude / 10; k == 0 || whole > 0; whole /= 10)
        digits[k++] = char('0' + whole % 10);
    while (k > 0)
        out[n++] = digits[--k];
    out[n++] = '.';
    out[n++] = char('0' + magnitude % 10);
    text += QLatin1StringView(out, n);
}

QString DegreesText(qint16 tenths)
{
    QString text;
    AppendDegreesText(text, tenths);
    return text;
}

QString CelsiusText(qint16 tenths)
{
    return DegreesText(tenths) + QStringLiteral(" °C");
}

} // namespace client
