#include "sim/Server.h"

#include "sim/Collision.h"
#include "sim/StateFile.h"

#include <modbus.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

int g_signalPipe[2] = { -1, -1 };

extern "C" void onSignal(int)
{
    const int saved = errno;
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
    errno = saved;
}

std::string hex(const std::uint8_t *data, std::size_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        if (i)
            out += ' ';
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xF];
    }
    return out;
}

void say(const std::string &line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// How long the rest of a frame may keep us waiting: long enough for a USB
// adapter's bursts, and for a few characters at 300 bit/s.
Nanos byteTimeout(std::int32_t baud)
{
    const long charsUs = 5L * 11 * 1000000 / std::max(baud, 1);
    return std::chrono::microseconds(std::max(50000L, charsUs));
}

// The request functions whose length libmodbus knows from their first bytes;
// any other (08 diagnostics, 2B device identification, ...) is framed by the
// silence after it and its CRC, and answered with exception 01.
bool framedByLength(std::uint8_t function)
{
    return (function >= 0x01 && function <= 0x07) || function == 0x0F || function == 0x10
            || function == 0x11 || function == 0x16 || function == 0x17;
}

// Paced bytes are due every character time: the loop sleeps until this long
// before the next one and then watches the clock, as a timer alone often wakes
// too late for 115200 bit/s. Short, as a task that spins longer on a busy
// machine is put off for whole milliseconds.
constexpr Nanos SpinMargin = std::chrono::microseconds(50);

// The turn on the processor the simulator asks for, the shortest the scheduler
// grants; and how late it runs before its log says so.
constexpr Nanos ShortTurn = std::chrono::microseconds(100);
constexpr Nanos LateWake = std::chrono::microseconds(500);

std::optional<Nanos> turnaroundOption(const Config &config)
{
    if (!config.turnaroundUs)
        return std::nullopt;
    return std::chrono::microseconds(*config.turnaroundUs);
}

} // namespace

bool writeAll(int fd, const std::uint8_t *data, std::size_t size, int timeoutMs)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return false;
        pollfd p { fd, POLLOUT, 0 };
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
    }
    return true;
}

Server::Server(Config config)
    : config_(std::move(config))
    , timing_(clock_, config_.lineTiming, turnaroundOption(config_))
    , start_(std::chrono::steady_clock::now())
{
}

int Server::signalFd()
{
    return g_signalPipe[0];
}

Server::~Server()
{
    for (int fd : tcpClients_)
        ::close(fd);
    if (listenFd_ >= 0)
        ::close(listenFd_);
    for (modbus_t *ctx : { receiver_, sealer_, listener_ }) {
        if (ctx)
            modbus_free(ctx);
    }
    for (int fd : { framePipe_[0], framePipe_[1], sealPipe_[0], sealPipe_[1] }) {
        if (fd >= 0)
            ::close(fd);
    }
    if (linked_) {
        // Only our own link: another run may have replaced it meanwhile.
        char target[PATH_MAX];
        const ssize_t n = ::readlink(config_.link.c_str(), target, sizeof target - 1);
        if (n >= 0 && std::string(target, static_cast<std::size_t>(n)) == pty_.path)
            ::unlink(config_.link.c_str());
    }
    if (pty_.slave >= 0)
        ::close(pty_.slave);
    if (pty_.master >= 0)
        ::close(pty_.master);
    else if (lineFd_ >= 0)
        ::close(lineFd_);
}

std::int64_t Server::realMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now()
                                                                 - start_)
            .count();
}

void Server::log(const std::string &text) const
{
    if (!controls_.log)
        return;
    std::fprintf(stderr, "[%9.3f] %s\n", static_cast<double>(realMs()) / 1000.0, text.c_str());
}

void Server::warn(const std::string &text) const
{
    std::fprintf(stderr, "tqm2410-sim: warning: %s\n", text.c_str());
}

// The modules: as many as the options give (or the state file, or one new
// module), each with its entry of the state file, the line's settings from the
// options over it.
void Server::setUpStations()
{
    LoadedState loaded;
    if (!config_.statePath.empty()) {
        loaded = loadState(config_.statePath);
        if (!loaded.warning.empty())
            warn(loaded.warning + "; starting with new modules' settings");
    }
    const std::vector<std::uint8_t> addresses = moduleAddresses(config_);
    std::vector<Settings> settings;
    if (addresses.empty()) {
        settings = loaded.modules;
        if (settings.empty())
            settings.emplace_back();
    }
    for (std::size_t k = 0; k < addresses.size(); ++k) {
        settings.push_back(k < loaded.modules.size() ? loaded.modules[k] : Settings());
        settings.back().serial.address = addresses[k];
    }
    for (Settings &s : settings) {
        if (config_.baudCode)
            s.serial.baudCode = *config_.baudCode;
        if (config_.parity)
            s.serial.parity = *config_.parity;
        if (config_.stopBits)
            s.serial.stopBits = *config_.stopBits;
    }
    saved_ = settings;
    for (std::size_t k = 0; k < settings.size(); ++k) {
        std::optional<std::uint16_t> id;
        if (config_.hardwareId)
            id = static_cast<std::uint16_t>(*config_.hardwareId + k);
        Station station { Module(settings[k], config_.seed + k, id), config_.faults };
        for (int c : config_.failedChannels)
            station.module.setFailed(c, true);
        controls_.stations.push_back(std::move(station));
    }
}

bool Server::setUp()
{
    setUpStations();
    controls_.log = config_.log;
    controls_.clock.setFrozen(config_.freeze, 0);
    // Paced bytes need wake-ups close to the time asked for.
    if (config_.lineTiming) {
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        // A module on its own line answers on time; the simulator shares the
        // machine, and on a loaded one a woken task may wait whole
        // milliseconds for a turn unless it asks for short ones.
        askForShortTurns(ShortTurn);
    }

    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0
        || ::pipe2(sealPipe_, O_CLOEXEC | O_NONBLOCK) != 0
        || ::pipe2(framePipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "tqm2410-sim: cannot create a pipe: %s\n", std::strerror(errno));
        return false;
    }
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr); // the terminal it ran in was closed
    ::signal(SIGPIPE, SIG_IGN);

    if (config_.transport != Transport::Serial ? !openListener() : !openLine())
        return false;

    // libmodbus frames the replies; it writes them into a pipe, from which the
    // fault switches and the line's timing take them to the line.
    sealer_ = modbus_new_rtu("sealer", 9600, 'N', 8, 1);
    if (!sealer_ || modbus_set_socket(sealer_, sealPipe_[1]) != 0) {
        std::fprintf(stderr, "tqm2410-sim: libmodbus: %s\n", modbus_strerror(errno));
        return false;
    }
    return openReceiver();
}

bool Server::openLine()
{
    std::string error;
    const SerialSettings &first = controls_.stations.front().module.active();
    if (config_.device.empty()) {
        auto pty = openPty(&error);
        if (!pty) {
            std::fprintf(stderr, "tqm2410-sim: %s\n", error.c_str());
            return false;
        }
        pty_ = *pty;
        lineFd_ = pty_.master;
        // The far end sets its own line settings when it opens the port; until
        // then it finds the first module's.
        if (!configureLine(pty_.slave, first, &error))
            warn(error);
    } else {
        lineFd_ = ::open(config_.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (lineFd_ < 0) {
            std::fprintf(stderr, "tqm2410-sim: cannot open %s: %s\n", config_.device.c_str(),
                         std::strerror(errno));
            return false;
        }
        if (!configureLine(lineFd_, first, &error)) {
            std::fprintf(stderr, "tqm2410-sim: %s: %s\n", config_.device.c_str(), error.c_str());
            return false;
        }
        deviceLine_ = first;
        ::tcflush(lineFd_, TCIOFLUSH);
    }
    const int flags = ::fcntl(lineFd_, F_GETFL);
    ::fcntl(lineFd_, F_SETFL, flags | O_NONBLOCK);

    if (!config_.link.empty()) {
        struct stat st = {};
        if (::lstat(config_.link.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                std::fprintf(stderr, "tqm2410-sim: %s exists and is not a symlink\n",
                             config_.link.c_str());
                return false;
            }
            ::unlink(config_.link.c_str());
        }
        if (::symlink(pty_.path.c_str(), config_.link.c_str()) != 0) {
            std::fprintf(stderr, "tqm2410-sim: cannot make the link %s: %s\n", config_.link.c_str(),
                         std::strerror(errno));
            return false;
        }
        linked_ = true;
    }
    return true;
}

// The receiver reads candidate frames from a pipe, not from the line: before
// each, it is told the frame's own address, so libmodbus checks every frame in
// full, whichever module it is for. (Set to one station, libmodbus skips a
// frame for another without its length, and then takes the next frame for
// that station's reply and skips it too.)
bool Server::openReceiver()
{
    const std::string name = !config_.device.empty() ? config_.device
            : !pty_.path.empty()                     ? pty_.path
                                                     : linkText_;
    receiver_ = modbus_new_rtu(name.c_str(), 9600, 'N', 8, 1);
    if (!receiver_ || modbus_set_socket(receiver_, framePipe_[0]) != 0) {
        std::fprintf(stderr, "tqm2410-sim: libmodbus: %s\n", modbus_strerror(errno));
        return false;
    }
    // The pipe holds all there is: a frame that needs more is incomplete.
    modbus_set_indication_timeout(receiver_, 0, 1);
    modbus_set_byte_timeout(receiver_, 0, 1);
    return true;
}

bool Server::answers(const Station &station, const Arrived &request) const
{
    const SerialSettings &s = station.module.active();
    const std::uint8_t address = request.frame.front();
    if (address != 0 && address != s.address)
        return false;
    return !request.line || lineMatches(*request.line, s);
}

// The settings that time the line: those of the first module the far end's
// settings reach.
const SerialSettings &Server::lineSettings(const std::optional<LineParams> &line) const
{
    for (const Station &s : controls_.stations) {
        if (!line || lineMatches(*line, s.module.active()))
            return s.module.active();
    }
    return controls_.stations.front().module.active();
}

void Server::readInput()
{
    std::optional<LineParams> line;
    if (!pty_.path.empty() && !config_.ignoreLineSettings)
        line = readLine(pty_.master);
    else if (pty_.path.empty())
        line = LineParams { deviceLine_.baudRate(), deviceLine_.stopBits != 0 };

    Bytes chunk;
    std::uint8_t buf[4096];
    // Bounded, so that a flood cannot keep the loop from its other work.
    while (chunk.size() < 64 * 1024) {
        const ssize_t n = ::read(lineFd_, buf, sizeof buf);
        if (n > 0) {
            chunk.insert(chunk.end(), buf, buf + n);
            continue;
        }
        const int err = errno;
        if (n < 0 && err == EINTR)
            continue;
        if (listenFd_ >= 0 && (n == 0 || (n < 0 && err != EAGAIN))) {
            closeLineClient(n == 0 ? "end of its connection" : std::strerror(err));
            return;
        }
        if (pty_.path.empty()
            && ((n == 0 && chunk.empty())
                || (n < 0 && (err == EIO || err == ENXIO || err == ECONNRESET)))) {
            std::fprintf(stderr, "tqm2410-sim: %s: %s\n", config_.device.c_str(),
                         n == 0 ? "end of input" : std::strerror(err));
            exitCode_ = 1;
            quit_ = true;
            return;
        }
        break;
    }
    if (chunk.empty())
        return;

    const bool reachesOne = !line
            || std::any_of(controls_.stations.begin(), controls_.stations.end(),
                           [&](const Station &s) { return lineMatches(*line, s.module.active()); });
    if (!reachesOne) {
        input_.clear();
        log("ignored " + std::to_string(chunk.size()) + " bytes sent at "
            + std::to_string(line->baud) + " bit/s, "
            + (line->twoStopBits ? "2 stop bits" : "1 stop bit") + "; "
            + (controls_.stations.size() == 1
                       ? "the module is at " + describe(controls_.stations.front().module.active())
                       : "no module is at those settings"));
        return;
    }
    if (!input_.empty() && inputLine_ && line
        && (inputLine_->baud != line->baud || inputLine_->twoStopBits != line->twoStopBits))
        input_.clear(); // the far end changed its settings in the middle of a frame
    if (input_.empty() && clock_.now() - wokeAt_ > LateWake)
        log("read " + std::to_string((clock_.now() - wokeAt_).count() / 1000)
            + " us after it was woken (the machine ran others first): the frame counts from the wake");
    timing_.bytesArrived(input_.size(), wokeAt_);
    input_.insert(input_.end(), chunk.begin(), chunk.end());
    inputLine_ = line;
    inputAt_ = clock_.now();
    takeFrames();
}

void Server::dropInput(const std::string &why)
{
    input_.clear();
    // Whatever else is in the buffer belongs to the broken frame.
    ::tcflush(lineFd_, TCIFLUSH);
    log(why + ", input flushed");
}

// Takes the frames at the head of the input, until it holds none or only the
// start of one.
void Server::takeFrames()
{
    std::uint8_t adu[MODBUS_RTU_MAX_ADU_LENGTH];
    while (!input_.empty() && !quit_) {
        const std::uint8_t address = input_.front();
        if (!validAddress(address) && address != 0) {
            dropInput("frame for address " + std::to_string(address) + ", which no module has");
            return;
        }
        if (input_.size() >= 2 && !framedByLength(input_[1]))
            return; // taken whole once the line is quiet: takeUnframed()
        std::uint8_t scrap[512];
        while (::read(framePipe_[0], scrap, sizeof scrap) > 0) { }
        const std::size_t offered = std::min<std::size_t>(input_.size(), MODBUS_RTU_MAX_ADU_LENGTH);
        if (::write(framePipe_[1], input_.data(), offered) != static_cast<ssize_t>(offered)) {
            dropInput(std::string("cannot pass a frame on: ") + std::strerror(errno));
            return;
        }
        modbus_set_slave(receiver_, address);
        errno = 0;
        const int rc = modbus_receive(receiver_, adu);
        if (rc > 0 && static_cast<std::size_t>(rc) <= offered) {
            const Bytes frame(input_.begin(), input_.begin() + rc);
            input_.erase(input_.begin(), input_.begin() + rc);
            const Time received = timing_.frameReceived(frame.size(), lineSettings(inputLine_));
            arrived_.push_back({ frame, received, inputLine_ });
            continue;
        }
        if (rc < 0 && errno == ETIMEDOUT)
            return; // the rest of the frame is still to come
        dropInput(std::string("bad frame dropped (")
                  + (rc < 0 ? modbus_strerror(errno) : "not framed") + ")");
        return;
    }
}

// The input after a silence, as the frame of a function whose length only its
// end tells: taken when its CRC fits it whole.
bool Server::takeUnframed()
{
    if (input_.size() < 4 || framedByLength(input_[1]) || !crcFits(input_))
        return false;
    const Time received = timing_.frameReceived(input_.size(), lineSettings(inputLine_));
    arrived_.push_back({ input_, received, inputLine_ });
    input_.clear();
    return true;
}

void Server::handleArrived()
{
    while (!arrived_.empty() && arrived_.front().received <= clock_.now()) {
        const Arrived request = std::move(arrived_.front());
        arrived_.pop_front();
        handleFrame(request);
    }
}

void Server::handleFrame(const Arrived &request)
{
    const Bytes &frame = request.frame;
    std::vector<std::size_t> responders;
    for (std::size_t i = 0; i < controls_.stations.size(); ++i) {
        if (answers(controls_.stations[i], request))
            responders.push_back(i);
    }
    if (responders.empty()) {
        log("request for another station ignored");
        return;
    }
    log("rx " + hex(frame.data(), frame.size()));
    if (frame.size() < 4) // address, function code, CRC: libmodbus never passes less
        return;
    const Bytes pdu(frame.begin() + 1, frame.end() - 2);
    std::vector<Reply> replies;
    for (std::size_t i : responders) {
        Station &station = controls_.stations[i];
        const SerialSettings settings = station.module.active();
        if (station.faults.silent) {
            log("station " + std::to_string(settings.address) + " silent: not answered");
            continue;
        }
        Response response;
        const Faults &f = station.faults;
        const bool refused = f.refuseCode != 0 && pdu.size() >= 3 && pdu[0] == WriteSingleRegister
                && ((pdu[1] << 8) | pdu[2]) == f.refuseRegister;
        if (f.exception != 0)
            response.pdu = exceptionPdu(pdu[0], static_cast<std::uint8_t>(f.exception));
        else if (refused)
            response.pdu = exceptionPdu(pdu[0], static_cast<std::uint8_t>(f.refuseCode));
        else
            response = station.module.handle(pdu, controls_.clock.now(realMs()));

        // Requests to address 0 are answered too, with the module's own address.
        Bytes raw(1 + response.pdu.size());
        raw[0] = settings.address;
        std::copy(response.pdu.begin(), response.pdu.end(), raw.begin() + 1);
        Bytes reply = seal(raw);
        if (reply.empty())
            continue;
        if (station.faults.corruptCrc)
            reply.back() ^= 0xFF;
        if (station.faults.answerTwice) {
            const Bytes copy = reply;
            reply.insert(reply.end(), copy.begin(), copy.end());
        }
        const Time start = timing_.replyStart(request.received, settings,
                                              std::chrono::milliseconds(station.faults.delayMs));
        if (timing_.enabled() && start + LateWake < clock_.now())
            log("reply " + std::to_string((clock_.now() - start).count() / 1000)
                + " us late: the machine kept the simulator from running");
        if (station.faults.againMs >= 0) {
            const Nanos length = timing_.characterTime(lineSettings(request.line))
                    * static_cast<std::int64_t>(reply.size());
            replies.push_back({ i, reply,
                                start + length + std::chrono::milliseconds(station.faults.againMs),
                                false });
        }
        replies.push_back({ i, std::move(reply), start, response.restart });
    }
    saveIfChanged();
    schedule(std::move(replies), request.line);
}

// Replies whose time on the line overlaps go out as one transmission, as the
// far end would read them.
void Server::schedule(std::vector<Reply> replies, const std::optional<LineParams> &line)
{
    std::stable_sort(replies.begin(), replies.end(),
                     [](const Reply &a, const Reply &b) { return a.start < b.start; });
    const Nanos c = timing_.characterTime(lineSettings(line));
    std::size_t i = 0;
    while (i < replies.size()) {
        const Time first = replies[i].start;
        std::vector<LinePart> parts;
        std::vector<std::size_t> restarts;
        std::size_t end = 0; // characters from `first`
        for (; i < replies.size(); ++i) {
            const Reply &r = replies[i];
            const std::size_t offset = c > Nanos(0)
                    ? static_cast<std::size_t>((r.start - first) / c)
                    : (r.start == first ? 0 : SIZE_MAX);
            if (!parts.empty() && (offset == SIZE_MAX || offset >= end))
                break;
            parts.push_back({ offset, r.frame });
            end = std::max(end, offset + r.frame.size());
            if (r.restart)
                restarts.push_back(r.station);
        }
        Bytes bytes = parts.size() == 1 ? parts.front().bytes : overlay(parts);
        if (parts.size() > 1) {
            // Even replies that match byte for byte never reach the far end as
            // a frame: two drivers are never quite in step.
            if (crcFits(bytes))
                bytes.back() ^= 0xFF;
            log(std::to_string(parts.size()) + " replies overlap on the line");
        }
        // Modules answer on their own time: a reply due before one queued for
        // later (a module answering late) goes first; one on its way is not cut.
        auto at = outgoing_.end();
        while (at != outgoing_.begin()) {
            const Transmission &t = std::prev(at)->transmission;
            if (t.start() <= first || t.next() != t.bytes().data())
                break;
            --at;
        }
        outgoing_.insert(at, { Transmission(std::move(bytes), first, c), std::move(restarts) });
    }
}

Bytes Server::seal(const Bytes &raw)
{
    if (modbus_send_raw_request(sealer_, raw.data(), static_cast<int>(raw.size())) < 0) {
        warn(std::string("libmodbus cannot frame a reply: ") + modbus_strerror(errno));
        return {};
    }
    Bytes frame(MODBUS_RTU_MAX_ADU_LENGTH);
    const ssize_t n = ::read(sealPipe_[0], frame.data(), frame.size());
    frame.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return frame;
}

bool Server::crcFits(const Bytes &frame)
{
    if (frame.size() < 4)
        return false;
    const Bytes resealed = seal(Bytes(frame.begin(), frame.end() - 2));
    return resealed == frame;
}

std::optional<Time> Server::nextWake()
{
    std::optional<Time> wake;
    if (!outgoing_.empty()) {
        Transmission &t = outgoing_.front().transmission;
        t.notBefore(lineFreeAt_);
        wake = t.nextDue() - (timing_.enabled() ? SpinMargin : Nanos(0));
    }
    const auto soonest = [&](Time t) { wake = wake ? std::min(*wake, t) : t; };
    if (!input_.empty())
        soonest(inputAt_ + byteTimeout(lineSettings(inputLine_).baudRate()));
    if (!arrived_.empty())
        soonest(arrived_.front().received);
    return wake;
}

void Server::sendDue()
{
    while (!outgoing_.empty()) {
        Outgoing &out = outgoing_.front();
        out.transmission.notBefore(lineFreeAt_);
        const std::size_t n = out.transmission.dueAt(clock_.now());
        if (n == 0)
            return;
        const Bytes &bytes = out.transmission.bytes();
        // The byte goes when the write begins: the far end reads it while the
        // call returns.
        const Time at = clock_.now();
        if (n > 1 && timing_.enabled()) // the machine kept the simulator from running
            log(std::to_string(n) + " bytes at once, the first "
                + std::to_string((at - out.transmission.nextDue()).count() / 1000) + " us late");
        if (writeAll(lineFd_, out.transmission.next(), n, 1000)) {
            out.transmission.written(n, at);
            if (!out.transmission.done())
                continue;
            log("tx " + hex(bytes.data(), bytes.size()));
        } else {
            log("reply dropped: the line takes no more (" + hex(bytes.data(), bytes.size()) + ")");
        }
        lineFreeAt_ = out.transmission.lastWrite();
        const std::vector<std::size_t> restarts = std::move(out.restarts);
        outgoing_.pop_front();
        for (std::size_t station : restarts)
            applyRestart(station);
    }
}

void Server::applyRestart(std::size_t index)
{
    Module &module = controls_.stations[index].module;
    module.restart();
    const SerialSettings &now = module.active();
    if (listenFd_ >= 0) {
        deviceLine_ = now; // the device server's port is set to the module's new rate
    } else if (pty_.path.empty() && !(deviceLine_ == now)) {
        // The reply went out at the old settings; the port changes only then.
        ::tcdrain(lineFd_);
        std::string error;
        if (configureLine(lineFd_, now, &error))
            deviceLine_ = now;
        else
            warn(error);
        // What came while the port changed its settings is no frame.
        ::tcflush(lineFd_, TCIFLUSH);
    }
    // What was heard before the reply ended is lost with the restart. What the
    // far end sent after it, still in the driver when the simulator comes to
    // this late, reaches the restarted module and the line's others.
    input_.clear();
    log("restarted: " + describe(now));
}

void Server::saveIfChanged()
{
    if (config_.statePath.empty())
        return;
    std::vector<Settings> now;
    for (const Station &s : controls_.stations)
        now.push_back(s.module.settings());
    if (now == saved_)
        return;
    std::string error;
    if (saveStates(config_.statePath, now, &error))
        saved_ = std::move(now);
    else
        warn(error);
}

void Server::readCommands()
{
    char buf[1024];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
        if (n == 0 || (errno != EINTR && errno != EAGAIN))
            stdinOpen_ = false;
        return;
    }
    commandBuffer_.append(buf, static_cast<std::size_t>(n));
    std::size_t eol;
    while (!quit_ && (eol = commandBuffer_.find('\n')) != std::string::npos) {
        const std::string line = commandBuffer_.substr(0, eol);
        commandBuffer_.erase(0, eol + 1);
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        const CommandResult r = executeCommand(line, controls_, realMs());
        say(r.reply);
        quit_ = r.quit;
        if (r.dropConnections)
            dropConnections();
    }
    if (commandBuffer_.size() > 4096) {
        commandBuffer_.clear();
        say("error: command line too long");
    }
}

bool Server::waitTurn(std::vector<pollfd> &fds, std::optional<Time> wake)
{
    fds.insert(fds.begin(), { { signalFd(), POLLIN, 0 },
                              { stdinOpen_ ? STDIN_FILENO : -1, POLLIN, 0 } });
    timespec wait {};
    const timespec *timeout = nullptr;
    if (wake) {
        const auto left = std::max(Nanos(0), *wake - clock_.now());
        wait.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000);
        wait.tv_nsec = static_cast<long>(left.count() % 1'000'000'000);
        timeout = &wait;
    }
    const std::optional<Nanos> queuedBefore = runQueue_.waited();
    const int n = ::ppoll(fds.data(), fds.size(), timeout, nullptr);
    wokeAt_ = wokenAt(clock_.now(), queuedBefore, runQueue_.waited(), wake, SpinMargin);
    const std::array<pollfd, 2> own { fds[0], fds[1] };
    fds.erase(fds.begin(), fds.begin() + 2);
    if (n < 0) {
        // A signal's handler wrote to the pipe: the next turn sees it.
        for (pollfd &p : fds)
            p.revents = 0;
        if (errno == EINTR)
            return true;
        std::fprintf(stderr, "tqm2410-sim: poll: %s\n", std::strerror(errno));
        exitCode_ = 1;
        return false;
    }
    if (own[0].revents)
        return false;
    if (own[1].revents & POLLNVAL)
        stdinOpen_ = false;
    else if (own[1].revents)
        readCommands();
    return true;
}

int Server::run()
{
    if (!setUp())
        return 1;
    say(!linkText_.empty() ? linkText_ : config_.device.empty() ? pty_.path : config_.device);
    if (config_.transport == Transport::ModbusTcp)
        return runModbusTcp();

    std::vector<pollfd> fds;
    while (!quit_) {
        fds.assign({ { lineFd_, POLLIN, 0 },
                     { listenFd_, POLLIN, 0 } }); // --rtu-tcp: the next client
        if (!waitTurn(fds, nextWake()))
            break;
        if (fds[0].revents & POLLIN) {
            readInput();
        } else if (listenFd_ >= 0 && (fds[0].revents & (POLLHUP | POLLERR))) {
            closeLineClient("its connection failed");
        } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            std::fprintf(stderr, "tqm2410-sim: the line has gone\n");
            return 1;
        }
        if (!input_.empty()
            && clock_.now() >= inputAt_ + byteTimeout(lineSettings(inputLine_).baudRate())
            && !takeUnframed())
            dropInput("incomplete frame dropped");
        if (fds[1].revents & POLLIN)
            acceptLineClient();
        handleArrived();
        sendDue();
    }
    return exitCode_;
}

} // namespace sim
