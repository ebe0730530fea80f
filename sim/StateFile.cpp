/*
 * Converts module settings to keyed text and back, and moves that text to and from disk. On
 * reading, the text is cut at its "module N" lines and each slice goes through a table of keys
 * that checks and stores the values, so a result exists only when every slice passed. On writing,
 * the text goes to a temporary file that then takes the place of the old one. The one-module
 * functions wrap the ones for several. Failures travel as an empty optional or false, with the
 * reason in an optional string, while loading puts its reason in a warning.
 */
#include "sim/StateFile.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace sim {

namespace {

// A state file is a few hundred bytes; anything far larger is not one.
constexpr std::size_t MaxStateSize = 64 * 1024;

template<typename Array>
void appendList(std::ostringstream &out, const char *key, const Array &values)
{
    out << key;
    // The cast matters for eight-bit elements, which a stream would otherwise print as characters,
    // not numbers.
    for (auto v : values)
        out << ' ' << static_cast<int>(v);
    out << '\n';
}

// The words are views into `line`, valid only as long as the text behind it. Runs of blanks count
// as one: "offsets  1 -2" gives three words, a blank line none.
std::vector<std::string_view> splitWords(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        // After trailing blanks nothing is left, so start equals i and no empty word is added.
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

// The whole word must be a decimal number that fits an int. "12x" fails because parsing stops
// before the x, and "+5" fails because from_chars takes no plus sign.
std::optional<int> toInt(std::string_view word)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size())
        return std::nullopt;
    return value;
}

// Returns false in every case, so that a caller can record the reason and leave in one statement.
bool fail(std::string *error, std::string message)
{
    if (error)
        *error = std::move(message);
    return false;
}

// The keys must match the table in parseSection, which refuses both an unknown key and a missing
// one; a new setting has to be added in both places.
void formatSection(std::ostringstream &out, const Settings &s)
{
    out << "address " << int(s.serial.address) << '\n';
    out << "baud-code " << int(s.serial.baudCode) << '\n';
    out << "parity " << int(s.serial.parity) << '\n';
    out << "stop-bits " << int(s.serial.stopBits) << '\n';
    appendList(out, "input-types", s.inputTypes);
    appendList(out, "offsets", s.offsets);
    appendList(out, "error-outputs", s.errorOutputs);
}

// One module's keys, the text's first line being line `firstLine` of the file.
std::optional<Settings> parseSection(std::string_view text, int firstLine, std::string *error)
{
    Settings s;
    const auto bad = [error](std::string message) -> std::optional<Settings> {
        if (error)
            *error = std::move(message);
        return std::nullopt;
    };
    using Check = std::function<bool(int)>;
    // Checked before the value is narrowed on storing: 40000 would otherwise wrap to -25536.
    const auto int16 = [](int v) { return v >= -32768 && v <= 32767; };
    struct Key
    {
        // Exact number of values that must follow the key, not a maximum.
        std::size_t count;
        Check check;
        std::function<void(std::size_t, int)> store;
        bool seen = false;
    };
    // The map's keys are views of string literals, which outlive it. The store functions write
    // straight into `s` by reference, so the table must not outlive this call.
    std::map<std::string_view, Key> keys;
    keys["address"]
            = { 1, validAddress, [&](std::size_t, int v) { s.serial.address = std::uint8_t(v); } };
    keys["baud-code"] = { 1, validBaudCode,
                          [&](std::size_t, int v) { s.serial.baudCode = std::uint8_t(v); } };
    keys["parity"]
            = { 1, validParity, [&](std::size_t, int v) { s.serial.parity = std::uint8_t(v); } };
    keys["stop-bits"] = { 1, validStopBits,
                          [&](std::size_t, int v) { s.serial.stopBits = std::uint8_t(v); } };
    keys["input-types"] = { regmap::Channels, validInputType,
                            [&](std::size_t i, int v) { s.inputTypes[i] = std::uint8_t(v); } };
    keys["offsets"] = { regmap::Channels, int16,
                        [&](std::size_t i, int v) { s.offsets[i] = std::int16_t(v); } };
    keys["error-outputs"] = { regmap::Channels, int16,
                              [&](std::size_t i, int v) { s.errorOutputs[i] = std::int16_t(v); } };

    // One too low, because the loop counts a line before looking at it.
    int lineNo = firstLine - 1;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos)
            eol = text.size();
        std::string_view line = text.substr(pos, eol - pos);
        pos = eol + 1;
        ++lineNo;
        // splitWords does not treat a carriage return as blank, so "parity 0\r" would otherwise
        // end in the word "0\r", which toInt refuses.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const auto words = splitWords(line);
        // A # starts a comment only as the first character of the line's first word; after a value
        // it counts as a further word and fails the count below.
        if (words.empty() || words[0].front() == '#')
            continue;
        const std::string where = "line " + std::to_string(lineNo) + ": ";
        const auto it = keys.find(words[0]);
        if (it == keys.end())
            return bad(where + "unknown key");
        Key &key = it->second;
        if (key.seen)
            return bad(where + "repeated key");
        key.seen = true;
        if (words.size() - 1 != key.count)
            return bad(where + "expected " + std::to_string(key.count) + " values");
        // Values are stored as they pass, so a bad one leaves `s` half filled; it is then dropped,
        // since bad() returns nothing.
        for (std::size_t i = 0; i < key.count; ++i) {
            const auto v = toInt(words[i + 1]);
            if (!v || !key.check(*v))
                return bad(where + "bad value");
            key.store(i, *v);
        }
    }
    // The map is sorted, so of several missing keys the alphabetically first is named: empty text
    // reports "missing address".
    for (const auto &[name, key] : keys) {
        if (!key.seen)
            return bad("missing " + std::string(name));
    }
    return s;
}

} // namespace

std::string formatState(const Settings &settings)
{
    return formatStates({ settings });
}

// The first module gets no heading, so a file for one module is just its keys. Index 1 writes
// "module 2", the number parseStates expects there.
std::string formatStates(const std::vector<Settings> &modules)
{
    std::ostringstream out;
    out << "# tqm2410-sim module state\n";
    for (std::size_t i = 0; i < modules.size(); ++i) {
        if (i > 0)
            out << "module " << i + 1 << '\n';
        formatSection(out, modules[i]);
    }
    return out.str();
}

// A successful parseStates holds at least one module, so a size other than 1 means several, and
// front() is valid.
std::optional<Settings> parseState(std::string_view text, std::string *error)
{
    const auto modules = parseStates(text, error);
    if (modules && modules->size() != 1) {
        if (error)
            *error = "more than one module";
        return std::nullopt;
    }
    return modules ? std::optional<Settings>(modules->front()) : std::nullopt;
}

// This pass looks only for headings and leaves the other lines to parseSection. Empty text still
// forms one section, which then fails for its missing keys.
std::optional<std::vector<Settings>> parseStates(std::string_view text, std::string *error)
{
    std::vector<Settings> modules;
    std::size_t sectionStart = 0;
    int sectionLine = 1;
    int lineNo = 0;
    std::size_t pos = 0;
    const auto closeSection = [&](std::size_t end) {
        auto s = parseSection(text.substr(sectionStart, end - sectionStart), sectionLine, error);
        if (s)
            modules.push_back(*s);
        return s.has_value();
    };
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos)
            eol = text.size();
        std::string_view line = text.substr(pos, eol - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const auto words = splitWords(line);
        ++lineNo;
        if (!words.empty() && words[0] == "module") {
            // "module 2" begins the second module's keys, and so on.
            const auto n = words.size() == 2 ? toInt(words[1]) : std::nullopt;
            // `modules` holds only closed sections, and the one above this heading is still open,
            // hence the 2: at the first heading the size is 0 and the number must be 2.
            if (!n || *n != static_cast<int>(modules.size()) + 2) {
                if (error)
                    *error = "line " + std::to_string(lineNo) + ": expected module "
                            + std::to_string(modules.size() + 2);
                return std::nullopt;
            }
            // `pos` still marks the start of the heading, so the heading stays out of the section
            // being closed.
            if (!closeSection(pos))
                return std::nullopt;
            // For a heading that ends the text without a newline, eol + 1 lies past the end, and
            // substr would throw; the clamp gives an empty section instead.
            sectionStart = eol + 1 < text.size() ? eol + 1 : text.size();
            sectionLine = lineNo + 1;
        }
        pos = eol + 1;
    }
    // No heading follows the last section, so it is closed here.
    if (!closeSection(text.size()))
        return std::nullopt;
    return modules;
}

LoadedState loadState(const std::string &path)
{
    LoadedState result;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file is the normal first run and gives the defaults without a warning.
        if (errno != ENOENT)
            result.warning = "cannot read " + path + ": " + std::strerror(errno);
        return result;
    }
    std::string text;
    char buf[4096];
    bool tooLarge = false;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result.warning = "cannot read " + path + ": " + std::strerror(errno);
            ::close(fd);
            return result;
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
        // Tested after each read, so the text outgrows the limit by at most one buffer; exactly
        // 65536 bytes still pass.
        if (text.size() > MaxStateSize) {
            tooLarge = true;
            break;
        }
    }
    ::close(fd);
    // Preset for the case where parsing is skipped; a failing parseStates overwrites it.
    std::string error = "file too large";
    const auto parsed = tooLarge ? std::nullopt : parseStates(text, &error);
    if (parsed) {
        result.modules = *parsed;
        result.settings = parsed->front();
    } else
        result.warning = path + " is damaged (" + error + ")";
    return result;
}

bool saveState(const std::string &path, const Settings &settings, std::string *error)
{
    return saveStates(path, { settings }, error);
}

bool saveStates(const std::string &path, const std::vector<Settings> &modules, std::string *error)
{
    const std::string text = formatStates(modules);
    // In the same directory as `path`, so the rename stays within one file system; the process id
    // keeps two running simulators from sharing the file.
    const std::string tmp = path + ".tmp." + std::to_string(::getpid());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(error, "cannot write " + tmp + ": " + std::strerror(errno));
    std::size_t done = 0;
    // write may take only part of the data, so the loop goes on from `done`.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Copied first, because close and unlink may change errno.
            const std::string why = std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return fail(error, "cannot write " + tmp + ": " + why);
        }
        done += static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    const bool synced = ::fsync(fd) == 0;
    const std::string syncError = synced ? "" : std::strerror(errno);
    // close stands first so that it runs even after a failed sync; the other order would skip it
    // and leak the descriptor. If both fail, the sync's reason is reported.
    if (::close(fd) != 0 || !synced) {
        const std::string why = synced ? std::strerror(errno) : syncError;
        ::unlink(tmp.c_str());
        return fail(error, "cannot write " + tmp + ": " + why);
    }
    // Until this succeeds the old file is untouched, so each earlier failure leaves the previous
    // state in place.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(tmp.c_str());
        return fail(error, "cannot replace " + path + ": " + why);
    }
    return true;
}

} // namespace sim
