#include "ModuleClient.h"

#include "ModbusFrame.h"
#include "PortOwnership.h"
#include "RegisterMap.h"
#include "SerialLine.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QModbusDataUnit>
#include <QModbusReply>
#include <QModbusRtuSerialClient>
#include <QPointer>
#include <QSerialPort>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>

namespace client {

namespace {

// The largest RTU frame is 256 bytes. More than twice that after one request
// (room for a late reply to the request before) cannot be an answer: it is a
// flood, or a line at another rate.
constexpr qint64 FloodBytes = 512;
// Reads of the serial port are capped, so that one read of a flood stays small.
// Together: whatever arrives, the line holds at most PortReadBuffer bytes in the
// port, FloodBytes + PortReadBuffer in Qt's client (it keeps unparsed bytes
// until it sends again) and FloodBytes for frameReceived; past FloodBytes the
// port is closed until the next request, and the device's own buffer fills.
constexpr qint64 PortReadBuffer = 4096;
// Bytes that arrive while no request waits are shown as one frame after this
// much silence, or twice the silence that ends a frame on a slow line.
constexpr int StrayQuietMs = 20;

QByteArray requestAdu(int address, quint8 function, quint16 first, quint16 second)
{
    modbus::Bytes frame {
        static_cast<std::uint8_t>(address),     function,
        static_cast<std::uint8_t>(first >> 8),  static_cast<std::uint8_t>(first & 0xFF),
        static_cast<std::uint8_t>(second >> 8), static_cast<std::uint8_t>(second & 0xFF)
    };
    std::uint8_t low = 0, high = 0;
    modbus::GetCRC(frame, static_cast<std::int16_t>(frame.size()), low, high);
    frame.push_back(low);
    frame.push_back(high);
    return QByteArray(reinterpret_cast<const char *>(frame.data()),
                      static_cast<qsizetype>(frame.size()));
}

// Whether the module holds raw in item's register.
bool holds(Item item, quint16 raw)
{
    switch (item) {
    case Item::Address:
        return raw >= 1 && raw <= 247;
    case Item::Baud:
        return raw < regmap::ModuleBaudRates.size();
    case Item::StopBits:
    case Item::Parity:
        return raw <= 2;
    case Item::InputType:
        return std::find(regmap::InputTypeCodes.begin(), regmap::InputTypeCodes.end(), raw)
                != regmap::InputTypeCodes.end();
    default:
        return true;
    }
}

Error channelProblem(Item item, int channel)
{
    const ItemInfo &info = Info(item);
    if (info.perChannel && (channel < 1 || channel > Channels))
        return Error(ErrorKind::BadInput,
                     ModuleClient::tr("the channel must be from 1 to 20, not %1").arg(channel));
    return {};
}

QLoggingCategory::CategoryFilter previousFilter = nullptr;

// Qt Serial Bus warns on stderr of every reply it drops ("Discarding response
// with wrong CRC"); the client reports each as a typed error, so its debug and
// warning messages are off unless QT_LOGGING_RULES asks for them.
void quietModbusLog(QLoggingCategory *category)
{
    if (previousFilter)
        previousFilter(category);
    if (qstrncmp(category->categoryName(), "qt.modbus", 9) == 0
        && !qEnvironmentVariableIsSet("QT_LOGGING_RULES")) {
        category->setEnabled(QtDebugMsg, false);
        category->setEnabled(QtWarningMsg, false);
    }
}

} // namespace

// One Modbus request of an operation.
struct Step
{
    bool write = false;
    quint16 start = 0;
    quint16 count = 1; // registers read
    quint16 value = 0; // written
    // The cancelAll() generation of the operation the step belongs to; empty:
    // the one in force when it is queued.
    std::optional<quint64> epoch;
    std::function<void(const Error &, const QVector<quint16> &)> done;
};

struct ModuleClient::Private
{
    ModuleClient *q;
    QModbusRtuSerialClient *modbus = nullptr;
    QPointer<QSerialPort> port;
    LineSettings settings;
    QString device;
    bool opened = false;
    // Closed after a flood; the next request opens it again.
    bool linkDown = false;

    std::deque<Step> queue;
    std::optional<Step> current;
    QPointer<QModbusReply> reply;
    int attemptsLeft = 0;
    // Each cancelAll() starts a new generation; a step of an older one is
    // cancelled when it is queued, or ends with Cancelled if it is on the line.
    quint64 epoch = 0;
    // While an operation of several requests queues its next one: its generation.
    std::optional<quint64> inherited;
    // Why the line was closed under the request in progress.
    Error abortReason;

    QByteArray sentAdu;
    qint64 written = 0;
    // Bytes received since the request went out (or since the last one ended).
    QByteArray received;
    qint64 receivedCount = 0;
    QTimer strayQuiet;

    explicit Private(ModuleClient *client)
        : q(client)
    {
        strayQuiet.setSingleShot(true);
        strayQuiet.setInterval(StrayQuietMs);
        QObject::connect(&strayQuiet, &QTimer::timeout, q, [this] { reportReceived(); });
    }

    // Qt's client ignores timeouts under 10 ms.
    int timeoutMs() const { return std::max(10, EffectiveTimeoutMs(settings)); }

    void post(std::function<void()> f)
    {
        QMetaObject::invokeMethod(q, std::move(f), Qt::QueuedConnection);
    }

    // --- the link -------------------------------------------------------------

    Error openLink()
    {
        delete modbus;
        modbus = new QModbusRtuSerialClient(q);
        modbus->setConnectionParameter(QModbusDevice::SerialPortNameParameter, device);
        modbus->setConnectionParameter(QModbusDevice::SerialBaudRateParameter, settings.baud);
        modbus->setConnectionParameter(QModbusDevice::SerialDataBitsParameter, QSerialPort::Data8);
        modbus->setConnectionParameter(QModbusDevice::SerialParityParameter,
                                       SerialParity(settings.parity));
        modbus->setConnectionParameter(QModbusDevice::SerialStopBitsParameter,
                                       settings.stopBits == 2 ? QSerialPort::TwoStop
                                                              : QSerialPort::OneStop);
        modbus->setNumberOfRetries(0); // retried here, so that every attempt is seen
        modbus->setTimeout(timeoutMs());

        // The client's serial port is its child, created with it; its signals
        // reach our handlers after the client's own (slots run in connection order).
        port = qobject_cast<QSerialPort *>(modbus->device());
        if (!port)
            return Error(ErrorKind::PortFailure,
                         ModuleClient::tr("no serial port in the Modbus client"));
        QObject::connect(port, &QSerialPort::readyRead, q, [this] { tap(); });
        QObject::connect(port, &QSerialPort::bytesWritten, q,
                         [this](qint64 n) { onBytesWritten(n); });
        QObject::connect(port, &QSerialPort::errorOccurred, q,
                         [this](QSerialPort::SerialPortError e) { onPortError(e); });

        if (!modbus->connectDevice() || modbus->state() != QModbusDevice::ConnectedState) {
            const Error error = openError();
            delete modbus;
            modbus = nullptr;
            return error;
        }
        port->setReadBufferSize(PortReadBuffer);
        strayQuiet.setInterval(std::max(
                StrayQuietMs,
                int(std::ceil(2
                              * InterFrameDelayUs(settings.baud, settings.parity, settings.stopBits)
                              / 1000))));
        // The tap: the client reads every byte as it comes, inside a read
        // transaction that the tap rolls back to see the same bytes (see tap()).
        port->startTransaction();
        linkDown = false;
        return {};
    }

    Error openError() const
    {
        const QSerialPort::SerialPortError e = port ? port->error() : QSerialPort::UnknownError;
        return OpenError(e, device, port ? port->errorString() : modbus->errorString());
    }

    void closeLink()
    {
        if (!modbus)
            return;
        strayQuiet.stop();
        QModbusRtuSerialClient *m = modbus;
        // The reply in progress is aborted from inside disconnectDevice(); after
        // it, nothing of the old port reaches this client.
        m->disconnectDevice();
        if (QIODevice *old = m->device())
            old->disconnect(q);
        port = nullptr;
        modbus = nullptr;
        // Not now: this may run inside a signal of its port, and a slot of
        // portLost may destroy this client; so no longer its child. Soon, also
        // where only processEvents() runs (it delivers no deleteLater); a timer
        // it had set may still fire on the closed port first (Qt then warns that
        // it cannot clear the port, and does nothing).
        m->setParent(nullptr);
        QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [old = QPointer<QModbusRtuSerialClient>(m)] { delete old.data(); },
                Qt::QueuedConnection);
    }

    // --- raw bytes ------------------------------------------------------------

    // Qt Serial Bus drops a reply with a bad CRC or from another station and then
    // waits for its timeout, and it keeps every unparsed byte until the next
    // request: to tell a damaged reply from none, show every frame, and stop a
    // flood, we need the bytes it received. The port stays inside a read
    // transaction: the client's readyRead handler (connected first) reads all
    // there is, then ours rolls the transaction back, takes the same bytes and
    // opens the next transaction. Only public QIODevice and QModbusDevice API.
    void tap()
    {
        if (!port || !port->isOpen() || !port->isTransactionStarted())
            return;
        port->rollbackTransaction();
        const QByteArray bytes = port->readAll();
        port->startTransaction();
        if (bytes.isEmpty())
            return;
        if (current && reply)
            reportSent();
        receivedCount += bytes.size();
        if (received.size() < FloodBytes)
            received += bytes.left(FloodBytes - received.size());
        if (receivedCount > FloodBytes) {
            // The client's own buffer holds all of this until it sends again: close
            // the line now, and let the next request open it.
            abortReason = Error::damaged(Damage::Flood,
                                         ModuleClient::tr("%1 bytes and more").arg(receivedCount));
            linkDown = true;
            reportReceived();
            closeLink();
            return;
        }
        if (!current || !reply)
            strayQuiet.start();
    }

    void reportReceived()
    {
        if (received.isEmpty())
            return;
        const QByteArray frame = received;
        received.clear();
        emit q->frameReceived(frame);
    }

    void onBytesWritten(qint64 n)
    {
        written += n;
        if (written >= sentAdu.size())
            reportSent();
    }

    // QSerialPort reports bytesWritten one event after the bytes went to the
    // device, so a quick module's reply can be read first: the first byte that
    // comes while a request waits also shows that the request is out.
    void reportSent()
    {
        if (sentAdu.isEmpty())
            return;
        // What arrived before the request is not its reply.
        reportReceived();
        receivedCount = 0;
        const QByteArray adu = sentAdu;
        sentAdu.clear();
        emit q->frameSent(adu);
    }

    void onPortError(QSerialPort::SerialPortError e)
    {
        // A device that went away (unplugged, the far end of a pseudo-terminal
        // closed) fails reads with EIO, which Qt reports as a read error, over and
        // over while the port stays open: close it at once.
        if (!opened
            || (e != QSerialPort::ResourceError && e != QSerialPort::ReadError
                && e != QSerialPort::WriteError))
            return;
        loseLink(Error(ErrorKind::PortGone, device));
    }

    void loseLink(const Error &why)
    {
        if (!opened)
            return;
        abortReason = why;
        shutDown(why);
        // At once: the window that owns this client stops its work before the
        // claim of the other owner returns. The client is closed already, and its
        // Modbus client and port go away from the event loop, so a slot may also
        // destroy the client.
        emit q->portLost(why);
    }

    // --- requests -------------------------------------------------------------

    quint64 operationEpoch() const { return inherited.value_or(epoch); }

    void enqueue(Step step, bool front = false)
    {
        if (!step.epoch)
            step.epoch = operationEpoch();
        if (!opened || *step.epoch != epoch) {
            const Error why(opened ? ErrorKind::Cancelled : ErrorKind::NotOpen);
            post([done = std::move(step.done), why] { done(why, {}); });
            return;
        }
        if (front)
            queue.push_front(std::move(step));
        else
            queue.push_back(std::move(step));
        post([this] { pump(); });
    }

    void pump()
    {
        if (current || queue.empty() || !opened)
            return;
        current = std::move(queue.front());
        queue.pop_front();
        attemptsLeft = settings.retries;
        attempt();
    }

    void attempt()
    {
        abortReason = {};
        if (settings.address < 1 || settings.address > 247) {
            finish(Error(
                    ErrorKind::BadInput,
                    ModuleClient::tr("station address %1 is not 1 to 247").arg(settings.address)));
            return;
        }
        if (linkDown || !modbus) {
            if (const Error e = openLink(); !e.ok()) {
                finish(e);
                return;
            }
        }
        const Step &s = *current;
        QModbusDataUnit unit(QModbusDataUnit::HoldingRegisters, s.start,
                             s.write ? QList<quint16> { s.value } : QList<quint16>(s.count));
        sentAdu = s.write ? requestAdu(settings.address, 0x06, s.start, s.value)
                          : requestAdu(settings.address, 0x03, s.start, s.count);
        written = 0;
        QModbusReply *r = s.write ? modbus->sendWriteRequest(unit, settings.address)
                                  : modbus->sendReadRequest(unit, settings.address);
        if (!r) {
            finish(Error(ErrorKind::PortFailure, modbus->errorString()));
            return;
        }
        reply = r;
        if (r->isFinished()) {
            post([this, r] { onFinished(r); });
            return;
        }
        QObject::connect(r, &QModbusReply::finished, q, [this, r] { onFinished(r); });
    }

    void onFinished(QModbusReply *r)
    {
        r->deleteLater();
        if (r != reply || !current)
            return;
        tap();
        reportSent();
        reply = nullptr;
        strayQuiet.stop();
        reportReceived();

        const Error error = judge(r);
        const bool retry = *current->epoch == epoch
                && (error.kind == ErrorKind::Timeout
                    || (error.kind == ErrorKind::Damaged && error.damage != Damage::Flood))
                && attemptsLeft > 0;
        if (retry) {
            --attemptsLeft;
            post([this] {
                if (current)
                    attempt();
            });
            return;
        }
        finish(error, error.ok() ? r->result().values() : QVector<quint16>());
    }

    Error judge(QModbusReply *r) const
    {
        const Step &s = *current;
        switch (r->error()) {
        case QModbusDevice::NoError: {
            const QModbusDataUnit unit = r->result();
            if (s.write) {
                if (unit.startAddress() != s.start || unit.valueCount() != 1
                    || unit.value(0) != s.value)
                    return Error::damaged(Damage::Mismatch,
                                          ModuleClient::tr("the write's echo differs"));
            } else if (unit.valueCount() != s.count) {
                return Error::damaged(Damage::Length,
                                      ModuleClient::tr("%1 registers instead of %2")
                                              .arg(unit.valueCount())
                                              .arg(s.count));
            }
            return {};
        }
        case QModbusDevice::ProtocolError: {
            // Qt sets a protocol error for an exception reply only. Its code is the
            // first data byte; QModbusPdu::isException() is not used: it reads the
            // function code as an enum that cannot hold 0x80 and above (undefined
            // behaviour that the sanitizer reports).
            const QByteArray data = r->rawResult().data();
            if (!data.isEmpty())
                return Error::exception(quint8(data.at(0)));
            return Error::damaged(Damage::Unknown, r->errorString());
        }
        case QModbusDevice::TimeoutError: {
            const auto steps = r->intermediateErrors();
            if (steps.contains(QModbusDevice::ResponseCrcError))
                return Error::damaged(Damage::Crc);
            if (steps.contains(QModbusDevice::ResponseRequestMismatch))
                return Error::damaged(Damage::Mismatch);
            if (receivedCount > 0)
                return Error::damaged(
                        Damage::Length,
                        ModuleClient::tr("%1 bytes that are no complete reply").arg(receivedCount));
            return Error(ErrorKind::Timeout, ModuleClient::tr("%1 ms").arg(timeoutMs()));
        }
        case QModbusDevice::ReplyAbortedError:
            if (!abortReason.ok())
                return abortReason;
            return Error(ErrorKind::Cancelled);
        case QModbusDevice::InvalidResponseError:
        case QModbusDevice::UnknownError:
            // "An invalid response has been received": it did not decode.
            return Error::damaged(Damage::Length, r->errorString());
        default:
            return Error(ErrorKind::PortFailure, r->errorString());
        }
    }

    void finish(const Error &error, const QVector<quint16> &values = {})
    {
        if (!current)
            return;
        auto done = std::move(current->done);
        current.reset();
        const Error result
                = *current->epoch != epoch && error.ok() ? Error(ErrorKind::Cancelled) : error;
        if (done)
            post([done = std::move(done), result, values] { done(result, values); });
        post([this] { pump(); });
    }

    // Ends everything: the request in progress and the queued ones get `why`.
    void shutDown(const Error &why)
    {
        abortReason = why;
        std::deque<Step> dropped;
        dropped.swap(queue);
        const bool wasOpen = opened;
        opened = false;
        // An aborted reply finishes inside closeLink() and takes abortReason.
        closeLink();
        reply = nullptr;
        finish(why);
        for (Step &s : dropped) {
            if (s.done)
                post([done = std::move(s.done), why] { done(why, {}); });
        }
        if (wasOpen)
            PortOwnership::Release(q);
        linkDown = false;
    }
};

ModuleClient::ModuleClient(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this))
{
    static const bool filtered = [] {
        previousFilter = QLoggingCategory::installFilter(quietModbusLog);
        return true;
    }();
    Q_UNUSED(filtered);
}

ModuleClient::~ModuleClient()
{
    // Callbacks of what is still queued are dropped unrun: their owners may be
    // going away with this client.
    d->queue.clear();
    d->current.reset();
    if (d->opened)
        PortOwnership::Release(this);
    d->opened = false;
    if (d->port)
        d->port->disconnect(this);
    if (d->modbus) {
        d->modbus->disconnect(this);
        delete d->modbus; // closes the port
        d->modbus = nullptr;
    }
}

Error ModuleClient::open(const LineSettings &settings)
{
    if (d->opened)
        close();
    if (settings.baud <= 0 || (settings.stopBits != 1 && settings.stopBits != 2)
        || settings.address < 1 || settings.address > 247 || settings.timeoutMs < 0
        || settings.retries < 0)
        return Error(ErrorKind::BadInput, ModuleClient::tr("line settings the module cannot use"));
    d->settings = settings;
    d->device = ResolveDevice(settings.port);
    if (d->device.isEmpty())
        return Error(ErrorKind::PortNotFound,
                     ModuleClient::tr("%1 has no device").arg(settings.port));
    if (const Error e = CheckBeforeOpen(d->device); !e.ok())
        return e;
    // Another window of this tool lets go of the device first.
    PortOwnership::Claim(this, d->device, [this] {
        d->loseLink(Error(ErrorKind::PortBusy,
                          ModuleClient::tr("another window took %1").arg(d->device)));
    });
    d->opened = true;
    if (const Error e = d->openLink(); !e.ok()) {
        d->opened = false;
        PortOwnership::Release(this);
        return e;
    }
    return {};
}

void ModuleClient::close()
{
    if (!d->opened)
        return;
    d->shutDown(Error(ErrorKind::Cancelled));
}

bool ModuleClient::isOpen() const
{
    return d->opened;
}

const LineSettings &ModuleClient::settings() const
{
    return d->settings;
}

void ModuleClient::setAddress(int address)
{
    d->settings.address = address;
}

void ModuleClient::setTimeoutMs(int ms)
{
    d->settings.timeoutMs = ms > 0 ? ms : 0;
    if (d->modbus)
        d->modbus->setTimeout(d->timeoutMs());
}

void ModuleClient::setRetries(int retries)
{
    d->settings.retries = retries > 0 ? retries : 0;
}

void ModuleClient::readRegisters(quint16 start, quint16 count, Callback<QVector<quint16>> done)
{
    if (count < 1 || count > 125) {
        d->post([done] {
            done(Error(ErrorKind::BadInput, ModuleClient::tr("1 to 125 registers")));
        });
        return;
    }
    Step s;
    s.start = start;
    s.count = count;
    s.done = [done](const Error &e, const QVector<quint16> &values) {
        done(e.ok() ? Result<QVector<quint16>>(values) : Result<QVector<quint16>>(e));
    };
    d->enqueue(std::move(s));
}

void ModuleClient::writeRegister(quint16 reg, quint16 value, Callback<Done> done)
{
    Step s;
    s.write = true;
    s.start = reg;
    s.value = value;
    s.done = [done](const Error &e, const QVector<quint16> &) {
        done(e.ok() ? Result<Done>(Done {}) : Result<Done>(e));
    };
    d->enqueue(std::move(s));
}

void ModuleClient::read(Item item, int channel, Callback<quint16> done)
{
    if (const Error e = channelProblem(item, channel); !e.ok()) {
        d->post([done, e] { done(e); });
        return;
    }
    readRegisters(RegisterOf(item, channel), 1, [done](Result<QVector<quint16>> r) {
        done(r.ok() ? Result<quint16>(r.value.at(0)) : Result<quint16>(r.error));
    });
}

void ModuleClient::write(Item item, int channel, quint16 raw, Callback<Done> done)
{
    Error problem = channelProblem(item, channel);
    if (problem.ok() && !Info(item).writable)
        problem = Error(ErrorKind::BadInput,
                        ModuleClient::tr("%1 is read only").arg(QLatin1String(Info(item).name)));
    if (problem.ok() && !holds(item, raw))
        problem = Error(ErrorKind::BadInput,
                        ModuleClient::tr("the module cannot hold %1 as %2")
                                .arg(raw)
                                .arg(QLatin1String(Info(item).name)));
    if (!problem.ok()) {
        d->post([done, problem] { done(problem); });
        return;
    }
    const quint16 reg = RegisterOf(item, channel);
    const quint64 epoch = d->operationEpoch();
    Step w;
    w.write = true;
    w.start = reg;
    w.value = raw;
    w.epoch = epoch;
    w.done = [this, item, reg, raw, epoch, done](const Error &e, const QVector<quint16> &) {
        if (!e.ok()) {
            done(e);
            return;
        }
        // The read-back goes first, before anything queued meanwhile.
        Step back;
        back.start = reg;
        back.count = 1;
        back.epoch = epoch;
        back.done = [item, raw, done](const Error &e, const QVector<quint16> &values) {
            if (!e.ok())
                done(e);
            else if (values.at(0) != raw)
                done(Error(ErrorKind::VerifyFailed,
                           ModuleClient::tr("wrote %1, reads back %2")
                                   .arg(FormatValue(item, raw), FormatValue(item, values.at(0)))));
            else
                done(Done {});
        };
        d->enqueue(std::move(back), true);
    };
    d->enqueue(std::move(w));
}

void ModuleClient::readTemperatures(Callback<Temperatures> done)
{
    readRegisters(regmap::Temperature1, Channels, [done](Result<QVector<quint16>> r) {
        if (!r.ok()) {
            done(r.error);
            return;
        }
        Temperatures t;
        for (int c = 0; c < Channels; ++c)
            t[c] = TemperatureTenths(r.value.at(c));
        done(t);
    });
}

void ModuleClient::readTemperature(int channel, Callback<std::optional<qint16>> done)
{
    read(Item::Temperature, channel, [done](Result<quint16> r) {
        if (!r.ok())
            done(r.error);
        else
            done(TemperatureTenths(r.value));
    });
}

void ModuleClient::readConfig(Callback<ModuleConfig> done)
{
    // Four block reads, each queued first when the one before it ends.
    struct Block
    {
        quint16 start;
        quint16 count;
        void (*apply)(ModuleConfig &, const QVector<quint16> &);
    };
    static constexpr Block blocks[] = {
        { regmap::StationAddress, regmap::Parity - regmap::StationAddress + 1,
          [](ModuleConfig &c, const QVector<quint16> &v) {
              c.address = v.at(regmap::StationAddress - regmap::StationAddress);
              c.baudCode = v.at(regmap::BaudCode - regmap::StationAddress);
              c.hardwareId = v.at(regmap::HardwareId - regmap::StationAddress);
              c.stopBitsCode = v.at(regmap::StopBits - regmap::StationAddress);
              c.parityCode = v.at(regmap::Parity - regmap::StationAddress);
          } },
        { regmap::InputType1, Channels,
          [](ModuleConfig &c, const QVector<quint16> &v) {
              for (int i = 0; i < Channels; ++i)
                  c.channels[i].inputType = v.at(i);
          } },
        { regmap::Offset1, Channels,
          [](ModuleConfig &c, const QVector<quint16> &v) {
              for (int i = 0; i < Channels; ++i)
                  c.channels[i].offset = static_cast<qint16>(v.at(i));
          } },
        { regmap::ErrorOutput1, Channels,
          [](ModuleConfig &c, const QVector<quint16> &v) {
              for (int i = 0; i < Channels; ++i)
                  c.channels[i].errorOutput = static_cast<qint16>(v.at(i));
          } },
    };
    auto config = std::make_shared<ModuleConfig>();
    // The queued step holds the chain; the chain holds itself only weakly, so that
    // a client destroyed halfway frees it.
    using Chain = std::function<void(std::size_t)>;
    auto chain = std::make_shared<Chain>();
    const quint64 epoch = d->operationEpoch();
    *chain = [this, config, weak = std::weak_ptr<Chain>(chain), epoch, done](std::size_t i) {
        Step s;
        s.start = blocks[i].start;
        s.count = blocks[i].count;
        s.epoch = epoch;
        s.done = [config, next = weak.lock(), done, i](const Error &e,
                                                       const QVector<quint16> &values) {
            if (!e.ok()) {
                done(e);
                return;
            }
            blocks[i].apply(*config, values);
            if (i + 1 < std::size(blocks))
                (*next)(i + 1);
            else
                done(*config);
        };
        d->enqueue(std::move(s), i > 0);
    };
    (*chain)(0);
}

void ModuleClient::writeConfig(const ModuleConfig &current, const ModuleConfig &wanted,
                               Callback<QList<Difference>> done)
{
    const QList<Difference> differences = Compare(current, wanted);
    for (const Difference &diff : differences) {
        // Checked before anything is written: a value the module cannot hold.
        const auto item = ItemByName(diff.field);
        if (!item || !holds(*item, diff.to)) {
            const Error e(ErrorKind::BadInput,
                          ModuleClient::tr("the module cannot hold %1 as %2")
                                  .arg(diff.to)
                                  .arg(diff.field));
            d->post([done, e] { done(e); });
            return;
        }
    }
    using Chain = std::function<void(qsizetype)>;
    auto chain = std::make_shared<Chain>();
    const quint64 epoch = d->operationEpoch();
    *chain = [this, differences, weak = std::weak_ptr<Chain>(chain), epoch, done](qsizetype i) {
        if (i == differences.size()) {
            d->post([done, differences] { done(differences); });
            return;
        }
        const Difference &diff = differences.at(i);
        // Each write joins this operation's generation.
        const std::optional<quint64> outer = std::exchange(d->inherited, epoch);
        write(*ItemByName(diff.field), diff.channel, diff.to,
              [next = weak.lock(), done, differences, i](Result<Done> r) {
                  if (r.ok()) {
                      (*next)(i + 1);
                      return;
                  }
                  Result<QList<Difference>> stopped(r.error);
                  stopped.value = differences.first(i);
                  done(stopped);
              });
        d->inherited = outer;
    };
    (*chain)(0);
}

void ModuleClient::restart(Callback<Done> done)
{
    // No read-back: the module restarts after its reply (or before it).
    writeRegister(regmap::Restart, regmap::RestartConfirmation, std::move(done));
}

void ModuleClient::cancelAll()
{
    ++d->epoch;
    std::deque<Step> dropped;
    dropped.swap(d->queue);
    for (Step &s : dropped) {
        if (s.done)
            d->post([done = std::move(s.done)] { done(Error(ErrorKind::Cancelled), {}); });
    }
}

} // namespace client

// Its meta-object in this object file: a program that links the client for this
// class alone does not pull in the other classes of the folder.
#include "moc_ModuleClient.cpp"
