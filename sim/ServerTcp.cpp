// The simulator on a TCP socket: RTU frames over TCP (a serial device server in
// front of the line, the line's timing kept) and Modbus TCP (a gateway in front
// of the line, unit id N reaching the module at address N).
#include "sim/Server.h"

#include <modbus.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {

namespace {

// More clients at a time than a gateway in a cabinet takes; the next is refused.
constexpr std::size_t MaxTcpClients = 16;
// A request that does not come whole soon is dropped with its client.
constexpr std::chrono::milliseconds TcpRequestWait { 500 };
constexpr std::size_t MbapHeader = 7; // transaction id, protocol id, length, unit id
// The length field counts the unit id and the PDU: 1 + 253 at most.
constexpr std::size_t MaxMbapLength = 254;
// Gateway exceptions.
constexpr std::uint8_t GatewayPathUnavailable = 0x0A;
constexpr std::uint8_t GatewayTargetFailed = 0x0B;

std::string hexBytes(const Bytes &data)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i)
            out += ' ';
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xF];
    }
    return out;
}

// "127.0.0.1:1502" or "[::1]:1502", of the socket's own end.
std::string boundAddress(int fd)
{
    sockaddr_storage a {};
    socklen_t length = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) != 0)
        return {};
    char host[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&a);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
        return "[" + std::string(host) + "]:" + std::to_string(ntohs(in6->sin6_port));
    }
    const auto *in = reinterpret_cast<const sockaddr_in *>(&a);
    ::inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(in->sin_port));
}

int acceptOne(int listenFd)
{
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return -1;
    // Every byte goes out when written: paced replies are one byte a write.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

} // namespace

bool Server::openListener()
{
    listener_ = modbus_new_tcp_pi(config_.listenHost.c_str(), config_.listenPort.c_str());
    if (listener_)
        listenFd_ = modbus_tcp_pi_listen(listener_, 8);
    if (listenFd_ < 0) {
        std::fprintf(stderr, "tqm2410-sim: cannot listen on %s port %s: %s\n",
                     config_.listenHost.c_str(), config_.listenPort.c_str(),
                     modbus_strerror(errno));
        return false;
    }
    ::fcntl(listenFd_, F_SETFD, FD_CLOEXEC);
    ::fcntl(listenFd_, F_SETFL, ::fcntl(listenFd_, F_GETFL) | O_NONBLOCK);
    const bool rtu = config_.transport == Transport::RtuOverTcp;
    linkText_ = (rtu ? "rtu+tcp://" : "tcp://") + boundAddress(listenFd_);
    // The device server's serial port follows the module, as --device does.
    deviceLine_ = controls_.stations.front().module.active();
    return true;
}

// --- RTU over TCP: the one client is the line --------------------------------

void Server::acceptLineClient()
{
    const int fd = acceptOne(listenFd_);
    if (fd < 0)
        return;
    if (lineFd_ >= 0)
        closeLineClient("a new client takes the line");
    lineFd_ = fd;
    log("client connected");
}

void Server::closeLineClient(const std::string &why)
{
    if (lineFd_ < 0)
        return;
    ::close(lineFd_);
    lineFd_ = -1;
    // What was on its way belongs to the client that went.
    input_.clear();
    arrived_.clear();
    outgoing_.clear();
    log("client closed: " + why);
}

void Server::dropConnections()
{
    if (config_.transport == Transport::RtuOverTcp)
        closeLineClient("dropped");
    while (!tcpClients_.empty())
        closeTcpClient(tcpClients_.front(), "dropped");
}

// --- Modbus TCP ----------------------------------------------------------------

void Server::acceptTcpClient()
{
    const int fd = acceptOne(listenFd_);
    if (fd < 0)
        return;
    if (tcpClients_.size() >= MaxTcpClients) {
        ::close(fd);
        log("client refused: " + std::to_string(MaxTcpClients) + " are connected");
        return;
    }
    tcpClients_.push_back(fd);
    log("client connected");
}

void Server::closeTcpClient(int fd, const std::string &why)
{
    const auto it = std::find(tcpClients_.begin(), tcpClients_.end(), fd);
    if (it == tcpClients_.end())
        return;
    tcpClients_.erase(it);
    tcpInput_.erase(fd);
    ::close(fd);
    // Its number may be reused by the next client: its replies go with it.
    tcpReplies_.erase(std::remove_if(tcpReplies_.begin(), tcpReplies_.end(),
                                     [fd](const TcpReply &r) { return r.fd == fd; }),
                      tcpReplies_.end());
    log("client closed: " + why);
}

// Requests are framed by the MBAP header's length, whatever their function, as
// a gateway frames them. A header no gateway takes (a protocol id other than 0,
// a length that holds no function code or more than any PDU) ends the connection.
void Server::readTcpClient(int fd)
{
    std::uint8_t buf[4096];
    std::size_t got = 0;
    // Bounded, so that a flood cannot keep the loop from its other work.
    while (got < 64 * 1024) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            TcpInput &in = tcpInput_[fd];
            if (in.bytes.empty())
                in.since = clock_.now();
            in.bytes.insert(in.bytes.end(), buf, buf + n);
            got += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || errno != EAGAIN) {
            closeTcpClient(fd,
                           n < 0 && errno != ECONNRESET ? std::strerror(errno)
                                                        : "end of its connection");
            return;
        }
        break;
    }
    while (tcpInput_.count(fd)) {
        TcpInput &in = tcpInput_[fd];
        if (in.bytes.size() < MbapHeader)
            return;
        const std::size_t protocol = static_cast<std::size_t>(in.bytes[2] << 8 | in.bytes[3]);
        const std::size_t length = static_cast<std::size_t>(in.bytes[4] << 8 | in.bytes[5]);
        if (protocol != 0 || length < 2 || length > MaxMbapLength) {
            log("rx " + hexBytes(Bytes(in.bytes.begin(), in.bytes.begin() + MbapHeader)));
            closeTcpClient(fd,
                           protocol != 0 ? "protocol id " + std::to_string(protocol)
                                         : "length " + std::to_string(length));
            return;
        }
        if (in.bytes.size() < 6 + length)
            return;
        const auto end = in.bytes.begin() + 6 + static_cast<std::ptrdiff_t>(length);
        const Bytes adu(in.bytes.begin(), end);
        in.bytes.erase(in.bytes.begin(), end);
        in.since = clock_.now();
        handleTcpRequest(fd, adu);
    }
}

// Clients whose request has not come whole in time.
void Server::dropStalledTcpClients()
{
    std::vector<int> stalled;
    for (const auto &[fd, in] : tcpInput_) {
        if (!in.bytes.empty() && clock_.now() >= in.since + TcpRequestWait)
            stalled.push_back(fd);
    }
    for (int fd : stalled)
        closeTcpClient(fd, "a request that did not come whole");
}

void Server::handleTcpRequest(int fd, const Bytes &request)
{
    log("rx " + hexBytes(request));
    const std::uint8_t unit = request[6];
    const Bytes pdu(request.begin() + 7, request.end());
    std::vector<std::size_t> targets;
    for (std::size_t i = 0; i < controls_.stations.size(); ++i) {
        if (controls_.stations[i].module.active().address == unit)
            targets.push_back(i);
    }
    // A lone module is also the device behind the ids that mean "this device".
    if (targets.empty() && (unit == 0 || unit == 0xFF) && controls_.stations.size() == 1)
        targets.push_back(0);

    Response response;
    int delayMs = 0;
    bool corrupt = false;
    if (targets.empty()) {
        if (config_.missingUnit == MissingUnit::Silent) {
            log("no module at unit " + std::to_string(unit) + ": not answered");
            return;
        }
        response.pdu = exceptionPdu(pdu[0],
                                    config_.missingUnit == MissingUnit::GatewayPath
                                            ? GatewayPathUnavailable
                                            : GatewayTargetFailed);
    } else if (targets.size() > 1) {
        // The replies collided on the line behind the gateway.
        response.pdu = exceptionPdu(pdu[0], GatewayTargetFailed);
    } else {
        Station &station = controls_.stations[targets.front()];
        if (station.faults.silent) {
            log("station " + std::to_string(unit) + " silent: not answered");
            return;
        }
        if (station.faults.exception != 0)
            response.pdu
                    = exceptionPdu(pdu[0], static_cast<std::uint8_t>(station.faults.exception));
        else
            response = station.module.handle(pdu, controls_.clock.now(realMs()));
        delayMs = station.faults.delayMs;
        corrupt = station.faults.corruptCrc;
    }
    const std::size_t length = response.pdu.size() + 1;
    Bytes adu { request[0],
                request[1],
                0,
                0,
                static_cast<std::uint8_t>(length >> 8),
                static_cast<std::uint8_t>(length & 0xFF),
                unit };
    adu.insert(adu.end(), response.pdu.begin(), response.pdu.end());
    if (corrupt)
        adu[0] ^= 0x5A; // a reply that fits no request
    TcpReply reply { fd, std::move(adu), clock_.now() + std::chrono::milliseconds(delayMs), {} };
    if (response.restart)
        reply.restarts.push_back(targets.front());
    const auto at = std::upper_bound(tcpReplies_.begin(), tcpReplies_.end(), reply.due,
                                     [](Time t, const TcpReply &r) { return t < r.due; });
    tcpReplies_.insert(at, std::move(reply));
    saveIfChanged();
}

void Server::sendTcpDue()
{
    while (!tcpReplies_.empty() && tcpReplies_.front().due <= clock_.now()) {
        const TcpReply reply = std::move(tcpReplies_.front());
        tcpReplies_.pop_front();
        if (writeAll(reply.fd, reply.adu.data(), reply.adu.size(), 1000)) {
            log("tx " + hexBytes(reply.adu));
        } else {
            closeTcpClient(reply.fd, "it takes no more");
        }
        for (std::size_t station : reply.restarts)
            applyRestart(station);
    }
}

int Server::runModbusTcp()
{
    std::vector<pollfd> fds;
    while (!quit_) {
        fds.assign({ { listenFd_, POLLIN, 0 } });
        for (int fd : tcpClients_)
            fds.push_back({ fd, POLLIN, 0 });
        std::optional<Time> wake;
        if (!tcpReplies_.empty())
            wake = tcpReplies_.front().due;
        for (const auto &[fd, in] : tcpInput_) {
            if (!in.bytes.empty())
                wake = std::min(wake.value_or(Time::max()), in.since + TcpRequestWait);
        }
        if (!waitTurn(fds, wake))
            break;
        for (std::size_t i = 1; i < fds.size(); ++i) {
            // A client that "drop" closed just now is no longer read (and its
            // number is not reused before the accept below).
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR))
                && std::find(tcpClients_.begin(), tcpClients_.end(), fds[i].fd)
                        != tcpClients_.end())
                readTcpClient(fds[i].fd);
        }
        dropStalledTcpClients();
        if (fds[0].revents & POLLIN)
            acceptTcpClient();
        sendTcpDue();
    }
    return exitCode_;
}

} // namespace sim
