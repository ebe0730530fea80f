/*
 * Carries a button click to the module and its reply back into the window. clickCommand composes
 * the row's text from the inputs, records the kind, clears the target and hands the text to
 * SendCommand, which seals and sends it. Incoming data restarts Timer1, and its tick leads to
 * ParseResponse, which checks the reply and applies the decoded writes to the view. The two halves
 * are joined only by RequestKind and m_request, so both must describe the same request when the
 * tick comes.
 */
#include "protocol/ModuleLink.h"

#include "modbus/ModbusFrame.h"
#include "protocol/Catalogue.h"
#include "protocol/Decode.h"
#include "serial/Global.h"
#include "serial/cComm.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTimer>

#include <limits>
#include <string>

namespace {

// The protocol layer's texts, translated (they are marked in the context "protocol").
QString translated(std::string_view text)
{
    // Copied because a string_view need not end in a zero byte, which c_str() supplies for
    // translate().
    const std::string s(text);
    return QCoreApplication::translate("protocol", s.c_str());
}

QString controlName(std::string_view control)
{
    return QString::fromLatin1(control.data(), qsizetype(control.size()));
}

// The module's baud rate at a position of its list when this PC's serial layer
// has no line speed for it (43000, 56000), else 0.
int rateThePcLacks(int position)
{
    // Also covers -1, no selection, before the cast to an unsigned index.
    if (position < 0 || position >= int(protocol::BaudItems.size()))
        return 0;
    const int rate = std::stoi(std::string(protocol::BaudItems[std::size_t(position)]));
    // The tables are set up ahead of the lookup; a negative code means the rate has no line speed
    // here. Position 8 is 43000.
    Global::InitSerialTables();
    return Global::BaudToCode(rate) < 0 ? rate : 0;
}

} // namespace

// The view is kept by reference and must outlive this object.
ModuleLink::ModuleLink(ModuleView &view, MessageBoxFn messageBox, QString appTitle, QObject *parent)
    : QObject(parent)
    , m_view(view)
    , m_messageBox(std::move(messageBox))
    , m_title(std::move(appTitle))
{
    setDecimalPoint(QLocale::system().decimalPoint());
}

void ModuleLink::setDecimalPoint(const QString &point)
{
    // An empty separator falls back to ".". Both copies change together: the QString is put into
    // shown texts, the UTF-8 one goes to Compose for reading typed numbers.
    m_decimalPoint = point.isEmpty() ? QStringLiteral(".") : point;
    m_decimalPointUtf8 = m_decimalPoint.toStdString();
}

QString ModuleLink::shown(std::string_view text) const
{
    // Translation comes first, since the lookup needs the original text; then every "." in the
    // result is swapped, so "25.0" shows as "25,0" with a comma separator.
    QString s = translated(text);
    if (m_decimalPoint != QLatin1String("."))
        s.replace(QLatin1Char('.'), m_decimalPoint);
    return s;
}

void ModuleLink::attach(cComm *comm, QTimer *timer1)
{
    // Drops the earlier subscriptions, so attaching again does not run a handler twice per signal.
    for (auto *c : { &m_onComm, &m_commGone, &m_onTimer, &m_timerGone })
        disconnect(*c);
    m_comm = comm;
    m_timer1 = timer1;
    // Direct connections: the window attaches at load, before the detector ever
    // subscribes to Timer1, so this handler runs first on every tick.
    if (m_comm) {
        m_onComm = connect(m_comm, &cComm::OnComm, this, &ModuleLink::oComm_OnComm,
                           Qt::DirectConnection);
        // Clears the pointer when the port object is destroyed elsewhere, so the null checks in
        // SendCommand and ParseResponse hold.
        m_commGone = connect(m_comm, &QObject::destroyed, this, [this] { m_comm = nullptr; });
    }
    if (m_timer1) {
        m_onTimer = connect(m_timer1, &QTimer::timeout, this, &ModuleLink::Timer1_Timer,
                            Qt::DirectConnection);
        m_timerGone = connect(m_timer1, &QObject::destroyed, this, [this] { m_timer1 = nullptr; });
    }
}

bool ModuleLink::clickCommand(const QString &control)
{
    const std::string name = control.toStdString();
    const protocol::Request *request = protocol::FindRequest(name);
    if (!request)
        return false;

    // Inputs are judged before anything changes, so a refused click leaves
    // RequestKind and every field as they were.
    const std::string address = m_view.fieldText(QStringLiteral("Slaveaddr")).toStdString();
    std::string valueText;
    int valuePosition = -1;
    if (!request->valueControl.empty()) {
        const QString source = controlName(request->valueControl);
        // List writes are composed from the position, all others from the text; the one not used
        // keeps its default.
        if (request->value == protocol::ValueSource::ListPosition
            || request->value == protocol::ValueSource::InputTypeCode)
            valuePosition = m_view.listPosition(source);
        else
            valueText = m_view.fieldText(source).toStdString();
    }
    // The inputs hold views into address, valueText and m_decimalPointUtf8, so these must stay
    // alive and unchanged until Compose returns.
    protocol::RequestInputs inputs;
    inputs.address = address;
    inputs.channel = m_view.listPosition(QStringLiteral("CHx"));
    inputs.valueText = valueText;
    inputs.valuePosition = valuePosition;
    inputs.decimalPoint = m_decimalPointUtf8;
    const protocol::Composition composed = protocol::Compose(*request, inputs);

    switch (composed.refusal) {
    case protocol::Refusal::None:
        break;
    case protocol::Refusal::NoChannel:
    case protocol::Refusal::NoSelection:
        m_messageBox(translated(composed.message), QMessageBox::NoIcon, m_title);
        // Still true: the result says that the name is a catalogue button, not that anything was
        // sent.
        return true;
    case protocol::Refusal::BadInput:
        m_messageBox(shown(composed.message), QMessageBox::Warning, m_title);
        return true;
    }

    // Set before sending, so a reply is decoded by this row. It stays set even if the port turns
    // out to be closed.
    RequestKind = request->kind;
    const QString target = controlName(request->target);
    // The target is cleared before the request goes out, so an old value cannot pass for the new
    // reply.
    switch (request->clear) {
    case protocol::Clear::Nothing:
        break;
    case protocol::Clear::Space:
        m_view.setFieldText(target, QStringLiteral(" "));
        break;
    case protocol::Clear::Empty:
        m_view.setFieldText(target, QString());
        break;
    case protocol::Clear::NoSelection:
        m_view.setListPosition(target, -1);
        break;
    case protocol::Clear::AllTemperatures:
        for (const auto field : protocol::TemperatureFields)
            m_view.setFieldText(controlName(field), QStringLiteral(" "));
        break;
    }
    SendCommand(composed.text);
    return true;
}

void ModuleLink::SendCommand(const std::string &text)
{
    auto frame = modbus::SealFrame(text);
    // Returns before m_request is replaced, so the previous frame stays on record.
    if (!frame)
        return;
    // Recorded like RequestKind, before the port is checked.
    m_request = *frame;
    if (m_comm && m_comm->PortOpen()) {
        m_comm->SendData(*frame);
        if (AllowMonitor)
            AppendMonitor(tr("发送: ") + QStringLiteral("\r\n")
                          + QString::fromStdString(modbus::GetHEXString(*frame)));
    } else {
        m_messageBox(translated(protocol::PortNotOpenText), QMessageBox::Information, m_title);
    }
}

void ModuleLink::AppendMonitor(const QString &text)
{
    m_view.appendToMonitor(text + QStringLiteral("\r\n"));
}

void ModuleLink::oComm_OnComm()
{
    if (RequestKind == -1 || !m_timer1)
        return;
    // Each arrival restarts the wait, so the tick comes only after a full interval of silence,
    // which is taken as the end of the reply. With an interval of 200 ms, data at 0 and 150 ms
    // gives one tick at 350 ms.
    m_timer1->stop();
    m_timer1->start();
}

void ModuleLink::Timer1_Timer()
{
    // Stopped before parsing, so one burst of data gives one parse even if the timer repeats.
    if (m_timer1)
        m_timer1->stop();
    if (RequestKind != -1)
        ParseResponse();
}

void ModuleLink::ParseResponse()
{
    if (RequestKind == -1 || !m_comm)
        return;
    // Replaced before the checks below, so replyBytes() also shows a reply that fails them.
    m_reply = m_comm->GetData();
    // The CRC alone takes two bytes, and CheckCRC takes its length as int16: above 32767 the cast
    // would no longer hold the size.
    if (m_reply.size() < 2
        || m_reply.size() > std::size_t(std::numeric_limits<std::int16_t>::max()))
        return;
    if (!modbus::CheckCRC(m_reply, static_cast<std::int16_t>(m_reply.size())))
        return;

    // A reply that is not the answer to the request (another station's, a late
    // answer of another shape) is logged but fills nothing. Without a request on
    // record (RequestKind set by hand) the kind alone decides.
    std::vector<protocol::FieldWrite> writes;
    // m_working goes in by reference and carries over to the next reply; one that does not answer
    // the request leaves it untouched. RequestKind is not reset here, so a further reply is judged
    // against the same request.
    if (m_request.empty() || protocol::AnswersRequest(m_request, m_reply))
        writes = protocol::DecodeReply(RequestKind, m_reply, m_working);
    // Kept until after the loop, so the note about the rate follows the received frame in the
    // monitor; 0 means no note.
    int lackedRate = 0;
    for (const auto &write : writes) {
        if (write.selects) {
            m_view.setListPosition(controlName(write.control), write.position);
            if (write.control == "bt")
                lackedRate = rateThePcLacks(write.position);
        } else {
            m_view.setFieldText(controlName(write.control), shown(write.text));
        }
    }
    if (AllowMonitor) {
        AppendMonitor(tr("接收: ") + QStringLiteral("\r\n")
                      + QString::fromStdString(modbus::GetHEXString(m_reply)));
        if (lackedRate)
            AppendMonitor(tr("模块波特率为 %1，本机串口不支持此波特率，无法以此波特率通讯")
                                  .arg(lackedRate));
    }
}
