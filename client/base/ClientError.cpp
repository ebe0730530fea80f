// Implements client/base/ClientError.h: what went wrong with a request, as a value that
// says so in words.
#include "client/base/ClientError.h"

#include <QCoreApplication>

namespace client {

namespace {

// The width is a minimum filled with zeros: 2 gives "02", and a longer number is not cut.
QString twoDigits(int code)
{
    return QStringLiteral("%1").arg(code, 2, 10, QLatin1Char('0'));
}

// Gives the clause that ends message()'s sentence "The module's answer was damaged: ...", hence
// the small first letter and no full stop.
QString damageText(Damage damage)
{
    switch (damage) {
    case Damage::Crc:
        return QCoreApplication::translate("client::Error", "its CRC does not fit");
    case Damage::Mismatch:
        return QCoreApplication::translate(
                "client::Error", "it is the reply of another station or to another request");
    case Damage::Length:
        return QCoreApplication::translate("client::Error", "its length does not fit the request");
    case Damage::Flood:
        return QCoreApplication::translate("client::Error",
                                           "more bytes arrived than any reply holds");
    // message() has its own sentences for the first two and does not ask for them here. They are
    // listed, in place of a default, so that a compiler can warn when a new Damage value has no
    // case.
    case Damage::SecondAnswer:
    case Damage::OtherModule:
    case Damage::Unknown:
        break;
    }
    return QCoreApplication::translate("client::Error", "it is not a valid reply to the request");
}

} // namespace

// Tells failures of the way to the module, a serial port or a network link, from those of a single
// request. Timeout, Damaged and Exception are not among them, and neither is NotOpen.
bool Error::isPortError() const
{
    switch (kind) {
    case ErrorKind::PortNotFound:
    case ErrorKind::PortPermission:
    case ErrorKind::PortBusy:
    case ErrorKind::PortGone:
    case ErrorKind::PortFailure:
    case ErrorKind::HostNotFound:
    case ErrorKind::ConnectionRefused:
    case ErrorKind::NoConnection:
    case ErrorKind::ConnectionLost:
    case ErrorKind::PortSetting:
        return true;
    // A new ErrorKind counts as no port error until it is listed above.
    default:
        return false;
    }
}

// Builds a translated sentence for people: the switch picks the text by kind, and the shared
// ending adds the detail after a colon. Two kinds return early and go round that ending, None and
// PortPermission. For a short word without the detail there is status().
QString Error::message() const
{
    QString text;
    switch (kind) {
    // Returns at once, so a detail set on a success is not shown.
    case ErrorKind::None:
        return QCoreApplication::translate("client::Error", "Done");
    case ErrorKind::Timeout:
        text = QCoreApplication::translate("client::Error",
                                           "No answer from the module within the timeout");
        break;
    case ErrorKind::Damaged:
        // Answers that are whole, but more than the request's, or another module's.
        if (damage == Damage::SecondAnswer)
            text = QCoreApplication::translate("client::Error", "Two answers to one request");
        else if (damage == Damage::OtherModule)
            text = QCoreApplication::translate("client::Error",
                                               "Another module answers at the station");
        else
            text = QCoreApplication::translate("client::Error",
                                               "The module's answer was damaged: %1")
                           .arg(damageText(damage));
        // A detail is still added below, after whichever of the three sentences was chosen.
        break;
    // Other codes are worded from their number and name: code 2 gives "The module refused the
    // request: exception 02, illegal data address".
    case ErrorKind::Exception:
        // 0A and 0B come from a gateway in front of the module, not from the module.
        if (exceptionCode == 0x0A)
            text = QCoreApplication::translate(
                    "client::Error", "The gateway answered for the module: exception 0A, gateway "
                                     "path unavailable");
        else if (exceptionCode == 0x0B)
            text = QCoreApplication::translate(
                    "client::Error", "The gateway answered for the module: exception 0B, target "
                                     "device failed to respond");
        else
            text = QCoreApplication::translate("client::Error",
                                               "The module refused the request: exception %1, %2")
                           .arg(twoDigits(exceptionCode), ExceptionName(exceptionCode));
        break;
    // With the host as the detail, as SocketError sets it, this reads "Host not found: plc1" for a
    // host named plc1.
    case ErrorKind::HostNotFound:
        text = QCoreApplication::translate("client::Error", "Host not found");
        break;
    case ErrorKind::ConnectionRefused:
        text = QCoreApplication::translate("client::Error", "Connection refused");
        break;
    // Serves both a timeout reported by the socket and AwaitConnection's own limit; the latter
    // adds the link and the milliseconds as its detail.
    case ErrorKind::NoConnection:
        text = QCoreApplication::translate("client::Error", "No connection within the timeout");
        break;
    case ErrorKind::ConnectionLost:
        text = QCoreApplication::translate("client::Error", "The connection was lost");
        break;
    case ErrorKind::PortSetting:
        text = QCoreApplication::translate("client::Error",
                                           "The device server did not set its port as asked");
        break;
    case ErrorKind::PortNotFound:
        text = QCoreApplication::translate("client::Error", "The serial port does not exist");
        break;
    // Returned from here because the ending below would add the detail a second time.
    case ErrorKind::PortPermission:
        // The detail is the whole advice: the device, its group and how to join it.
        return detail.isEmpty()
                ? QCoreApplication::translate("client::Error", "You may not open this serial port")
                : detail;
    case ErrorKind::PortBusy:
        text = QCoreApplication::translate(
                "client::Error", "The serial port is in use by another program or window");
        break;
    case ErrorKind::PortGone:
        text = QCoreApplication::translate("client::Error",
                                           "The serial port went away while it was open");
        break;
    // SocketError uses this kind too, for socket errors it has no closer kind for; its detail then
    // names the link and the socket's own reason.
    case ErrorKind::PortFailure:
        text = QCoreApplication::translate("client::Error", "The serial port failed");
        break;
    case ErrorKind::NotOpen:
        text = QCoreApplication::translate("client::Error", "No port or link is open");
        break;
    case ErrorKind::VerifyFailed:
        text = QCoreApplication::translate(
                "client::Error", "The module took the write but reads back another value");
        break;
    case ErrorKind::OtherModule:
        text = QCoreApplication::translate("client::Error", "Not the module meant");
        break;
    case ErrorKind::Unrestorable:
        text = QCoreApplication::translate(
                "client::Error",
                "No backup: the module holds values it would refuse to have written back");
        break;
    // The text is general on purpose of its many uses: the detail has to say what was wrong, such
    // as the path and the reason that FileError puts there.
    case ErrorKind::BadInput:
        text = QCoreApplication::translate("client::Error", "Bad input");
        break;
    case ErrorKind::Cancelled:
        text = QCoreApplication::translate("client::Error", "Cancelled");
        break;
    case ErrorKind::WriteFailed:
        text = QCoreApplication::translate("client::Error", "Could not write the file");
        break;
    }
    // "Connection refused" with a detail of "plc1" becomes "Connection refused: plc1"; without a
    // detail no colon is left hanging.
    if (!detail.isEmpty())
        text += QStringLiteral(": ") + detail;
    return text;
}

// Gives a few fixed words for each kind, without the detail. They are not translated, so they stay
// the same whatever language message() speaks, and code may compare them.
QString Error::status() const
{
    switch (kind) {
    // The same word AnsweredStatus() gives a row in which all channels have a value, and which
    // Answered() looks for.
    case ErrorKind::None:
        return QStringLiteral("ok");
    case ErrorKind::Timeout:
        return QStringLiteral("timeout");
    // Only a CRC that does not fit has its own word; the other kinds of damage, two answers or
    // another module's among them, share "damaged".
    case ErrorKind::Damaged:
        return damage == Damage::Crc ? QStringLiteral("crc") : QStringLiteral("damaged");
    // The one status with a changing part: code 2 gives "exception 02". Code that looks for
    // exceptions has to compare the beginning, not the whole text.
    case ErrorKind::Exception:
        return QStringLiteral("exception ") + twoDigits(exceptionCode);
    case ErrorKind::PortNotFound:
        return QStringLiteral("port not found");
    case ErrorKind::PortPermission:
        return QStringLiteral("permission");
    case ErrorKind::PortBusy:
        return QStringLiteral("port busy");
    case ErrorKind::PortGone:
        return QStringLiteral("port gone");
    case ErrorKind::PortFailure:
        return QStringLiteral("port failure");
    case ErrorKind::NotOpen:
        return QStringLiteral("not open");
    case ErrorKind::HostNotFound:
        return QStringLiteral("host not found");
    case ErrorKind::ConnectionRefused:
        return QStringLiteral("connection refused");
    case ErrorKind::NoConnection:
        return QStringLiteral("no connection");
    case ErrorKind::ConnectionLost:
        return QStringLiteral("connection lost");
    case ErrorKind::PortSetting:
        return QStringLiteral("port setting");
    case ErrorKind::VerifyFailed:
        return QStringLiteral("verify failed");
    case ErrorKind::OtherModule:
        return QStringLiteral("other module");
    case ErrorKind::Unrestorable:
        return QStringLiteral("unrestorable");
    case ErrorKind::BadInput:
        return QStringLiteral("bad input");
    case ErrorKind::Cancelled:
        return QStringLiteral("cancelled");
    case ErrorKind::WriteFailed:
        return QStringLiteral("write failed");
    }
    // Each case above returns, so only a value without a case gets here; it is reported as damage,
    // never as "ok".
    return QStringLiteral("damaged");
}

// Names a Modbus exception code in small letters, to stand inside a sentence. Any number may be
// passed: one without a case, such as 0 or 0x09, gives "unknown exception".
QString ExceptionName(int code)
{
    switch (code) {
    case 0x01:
        return QCoreApplication::translate("client::Error", "illegal function");
    case 0x02:
        return QCoreApplication::translate("client::Error", "illegal data address");
    case 0x03:
        return QCoreApplication::translate("client::Error", "illegal data value");
    case 0x04:
        return QCoreApplication::translate("client::Error", "server device failure");
    case 0x05:
        return QCoreApplication::translate("client::Error", "acknowledge");
    case 0x06:
        return QCoreApplication::translate("client::Error", "server device busy");
    case 0x07:
        return QCoreApplication::translate("client::Error", "negative acknowledge");
    case 0x08:
        return QCoreApplication::translate("client::Error", "memory parity error");
    // message() words this code and the next itself, since they speak of a gateway, and does not
    // ask for their names here.
    case 0x0A:
        return QCoreApplication::translate("client::Error", "gateway path unavailable");
    case 0x0B:
        return QCoreApplication::translate("client::Error",
                                           "gateway target device failed to respond");
    default:
        return QCoreApplication::translate("client::Error", "unknown exception");
    }
}

} // namespace client
