// The telnet layer of a device server's port (RFC 2217): the Modbus bytes out of
// the telnet stream and into it, the server's answers to the port's settings,
// and what it asks of other options answered or skipped. Plain bytes in, plain
// bytes out: the socket is Rfc2217Link's.
#pragma once

#include <QByteArray>
#include <QList>

#include <array>

namespace client {

namespace telnet {
inline constexpr quint8 Iac = 255, Dont = 254, Do = 253, Wont = 252, Will = 251, Sb = 250, Se = 240;
inline constexpr quint8 Binary = 0, SuppressGoAhead = 3, ComPortOption = 44;
} // namespace telnet

class TelnetComPort
{
public:
    // The settings of the port (the client's command codes; the server answers
    // each with its code + 100).
    enum class Setting : quint8 { Baud = 1, DataSize = 2, Parity = 3, StopSize = 4 };
    // The values of SET-PARITY and SET-STOPSIZE.
    static constexpr quint32 ParityNone = 1, ParityOdd = 2, ParityEven = 3;
    static constexpr quint32 StopOne = 1, StopTwo = 2;

    struct Answer
    {
        Setting setting;
        quint32 value;
        bool operator==(const Answer &) const = default;
    };

    struct Fed
    {
        QByteArray data; // the Modbus bytes, IAC IAC taken as one 0xFF
        QByteArray reply; // to send back: answers to the server's own asks
        QList<Answer> answers; // to settings, in the order they came
    };

    // What the client says first: binary both ways, and that it will set the port.
    QByteArray start();
    // Data as sent: every 0xFF doubled.
    static QByteArray escape(const QByteArray &data);
    // One setting of the port, as a sub-negotiation.
    static QByteArray set(Setting setting, quint32 value);

    // The bytes the server sent, however they were split.
    Fed feed(const QByteArray &bytes);

    // The server's word on the COM-PORT option: DO (it will let the port be
    // set), DONT (it will not); unknown until one of them came.
    enum class Option { Unknown, Agreed, Refused };
    Option comPort() const { return m_comPort; }

private:
    enum class State { Data, Iac, Verb, Sub, SubIac };
    void onVerb(quint8 verb, quint8 option, Fed &out);
    void onSub(Fed &out);

    State m_state = State::Data;
    quint8 m_verb = 0;
    QByteArray m_sub;
    bool m_subOverflow = false;
    // Per option: what this side does (us) and the server does (him), and what
    // this side asked for and has had no word on yet; answers go only when the
    // state changes, so that two ends never answer each other forever.
    std::array<bool, 256> m_us {}, m_him {}, m_askedUs {}, m_askedHim {};
    Option m_comPort = Option::Unknown;
};

} // namespace client
