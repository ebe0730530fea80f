/*
 * Converts between line rates in bit/s and the serial library's codes through one table, in which
 * an entry's index is its code. Both lookups fill the table first, so callers need no set-up call.
 */
#include "serial/Global.h"

#include "modbus/ModbusFrame.h"

namespace Global {

std::array<BaudEntry, BaudTableSize> BaudTable;

namespace {
bool tablesReady = false;
}

void InitSerialTables()
{
    if (tablesReady)
        return;
    static constexpr const char *rates[BaudTableSize]
            = { "50",    "75",    "110",    "134",    "150",    "300",   "600",
                "1200",  "1800",  "2400",   "4800",   "7200",   "9600",  "19200",
                "38400", "57600", "115200", "230400", "460800", "921600" };
    for (int i = 0; i < BaudTableSize; ++i)
        BaudTable[std::size_t(i)] = BaudEntry { rates[i], static_cast<std::int16_t>(i) };
    tablesReady = true;
}

std::int32_t BaudToCode(std::int32_t rate)
{
    InitSerialTables();
    for (const auto &entry : BaudTable) {
        // The size test keeps a text that converts to several numbers from matching on its first
        // one.
        const auto value = modbus::initArr_Long(entry.Rate);
        if (value && value->size() == 1 && value->front() == rate)
            return entry.Code;
    }
    return -1;
}

std::int32_t CodeToBaud(std::int32_t code)
{
    InitSerialTables();
    // Checked before indexing: code 19 gives 921600, code 20 gives 0.
    if (code < 0 || code >= BaudTableSize)
        return 0;
    const auto value = modbus::initArr_Long(BaudTable[std::size_t(code)].Rate);
    return value ? value->front() : 0;
}

} // namespace Global
