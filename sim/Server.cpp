#include "Server.h"

#include "StateFile.h"

#include <modbus.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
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

// Long enough for a USB adapter's bursts, and for a few characters at 300 bit/s.
void setByteTimeout(modbus_t *ctx, std::int32_t baud)
{
    const long charsUs = 5L * 11 * 1000000 / std::max(baud, 1);
    const long us = std::max(50000L, charsUs);
    modbus_set_byte_timeout(ctx, static_cast<std::uint32_t>(us / 1000000),
                            static_cast<std::uint32_t>(us % 1000000));
}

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

} // namespace

Server::Server(Config config)
    : config_(std::move(config))
    , start_(std::chrono::steady_clock::now())
{
}

Server::~Server()
{
    if (receiver_)
        modbus_free(receiver_);
    if (sealer_)
        modbus_free(sealer_);
    for (int fd : sealPipe_) {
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

bool Server::setUp()
{
    Settings settings;
    if (!config_.statePath.empty()) {
        LoadedState loaded = loadState(config_.statePath);
        if (!loaded.warning.empty())
            warn(loaded.warning + "; starting with a new module's settings");
        settings = loaded.settings;
    }
    if (config_.address)
        settings.serial.address = *config_.address;
    if (config_.baudCode)
        settings.serial.baudCode = *config_.baudCode;
    if (config_.parity)
        settings.serial.parity = *config_.parity;
    if (config_.stopBits)
        settings.serial.stopBits = *config_.stopBits;
    saved_ = settings;
    module_ = Module(settings, config_.seed, config_.hardwareId);
    for (int c : config_.failedChannels)
        module_.setFailed(c, true);
    controls_.faults = config_.faults;
    controls_.log = config_.log;
    controls_.clock.setFrozen(config_.freeze, 0);

    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0
        || ::pipe2(sealPipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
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

    if (!openLine())
        return false;

    // libmodbus frames the replies; it writes them into a pipe, from which the
    // fault switches take them (late, corrupted) to the line.
    sealer_ = modbus_new_rtu("sealer", 9600, 'N', 8, 1);
    if (!sealer_ || modbus_set_socket(sealer_, sealPipe_[1]) != 0) {
        std::fprintf(stderr, "tqm2410-sim: libmodbus: %s\n", modbus_strerror(errno));
        return false;
    }
    resetReceiver();
    if (!receiver_)
        return false;
    return true;
}

bool Server::openLine()
{
    std::string error;
    if (config_.device.empty()) {
        auto pty = openPty(&error);
        if (!pty) {
            std::fprintf(stderr, "tqm2410-sim: %s\n", error.c_str());
            return false;
        }
        pty_ = *pty;
        lineFd_ = pty_.master;
        // The far end sets its own line settings when it opens the port; until
        // then it finds the module's.
        if (!configureLine(pty_.slave, module_.active(), &error))
            warn(error);
    } else {
        lineFd_ = ::open(config_.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (lineFd_ < 0) {
            std::fprintf(stderr, "tqm2410-sim: cannot open %s: %s\n", config_.device.c_str(),
                         std::strerror(errno));
            return false;
        }
        if (!configureLine(lineFd_, module_.active(), &error)) {
            std::fprintf(stderr, "tqm2410-sim: %s: %s\n", config_.device.c_str(), error.c_str());
            return false;
        }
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

// A fresh receiving context for every frame that was not ours: after one,
// libmodbus takes the next frame for the other station's reply and skips it,
// which on a line with no other station loses a request.
void Server::resetReceiver()
{
    if (receiver_)
        modbus_free(receiver_);
    receiver_ = modbus_new_rtu(config_.device.empty() ? pty_.path.c_str() : config_.device.c_str(),
                               9600, 'N', 8, 1);
    if (!receiver_ || modbus_set_socket(receiver_, lineFd_) != 0
        || modbus_set_slave(receiver_, module_.active().address) != 0) {
        std::fprintf(stderr, "tqm2410-sim: libmodbus: %s\n", modbus_strerror(errno));
        if (receiver_)
            modbus_free(receiver_);
        receiver_ = nullptr;
        return;
    }
    setByteTimeout(receiver_, module_.active().baudRate());
    // modbus_receive is only called once the line is readable; this bounds
    // the wait should the byte have gone by then.
    modbus_set_indication_timeout(receiver_, 1, 0);
}

std::size_t Server::drain()
{
    std::uint8_t buf[4096];
    std::size_t total = 0;
    // Bounded, so that a flood cannot keep the loop from its other work.
    while (total < 64 * 1024) {
        const ssize_t n = ::read(lineFd_, buf, sizeof buf);
        if (n <= 0)
            break;
        total += static_cast<std::size_t>(n);
    }
    return total;
}

void Server::serveLine()
{
    if (!pty_.path.empty() && !config_.ignoreLineSettings) {
        const auto line = readLine(pty_.master);
        if (line && !lineMatches(*line, module_.active())) {
            const std::size_t n = drain();
            log("ignored " + std::to_string(n) + " bytes sent at " + std::to_string(line->baud)
                + " bit/s, " + (line->twoStopBits ? "2 stop bits" : "1 stop bit")
                + "; the module is at " + describe(module_.active()));
            return;
        }
    }

    std::uint8_t adu[MODBUS_RTU_MAX_ADU_LENGTH];
    errno = 0;
    const int rc = modbus_receive(receiver_, adu);
    if (rc > 0) {
        handleFrame(adu, rc);
        return;
    }
    if (rc == 0) {
        log("request for another station ignored");
        resetReceiver();
        return;
    }
    const int err = errno;
    if (pty_.path.empty() && (err == EIO || err == ENXIO || err == ECONNRESET || err == EBADF)) {
        std::fprintf(stderr, "tqm2410-sim: %s: %s\n", config_.device.c_str(), modbus_strerror(err));
        exitCode_ = 1;
        quit_ = true;
        return;
    }
    // Whatever else is in the buffer belongs to the broken frame.
    ::tcflush(lineFd_, TCIFLUSH);
    log(std::string("bad frame dropped (") + modbus_strerror(err) + "), input flushed");
}

void Server::handleFrame(const std::uint8_t *adu, int length)
{
    log("rx " + hex(adu, static_cast<std::size_t>(length)));
    if (length < 4) // address, function code, CRC: libmodbus never passes less
        return;
    if (controls_.faults.silent) {
        log("silent: not answered");
        return;
    }
    const Bytes pdu(adu + 1, adu + length - 2);
    Response response;
    if (controls_.faults.exception != 0)
        response.pdu = exceptionPdu(pdu[0], static_cast<std::uint8_t>(controls_.faults.exception));
    else
        response = module_.handle(pdu, controls_.clock.now(realMs()));

    // Requests to address 0 are answered too, with the module's own address.
    Bytes raw { module_.active().address };
    raw.insert(raw.end(), response.pdu.begin(), response.pdu.end());
    Bytes frame = seal(raw);
    if (frame.empty())
        return;
    if (controls_.faults.corruptCrc)
        frame.back() ^= 0xFF;
    outgoing_.push_back({ std::chrono::steady_clock::now()
                                  + std::chrono::milliseconds(controls_.faults.delayMs),
                          std::move(frame), response.restart });
    saveIfChanged();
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

void Server::sendDue()
{
    const auto now = std::chrono::steady_clock::now();
    while (!outgoing_.empty() && outgoing_.front().due <= now) {
        Outgoing out = std::move(outgoing_.front());
        outgoing_.pop_front();
        if (writeAll(lineFd_, out.frame.data(), out.frame.size(), 1000))
            log("tx " + hex(out.frame.data(), out.frame.size()));
        else
            log("reply dropped: the line takes no more (" + hex(out.frame.data(), out.frame.size())
                + ")");
        if (out.restart)
            applyRestart();
    }
}

void Server::applyRestart()
{
    const SerialSettings before = module_.active();
    module_.restart();
    const SerialSettings &now = module_.active();
    if (pty_.path.empty() && !(before == now)) {
        // The reply went out at the old settings; the port changes only then.
        ::tcdrain(lineFd_);
        std::string error;
        if (!configureLine(lineFd_, now, &error))
            warn(error);
    }
    ::tcflush(lineFd_, TCIFLUSH);
    resetReceiver();
    log("restarted: " + describe(now));
}

void Server::saveIfChanged()
{
    if (config_.statePath.empty() || module_.settings() == saved_)
        return;
    std::string error;
    if (saveState(config_.statePath, module_.settings(), &error))
        saved_ = module_.settings();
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
        const CommandResult r = executeCommand(line, controls_, module_, realMs());
        say(r.reply);
        quit_ = r.quit;
    }
    if (commandBuffer_.size() > 4096) {
        commandBuffer_.clear();
        say("error: command line too long");
    }
}

int Server::run()
{
    if (!setUp())
        return 1;
    say(config_.device.empty() ? pty_.path : config_.device);

    while (!quit_) {
        pollfd fds[3] = {
            { g_signalPipe[0], POLLIN, 0 },
            { lineFd_, POLLIN, 0 },
            { stdinOpen_ ? STDIN_FILENO : -1, POLLIN, 0 },
        };
        int timeout = -1;
        if (!outgoing_.empty()) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                    outgoing_.front().due - std::chrono::steady_clock::now());
            timeout = static_cast<int>(std::clamp<std::int64_t>(wait.count() + 1, 0, INT_MAX));
        }
        if (::poll(fds, 3, timeout) < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "tqm2410-sim: poll: %s\n", std::strerror(errno));
            return 1;
        }
        if (fds[0].revents)
            break;
        if (fds[2].revents & POLLNVAL)
            stdinOpen_ = false;
        else if (fds[2].revents)
            readCommands();
        if (fds[1].revents & POLLIN) {
            serveLine();
        } else if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            std::fprintf(stderr, "tqm2410-sim: the line has gone\n");
            return 1;
        }
        sendDue();
    }
    return exitCode_;
}

} // namespace sim
