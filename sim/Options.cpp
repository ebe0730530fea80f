#include "Options.h"

#include <algorithm>
#include <charconv>

namespace sim {

std::optional<std::int64_t> parseNumber(std::string_view text)
{
    int base = 10;
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return negative ? -value : value;
}

std::string usage()
{
    return R"(Usage: tqm2410-sim [options]
Acts as a TQM2410 temperature module (Modbus RTU slave) on a serial line.
Without --device it creates a pseudo-terminal and prints its path on stdout,
one line, once the link (if any) exists.

Line:
  --device PATH            serve on this serial device instead of a pseudo-terminal
  --link PATH              make PATH a symlink to the pseudo-terminal (removed at exit)
  --ignore-line-settings   answer whatever speed and stop bits the far end of the
                           pseudo-terminal has set (by default frames sent at other
                           settings than the module's are ignored, as a module at the
                           wrong rate would; a pseudo-terminal shows no parity, so
                           parity is never checked there)
Module (a new module is station 1, 9600 bit/s, 8 data bits, no parity, 1 stop bit):
  --address N              station address, 1 to 247
  --baud N                 300 600 1200 2400 4800 9600 19200 38400 43000 56000 57600 115200
  --parity none|odd|even
  --stop-bits 1|2
  --state FILE             keep address, serial settings, input types, offsets and
                           error output values in FILE between runs; the options
                           above win over the file; a damaged file gives the defaults
  --seed N                 seed of the temperature drift (default 1)
  --hardware-id N          value of register 0x0021 (default derived from the seed)
  --failed-channel N       channel N (1 to 20) reads -2048; repeatable
  --freeze                 temperatures stand still
Faults:
  --delay-ms N             answer N ms late
  --corrupt-crc            answer with a CRC that does not fit
  --silent                 answer nothing
  --exception CODE         answer every request with exception CODE (0: off)
Other:
  --log                    print every request and reply in hex on stderr
  -h, --help

Commands on stdin, one a line, each answered by one line on stdout
("ok ..." or "error: ..."):
  delay MS | corrupt on|off | silent on|off | exception CODE
  fail N | repair N | freeze on|off | log on|off
  get REG        the value register REG (0x001E or 30) reads, e.g. "0x001E 1"
  status         settings in force, pending settings and faults
  quit
End of stdin is not a quit. SIGINT, SIGTERM and SIGHUP end the simulator cleanly
(the link is removed).

Writes of the station address, baud code, stop bits and parity take effect at
the next restart (0x55AA written to register 0x0025); reads return the value
written. Requests to station address 0 are answered like those to the
module's own address, with the module's own address in the reply.
)";
}

ParsedOptions parseOptions(const std::vector<std::string> &args)
{
    ParsedOptions result;
    Config c;
    const auto error = [&](std::string message) {
        result.error = std::move(message);
        return result;
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        const auto value = [&]() -> std::optional<std::string> {
            if (inlineValue)
                return inlineValue;
            if (i + 1 < args.size())
                return args[++i];
            return std::nullopt;
        };
        const auto number = [&](std::int64_t lo, std::int64_t hi) -> std::optional<std::int64_t> {
            const auto text = value();
            if (!text)
                return std::nullopt;
            const auto n = parseNumber(*text);
            if (!n || *n < lo || *n > hi)
                return std::nullopt;
            return n;
        };
        const auto flag = [&](bool &target) {
            if (inlineValue)
                return false;
            target = true;
            return true;
        };

        if (name == "-h" || name == "--help") {
            result.help = true;
            return result;
        } else if (name == "--device" || name == "--link" || name == "--state") {
            const auto text = value();
            if (!text || text->empty())
                return error(name + " needs a path");
            (name == "--device" ? c.device : name == "--link" ? c.link : c.statePath) = *text;
        } else if (name == "--address") {
            const auto n = number(1, 247);
            if (!n)
                return error("--address needs a station address from 1 to 247");
            c.address = static_cast<std::uint8_t>(*n);
        } else if (name == "--baud") {
            const auto n = number(1, 1000000);
            const auto &rates = regmap::ModuleBaudRates;
            const auto it = n ? std::find(rates.begin(), rates.end(), *n) : rates.end();
            if (it == rates.end())
                return error("--baud needs one of the module's rates (see --help)");
            c.baudCode = static_cast<std::uint8_t>(it - rates.begin());
        } else if (name == "--parity") {
            const auto text = value();
            if (text == "none")
                c.parity = 0;
            else if (text == "odd")
                c.parity = 1;
            else if (text == "even")
                c.parity = 2;
            else
                return error("--parity needs none, odd or even");
        } else if (name == "--stop-bits") {
            const auto text = value();
            if (text == "1")
                c.stopBits = 0;
            else if (text == "2")
                c.stopBits = 2;
            else
                return error("--stop-bits needs 1 or 2");
        } else if (name == "--seed") {
            const auto n = number(0, INT64_MAX);
            if (!n)
                return error("--seed needs a whole number");
            c.seed = static_cast<std::uint64_t>(*n);
        } else if (name == "--hardware-id") {
            const auto n = number(0, 0xFFFF);
            if (!n)
                return error("--hardware-id needs a number from 0 to 65535");
            c.hardwareId = static_cast<std::uint16_t>(*n);
        } else if (name == "--failed-channel") {
            const auto n = number(1, regmap::Channels);
            if (!n)
                return error("--failed-channel needs a channel from 1 to 20");
            c.failedChannels.push_back(static_cast<int>(*n));
        } else if (name == "--delay-ms") {
            const auto n = number(0, 600000);
            if (!n)
                return error("--delay-ms needs a number of milliseconds");
            c.faults.delayMs = static_cast<int>(*n);
        } else if (name == "--exception") {
            const auto n = number(0, 255);
            if (!n)
                return error("--exception needs a code from 0 to 255");
            c.faults.exception = static_cast<int>(*n);
        } else if (name == "--corrupt-crc") {
            if (!flag(c.faults.corruptCrc))
                return error(name + " takes no value");
        } else if (name == "--silent") {
            if (!flag(c.faults.silent))
                return error(name + " takes no value");
        } else if (name == "--ignore-line-settings") {
            if (!flag(c.ignoreLineSettings))
                return error(name + " takes no value");
        } else if (name == "--freeze") {
            if (!flag(c.freeze))
                return error(name + " takes no value");
        } else if (name == "--log") {
            if (!flag(c.log))
                return error(name + " takes no value");
        } else {
            return error("unknown option " + name);
        }
    }
    if (!c.device.empty() && !c.link.empty())
        return error("--link is for the pseudo-terminal; it cannot go with --device");
    result.config = std::move(c);
    return result;
}

} // namespace sim
