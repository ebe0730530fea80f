// The module client: a Modbus RTU master (RtuMaster, which also holds the rule by
// which a reply is taken for a request) that knows the TQM2410's registers. Every
// operation is asynchronous: it is queued, one request is on the line at a time,
// and its callback runs exactly once, from the event loop, with the value or the
// error. Await() runs a local loop for callers that want to block (the command
// line).
//
// After a request of a station ends at its timeout (or damaged), its late reply
// may still come and would fit a later request of the same shape (station,
// function, length; a write's register and value). Such a request goes only
// after a read starting at the hardware id whose reply has another length: its
// answer in time puts the station in step again, and a hardware id other than the
// station's before fails the request (Damage::OtherModule). Requests of another
// shape go at once. Two answers and another module are told, not tried again.
#pragma once

#include "client/base/ClientError.h"
#include "client/base/Items.h"
#include "client/base/LineSettings.h"
#include "client/module/ModuleConfig.h"

#include <QByteArray>
#include <QEventLoop>
#include <QObject>
#include <QVector>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace client {

// 20 channels in tenths; empty for a failed sensor.
using Temperatures = std::array<std::optional<qint16>, Channels>;

template<typename T> using Callback = std::function<void(Result<T>)>;

class ModuleClient : public QObject
{
    Q_OBJECT
public:
    explicit ModuleClient(QObject *parent = nullptr);
    // Callbacks still pending are dropped unrun: their owners may be going away.
    ~ModuleClient() override;

    // Opens the port at the settings (it takes the port from its other owner in
    // this tool first: see PortOwnership). Port errors come back typed. A
    // network link is open at once and connects from the event loop: requests
    // wait for the connection, or fail with why it did not come (refused, host
    // not found, none within the timeout); the next request connects again.
    Error open(const LineSettings &settings);
    // done runs once the link can carry a request (a serial port at once), or
    // with why it cannot: for those who want the connection's fault before the
    // first request (the command line).
    void whenReady(Callback<Done> done);
    void close();
    bool isOpen() const;
    const LineSettings &settings() const;
    // Take effect for the next request.
    void setAddress(int address);
    void setTimeoutMs(int ms); // 0: the default for the line; 10 ms at least
    void setRetries(int retries); // further attempts after a timeout or a damaged reply

    // Raw access, for what the items do not cover.
    void readRegisters(quint16 start, quint16 count, Callback<QVector<quint16>> done);
    void writeRegister(quint16 reg, quint16 value, Callback<Done> done);

    // One item (channel 1..20 for per-channel items), raw 16 bits.
    void read(Item item, int channel, Callback<quint16> done);
    // Writes, then reads back: VerifyFailed when the module holds another value.
    void write(Item item, int channel, quint16 raw, Callback<Done> done);

    void readTemperatures(Callback<Temperatures> done); // one request, 20 registers
    void readTemperature(int channel, Callback<std::optional<qint16>> done);
    // Address, serial settings, hardware id and all 20 channels' input type,
    // offset and error output (a few block reads).
    void readConfig(Callback<ModuleConfig> done);
    // Writes only what differs from `current`, in the order of Compare(), reading
    // each back; the callback gets the differences written and confirmed. Stops at
    // the first error: the result then holds both the error (of the difference
    // after the last one written, which was sent) and the differences written.
    // With proceed, it is asked before each write; false stops there (Cancelled,
    // with the differences written), so that nothing is left half-known.
    void writeConfig(const ModuleConfig &current, const ModuleConfig &wanted,
                     Callback<QList<Difference>> done, std::function<bool()> proceed = {});
    // Writes the restart confirmation. The module restarts after its reply.
    void restart(Callback<Done> done);

    // Drops every queued request; their callbacks get ErrorKind::Cancelled. The
    // request on the line ends as usual and its callback also hears Cancelled,
    // so that an operation of several requests stops there.
    void cancelAll();

signals:
    // Every frame on the line, with its CRC, as the master sent or received it
    // (for --verbose and the windows' monitors). Received frames include damaged ones.
    void frameSent(const QByteArray &adu);
    void frameReceived(const QByteArray &adu);
    // The device went away, or another owner took the port: the client is closed.
    void portLost(const client::Error &error);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Starts an asynchronous operation and waits for its callback in a local event
// loop: start(callback) must call the callback exactly once, now or later.
template<typename T, typename Start> Result<T> Await(Start &&start)
{
    std::optional<Result<T>> result;
    QEventLoop loop;
    start([&](Result<T> r) {
        result = std::move(r);
        loop.quit();
    });
    if (!result)
        loop.exec();
    return std::move(*result);
}

} // namespace client
