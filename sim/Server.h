// The simulator's transport: the line, libmodbus framing, fault switches,
// the command channel on stdin and the event loop that joins them.
#pragma once

#include "Control.h"
#include "Line.h"
#include "Module.h"
#include "Options.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

typedef struct _modbus modbus_t;

namespace sim {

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
    struct Outgoing
    {
        std::chrono::steady_clock::time_point due;
        Bytes frame;
        bool restart;
    };

    bool setUp();
    bool openLine();
    void resetReceiver();
    void serveLine();
    void handleFrame(const std::uint8_t *adu, int length);
    Bytes seal(const Bytes &raw);
    void sendDue();
    void applyRestart();
    void readCommands();
    void saveIfChanged();
    std::size_t drain();
    std::int64_t realMs() const;
    void log(const std::string &text) const;
    void warn(const std::string &text) const;

    Config config_;
    Module module_;
    Controls controls_;
    Settings saved_;
    std::chrono::steady_clock::time_point start_;

    Pty pty_;
    int lineFd_ = -1;
    bool linked_ = false;
    modbus_t *receiver_ = nullptr;
    modbus_t *sealer_ = nullptr; // builds reply frames into sealPipe_
    int sealPipe_[2] = { -1, -1 };

    std::deque<Outgoing> outgoing_;
    std::string commandBuffer_;
    bool stdinOpen_ = true;
    bool quit_ = false;
    int exitCode_ = 0;
};

} // namespace sim
