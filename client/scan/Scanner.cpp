// Implements client/scan/Scanner.h: finds the modules on a line.
#include "client/scan/Scanner.h"

#include "client/scan/ScannerPrivate.h"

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

// The list is built once, on the first call, and the reference stays good for the rest of the
// program. Both start() and ExpectedSweepMs() fall back on it when a plan names no rates, so the
// estimate and the scan go by the same rates.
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

// A collision stands alone, without the other remarks. Otherwise the remarks that apply are joined
// by "; ", so a module with none gets an empty text.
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
    if (m.stationRegister)
        parts << Scanner::tr("answers on unit id %1, but its station address register reads %2 "
                             "(a gateway that maps unit ids?)")
                         .arg(QString::number(m.address), QString::number(*m.stationRegister));
    return parts.join(QStringLiteral("; "));
}


// Books the time of one request in both sums and passes on signs of late replies. It is to run
// once per request: takeStray() empties what it returns, and lastHeard still speaks of the request
// before until it is set below.
void Scanner::Private::account(const ScanAnswer &a, const Inquiry &inquiry)
{
    const ScanLine::Stray stray = line.takeStray();
    const double c = line.characterUs();
    const double s = line.silenceUs();
    if (stray.bytes > 0) {
        // The stray bytes' own time and one silence. For 13 bytes at a rate up to 19200 bit/s that
        // is 13 c + 3.5 c = 16.5 c.
        plannedUs += stray.bytes * c + s;
        floorUs += stray.bytes * c + s;
        // Bytes right after a reply are its own tail, unless they hold whole
        // frames of other stations; after a silence, a late reply.
        if (!lastHeard)
            lateBytes(stray.stations, stray.firstUs, -1, stray.firstByte);
        else if (!stray.stations.isEmpty())
            otherStations(stray.stations, stray.firstUs, inquiry.request);
    }
    // Set only after the stray bytes were judged, because they came before this request and belong
    // to what the previous one heard.
    lastHeard = a.kind != ScanAnswer::Kind::None;
    // Only a reply that fits tells a turnaround: damaged bytes may be a late
    // reply of another rate.
    if (a.kind == ScanAnswer::Kind::Clean || a.kind == ScanAnswer::Kind::Exception)
        heard(a.firstByteUs);
    if (!a.others.isEmpty())
        otherStations(a.others, line.sentUs() + std::max<qint64>(0, a.firstByteUs),
                      inquiry.request);
    else if (a.kind == ScanAnswer::Kind::Noise)
        lateBytes({}, line.sentUs() + std::max<qint64>(0, a.firstByteUs), -1, a.station);
    if (a.kind == ScanAnswer::Kind::None) {
        plannedUs += double(inquiry.waitUs);
        // The floor leaves out the margin, so a silent address costs it only the time until the
        // first byte is due. A set timeout or the long wait has no such margin to take off, and
        // counts in full in both sums.
        floorUs += plan.timeoutMs > 0 || inquiry.late ? double(inquiry.waitUs)
                                                      : double(inquiry.dueUs);
        return;
    }
    // One silence is the module's turnaround, the other the quiet after its reply. A 13-byte reply
    // to the 8-byte request costs 21 c + 7 c = 28 c at rates up to 19200 bit/s.
    double answered = (RequestBytes + a.bytes) * c + 2 * s;
    // A module answering after the first wait is waited for as long as it took.
    if (a.firstByteUs > waitUs(false))
        answered = double(a.firstByteUs) + (a.bytes - 1) * c + s;
    plannedUs += answered;
    floorUs += answered;
}

// Takes one answer into the inquiry's counts, then either asks again or hands the inquiry to its
// callback. The counts carry over from ask to ask, so the outcome depends on the order of the
// answers.
void Scanner::Private::judge(Inquiry &inquiry, const ScanAnswer &a)
{
    using Kind = ScanAnswer::Kind;
    bool again = false;
    switch (a.kind) {
    case Kind::Clean:
    case Kind::Exception: {
        const bool exception = a.kind == Kind::Exception;
        // Both the probe and the id read end at the hardware id, so the last register is the id
        // whether four were read or one. last() needs at least one register in a clean answer.
        const std::optional<quint16> id
                = exception ? std::nullopt : std::optional<quint16>(a.registers.last());
        inquiry.damagedInARow = 0;
        if (a.extra) // found amid other bytes
            ++inquiry.damaged;
        if (inquiry.clean > 0 && id && inquiry.id && id != inquiry.id) {
            // Two modules at one address, answering in turn.
            inquiry.twoIds = true;
            ++inquiry.damaged;
        } else if (inquiry.clean > 0 && (exception != inquiry.exception || id != inquiry.id)) {
            // Another answer than the last: neither counts yet.
            ++inquiry.damaged;
            // The new answer starts its own count: after one reply with an id, an exception takes
            // clean from 1 to 0 and then, below, to 1 again, so it needs a match of its own.
            inquiry.clean = 0;
        }
        ++inquiry.clean;
        inquiry.exception = exception;
        inquiry.id = id;
        // The reply names its own address in its station register: no late
        // reply of another request does that.
        if (!exception && inquiry.request.address != 0 && !a.extra
            && inquiry.request.start == ProbeStart && inquiry.request.count == ProbeCount
            && a.registers.value(0) == inquiry.request.address)
            inquiry.named = true;
        again = !inquiry.confirmed() && !inquiry.collision();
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
        // Noise is counted over the whole inquiry, not in a row. The first makes it 1 and asks
        // again; the second makes it 2 and ends the inquiry, unless a clean reply was heard.
        again = inquiry.clean > 0 || inquiry.noise < 2;
        break;
    case Kind::None:
        // Nothing there, unless it answered before (then once more).
        ++inquiry.missedInARow;
        // Read before damagedInARow is cleared on the next line: silence after a damaged reply is
        // worth one more ask, while a second silence then finds 0 there. After a clean reply, too,
        // the second silence in a row ends it.
        again = (inquiry.clean > 0 && inquiry.missedInARow < 2) || inquiry.damagedInARow > 0;
        inquiry.damagedInARow = 0;
        break;
    }
    if (a.kind != Kind::None)
        inquiry.missedInARow = 0;
    // MostAsks bounds the inquiry however the answers alternate. When the scan is stopped the
    // callback still runs, with whatever was counted so far.
    if (again && inquiry.asks < MostAsks && !stopped)
        return inquire(inquiry);
    // Moved to a local so that the closure outlives its own call, even if that call sets off
    // another inquiry. inquiry.done is not to be called after this.
    const auto done = std::move(inquiry.done);
    done(inquiry);
}

// Decides what a read to address 0 leads to: a lone reply is confirmed at its own address, a
// spoiled one is probed a second time, and two spoiled ones lead to a sweep. shaped tells whether
// the attempt before had the shape of a reply.
void Scanner::Private::onProbe(const ScanAnswer &a, int attempt, bool shaped)
{
    if (stopped)
        return finish();
    using Kind = ScanAnswer::Kind;
    if (latePass && a.kind != Kind::None)
        lateQueue.clear(); // the late bytes are explained
    const bool lone = (a.kind == Kind::Clean || a.kind == Kind::Exception) && !a.extra;
    if (!lone) {
        const bool several = a.kind == Kind::Damaged || a.kind == Kind::Clean
                || a.kind == Kind::Exception;
        // A damaged reply is asked once more before it counts; where it does
        // not come again, it was a late reply of another request.
        if (a.kind != Kind::None && attempt < 2)
            return probe(attempt + 1, several);
        // Both attempts must look like replies. Damaged bytes followed by silence or noise do not
        // start a sweep; they go on as late bytes below.
        if (shaped && several) {
            // Damaged twice: the replies of several collide, at their turnaround.
            heard(a.firstByteUs);
            return startSweep(true);
        }
        if (shaped)
            lateBytes({}, -1);
        if (a.kind == Kind::Noise)
            summary.notes << Scanner::tr("%1: noise on the line, no reply").arg(where());
        markUnanswered();
        return afterProbe();
    }
    // One station answered: a read at its address confirms it.
    Inquiry inquiry;
    inquiry.request = IdRead(a.station);
    inquiry.waitUs = waitUs(latePass);
    inquiry.dueUs = dueUs();
    inquiry.late = latePass;
    // The probe counts as the first ask and the first clean reply, so one equal answer at the
    // station's own address is the second that confirms it. attempt - 1 is 1 when the first probe
    // was spoiled, else 0.
    inquiry.asks = 1;
    inquiry.clean = 1;
    inquiry.damaged = attempt - 1;
    inquiry.exception = a.kind == Kind::Exception;
    if (!inquiry.exception)
        inquiry.id = a.registers.last();
    const int station = a.station;
    // Taken before the confirming read goes out, so that lateBytes() gets the time of the probe's
    // reply and not that of the failed confirmation.
    const qint64 heardMs = elapsedMs();
    // Cleared before the inquiry, so that the callback sees only what was set while it ran.
    behind = false;
    inquiry.done = [this, station, heardMs](const Inquiry &i) {
        if (i.confirmed()) {
            report(foundAt(station, i));
            if (behind && plan.all && !stopped)
                return startSweep(true);
        } else {
            // Not the same answer at its address: a late reply of another rate, or
            // a module that answers now and then. This rate goes on as unanswered.
            summary.notes << Scanner::tr("%1: station %2 answered address 0, but not a read "
                                         "at its own address")
                                     .arg(where(), QString::number(station));
            lateBytes({}, -1, heardMs);
            markUnanswered();
        }
        afterProbe();
    };
    inquire(inquiry);
}

Scanner::Scanner(QObject *parent)
    : Scanner(SteadyLineClock(), SerialLinePorts(), parent)
{
}

Scanner::Scanner(LineClock &clock, LinePorts &ports, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this, clock, ports))
{
}

// The request is abandoned before the port is closed, so its callback cannot reach into the
// scanner being destroyed. The claim on the port is given up last, once the line is closed.
Scanner::~Scanner()
{
    d->active = false;
    d->line.abort();
    d->line.close();
    PortOwnership::Release(this);
}

// Does nothing while a scan runs. A plan that StartLinkScan() takes goes no further here; for
// others the plan is brought into range, the counters are reset and the first port is posted.
void Scanner::start(const ScanPlan &plan)
{
    if (running() || StartLinkScan(this, plan))
        return;
    d->plan = plan;
    // The first address is clamped before it serves as the lower bound for the last, since
    // std::clamp needs low <= high. A range of 10 to 5 becomes 10 to 10, and 300 to 5 becomes 247
    // to 247.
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
    d->sweeping = false;
    d->plan.addresses.removeIf([](int a) { return a < 1 || a > 247; });
    // unique() drops only equal neighbours, so the sort must come first: 9, 3, 0, 9 ends as 3, 9.
    std::sort(d->plan.addresses.begin(), d->plan.addresses.end());
    d->plan.addresses.erase(std::unique(d->plan.addresses.begin(), d->plan.addresses.end()),
                            d->plan.addresses.end());
    d->summary = {};
    d->plannedUs = 0;
    d->floorUs = 0;
    d->step = 0;
    // Needs the ports, rates and formats settled above.
    d->steps = int(d->ports.size()) * d->combosPerPort();
    d->stopped = false;
    d->active = true;
    d->startUs = d->line.nowUs();
    // active is already set, so a second start() before the event loop gets here is refused.
    d->post([this] { d->nextPort(); });
}

// A second call before finished has no further effect on a serial scan, as summary.cancelled is
// already set.
void Scanner::cancel()
{
    CancelLinkScan(this);
    if (!running() || d->summary.cancelled)
        return;
    // Nothing more goes out: the request on the line is abandoned.
    d->stopped = true;
    d->summary.cancelled = true;
    d->tail->stop();
    d->line.abort();
    d->line.close();
    // abort() drops the request's callback, so no answer will lead to finish(); it is posted here
    // instead.
    d->post([this] { d->finish(); });
}

bool Scanner::running() const
{
    return d->active || LinkScanRunning(this);
}

// Joins runs of consecutive numbers: 1, 2, 3, 4, 5, 9 gives "1-5,9". The list should be ascending
// and without duplicates, as a repeated or lower number ends the run.
QString AddressListText(const QList<int> &addresses)
{
    QStringList parts;
    for (qsizetype i = 0; i < addresses.size();) {
        qsizetype j = i;
        while (j + 1 < addresses.size() && addresses[j + 1] == addresses[j] + 1)
            ++j;
        parts << (j == i ? QString::number(addresses[i])
                         : QStringLiteral("%1-%2").arg(addresses[i]).arg(addresses[j]));
        i = j + 1;
    }
    return parts.join(QLatin1Char(','));
}

// One bad item voids the whole text: "3,5-" gives an empty list, as does an empty text, so the
// caller has to tell those two apart. Empty items between commas are skipped, and "7,3-5,4" gives
// 3, 4, 5, 7.
QList<int> ParseAddressList(const QString &text)
{
    QList<int> out;
    const QStringList items = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &item : items) {
        const QStringList ends = item.trimmed().split(QLatin1Char('-'));
        bool ok1 = false, ok2 = false;
        const int first = ends.value(0).trimmed().toInt(&ok1);
        const int last = ends.size() == 2 ? ends.value(1).trimmed().toInt(&ok2) : first;
        if (ends.size() == 1)
            ok2 = ok1;
        // With first <= last, checking first against 1 and last against 247 bounds both ends, and
        // so the loop below.
        if (ends.size() > 2 || !ok1 || !ok2 || first < 1 || last > 247 || first > last)
            return {};
        for (int a = first; a <= last; ++a)
            out << a;
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Counts the addresses as they stand, without the tidying start() does, so duplicates add to the
// time.
qint64 ExpectedSweepMs(const ScanPlan &plan)
{
    if (plan.addresses.isEmpty())
        return 0;
    const QList<qint32> bauds = plan.bauds.isEmpty() ? ScanRateOrder() : plan.bauds;
    const QList<Format> formats = plan.formats.isEmpty() ? QList<Format> { Format {} } : plan.formats;
    double us = 0;
    for (const qint32 baud : bauds) {
        for (const Format &f : formats) {
            // Without a timeout: the request's 8 characters, the reply's first one, a silence and
            // the margin. At 9600 8N1, ten bits to a character, that is 9.4 + 3.6 + 1 = 14 ms, or
            // about 70 ms for five addresses.
            const double wait = plan.timeoutMs > 0
                    ? plan.timeoutMs * 1000.0
                    : (RequestBytes + 1) * CharacterTimeUs(baud, f.parity, f.stopBits)
                            + InterFrameDelayUs(baud, f.parity, f.stopBits) + plan.marginMs * 1000.0;
            us += wait * double(plan.addresses.size());
        }
    }
    // A plan without ports is estimated as for one port, since the ports are not listed here.
    return std::llround(us / 1000.0) * std::max<qsizetype>(1, plan.ports.size());
}

// The cells must keep the order of the heading, which is written even when nothing was found. An
// unknown hardware id leaves its cell empty, while an id of 0 is written as 0. The note goes
// through CsvCell() because its text can hold commas.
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
