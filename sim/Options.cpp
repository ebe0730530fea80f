/*
 * Turns the command line into a Config, or into an error message or a help request, and holds the
 * help text. parseOptions walks the arguments once, storing each value as it is checked, and then
 * tests the combinations that no single option can judge. Numbers go through parseNumber, and the
 * socket options through parseListenAddress, which itself uses parseNumber for the port.
 * moduleAddresses works out which modules the options ask for; parseOptions uses it to check the
 * duplicates, and Server::setUpStations uses it again to build the modules. The functions share no
 * state beyond what is passed to them.
 */
#include "sim/Options.h"

#include <algorithm>
#include <charconv>

namespace sim {

// Strips the sign and the 0x prefix by hand, as std::from_chars accepts no prefix, and lets it
// read the remaining digits. "-0x10" gives -16; an empty text, "5 " and " 5" give nothing.
std::optional<std::int64_t> parseNumber(std::string_view text)
{
    int base = 10;
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    // Needs at least one character after the prefix. A bare "0x" stays decimal, where reading
    // stops at the x, so the check for leftover text refuses it.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // std::from_chars would take a minus sign itself, so without this test "--5" would come out as
    // 5 and "0x-5" as -5.
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // A value too large for 64 bits sets ec, and leftover characters leave end short of the text's
    // end. The magnitude is read as a positive number, so the negation below cannot overflow; the
    // price is that the lowest 64-bit value, -9223372036854775808, is refused.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return negative ? -value : value;
}

// Splits the text into host and port views, checks both, and writes the outputs last, so a refused
// text leaves host and port as they were. On success both are set, the host to the default if the
// text names none.
bool parseListenAddress(std::string_view text, std::string &host, std::string &port)
{
    std::string_view h = "127.0.0.1", p = text;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        // The bracket must be followed at once by a colon. The size test comes first, so that
        // text[close + 1] is not read past the end for "[::1]".
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return false;
        // For "[::1]:1502" close is 4: the host is the 3 characters from index 1, "::1", and the
        // port starts at index 6. close is at least 1 here, because index 0 holds the opening
        // bracket.
        h = text.substr(1, close - 1);
        p = text.substr(close + 2);
    } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        // The first and last colon must be the same one. In "::1:1502" they are at 0 and 3, and
        // nothing would tell where the address ends and the port begins.
        if (text.find(':') != colon)
            return false; // an IPv6 address goes in brackets
        // With nothing before the colon, as in ":1502", the default host stays.
        if (colon > 0)
            h = text.substr(0, colon);
        p = text.substr(colon + 1);
    }
    const auto n = parseNumber(p);
    if (h.empty() || !n || *n < 0 || *n > 65535 || p.rfind("0x", 0) == 0)
        return false;
    host = std::string(h);
    // Written back from the number, so the port is in plain decimal whatever the input looked
    // like: "01502" becomes "1502".
    port = std::to_string(*n);
    return true;
}

// A raw string, printed as it stands, line breaks and quotes included; a closing parenthesis
// followed directly by a double quote would end it early. The ranges and defaults in it are
// written out by hand, so a change to the checks in parseOptions or to the defaults in Config has
// to be made here too.
std::string usage()
{
    return R"(Usage: tqm2410-sim [options]
Acts as one or more TQM2410 temperature modules (Modbus RTU slaves) on one
serial line. Without --device it creates a pseudo-terminal and prints its path
on stdout, one line, once the link (if any) exists.

Line:
  --device PATH            serve on this serial device instead of a pseudo-terminal
  --tcp [HOST:]PORT        serve Modbus TCP instead, as a gateway in front of the
                           line would: unit id N reaches the module at address N
                           (HOST defaults to 127.0.0.1; port 0 takes a free port);
                           prints tcp://HOST:PORT on stdout. Replies come at once
                           (no line timing); several clients at a time
  --rtu-tcp [HOST:]PORT    serve RTU frames over TCP, as a serial device server in
                           TCP-server mode in front of the line would, with the
                           line's timing at the module's rate; prints
                           rtu+tcp://HOST:PORT. One client at a time: a new one
                           takes the line from the one before
  --missing-unit 0b|0a|silent
                           with --tcp, what a unit id that no module has gets:
                           exception 0B (default), 0A, or no answer
  --link PATH              make PATH a symlink to the pseudo-terminal (removed at exit)
  --no-line-timing         answer at once, as fast as the pseudo-terminal moves
                           bytes (by default requests and replies take the time
                           they would on a real line; see below)
  --turnaround-us N        time from a request's last byte to the reply (default:
                           3.5 characters up to 19200 bit/s, 1750 us above)
  --ignore-line-settings   answer whatever speed and stop bits the far end of the
                           pseudo-terminal has set (by default frames sent at other
                           settings than a module's are ignored by it, as a module
                           at the wrong rate would; a pseudo-terminal shows no
                           parity, so parity is never checked there)
Modules (a new module is station 1, 9600 bit/s, 8 data bits, no parity, 1 stop bit):
  --stations A,B,...       one module at each of these addresses (default: one,
                           at --address)
  --duplicate-address N    a second module at address N, one of the stations:
                           requests to N collide; repeatable for other addresses
  --address N              station address of the one module, 1 to 247
  --baud N                 300 600 1200 2400 4800 9600 19200 38400 43000 56000 57600 115200
  --parity none|odd|even
  --stop-bits 1|2
  --state FILE             keep each module's address, serial settings, input
                           types, offsets and error output values in FILE between
                           runs; the options above win over the file (without
                           --stations, --address and --duplicate-address the file
                           also gives the modules); a damaged file gives new modules
  --seed N                 seed of the temperature drift (default 1; the next
                           module takes N+1, and so on)
  --hardware-id N          value of register 0x0021 (default derived from the seed;
                           the next module reads N+1, and so on)
  --failed-channel N       channel N (1 to 20) reads -2048; repeatable
  --freeze                 temperatures stand still
Faults (for every module; the commands below set them for one):
  --delay-ms N             answer N ms late
  --corrupt-crc            answer with a CRC that does not fit (over Modbus TCP,
                           which has no CRC: with another transaction id)
  --silent                 answer nothing
  --answer-twice           send every reply twice, the copy right behind it
  --answer-again-ms N      send every reply once more, N ms after its end
  --exception CODE         answer every request with exception CODE (0: off)
Other:
  --log                    print every request and reply in hex on stderr
  -h, --help

Commands on stdin, one a line, each answered by one line on stdout
("ok ..." or "error: ..."). "station N COMMAND" gives a command to the module
at address N, "duplicate N COMMAND" to the second module there; without
either, a command goes to the first module:
  delay MS | corrupt on|off | silent on|off | twice on|off | again MS|off
  exception CODE
  fail N | repair N
  temp N CELSIUS [WOBBLE]  channel N's sensor at CELSIUS (a bath, a warmed
                   sensor), each read off by up to WOBBLE either way; the
                   module adds the channel's offset; "temp N off": room drift
  refuse REG CODE  answer writes of register REG with exception CODE (0: off)
  hold REG VALUE   register REG reads VALUE, even one the module would refuse
                   to be written (a damaged memory), until a write of REG or
                   "hold REG off"; "hold REG VALUE stuck" reads VALUE after
                   writes too (they are acknowledged: the read-back differs)
  get REG        the value register REG (0x001E or 30) reads, e.g. "0x001E 1"
  status         settings in force, pending settings and faults
For the whole line:
  stations       the addresses of the modules in force, in line order
  drop           close every TCP connection (the clients may connect again)
  freeze on|off | log on|off | quit
End of stdin is not a quit. SIGINT, SIGTERM and SIGHUP end the simulator cleanly
(the link is removed).

Line timing: a request counts as received when its last byte would have
arrived (its first byte's arrival plus its length in character times; a
character is 1 start bit, 8 data bits, the parity bit if any and the stop bits
at the module's rate); the reply starts a turnaround later, and each of its
bytes is written one character time after the one before.

Writes of the station address, baud code, stop bits and parity take effect at
the module's next restart (0x55AA written to register 0x0025); reads return
the value written. A module answers requests to its own address and to address
0, with its own address in the reply. When several modules answer one request
(address 0, or an address two modules share), the replies overlap: the far end
reads the bytes of all of them OR-ed together, a frame whose CRC never fits. On
a serial device (--device) the port follows the settings of the module that
restarted last (at first, the first module's).
)";
}

// The order matters to Server::setUpStations, which gives the k-th address the k-th entry of the
// state file, and the seed and hardware id raised by k.
std::vector<std::uint8_t> moduleAddresses(const Config &c)
{
    std::vector<std::uint8_t> out = c.stations;
    // A duplicate alone implies a first module, at address 1 unless --address says otherwise:
    // "--duplicate-address 1" gives 1, 1, and "--address 5 --duplicate-address 5" gives 5, 5. With
    // none of the three options the list stays empty.
    if (out.empty() && (c.address || !c.duplicates.empty()))
        out.push_back(c.address.value_or(1));
    out.insert(out.end(), c.duplicates.begin(), c.duplicates.end());
    return out;
}

// Stops at the first error or help request. The settings gather in a local Config that is moved
// into the result at the very end, so a result with a config has passed every check here.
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
        // Splits "--name=value" at the first equals sign, so a value may contain more of them:
        // "--state=/tmp/a=b" gives the path "/tmp/a=b". Arguments that do not start with two
        // dashes are left whole.
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        // Without an inline value this takes the next argument, whatever it looks like, and moves
        // i past it so that the loop does not read it as an option. An option must therefore call
        // it, directly or through number, no more than once.
        const auto value = [&]() -> std::optional<std::string> {
            if (inlineValue)
                return inlineValue;
            if (i + 1 < args.size())
                return args[++i];
            return std::nullopt;
        };
        // Both bounds are included. A missing value, a malformed one and one out of range all come
        // back empty, so each option has a single message for the three. The bounds also keep the
        // narrowing casts below from losing anything.
        const auto number = [&](std::int64_t lo, std::int64_t hi) -> std::optional<std::int64_t> {
            const auto text = value();
            if (!text)
                return std::nullopt;
            const auto n = parseNumber(*text);
            if (!n || *n < lo || *n > hi)
                return std::nullopt;
            return n;
        };
        // For switches: refuses "--freeze=1" and leaves the target untouched then. It can turn a
        // switch on but not off.
        const auto flag = [&](bool &target) {
            if (inlineValue)
                return false;
            target = true;
            return true;
        };

        if (name == "-h" || name == "--help") {
            // Returns before later arguments are looked at and before the combination checks, so
            // help is shown even if what follows is wrong.
            result.help = true;
            return result;
        } else if (name == "--device" || name == "--link" || name == "--state") {
            const auto text = value();
            // An empty path is refused because an empty string in Config means that the option was
            // not given; for device it would select the pseudo-terminal.
            if (!text || text->empty())
                return error(name + " needs a path");
            (name == "--device" ? c.device : name == "--link" ? c.link : c.statePath) = *text;
        } else if (name == "--tcp" || name == "--rtu-tcp") {
            const auto text = value();
            if (!text || !parseListenAddress(*text, c.listenHost, c.listenPort))
                return error(name + " needs [HOST:]PORT, such as 127.0.0.1:1502 or 0");
            // If the socket options are given more than once, the last one decides transport, host
            // and port together, as parseListenAddress sets both strings each time.
            c.transport = name == "--tcp" ? Transport::ModbusTcp : Transport::RtuOverTcp;
        } else if (name == "--missing-unit") {
            const auto text = value();
            // Comparing an empty optional with a string gives false, so a missing value falls
            // through to the error below. --parity and --stop-bits rely on the same.
            if (text == "0b" || text == "0B")
                c.missingUnit = MissingUnit::GatewayNoTarget;
            else if (text == "0a" || text == "0A")
                c.missingUnit = MissingUnit::GatewayPath;
            else if (text == "silent")
                c.missingUnit = MissingUnit::Silent;
            else
                return error("--missing-unit needs 0b, 0a or silent");
        } else if (name == "--address") {
            const auto n = number(1, 247);
            if (!n)
                return error("--address needs a station address from 1 to 247");
            c.address = static_cast<std::uint8_t>(*n);
        } else if (name == "--stations") {
            const auto text = value();
            // A second --stations replaces the first list, whereas --duplicate-address adds to its
            // list each time.
            c.stations.clear();
            std::string_view rest = text ? std::string_view(*text) : std::string_view();
            // Takes one address per turn and leaves at the last one, which has no comma after it.
            // For "1,2" the first turn stores 1 and cuts rest to "2"; the second finds no comma,
            // stores 2 and breaks. An empty item, as in "1,,2" or "1,", fails in parseNumber.
            // Without a value the loop is skipped and the empty list is reported below.
            while (text) {
                const std::size_t comma = rest.find(',');
                const auto n = parseNumber(rest.substr(0, comma));
                if (!n || !validAddress(static_cast<int>(*n)))
                    return error("--stations needs station addresses from 1 to 247, such as 1,2,5");
                if (std::find(c.stations.begin(), c.stations.end(), *n) != c.stations.end())
                    return error("--stations has address " + std::to_string(*n)
                                 + " twice (--duplicate-address puts a second module there)");
                c.stations.push_back(static_cast<std::uint8_t>(*n));
                if (comma == std::string_view::npos)
                    break;
                rest.remove_prefix(comma + 1);
            }
            if (c.stations.empty())
                return error("--stations needs station addresses from 1 to 247, such as 1,2,5");
        } else if (name == "--duplicate-address") {
            const auto n = number(1, 247);
            if (!n)
                return error("--duplicate-address needs a station address from 1 to 247");
            // Together with the same test in --stations, this limits an address to two modules,
            // which is what the "duplicate N" command can tell apart.
            if (std::find(c.duplicates.begin(), c.duplicates.end(), *n) != c.duplicates.end())
                return error("--duplicate-address " + std::to_string(*n) + " is given twice");
            c.duplicates.push_back(static_cast<std::uint8_t>(*n));
        } else if (name == "--turnaround-us") {
            const auto n = number(0, 10'000'000);
            if (!n)
                return error("--turnaround-us needs a number of microseconds up to 10000000");
            // Zero is a real setting, a reply with no pause; the optional keeps it apart from an
            // option not given, which leaves the choice to the line timing.
            c.turnaroundUs = *n;
        } else if (name == "--no-line-timing") {
            // flag can just set a bool to true, while this option has to clear one, so a throwaway
            // variable serves for the check that no value is attached.
            bool off = false;
            if (!flag(off))
                return error(name + " takes no value");
            c.lineTiming = false;
        } else if (name == "--baud") {
            // The range here is only a coarse limit; the table search below decides. A missing or
            // malformed number is mapped to the table's end, so it gets the same message as an
            // unknown rate.
            const auto n = number(1, 1000000);
            const auto &rates = regmap::ModuleBaudRates;
            const auto it = n ? std::find(rates.begin(), rates.end(), *n) : rates.end();
            if (it == rates.end())
                return error("--baud needs one of the module's rates (see --help)");
            // What is stored is the rate's position in the table, not the rate: the third entry is
            // stored as 2.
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
            // The upper limit is that of parseNumber's signed result, so the upper half of the
            // unsigned seed's range cannot be given.
            const auto n = number(0, INT64_MAX);
            if (!n)
                return error("--seed needs a whole number");
            c.seed = static_cast<std::uint64_t>(*n);
        } else if (name == "--hardware-id") {
            const auto n = number(0, 0xFFFF);
            if (!n)
                return error("--hardware-id needs a number from 0 to 65535");
            // The value for the first module. The server adds each module's index and cuts the sum
            // to 16 bits, so after 0xFFFF the second module gets 0.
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
        } else if (name == "--answer-again-ms") {
            const auto n = number(0, 600000);
            if (!n)
                return error("--answer-again-ms needs a number of milliseconds");
            // Here 0 means a repeat right at the reply's end, not off. Off is the default of -1,
            // which the range above keeps out of reach.
            c.faults.againMs = static_cast<int>(*n);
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
        } else if (name == "--answer-twice") {
            if (!flag(c.faults.answerTwice))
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
            // Arguments that are no option at all, such as a bare path, end up here as well.
            return error("unknown option " + name);
        }
    }
    // The combinations are checked after the loop, so the order in which the options were given
    // makes no difference.
    if (!c.device.empty() && !c.link.empty())
        return error("--link is for the pseudo-terminal; it cannot go with --device");
    if (c.transport != Transport::Serial && (!c.device.empty() || !c.link.empty()))
        return error("--tcp and --rtu-tcp serve on a socket; they cannot go with --device or --link");
    if (c.address && !c.stations.empty())
        return error("--address is for one module; with --stations give the addresses there");
    const std::vector<std::uint8_t> stations = moduleAddresses(c);
    for (std::uint8_t d : c.duplicates) {
        // The list already holds each duplicate once, so a count of 1 means that there is no
        // station for it to share the address with. "--stations 1,2 --duplicate-address 3" gives
        // 1, 2, 3 and is refused; with 2 as the duplicate the list is 1, 2, 2 and passes.
        if (std::count(stations.begin(), stations.end(), d) < 2)
            return error("--duplicate-address " + std::to_string(d) + " is none of the stations");
    }
    result.config = std::move(c);
    return result;
}

} // namespace sim
