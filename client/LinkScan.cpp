/*
 * Looks for modules behind one network link by asking its station addresses in turn, with one
 * request out at a time. StartLinkScan() makes a scan as a child of the Scanner; ask() probes an
 * address, probed() judges the answer and reads the hardware id, and next() moves on. Callbacks
 * check done and summary.cancelled first, as they may come after the scan was stopped. The last
 * address, a port error or a cancel leads to finish(), which emits the summary once and has the
 * object deleted.
 */
#include "LinkScan.h"

#include "Link.h"
#include "ModuleClient.h"
#include "RegisterMap.h"

#include <QElapsedTimer>
#include <QPointer>

namespace client {

namespace {

class LinkScan : public QObject
{
public:
    LinkScan(Scanner *scanner, const ScanPlan &plan, const Link &link)
        : QObject(scanner)
        , scanner(scanner)
        , plan(plan)
        , link(link)
    {
        // Without Q_OBJECT the class cannot be told from other QObject children by type, so
        // runningScan() finds it by this name.
        setObjectName(QStringLiteral("tqm-link-scan"));
    }

    void start()
    {
        clock.start();
        LineSettings settings;
        settings.port = plan.ports.front();
        settings.address = plan.firstAddress;
        settings.timeoutMs = plan.timeoutMs;
        // Over rtu+tcp the device server's line rate times the silences: the
        // plan's first, if it names one.
        settings.baud = plan.bauds.value(0, settings.baud);
        settings.parity = plan.formats.value(0).parity;
        settings.stopBits = plan.formats.value(0).stopBits;
        if (const Error e = client.open(settings); !e.ok()) {
            summary.portErrors << e;
            // Queued, so that StartLinkScan() has returned before finished() is emitted.
            QMetaObject::invokeMethod(this, [this] { finish(); }, Qt::QueuedConnection);
            return;
        }
        address = plan.firstAddress;
        QMetaObject::invokeMethod(this, [this] { ask(); }, Qt::QueuedConnection);
    }

    void cancel()
    {
        if (done)
            return;
        // Set before the client is closed: answers that still arrive are dropped, and only the
        // queued finish() reports. Until that runs, running() stays true.
        summary.cancelled = true;
        client.cancelAll();
        client.close();
        QMetaObject::invokeMethod(this, [this] { finish(); }, Qt::QueuedConnection);
    }

    bool running() const { return !done; }

private:
    int steps() const { return plan.lastAddress - plan.firstAddress + 1; }

    void ask()
    {
        if (done || summary.cancelled)
            return;
        if (address > plan.lastAddress || (!plan.all && !summary.found.isEmpty())) {
            finish();
            return;
        }
        emit scanner->progress(
                address - plan.firstAddress + 1, steps(),
                Scanner::tr("%1, address %2").arg(link.text(), QString::number(address)));
        // The client takes the station when it sends, so this may change only between requests.
        client.setAddress(address);
        const QPointer<LinkScan> self(this);
        // The probe of the serial scan: the station address to the hardware id.
        client.readRegisters(regmap::StationAddress, regmap::HardwareId - regmap::StationAddress + 1,
                             [self](Result<QVector<quint16>> r) {
                                 if (self)
                                     self->probed(r);
                             });
    }

    void probed(const Result<QVector<quint16>> &r)
    {
        if (done || summary.cancelled)
            return;
        // A port error would meet every further address too, so it ends the scan; other errors
        // concern this address alone.
        if (r.error.isPortError()) {
            summary.portErrors << r.error;
            finish();
            return;
        }
        if (r.error.kind == ErrorKind::Exception && r.error.exceptionCode == 0x0A)
            pathDown = true;
        // The first register must repeat the address asked: if 5 is asked and 7 comes back, the
        // scan goes on to 6. An empty answer gives 0, which matches no address.
        if (!r.ok() || r.value.value(0) != address) {
            next();
            return;
        }
        const QPointer<LinkScan> self(this);
        client.read(Item::HardwareId, 0, [self](Result<quint16> id) {
            if (!self || self->done || self->summary.cancelled)
                return;
            // A module counts only once this read succeeds; a failure other than a port error
            // passes over the address.
            if (id.ok()) {
                FoundModule m;
                m.port = self->plan.ports.front();
                m.device = self->link.text();
                m.address = self->address;
                m.hardwareId = id.value;
                self->summary.found << m;
                emit self->scanner->found(m);
            } else if (id.error.isPortError()) {
                self->summary.portErrors << id.error;
                self->finish();
                return;
            }
            self->next();
        });
    }

    void next()
    {
        ++address;
        ask();
    }

    void finish()
    {
        if (done)
            return;
        // Set before the signal, so that a slot of finished() sees no scan running.
        done = true;
        client.close();
        // Every unit id met "gateway path unavailable": the gateway's own line is
        // down, which is what the user must hear, not "no module".
        if (summary.found.isEmpty() && pathDown && summary.portErrors.isEmpty())
            summary.portErrors << Error::exception(0x0A);
        summary.elapsedMs = clock.elapsed();
        emit scanner->finished(summary);
        // Not deleted at once, as this may run inside a callback of the member client.
        deleteLater();
    }

    Scanner *scanner;
    ScanPlan plan;
    Link link;
    ModuleClient client;
    ScanSummary summary;
    QElapsedTimer clock;
    int address = 0;
    bool pathDown = false;
    bool done = false;
};

LinkScan *runningScan(const Scanner *scanner)
{
    const auto scans = scanner->findChildren<LinkScan *>(QStringLiteral("tqm-link-scan"),
                                                         Qt::FindDirectChildrenOnly);
    for (LinkScan *s : scans) {
        // A finished scan remains a child until its deferred deletion, so it is passed over.
        if (s->running())
            return s;
    }
    return nullptr;
}

} // namespace

bool StartLinkScan(Scanner *scanner, const ScanPlan &plan)
{
    if (plan.ports.size() != 1 || !IsNetworkLink(plan.ports.front()))
        return false;
    ScanPlan p = plan;
    p.firstAddress = std::clamp(plan.firstAddress, 1, 247);
    // The lower bound is the clamped first address, which keeps the range valid: 0 to 300 becomes
    // 1 to 247, and 10 to 5 becomes 10 alone.
    p.lastAddress = std::clamp(plan.lastAddress, p.firstAddress, 247);
    const Result<Link> link = ParseLink(p.ports.front());
    auto *scan = new LinkScan(scanner, p, link.value);
    scan->start();
    // True also when the link did not open; that error arrives in the summary.
    return true;
}

bool LinkScanRunning(const Scanner *scanner)
{
    return runningScan(scanner) != nullptr;
}

void CancelLinkScan(Scanner *scanner)
{
    if (LinkScan *s = runningScan(scanner))
        s->cancel();
}

} // namespace client
