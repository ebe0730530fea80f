// What went wrong with a request, as a value that says so in words.
#pragma once

#include <QString>

#include <utility>

namespace client {

enum class ErrorKind {
    None,
    Timeout, // no answer within the timeout (after the retries)
    Damaged, // an answer that is not a valid reply to the request: bad CRC, wrong
             // length, wrong address or function, or more bytes than any reply (flood)
    Exception, // the module answered with a Modbus exception (exceptionCode)
    PortNotFound, // no such device, or a COM number without one
    PortPermission, // this user may not open the device
    PortBusy, // open or locked by another program (or another window of this tool)
    PortGone, // the device went away while open
    PortFailure, // not a serial device, or another failure of the port
    NotOpen, // a request while no port is open
    HostNotFound, // a network link's host name that no name server knows
    ConnectionRefused, // nothing listens at the link's host and port
    NoConnection, // no connection to the link's host within the timeout
    ConnectionLost, // the link's connection ended while open
    PortSetting, // a device server refused the line's rate or format, answered another
                 // one, or did not answer (detail: which, in words)
    VerifyFailed, // a write was acknowledged but reads back another value
    OtherModule, // not the module meant: a hardware id other than the line file's, or a
                 // module that is already another of the line (detail: which, and why)
    Unrestorable, // no backup: the module holds values a restore would refuse to write
                  // back (detail: which); nothing was written
    BadInput, // a value the register cannot hold, an unknown name, a bad file
    Cancelled,
    WriteFailed, // a file could not be written (detail: the path and the system's reason);
                 // the earlier file, if any, is as it was
};

// What was wrong with a damaged answer, for the status word and the message.
enum class Damage {
    Unknown,
    Crc, // a frame whose CRC does not fit
    Mismatch, // a valid frame from another station or for another function
    Length, // too short, or its byte count does not fit the request
    Flood, // more bytes than any reply
    SecondAnswer, // two replies to one request: a second module, a repeater, an echo
    OtherModule, // the station answers with another hardware id than before
};

struct Error
{
    ErrorKind kind = ErrorKind::None;
    int exceptionCode = 0; // for Exception: 1..255
    QString detail; // the device, the value read back, the file's fault...
    Damage damage = Damage::Unknown; // for Damaged

    Error() = default;
    Error(ErrorKind k, QString d = {}, int code = 0)
        : kind(k)
        , exceptionCode(code)
        , detail(std::move(d))
    {
    }
    static Error exception(int code) { return Error(ErrorKind::Exception, {}, code); }
    static Error damaged(Damage what, QString d = {})
    {
        Error e(ErrorKind::Damaged, std::move(d));
        e.damage = what;
        return e;
    }

    bool ok() const { return kind == ErrorKind::None; }
    bool isPortError() const;

    // A sentence for a technician, translated: "No answer within 120 ms",
    // "The module refused the request: exception 02, illegal data address", the
    // permission advice with the owning group and the command to join it, ...
    QString message() const;
    // The short word of the CSV status column and logs: "ok", "timeout", "crc" or
    // "damaged", "exception 02", "port gone", "port not found", "permission",
    // "port busy", "port failure", "not open", "verify failed", "bad input",
    // "unrestorable", "cancelled", "write failed". Never translated.
    QString status() const;
};

// The standard name of a Modbus exception code ("illegal data address" for 2),
// translated; "unknown exception" for codes the standard does not name.
QString ExceptionName(int code);

// A value, or the error that kept it from being had.
template<typename T> struct Result
{
    T value {};
    Error error;

    Result() = default;
    Result(T v)
        : value(std::move(v))
    {
    }
    Result(Error e)
        : error(std::move(e))
    {
    }
    bool ok() const { return error.ok(); }
};

// For operations that give no value.
struct Done
{
};

} // namespace client
