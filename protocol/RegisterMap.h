// The TQM2410's registers as the tool uses them, shared with the module simulator.
// Every register holds 16 bits, high byte first on the wire.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace regmap {

inline constexpr int Channels = 20;

inline constexpr std::uint16_t StationAddress = 0x001E;
inline constexpr std::uint16_t BaudCode = 0x001F; // position in ModuleBaudRates
inline constexpr std::uint16_t DeviceTemperature = 0x0020; // signed tenths
inline constexpr std::uint16_t HardwareId = 0x0021;
inline constexpr std::uint16_t StopBits = 0x0022; // 0 "1.0", 1 "1.5", 2 "2.0"
inline constexpr std::uint16_t Parity = 0x0023; // 0 none, 1 odd, 2 even
inline constexpr std::uint16_t Restart = 0x0025;
inline constexpr std::uint16_t Temperature1 = 0x0028; // + channel - 1, signed tenths
inline constexpr std::uint16_t InputType1 = 0x00DC; // + channel - 1, input type code
inline constexpr std::uint16_t Offset1 = 0x02F8; // + channel - 1, signed tenths
inline constexpr std::uint16_t ErrorOutput1 = 0x05DC; // + channel - 1, signed tenths

// Writing this value to Restart makes the module restart.
inline constexpr std::uint16_t RestartConfirmation = 0x55AA;

// A temperature register holding this value means the sensor has failed.
inline constexpr std::int16_t SensorError = -2048;

// The module's own baud rates; register BaudCode holds the position.
inline constexpr std::array<std::int32_t, 12> ModuleBaudRates { 300,   600,   1200,  2400,
                                                                4800,  9600,  19200, 38400,
                                                                43000, 56000, 57600, 115200 };

// Input type codes by position of the input type list; positions 0 and 1 are
// "PT100" and "PT1000", the rest have no entry in the list.
inline constexpr std::array<std::uint8_t, 10> InputTypeCodes {
    0, 1, 16, 17, 18, 19, 20, 21, 22, 23
};

// outData keeps its value for a position or code the table does not hold.
inline void ListIndex_to_type(std::uint8_t intype, std::uint8_t &outData)
{
    if (intype < InputTypeCodes.size())
        outData = InputTypeCodes[intype];
}

inline void type_to_ListIndex(std::uint8_t intype, std::uint8_t &outData)
{
    for (std::size_t i = 0; i < InputTypeCodes.size(); ++i) {
        if (InputTypeCodes[i] == intype) {
            outData = static_cast<std::uint8_t>(i);
            return;
        }
    }
}

} // namespace regmap
