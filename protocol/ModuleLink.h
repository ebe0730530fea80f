// Requests to the module and the handling of its replies, on behalf of the main
// window: the catalogue buttons' handler, SendCommand, AppendMonitor, the reply
// wait on Timer1 and ParseResponse. It works through a ModuleView, so it runs and
// is tested without the window.
#pragma once

#include "protocol/ModuleView.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class cComm;
class QTimer;

class ModuleLink : public QObject
{
    Q_OBJECT
public:
    ModuleLink(ModuleView &view, MessageBoxFn messageBox, QString appTitle,
               QObject *parent = nullptr);

    // The decimal separator of shown numbers, also accepted (beside ".") in typed
    // ones. Starts as QLocale::system()'s.
    void setDecimalPoint(const QString &point);
    QString decimalPoint() const { return m_decimalPoint; }

    // Uses comm for every request and subscribes to its OnComm and to timer1's
    // ticks (timer1: the window's one-shot reply timer). Call once, at load,
    // before anything else subscribes to timer1. nullptr detaches.
    void attach(cComm *comm, QTimer *timer1);

    // The click of a catalogue button, by its control name ("Command41").
    // Returns false when the name is not a catalogue button. A per-channel
    // request without a channel, a list write without a selection, or a typed
    // number that cannot be sent as typed (Slaveaddr, fhGPRSaddr, TM_User_revise,
    // ERRoutdata), shows a message and changes nothing.
    bool clickCommand(const QString &control);

    // Seals text (hex with single spaces) and writes it if the port is open;
    // a text that is not hex sends nothing. The sealed frame is the request that
    // later replies must answer to fill a field.
    void SendCommand(const std::string &text);
    void AppendMonitor(const QString &text);

    void oComm_OnComm();
    void Timer1_Timer();
    void ParseResponse();

    std::int32_t RequestKind = 0;
    bool AllowMonitor = false;
    std::int16_t workingValue() const { return m_working; }
    const std::vector<std::uint8_t> &replyBytes() const { return m_reply; }

private:
    // A text of the protocol layer as shown: translated, with the decimal separator.
    QString shown(std::string_view text) const;

    ModuleView &m_view;
    MessageBoxFn m_messageBox;
    QString m_title;
    cComm *m_comm = nullptr;
    QTimer *m_timer1 = nullptr;
    std::int16_t m_working = 0;
    std::vector<std::uint8_t> m_reply;
    std::vector<std::uint8_t> m_request; // the last request sealed, empty before the first
    QString m_decimalPoint;
    std::string m_decimalPointUtf8;
    QMetaObject::Connection m_onComm, m_commGone, m_onTimer, m_timerGone;
};
