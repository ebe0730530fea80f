// What the module client's tests share: the simulator's options and the line to
// it, a blocking run of an operation, the simulator's registers, and a module that
// the test plays itself on a raw pseudo-terminal pair where the simulator cannot
// show the fault.
#pragma once

#include "PtyPair.h"
#include "SimHarness.h"
#include "client/module/ModuleClient.h"
#include "modbus/ModbusFrame.h"

#include <QObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QStringList>

#include <functional>
#include <unistd.h>
#include <vector>

using namespace client;

// A timeout that a loaded machine (sanitizers, parallel tests) keeps, where an
// answer is expected; tests of timeouts set their own.
constexpr int AnswerTimeoutMs = 1500;

inline LineSettings lineTo(const QString &device, int timeoutMs = AnswerTimeoutMs)
{
    LineSettings s;
    s.port = device;
    s.timeoutMs = timeoutMs;
    return s;
}

template<typename T, typename Start> Result<T> run(Start &&start)
{
    return Await<T>(std::forward<Start>(start));
}

// The register value the simulator reads at reg.
inline int simRegister(SimProcess &sim, quint16 reg)
{
    const QString answer
            = sim.command(QStringLiteral("get 0x%1").arg(reg, 4, 16, QLatin1Char('0')));
    const QStringList parts = answer.split(QLatin1Char(' '));
    bool ok = false;
    const int value = parts.value(1).toInt(&ok, 0);
    return ok ? value : -100000;
}

inline QByteArray toQt(const Bytes &b)
{
    return QByteArray(reinterpret_cast<const char *>(b.data()), static_cast<qsizetype>(b.size()));
}

inline Bytes fromQt(const QByteArray &b)
{
    return Bytes(b.begin(), b.end());
}

inline Bytes withCrc(Bytes frame)
{
    std::uint8_t lo = 0, hi = 0;
    modbus::GetCRC(frame, static_cast<std::int16_t>(frame.size()), lo, hi);
    frame.push_back(lo);
    frame.push_back(hi);
    return frame;
}

// The proper answer to a read (03) or write (06) request, from `registers`.
inline Bytes properAnswer(const Bytes &request, const std::function<quint16(quint16)> &registers)
{
    if (request.size() < 8)
        return {};
    const quint16 first = quint16(request[2] << 8 | request[3]);
    const quint16 second = quint16(request[4] << 8 | request[5]);
    if (request[1] == 0x06)
        return Bytes(request.begin(), request.begin() + 8);
    Bytes reply { request[0], 0x03, std::uint8_t(2 * second) };
    for (quint16 i = 0; i < second; ++i) {
        const quint16 v = registers(quint16(first + i));
        reply.push_back(std::uint8_t(v >> 8));
        reply.push_back(std::uint8_t(v & 0xFF));
    }
    return withCrc(reply);
}

// A module played by the test on the master side of a pseudo-terminal pair:
// every 8-byte request gets what `answer` makes of it.
class PlayedModule : public QObject
{
public:
    PlayedModule()
        : notifier(pty.masterFd(), QSocketNotifier::Read)
    {
        connect(&notifier, &QSocketNotifier::activated, this, [this] { readable(); });
    }
    bool isValid() const { return pty.isValid(); }
    QString device() const { return pty.slavePath(); }

    std::function<Bytes(const Bytes &)> answer = [](const Bytes &request) {
        return properAnswer(request, [](quint16 reg) { return reg; });
    };
    bool answering = true;
    std::vector<Bytes> requests;
    PtyPair pty;

private:
    void readable()
    {
        char buffer[4096];
        const ssize_t n = ::read(pty.masterFd(), buffer, sizeof buffer);
        if (n <= 0)
            return;
        pending.insert(pending.end(), buffer, buffer + n);
        while (pending.size() >= 8) {
            const Bytes request(pending.begin(), pending.begin() + 8);
            pending.erase(pending.begin(), pending.begin() + 8);
            requests.push_back(request);
            if (answering) {
                const Bytes reply = answer(request);
                if (!reply.empty())
                    pty.write(reply);
            }
        }
    }

    QSocketNotifier notifier;
    Bytes pending;
};
