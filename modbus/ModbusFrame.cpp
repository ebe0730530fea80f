/*
 * Converts between spaced hex text and bytes, and adds or verifies the CRC that closes an RTU
 * frame. SealFrame is the path for sending: the text is split, its items become bytes, and the CRC
 * over those bytes is appended, low byte first. CheckCRC recomputes that CRC over a finished frame
 * and compares. No state is kept between calls, and a list with one bad item is refused whole.
 */
#include "modbus/ModbusFrame.h"

#include <algorithm>
#include <limits>

namespace modbus {

namespace {

// Bitwise CRC with the reflected polynomial 0xA001, least significant bit first. The caller keeps
// count within data.size(), as nothing here checks it; a count of 0 returns the start value
// 0xFFFF.
std::uint16_t crc16(const Bytes &data, std::size_t count)
{
    std::uint16_t reg = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i) {
        reg ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            if (reg & 1)
                reg = static_cast<std::uint16_t>((reg >> 1) ^ 0xA001);
            else
                reg = static_cast<std::uint16_t>(reg >> 1);
        }
    }
    return reg;
}

std::string_view trimSpaces(std::string_view s)
{
    const auto first = s.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(' ');
    return s.substr(first, last - first + 1);
}

// Takes one or more digits as long as the value fits a byte: "3" and "003" both give 3. A space or
// a "0x" prefix is refused.
std::optional<std::uint8_t> hexItem(std::string_view item)
{
    if (item.empty())
        return std::nullopt;
    unsigned value = 0;
    for (char c : item) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else
            return std::nullopt;
        value = value * 16 + digit;
        if (value > 0xFF) // also keeps long items from overflowing
            return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

std::optional<std::int32_t> decimalItem(std::string_view item)
{
    item = trimSpaces(item);
    if (item.empty())
        return std::nullopt;
    bool negative = false;
    if (item.front() == '+' || item.front() == '-') {
        negative = item.front() == '-';
        item.remove_prefix(1);
    }
    if (item.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : item) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // The bound is one above the largest int32, so that the digits of -2147483648 pass before
        // the sign is applied. Checking after each digit also keeps the int64 from overflowing.
        if (value > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// Splits at every occurrence of delimiter; two delimiters in a row give an empty item.
std::vector<std::string_view> split(std::string_view text, std::string_view delimiter)
{
    // The items are views into text, which must outlive them. An empty delimiter would be found at
    // the same place forever, so callers must not pass one.
    std::vector<std::string_view> items;
    std::size_t start = 0;
    for (;;) {
        const auto at = text.find(delimiter, start);
        if (at == std::string_view::npos) {
            items.push_back(text.substr(start));
            return items;
        }
        items.push_back(text.substr(start, at - start));
        start = at + delimiter.size();
    }
}

} // namespace

void GetCRC(const Bytes &Data, std::int16_t Nums, std::uint8_t &crcL, std::uint8_t &crcH)
{
    // A Nums of 0 or less counts no bytes and gives FF FF.
    const std::size_t count = Nums > 0 ? std::min<std::size_t>(std::size_t(Nums), Data.size()) : 0;
    const std::uint16_t reg = crc16(Data, count);
    crcL = static_cast<std::uint8_t>(reg % 256);
    crcH = static_cast<std::uint8_t>(reg / 256);
}

bool CheckCRC(const Bytes &Data, std::int16_t Nums)
{
    if (Nums < 3 || std::size_t(Nums) > Data.size())
        return false;
    std::uint8_t lo = 0, hi = 0;
    GetCRC(Data, static_cast<std::int16_t>(Nums - 2), lo, hi);
    return lo == Data[std::size_t(Nums) - 2] && hi == Data[std::size_t(Nums) - 1];
}

std::string GetHEXString(const Bytes &bData)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bData.size() * 3);
    for (std::size_t i = 0; i < bData.size(); ++i) {
        if (i)
            out += ' ';
        out += digits[bData[i] >> 4];
        out += digits[bData[i] & 0x0F];
    }
    return out;
}

std::optional<Bytes> GetByteArrForHexString(std::string_view inHexString,
                                            std::string_view Delimiter)
{
    // Only the outer spaces go. With " " as the delimiter, a double space inside the text makes an
    // empty item and the whole text fails.
    const auto text = trimSpaces(inHexString);
    if (text.empty() || Delimiter.empty())
        return std::nullopt;
    Bytes out;
    for (auto item : split(text, Delimiter)) {
        const auto value = hexItem(item);
        if (!value)
            return std::nullopt;
        out.push_back(*value);
    }
    return out;
}

std::optional<std::vector<std::int32_t>> initArr_Long(std::string_view sArr)
{
    if (trimSpaces(sArr).empty())
        return std::nullopt;
    std::vector<std::int32_t> out;
    for (auto item : split(sArr, ",")) {
        const auto value = decimalItem(item);
        if (!value)
            return std::nullopt;
        out.push_back(*value);
    }
    return out;
}

std::optional<Bytes> SealFrame(std::string_view hexText)
{
    auto frame = GetByteArrForHexString(hexText, " ");
    if (!frame)
        return std::nullopt;
    const std::size_t n = frame->size();
    // GetCRC takes its count as an int16, so a larger n would not survive the cast below.
    if (n > std::size_t(std::numeric_limits<std::int16_t>::max()))
        return std::nullopt;
    // Growing first gives GetCRC two places to write to; it reads only the first n bytes. 01 03 00
    // 00 00 01 becomes 01 03 00 00 00 01 84 0A.
    frame->resize(n + 2);
    GetCRC(*frame, static_cast<std::int16_t>(n), (*frame)[n], (*frame)[n + 1]);
    return frame;
}

} // namespace modbus
