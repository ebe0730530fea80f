/*
 * Times blocking libmodbus reads over one TCP connection, after 20 untimed reads whose results are
 * ignored.
 */
#include "LibmodbusClient.h"

#include <modbus.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

double LibmodbusReadAllUs(const std::string &host, int port, int unit, int count,
                          std::string *error)
{
    modbus_t *ctx = modbus_new_tcp(host.c_str(), port);
    // The error text is taken before modbus_free, which could change errno; ctx is null if
    // modbus_new_tcp itself failed.
    if (!ctx || modbus_connect(ctx) != 0) {
        *error = modbus_strerror(errno);
        if (ctx)
            modbus_free(ctx);
        return -1;
    }
    modbus_set_slave(ctx, unit);
    modbus_set_response_timeout(ctx, 1, 0);
    std::uint16_t registers[20];
    double result = -1;
    for (int i = 0; i < 20; ++i) // warm up
        modbus_read_registers(ctx, 0x0028, 20, registers);
    const auto start = std::chrono::steady_clock::now();
    int i = 0;
    for (; i < count; ++i) {
        if (modbus_read_registers(ctx, 0x0028, 20, registers) != 20) {
            *error = modbus_strerror(errno);
            break;
        }
    }
    // A failed read breaks out with i below count, so failing at i = 3 of 1000 leaves result at
    // -1.
    if (i == count)
        result = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                         .count()
                / count;
    modbus_close(ctx);
    modbus_free(ctx);
    return result;
}
