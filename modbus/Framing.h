// The one rule of Modbus framing for every master of the tool: how long a frame
// is from its first bytes, and whether a frame answers a request. The same for
// a serial line (RTU: station, PDU, CRC) and for Modbus TCP (the MBAP payload:
// unit id and PDU), as the station and the PDU are the same in both.
#pragma once

#include <cstddef>
#include <cstdint>

namespace modbus {

enum class Carrier {
    Rtu, // station, PDU, CRC low and high byte
    Tcp, // the unit id and PDU after the MBAP header's length field
};

enum class Direction {
    Request, // as a module reads it
    Reply, // as the master reads it
};

// One request of the master: a read of holding (0x03) or input (0x04)
// registers, a write of one register (0x06) or of several (0x10).
struct Request
{
    std::uint8_t station = 1; // 0: any station's answer is taken, the module answers with its own
    std::uint8_t function = 0x03;
    std::uint16_t address = 0; // the first register
    std::uint16_t value = 1; // 0x03, 0x04, 0x10: how many registers; 0x06: the value written
};

// Results of FrameLength besides a length.
constexpr int NeedMore = 0; // too few bytes to tell
constexpr int NoFrame = -1; // a function whose frames this rule does not know

// The whole length of the frame that begins with these bytes (CRC included
// on RTU), or NeedMore, or NoFrame.
int FrameLength(const std::uint8_t *bytes, std::size_t size, Direction direction, Carrier carrier);

// The length of the request's answer (not its exception).
int AnswerLength(const Request &request, Carrier carrier);

// A station a module can have: 1 to 247.
bool IsStation(std::uint8_t station);
// The frame's station is the one asked; for a request to address 0, any (the
// module answers with its own; a gateway copies the unit id 0).
bool StationFits(const Request &request, std::uint8_t station);

enum class Fit {
    Answer, // the request's answer
    Exception, // the request's exception reply
    Short, // too few bytes for its shape
    Crc, // RTU: the CRC does not fit
    OtherStation,
    OtherFunction,
    OtherLength, // the request's function, but not its answer's length or byte count
    OtherEcho, // a write's echo of another register, value or count
};

// Whether the frame, exactly these bytes, answers the request. On RTU the CRC
// is judged first: a frame whose CRC does not fit says nothing of its station.
Fit Judge(const Request &request, const std::uint8_t *frame, std::size_t size, Carrier carrier);

// The bytes are the start of the request's answer or exception, its rest still
// to come (none is the start of any frame).
bool BeginsAnswer(const Request &request, const std::uint8_t *bytes, std::size_t size,
                  Carrier carrier);

} // namespace modbus
