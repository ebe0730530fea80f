// Request composition from any inputs the window can hand it: a request is
// refused, or it is an 8-byte sealed frame of the row's function, to the typed
// station address, at the row's register (plus the channel), with the row's count
// or the value typed.
#include "modbus/ModbusFrame.h"
#include "protocol/Catalogue.h"
#include "protocol/RegisterMap.h"

#include <cstdint>
#include <cstdlib>
#include <string>

// Turns fuzzer bytes into one catalogue row and a set of typed inputs, composes the request and
// aborts when the result breaks a rule. The first four bytes pick the row, channel, list position
// and decimal point; the rest is split into address text and value text. Refusals are settled
// first, so the later checks can insist on a sealed frame and compare its fields with values
// worked out again from the same inputs.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 4)
        return 0;
    const auto rows = protocol::Catalogue();
    const protocol::Request &row = rows[data[0] % rows.size()];
    const int channel = int(data[1] % 22) - 1; // -1 (none) .. 20 (beyond CH20)
    const int position = int(data[2] % 18) - 1;
    const std::string_view decimalPoint = (data[3] & 1) ? "," : ".";
    const std::string rest(reinterpret_cast<const char *>(data + 4), size - 4);
    // Without a zero byte cut is npos: the address takes all the text and the value stays empty.
    // The test below is needed because npos + 1 wraps to 0 and would hand over the whole text
    // again as the value.
    const std::size_t cut = rest.find('\0');
    const std::string address = rest.substr(0, cut);
    const std::string value = cut == std::string::npos ? std::string() : rest.substr(cut + 1);

    protocol::RequestInputs in;
    in.address = address;
    in.channel = channel;
    in.valueText = value;
    in.valuePosition = position;
    in.decimalPoint = decimalPoint;
    const protocol::Composition c = protocol::Compose(row, in);

    const bool channelOk = channel >= 0 && channel < regmap::Channels;
    // The missing channel must be the refusal reported even when the address or value is bad too.
    if (row.perChannel && !channelOk) {
        if (c.refusal != protocol::Refusal::NoChannel || !c.text.empty())
            std::abort();
        return 0;
    }
    if (c.refusal != protocol::Refusal::None) {
        if (!c.text.empty() || c.message.empty())
            std::abort();
        return 0;
    }

    const auto typedAddress = protocol::ParseRounded(address, 0, decimalPoint);
    if (!typedAddress || *typedAddress < 0 || *typedAddress > 255)
        std::abort();
    const auto frame = modbus::SealFrame(c.text);
    if (!frame || frame->size() != 8 || !modbus::CheckCRC(*frame, 8))
        std::abort();
    const modbus::Bytes &f = *frame;
    if (f[0] != *typedAddress || f[1] != row.function)
        std::abort();
    const unsigned reg = unsigned(f[2]) << 8 | f[3];
    if (reg != row.registerNumber + unsigned(row.perChannel ? channel : 0))
        std::abort();
    const unsigned word = unsigned(f[4]) << 8 | f[5];
    if (row.function == 0x03 && word != row.count)
        std::abort();
    if (row.value == protocol::ValueSource::Tenths) {
        const auto tenths = protocol::ParseRounded(value, 1, decimalPoint);
        // The cast restores the sign: a word of 0xFFCE compares as -50, not as 65486.
        if (!tenths || std::int16_t(word) != *tenths)
            std::abort();
    }
    if (row.value == protocol::ValueSource::StationAddress) {
        const auto n = protocol::ParseRounded(value, 0, decimalPoint);
        if (!n || word != *n)
            std::abort();
    }
    if (row.value == protocol::ValueSource::RestartConfirmation
        && word != regmap::RestartConfirmation)
        std::abort();
    return 0;
}
