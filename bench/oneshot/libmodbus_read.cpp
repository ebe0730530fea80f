// The least a one-shot read of the 20 channels can cost as a process: libmodbus
// alone, no Qt (open the port, one request, print, exit). bench_oneshot times
// `tqm2410-cli read` beside it.
//
// Usage: libmodbus_read DEVICE BAUD
#include <modbus.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: libmodbus_read DEVICE BAUD\n");
        return 2;
    }
    modbus_t *ctx = modbus_new_rtu(argv[1], std::atoi(argv[2]), 'N', 8, 1);
    if (!ctx || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "%s: %s\n", argv[1], modbus_strerror(errno));
        return 1;
    }
    modbus_set_response_timeout(ctx, 1, 0);
    std::uint16_t registers[20];
    const int n = modbus_read_registers(ctx, 0x0028, 20, registers);
    if (n != 20) {
        std::fprintf(stderr, "%s\n", modbus_strerror(errno));
        return 1;
    }
    for (int i = 0; i < 20; ++i)
        std::printf("CH%d %.1f\n", i + 1, std::int16_t(registers[i]) / 10.0);
    modbus_close(ctx);
    modbus_free(ctx);
    return 0;
}
