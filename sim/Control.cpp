/*
 * Turns one line of text into a change to the simulated serial line or to one module on it, and
 * into a reply that starts with "ok" or "error:", or for get with the register. executeCommand
 * splits the line, handles what concerns the whole line itself, then picks a station and hands the
 * remaining words to moduleCommand. Faults are fields of the station that are set here, while
 * registers, channels and sensors are changed through the module's own methods. Time comes in as
 * realMs and reaches a module through the shared clock, which freeze can stop.
 */
#include "sim/Control.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace sim {

namespace {

// The words are views into line, so they are valid only as long as its text. A carriage return
// separates like a blank, which lets lines ending in CR LF through, and a blank line gives no
// words.
std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            ++i;
        if (i > start)
            out.push_back(line.substr(start, i - start));
    }
    return out;
}

// "21.5", "-3", "0.25": the whole text must be the number.
std::optional<double> parseDecimal(std::string_view text)
{
    if (text.empty() || text.size() > 30)
        return std::nullopt;
    // strtod needs a terminated string, which a view does not promise.
    const std::string s(text);
    char *end = nullptr;
    const double d = std::strtod(s.c_str(), &end);
    // strtod also accepts "inf" and "nan" and turns "1e999" into infinity; the isfinite test
    // refuses them all.
    if (end != s.c_str() + s.size() || !std::isfinite(d))
        return std::nullopt;
    return d;
}

std::string onOff(bool on)
{
    return on ? "on" : "off";
}

std::string hex4(unsigned value)
{
    // "0x", four digits and the terminator take 7 of the 8 characters; the mask keeps the value to
    // four digits.
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", value & 0xFFFFu);
    return buf;
}

const char *parityName(int code)
{
    static const char *const names[] = { "none", "odd", "even" };
    return code >= 0 && code <= 2 ? names[code] : "?";
}

const char *stopBitsName(int code)
{
    static const char *const names[] = { "1", "1.5", "2" };
    return code >= 0 && code <= 2 ? names[code] : "?";
}

} // namespace

// Acts only on a change of state, so a second freeze does not move the moment the clock stopped
// at. frozenAt_ is a reading of now(), not real time, so on release paused_ is assigned the whole
// lag behind real time and not added to: frozenAt_ 1500 released at realMs 2600 gives 1100.
void ModuleClock::setFrozen(bool frozen, std::int64_t realMs)
{
    if (frozen && !frozen_) {
        frozenAt_ = now(realMs);
        frozen_ = true;
    } else if (!frozen && frozen_) {
        paused_ = realMs - frozenAt_;
        frozen_ = false;
    }
}

std::string describe(const SerialSettings &s)
{
    return "station " + std::to_string(s.address) + ", " + std::to_string(s.baudRate())
            + " bit/s, parity " + parityName(s.parity) + ", " + stopBitsName(s.stopBits)
            + " stop bit" + (s.stopBits == 0 ? "" : "s");
}

namespace {

// On a usage error target keeps its value, so callers may pass the live setting.
std::string onOffUsage(std::string_view cmd, bool &target, const std::vector<std::string_view> &w)
{
    if (w.size() == 2 && w[1] == "on")
        target = true;
    else if (w.size() == 2 && w[1] == "off")
        target = false;
    else
        return "error: usage: " + std::string(cmd) + " on|off";
    return "ok " + std::string(cmd) + " " + onOff(target);
}

// A command for one module: its words after any "station N".
CommandResult moduleCommand(std::string_view line, const std::vector<std::string_view> &w,
                            Controls &controls, Station &station, std::int64_t realMs)
{
    Module &module = station.module;
    Faults &faults = station.faults;
    const std::string_view cmd = w[0];
    // Empty unless the command has exactly one argument, so a surplus word ends in the usage error
    // as a missing one does.
    const auto arg
            = [&]() -> std::string_view { return w.size() == 2 ? w[1] : std::string_view(); };
    const auto usageError = [&](const char *form) {
        return CommandResult { std::string("error: usage: ") + form };
    };
    const auto switchArg
            = [&](bool &target) { return CommandResult { onOffUsage(cmd, target, w) }; };
    // Both bounds are allowed values; no number and a number out of range give the same empty
    // result.
    const auto numberArg = [&](std::int64_t lo, std::int64_t hi) -> std::optional<std::int64_t> {
        const auto n = arg().empty() ? std::nullopt : parseNumber(arg());
        if (!n || *n < lo || *n > hi)
            return std::nullopt;
        return n;
    };

    if (cmd == "delay") {
        const auto n = numberArg(0, 600000);
        if (!n)
            return usageError("delay MS");
        faults.delayMs = static_cast<int>(*n);
        return { "ok delay " + std::to_string(*n) };
    }
    if (cmd == "corrupt")
        return switchArg(faults.corruptCrc);
    if (cmd == "silent")
        return switchArg(faults.silent);
    if (cmd == "twice")
        return switchArg(faults.answerTwice);
    if (cmd == "again") {
        // Off is stored as -1 because 0 is a delay of its own; status shows any negative value as
        // off.
        if (arg() == "off") {
            faults.againMs = -1;
            return { "ok again off" };
        }
        const auto n = numberArg(0, 600000);
        if (!n)
            return usageError("again MS|off");
        faults.againMs = static_cast<int>(*n);
        return { "ok again " + std::to_string(*n) };
    }
    if (cmd == "exception") {
        const auto n = numberArg(0, 255);
        if (!n)
            return usageError("exception CODE (0 to 255, 0 is off)");
        faults.exception = static_cast<int>(*n);
        return { "ok exception " + std::to_string(*n) };
    }
    if (cmd == "fail" || cmd == "repair") {
        const auto n = numberArg(1, regmap::Channels);
        if (!n)
            return usageError(cmd == "fail" ? "fail CHANNEL (1 to 20)"
                                            : "repair CHANNEL (1 to 20)");
        module.setFailed(static_cast<int>(*n), cmd == "fail");
        return { "ok " + std::string(cmd) + " " + std::to_string(*n) };
    }
    if (cmd == "temp") {
        const auto usage = usageError("temp CHANNEL CELSIUS [WOBBLE] | temp CHANNEL off");
        if (w.size() < 3 || w.size() > 4)
            return usage;
        // A word that is no number becomes 0, which the range test below refuses.
        const std::int64_t channel = parseNumber(w[1]).value_or(0);
        if (channel < 1 || channel > regmap::Channels)
            return usage;
        if (w[2] == "off") {
            if (w.size() != 3)
                return usage;
            module.setSensorTemperature(static_cast<int>(channel), std::nullopt);
            return { "ok temp " + std::to_string(channel) + " off" };
        }
        // Unreadable numbers become values that fail the test below: NaN for the temperature, -1
        // for the wobble. The test is written as a negated range because every comparison with NaN
        // is false; "celsius < -3000 || celsius > 3000" would let it pass.
        const double celsius = parseDecimal(w[2]).value_or(std::nan(""));
        const double wobble = w.size() == 4 ? parseDecimal(w[3]).value_or(-1) : 0.0;
        if (!(celsius >= -3000 && celsius <= 3000) || !(wobble >= 0 && wobble <= 100))
            return usage;
        module.setSensorTemperature(static_cast<int>(channel), celsius, wobble);
        return { "ok temp " + std::to_string(channel) + " " + std::string(w[2])
                 + (w.size() == 4 ? " " + std::string(w[3]) : "") };
    }
    if (cmd == "refuse") {
        const auto reg = w.size() == 3 ? parseNumber(w[1]) : std::nullopt;
        const auto code = w.size() == 3 ? parseNumber(w[2]) : std::nullopt;
        if (!reg || *reg < 0 || *reg > 0xFFFF || !code || *code < 0 || *code > 255)
            return usageError("refuse REGISTER CODE (0 to 255, 0 is off)");
        faults.refuseRegister = static_cast<int>(*reg);
        faults.refuseCode = static_cast<int>(*code);
        return { "ok refuse " + hex4(static_cast<unsigned>(*reg)) + " " + std::to_string(*code) };
    }
    // Takes "hold REGISTER VALUE", the same with "stuck" after it, or "hold REGISTER off". sized
    // is tested before w[1] and w[2] are touched, as a shorter command does not have them. "off"
    // together with "stuck" is not a release: the word is then read as a value.
    if (cmd == "hold") {
        const bool stuck = w.size() == 4 && w[3] == "stuck";
        const bool sized = w.size() == 3 || stuck;
        const auto reg = sized ? parseNumber(w[1]) : std::nullopt;
        const bool off = sized && !stuck && w[2] == "off";
        const auto value = sized && !off ? parseNumber(w[2]) : std::nullopt;
        // The range spans signed and unsigned spellings of 16 bits: -2 and 65534 both store
        // 0xFFFE, and the reply repeats the number as it was given.
        if (!reg || *reg < 0 || *reg > 0xFFFF
            || (!off && (!value || *value < -32768 || *value > 0xFFFF)))
            return usageError("hold REGISTER VALUE|off");
        const auto r = static_cast<std::uint16_t>(*reg);
        if (off) {
            module.release(r);
            return { "ok hold " + hex4(r) + " off" };
        }
        if (!module.hold(r, static_cast<std::uint16_t>(*value), stuck))
            return { "error: no register " + hex4(r) };
        return { "ok hold " + hex4(r) + " " + std::to_string(*value) + (stuck ? " stuck" : "") };
    }
    if (cmd == "get") {
        const auto n = numberArg(0, 0xFFFF);
        if (!n)
            return usageError("get REGISTER");
        const auto reg = static_cast<std::uint16_t>(*n);
        // Read at the module clock's time, so a frozen clock holds for this reading too.
        const auto value = module.read(reg, controls.clock.now(realMs));
        if (!value)
            return { "error: no register " + hex4(reg) };
        // A signed register holding 0xFFFE is shown as -2, any other as 65534.
        const int shown = Module::isSigned(reg) ? static_cast<std::int16_t>(*value) : *value;
        return { hex4(reg) + " " + std::to_string(shown) };
    }
    if (cmd == "status" && w.size() == 1) {
        std::string failed;
        for (int c = 1; c <= regmap::Channels; ++c) {
            if (module.failed(c))
                failed += (failed.empty() ? "" : ",") + std::to_string(c);
        }
        const Faults &f = faults;
        return { "ok status: " + describe(module.active())
                 + "; pending: " + describe(module.settings().serial) + "; delay "
                 + std::to_string(f.delayMs) + ", corrupt " + onOff(f.corruptCrc) + ", silent "
                 + onOff(f.silent) + ", exception " + std::to_string(f.exception) + ", failed "
                 + (failed.empty() ? "none" : failed) + ", freeze " + onOff(controls.clock.frozen())
                 + ", twice " + onOff(f.answerTwice) + ", again "
                 + (f.againMs < 0 ? std::string("off") : std::to_string(f.againMs)) };
    }
    // Also reached by "status" with surplus words. The quoted text is the whole line, any station
    // prefix included, cut to 60 characters.
    return { "error: unknown command \"" + std::string(line.substr(0, 60))
             + "\" (delay, corrupt, silent, twice, again, exception, fail, repair, temp, refuse, "
               "hold, get, status, stations, freeze, log, drop, quit; station N or duplicate N "
               "before a module's)" };
}

} // namespace

// Besides the reply, the result carries two flags for the caller: the second field is set by quit,
// the third by drop.
CommandResult executeCommand(std::string_view line, Controls &controls, std::int64_t realMs)
{
    auto w = words(line);
    if (w.empty())
        return { "error: empty command" };
    const std::string_view cmd = w[0];
    if (cmd == "quit" && w.size() == 1)
        return { "ok quit", true };
    if (cmd == "log")
        return { onOffUsage(cmd, controls.log, w) };
    if (cmd == "drop" && w.size() == 1)
        return { "ok drop", false, true };
    if (cmd == "freeze") {
        // Works on a copy: after a usage error it still equals the clock's state, and setFrozen
        // then changes nothing.
        bool frozen = controls.clock.frozen();
        std::string reply = onOffUsage(cmd, frozen, w);
        controls.clock.setFrozen(frozen, realMs);
        return { reply };
    }
    if (cmd == "stations" && w.size() == 1) {
        std::string list;
        for (const Station &s : controls.stations)
            list += (list.empty() ? "" : ",") + std::to_string(s.module.active().address);
        return { "ok stations " + list };
    }
    // Without a prefix the command goes to the first module.
    Station *station = controls.stations.empty() ? nullptr : &controls.stations.front();
    if (cmd == "station" || cmd == "duplicate") {
        // Three words at least, so that one is left as the command once the prefix is erased.
        const auto n = w.size() >= 3 ? parseNumber(w[1]) : std::nullopt;
        if (!n)
            return { "error: usage: " + std::string(cmd) + " ADDRESS COMMAND" };
        station = nullptr;
        // Counts the matches to pass over. It is lowered only when the address fits, as && stops
        // before it otherwise: with modules at 1, 2, 1, "station 1" takes the first and "duplicate
        // 1" the third.
        int skip = cmd == "duplicate" ? 1 : 0;
        for (Station &s : controls.stations) {
            if (s.module.active().address == *n && skip-- == 0) {
                station = &s;
                break;
            }
        }
        if (!station)
            return { "error: no "
                     + std::string(cmd == "duplicate" ? "second module at " : "station ")
                     + std::string(w[1]) };
        // From here w[0] is the module's command, as moduleCommand expects; cmd still views the
        // prefix word in line, which the error below names.
        w.erase(w.begin(), w.begin() + 2);
        if (w[0] == "quit" || w[0] == "log" || w[0] == "freeze" || w[0] == "stations"
            || w[0] == "drop")
            return { "error: " + std::string(w[0]) + " is for the whole line, without "
                     + std::string(cmd) };
    }
    // Reached only without a prefix on an empty line; a prefix that matches nothing has returned
    // above.
    if (!station)
        return { "error: no module on the line" };
    return moduleCommand(line, w, controls, *station, realMs);
}

} // namespace sim
