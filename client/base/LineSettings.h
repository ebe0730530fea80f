// How the module client reaches a module: the port, the line settings and the
// station address, and the timing that follows from them.
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace client {

enum class Parity { None, Odd, Even };

struct LineSettings
{
    QString port; // "COMn" through the port map, or a device path
    qint32 baud = 9600;
    Parity parity = Parity::None;
    int stopBits = 1; // 1 or 2
    int address = 1; // station address of requests
    int timeoutMs = 0; // 0: DefaultTimeoutMs for this rate and format
    int retries = 0; // further attempts after a timeout

    bool operator==(const LineSettings &) const = default;
};

// The device a port stands for: "COMn" (any case) through DeviceForPort, anything
// else is taken as a device path. Empty when a COM number has no device.
QString ResolveDevice(const QString &port);

// Bits of one character on the line: start, 8 data, parity if any, stop bits.
int CharacterBits(Parity parity, int stopBits);
// Microseconds one character takes at this rate.
double CharacterTimeUs(qint32 baud, Parity parity, int stopBits);
// The silence that ends a frame and must separate two frames: 3.5 characters, and
// 1750 us above 19200 bit/s.
double InterFrameDelayUs(qint32 baud, Parity parity, int stopBits);
// The same from one character's time: for characters of 10 to 12 bits, 3.5 of them
// are under 1750 us exactly above 19200 bit/s.
double InterFrameDelayUs(double characterUs);
// The reply timeout when none is set: the time the longest exchange of the module
// (an 8-byte request and a 45-byte reply) needs on the line, plus a margin for the
// module's turnaround and the PC's scheduling.
int DefaultTimeoutMs(qint32 baud, Parity parity, int stopBits);
int EffectiveTimeoutMs(const LineSettings &settings);

// A format such as "8N1", "8E1", "8O1", "8N2" (data bits are always 8).
struct Format
{
    Parity parity = Parity::None;
    int stopBits = 1;
    bool operator==(const Format &) const = default;
};
QString FormatText(Format format);
QString FormatText(const LineSettings &settings);
std::optional<Format> ParseFormat(const QString &text);
// "none", "odd", "even" (any case).
std::optional<Parity> ParseParity(const QString &text);
QString ParityName(Parity parity); // "none", "odd", "even"
// The parity of the module's parity register (0 none, 1 odd, 2 even) and back; a
// code above 2 is none here: whether to refuse it is the caller's rule.
Parity ParityOfCode(quint16 code);
quint16 ParityCode(Parity parity);

// The module's own rates in bit/s (regmap::ModuleBaudRates), in register order.
QList<qint32> ModuleBaudRates();
// Whether the main window's serial object can open a port at this rate: its
// table has no 43000 or 56000.
bool MainWindowOpensRate(qint32 baud);

} // namespace client
