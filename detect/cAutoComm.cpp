#include "detect/cAutoComm.h"

#include "modbus/ModbusFrame.h"

#include <QCoreApplication>
#include <QTimer>

#include <cmath>

namespace {

constexpr const char *BaudListText = "300,600,1200,2400,4800,9600,19200,38400,56000,57600,115200";

} // namespace

// Taken at the start of a tick. Raising an event or yielding runs the owner's code,
// which may release the engine, restart it, or release what it is attached to;
// after either the tick asks lost() and, if so, touches nothing more.
class cAutoComm::Guard
{
public:
    explicit Guard(cAutoComm *engine)
        : m_self(engine)
        , m_run(engine->m_Run)
    {
    }
    bool lost() const
    {
        return !m_self || m_self->m_Run != m_run || !m_self->oComm || !m_self->oTimer;
    }

private:
    QPointer<cAutoComm> m_self;
    std::uint32_t m_run;
};

cAutoComm::cAutoComm(QObject *parent)
    : QObject(parent)
{
    BaudList = modbus::initArr_Long(BaudListText).value();
    m_DetectState = State::Idle;
    m_ComPort = 0;
    BaudIndex = 0;
}

// Destruction ends the subscriptions (QObject disconnects them) and cancels a
// pending keepArmed; it is safe at any time, also from a handler of one of the
// engine's events or from an event processed while the engine yields, because
// every tick re-checks its Guard after those points.
cAutoComm::~cAutoComm() = default;

std::int32_t cAutoComm::Baudrate() const
{
    if (BaudIndex < 0 || std::size_t(BaudIndex) >= BaudList.size())
        return 0;
    return BaudList[std::size_t(BaudIndex)];
}

std::int32_t cAutoComm::ReplyWindowMs(std::size_t probeLength, std::int32_t baud)
{
    if (baud <= 0)
        return ReplyWindowFloorMs;
    const double w = (double(probeLength) * 10.0 / double(baud)) * 4.5 * 1000.0;
    const double rounded = std::nearbyint(w); // default rounding: nearest, halves to even
    if (rounded < ReplyWindowFloorMs)
        return ReplyWindowFloorMs;
    return static_cast<std::int32_t>(rounded);
}

void cAutoComm::InitComm(cComm &oFrmComm, QTimer &oFrmTimer, const ByteArray &arrSendBuff)
{
    oFrmComm.CloseComm();
    ++m_ArmToken;
    oFrmTimer.stop();
    oFrmTimer.setInterval(StartDelayMs);

    detach();
    oComm = &oFrmComm;
    oTimer = &oFrmTimer;
    connect(oComm, &cComm::OnComm, this, &cAutoComm::oComm_OnComm);
    connect(oComm, &cComm::OnSend, this, &cAutoComm::oComm_OnSend);
    connect(oTimer, &QTimer::timeout, this, &cAutoComm::oTimer_Tick);

    ProbeBytes = arrSendBuff;
    ++m_Run;
    m_Scanning = false;
    m_DetectState = State::Idle;
    m_ComPort = 0;
    BaudIndex = -1;
}

void cAutoComm::StartAutoDetect()
{
    ++m_Run;
    m_Scanning = true;
    m_DetectState = State::ProbeDue;
    m_ComPort = 0;
    BaudIndex = -1;
    if (oTimer)
        startArmed();
}

void cAutoComm::detach()
{
    if (oComm)
        disconnect(oComm, nullptr, this, nullptr);
    if (oTimer)
        disconnect(oTimer, nullptr, this, nullptr);
    oComm = nullptr;
    oTimer = nullptr;
}

void cAutoComm::yield()
{
    QCoreApplication::processEvents();
}

void cAutoComm::stopTimer()
{
    ++m_ArmToken;
    oTimer->stop();
}

// The lent timer has other subscribers; the owner's reply handler stops it on every
// tick. If that handler runs after this engine on the same tick, it would stop the
// timer the engine has just re-armed and the scan would never go on. So every
// re-arm is followed, once the current event has been delivered to everyone, by a
// check that restarts the timer if someone else stopped it meanwhile. The result
// is the same in either subscription order; the restart costs microseconds.
void cAutoComm::armTimer(std::int32_t intervalMs)
{
    oTimer->stop();
    oTimer->setInterval(intervalMs);
    startArmed();
}

void cAutoComm::startArmed()
{
    const std::uint32_t token = ++m_ArmToken;
    oTimer->start();
    QMetaObject::invokeMethod(
            this, [this, token] { keepArmed(token); }, Qt::QueuedConnection);
}

void cAutoComm::keepArmed(std::uint32_t token)
{
    // A later change by the engine itself (a stop, another arm, InitComm) wins.
    if (token == m_ArmToken && oTimer && !oTimer->isActive())
        oTimer->start();
}

void cAutoComm::oTimer_Tick()
{
    if (!oTimer || !oComm)
        return;
    stopTimer();
    const Guard g(this);
    switch (m_DetectState) {
    case State::ProbeDue:
        onProbeDue(g);
        break;
    case State::AwaitingReply:
        onReplyWindowOver(g);
        break;
    case State::ReplyArriving: // the burst never went quiet: take what came
    case State::ReplyNoticed:
        onReplyNoticed(g);
        break;
    case State::Idle:
        break;
    }
}

void cAutoComm::onProbeDue(const Guard &g)
{
    const std::int32_t lastIndex = std::int32_t(BaudList.size()) - 1;
    if (BaudIndex == lastIndex || m_ComPort == 0) {
        BaudIndex = -1;
        ++m_ComPort;
    }
    if (m_ComPort > LastPort) {
        m_Scanning = false;
        emit AllOK();
        return;
    }
    ++BaudIndex;
    const std::int32_t P = m_ComPort;
    const std::int32_t B = Baudrate();

    emit StartDetect(P, B);
    if (g.lost())
        return;
    oComm->CloseComm();
    yield();
    if (g.lost())
        return;
    const std::int32_t opened = oComm->OpenComm(P, B, 0, 0);

    if (oComm->PortOpen()) {
        // Whatever is buffered now came before this probe and answers none.
        if (oComm->DataLen() > 0)
            oComm->GetData();
        oComm->SendData(ProbeBytes);
        yield();
        if (g.lost())
            return;
        armTimer(ReplyWindowMs(ProbeBytes.size(), B));
        m_DetectState = State::AwaitingReply;
        return;
    }

    emit EndDetect(P, B, false);
    if (g.lost())
        return;
    // A rate the serial object refuses says nothing about the port: try its next
    // rate. A port that does not open is skipped with all its rates.
    if (opened != cComm::BadBaudrate)
        BaudIndex = lastIndex;
    armTimer(GapMs);
    m_DetectState = State::ProbeDue;
}

void cAutoComm::onReplyWindowOver(const Guard &)
{
    if (oComm->DataLen() > 0) {
        // The reply began inside the window; its end-of-burst event needs more than
        // 100 ms of silence and so comes after a short window. Wait for it here
        // rather than let it be taken for the next probe's reply.
        armTimer(ReplyEndLimitMs);
        m_DetectState = State::ReplyArriving;
        return;
    }
    const std::int32_t P = m_ComPort;
    const std::int32_t B = Baudrate();
    oComm->CloseComm();
    armTimer(GapMs);
    m_DetectState = State::ProbeDue;
    emit EndDetect(P, B, false);
}

void cAutoComm::onReplyNoticed(const Guard &g)
{
    const std::int32_t P = m_ComPort;
    const std::int32_t B = Baudrate();
    ReplyBytes = oComm->GetData();
    IsContinue = false;
    oComm->CloseComm();
    emit RecvData(ReplyBytes, IsContinue);
    if (g.lost())
        return;
    emit EndDetect(P, B, true);
    if (g.lost())
        return;
    if (!IsContinue) {
        m_DetectState = State::ReplyNoticed;
        m_Scanning = false;
        emit AllOK();
        return;
    }
    armTimer(GapMs);
    m_DetectState = State::ProbeDue;
}

void cAutoComm::oComm_OnComm()
{
    switch (m_DetectState) {
    case State::AwaitingReply:
    case State::ReplyArriving:
        // Nothing buffered: the end of a burst whose bytes came before this probe
        // and were dropped when it was sent.
        if (!oComm || oComm->DataLen() == 0)
            return;
        break;
    case State::ReplyNoticed:
        // A further burst joins the reply already noticed; after the scan, none.
        if (!m_Scanning)
            return;
        break;
    case State::ProbeDue:
    case State::Idle:
        // No probe is outstanding (between probes, inside a probe step before its
        // send, before a scan or after it), so these bytes answer none.
        return;
    }
    if (!oTimer)
        return;
    armTimer(ReplyTakeDelayMs);
    m_DetectState = State::ReplyNoticed;
}

void cAutoComm::oComm_OnSend(ByteArray &) { }

void cAutoComm::GetCRC(const ByteArray &Data, std::int16_t Nums, std::uint8_t &crcL,
                       std::uint8_t &crcH)
{
    modbus::GetCRC(Data, Nums, crcL, crcH);
}

bool cAutoComm::CheckCRC(const ByteArray &Data, std::int16_t Nums)
{
    return modbus::CheckCRC(Data, Nums);
}

std::string cAutoComm::GetHEXString(const ByteArray &bData)
{
    return modbus::GetHEXString(bData);
}

std::optional<ByteArray> cAutoComm::GetByteArrForHexString(std::string_view inHexString,
                                                           std::string_view Delimiter)
{
    return modbus::GetByteArrForHexString(inHexString, Delimiter);
}
