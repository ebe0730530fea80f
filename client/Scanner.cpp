#include "Scanner.h"

#include "LinkScan.h"

#include "Items.h"
#include "ModuleClient.h"
#include "PortList.h"
#include "PortOwnership.h"
#include "PseudoTerminal.h"
#include "RegisterMap.h"
#include "SerialLine.h"
#include "Texts.h"

#include "ModbusFrame.h"

#include <QPointer>
#include <QSerialPort>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace client {

namespace {

QString HexByte(int value)
{
    return QString::number(value & 0xFF, 16).rightJustified(2, u'0');
}

// The probe: address 0, read the four registers from the station address to the
// hardware id. A lone module answers with its own address in the reply and its
// hardware id in the last register, so one request finds and names it.
constexpr quint16 ProbeStart = regmap::StationAddress;
constexpr quint16 ProbeCount = regmap::HardwareId - regmap::StationAddress + 1;
constexpr int RequestBytes = 8;
constexpr int ProbeReplyBytes = 5 + 2 * ProbeCount;
constexpr int ExceptionBytes = 5;
// The sweep reads the hardware id alone.
constexpr int IdReplyBytes = 5 + 2;

// Factory modules run at 9600 bit/s; after that the faster rates, whose empty
// probes cost least, and the slow ones last.
const QList<qint32> &DefaultRateOrder()
{
    static const QList<qint32> order { 9600,  115200, 57600, 56000, 43000, 38400,
                                       19200, 4800,   2400,  1200,  600,   300 };
    return order;
}

modbus::Bytes ToBytes(const QByteArray &data)
{
    return modbus::Bytes(data.begin(), data.end());
}

bool FrameFits(const QByteArray &data, int length)
{
    return data.size() >= length
            && modbus::CheckCRC(ToBytes(data.left(length)), static_cast<std::int16_t>(length));
}

quint8 At(const QByteArray &data, int i)
{
    return static_cast<quint8>(data.at(i));
}

} // namespace

QString CollisionText(int address)
{
    return Scanner::tr("more than one module answers at address %1").arg(address);
}

struct Scanner::Private
{
    enum class State {
        Idle,
        Gap, // the line's silence before the next request
        Probing, // the address-0 request is out
        Settling, // a clean probe reply; no further bytes may follow
        Sweeping, // asking each address through the module client
    };

    Scanner *q;
    State state = State::Idle;
    ScanPlan plan;
    QStringList ports;
    QList<qint32> bauds;
    QList<Format> formats;
    int portIndex = 0;
    int comboIndex = 0; // baud × format on the current port
    QString device;

    QSerialPort *port = nullptr;
    QByteArray received;
    QTimer replyTimer; // the reply timeout
    QTimer gapTimer; // the silence between frames
    std::function<void()> afterGap;

    QPointer<ModuleClient> client;
    int sweepAddress = 0;

    ScanSummary summary;
    QElapsedTimer clock;
    double plannedUs = 0;
    int step = 0;
    int steps = 0;
    bool stopped = false; // cancelled, or the first module found

    explicit Private(Scanner *scanner)
        : q(scanner)
    {
        replyTimer.setSingleShot(true);
        replyTimer.setTimerType(Qt::PreciseTimer);
        gapTimer.setSingleShot(true);
        gapTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&replyTimer, &QTimer::timeout, q, [this] { onReplyTimeout(); });
        QObject::connect(&gapTimer, &QTimer::timeout, q, [this] {
            const auto next = std::move(afterGap);
            afterGap = nullptr;
            if (next)
                next();
        });
    }

    // --- the plan ---------------------------------------------------------------

    qint32 baud() const { return bauds[comboIndex / formats.size()]; }
    Format format() const { return formats[comboIndex % formats.size()]; }
    int combosPerPort() const { return static_cast<int>(bauds.size() * formats.size()); }

    LineSettings line(int address) const
    {
        LineSettings s;
        s.port = ports[portIndex];
        s.baud = baud();
        s.parity = format().parity;
        s.stopBits = format().stopBits;
        s.address = address;
        s.timeoutMs = plan.timeoutMs;
        s.retries = 0;
        return s;
    }
    double characterUs() const
    {
        return CharacterTimeUs(baud(), format().parity, format().stopBits);
    }
    // The silence that ends a frame; a module also takes this long to answer.
    double silenceUs() const
    {
        return InterFrameDelayUs(baud(), format().parity, format().stopBits);
    }
    int timeoutMs() const { return EffectiveTimeoutMs(line(0)); }

    // What the plan implies for one request: the request, the module's
    // turnaround and the reply on the line, or the timeout where nothing
    // (whole) answers; then the silence that ends a frame.
    void planAnswered(int replyBytes)
    {
        plannedUs += 2 * silenceUs() + (RequestBytes + replyBytes) * characterUs();
    }
    void planUnanswered() { plannedUs += silenceUs() + timeoutMs() * 1000.0; }

    QString where() const
    {
        return Scanner::tr("%1 at %2 %3")
                .arg(ports[portIndex], QString::number(baud()), FormatText(format()));
    }

    void post(std::function<void()> f)
    {
        QMetaObject::invokeMethod(q, std::move(f), Qt::QueuedConnection);
    }

    void wait(double us, std::function<void()> next)
    {
        state = State::Gap;
        afterGap = std::move(next);
        gapTimer.start(static_cast<int>(std::ceil(us / 1000.0)));
    }

    // --- ports ------------------------------------------------------------------

    void nextPort()
    {
        if (stopped || portIndex >= ports.size())
            return finish();
        device = ResolveDevice(ports[portIndex]);
        comboIndex = 0;
        if (device.isEmpty()) {
            skipPort(Error(ErrorKind::PortNotFound,
                           Scanner::tr("%1 has no device").arg(ports[portIndex])));
            return;
        }
        if (const Error e = openPort(); !e.ok()) {
            skipPort(e);
            return;
        }
        startCombo();
    }

    void skipPort(const Error &error)
    {
        summary.portErrors.append(error);
        // The steps of a port that cannot be scanned are done.
        step += combosPerPort() - comboIndex;
        emit q->progress(step, steps, error.message());
        closePort();
        ++portIndex;
        post([this] { nextPort(); });
    }

    Error openPort()
    {
        closePort();
        // Each port is opened again after a sweep: the rights are told by the
        // open when it fails.
        if (const Error e = CheckBeforeOpen(device, false); !e.ok())
            return e;
        // The main window's serial object lets go of the device first.
        PortOwnership::Claim(q, device, [this] {
            // Taken by another window of this tool: this port is done.
            if (port)
                portFailed(Error(ErrorKind::PortBusy, device), false);
        });
        port = new QSerialPort(device, q);
        QObject::connect(port, &QSerialPort::readyRead, q, [this] { onReadyRead(); });
        QObject::connect(port, &QSerialPort::errorOccurred, q,
                         [this](QSerialPort::SerialPortError e) {
                             // A hung-up line reads as the end of the file (a
                             // pseudo-terminal whose far end closed): Qt says
                             // ReadError there, ResourceError for a device unplugged.
                             const bool gone = e == QSerialPort::ResourceError
                                     || e == QSerialPort::ReadError || e == QSerialPort::WriteError;
                             if (gone && state != State::Idle)
                                 portFailed(Error(ErrorKind::PortGone, device), true);
                         });
        if (!port->open(QIODevice::ReadWrite)) {
            const Error e = openError();
            closePort();
            return e;
        }
        return {};
    }

    Error openError() const { return OpenError(port->error(), device, port->errorString()); }

    void closePort(bool release = true)
    {
        replyTimer.stop();
        if (port) {
            port->disconnect(q);
            port->close();
            port->deleteLater();
            port = nullptr;
        }
        if (release)
            PortOwnership::Release(q);
    }

    void lostPort(const Error &error)
    {
        gapTimer.stop();
        afterGap = nullptr;
        closeClient();
        skipPort(error);
    }

    // The port failed under the probe: nothing more happens on it, and the scan
    // goes on with the next port from the event loop (once).
    void portFailed(const Error &error, bool release)
    {
        gapTimer.stop();
        afterGap = nullptr;
        closePort(release);
        state = State::Gap;
        post([this, error] {
            if (state != State::Idle && !stopped)
                skipPort(error);
        });
    }

    // --- the address-0 probe ------------------------------------------------------

    void startCombo()
    {
        if (stopped)
            return finish();
        if (comboIndex >= combosPerPort()) {
            closePort();
            ++portIndex;
            return nextPort();
        }
        if (!port && !reopen())
            return;
        const Format f = format();
        if (!port->setBaudRate(baud()) || !port->setDataBits(QSerialPort::Data8)
            || !setParity(f.parity)
            || !port->setStopBits(f.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop)
            || !port->setFlowControl(QSerialPort::NoFlowControl)) {
            // A rate this adapter cannot run is no module there; go on.
            summary.portErrors.append(
                    Error(ErrorKind::PortFailure,
                          Scanner::tr("%1: %2 (%3)").arg(where(), port->errorString(), device)));
            return nextCombo();
        }
        // The line is quiet: the port has just been opened, or the last request
        // ended with the silence that ends a frame.
        port->clear();
        sendProbe();
    }

    // A pseudo-terminal carries no parity bit and Linux refuses one there: the
    // frames go out the same, so the probe asks as the plan says.
    bool setParity(Parity parity)
    {
        if (port->setParity(SerialParity(parity)))
            return true;
        if (parity == Parity::None || !IsPseudoTerminal(device))
            return false;
        port->clearError();
        return true;
    }

    bool reopen()
    {
        if (const Error e = openPort(); !e.ok()) {
            skipPort(e);
            return false;
        }
        return true;
    }

    void nextCombo()
    {
        ++comboIndex;
        post([this] { startCombo(); });
    }

    void sendProbe()
    {
        const auto frame
                = modbus::SealFrame(QStringLiteral("00 03 %1 %2 %3 %4")
                                            .arg(HexByte(ProbeStart >> 8), HexByte(ProbeStart),
                                                 HexByte(ProbeCount >> 8), HexByte(ProbeCount))
                                            .toStdString());
        received.clear();
        state = State::Probing;
        emit q->progress(++step, steps, Scanner::tr("%1, address 0").arg(where()));
        port->write(reinterpret_cast<const char *>(frame->data()),
                    static_cast<qint64>(frame->size()));
        replyTimer.start(timeoutMs());
    }

    void onReadyRead()
    {
        if (!port)
            return;
        const QByteArray bytes = port->readAll();
        switch (state) {
        case State::Probing:
            received += bytes;
            judgeProbe(false);
            break;
        case State::Settling:
            // More after a whole reply: a second module's answer.
            received += bytes;
            gapTimer.stop();
            afterGap = nullptr;
            startSweep(false);
            break;
        default:
            break; // stray bytes between requests
        }
    }

    void onReplyTimeout()
    {
        if (state == State::Probing)
            judgeProbe(true);
    }

    void judgeProbe(bool timedOut)
    {
        // A reply names the module's own address: 0 or above 247 is no station's.
        const bool station = !received.isEmpty() && At(received, 0) >= 1 && At(received, 0) <= 247;
        const bool exception = station && received.size() >= ExceptionBytes
                && (At(received, 1) & 0x80) && FrameFits(received, ExceptionBytes);
        if (received.size() >= ProbeReplyBytes || exception) {
            replyTimer.stop();
            const bool clean = station && FrameFits(received, ProbeReplyBytes)
                    && At(received, 1) == 0x03 && At(received, 2) == 2 * ProbeCount
                    && received.size() == ProbeReplyBytes;
            if (!clean && !exception)
                return startSweep();
            planAnswered(exception ? ExceptionBytes : ProbeReplyBytes);
            FoundModule m = foundAt(At(received, 0));
            if (clean) // the hardware id is the last register
                m.hardwareId = static_cast<quint16>(At(received, ProbeReplyBytes - 4) << 8
                                                    | At(received, ProbeReplyBytes - 3));
            // A frame ends in silence: bytes within it are another module's.
            state = State::Settling;
            afterGap = [this, m] {
                state = State::Gap;
                report(m);
                nextCombo();
            };
            gapTimer.start(static_cast<int>(std::ceil(silenceUs() / 1000.0)));
            return;
        }
        if (!timedOut)
            return;
        if (received.isEmpty()) {
            planUnanswered();
            return wait(silenceUs(), [this] { nextCombo(); });
        }
        startSweep(); // a part of a reply, or a damaged one
    }

    FoundModule foundAt(int address) const
    {
        FoundModule m;
        m.port = ports[portIndex];
        m.device = device;
        m.baud = baud();
        m.format = format();
        m.address = address;
        return m;
    }

    void report(const FoundModule &m)
    {
        summary.found.append(m);
        emit q->found(m);
        if (!plan.all)
            stopped = true;
    }

    // --- several modules: every address in turn ----------------------------------

    void startSweep(bool countProbe = true)
    {
        replyTimer.stop();
        // The garbled answer took its bytes' time, or the timeout.
        if (countProbe && received.size() >= ProbeReplyBytes)
            planAnswered(ProbeReplyBytes);
        else if (countProbe)
            planUnanswered();
        closePort();
        state = State::Sweeping;
        steps += plan.lastAddress - plan.firstAddress + 1;
        emit q->progress(step, steps,
                         Scanner::tr("%1: replies collide; asking each address").arg(where()));
        client = new ModuleClient(q);
        if (const Error e = client->open(line(plan.firstAddress)); !e.ok()) {
            closeClient();
            return skipPort(e);
        }
        sweepAddress = plan.firstAddress;
        // The silence after the garbled reply, then the first address.
        wait(silenceUs(), [this] { askAddress(); });
    }

    void askAddress()
    {
        if (stopped || sweepAddress > plan.lastAddress) {
            closeClient();
            if (stopped)
                return finish();
            return nextCombo();
        }
        state = State::Sweeping;
        emit q->progress(++step, steps,
                         Scanner::tr("%1, address %2 of %3 to %4")
                                 .arg(where(), QString::number(sweepAddress),
                                      QString::number(plan.firstAddress),
                                      QString::number(plan.lastAddress)));
        client->setAddress(sweepAddress);
        client->read(Item::HardwareId, 0,
                     [this, guard = QPointer<ModuleClient>(client)](Result<quint16> r) {
                         if (!guard || guard != client || state != State::Sweeping)
                             return; // a callback of a client the scan has left
                         onAnswer(r);
                     });
    }

    void onAnswer(const Result<quint16> &r)
    {
        const int address = sweepAddress++;
        switch (r.error.kind) {
        case ErrorKind::None: {
            planAnswered(IdReplyBytes);
            FoundModule m = foundAt(address);
            m.hardwareId = r.value;
            report(m);
            break;
        }
        case ErrorKind::Exception: // a module is there, but will not say its id
            planAnswered(ExceptionBytes);
            report(foundAt(address));
            break;
        case ErrorKind::Damaged: {
            planUnanswered();
            FoundModule m = foundAt(address);
            m.collision = true;
            report(m);
            break;
        }
        case ErrorKind::Timeout:
            planUnanswered();
            break;
        case ErrorKind::Cancelled:
            return; // cancel() ends the scan
        default:
            if (r.error.isPortError() || r.error.kind == ErrorKind::NotOpen)
                return lostPort(r.error);
            planUnanswered();
            break;
        }
        // The client keeps the line's silence before its next request.
        post([this] { askAddress(); });
    }

    void closeClient()
    {
        if (!client)
            return;
        ModuleClient *c = client;
        client = nullptr;
        c->cancelAll();
        c->close();
        c->deleteLater();
    }

    // --- the end ----------------------------------------------------------------

    void finish()
    {
        if (state == State::Idle)
            return;
        state = State::Idle;
        gapTimer.stop();
        afterGap = nullptr;
        closeClient();
        closePort();
        summary.elapsedMs = clock.elapsed();
        summary.plannedWaitMs = std::llround(plannedUs / 1000.0);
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
    d->state = Private::State::Idle;
    d->closeClient();
    d->closePort();
}

void Scanner::start(const ScanPlan &plan)
{
    if (running() || StartLinkScan(this, plan))
        return;
    d->plan = plan;
    d->plan.firstAddress = std::clamp(plan.firstAddress, 1, 247);
    d->plan.lastAddress = std::clamp(plan.lastAddress, d->plan.firstAddress, 247);
    d->plan.timeoutMs = std::max(0, plan.timeoutMs);
    d->ports = plan.ports;
    if (d->ports.isEmpty()) { // those that do not open are told in portErrors
        for (const PortEntry &entry : ListPorts())
            d->ports << entry.name;
    }
    d->bauds = plan.bauds.isEmpty() ? DefaultRateOrder() : plan.bauds;
    d->formats = plan.formats.isEmpty() ? QList<Format> { Format {} } : plan.formats;
    d->portIndex = 0;
    d->comboIndex = 0;
    d->summary = {};
    d->plannedUs = 0;
    d->step = 0;
    d->steps = static_cast<int>(d->ports.size()) * d->combosPerPort();
    d->stopped = false;
    d->state = Private::State::Gap;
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
    d->gapTimer.stop();
    d->afterGap = nullptr;
    d->replyTimer.stop();
    d->closeClient();
    d->closePort();
    d->state = Private::State::Gap;
    d->post([this] { d->finish(); });
}

bool Scanner::running() const
{
    return d->state != Private::State::Idle || LinkScanRunning(this);
}

QString ScanCsv(const QList<FoundModule> &found)
{
    QString out = QStringLiteral("port,device,baud,format,address,hardware_id,note\n");
    for (const FoundModule &m : found) {
        const QStringList cells {
            CsvCell(m.port),
            CsvCell(m.device),
            QString::number(m.baud),
            FormatText(m.format),
            QString::number(m.address),
            m.hardwareId ? QString::number(*m.hardwareId) : QString(),
            m.collision ? CsvCell(CollisionText(m.address)) : QString(),
        };
        out += cells.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return out;
}

} // namespace client
