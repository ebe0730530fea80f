/*
 * Answers Modbus requests on the master side of a pseudo-terminal, whenever the event loop reports
 * bytes there. The bytes gather in m_in until a whole request is present, and each request gets
 * its reply at once. The test must therefore keep its event loop running while a client waits.
 */
#include "StubbornModule.h"

#include "modbus/ModbusFrame.h"
#include "protocol/RegisterMap.h"

#include <unistd.h>

StubbornModule::StubbornModule(PtyPair &pty, QObject *parent)
    : QObject(parent)
    , m_pty(pty)
    , m_notifier(pty.masterFd(), QSocketNotifier::Read)
{
    registers[regmap::StationAddress] = 1;
    registers[regmap::BaudCode] = 5;
    registers[regmap::HardwareId] = 0x2410;
    connect(&m_notifier, &QSocketNotifier::activated, this, &StubbornModule::readMaster);
}

void StubbornModule::readMaster()
{
    std::uint8_t buf[256];
    const ssize_t n = ::read(m_pty.masterFd(), buf, sizeof buf);
    if (n <= 0)
        return;
    m_in.insert(m_in.end(), buf, buf + n);
    // Every request of the client is 8 bytes: station, function, two words, CRC.
    while (m_in.size() >= 8) {
        const std::vector<std::uint8_t> req(m_in.begin(), m_in.begin() + 8);
        // Dropping one byte at a time finds the next request after noise or a damaged frame.
        if (req[0] != 1 || !modbus::CheckCRC(req, 8)) {
            m_in.erase(m_in.begin());
            continue;
        }
        m_in.erase(m_in.begin(), m_in.begin() + 8);
        const quint16 first = quint16(req[2] << 8 | req[3]);
        const quint16 word = quint16(req[4] << 8 | req[5]);
        std::vector<std::uint8_t> reply;
        if (req[1] == 0x03 && word >= 1 && word <= 125) {
            // Two bytes a register: 125 registers make 250, which still fits the count byte.
            reply = { 1, 0x03, std::uint8_t(2 * word) };
            for (quint16 r = first; r < first + word; ++r) {
                const quint16 v = registers.value(r, 0);
                reply.push_back(std::uint8_t(v >> 8));
                reply.push_back(std::uint8_t(v & 0xFF));
            }
        } else if (req[1] == 0x06) {
            ++writes;
            reply = req; // acknowledged, and forgotten
            // Cuts the request's CRC off, since the common code below appends one.
            reply.resize(6);
        } else {
            // Any other request gets exception 01, its function marked with the high bit.
            reply = { 1, std::uint8_t(req[1] | 0x80), 0x01 };
        }
        std::uint8_t lo = 0, hi = 0;
        modbus::GetCRC(reply, std::int16_t(reply.size()), lo, hi);
        reply.push_back(lo);
        reply.push_back(hi);
        m_pty.write(reply);
    }
}
