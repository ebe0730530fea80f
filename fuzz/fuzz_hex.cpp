// Hex text and number lists: whatever the text, a conversion either fails or
// gives bytes whose own text converts back to the same bytes.
#include "modbus/ModbusFrame.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);

    if (const auto bytes = modbus::GetByteArrForHexString(text, " ")) {
        if (bytes->empty())
            std::abort(); // a success always holds a byte
        const std::string canonical = modbus::GetHEXString(*bytes);
        if (canonical.size() != bytes->size() * 3 - 1)
            std::abort();
        for (char c : canonical) {
            if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == ' '))
                std::abort();
        }
        if (modbus::GetByteArrForHexString(canonical, " ") != bytes)
            std::abort();
        const auto sealed = modbus::SealFrame(canonical);
        if (!sealed || sealed->size() != bytes->size() + 2)
            std::abort();
        if (sealed->size() >= 3 && sealed->size() <= 32767
            && !modbus::CheckCRC(*sealed, std::int16_t(sealed->size())))
            std::abort();
    }

    // The bytes themselves as a frame's bytes: their text always converts back.
    const modbus::Bytes raw(data, data + size);
    if (!raw.empty() && modbus::GetByteArrForHexString(modbus::GetHEXString(raw), " ") != raw)
        std::abort();

    if (const auto numbers = modbus::initArr_Long(text)) {
        std::string joined;
        for (std::size_t i = 0; i < numbers->size(); ++i)
            joined += (i ? "," : "") + std::to_string((*numbers)[i]);
        if (modbus::initArr_Long(joined) != numbers)
            std::abort();
    }
    return 0;
}
