// Implements client/scan/LinkScan.h: the scan over a network link (tcp://, rtu+tcp://).
#include "client/scan/LinkScan.h"

#include "client/link/Link.h"
#include "client/module/ModuleClient.h"
#include "protocol/RegisterMap.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QSet>

#include <algorithm>

namespace client {

namespace {

// A unit id that is silent waits this many times the slowest answer heard (and
// at least LinkFloorMs): a gateway or device server answers a present module
// in about the same time each request.
constexpr int AnswerTimes = 4;
constexpr int LinkFloorMs = 50;

class LinkScan : public QObject
{
public:
    LinkScan(Scanner *scanner, const ScanPlan &plan, const Link &link)
        : QObject(scanner)
        , scanner(scanner)
        , plan(plan)
        , link(link)
    {
        setObjectName(QStringLiteral("tqm-link-scan"));
        if (plan.addresses.isEmpty()) {
            for (int a = plan.firstAddress; a <= plan.lastAddress; ++a)
                units << a;
        } else {
            units = plan.addresses;
        }
        summary.link = true;
        const auto log = [scanner, port = plan.ports.value(0)](bool sent, const QByteArray &f) {
            ScanFrame frame;
            frame.sent = sent;
            frame.port = port;
            frame.bytes = f;
            frame.time = QDateTime::currentDateTime();
            emit scanner->frame(frame);
        };
        connect(&client, &ModuleClient::frameSent, scanner,
                [log](const QByteArray &f) { log(true, f); });
        connect(&client, &ModuleClient::frameReceived, scanner,
                [log](const QByteArray &f) { log(false, f); });
        connect(&client, &ModuleClient::frameReceived, this, &LinkScan::onFrame);
    }

    void start()
    {
        clock.start();
        LineSettings settings;
        settings.port = plan.ports.front();
        settings.address = units.value(0, 1);
        settings.timeoutMs = plan.timeoutMs;
        // Over rtu+tcp the device server's line rate times the silences: the
        // plan's first, if it names one.
        settings.baud = plan.bauds.value(0, settings.baud);
        settings.parity = plan.formats.value(0).parity;
        settings.stopBits = plan.formats.value(0).stopBits;
        longMs = EffectiveTimeoutMs(settings);
        if (const Error e = client.open(settings); !e.ok()) {
            summary.portErrors << e;
            QMetaObject::invokeMethod(this, [this] { finish(); }, Qt::QueuedConnection);
            return;
        }
        index = 0;
        if (plan.timeoutMs > 0) {
            // Every unit id waits the timeout given: the most the scan takes.
            const QString words = Scanner::tr("%1: %2 unit ids, each waited for %3 ms at most: "
                                              "at most %4 s")
                                          .arg(link.text(), QString::number(units.size()),
                                               QString::number(plan.timeoutMs),
                                               QString::number(double(units.size())
                                                                       * plan.timeoutMs / 1000.0,
                                                               'f', 1));
            summary.notes << words;
            QMetaObject::invokeMethod(
                    this, [this, words] { emit scanner->progress(0, steps(), words); },
                    Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(this, [this] { ask(); }, Qt::QueuedConnection);
    }

    void cancel()
    {
        if (done)
            return;
        summary.cancelled = true;
        client.cancelAll();
        client.close();
        QMetaObject::invokeMethod(this, [this] { finish(); }, Qt::QueuedConnection);
    }

    bool running() const { return !done; }

private:
    int steps() const { return int(units.size() + again.size()); }

    // The wait for a unit id: --timeout when given; else the link's own until an
    // answer has been heard, then by the answers heard.
    int waitMs(bool late) const
    {
        if (plan.timeoutMs > 0 || late || slowestMs < 0)
            return longMs;
        return std::min(longMs, std::max(LinkFloorMs, AnswerTimes * slowestMs + plan.marginMs));
    }

    void ask()
    {
        if (done || summary.cancelled)
            return;
        if (!plan.all && !summary.found.isEmpty())
            return finish();
        if (index >= units.size()) {
            // Answers that came after their wait: those unit ids once more, slowly.
            if (againIndex >= again.size())
                return finish();
            address = again[againIndex++];
            late = true;
        } else {
            address = units[index++];
            late = false;
        }
        emit scanner->progress(
                index + againIndex, steps(),
                late ? Scanner::tr("%1, unit id %2 again, with a wait of %3 ms")
                               .arg(link.text(), QString::number(address),
                                    QString::number(waitMs(true)))
                     : Scanner::tr("%1, address %2").arg(link.text(), QString::number(address)));
        client.setAddress(address);
        client.setTimeoutMs(waitMs(late));
        asked.start();
        const QPointer<LinkScan> self(this);
        // The probe of the serial scan: the station address to the hardware id.
        client.readRegisters(regmap::StationAddress, regmap::HardwareId - regmap::StationAddress + 1,
                             [self](Result<QVector<quint16>> r) {
                                 if (self)
                                     self->probed(r);
                             });
    }

    // An answer, valid or an exception, came after ms.
    void answered(qint64 ms)
    {
        const bool first = slowestMs < 0;
        slowestMs = std::max(slowestMs, int(ms));
        if (first && plan.timeoutMs <= 0)
            tellExpected();
    }

    void tellExpected()
    {
        const qsizetype left = units.size() - index;
        const QString words
                = Scanner::tr("%1: answers come within %2 ms; a unit id without answer is waited "
                              "for %3 ms, so the %4 unit ids left take at most %5 s")
                          .arg(link.text(), QString::number(slowestMs), QString::number(waitMs(false)),
                               QString::number(left),
                               QString::number(double(left * waitMs(false)) / 1000.0, 'f', 1));
        summary.notes << words;
        emit scanner->progress(index, steps(), words);
    }

    void probed(const Result<QVector<quint16>> &r)
    {
        if (done || summary.cancelled)
            return;
        if (r.error.isPortError()) {
            summary.portErrors << r.error;
            finish();
            return;
        }
        const qint64 ms = asked.elapsed();
        if (r.ok() || r.error.kind == ErrorKind::Exception)
            answered(ms);
        if (r.error.kind == ErrorKind::Exception && r.error.exceptionCode == 0x0A)
            pathDown = true;
        if (r.error.kind == ErrorKind::Exception && r.error.exceptionCode == 0x0B && !told0B) {
            told0B = true;
            summary.notes << Scanner::tr("%1: a unit id without a module is answered with "
                                         "exception 0B in %2 ms")
                                     .arg(link.text(), QString::number(ms));
        }
        const int station = r.ok() ? r.value.value(0) : 0;
        if (!r.ok() || station < 1 || station > 247) {
            if (r.error.kind == ErrorKind::Timeout && !late)
                silentUnits.insert(address);
            next();
            return;
        }
        const QPointer<LinkScan> self(this);
        client.read(Item::HardwareId, 0, [self, station](Result<quint16> id) {
            if (!self || self->done || self->summary.cancelled)
                return;
            if (id.ok()) {
                FoundModule m;
                m.port = self->plan.ports.front();
                m.device = self->link.text();
                m.address = self->address;
                m.hardwareId = id.value;
                m.late = self->late;
                // A gateway that maps unit ids reaches a module of another
                // address: it is there, and the user must hear of the mapping.
                if (station != self->address)
                    m.stationRegister = station;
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

    // A reply that came after its unit id was given up is a module slower than
    // the wait: that unit id is asked again with the long wait.
    void onFrame(const QByteArray &adu)
    {
        const qsizetype at = link.kind == LinkKind::ModbusTcp ? 6 : 0;
        if (adu.size() <= at)
            return;
        const int unit = quint8(adu.at(at));
        if (silentUnits.contains(unit) && !again.contains(unit) && !(late && unit == address))
            again << unit;
    }

    void next() { ask(); }

    void finish()
    {
        if (done)
            return;
        done = true;
        client.close();
        // Every unit id met "gateway path unavailable": the gateway's own line is
        // down, which is what the user must hear, not "no module".
        if (summary.found.isEmpty() && pathDown && summary.portErrors.isEmpty())
            summary.portErrors << Error::exception(0x0A);
        summary.elapsedMs = clock.elapsed();
        emit scanner->finished(summary);
        deleteLater();
    }

    Scanner *scanner;
    ScanPlan plan;
    Link link;
    ModuleClient client;
    ScanSummary summary;
    QElapsedTimer clock;
    QElapsedTimer asked;
    QList<int> units;
    qsizetype index = 0;
    QList<int> again;
    qsizetype againIndex = 0;
    QSet<int> silentUnits;
    int address = 0;
    bool late = false;
    int longMs = 1000;
    int slowestMs = -1;
    bool pathDown = false;
    bool told0B = false;
    bool done = false;
};

LinkScan *runningScan(const Scanner *scanner)
{
    const auto scans = scanner->findChildren<LinkScan *>(QStringLiteral("tqm-link-scan"),
                                                         Qt::FindDirectChildrenOnly);
    for (LinkScan *s : scans) {
        if (s->running())
            return s;
    }
    return nullptr;
}

} // namespace

bool StartLinkScan(Scanner *scanner, const ScanPlan &plan)
{
    // A device server whose port the tool sets is scanned as a serial line, rate by rate.
    if (plan.ports.size() != 1 || !IsNetworkLink(plan.ports.front())
        || SetsLine(plan.ports.front()))
        return false;
    ScanPlan p = plan;
    p.firstAddress = std::clamp(plan.firstAddress, 1, 247);
    p.lastAddress = std::clamp(plan.lastAddress, p.firstAddress, 247);
    p.addresses.removeIf([](int a) { return a < 1 || a > 247; });
    const Result<Link> link = ParseLink(p.ports.front());
    auto *scan = new LinkScan(scanner, p, link.value);
    scan->start();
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
