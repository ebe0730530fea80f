// Implements client/base/LineSettings.h: how the module client reaches a module.
#include "client/base/LineSettings.h"

#include "client/base/Items.h"
#include "protocol/RegisterMap.h"
#include "serial/Global.h"
#include "serial/PortMap.h"
#include "serial/SerialDevice.h"

#include <algorithm>
#include <cmath>

namespace client {

namespace {

// The longest exchange of the module: a read request and the reply to a read of
// all 20 temperatures.
constexpr int RequestBytes = 8;
constexpr int LongestReplyBytes = 5 + 2 * regmap::Channels;
// The module's turnaround and the PC's scheduling on a busy machine.
constexpr int TimeoutMarginMs = 100;

// The number of "COMn" (any case, one to three digits), or -1 for any other name.
// Read by hand: a regular expression costs a one-shot command its compilation.
int ComNumber(const QString &name)
{
    // Four to six characters leave one to three digits after the prefix, so the number built below
    // stays within 999 and cannot overflow.
    if (name.size() < 4 || name.size() > 6 || !name.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        return -1;
    int n = 0;
    for (qsizetype i = 3; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        n = n * 10 + (c - u'0');
    }
    return n;
}

} // namespace

QString ResolveDevice(const QString &port)
{
    const QString name = port.trimmed();
    // COM0 is a number too, hence the test against 0. A name such as "COM1234" gives -1 and goes
    // on as a device path.
    if (const int n = ComNumber(name); n >= 0)
        return DeviceForPort(n);
    return DevicePath(name);
}

int CharacterBits(Parity parity, int stopBits)
{
    // 8N1 gives 1 + 8 + 0 + 1 = 10 bits, 8E2 gives 1 + 8 + 1 + 2 = 12.
    return 1 + 8 + (parity == Parity::None ? 0 : 1) + stopBits;
}

double CharacterTimeUs(qint32 baud, Parity parity, int stopBits)
{
    // Keeps a rate of 0 from dividing by zero; the default timeout then comes to the 1750 us
    // floor, rounded up to 2 ms, plus the margin.
    if (baud <= 0)
        return 0;
    // The factor 1e6 makes the division a floating one: 10 bits at 9600 bit/s take 1041.67 us, not
    // 1041.
    return CharacterBits(parity, stopBits) * 1e6 / baud;
}

double InterFrameDelayUs(qint32 baud, Parity parity, int stopBits)
{
    return InterFrameDelayUs(CharacterTimeUs(baud, parity, stopBits));
}

double InterFrameDelayUs(double characterUs)
{
    // For 10-bit characters, 9600 bit/s gives about 3646 us and 19200 about 1823 us, both above
    // the floor; 38400 would give 911 us, so 1750 holds.
    return std::max(3.5 * characterUs, 1750.0);
}

int DefaultTimeoutMs(qint32 baud, Parity parity, int stopBits)
{
    // At 9600 bit/s and 8N1: 53 characters take about 55208 us and the silence 3646 us, 58854 us
    // together. That rounds up to 59 ms, and the margin makes it 159 ms.
    const double lineUs
            = (RequestBytes + LongestReplyBytes) * CharacterTimeUs(baud, parity, stopBits)
            + InterFrameDelayUs(baud, parity, stopBits);
    return static_cast<int>(std::ceil(lineUs / 1000)) + TimeoutMarginMs;
}

int EffectiveTimeoutMs(const LineSettings &settings)
{
    // A negative timeout counts as not set, just as 0 does.
    if (settings.timeoutMs > 0)
        return settings.timeoutMs;
    return DefaultTimeoutMs(settings.baud, settings.parity, settings.stopBits);
}

QString FormatText(Format format)
{
    const char parity = format.parity == Parity::None ? 'N'
            : format.parity == Parity::Odd            ? 'O'
                                                      : 'E';
    return QStringLiteral("8%1%2").arg(QString(QLatin1Char(parity)),
                                       QString::number(format.stopBits));
}

QString FormatText(const LineSettings &settings)
{
    return FormatText(Format { settings.parity, settings.stopBits });
}

std::optional<Format> ParseFormat(const QString &text)
{
    const QString t = text.trimmed().toUpper();
    // The length is tested first, so the three index accesses below stay inside the text.
    if (t.size() != 3 || t[0] != QLatin1Char('8'))
        return std::nullopt;
    Format f;
    switch (t[1].unicode()) {
    case 'N':
        f.parity = Parity::None;
        break;
    case 'O':
        f.parity = Parity::Odd;
        break;
    case 'E':
        f.parity = Parity::Even;
        break;
    default:
        return std::nullopt;
    }
    if (t[2] == QLatin1Char('1'))
        f.stopBits = 1;
    else if (t[2] == QLatin1Char('2'))
        f.stopBits = 2;
    else
        return std::nullopt;
    return f;
}

std::optional<Parity> ParseParity(const QString &text)
{
    // An unknown word must end as nullopt here: ParityOfCode has no failure of its own and would
    // turn a stray code into Parity::None.
    if (const auto code = CodeOf(Item::Parity, text))
        return ParityOfCode(*code);
    return std::nullopt;
}

QString ParityName(Parity parity)
{
    return FormatValue(Item::Parity, ParityCode(parity));
}

Parity ParityOfCode(quint16 code)
{
    return code == 1 ? Parity::Odd : code == 2 ? Parity::Even : Parity::None;
}

quint16 ParityCode(Parity parity)
{
    return parity == Parity::Odd ? 1 : parity == Parity::Even ? 2 : 0;
}

QList<qint32> ModuleBaudRates()
{
    return QList<qint32>(regmap::ModuleBaudRates.begin(), regmap::ModuleBaudRates.end());
}

bool MainWindowOpensRate(qint32 baud)
{
    // Code 0 still counts as a rate the table has; only a negative one means no.
    return Global::BaudToCode(baud) >= 0;
}

} // namespace client
