// The baud table: the code the serial library takes for each rate is its position.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace Global {

inline constexpr int BaudTableSize = 20;

struct BaudEntry
{
    std::string Rate; // decimal text, compared after conversion
    std::int16_t Code;
};

// Filled by InitSerialTables; empty texts before that.
extern std::array<BaudEntry, BaudTableSize> BaudTable;

// Fills BaudTable once per process; later calls return at once.
void InitSerialTables();

// The code of an exact rate (9600 -> 12), or -1 when the rate is not in the table.
std::int32_t BaudToCode(std::int32_t rate);

// The rate in bit/s of a code 0..19, or 0 for any other code.
std::int32_t CodeToBaud(std::int32_t code);

} // namespace Global
