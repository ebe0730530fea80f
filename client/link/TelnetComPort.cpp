// Implements client/link/TelnetComPort.h: the telnet layer of a device server's port.
#include "client/link/TelnetComPort.h"

namespace client {

using namespace telnet;

namespace {

// A sub-negotiation longer than this is none the client reads (a signature, a
// server's text): its bytes are skipped until its end.
constexpr qsizetype SubKept = 64;

bool weDo(quint8 option)
{
    return option == Binary || option == SuppressGoAhead || option == ComPortOption;
}

bool heDoes(quint8 option)
{
    return option == Binary || option == SuppressGoAhead;
}

void say(QByteArray &out, quint8 verb, quint8 option)
{
    out.append(char(Iac)).append(char(verb)).append(char(option));
}

} // namespace

QByteArray TelnetComPort::start()
{
    QByteArray out;
    // Binary both ways: Modbus bytes pass as they are (no CR NUL of the network
    // virtual terminal).
    for (const quint8 option : { Binary, ComPortOption }) {
        if (!m_us[option] && !m_askedUs[option]) {
            m_askedUs[option] = true;
            say(out, Will, option);
        }
    }
    if (!m_him[Binary] && !m_askedHim[Binary]) {
        m_askedHim[Binary] = true;
        say(out, Do, Binary);
    }
    return out;
}

QByteArray TelnetComPort::escape(const QByteArray &data)
{
    if (!data.contains(char(Iac)))
        return data;
    QByteArray out;
    out.reserve(data.size() + 8);
    for (const char c : data) {
        out.append(c);
        if (quint8(c) == Iac)
            out.append(c);
    }
    return out;
}

QByteArray TelnetComPort::set(Setting setting, quint32 value)
{
    QByteArray payload;
    if (setting == Setting::Baud) {
        for (int shift = 24; shift >= 0; shift -= 8)
            payload.append(char((value >> shift) & 0xFF));
    } else {
        payload.append(char(value & 0xFF));
    }
    QByteArray out;
    out.append(char(Iac)).append(char(Sb)).append(char(ComPortOption)).append(char(setting));
    out.append(escape(payload));
    out.append(char(Iac)).append(char(Se));
    return out;
}

TelnetComPort::Fed TelnetComPort::feed(const QByteArray &bytes)
{
    Fed out;
    out.data.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const quint8 b = quint8(bytes.at(i));
        switch (m_state) {
        case State::Data:
            if (b == Iac)
                m_state = State::Iac;
            else
                out.data.append(char(b));
            break;
        case State::Iac:
            m_state = State::Data;
            if (b == Iac) {
                out.data.append(char(b));
            } else if (b == Will || b == Wont || b == Do || b == Dont) {
                m_verb = b;
                m_state = State::Verb;
            } else if (b == Sb) {
                m_sub.clear();
                m_subOverflow = false;
                m_state = State::Sub;
            }
            // NOP, data mark, go ahead and the other commands carry nothing for
            // the line: skipped.
            break;
        case State::Verb:
            onVerb(m_verb, b, out);
            m_state = State::Data;
            break;
        case State::Sub:
            if (b == Iac) {
                m_state = State::SubIac;
            } else if (m_sub.size() < SubKept) {
                m_sub.append(char(b));
            } else {
                m_subOverflow = true;
            }
            break;
        case State::SubIac:
            if (b == Iac) {
                m_state = State::Sub;
                if (m_sub.size() < SubKept)
                    m_sub.append(char(b));
                else
                    m_subOverflow = true;
            } else if (b == Se) {
                m_state = State::Data;
                if (!m_subOverflow)
                    onSub(out);
            } else {
                // A command inside a sub-negotiation ends it unread; the
                // command counts as one of its own.
                m_state = State::Iac;
                --i;
            }
            break;
        }
    }
    return out;
}

void TelnetComPort::onVerb(quint8 verb, quint8 option, Fed &out)
{
    switch (verb) {
    case Do:
        if (!weDo(option)) {
            say(out.reply, Wont, option);
            return;
        }
        if (!m_us[option] && !m_askedUs[option])
            say(out.reply, Will, option);
        m_us[option] = true;
        m_askedUs[option] = false;
        if (option == ComPortOption)
            m_comPort = Option::Agreed;
        return;
    case Dont:
        // Only a change is answered; a refusal of what was asked is none.
        if (m_us[option])
            say(out.reply, Wont, option);
        m_us[option] = false;
        m_askedUs[option] = false;
        if (option == ComPortOption)
            m_comPort = Option::Refused;
        return;
    case Will:
        if (!heDoes(option)) {
            say(out.reply, Dont, option);
            return;
        }
        if (!m_him[option] && !m_askedHim[option])
            say(out.reply, Do, option);
        m_him[option] = true;
        m_askedHim[option] = false;
        return;
    case Wont:
        if (m_him[option])
            say(out.reply, Dont, option);
        m_him[option] = false;
        m_askedHim[option] = false;
        return;
    default:
        return;
    }
}

void TelnetComPort::onSub(Fed &out)
{
    if (m_sub.size() < 3 || quint8(m_sub.at(0)) != ComPortOption)
        return; // another option's, or empty
    const int code = quint8(m_sub.at(1));
    if (code < 101 || code > 104)
        return; // the server's notices (line and modem state, flow): nothing for the line
    const auto setting = Setting(code - 100);
    quint32 value = 0;
    if (setting == Setting::Baud) {
        if (m_sub.size() < 6)
            return;
        for (int k = 2; k < 6; ++k)
            value = value << 8 | quint8(m_sub.at(k));
    } else {
        value = quint8(m_sub.at(2));
    }
    out.answers.append(Answer { setting, value });
}

} // namespace client
