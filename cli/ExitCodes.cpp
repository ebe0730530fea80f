/*
 * Turns a client error into the number the process exits with, and holds the help text that
 * explains those numbers. The overload for a whole error picks out two Modbus exception codes and
 * leaves the rest to the overload for the kind, so a caller that passes only the kind loses that
 * distinction. A cancelled command takes its code from the last signal received, looked up at the
 * moment of the call. The help text is written by hand, so a changed mapping has to be changed
 * there too.
 */
#include "cli/ExitCodes.h"

#include "platform/CleanExit.h"

#include <QCoreApplication>

#include <csignal>

namespace cli {

int ExitCodeFor(client::ErrorKind kind)
{
    using client::ErrorKind;
    // There is no default label, so a compiler that checks switches over enums can point at a new
    // kind without a code. Such a value would end in the return after the switch.
    switch (kind) {
    case ErrorKind::None:
        return ExitDone;
    case ErrorKind::BadInput:
        return ExitUsage;
    case ErrorKind::Cancelled:
        return ExitStopped();
    case ErrorKind::PortNotFound:
    case ErrorKind::PortPermission:
    case ErrorKind::PortBusy:
    case ErrorKind::PortGone:
    case ErrorKind::PortFailure:
    case ErrorKind::NotOpen:
    case ErrorKind::HostNotFound:
    case ErrorKind::ConnectionRefused:
    case ErrorKind::NoConnection:
    case ErrorKind::ConnectionLost:
    case ErrorKind::PortSetting:
        return ExitPort;
    case ErrorKind::Timeout:
    case ErrorKind::Damaged:
        return ExitNoAnswer;
    case ErrorKind::Exception:
        return ExitRefused;
    case ErrorKind::VerifyFailed:
    case ErrorKind::OtherModule:
    case ErrorKind::Unrestorable:
        return ExitVerify;
    case ErrorKind::WriteFailed:
        return ExitFile;
    }
    return ExitUsage;
}

int ExitCodeFor(const client::Error &error)
{
    // A gateway's own exceptions: its path to the line is down (the link), or
    // the module behind it gave no answer.
    if (error.kind == client::ErrorKind::Exception && error.exceptionCode == 0x0A)
        return ExitPort;
    if (error.kind == client::ErrorKind::Exception && error.exceptionCode == 0x0B)
        return ExitNoAnswer;
    return ExitCodeFor(error.kind);
}

int ExitStopped()
{
    // SIGINT is 2 and gives 130, SIGTERM is 15 and gives 143.
    const int signal = LastCleanExitSignal();
    return ExitSignalBase + (signal > 0 ? signal : SIGINT);
}

// QT_TRANSLATE_NOOP only marks the text for the translation tools. The lookup is in
// ExitCodesHelp(), which must use the same context, "Cli", and runs when the translator is already
// installed.
static const char ExitCodesText[] = QT_TRANSLATE_NOOP(
        "Cli",
        "Exit codes:\n"
        "  0  done\n"
        "  1  usage: a bad option, value or file; nothing was sent to the module\n"
        "  2  the port: not found, no permission, busy, or gone while open; the link:\n"
        "     host not found, connection refused or lost, a gateway's exception 0A\n"
        "  3  no answer within the timeout, or a damaged reply; a gateway's exception 0B\n"
        "  4  the module refused the request (a Modbus exception)\n"
        "  5  verification failed: a value read back differs (diff: the module and the\n"
        "     file differ); not the module meant (another hardware id than the line\n"
        "     file's, or already another module of the line); backup: the module holds\n"
        "     values restore would refuse\n"
        "  6  values read, but a sensor failed (read, get, watch: the channels are named)\n"
        "  7  a file could not be written (a full disk, no right): the earlier file is\n"
        "     as it was\n"
        "  130  stopped by Ctrl-C (SIGINT), 143 by SIGTERM, 129 by SIGHUP, once something\n"
        "       was sent: what was done and what not is printed\n");

QString ExitCodesHelp()
{
    return QCoreApplication::translate("Cli", ExitCodesText);
}

} // namespace cli
