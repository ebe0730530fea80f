// The simulator's transport: the line, libmodbus framing, the line's timing,
// the modules on the line and their fault switches, the command channel on
// stdin and the event loop that joins them.
#pragma once

#include "sim/Control.h"
#include "sim/Line.h"
#include "sim/LineTiming.h"
#include "sim/Module.h"
#include "sim/Options.h"
#include "sim/RunQueue.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

typedef struct _modbus modbus_t;
struct pollfd;

namespace sim {

// All of `data` to a line or a socket, waiting up to timeoutMs each time it takes
// no more; false when it failed or stayed full.
bool writeAll(int fd, const std::uint8_t *data, std::size_t size, int timeoutMs);

class Server
{
public:
    explicit Server(Config config);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Serves until "quit", SIGINT or SIGTERM (0) or until the line fails (1).
    int run();

private:
    // Bytes on their way to the line: one module's reply, or several
    // overlapping ones.
    struct Outgoing
    {
        Transmission transmission;
        std::vector<std::size_t> restarts; // modules that restart once it is out
    };
    // A frame taken from the input, handled once it counts as received.
    struct Arrived
    {
        Bytes frame;
        Time received;
        std::optional<LineParams> line; // the far end's settings when it came
    };
    struct Reply
    {
        std::size_t station;
        Bytes frame;
        Time start;
        bool restart;
    };

    bool setUp();
    void setUpStations();
    bool openLine();
    bool openReceiver();
    void readInput();
    void takeFrames();
    void dropInput(const std::string &why);
    bool takeUnframed();
    bool answers(const Station &station, const Arrived &request) const;
    const SerialSettings &lineSettings(const std::optional<LineParams> &line) const;
    void handleArrived();
    void handleFrame(const Arrived &request);
    void schedule(std::vector<Reply> replies, const std::optional<LineParams> &line);
    Bytes seal(const Bytes &raw);
    bool crcFits(const Bytes &frame);
    std::optional<Time> nextWake();
    void sendDue();
    void applyRestart(std::size_t station);
    void readCommands();
    // One turn of the event loop: waits for `fds` until `wake` (none: no end),
    // serving the command channel and the signals itself; false when the loop
    // is to end (a signal, or a failed wait: exit code 1).
    bool waitTurn(std::vector<pollfd> &fds, std::optional<Time> wake);
    void saveIfChanged();

    // The TCP transports (ServerTcp.cpp).
    struct TcpReply
    {
        int fd;
        Bytes adu;
        Time due;
        std::vector<std::size_t> restarts;
    };
    static int signalFd();
    bool openListener();
    void acceptLineClient();
    void closeLineClient(const std::string &why);
    void dropConnections();
    int runModbusTcp();
    void acceptTcpClient();
    void closeTcpClient(int fd, const std::string &why);
    void readTcpClient(int fd);
    void dropStalledTcpClients();
    void handleTcpRequest(int fd, const Bytes &adu);
    void sendTcpDue();
    std::int64_t realMs() const;
    void log(const std::string &text) const;
    void warn(const std::string &text) const;

    Config config_;
    Controls controls_;
    std::vector<Settings> saved_;
    SteadyClock clock_;
    LineTiming timing_;
    std::chrono::steady_clock::time_point start_;

    Pty pty_;
    int lineFd_ = -1;
    bool linked_ = false;
    SerialSettings deviceLine_; // what a serial device is set to
    // libmodbus frames every request: the bytes read from the line go through
    // framePipe_ to the receiver, one candidate frame at a time.
    modbus_t *receiver_ = nullptr;
    int framePipe_[2] = { -1, -1 };
    modbus_t *sealer_ = nullptr; // builds reply frames into sealPipe_
    int sealPipe_[2] = { -1, -1 };

    Bytes input_; // read from the line, not yet taken as a frame
    std::optional<LineParams> inputLine_; // the far end's settings when it came
    Time inputAt_ {}; // when its last bytes came
    // When the last wait for the line ended, as far as the simulator can tell:
    // the time it woke, less what it then stood in the run queue.
    RunQueueClock runQueue_;
    Time wokeAt_ {};
    std::deque<Arrived> arrived_;
    std::deque<Outgoing> outgoing_;
    Time lineFreeAt_ {}; // the last byte written
    // --tcp and --rtu-tcp: the listening socket (libmodbus's) and its clients;
    // with --rtu-tcp the one client is lineFd_.
    modbus_t *listener_ = nullptr;
    int listenFd_ = -1;
    std::string linkText_; // "tcp://127.0.0.1:1502", printed at start
    std::vector<int> tcpClients_;
    // Each client's bytes not yet a whole request, and since when they wait.
    struct TcpInput
    {
        Bytes bytes;
        Time since {};
    };
    std::map<int, TcpInput> tcpInput_;
    std::deque<TcpReply> tcpReplies_; // in the order they are due
    std::string commandBuffer_;
    bool stdinOpen_ = true;
    bool quit_ = false;
    int exitCode_ = 0;
};

} // namespace sim
