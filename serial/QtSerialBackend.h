// The serial library of the tool, on QSerialPort: the eleven sio_ operations,
// with port numbers mapped to devices by DeviceForPort. One QSerialPort per open
// port number. Everything runs on the thread that created the object.
#pragma once

#include "serial/PComm.h"

#include <cstdint>
#include <map>
#include <memory>

class QSerialPort;

class QtSerialBackend : public PComm
{
public:
    // Results other than 0 (success).
    enum Error : std::int32_t {
        NoDevice = NotOpen, // the number has no device, or the port is not open here
                            // (any more: its device went away)
        BadArgument = -2, // a baud code, line mode, flow-control word or length it does not take
        DeviceError = -3, // the device refused to open or to take a setting, or failed
        Busy = -4, // the number is already open through this object
    };

    // Write timeout of a freshly opened port, until sio_SetWriteTimeouts.
    static constexpr std::int32_t DefaultWriteTimeout = 500;

    // Received bytes held per port until sio_read takes them: one receive buffer
    // of the serial object, which keeps no more of one burst. Bytes that arrive
    // faster than the reader takes them (a flood: a reader that takes 1024 bytes
    // per 50 ms poll drains 20 KB/s, and a pseudo-terminal, a USB CDC-ACM device
    // or a network-bridged port can deliver far more) would otherwise pile up
    // without limit, and the answers to later requests would queue behind them.
    // When more than this is waiting, everything waiting is dropped, and so is
    // everything arriving until the line has been quiet for FloodQuietMs; a
    // request sent meanwhile gets no answer, one sent after it is answered as usual.
    static constexpr std::int64_t HeldBytesLimit = 20480;
    static constexpr int FloodQuietMs = 100;

    QtSerialBackend();
    ~QtSerialBackend() override;
    QtSerialBackend(const QtSerialBackend &) = delete;
    QtSerialBackend &operator=(const QtSerialBackend &) = delete;

    std::int32_t sio_open(std::int32_t port) override;
    std::int32_t sio_close(std::int32_t port) override;
    std::int32_t sio_ioctl(std::int32_t port, std::int32_t baud, std::int32_t mode) override;
    std::int32_t sio_flowctrl(std::int32_t port, std::int32_t mode) override;
    std::int32_t sio_DTR(std::int32_t port, std::int32_t mode) override;
    std::int32_t sio_RTS(std::int32_t port, std::int32_t mode) override;
    std::int32_t sio_getbaud(std::int32_t port) override;
    std::int32_t sio_GetWriteTimeouts(std::int32_t port, std::int32_t &timeout) override;
    std::int32_t sio_SetWriteTimeouts(std::int32_t port, std::int32_t timeout) override;
    std::int32_t sio_write(std::int32_t port, const std::uint8_t *buf, std::int32_t len) override;
    std::int32_t sio_read(std::int32_t port, std::uint8_t *buf, std::int32_t len) override;

    // True while the number is open here and its device has not gone away.
    bool isOpen(std::int32_t port) const;
    // Received bytes held for the port now (0 when it is not open), and the bytes
    // dropped since it was opened because they came faster than they were read.
    std::int64_t heldBytes(std::int32_t port) const;
    // The most received bytes held at once since the port was opened, counted
    // before a flood's bytes are dropped.
    std::int64_t peakHeldBytes(std::int32_t port) const;
    std::int64_t droppedBytes(std::int32_t port) const;
    // True while received bytes are being dropped until the line is quiet.
    bool flooded(std::int32_t port) const;

private:
    struct Channel;

    // The channel of an open port whose device is still there, or nullptr. A
    // channel whose device went away is closed here.
    Channel *usable(std::int32_t port);
    std::int32_t setModemLine(std::int32_t port, bool dtr, std::int32_t mode);

    std::map<std::int32_t, std::unique_ptr<Channel>> m_channels;
};
