// The scan's inside: its plan worked through port by port, rate by rate and
// station by station. Included by Scanner.cpp alone.
#pragma once

#include "client/scan/Scanner.h"
#include "client/scan/LinkScan.h"
#include "client/base/Texts.h"
#include "client/link/Link.h"
#include "client/link/PortList.h"
#include "client/link/SerialLine.h"
#include "client/scan/ScanLine.h"
#include "protocol/RegisterMap.h"
#include "serial/PortOwnership.h"
#include <QHash>
#include <QSet>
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
// The shortest turnaround a wait allows for, once replies were heard: the
// silence that ends a frame above 19200 bit/s.
constexpr qint64 TurnaroundFloorUs = 1750;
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

// The read of a sweep: the probe's registers at one address. A reply whose
// station register names that address is the module's own.
ScanRequest AddressRead(int address)
{
    return ScanRequest { quint8(address), ProbeStart, ProbeCount, false };
}

} // namespace

struct Scanner::Private
{
    // What the requests to one station came to.
    struct Inquiry
    {
        ScanRequest request;
        qint64 waitUs = 0;
        // When its reply's first byte was due as the wait was made: the
        // turnaround learned may grow before the wait is counted.
        qint64 dueUs = 0;
        bool late = false; // asked with the long wait
        int asks = 0;
        int clean = 0; // fitting replies with the same content
        int damaged = 0;
        int damagedInARow = 0;
        int noise = 0;
        int missedInARow = 0;
        bool exception = false;
        bool named = false; // a clean reply whose station register is the address asked
        bool twoIds = false; // two hardware ids answered in turn
        std::optional<quint16> id;
        std::function<void(const Inquiry &)> done;

        bool confirmed() const { return !twoIds && (clean >= 2 || named); }
        bool collision() const { return twoIds || damagedInARow >= DamagedInARow; }
    };
    // A probe that went unanswered on this port.
    struct Unanswered
    {
        int combo = 0;
        qint64 endMs = 0; // when its wait ended, on the scan's clock
        bool again = false; // asked again with the long wait
    };

    Scanner *q;
    ScanLine line;
    bool active = false;
    ScanPlan plan;
    QStringList ports;
    QList<qint32> bauds;
    QList<Format> formats;
    int portIndex = 0;
    int comboIndex = 0; // the rate and format being asked
    int nextIndex = 0; // the next of the plan's order
    QString device;
    // The longest turnaround heard on this port, from a request's end to the
    // first byte of its reply (-1: none yet).
    qint64 seenUs = -1;
    QList<Unanswered> unanswered;
    QList<int> lateQueue; // rates and formats to ask again with the long wait
    bool latePass = false; // the rate and format is asked with the long wait
    bool portListened = false;
    bool lastHeard = false; // the last request got bytes
    // A device server's refusal of the port's last setting, in its words.
    QString settingRefused;
    // Whole frames of other stations came after a lone reply to address 0: a
    // slower station behind it.
    bool behind = false;

    // The sweep of one rate and format.
    bool sweeping = false;
    QList<int> sweepList;
    int sweepIndex = 0;
    int sweepAddress = 0;
    int lastSilent = 0; // the address asked last that did not answer
    QHash<int, qint64> sentUs; // of the sweep's requests, on the line's clock
    QSet<int> silent;
    QList<int> lateStations;

    ScanSummary summary;
    qint64 startUs = 0; // on the line's clock
    double plannedUs = 0;
    double floorUs = 0;
    int step = 0;
    int steps = 0;
    bool stopped = false;
    // Listening for late replies with nothing asked, then afterTail.
    std::unique_ptr<LineAlarm> tail;
    std::function<void()> afterTail;

    Private(Scanner *scanner, LineClock &clock, LinePorts &ports)
        : q(scanner)
        , line(scanner, clock, ports)
        , tail(clock.alarm([this] {
            if (!active || stopped || !afterTail)
                return;
            const auto next = std::exchange(afterTail, nullptr);
            next();
        }))
    {
        QObject::connect(&line, &ScanLine::lost, q, [this](const Error &e) {
            if (active && !stopped)
                post([this, e] { skipPort(e); });
        });
        QObject::connect(&line, &ScanLine::frameSent, q,
                         [this](const QByteArray &f) { emitFrame(true, f); });
        QObject::connect(&line, &ScanLine::bytesReceived, q,
                         [this](const QByteArray &f) { emitFrame(false, f); });
    }

    void emitFrame(bool sent, const QByteArray &bytes)
    {
        ScanFrame f;
        f.sent = sent;
        if (portIndex >= 0 && portIndex < ports.size())
            f.port = ports[portIndex];
        f.baud = line.baud();
        f.format = line.format();
        f.bytes = bytes;
        f.time = QDateTime::currentDateTime();
        emit q->frame(f);
    }

    qint64 elapsedMs() const { return (line.nowUs() - startUs) / 1000; }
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

    // The wait for a first byte: the plan's, the learned one, or the long one.
    qint64 waitUs(bool late) const
    {
        if (late)
            return qint64(std::max(LateReplyWaitMs, plan.timeoutMs)) * 1000;
        if (plan.timeoutMs > 0)
            return qint64(plan.timeoutMs) * 1000;
        return dueUs() + roomUs();
    }
    // When a reply's first byte is due with the turnaround seen.
    qint64 dueUs() const
    {
        const double c = line.characterUs();
        // Until a reply is heard, the line's own 3.5 characters; then what was
        // heard, never less than the floor.
        const double turnaround = seenUs < 0
                ? line.silenceUs()
                : std::max(double(TurnaroundFloorUs), double(seenUs));
        return qint64(std::ceil((RequestBytes + 1) * c + turnaround));
    }
    // The room beyond it: the margin and a sixteenth of the turnaround seen; over
    // a device server (rfc2217://) also the network's time both ways, which no
    // turnaround learned at one rate tells for the next.
    qint64 roomUs() const
    {
        const qint64 network
                = IsNetworkLink(ports.value(portIndex)) ? DeviceServerRoomMs * 1000 : 0;
        return qint64(plan.marginMs) * 1000 + std::max<qint64>(0, seenUs) / 16 + network;
    }

    void ask(const Inquiry &inquiry, ScanLine::Done done)
    {
        const qint64 room = inquiry.late || plan.timeoutMs > 0 ? -1 : roomUs();
        line.ask(inquiry.request, inquiry.waitUs, std::move(done), room);
    }

    // --- what was heard --------------------------------------------------------------

    // A reply's first byte came firstByteUs after the write: its turnaround.
    void heard(qint64 firstByteUs)
    {
        const qint64 turnaround
                = firstByteUs - qint64(std::ceil((RequestBytes + 1) * line.characterUs()));
        seenUs = std::max(seenUs, std::clamp<qint64>(turnaround, 0, SlowestTurnaroundMs * 1000));
        summary.turnaroundUs = std::max(summary.turnaroundUs, seenUs);
    }

    void account(const ScanAnswer &a, const Inquiry &inquiry);

    // Bytes that came after a request's wait (at atUs on the line's clock, or
    // atMs on the scan's): in a sweep the station they name (whole frames, or
    // bytes beginning with the address asked last) is asked again with the long
    // wait after it; between probes, at any rate, the rates whose probe went
    // unanswered within the long wait are.
    void lateBytes(const QList<quint8> &stations, qint64 atUs, qint64 atMs = -1,
                   int firstByte = -1)
    {
        if (sweeping) {
            bool named = false;
            for (quint8 station : stations) {
                // A station the sweep does not ask: the late reply of this rate's
                // probe, which is asked again with the long wait.
                if (!silent.contains(station) && !sweepList.contains(station))
                    askProbeAgain();
                if (!silent.contains(station))
                    continue;
                named = true;
                noteLate(station);
                if (atUs >= 0 && sentUs.contains(station))
                    heard(atUs - sentUs.value(station));
            }
            // Noise is no sign: at the sweep's rate a late reply begins with its station.
            if (!named && firstByte == lastSilent && lastSilent > 0) {
                noteLate(lastSilent);
                if (atUs >= 0 && sentUs.contains(lastSilent))
                    heard(atUs - sentUs.value(lastSilent));
            }
            return;
        }
        const qint64 now = atMs >= 0 ? atMs : elapsedMs();
        for (const Unanswered &u : unanswered) {
            if (!u.again && u.endMs >= now - LateReplyWaitMs - SlowestTurnaroundMs
                && !lateQueue.contains(u.combo) && u.combo != comboIndex)
                lateQueue << u.combo;
        }
    }

    void askProbeAgain()
    {
        for (const Unanswered &u : unanswered) {
            if (u.combo == comboIndex && !u.again && !lateQueue.contains(u.combo))
                lateQueue << u.combo;
        }
    }

    // Whole frames of other stations: while a lone reply to address 0 is
    // confirmed, a slower station behind it; else late replies.
    void otherStations(const QList<quint8> &stations, qint64 atUs, const ScanRequest &request)
    {
        if (!sweeping && request.address != 0) {
            behind = true;
            return;
        }
        lateBytes(stations, atUs);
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
        ask(inquiry, [this, inquiry](const ScanAnswer &a) mutable {
            account(a, inquiry);
            judge(inquiry, a);
        });
    }

    void judge(Inquiry &inquiry, const ScanAnswer &a);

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
        m.hardwareId = inquiry.twoIds ? std::nullopt : inquiry.id;
        m.collision = inquiry.collision();
        m.late = inquiry.late;
        return m;
    }

    bool foundHere(int address) const
    {
        return std::any_of(summary.found.begin(), summary.found.end(), [&](const FoundModule &m) {
            return m.device == device && m.baud == baud() && m.format == format()
                    && m.address == address;
        });
    }

    void report(const FoundModule &m)
    {
        if (foundHere(m.address))
            return;
        summary.found.append(m);
        emit q->found(m);
        // A shared address is no module to stop at: the others may still answer.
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
        nextIndex = 0;
        unanswered.clear();
        lateQueue.clear();
        seenUs = -1;
        portListened = false;
        latePass = false;
        lastHeard = false;
        settingRefused.clear();
        if (device.isEmpty())
            return skipPort(Error(ErrorKind::PortNotFound,
                                  Scanner::tr("%1 has no device").arg(ports[portIndex])));
        // Each port is opened again after a sweep: the rights are told by the
        // open when it fails.
        if (const Error e = line.check(device); !e.ok())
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
        tail->stop();
        afterTail = nullptr;
        line.abort();
        line.close();
        if (release)
            PortOwnership::Release(q);
        summary.portErrors.append(error);
        // The steps of a port that cannot be scanned are done.
        step += std::max(0, combosPerPort() - nextIndex);
        emit q->progress(step, steps, error.message());
        ++portIndex;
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
        latePass = false;
        if (!lateQueue.isEmpty()) {
            // A reply came after its wait: the rates unanswered before it, slowly.
            comboIndex = lateQueue.takeFirst();
            for (Unanswered &u : unanswered) {
                if (u.combo == comboIndex)
                    u.again = true;
            }
            latePass = true;
            ++steps;
            summary.notes << Scanner::tr("%1: a reply came after its wait; asked again with a "
                                         "wait of %2 ms")
                                     .arg(where(), QString::number(waitUs(true) / 1000));
        } else if (nextIndex >= combosPerPort()) {
            if (!portListened && !unanswered.isEmpty() && !foundOnPort()) {
                // The last probe's reply may still come: nothing has answered here.
                portListened = true;
                return listen(LateReplyWaitMs * 1000,
                              Scanner::tr("%1: listening for late replies").arg(ports[portIndex]),
                              [this] {
                                  const ScanLine::Stray stray = line.takeStray();
                                  if (stray.bytes > 0)
                                      lateBytes(stray.stations, stray.firstUs, -1,
                                                stray.firstByte);
                                  startCombo();
                              });
            }
            return endPort();
        } else {
            comboIndex = nextIndex;
        }
        sweeping = false;
        if (const Error e = line.setLine(baud(), format()); !e.ok()) {
            // The same words at a second rate: the device server lets no port be
            // set (or answers none), which no other rate changes. Said once, for
            // the port.
            if (e.kind == ErrorKind::PortSetting && e.detail == settingRefused) {
                summary.portErrors.removeLast();
                return skipPort(e);
            }
            // A rate this adapter (or device server) cannot run is no module
            // there; go on.
            if (e.kind == ErrorKind::PortSetting) {
                settingRefused = e.detail;
                summary.portErrors.append(
                        Error(e.kind, Scanner::tr("%1: %2").arg(where(), e.detail)));
            } else {
                summary.portErrors.append(
                        Error(ErrorKind::PortFailure,
                              Scanner::tr("%1: %2 (%3)").arg(where(), e.detail, device)));
            }
            ++step;
            return nextCombo();
        }
        const QString asked = QStringLiteral("%1 %2").arg(QString::number(baud()),
                                                          FormatText(format()));
        if (!summary.askedAtZero.contains(asked))
            summary.askedAtZero << asked;
        emit q->progress(++step, steps, Scanner::tr("%1, address 0").arg(where()));
        probe(1);
    }

    void nextCombo()
    {
        // Late bytes explained by a rate asked again: the others need no asking.
        if (!latePass)
            ++nextIndex;
        post([this] { startCombo(); });
    }

    // The rate and format's probe is done: the plan's addresses next, if it names any.
    void afterProbe()
    {
        // In the pass with the long wait they were asked already.
        if (!plan.addresses.isEmpty() && !stopped && !latePass)
            return startSweep(false);
        nextCombo();
    }

    void markUnanswered()
    {
        if (latePass)
            return;
        unanswered << Unanswered { comboIndex, elapsedMs(), false };
    }

    // shaped: the first probe at this rate got a reply that begins as a
    // station's reply would, or several.
    void probe(int attempt, bool shaped = false)
    {
        Inquiry probe;
        probe.request = Probe();
        probe.waitUs = waitUs(latePass);
        probe.dueUs = dueUs();
        probe.late = latePass;
        probe.asks = 1;
        ask(probe, [this, probe, attempt, shaped](const ScanAnswer &a) {
            account(a, probe);
            onProbe(a, attempt, shaped);
        });
    }

    void onProbe(const ScanAnswer &a, int attempt, bool shaped);

    // --- every address in turn ---------------------------------------------------------

    // collided: replies to address 0 collided (the range); else the plan's addresses.
    void startSweep(bool collided)
    {
        sweepList.clear();
        if (!plan.addresses.isEmpty()) {
            sweepList = plan.addresses;
        } else {
            for (int a = plan.firstAddress; a <= plan.lastAddress; ++a)
                sweepList << a;
        }
        steps += int(sweepList.size());
        emit q->progress(step, steps,
                         collided ? Scanner::tr("%1: replies collide; asking each address")
                                            .arg(where())
                                  : Scanner::tr("%1: asking the addresses %2")
                                            .arg(where(), AddressListText(sweepList)));
        silent.clear();
        lateStations.clear();
        sentUs.clear();
        lastSilent = 0;
        sweeping = true;
        sweepIndex = 0;
        askAddress();
    }

    void askAddress()
    {
        if (stopped)
            return finish();
        while (sweepIndex < sweepList.size() && foundHere(sweepList[sweepIndex])) {
            ++sweepIndex;
            ++step;
        }
        if (sweepIndex >= sweepList.size())
            return listenAfterSweep();
        sweepAddress = sweepList[sweepIndex];
        emit q->progress(++step, steps,
                         Scanner::tr("%1, address %2 of %3 to %4")
                                 .arg(where(), QString::number(sweepAddress),
                                      QString::number(sweepList.first()),
                                      QString::number(sweepList.last())));
        Inquiry inquiry;
        inquiry.request = AddressRead(sweepAddress);
        inquiry.waitUs = waitUs(false);
        inquiry.dueUs = dueUs();
        inquiry.done = [this](const Inquiry &i) {
            onAddress(sweepAddress, i);
            ++sweepIndex;
            post([this] { askAddress(); });
        };
        // The request's time on the line's clock, for a late reply's turnaround.
        sentUs.insert(sweepAddress, line.nowUs());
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
        lastSilent = address;
    }

    // A late reply to one of the last addresses may still be on its way: the
    // line is listened to for the slowest turnaround before the late stations
    // are asked.
    void listenAfterSweep()
    {
        // Where the port's probes go on, their requests hear what comes; after
        // the port's last request, the slowest module's turnaround is waited out.
        const bool last = latePass ? lateQueue.isEmpty() && nextIndex >= combosPerPort()
                                   : nextIndex + 1 >= combosPerPort() && lateQueue.isEmpty();
        const qint64 slowest = last ? qint64(SlowestTurnaroundMs) * 1000 : 2 * seenUs;
        const qint64 us = std::max<qint64>(slowest, 2 * seenUs) + roomUs() - waitUs(false);
        listen(std::max<qint64>(us, roomUs()), Scanner::tr("%1: listening for late replies").arg(where()),
               [this] { askLate(); });
    }

    void listen(qint64 us, const QString &words, std::function<void()> next)
    {
        plannedUs += double(us);
        floorUs += double(us);
        emit q->progress(step, steps, words);
        afterTail = std::move(next);
        tail->start(line.nowUs() + (us + 999) / 1000 * 1000);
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
        if (stray.bytes > 0)
            lateBytes(stray.stations, stray.firstUs, -1, stray.firstByte);
        if (lateStations.isEmpty() || stopped) {
            sweeping = false;
            return nextCombo();
        }
        const int address = lateStations.takeFirst();
        emit q->progress(step, steps,
                         Scanner::tr("%1, address %2 again, with a wait of %3 ms")
                                 .arg(where(), QString::number(address),
                                      QString::number(waitUs(true) / 1000)));
        Inquiry inquiry;
        inquiry.request = AddressRead(address);
        inquiry.waitUs = waitUs(true);
        inquiry.dueUs = dueUs();
        inquiry.late = true;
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
        tail->stop();
        line.abort();
        line.close();
        PortOwnership::Release(q);
        summary.elapsedMs = elapsedMs();
        summary.plannedWaitMs = std::llround(plannedUs / 1000.0);
        summary.floorMs = std::llround(floorUs / 1000.0);
        emit q->finished(summary);
    }
};

} // namespace client
