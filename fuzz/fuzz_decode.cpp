// Reply decoding for every request kind, behind the window's gate (the CRC
// fits and the reply answers the request: station, function or its exception,
// length). Oracles: nothing from an exception reply, nothing from a reply too
// short for a field, fields only of the kind's request, and every value
// recomputed from the reply's own bytes: temperatures only from valid replies.
#include "modbus/ModbusFrame.h"
#include "protocol/Catalogue.h"
#include "protocol/Decode.h"
#include "protocol/RegisterMap.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::int16_t word(const Bytes &r, std::size_t hi)
{
    return std::int16_t(std::uint16_t(r[hi] << 8 | r[hi + 1]));
}

// What the window does with a reply: decode only what passes the gate.
std::vector<protocol::FieldWrite> received(std::int32_t kind, const Bytes &request,
                                           const Bytes &reply, std::int16_t &working)
{
    if (reply.size() < 2 || reply.size() > 32767
        || !modbus::CheckCRC(reply, std::int16_t(reply.size()))
        || !protocol::AnswersRequest(request, reply))
        return {};
    return protocol::DecodeReply(kind, reply, working);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    // The kind: one of the catalogue's read rows, or a kind no row has.
    std::vector<const protocol::Request *> reads;
    for (const protocol::Request &r : protocol::Catalogue()) {
        if (r.function == 0x03)
            reads.push_back(&r);
    }
    const protocol::Request *row = reads[data[0] % reads.size()];
    const std::int32_t kind = (data[1] & 0x80) ? std::int32_t(std::int8_t(data[1])) : row->kind;
    // The request that was sent, to station data[2].
    protocol::RequestInputs in;
    const std::string address = std::to_string(data[2]);
    in.address = address;
    in.channel = 0;
    in.valuePosition = 0;
    const protocol::Composition c = protocol::Compose(*row, in);
    if (c.refusal != protocol::Refusal::None)
        std::abort();
    const Bytes request = *modbus::SealFrame(c.text);

    // The reply: the rest, sealed with a fitting CRC when the first bit says so
    // (so that the decoder's side is reached, not only the gate).
    Bytes reply(data + 3, data + size);
    if ((data[1] & 1) && !reply.empty() && reply.size() < 300)
        reply = *modbus::SealFrame(modbus::GetHEXString(reply));
    const Bytes exact(reply.begin(), reply.end()); // the sanitizer watches its end

    const std::int16_t before = std::int16_t(data[0] * 257);
    std::int16_t working = before;
    const auto writes = received(kind, request, exact, working);

    const bool valid = exact.size() >= 2 && exact.size() <= 32767
            && modbus::CheckCRC(exact, std::int16_t(exact.size()))
            && protocol::AnswersRequest(request, exact);
    if (!valid && (!writes.empty() || working != before))
        std::abort();
    if (protocol::IsExceptionReply(exact) && (!writes.empty() || working != before))
        std::abort();
    const protocol::Request *decoded = protocol::FindReply(kind);
    if (!decoded && !writes.empty())
        std::abort();

    const std::size_t dataEnd = exact.size() >= 2 ? exact.size() - 2 : 0;
    for (const protocol::FieldWrite &w : writes) {
        if (decoded->decoding == protocol::Decoding::AllTemperatures) {
            std::size_t c = 0;
            while (c < protocol::TemperatureFields.size()
                   && protocol::TemperatureFields[c] != w.control)
                ++c;
            if (c == protocol::TemperatureFields.size() || 2 * c + 4 >= dataEnd)
                std::abort();
            if (w.text != protocol::TemperatureText(word(exact, 2 * c + 3)))
                std::abort();
            continue;
        }
        if (w.control != decoded->target)
            std::abort();
        if (dataEnd < 5)
            std::abort(); // every other field needs data bytes 3 and 4
        switch (decoded->decoding) {
        case protocol::Decoding::Temperature:
            if (w.text != protocol::TemperatureText(word(exact, 3)))
                std::abort();
            break;
        case protocol::Decoding::Tenths:
            if (w.text != protocol::TenthsText(word(exact, 3)))
                std::abort();
            break;
        case protocol::Decoding::Unsigned:
            if (w.text != std::to_string(exact[3] * 256 + exact[4]))
                std::abort();
            break;
        case protocol::Decoding::LowByte:
            if (w.text != std::to_string(exact[4]))
                std::abort();
            break;
        case protocol::Decoding::ListPosition:
        case protocol::Decoding::InputType:
            if (!w.selects || w.position < 0 || w.position >= protocol::ListSize(w.control))
                std::abort();
            break;
        default:
            std::abort(); // a request that only logs fills nothing
        }
    }
    return 0;
}
