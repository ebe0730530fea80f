// Byte arrays in test failure messages, as spaced hex.
#pragma once

#include "ModbusFrame.h"

#include <QTest>

#include <cstdint>
#include <vector>

namespace QTest {
template<> inline char *toString(const std::vector<std::uint8_t> &bytes)
{
    return qstrdup(("[" + modbus::GetHEXString(bytes) + "]").c_str());
}
} // namespace QTest
