// The one rule of Modbus framing (see Framing.h).
#include "modbus/Framing.h"

#include "modbus/ModbusFrame.h"

#include <limits>

namespace modbus {

namespace {

// Works out how long a Modbus frame is and whether a reply answers a given request, with or
// without the two CRC bytes, depending on the carrier. FrameLength needs only the bytes received
// so far, while AnswerLength derives the expected size from the request. Judge classifies a
// received frame, and BeginsAnswer tells whether an unfinished run of bytes can still grow into an
// answer; both rest on AnswerLength and the same station rule.
int crcBytes(Carrier carrier)
{
    return carrier == Carrier::Rtu ? 2 : 0;
}

bool isRead(std::uint8_t function)
{
    return function >= 0x01 && function <= 0x04;
}

bool isWrite(std::uint8_t function)
{
    return function == 0x05 || function == 0x06 || function == 0x0F || function == 0x10;
}

std::uint16_t wordAt(const std::uint8_t *b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

bool crcFits(const std::uint8_t *frame, std::size_t size)
{
    // CheckCRC takes a signed 16-bit length, so a size above 32767 would not survive the cast
    // below.
    if (size > std::size_t(std::numeric_limits<std::int16_t>::max()))
        return false;
    return CheckCRC(Bytes(frame, frame + size), static_cast<std::int16_t>(size));
}

} // namespace

int FrameLength(const std::uint8_t *bytes, std::size_t size, Direction direction, Carrier carrier)
{
    if (size < 2)
        return NeedMore;
    const std::uint8_t function = bytes[1];
    const int crc = crcBytes(carrier);
    if (direction == Direction::Reply) {
        if (function & 0x80)
            return 3 + crc;
        // The third byte counts the data bytes: an RTU reply 01 03 04 is 3 + 4 + 2 = 9 bytes long.
        if (isRead(function))
            return size < 3 ? NeedMore : 3 + bytes[2] + crc;
        if (isWrite(function))
            return 6 + crc;
        return NoFrame;
    }
    // These requests carry their data's byte count in the seventh byte, so no length can be given
    // before it arrives.
    if (function == 0x0F || function == 0x10)
        return size < 7 ? NeedMore : 7 + bytes[6] + crc;
    if (function >= 0x01 && function <= 0x06)
        return 6 + crc;
    return NoFrame;
}

int AnswerLength(const Request &request, Carrier carrier)
{
    if (isRead(request.function)) {
        // Coils and inputs come eight to a byte.
        const int data = request.function <= 0x02 ? (request.value + 7) / 8 : 2 * request.value;
        // Ten coils need (10 + 7) / 8 = 2 data bytes, giving 7 bytes on RTU; ten registers need
        // 20, giving 25.
        return 3 + data + crcBytes(carrier);
    }
    if (isWrite(request.function))
        return 6 + crcBytes(carrier);
    return NoFrame;
}

bool IsStation(std::uint8_t station)
{
    return station >= 1 && station <= 247;
}

bool StationFits(const Request &request, std::uint8_t station)
{
    // A request to station 0 accepts a reply from any station.
    return request.station == 0 || station == request.station;
}

// The order decides the verdict: the CRC comes before any field is believed, then station,
// function, length and echo.
Fit Judge(const Request &request, const std::uint8_t *frame, std::size_t size, Carrier carrier)
{
    const std::size_t crc = std::size_t(crcBytes(carrier));
    if (size < 2 + crc)
        return Fit::Short;
    if (carrier == Carrier::Rtu && !crcFits(frame, size))
        return Fit::Crc;
    if (!StationFits(request, frame[0]))
        return Fit::OtherStation;
    const std::uint8_t function = frame[1];
    if (function == (request.function | 0x80)) {
        if (size < 3 + crc)
            return Fit::Short;
        return size == 3 + crc ? Fit::Exception : Fit::OtherLength;
    }
    if (function != request.function)
        return Fit::OtherFunction;
    const int expected = AnswerLength(request, carrier);
    // Must precede the casts to size_t, which would turn a negative result into a huge length.
    if (expected < 0)
        return Fit::OtherFunction; // no answer of this rule's
    if (isRead(function)) {
        if (size < 3 + crc)
            return Fit::Short;
        const int data = expected - 3 - int(crc);
        return size == std::size_t(expected) && frame[2] == data ? Fit::Answer : Fit::OtherLength;
    }
    if (size != std::size_t(expected))
        return size < std::size_t(expected) ? Fit::Short : Fit::OtherLength;
    // 0x06 echoes register and value, 0x10 register and count.
    if (wordAt(frame, 2) != request.address || wordAt(frame, 4) != request.value)
        return Fit::OtherEcho;
    return Fit::Answer;
}

// A complete answer gives false as well, since only a prefix that still lacks bytes counts.
bool BeginsAnswer(const Request &request, const std::uint8_t *bytes, std::size_t size,
                  Carrier carrier)
{
    if (size == 0 || !StationFits(request, bytes[0]))
        return false;
    if (size == 1)
        return true;
    const std::size_t crc = std::size_t(crcBytes(carrier));
    const std::uint8_t function = bytes[1];
    if (function == (request.function | 0x80))
        return size < 3 + crc;
    if (function != request.function)
        return false;
    const int expected = AnswerLength(request, carrier);
    if (expected < 0 || size >= std::size_t(expected))
        return false;
    // For a read of two registers the third byte must be 4; until it has arrived, station and
    // function are enough.
    return !isRead(function) || size < 3 || bytes[2] == expected - 3 - int(crc);
}

} // namespace modbus
