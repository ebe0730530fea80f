/*
 * Holds the tool's requests as one constant table and turns a row plus the user's input into the
 * hex text of a frame, without its CRC. A control's name leads to its row through FindRequest;
 * Compose then checks the input, works out the number to send and fills the placeholders of the
 * row's text. A reply goes the other way: FindReply leads from its kind to the row that says how
 * to decode it and where to show it. Typed numbers pass through ParseRounded, which works on the
 * digits themselves, so binary fractions never blur a limit or a rounding. The table is read-only
 * and no call depends on an earlier one.
 */
#include "protocol/Catalogue.h"

#include "protocol/RegisterMap.h"

#include <algorithm>

namespace protocol {

namespace {

using enum Decoding;
using V = ValueSource;
using C = Clear;

constexpr std::string_view Live = "实时温度";
// The limits in this text are those of a signed 16-bit register counted in tenths, -32768 to
// 32767, as Compose checks them; change both together. The macro only marks the text for
// translation, so what is stored here is the source text.
constexpr std::string_view Tenths1
        = QT_TRANSLATE_NOOP("protocol", "偏移值必须是-3276.8到3276.7之间的数字");
constexpr std::string_view Tenths2
        = QT_TRANSLATE_NOOP("protocol", "错误输出值必须是-3276.8到3276.7之间的数字");
// Matches the range Compose accepts for a new station address, which fills a whole register,
// unlike the one-byte address a request is sent to.
constexpr std::string_view BadNewAddress
        = QT_TRANSLATE_NOOP("protocol", "新站地址必须是0到65535之间的数字");

// clang-format off
constexpr std::array<Request, CatalogueSize> Rows{{
//   control      caption      group        fn  register perCh count text                          value                   valueControl      kind clear             target            decoding         refusal
    {"Command41", "CH1读取",   Live,         3, 0x0028, false,  1, "{A} 03 00 28 00 01",            V::None,                 {},              22, C::Space,           "PT_T1",          Temperature,     {}},
    {"Command43", "CH2读取",   Live,         3, 0x0029, false,  1, "{A} 03 00 29 00 01",            V::None,                 {},              23, C::Space,           "PT_T2",          Temperature,     {}},
    {"Command2",  "CH3读取",   Live,         3, 0x002A, false,  1, "{A} 03 00 2A 00 01",            V::None,                 {},              24, C::Space,           "PT_T3",          Temperature,     {}},
    {"Command3",  "CH4读取",   Live,         3, 0x002B, false,  1, "{A} 03 00 2B 00 01",            V::None,                 {},              25, C::Space,           "PT_T4",          Temperature,     {}},
    {"Command8",  "CH5读取",   Live,         3, 0x002C, false,  1, "{A} 03 00 2C 00 01",            V::None,                 {},              27, C::Space,           "PT_T5",          Temperature,     {}},
    {"Command9",  "CH6读取",   Live,         3, 0x002D, false,  1, "{A} 03 00 2D 00 01",            V::None,                 {},              28, C::Space,           "PT_T6",          Temperature,     {}},
    {"Command12", "CH7读取",   Live,         3, 0x002E, false,  1, "{A} 03 00 2E 00 01",            V::None,                 {},              29, C::Space,           "PT_T7",          Temperature,     {}},
    {"Command13", "CH8读取",   Live,         3, 0x002F, false,  1, "{A} 03 00 2F 00 01",            V::None,                 {},              30, C::Space,           "PT_T8",          Temperature,     {}},
    {"Command14", "CH9读取",   Live,         3, 0x0030, false,  1, "{A} 03 00 30 00 01",            V::None,                 {},              31, C::Space,           "PT_T9",          Temperature,     {}},
    {"Command32", "CH10读取",  Live,         3, 0x0031, false,  1, "{A} 03 00 31 00 01",            V::None,                 {},              40, C::Space,           "PT_T10",         Temperature,     {}},
    {"Command25", "CH11读取",  Live,         3, 0x0032, false,  1, "{A} 03 00 32 00 01",            V::None,                 {},              41, C::Space,           "PT_T11",         Temperature,     {}},
    {"Command24", "CH12读取",  Live,         3, 0x0033, false,  1, "{A} 03 00 33 00 01",            V::None,                 {},              42, C::Space,           "PT_T12",         Temperature,     {}},
    {"Command22", "CH13读取",  Live,         3, 0x0034, false,  1, "{A} 03 00 34 00 01",            V::None,                 {},              43, C::Space,           "PT_T13",         Temperature,     {}},
    {"Command19", "CH14读取",  Live,         3, 0x0035, false,  1, "{A} 03 00 35 00 01",            V::None,                 {},              44, C::Space,           "PT_T14",         Temperature,     {}},
    {"Command18", "CH15读取",  Live,         3, 0x0036, false,  1, "{A} 03 00 36 00 01",            V::None,                 {},              45, C::Space,           "PT_T15",         Temperature,     {}},
    {"Command17", "CH16读取",  Live,         3, 0x0037, false,  1, "{A} 03 00 37 00 01",            V::None,                 {},              46, C::Space,           "PT_T16",         Temperature,     {}},
    {"Command16", "CH17读取",  Live,         3, 0x0038, false,  1, "{A} 03 00 38 00 01",            V::None,                 {},              47, C::Space,           "PT_T17",         Temperature,     {}},
    {"Command15", "CH18读取",  Live,         3, 0x0039, false,  1, "{A} 03 00 39 00 01",            V::None,                 {},              48, C::Space,           "PT_T18",         Temperature,     {}},
    {"Command33", "CH19读取",  Live,         3, 0x003A, false,  1, "{A} 03 00 3A 00 01",            V::None,                 {},              49, C::Space,           "PT_T19",         Temperature,     {}},
    {"Command34", "CH20读取",  Live,         3, 0x003B, false,  1, "{A} 03 00 3B 00 01",            V::None,                 {},              50, C::Space,           "PT_T20",         Temperature,     {}},
    {"Command45", "读取全部",  Live,         3, 0x0028, false, 20, "{A} 03 00 28 00 14",            V::None,                 {},              26, C::AllTemperatures, "PT_T1",          AllTemperatures, {}},
    {"Command37", "读取",      "设备温度",   3, 0x0020, false,  1, "{A} 03 00 20 00 01",            V::None,                 {},              18, C::Space,           "device_Temp",    Temperature,     {}},
    {"Command29", "读取",      "ID",         3, 0x0021, false,  1, "{A} 03 00 21 00 01",            V::None,                 {},               8, C::Space,           "random_ID",      Unsigned,        {}},
    {"Command20", "读取",      "站地址设置", 3, 0x001E, false,  1, "{A} 03 00 1E 00 01",            V::None,                 {},              13, C::Space,           "fhGPRSaddr",     LowByte,         {}},
    {"Command21", "设置",      "站地址设置", 6, 0x001E, false,  0, "{A} 06 00 1E {VH} {VL}",        V::StationAddress,       "fhGPRSaddr",     0, C::Nothing,         {},               None,            BadNewAddress},
    {"Command7",  "读取",      "波特率",     3, 0x001F, false,  1, "{A} 03 00 1F 00 01",            V::None,                 {},              10, C::NoSelection,     "bt",             ListPosition,    {}},
    {"Command6",  "设置",      "波特率",     6, 0x001F, false,  0, "{A} 06 00 1F 00 {V}",           V::ListPosition,         "bt",             0, C::Nothing,         {},               None,            {}},
    {"Command65", "读取",      "停止位",     3, 0x0022, false,  1, "{A} 03 00 22 00 01",            V::None,                 {},              34, C::NoSelection,     "usart_stop",     ListPosition,    {}},
    {"Command64", "设置",      "停止位",     6, 0x0022, false,  0, "{A} 06 00 22 00 {V}",           V::ListPosition,         "usart_stop",     0, C::Nothing,         {},               None,            {}},
    {"Command55", "读取",      "校验",       3, 0x0023, false,  1, "{A} 03 00 23 00 01",            V::None,                 {},              35, C::NoSelection,     "usart_PS",       ListPosition,    {}},
    {"Command60", "设置",      "校验",       6, 0x0023, false,  0, "{A} 06 00 23 00 {V}",           V::ListPosition,         "usart_PS",       0, C::Nothing,         {},               None,            {}},
    {"Command30", "读取",      "输入类型",   3, 0x00DC, true,   1, "{A} 03 00 {R} 00 01",           V::None,                 {},               7, C::NoSelection,     "IN_Type",        InputType,       {}},
    {"Command31", "设置",      "输入类型",   6, 0x00DC, true,   0, "{A} 06 00 {R} 00 {V}",          V::InputTypeCode,        "IN_Type",        0, C::Nothing,         {},               None,            {}},
    {"Command11", "读取",      "偏移值",     3, 0x02F8, true,   1, "{A} 03 {H} {L} 00 01",          V::None,                 {},               9, C::Empty,           "TM_User_revise", Tenths,          {}},
    // Goes to the station in Slaveaddr like every other request: a write to 00
    // would change the offset of every module on the line.
    {"Command10", "设置",      "偏移值",     6, 0x02F8, true,   0, "{A} 06 {H} {L} {VH} {VL}",      V::Tenths,               "TM_User_revise", 0, C::Nothing,         {},               None,            Tenths1},
    {"Command28", "读取",      "错误输出值", 3, 0x05DC, true,   1, "{A} 03 05 {R} 00 01",           V::None,                 {},              52, C::Space,           "ERRoutdata",     Tenths,          {}},
    {"Command27", "设置",      "错误输出值", 6, 0x05DC, true,   0, "{A} 06 05 {R} {VH} {VL}",       V::Tenths,               "ERRoutdata",     0, C::Nothing,         {},               None,            Tenths2},
    {"Command38", "重启模块",  {},           6, 0x0025, false,  0, "{A} 06 00 25 {VH} {VL}",        V::RestartConfirmation,  {},               0, C::Nothing,         {},               None,            {}},
}};
// clang-format on

static_assert(BaudItems.size() == regmap::ModuleBaudRates.size());
// There may be more codes than list entries, but not the reverse: an entry without a code could be
// selected and would have nothing to send.
static_assert(InputTypeItems.size() <= regmap::InputTypeCodes.size());

// Two upper-case hex digits of x's low byte (of its two's complement when negative).
void appendHex2(std::string &out, std::int64_t x)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    // The mask works on negative values too: -5 gives FB, and -5 >> 8 is -1 and gives FF, so the
    // two calls together write the 16-bit form FF FB.
    const auto b = static_cast<unsigned>(x & 0xFF);
    out += digits[b >> 4];
    out += digits[b & 0xF];
}

// The result is a view into s, empty when s holds nothing but spaces and tabs.
std::string_view trimBlanks(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

} // namespace

// The rows have static storage, so the span, and the pointers the two Find functions return, stay
// valid for the whole run.
std::span<const Request> Catalogue()
{
    return Rows;
}

// The name must match exactly, upper and lower case included. An unknown control gives null, which
// the caller has to check for.
const Request *FindRequest(std::string_view control)
{
    const auto it = std::find_if(Rows.begin(), Rows.end(),
                                 [&](const Request &r) { return r.control == control; });
    return it == Rows.end() ? nullptr : &*it;
}

const Request *FindReply(std::int32_t kind)
{
    // The rows that write a register share kind 0 and have no decoding, so they are passed over
    // and kind 0 finds nothing. The kinds of the reading rows differ from one another, so the
    // first match is the only one: 22 leads to Command41 and its target PT_T1.
    const auto it = std::find_if(Rows.begin(), Rows.end(), [&](const Request &r) {
        return r.decoding != Decoding::None && r.kind == kind;
    });
    return it == Rows.end() ? nullptr : &*it;
}

// The number of entries of a list control, so its positions run from 0 to one less. A control that
// is not a list gives 0. Compose refuses only negative positions; the upper end is for its caller
// to keep.
int ListSize(std::string_view control)
{
    if (control == "bt")
        return int(BaudItems.size());
    if (control == "usart_stop")
        return int(StopBitsItems.size());
    if (control == "usart_PS")
        return int(ParityItems.size());
    if (control == "IN_Type")
        return int(InputTypeItems.size());
    if (control == "CHx")
        return regmap::Channels;
    return 0;
}

// Returns the number times 10 to the power of decimals, rounded half to even. With one decimal,
// "12.25" gives 122, "12.35" gives 124 and "12.251" gives 123. Anything besides one sign, digits
// and one decimal point fails, so group separators and exponents are refused.
std::optional<std::int64_t> ParseRounded(std::string_view text, int decimals,
                                         std::string_view decimalPoint)
{
    // 15 digits and at most 3 decimals make 18, which an int64 holds with room for the rounding
    // step.
    constexpr std::size_t MaxIntegerDigits = 15;
    std::string_view s = trimBlanks(text);
    bool negative = false;
    // Blanks were trimmed before the sign, not after it, so "- 5" fails at the space.
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    std::string whole, fraction;
    bool seenPoint = false;
    while (!s.empty()) {
        const char c = s.front();
        if (c >= '0' && c <= '9') {
            (seenPoint ? fraction : whole) += c;
            s.remove_prefix(1);
        } else if (!seenPoint && c == '.') {
            // A plain point is taken whatever decimalPoint is. After the first point neither form
            // is accepted again, so "1.2.3" fails.
            seenPoint = true;
            s.remove_prefix(1);
        } else if (!seenPoint && !decimalPoint.empty() && s.starts_with(decimalPoint)) {
            seenPoint = true;
            // The separator is a string and may be longer than one byte, so its whole length is
            // skipped.
            s.remove_prefix(decimalPoint.size());
        } else {
            return std::nullopt;
        }
    }
    // Refuses an empty text, a lone sign and a lone point, while "5." and ".5" pass.
    if (whole.empty() && fraction.empty())
        return std::nullopt;
    // Leading zeros must not count towards the digit limit. For "000" the search finds nothing and
    // min turns that into the full length, so whole becomes empty and the value 0.
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    if (whole.size() > MaxIntegerDigits || decimals < 0 || decimals > 3)
        return std::nullopt;

    std::int64_t value = 0;
    for (char c : whole)
        value = value * 10 + (c - '0');
    // Missing decimals count as zeros, so "5" with one decimal gives 50.
    for (int k = 0; k < decimals; ++k)
        value = value * 10
                + (std::size_t(k) < fraction.size() ? fraction[std::size_t(k)] - '0' : 0);

    // The digits beyond the kept places decide the rounding, exactly.
    const std::string_view rest
            = std::string_view(fraction).substr(std::min(fraction.size(), std::size_t(decimals)));
    if (!rest.empty()) {
        // A 5 followed only by zeros is an exact half; one later digit other than 0 puts it above.
        // "50" is half, "501" is not.
        const bool aboveHalf = rest.front() > '5'
                || (rest.front() == '5'
                    && rest.find_first_not_of('0', 1) != std::string_view::npos);
        const bool half = rest.front() == '5' && !aboveHalf;
        // An exact half moves an odd value up and leaves an even one, so ties end on the even
        // neighbour.
        if (aboveHalf || (half && value % 2 != 0))
            ++value;
    }
    // The sign comes last, so rounding is the same on both sides of zero: with one decimal, "0.25"
    // gives 2 and "-0.25" gives -2.
    return negative ? -value : value;
}

// Checks run in a fixed order: channel, list selection, station address, then the value. The first
// that fails decides the refusal and its message, so the order also settles what the user is told
// when several inputs are wrong.
Composition Compose(const Request &request, const RequestInputs &in)
{
    // A refusal carries no text, so a partly built frame never reaches the caller.
    const auto refuse = [](Refusal why, std::string_view message) {
        return Composition { {}, why, message };
    };

    // A request with a fixed register does not look at the channel, so it works with none
    // selected.
    if (request.perChannel && (in.channel < 0 || in.channel >= regmap::Channels))
        return refuse(Refusal::NoChannel, NoChannelText);

    const bool fromList = request.value == ValueSource::ListPosition
            || request.value == ValueSource::InputTypeCode;
    // A negative position means that nothing is selected. Requests that take typed text, or no
    // value, skip this check.
    if (fromList && in.valuePosition < 0)
        return refuse(Refusal::NoSelection, NoSelectionText);

    // Rounded to a whole number before the range check, so "1.5" addresses station 2. The limit of
    // 255 is what the single address byte holds.
    const auto address = ParseRounded(in.address, 0, in.decimalPoint);
    if (!address || *address < 0 || *address > 255)
        return refuse(Refusal::BadInput, BadAddressText);

    std::int64_t value = 0;
    switch (request.value) {
    case ValueSource::None:
        break;
    // The new address goes out as two bytes: 300 is 0x012C and is written as 01 2C.
    case ValueSource::StationAddress: {
        const auto n = ParseRounded(in.valueText, 0, in.decimalPoint);
        if (!n || *n < 0 || *n > 0xFFFF)
            return refuse(Refusal::BadInput, request.refusal);
        value = *n;
        break;
    }
    case ValueSource::ListPosition:
        // The position itself is the value sent, so the order of the list's entries is part of the
        // protocol.
        value = in.valuePosition;
        break;
    case ValueSource::InputTypeCode: {
        std::uint8_t code = 0;
        // The cast would fold a larger position onto a small one, 256 onto 0, so such a position
        // is not looked up and code keeps its 0.
        if (in.valuePosition <= 0xFF)
            regmap::ListIndex_to_type(static_cast<std::uint8_t>(in.valuePosition), code);
        value = code;
        break;
    }
    case ValueSource::Tenths: {
        const auto t = ParseRounded(in.valueText, 1, in.decimalPoint);
        // The range is checked after scaling and rounding: "3276.74" becomes 32767 and passes,
        // while "3276.75" rounds to 32768 and is refused.
        if (!t || *t < -32768 || *t > 32767)
            return refuse(Refusal::BadInput, request.refusal);
        value = *t;
        break;
    }
    case ValueSource::RestartConfirmation:
        value = regmap::RestartConfirmation;
        break;
    }

    // May be out of range for a request with a fixed register. That does no harm, as only R, H and
    // L use it and those pieces appear only in rows marked per channel.
    const std::int64_t i = in.channel;
    const std::string_view t = request.text;
    Composition out;
    out.text.reserve(t.size() + 8);
    // Copies the text and replaces the pieces in braces. Command10 for station 1, channel index 2
    // and "-0.5" has register 762 (0x02FA) and value -5, which gives 01 06 02 FA FF FB.
    for (std::size_t pos = 0; pos < t.size();) {
        if (t[pos] != '{') {
            out.text += t[pos++];
            continue;
        }
        const auto close = t.find('}', pos);
        // A brace that is never closed is copied as it stands, with the rest of the text.
        if (close == std::string_view::npos) {
            out.text += t.substr(pos);
            break;
        }
        const std::string_view piece = t.substr(pos + 1, close - pos - 1);
        // Moves past the closing brace before the piece is handled, so an unknown piece is dropped
        // and the loop still advances.
        pos = close + 1;
        // 220 is 0xDC and 760 is 0x02F8, the low byte or the whole of the first channel's register
        // in the table; a changed register there must be changed here too. R fits one byte up to
        // index 35, so its high byte can stand in the text. H is computed because the register
        // crosses a byte boundary: index 7 is 02 FF, index 8 is 03 00. V and VL both write the low
        // byte.
        if (piece == "A")
            appendHex2(out.text, *address);
        else if (piece == "R")
            appendHex2(out.text, 220 + i);
        else if (piece == "H")
            appendHex2(out.text, (760 + i) / 256);
        else if (piece == "L")
            appendHex2(out.text, (760 + i) % 256);
        else if (piece == "V" || piece == "VL")
            appendHex2(out.text, value);
        else if (piece == "VH")
            appendHex2(out.text, value >> 8);
    }
    return out;
}

} // namespace protocol
