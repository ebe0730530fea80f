// The frame check against a plain bitwise CRC-16/MODBUS: the same verdict for
// any bytes and any length, a sealed frame always fits, and any one flipped bit
// never does.
#include "modbus/ModbusFrame.h"

#include <cstdint>
#include <cstdlib>

namespace {

std::uint16_t referenceCrc(const std::uint8_t *p, std::size_t n)
{
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ 0xA001) : std::uint16_t(crc >> 1);
    }
    return crc;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes choose the length handed to the check.
    const auto nums = static_cast<std::int16_t>(data[0] | (data[1] << 8));
    const modbus::Bytes frame(data + 2, data + size);

    bool expected = false;
    if (nums >= 3 && std::size_t(nums) <= frame.size()) {
        const std::uint16_t crc = referenceCrc(frame.data(), std::size_t(nums) - 2);
        expected = frame[std::size_t(nums) - 2] == (crc & 0xFF)
                && frame[std::size_t(nums) - 1] == (crc >> 8);
    }
    if (modbus::CheckCRC(frame, nums) != expected)
        std::abort();

    std::uint8_t lo = 0, hi = 0;
    modbus::GetCRC(frame, nums, lo, hi);
    const std::size_t covered
            = nums <= 0 ? 0 : std::min<std::size_t>(std::size_t(nums), frame.size());
    const std::uint16_t crc = referenceCrc(frame.data(), covered);
    if (lo != (crc & 0xFF) || hi != (crc >> 8))
        std::abort();

    if (!frame.empty() && frame.size() < 256) {
        modbus::Bytes sealed = *modbus::SealFrame(modbus::GetHEXString(frame));
        const auto n = static_cast<std::int16_t>(sealed.size());
        if (!modbus::CheckCRC(sealed, n))
            std::abort();
        const std::size_t bit = (std::size_t(data[0]) * 8 + data[1]) % (sealed.size() * 8);
        sealed[bit / 8] ^= std::uint8_t(1u << (bit % 8));
        if (modbus::CheckCRC(sealed, n))
            std::abort();
    }
    return 0;
}
