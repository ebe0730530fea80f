// Decoding of a verified reply by the RequestKind in force, into writes of the
// window's fields. Plain C++ (no Qt); texts use "." as the decimal separator and
// the window's edge swaps in the user's own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace protocol {

struct FieldWrite
{
    std::string_view control;
    bool selects = false; // true: select position; false: set text
    std::string text;
    int position = -1;

    bool operator==(const FieldWrite &) const = default;
};

// "0.0" format of a value in tenths (25.0, -0.5, 3276.7); "错误" for the sensor
// error value -2048.
std::string TemperatureText(std::int16_t tenths);
// Shortest decimal text of a value in tenths (1, 0, -12, 0.5, -12.8).
std::string TenthsText(std::int16_t tenths);

// True for a Modbus exception reply: function code with its high bit set.
bool IsExceptionReply(const std::vector<std::uint8_t> &reply);

// Whether reply (CRC included) answers request (a sealed frame of function 03
// or 06), by the one framing rule (modbus/Framing.h): the request's station
// address, or any station for a request to the broadcast address 0; the
// request's function code or its exception; the length that answer has (a read
// of n registers: 5 + 2n bytes with byte count 2n; a write: its 8-byte echo; an
// exception: 5 bytes); and a write's echo of the register and value written.
bool AnswersRequest(const std::vector<std::uint8_t> &request,
                    const std::vector<std::uint8_t> &reply);

// The field writes for reply, whose last two bytes are its CRC (already checked).
// working is the value kept between replies: each 16-bit decode takes its high
// byte from one reply byte and its low byte from the next.
//
// Only data bytes count, never the CRC: a field whose bytes are missing is not
// written (the working value still takes the bytes that are there). An exception
// reply writes nothing and leaves working alone. A list position that the list
// does not have is not selected; an input type code outside the table selects
// position 0.
std::vector<FieldWrite> DecodeReply(std::int32_t kind, const std::vector<std::uint8_t> &reply,
                                    std::int16_t &working);

} // namespace protocol
