// Frames on the serial line: spaced hex text, the CRC-16 of Modbus RTU and the
// frame check. Plain C++ so that the module simulator and command-line tools can
// share it.
//
// Conversion failures reach the caller as an empty std::optional: a text that
// cannot be converted yields no array at all, never a partly filled one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace modbus {

using Bytes = std::vector<std::uint8_t>;

// CRC-16/MODBUS over the first Nums bytes of Data (fewer if Data is shorter;
// none if Nums is not positive): crcL receives the low byte, crcH the high byte.
void GetCRC(const Bytes &Data, std::int16_t Nums, std::uint8_t &crcL, std::uint8_t &crcH);

// True when the last two of the first Nums bytes are the CRC of the bytes before
// them. Fewer than 3 bytes, or Nums beyond the array, never fit.
bool CheckCRC(const Bytes &Data, std::int16_t Nums);

// "01 03 00 28": two upper-case digits a byte, one space between bytes.
std::string GetHEXString(const Bytes &bData);

// Hex items separated by Delimiter, after trimming spaces at both ends. Fails on
// an empty text, an empty item, an item that is not hexadecimal, an item above
// 0xFF, or an empty delimiter.
std::optional<Bytes> GetByteArrForHexString(std::string_view inHexString,
                                            std::string_view Delimiter);

// Decimal numbers separated by ",". Fails on an empty text or an item that is not
// a 32-bit whole number (spaces around an item are allowed).
std::optional<std::vector<std::int32_t>> initArr_Long(std::string_view sArr);

// Turns a hex text with single spaces into a frame: its bytes, then the CRC low
// byte and high byte.
std::optional<Bytes> SealFrame(std::string_view hexText);

} // namespace modbus
