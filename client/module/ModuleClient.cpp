// Implements client/module/ModuleClient.h: the module client.
#include "client/module/ModuleClient.h"

#include "client/module/ModuleClientPrivate.h"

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


// Items that are not per channel pass with any channel number, which is why the hardware id can be
// read with channel 0. For the others channels count from 1.
Error channelProblem(Item item, int channel)
{
    const ItemInfo &info = Info(item);
    if (info.perChannel && (channel < 1 || channel > Channels))
        return Error(ErrorKind::BadInput,
                     ModuleClient::tr("the channel must be from 1 to 20, not %1").arg(channel));
    return {};
}

} // namespace


ModuleClient::ModuleClient(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this))
{
}

// Takes the link apart without running a callback. Each object is disconnected from this client
// before it is deleted, so that signals sent while it closes do not reach a client that is half
// gone.
ModuleClient::~ModuleClient()
{
    // Callbacks of what is still queued are dropped unrun: their owners may be
    // going away with this client.
    d->queue.clear();
    d->current.reset();
    // Must come before opened is cleared: only an open serial device holds a claim, since open()
    // claims nothing for a network link.
    if (d->opened && !d->link.isNetwork())
        PortOwnership::Release(this);
    d->opened = false;
    if (d->tcp) {
        d->tcp->disconnect(this);
        delete d->tcp;
        d->tcp = nullptr;
    }
    if (d->socket) {
        // The master goes before the socket, so that it does not outlive the device under it.
        if (d->master) {
            d->master->disconnect(this);
            delete d->master;
            d->master = nullptr;
        }
        d->socket->disconnect(this);
        delete d->socket;
        d->socket = nullptr;
    }
    // Reached with a master only when there was no socket, as on a serial port; the branch above
    // has set it to null otherwise.
    if (d->master) {
        d->master->disconnect(this);
        delete d->master;
        d->master = nullptr;
    }
    if (d->port) {
        d->port->disconnect(this);
        delete d->port; // closes it
        d->port = nullptr;
    }
}

// Closes what is open, checks the settings and then takes one of two ways. A serial device is
// opened and claimed before the return, and the result is final; for a network link, no error
// means only that connecting has begun.
Error ModuleClient::open(const LineSettings &settings)
{
    if (d->opened)
        close();
    // Refused settings are not stored, so settings() still gives the former ones, though a line
    // that was open has been closed by now. A timeout of 0 and 0 retries are accepted.
    if (settings.baud <= 0 || (settings.stopBits != 1 && settings.stopBits != 2)
        || settings.address < 1 || settings.address > 247 || settings.timeoutMs < 0
        || settings.retries < 0)
        return Error(ErrorKind::BadInput, ModuleClient::tr("line settings the module cannot use"));
    // Stored before the port is tried: settings() gives the new line even when the open fails
    // below. What was noted about the modules of the former line is dropped with it.
    d->settings = settings;
    d->outOfStep.clear();
    d->hardwareIds.clear();
    const Result<Link> link = ParseLink(settings.port);
    if (!link.ok())
        return link.error;
    d->link = link.value;
    d->lost = Error();
    if (d->link.isNetwork()) {
        // A network link has no device to own: a gateway serves several clients.
        // Its connection starts now; the requests wait for it.
        d->device = d->link.text();
        // isOpen() is therefore true while the connection is still being made; whenReady() tells
        // when it is up or has failed.
        d->opened = true;
        d->connectLink();
        return {};
    }
    d->device = ResolveDevice(settings.port);
    if (d->device.isEmpty())
        return Error(ErrorKind::PortNotFound,
                     ModuleClient::tr("%1 has no device").arg(settings.port));
    if (const Error e = CheckBeforeOpen(d->device); !e.ok())
        return e;
    // Claimed once open: another window of this tool lets go of the device only
    // when it is what stands in the way.
    Error error;
    // One try at the device, in the terms OpenAndClaim() needs: a busy port is told apart from
    // other failures. opened is set for the time of openLink() and then follows its result, and
    // error keeps that result for open() to return.
    const auto open = [&] {
        d->opened = true;
        error = d->openLink();
        d->opened = error.ok();
        return error.ok() ? PortOwnership::OpenResult::Opened
                : error.kind == ErrorKind::PortBusy ? PortOwnership::OpenResult::Busy
                                                    : PortOwnership::OpenResult::Failed;
    };
    // The claim is made in the name of this client, the same one the destructor releases. The last
    // function runs when another window takes the device: the link is then lost with PortBusy.
    PortOwnership::OpenAndClaim(this, d->device, open, [this] {
        d->loseLink(Error(ErrorKind::PortBusy,
                          ModuleClient::tr("another window took %1").arg(d->device)));
    });
    return error;
}

// Answers at once, through d->post(), when there is nothing to wait for: NotOpen on a closed
// client, Done on a serial port or a network link that is up. Otherwise done joins the waiters and
// gets the outcome of the connection.
void ModuleClient::whenReady(Callback<Done> done)
{
    if (!d->opened || !d->link.isNetwork() || d->linkUp()) {
        const Error e = d->opened ? Error() : Error(ErrorKind::NotOpen);
        d->post([done, e] { done(e.ok() ? Result<Done>(Done {}) : Result<Done>(e)); });
        return;
    }
    // Added before connectLink() is called, so the waiter is in the list whatever that call leads
    // to.
    d->waiters.push_back(
            [done](const Error &e) { done(e.ok() ? Result<Done>(Done {}) : Result<Done>(e)); });
    d->connectLink();
}

void ModuleClient::close()
{
    // Cleared even when nothing is open, so an explicit close also forgets an earlier loss of the
    // link.
    d->lost = Error();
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
    // Values below 0 become 0, which keeps to the range open() accepts; setRetries() does the
    // same.
    d->settings.timeoutMs = ms > 0 ? ms : 0;
}

void ModuleClient::setRetries(int retries)
{
    d->settings.retries = retries > 0 ? retries : 0;
}

// The base of the single reads and of readTemperatures(). A Modbus reply holds at most 125
// registers, so a larger count is refused here and never queued.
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

// Writes the bare register: no check of the value and no read-back, unlike write(). restart()
// relies on that.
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

// A checked write in two steps, the write and a read-back of the same register; done gets success
// only if both work and the values match. Of several problems with the arguments, the first is
// reported: channel, then read only, then a value out of range.
void ModuleClient::write(Item item, int channel, quint16 raw, Callback<Done> done)
{
    Error problem = channelProblem(item, channel);
    if (problem.ok() && !Info(item).writable)
        problem = Error(ErrorKind::BadInput,
                        ModuleClient::tr("%1 is read only").arg(QLatin1String(Info(item).name)));
    if (problem.ok() && !Holds(item, raw))
        problem = Error(ErrorKind::BadInput,
                        ModuleClient::tr("the module cannot hold %1 as %2")
                                .arg(QString::number(raw), QLatin1String(Info(item).name)));
    if (!problem.ok()) {
        d->post([done, problem] { done(problem); });
        return;
    }
    const quint16 reg = RegisterOf(item, channel);
    // Taken once for both steps. A cancelAll() between them moves the counter on, so the read-back
    // still carries the old generation and does not pass for a new request.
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
        // The raw codes are compared; text is made only for the message. VerifyFailed thus means
        // that the write was answered without an error, but the register holds something else.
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

// One block read for all channels, so the values come from a single reply. Channel 1 is at index
// 0.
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

// The optional keeps two cases apart: an error is a failed read, while an empty value is a good
// read that holds no temperature.
void ModuleClient::readTemperature(int channel, Callback<std::optional<qint16>> done)
{
    read(Item::Temperature, channel, [done](Result<quint16> r) {
        if (!r.ok())
            done(r.error);
        else
            done(TemperatureTenths(r.value));
    });
}

// Walks through the table of blocks, each reply filling its part of one shared configuration. done
// gets the whole of it after the last block, or the first error and no partial result.
void ModuleClient::readConfig(Callback<ModuleConfig> done)
{
    // Four block reads, each queued first when the one before it ends.
    struct Block
    {
        quint16 start;
        quint16 count;
        // A plain function pointer, which the lambdas without captures turn into, so that the
        // table can be constexpr.
        void (*apply)(ModuleConfig &, const QVector<quint16> &);
    };
    static constexpr Block blocks[] = {
        { regmap::StationAddress, regmap::Parity - regmap::StationAddress + 1,
          [](ModuleConfig &c, const QVector<quint16> &v) {
              // The index is the register's distance from the start of the block, so the station
              // address is at 0. The block's count has a + 1 because both its ends are read.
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
              // Offsets are signed but travel as unsigned registers: 65526 read from the module
              // becomes -10. The error outputs below are treated the same.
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
        // The lock succeeds because the chain is running: the local pointer holds it for block 0,
        // the previous step's callback for the later ones. From here on this step keeps it alive.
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
        // Block 0 waits its turn behind earlier requests; the later ones go to the front, so that
        // nothing queued meanwhile comes between the parts.
        d->enqueue(std::move(s), i > 0);
    };
    (*chain)(0);
}

// Writes only what differs, one value at a time through write(), so each is read back before the
// next is sent. It stops at the first failure, or when proceed says no. Other requests may run
// between two values, because write() queues at the back.
void ModuleClient::writeConfig(const ModuleConfig &current, const ModuleConfig &wanted,
                               Callback<QList<Difference>> done, std::function<bool()> proceed)
{
    const QList<Difference> differences = Compare(current, wanted);
    for (const Difference &diff : differences) {
        // Checked before anything is written: a value the module cannot hold.
        const auto item = ItemByName(diff.field);
        // Going through the whole list first means that one bad value leaves the module untouched.
        // It also ensures that the name lookup in the chain below finds an item.
        if (!item || !Holds(*item, diff.to)) {
            const Error e(ErrorKind::BadInput,
                          ModuleClient::tr("the module cannot hold %1 as %2")
                                  .arg(QString::number(diff.to), diff.field));
            d->post([done, e] { done(e); });
            return;
        }
    }
    using Chain = std::function<void(qsizetype)>;
    auto chain = std::make_shared<Chain>();
    const quint64 epoch = d->operationEpoch();
    *chain = [this, differences, weak = std::weak_ptr<Chain>(chain), epoch, done,
              proceed](qsizetype i) {
        // Two equal configurations end here at once, with an empty list and without proceed being
        // asked.
        if (i == differences.size()) {
            d->post([done, differences] { done(differences); });
            return;
        }
        if (proceed && !proceed()) {
            Result<QList<Difference>> stopped { Error(ErrorKind::Cancelled) };
            // The error comes with what was done before it: stopped at index 2 of 5, the list
            // holds the first two differences, both written and verified.
            stopped.value = differences.first(i);
            d->post([done, stopped] { done(stopped); });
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
                  // The difference that failed is not in the list, yet after VerifyFailed its
                  // register may have changed.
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

// Ends the steps still waiting with Cancelled and moves the generation on, which sets running
// chains apart from requests made later. The step already under way is not touched here.
void ModuleClient::cancelAll()
{
    ++d->epoch;
    std::deque<Step> dropped;
    // The queue is emptied before any callback is handed on, so requests made from those callbacks
    // land in the new queue and are not cancelled with the old ones.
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
