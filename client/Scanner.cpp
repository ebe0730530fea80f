#include "Scanner.h"

#include "LinkScan.h"

#include "PortList.h"
#include "PortOwnership.h"
#include "RegisterMap.h"
#include "ScanLine.h"
#include "SerialLine.h"
#include "Texts.h"

#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace client {

namespace {

// The probe reads the four registers from the station address to the hardware
// id: a lone module's reply names its address and its id.
constexpr quint16 ProbeStart = regmap::StationAddress;
constexpr quint16 ProbeCount = regmap::HardwareId - regmap::StationAddress + 1;
constexpr int RequestBytes = 8;
// A station whose replies are damaged this many times in a row is a collision.
constexpr int DamagedInARow = 3;
// At most this many requests to one station (a confirmation and repeats).
constexpr int MostAsks = 5;

ScanRequest Probe()
{
    return ScanRequest { 0, ProbeStart, ProbeCount, true };
}

ScanRequest IdRead(int address)
{
    return ScanRequest { quint8(address), regmap::HardwareId, 1, false };
}

} // namespace

const QList<qint32> &ScanRateOrder()
{
    static const QList<qint32> order { 9600,  115200, 57600, 56000, 43000, 38400,
                                       19200, 4800,   2400,  1200,  600,   300 };
    return order;
}

QString CollisionText(int address)
{
    return Scanner::tr("more than one module answers at address %1").arg(address);
}

QString FoundNote(const FoundModule &m)
{
    if (m.collision)
        return CollisionText(m.address);
    QStringList parts;
    if (m.damaged > 0)
        parts << Scanner::tr("%1 of %2 replies damaged")
                         .arg(QString::number(m.damaged), QString::number(m.replies));
    if (m.late)
        parts << Scanner::tr("answers late (found with a wait of %1 ms)").arg(LateReplyWaitMs);
    if (!m.hardwareId)
        parts << Scanner::tr("did not tell its hardware id");
    return parts.join(QStringLiteral("; "));
}

struct Scanner::Private
{
    // What the requests to one station came to.
    struct Inquiry
    {
        ScanRequest request;
        qint64 waitUs = 0;
        int asks = 0;
        int clean = 0; // fitting replies with the same content
        int damaged = 0;
        int damagedInARow = 0;
        int noise = 0;
        bool exception = false;
        std::optional<quint16> id;
        std::function<void(const Inquiry &)> done;

        bool confirmed() const { return clean >= 2; }
        bool collision() const { return clean == 0 && damagedInARow >= DamagedInARow; }
    };

    Scanner *q;
    ScanLine line;
    bool active = false;
    ScanPlan plan;
    QStringList ports;
    QList<qint32> bauds;
    QList<Format> formats;
    int portIndex = 0;
    int comboIndex = 0;
    QString device;
    // This port's rates and formats whose probe went unanswered, and the
    // stations of replies that came after their wait between probes: where one
    // of them is not found, the unanswered rates are asked again with the long
    // wait.
    QList<int> unanswered;
    QSet<int> lateProbed;
    bool latePass = false;
    int lateIndex = 0;

    // The sweep of one rate and format.
    int sweepAddress = 0;
    QSet<int> silent;
    QList<int> lateStations;

    ScanSummary summary;
    QElapsedTimer clock;
    double plannedUs = 0;
    double floorUs = 0;
    int step = 0;
    int steps = 0;
    bool stopped = false;
    // Listening for late replies with nothing asked, then afterTail.
    QTimer tail;
    std::function<void()> afterTail;
    bool portListened = false;

    explicit Private(Scanner *scanner)
        : q(scanner)
        , line(scanner)
    {
        tail.setSingleShot(true);
        QObject::connect(&tail, &QTimer::timeout, q, [this] {
            if (!active || stopped || !afterTail)
                return;
            const auto next = std::exchange(afterTail, nullptr);
            next();
        });
        QObject::connect(&line, &ScanLine::lost, q, [this](const Error &e) {
            if (active && !stopped)
                post([this, e] { skipPort(e); });
        });
    }

    qint32 baud() const { return bauds[comboIndex / formats.size()]; }
    Format format() const { return formats[comboIndex % formats.size()]; }
    int combosPerPort() const { return int(bauds.size() * formats.size()); }

    QString where() const
    {
        return Scanner::tr("%1 at %2 %3")
                .arg(ports[portIndex], QString::number(baud()), FormatText(format()));
    }

    void post(std::function<void()> f)
    {
        QMetaObject::invokeMethod(q, std::move(f), Qt::QueuedConnection);
    }

    // The wait for a first byte: the plan's, or the long one.
    qint64 waitUs(bool late) const
    {
        if (late)
            return qint64(std::max(LateReplyWaitMs, plan.timeoutMs)) * 1000;
        if (plan.timeoutMs > 0)
            return qint64(plan.timeoutMs) * 1000;
        return qint64(std::ceil(line.firstByteDueUs())) + qint64(plan.marginMs) * 1000;
    }

    // --- what the plan implies -----------------------------------------------------

    void account(const ScanAnswer &a, const Inquiry &inquiry)
    {
        const ScanLine::Stray stray = line.takeStray();
        const double c = line.characterUs();
        const double s = line.silenceUs();
        if (stray.bytes > 0) {
            plannedUs += stray.bytes * c + s;
            floorUs += stray.bytes * c + s;
            onStray(stray);
        }
        if (a.kind == ScanAnswer::Kind::None) {
            plannedUs += double(inquiry.waitUs);
            floorUs += plan.timeoutMs > 0 || inquiry.waitUs > waitUs(false) ? double(inquiry.waitUs)
                                                                            : line.firstByteDueUs();
            return;
        }
        double answered = (RequestBytes + a.bytes) * c + 2 * s;
        // A module answering after the first wait is waited for as long as it took.
        if (a.firstByteUs > waitUs(false))
            answered = double(a.firstByteUs) + (a.bytes - 1) * c + s;
        plannedUs += answered;
        floorUs += answered;
    }

    void onStray(const ScanLine::Stray &stray)
    {
        if (sweepAddress > 0) {
            for (quint8 station : stray.stations)
                noteLate(station);
            return;
        }
        // Between probes: a reply that came after its rate's wait (0: bytes that
        // name no station, such as replies that collided).
        lateProbed.insert(0);
        for (quint8 station : stray.stations)
            lateProbed.insert(station);
    }

    bool lateUnfound() const
    {
        for (int station : lateProbed) {
            if (station == 0 && !summary.found.isEmpty())
                continue;
            const bool found = std::any_of(summary.found.begin(), summary.found.end(),
                                           [&](const FoundModule &m) {
                                               return m.address == station && m.device == device;
                                           });
            if (!found)
                return true;
        }
        return false;
    }

    void noteLate(int station)
    {
        if (silent.contains(station) && !lateStations.contains(station))
            lateStations << station;
    }

    // --- one station's requests ----------------------------------------------------

    void inquire(Inquiry inquiry)
    {
        if (stopped)
            return finish();
        ++inquiry.asks;
        const ScanRequest request = inquiry.request;
        const qint64 wait = inquiry.waitUs;
        line.ask(request, wait, [this, inquiry](const ScanAnswer &a) mutable {
            account(a, inquiry);
            judge(inquiry, a);
        });
    }

    void judge(Inquiry &inquiry, const ScanAnswer &a)
    {
        for (quint8 station : a.others) {
            if (sweepAddress > 0)
                noteLate(station);
            else
                lateProbed.insert(station);
        }
        using Kind = ScanAnswer::Kind;
        bool again = false;
        switch (a.kind) {
        case Kind::Clean:
        case Kind::Exception: {
            const bool exception = a.kind == Kind::Exception;
            const std::optional<quint16> id
                    = exception ? std::nullopt : std::optional<quint16>(a.registers.last());
            inquiry.damagedInARow = 0;
            if (a.extra) // found amid other bytes
                ++inquiry.damaged;
            if (inquiry.clean > 0 && (exception != inquiry.exception || id != inquiry.id)) {
                // Another answer than the last: neither counts yet.
                ++inquiry.damaged;
                inquiry.clean = 0;
            }
            ++inquiry.clean;
            inquiry.exception = exception;
            inquiry.id = id;
            again = !inquiry.confirmed();
            break;
        }
        case Kind::Damaged:
            ++inquiry.damaged;
            ++inquiry.damagedInARow;
            again = !inquiry.collision();
            break;
        case Kind::Noise:
            // Bytes that are no reply of this station: asked once more.
            ++inquiry.damaged;
            ++inquiry.noise;
            inquiry.damagedInARow = 0;
            again = inquiry.clean > 0 || inquiry.noise < 2;
            break;
        case Kind::None:
            // Nothing there, unless it answered just before (then once more).
            again = inquiry.clean > 0 || inquiry.damagedInARow > 0;
            inquiry.damagedInARow = 0;
            break;
        }
        if (again && inquiry.asks < MostAsks && !stopped)
            return inquire(inquiry);
        const auto done = std::move(inquiry.done);
        done(inquiry);
    }

    FoundModule foundAt(int address, const Inquiry &inquiry) const
    {
        FoundModule m;
        m.port = ports[portIndex];
        m.device = device;
        m.baud = baud();
        m.format = format();
        m.address = address;
        m.replies = inquiry.asks;
        m.damaged = inquiry.damaged;
        m.hardwareId = inquiry.id;
        m.collision = inquiry.collision();
        m.late = inquiry.waitUs > waitUs(false);
        return m;
    }

    void report(const FoundModule &m)
    {
        summary.found.append(m);
        emit q->found(m);
        if (!plan.all && !m.collision)
            stopped = true;
    }

    // --- ports ----------------------------------------------------------------------

    void nextPort()
    {
        if (stopped || portIndex >= ports.size())
            return finish();
        device = ResolveDevice(ports[portIndex]);
        comboIndex = 0;
        unanswered.clear();
        lateProbed.clear();
        portListened = false;
        latePass = false;
        if (device.isEmpty())
            return skipPort(Error(ErrorKind::PortNotFound,
                                  Scanner::tr("%1 has no device").arg(ports[portIndex])));
        // Each port is opened again after a sweep: the rights are told by the
        // open when it fails.
        if (const Error e = CheckBeforeOpen(device, false); !e.ok())
            return skipPort(e);
        // The main window's serial object lets go of the device first.
        PortOwnership::Claim(q, device, [this] {
            // Taken by another window of this tool: this port is done.
            if (line.isOpen()) {
                line.abort();
                line.close();
                post([this] {
                    if (active && !stopped)
                        skipPort(Error(ErrorKind::PortBusy, device), false);
                });
            }
        });
        if (const Error e = line.open(device); !e.ok())
            return skipPort(e);
        startCombo();
    }

    void skipPort(const Error &error, bool release = true)
    {
        tail.stop();
        afterTail = nullptr;
        line.abort();
        line.close();
        if (release)
            PortOwnership::Release(q);
        summary.portErrors.append(error);
        // The steps of a port that cannot be scanned are done.
        step += std::max(0, combosPerPort() - comboIndex);
        emit q->progress(step, steps, error.message());
        ++portIndex;
        comboIndex = 0;
        post([this] { nextPort(); });
    }

    void endPort()
    {
        line.close();
        PortOwnership::Release(q);
        ++portIndex;
        post([this] { nextPort(); });
    }

    // --- the address-0 probe ---------------------------------------------------------

    void startCombo()
    {
        if (stopped)
            return finish();
        if (latePass) {
            if (lateIndex >= unanswered.size())
                return endPort();
            comboIndex = unanswered[lateIndex];
        } else if (comboIndex >= combosPerPort()) {
            if (!portListened && !unanswered.isEmpty() && !foundOnPort()) {
                // The last probe's reply may still come: nothing has answered here.
                portListened = true;
                return listen(Scanner::tr("%1: listening for late replies").arg(ports[portIndex]),
                              [this] {
                                  const ScanLine::Stray stray = line.takeStray();
                                  if (stray.bytes > 0)
                                      onStray(stray);
                                  startCombo();
                              });
            }
            if (unanswered.isEmpty() || !lateUnfound())
                return endPort();
            // A reply came after its wait: the unanswered rates once more, slowly.
            latePass = true;
            lateIndex = 0;
            steps += int(unanswered.size());
            summary.notes << Scanner::tr("%1: a reply came after its wait; the rates that went "
                                         "unanswered are asked again with a wait of %2 ms")
                                     .arg(ports[portIndex], QString::number(waitUs(true) / 1000));
            return startCombo();
        }
        sweepAddress = 0;
        if (const Error e = line.setLine(baud(), format()); !e.ok()) {
            // A rate this adapter cannot run is no module there; go on.
            summary.portErrors.append(
                    Error(ErrorKind::PortFailure,
                          Scanner::tr("%1: %2 (%3)").arg(where(), e.detail, device)));
            ++step;
            return nextCombo();
        }
        emit q->progress(++step, steps, Scanner::tr("%1, address 0").arg(where()));
        probe(1);
    }

    void nextCombo()
    {
        if (latePass)
            ++lateIndex;
        else
            ++comboIndex;
        post([this] { startCombo(); });
    }

    // shaped: an earlier probe at this rate got a damaged reply that begins as
    // a station's reply would.
    void probe(int attempt, bool shaped = false)
    {
        Inquiry probe;
        probe.request = Probe();
        probe.waitUs = waitUs(latePass);
        probe.asks = 1;
        line.ask(probe.request, probe.waitUs, [this, probe, attempt, shaped](const ScanAnswer &a) {
            account(a, probe);
            onProbe(a, attempt, shaped);
        });
    }

    void onProbe(const ScanAnswer &a, int attempt, bool shaped)
    {
        if (stopped)
            return finish();
        using Kind = ScanAnswer::Kind;
        for (quint8 station : a.others)
            lateProbed.insert(station);
        const bool lone = (a.kind == Kind::Clean || a.kind == Kind::Exception) && !a.extra;
        if (!lone) {
            shaped = shaped || a.kind == Kind::Damaged || a.kind == Kind::Clean
                    || a.kind == Kind::Exception;
            // A damaged reply is asked once more before it counts; a module
            // answers here if one began as a station's reply.
            if (a.kind != Kind::None && attempt < 2)
                return probe(attempt + 1, shaped);
            if (shaped)
                return startSweep();
            if (a.kind == Kind::Noise)
                summary.notes << Scanner::tr("%1: noise on the line, no reply").arg(where());
            if (!latePass)
                unanswered << comboIndex;
            return nextCombo();
        }
        // One station answered: a read at its address confirms it.
        Inquiry inquiry;
        inquiry.request = IdRead(a.station);
        inquiry.waitUs = waitUs(latePass);
        inquiry.asks = 1;
        inquiry.clean = 1;
        inquiry.damaged = attempt - 1;
        inquiry.exception = a.kind == Kind::Exception;
        if (!inquiry.exception)
            inquiry.id = a.registers.last();
        const int station = a.station;
        inquiry.done = [this, station](const Inquiry &i) {
            if (i.confirmed()) {
                report(foundAt(station, i));
            } else {
                // Not the same answer at its address: a late reply of another rate, or
                // a module that answers now and then. This rate goes on as unanswered.
                summary.notes << Scanner::tr("%1: station %2 answered address 0, but not a read "
                                             "at its own address")
                                         .arg(where(), QString::number(station));
                lateProbed.insert(station);
                if (!latePass)
                    unanswered << comboIndex;
            }
            nextCombo();
        };
        inquire(inquiry);
    }

    // --- several modules: every address in turn --------------------------------------

    void startSweep()
    {
        steps += plan.lastAddress - plan.firstAddress + 1;
        emit q->progress(step, steps,
                         Scanner::tr("%1: replies collide; asking each address").arg(where()));
        silent.clear();
        lateStations.clear();
        sweepAddress = plan.firstAddress;
        askAddress();
    }

    void askAddress()
    {
        if (stopped)
            return finish();
        if (sweepAddress > plan.lastAddress)
            return listenAfterSweep();
        emit q->progress(++step, steps,
                         Scanner::tr("%1, address %2 of %3 to %4")
                                 .arg(where(), QString::number(sweepAddress),
                                      QString::number(plan.firstAddress),
                                      QString::number(plan.lastAddress)));
        // Also in the pass with the long wait: the late stations get theirs after
        // the sweep.
        Inquiry inquiry;
        inquiry.request = IdRead(sweepAddress);
        inquiry.waitUs = waitUs(false);
        inquiry.done = [this](const Inquiry &i) {
            onAddress(sweepAddress, i);
            ++sweepAddress;
            post([this] { askAddress(); });
        };
        inquire(inquiry);
    }

    void onAddress(int address, const Inquiry &i)
    {
        if (i.confirmed() || i.collision())
            return report(foundAt(address, i));
        if (i.clean > 0)
            summary.notes << Scanner::tr("%1: station %2 answered once, not again")
                                     .arg(where(), QString::number(address));
        silent.insert(address);
    }

    // A late reply to one of the last addresses may still be on its way: the
    // line is listened to for the long wait before the late stations are asked.
    void listenAfterSweep()
    {
        listen(Scanner::tr("%1: listening for late replies").arg(where()), [this] { askLate(); });
    }

    void listen(const QString &words, std::function<void()> next)
    {
        const qint64 us = waitUs(true);
        plannedUs += double(us);
        floorUs += double(us);
        emit q->progress(step, steps, words);
        afterTail = std::move(next);
        tail.start(int(us / 1000));
    }

    bool foundOnPort() const
    {
        return std::any_of(summary.found.begin(), summary.found.end(),
                           [&](const FoundModule &m) { return m.device == device; });
    }

    // The stations whose replies came after their wait, once more with the long one.
    void askLate()
    {
        const ScanLine::Stray stray = line.takeStray();
        for (quint8 station : stray.stations)
            noteLate(station);
        if (lateStations.isEmpty() || stopped) {
            sweepAddress = 0;
            return nextCombo();
        }
        const int address = lateStations.takeFirst();
        emit q->progress(step, steps,
                         Scanner::tr("%1, address %2 again, with a wait of %3 ms")
                                 .arg(where(), QString::number(address),
                                      QString::number(waitUs(true) / 1000)));
        Inquiry inquiry;
        inquiry.request = IdRead(address);
        inquiry.waitUs = waitUs(true);
        inquiry.done = [this, address](const Inquiry &i) {
            if (i.confirmed() || i.collision())
                report(foundAt(address, i));
            post([this] { askLate(); });
        };
        inquire(inquiry);
    }

    // --- the end ---------------------------------------------------------------------

    void finish()
    {
        if (!active)
            return;
        active = false;
        tail.stop();
        line.abort();
        line.close();
        PortOwnership::Release(q);
        summary.elapsedMs = clock.elapsed();
        summary.plannedWaitMs = std::llround(plannedUs / 1000.0);
        summary.floorMs = std::llround(floorUs / 1000.0);
        emit q->finished(summary);
    }
};

Scanner::Scanner(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this))
{
}

Scanner::~Scanner()
{
    d->active = false;
    d->line.abort();
    d->line.close();
    PortOwnership::Release(this);
}

void Scanner::start(const ScanPlan &plan)
{
    if (running() || StartLinkScan(this, plan))
        return;
    d->plan = plan;
    d->plan.firstAddress = std::clamp(plan.firstAddress, 1, 247);
    d->plan.lastAddress = std::clamp(plan.lastAddress, d->plan.firstAddress, 247);
    d->plan.timeoutMs = std::max(0, plan.timeoutMs);
    d->plan.marginMs = std::clamp(plan.marginMs, 0, 60000);
    d->ports = plan.ports;
    if (d->ports.isEmpty()) { // those that do not open are told in portErrors
        for (const PortEntry &entry : ListPorts())
            d->ports << entry.name;
    }
    d->bauds = plan.bauds.isEmpty() ? ScanRateOrder() : plan.bauds;
    d->formats = plan.formats.isEmpty() ? QList<Format> { Format {} } : plan.formats;
    d->portIndex = 0;
    d->comboIndex = 0;
    d->sweepAddress = 0;
    d->summary = {};
    d->plannedUs = 0;
    d->floorUs = 0;
    d->step = 0;
    d->steps = int(d->ports.size()) * d->combosPerPort();
    d->stopped = false;
    d->active = true;
    d->clock.start();
    d->post([this] { d->nextPort(); });
}

void Scanner::cancel()
{
    CancelLinkScan(this);
    if (!running() || d->summary.cancelled)
        return;
    // Nothing more goes out: the request on the line is abandoned.
    d->stopped = true;
    d->summary.cancelled = true;
    d->tail.stop();
    d->line.abort();
    d->line.close();
    d->post([this] { d->finish(); });
}

bool Scanner::running() const
{
    return d->active || LinkScanRunning(this);
}

QString ScanCsv(const QList<FoundModule> &found)
{
    QString out = QStringLiteral("port,device,baud,format,address,hardware_id,note\n");
    for (const FoundModule &m : found) {
        const QStringList cells {
            CsvCell(m.port),
            CsvCell(m.device),
            // Empty over a link: the rate and format are the gateway's.
            m.baud > 0 ? QString::number(m.baud) : QString(),
            m.baud > 0 ? FormatText(m.format) : QString(),
            QString::number(m.address),
            m.hardwareId ? QString::number(*m.hardwareId) : QString(),
            CsvCell(FoundNote(m)),
        };
        out += cells.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return out;
}

} // namespace client
