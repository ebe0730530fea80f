// A bare libmodbus TCP client: the yardstick for our Modbus TCP link.
#pragma once

#include <string>

// Connects to host:port and reads the 20 temperature registers of unit `unit`
// `count` times back to back; the mean time of one read in microseconds, or a
// negative value when a read fails (error says why).
double LibmodbusReadAllUs(const std::string &host, int port, int unit, int count,
                          std::string *error);
