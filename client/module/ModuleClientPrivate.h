// The module client's inside: its link, its queue of steps and the rules that keep
// its requests and their replies in step. Included by ModuleClient.cpp alone.
#pragma once

#include "client/module/ModuleClient.h"
#include "client/link/Link.h"
#include "client/link/ModbusTcpLink.h"
#include "client/link/NetworkModule.h"
#include "client/link/Rfc2217Link.h"
#include "client/link/RtuMaster.h"
#include "client/link/SerialLine.h"
#include "protocol/RegisterMap.h"
#include "serial/ExclusiveOpen.h"
#include "serial/PortOwnership.h"
#include "serial/PseudoTerminal.h"
#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QSerialPort>
#include <algorithm>
#include <deque>
#include <utility>

namespace client {

namespace {
// Reads of the serial port are capped, so that one read of a flood stays small:
// whatever arrives, the port holds at most this much, and past the master's
// flood bound the port is closed until the next request (the device's own
// buffer fills).
constexpr qint64 PortReadBuffer = 4096;

// Replies to these two requests cannot be told apart: RTU replies do not name
// their register.
bool SameReplyShape(const RtuRequest &a, const RtuRequest &b)
{
    if (a.station != b.station && a.station != 0 && b.station != 0)
        return false;
    if (a.function != b.function)
        return false;
    return a.function == 0x03 ? a.value == b.value : a.address == b.address && a.value == b.value;
}

// Requests that ended at their timeout, kept while their late replies may come.
constexpr std::size_t OutOfStepKept = 8;
// The re-synchronising reads: from the hardware id, each a reply of its own length.
constexpr quint16 SyncCounts[] = { 1, 2, 3 };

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
    QSerialPort *port = nullptr;
    // A network link instead: RTU frames over a TCP socket (the master on it), or
    // Modbus TCP to a gateway.
    Link link;
    QIODevice *socket = nullptr; // of the network module
    ModbusTcpLink *tcp = nullptr;
    RtuMaster *master = nullptr;
    LineSettings settings;
    QString device;
    bool opened = false;
    // Why the port or link went away: said to the requests that come after it,
    // where "not open" would hide a pulled cable.
    Error lost;
    // Closed after a flood, or a connection that did not come; the next request
    // opens it again.
    bool linkDown = false;
    // A network link's connection on its way; who waits for it (whenReady()).
    bool connecting = false;
    std::vector<std::function<void(const Error &)>> waiters;

    std::deque<Step> queue;
    std::optional<Step> current;
    int attemptsLeft = 0;
    // Each cancelAll() starts a new generation; a step of an older one is
    // cancelled when it is queued, or ends with Cancelled if it is on the line.
    quint64 epoch = 0;
    // While an operation of several requests queues its next one: its generation.
    std::optional<quint64> inherited;
    // In the callback of a finished step: the next step starts from enqueue().
    bool pumpAtOnce = false;

    // Requests that ended at their timeout (or damaged) since their station
    // last answered in step: a late reply of one may still come, and would fit
    // a request of the same shape. Before such a request goes out, a read of
    // another shape re-synchronises: its reply in time shows the station
    // answers the requests of now.
    std::vector<RtuRequest> outOfStep;
    std::optional<RtuRequest> syncing; // the re-synchronising read on the line
    // The hardware id each station last answered with: the re-synchronising
    // read tells another module that took its place.
    QHash<int, quint16> hardwareIds;

    explicit Private(ModuleClient *client)
        : q(client)
    {
        deliver.setSingleShot(true);
        QObject::connect(&deliver, &QTimer::timeout, q, [this] { drain(); });
    }

    // Shorter than any exchange of the module.
    int timeoutMs() const
    {
        if (link.isNetwork() && settings.timeoutMs == 0)
            return DefaultLinkTimeoutMs(link, EffectiveTimeoutMs(settings));
        return std::max(10, EffectiveTimeoutMs(settings));
    }

    // Runs f from the event loop, after what was posted before it. A timer of
    // no interval, not a posted event: posting wakes the event loop through a
    // system call and takes another to notice, each poll's answer included.
    std::deque<std::function<void()>> posted;
    QTimer deliver;
    void post(std::function<void()> f)
    {
        posted.push_back(std::move(f));
        if (!deliver.isActive())
            deliver.start(0);
    }
    void drain()
    {
        // What these post waits for the next turn, as a posted event would; and
        // once one destroys the client, the others go with it.
        std::deque<std::function<void()>> now;
        now.swap(posted);
        const QPointer<ModuleClient> alive(q);
        for (auto &f : now) {
            f();
            if (!alive)
                return;
        }
    }

    // --- the link -------------------------------------------------------------

    Error openLink()
    {
        closeLink();
        auto *p = new QSerialPort(device, q);
        p->setBaudRate(settings.baud);
        p->setDataBits(QSerialPort::Data8);
        p->setStopBits(settings.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
        p->setFlowControl(QSerialPort::NoFlowControl);
        if (const auto e = OpenExclusive(*p, QIODevice::ReadWrite); e != QSerialPort::NoError) {
            const Error error = OpenError(e, device, p->errorString());
            delete p;
            return error;
        }
        // Parity once open: a pseudo-terminal's refusal of it is no failure.
        if (!SetParity(*p, SerialParity(settings.parity))) {
            const Error error = OpenError(p->error(), device, p->errorString());
            delete p;
            return error;
        }
        p->setReadBufferSize(PortReadBuffer);
        // What the system still holds of a flood goes; other bytes that came
        // before the first request are shown.
        if (linkDown)
            p->clear(QSerialPort::Input);
        port = p;
        QObject::connect(port, &QSerialPort::errorOccurred, q,
                         [this](QSerialPort::SerialPortError e) { onPortError(e); });
        startMaster(p);
        linkDown = false;
        return {};
    }

    // Whether a request can go out now. A network link is up once connected;
    // a serial port once open.
    bool linkUp() const { return !connecting && (master || (tcp && tcp->isOpen())); }

    // Connecting is a state of the client, never a local event loop: the
    // requests wait in the queue (and the request on hand as current) until the
    // connection is up, or fail with why it is not. The wait is the reply's: a
    // refused connection is told at once.
    void connectLink()
    {
        if (connecting)
            return;
        closeLink();
        connecting = true;
        const QPointer<ModuleClient> self(q);
        if (link.kind == LinkKind::ModbusTcp) {
            tcp = new ModbusTcpLink(q);
            QObject::connect(tcp, &ModbusTcpLink::frameSent, q, &ModuleClient::frameSent);
            QObject::connect(tcp, &ModbusTcpLink::frameReceived, q, &ModuleClient::frameReceived);
            QObject::connect(tcp, &ModbusTcpLink::finished, q,
                             [this](const Error &e, const QVector<quint16> &v) { onFinished(e, v); });
            QObject::connect(tcp, &ModbusTcpLink::lost, q, [this](const Error &e) { loseLink(e); });
            QObject::connect(tcp, &ModbusTcpLink::opened, q,
                             [this](const Error &e) { linkReady(e); });
            tcp->open(link, timeoutMs());
            return;
        }
        Error error;
        socket = ConnectLink(
                link, timeoutMs(), PortReadBuffer, q,
                [self](QIODevice *s, const Error &e) {
                    if (!self || self->d->socket != s)
                        return; // closed meanwhile
                    Private *d = self->d.get();
                    if (e.ok() && d->link.kind == LinkKind::Rfc2217)
                        return d->setServerPort(s);
                    if (e.ok())
                        d->startMaster(s);
                    d->linkReady(e);
                },
                [this](const Error &e) { loseLink(e); }, error);
        if (!socket)
            post([self, error] {
                if (self && self->d->connecting && !self->d->socket)
                    self->d->linkReady(error);
            });
    }

    // A device server's port (rfc2217://) is set to the line's rate and format
    // before the first request; the server's refusal is the connection's outcome.
    void setServerPort(QIODevice *s)
    {
        auto *stream = new Rfc2217Stream(s, link);
        const QPointer<ModuleClient> self(q);
        stream->setLine(settings.baud, Format { settings.parity, settings.stopBits },
                        std::max(timeoutMs(), SettingAnswerMs),
                        [self, s, stream](const Error &e) {
                            if (!self || self->d->socket != s)
                                return; // closed meanwhile
                            if (e.ok())
                                self->d->startMaster(stream);
                            self->d->linkReady(e);
                        });
    }

    // The connection's outcome: the request on hand goes out, or it and every
    // one waiting behind it fail with the reason. The next request connects again.
    void linkReady(const Error &e)
    {
        connecting = false;
        std::vector<std::function<void(const Error &)>> told;
        told.swap(waiters);
        for (auto &w : told)
            post([w = std::move(w), e] { w(e); });
        if (e.ok()) {
            linkDown = false;
            if (current)
                attempt();
            return;
        }
        closeLink();
        linkDown = true;
        std::deque<Step> dropped;
        dropped.swap(queue);
        finish(e);
        for (Step &s : dropped) {
            if (s.done)
                post([done = std::move(s.done), e] { done(e, {}); });
        }
    }

    // The RTU master on a serial port or a socket. A flood fills the port's
    // buffer and the device's (or the socket's): the link stays closed until the
    // next request opens it again.
    void startMaster(QIODevice *device)
    {
        master = new RtuMaster(
                device, CharacterTimeUs(settings.baud, settings.parity, settings.stopBits), q);
        QObject::connect(master, &RtuMaster::frameSent, q, &ModuleClient::frameSent);
        QObject::connect(master, &RtuMaster::frameReceived, q, &ModuleClient::frameReceived);
        QObject::connect(master, &RtuMaster::finished, q,
                         [this](const Error &e, const QVector<quint16> &v) { onFinished(e, v); });
        QObject::connect(master, &RtuMaster::flooded, q, [this] {
            linkDown = true;
            closeLink();
        });
    }

    void closeLink()
    {
        connecting = false;
        syncing.reset();
        if (ModbusTcpLink *t = std::exchange(tcp, nullptr)) {
            t->disconnect(q);
            t->close();
            t->setParent(nullptr);
            QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [t = QPointer<ModbusTcpLink>(t)] { delete t.data(); },
                    Qt::QueuedConnection);
        }
        if (!port && !socket)
            return;
        RtuMaster *m = std::exchange(master, nullptr);
        QIODevice *p = port ? static_cast<QIODevice *>(std::exchange(port, nullptr))
                            : std::exchange(socket, nullptr);
        if (m) {
            m->abort();
            m->disconnect(q);
        }
        p->disconnect(q);
        p->close();
        // Not now: this may run inside a signal of the port or the master, and a
        // slot of portLost may destroy this client; so no longer its children.
        // Soon, also where only processEvents() runs (it delivers no deleteLater).
        if (m)
            m->setParent(nullptr);
        p->setParent(nullptr);
        QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [m = QPointer<RtuMaster>(m), p = QPointer<QIODevice>(p)] {
                    delete m.data();
                    delete p.data();
                },
                Qt::QueuedConnection);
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
        lost = why;
        shutDown(why);
        // At once: the window that owns this client stops its work before the
        // claim of the other owner returns. The client is closed already, and its
        // master and port go away from the event loop, so a slot may also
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
            const Error why = opened   ? Error(ErrorKind::Cancelled)
                    : !lost.ok() ? Error(ErrorKind::NotOpen, lost.message())
                                 : Error(ErrorKind::NotOpen);
            post([done = std::move(step.done), why] { done(why, {}); });
            return;
        }
        if (front)
            queue.push_front(std::move(step));
        else
            queue.push_back(std::move(step));
        if (pumpAtOnce)
            pump();
        else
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
        if (settings.address < 1 || settings.address > 247) {
            finish(Error(
                    ErrorKind::BadInput,
                    ModuleClient::tr("station address %1 is not 1 to 247").arg(settings.address)));
            return;
        }
        if (link.isNetwork() && !linkUp()) {
            connectLink(); // the request goes out from linkReady()
            return;
        }
        if (!link.isNetwork() && (linkDown || !master)) {
            if (const Error e = openLink(); !e.ok()) {
                finish(e);
                return;
            }
        }
        const RtuRequest request = requestOf(*current);
        if (tcp)
            return tcp->send(request, timeoutMs());
        if (isOutOfStep(request)) {
            syncing = syncRequest(request);
            return master->send(*syncing, timeoutMs());
        }
        master->send(request, timeoutMs());
    }

    RtuRequest requestOf(const Step &s) const
    {
        RtuRequest request;
        request.station = quint8(settings.address);
        request.function = s.write ? 0x06 : 0x03;
        request.address = s.start;
        request.value = s.write ? s.value : s.count;
        return request;
    }

    bool isOutOfStep(const RtuRequest &request) const
    {
        return std::any_of(outOfStep.begin(), outOfStep.end(),
                           [&](const RtuRequest &r) { return SameReplyShape(r, request); });
    }

    // A read from the hardware id whose reply is of no shape still out of step
    // (or of the one out of step longest, should all be), and never of the shape
    // of the request it goes before: a late copy of its own reply must not pass
    // as that request's answer.
    RtuRequest syncRequest(const RtuRequest &before) const
    {
        std::optional<RtuRequest> sync;
        std::ptrdiff_t oldest = PTRDIFF_MAX;
        for (quint16 count : SyncCounts) {
            const RtuRequest r { before.station, 0x03, regmap::HardwareId, count };
            if (SameReplyShape(r, before))
                continue;
            const auto at = std::find_if(outOfStep.begin(), outOfStep.end(),
                                         [&](const RtuRequest &o) { return SameReplyShape(o, r); });
            if (at == outOfStep.end())
                return r;
            if (at - outOfStep.begin() < oldest) {
                oldest = at - outOfStep.begin();
                sync = r;
            }
        }
        return *sync; // three counts, at most one of the request's shape
    }

    void inStep(quint8 station)
    {
        outOfStep.erase(std::remove_if(outOfStep.begin(), outOfStep.end(),
                                       [&](const RtuRequest &r) { return r.station == station; }),
                        outOfStep.end());
    }

    // What an exchange tells of its station: in step, or one more shape whose
    // late reply may come; the hardware id it read or wrote.
    void learn(const RtuRequest &request, const Error &error, const QVector<quint16> &values)
    {
        if (error.kind == ErrorKind::Timeout || error.kind == ErrorKind::Damaged) {
            outOfStep.push_back(request);
            if (outOfStep.size() > OutOfStepKept)
                outOfStep.erase(outOfStep.begin());
            return;
        }
        if (!error.ok() && error.kind != ErrorKind::Exception)
            return;
        // An answer in time to a request of a shape not out of step.
        inStep(request.station);
        if (!error.ok())
            return;
        if (request.function == 0x03 && request.address <= regmap::HardwareId
            && regmap::HardwareId - request.address < values.size())
            hardwareIds[request.station] = values.at(regmap::HardwareId - request.address);
        else if (request.function == 0x06 && request.address == regmap::HardwareId)
            hardwareIds[request.station] = request.value;
    }

    void onFinished(const Error &error, const QVector<quint16> &values)
    {
        if (!current)
            return;
        if (master) {
            if (const std::optional<RtuRequest> sync = std::exchange(syncing, std::nullopt)) {
                // Its hardware id is judged by afterSync().
                learn(*sync, error, {});
                if (error.ok() && *current->epoch == epoch)
                    return afterSync(*sync, values.at(0));
            } else {
                learn(requestOf(*current), error, values);
            }
        }
        // Two answers, or another module: told, not tried again.
        const bool retry = *current->epoch == epoch
                && (error.kind == ErrorKind::Timeout
                    || (error.kind == ErrorKind::Damaged && error.damage != Damage::Flood
                        && error.damage != Damage::SecondAnswer
                        && error.damage != Damage::OtherModule))
                && attemptsLeft > 0;
        if (retry) {
            --attemptsLeft;
            post([this] {
                if (current)
                    attempt();
            });
            return;
        }
        finish(error, values);
    }

    // The station answered the re-synchronising read in time: the step's own
    // request goes out, unless another module answers there now.
    void afterSync(const RtuRequest &sync, quint16 id)
    {
        const auto known = hardwareIds.constFind(sync.station);
        const std::optional<quint16> before
                = known == hardwareIds.constEnd() ? std::nullopt : std::optional<quint16>(*known);
        hardwareIds[sync.station] = id;
        if (before && *before != id) {
            finish(Error::damaged(Damage::OtherModule,
                                  ModuleClient::tr("station %1 answers with hardware id %2, "
                                                   "before with %3")
                                          .arg(QString::number(sync.station), QString::number(id),
                                               QString::number(*before))));
            return;
        }
        // In step now: the attempt sends the request itself.
        post([this] {
            if (current)
                attempt();
        });
    }

    void finish(const Error &error, const QVector<quint16> &values = {})
    {
        if (!current)
            return;
        const bool stale = *current->epoch != epoch;
        auto done = std::move(current->done);
        current.reset();
        const Error result = stale && error.ok() ? Error(ErrorKind::Cancelled) : error;
        // One turn of the event loop for both: over a fast link the turns are
        // most of a request's time. The callback may destroy this client.
        post([this, done = std::move(done), result, values] {
            const QPointer<ModuleClient> alive(q);
            if (done) {
                // A request the callback asks for goes out at once: what the
                // callback does after it (a row written) overlaps the exchange.
                pumpAtOnce = true;
                done(result, values);
                if (alive)
                    pumpAtOnce = false;
            }
            if (alive)
                pump();
        });
    }

    // Ends everything: the request in progress and the queued ones get `why`.
    void shutDown(const Error &why)
    {
        std::deque<Step> dropped;
        dropped.swap(queue);
        const bool wasOpen = opened;
        opened = false;
        // The master drops the request in progress unfinished: it hears `why`.
        closeLink();
        finish(why);
        for (Step &s : dropped) {
            if (s.done)
                post([done = std::move(s.done), why] { done(why, {}); });
        }
        std::vector<std::function<void(const Error &)>> told;
        told.swap(waiters);
        for (auto &w : told)
            post([w = std::move(w), why] { w(why); });
        if (wasOpen && !link.isNetwork())
            PortOwnership::Release(q);
        linkDown = false;
    }
};

} // namespace client
