// The serial library that cComm is written against: exactly the eleven
// operations it uses. Every result is 0 for success unless said otherwise.
// Production uses QtSerialBackend; tests hand cComm a recording fake.
#pragma once

#include <cstdint>

class PComm
{
public:
    virtual ~PComm() = default;

    // sio_read's result for a port that is not open.
    static constexpr std::int32_t NotOpen = -1;

    // 0: the port is open; anything else: it is not.
    virtual std::int32_t sio_open(std::int32_t port) = 0;
    // Releases the port; also called for numbers that are not open.
    virtual std::int32_t sio_close(std::int32_t port) = 0;
    // baud: code 0..19 of BaudTable; mode: parity | data bits | stop bits codes.
    virtual std::int32_t sio_ioctl(std::int32_t port, std::int32_t baud, std::int32_t mode) = 0;
    // mode: 3 hardware flow control, | 12 software flow control; 0 none.
    virtual std::int32_t sio_flowctrl(std::int32_t port, std::int32_t mode) = 0;
    virtual std::int32_t sio_DTR(std::int32_t port, std::int32_t mode) = 0;
    virtual std::int32_t sio_RTS(std::int32_t port, std::int32_t mode) = 0;
    // The port's current rate in bit/s (positive).
    virtual std::int32_t sio_getbaud(std::int32_t port) = 0;
    // Stores the write timeout in force, in ms, in timeout.
    virtual std::int32_t sio_GetWriteTimeouts(std::int32_t port, std::int32_t &timeout) = 0;
    virtual std::int32_t sio_SetWriteTimeouts(std::int32_t port, std::int32_t timeout) = 0;
    // Writes len bytes; returns within the write timeout in force.
    virtual std::int32_t sio_write(std::int32_t port, const std::uint8_t *buf, std::int32_t len)
            = 0;
    // Never blocks: copies up to len received bytes and returns their number;
    // 0 or less means nothing was read (always so for a port that is not open).
    // NotOpen says the port is not open (any more): a port that was open then
    // lost its device (adapter pulled, far end of a pseudo-terminal gone).
    virtual std::int32_t sio_read(std::int32_t port, std::uint8_t *buf, std::int32_t len) = 0;
};
