/*
 * Turns a reply into a list of field writes without touching the window. DecodeReply looks up the
 * catalogue row for the kind awaited, and that row's decoding picks which bytes are read and how
 * they become text or a list position. Byte access goes through Reply, which keeps the two CRC
 * bytes out of reach. AnswersRequest is the separate test of whether a reply belongs to a request;
 * DecodeReply does not call it, so the caller has to ask first.
 */
#include "protocol/Decode.h"

#include "modbus/Framing.h"
#include "protocol/Catalogue.h"
#include "protocol/RegisterMap.h"

#include <cstdlib>

namespace protocol {

namespace {

// Reads reply bytes by position, data bytes only (the CRC is not a value).
class Reply
{
public:
    // A reply shorter than two bytes gets an end of 0, so has() is false for every index instead
    // of the subtraction wrapping round.
    explicit Reply(const std::vector<std::uint8_t> &bytes)
        : m_bytes(bytes)
        , m_dataEnd(bytes.size() >= 2 ? bytes.size() - 2 : 0)
    {
    }

    bool has(std::size_t index) const { return index < m_dataEnd; }
    // Unchecked: call has() for the same index first.
    std::uint8_t at(std::size_t index) const { return m_bytes[index]; }

    // Updates working from bytes hi and hi + 1 where present; true when both were.
    bool word(std::size_t hi, std::int16_t &working) const
    {
        // Each half is replaced on its own. With working at 0x00FA and only a high byte 0x01
        // present, working becomes 0x01FA and the result is false.
        auto w = static_cast<std::uint16_t>(working);
        if (has(hi))
            w = static_cast<std::uint16_t>((at(hi) << 8) | (w & 0x00FF));
        if (has(hi + 1))
            w = static_cast<std::uint16_t>((w & 0xFF00) | at(hi + 1));
        working = static_cast<std::int16_t>(w);
        return has(hi) && has(hi + 1);
    }

private:
    // A reference, so the vector must outlive the Reply.
    const std::vector<std::uint8_t> &m_bytes;
    std::size_t m_dataEnd;
};

FieldWrite text(std::string_view control, std::string t)
{
    return FieldWrite { control, false, std::move(t), -1 };
}

FieldWrite select(std::string_view control, int position)
{
    return FieldWrite { control, true, {}, position };
}

std::string withTenths(int tenths, bool alwaysFraction)
{
    // Held as int, so -32768 has the magnitude 32768 without overflow.
    const int magnitude = std::abs(tenths);
    // The sign is written separately because -5 / 10 is 0 and would lose it; -5 gives "-0.5".
    std::string out = tenths < 0 ? "-" : "";
    out += std::to_string(magnitude / 10);
    if (alwaysFraction || magnitude % 10 != 0) {
        out += '.';
        out += char('0' + magnitude % 10);
    }
    return out;
}

} // namespace

std::string TemperatureText(std::int16_t tenths)
{
    if (tenths == regmap::SensorError)
        return QT_TRANSLATE_NOOP("protocol", "错误");
    return withTenths(tenths, true);
}

std::string TenthsText(std::int16_t tenths)
{
    // No sensor error here: -2048 reads "-204.8".
    return withTenths(tenths, false);
}

bool IsExceptionReply(const std::vector<std::uint8_t> &reply)
{
    return Reply(reply).has(1) && (reply[1] & 0x80) != 0;
}

bool AnswersRequest(const std::vector<std::uint8_t> &request,
                    const std::vector<std::uint8_t> &reply)
{
    constexpr std::size_t RequestSize = 8; // address, function, 2 register, 2 count or value, CRC
    // Checked before the fixed indexes below are read.
    if (request.size() != RequestSize)
        return false;
    const modbus::Request asked { request[0], request[1],
                                  std::uint16_t(request[2] << 8 | request[3]),
                                  std::uint16_t(request[4] << 8 | request[5]) };
    const modbus::Fit fit = modbus::Judge(asked, reply.data(), reply.size(), modbus::Carrier::Rtu);
    return fit == modbus::Fit::Answer || fit == modbus::Fit::Exception;
}

std::vector<FieldWrite> DecodeReply(std::int32_t kind, const std::vector<std::uint8_t> &bytes,
                                    std::int16_t &working)
{
    std::vector<FieldWrite> writes;
    const Request *request = FindReply(kind);
    if (!request || IsExceptionReply(bytes))
        return writes;
    const Reply reply(bytes);
    const std::string_view target = request->target;

    switch (request->decoding) {
    case Decoding::None:
        break;
    case Decoding::Temperature:
        if (reply.word(3, working))
            writes.push_back(text(target, TemperatureText(working)));
        break;
    case Decoding::AllTemperatures:
        // Channel 1 is in bytes 3 and 4, channel 20 in bytes 41 and 42; a short reply still fills
        // the channels it covers.
        for (std::size_t c = 1; c <= TemperatureFields.size(); ++c) {
            if (reply.word(2 * c + 1, working))
                writes.push_back(text(TemperatureFields[c - 1], TemperatureText(working)));
        }
        break;
    case Decoding::Tenths:
        if (reply.word(3, working))
            writes.push_back(text(target, TenthsText(working)));
        break;
    case Decoding::Unsigned:
        // Byte 4 being present implies byte 3 is. Working is left alone.
        if (reply.has(4))
            writes.push_back(text(target, std::to_string(reply.at(3) * 256 + reply.at(4))));
        break;
    case Decoding::LowByte:
        if (reply.has(4))
            writes.push_back(text(target, std::to_string(reply.at(4))));
        break;
    case Decoding::ListPosition:
        if (reply.has(4) && reply.at(4) < ListSize(target))
            writes.push_back(select(target, reply.at(4)));
        break;
    case Decoding::InputType:
        if (reply.has(4)) {
            // Stays 0 when the code is not in the table. Code 16 gives position 2, which a
            // two-item list lacks, so nothing is selected.
            std::uint8_t position = 0;
            regmap::type_to_ListIndex(reply.at(4), position);
            if (position < ListSize(target))
                writes.push_back(select(target, position));
        }
        break;
    }
    return writes;
}

} // namespace protocol
