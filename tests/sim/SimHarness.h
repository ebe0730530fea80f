// Test peers for the simulator: the tqm2410-sim process on its own
// pseudo-terminal in a temporary directory, and the tool's end of the line.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "TestBytes.h"

#include <cstdint>
#include <optional>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

bool crcFits(const Bytes &frame);

// The simulator's options for tests where line timing is not the point (it is
// the simulator's default, and only slows them), with extra.
QStringList simArgs(QStringList extra = {});

class SimProcess
{
public:
    // Starts tqm2410-sim with `args` and, unless it has --device, --link, --tcp or
    // --rtu-tcp, --link to a fresh path; waits for the device line on stdout
    // (with --tcp or --rtu-tcp the link address, such as tcp://127.0.0.1:40123).
    explicit SimProcess(const QStringList &args = {});
    ~SimProcess();

    bool started() const { return !m_device.isEmpty(); }
    QString device() const { return m_device; }
    QString link() const { return m_link; }
    // The port of the link address (--tcp, --rtu-tcp).
    quint16 tcpPort() const;
    QString dirPath() const { return m_dir.path(); }

    // Sends one command line and returns the line it answers.
    QString command(const QString &line, int timeoutMs = 5000);
    // The same for the module at `address` ("station 2 fail 3"), or, with
    // duplicate, for the second module there ("duplicate 2 silent on").
    QString stationCommand(int address, const QString &line, bool duplicate = false,
                           int timeoutMs = 5000);
    // Waits for the process to end; its exit code, or -1 if it crashed or hangs.
    int waitForExit(int timeoutMs = 10000);
    bool running() const { return m_process.state() == QProcess::Running; }
    QByteArray standardError();
    qint64 pid() const { return m_process.processId(); }
    QProcess &process() { return m_process; }

private:
    QString readLine(int timeoutMs);

    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_device;
    QString m_link;
    QByteArray m_stderr;
};

// The master's end of the line: a tty opened raw at given settings.
// What register reg of the module at station reads (0: the simulator's first
// module), as the raw 16 bits; nothing when the simulator does not say.
std::optional<quint16> simReg(SimProcess &sim, int station, quint16 reg);

class Port
{
public:
    Port() = default;
    explicit Port(int fd)
        : m_fd(fd)
    {
    }
    ~Port();
    Port(const Port &) = delete;
    Port &operator=(const Port &) = delete;

    bool open(const QString &path, int baud = 9600, bool twoStopBits = false);
    bool setLine(int baud, bool twoStopBits);
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    bool write(const Bytes &bytes);
    // Reads until the bytes so far end in a CRC that fits them (at least 5
    // bytes), or `count` bytes arrived if count > 0, or timeoutMs passed.
    Bytes readFrame(int timeoutMs = 3000, std::size_t count = 0);
    // Everything that arrives within ms.
    Bytes readFor(int ms);
    Bytes transact(const Bytes &request, int timeoutMs = 3000);
    // The reply to `request`, sending it again every attemptMs until one comes.
    Bytes transactWithRetry(const Bytes &request, int attempts, int attemptMs);

private:
    int m_fd = -1;
};
