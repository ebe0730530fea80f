#include "ExitCodes.h"

#include <QCoreApplication>

namespace cli {

int ExitCodeFor(client::ErrorKind kind)
{
    using client::ErrorKind;
    switch (kind) {
    case ErrorKind::None:
        return ExitDone;
    case ErrorKind::BadInput:
    case ErrorKind::Cancelled:
        return ExitUsage;
    case ErrorKind::PortNotFound:
    case ErrorKind::PortPermission:
    case ErrorKind::PortBusy:
    case ErrorKind::PortGone:
    case ErrorKind::PortFailure:
    case ErrorKind::NotOpen:
        return ExitPort;
    case ErrorKind::Timeout:
    case ErrorKind::Damaged:
        return ExitNoAnswer;
    case ErrorKind::Exception:
        return ExitRefused;
    case ErrorKind::VerifyFailed:
        return ExitVerify;
    case ErrorKind::WriteFailed:
        return ExitFile;
    }
    return ExitUsage;
}

static const char ExitCodesText[] = QT_TRANSLATE_NOOP(
        "Cli",
        "Exit codes:\n"
        "  0  done\n"
        "  1  usage: a bad option, value or file; nothing was sent to the module\n"
        "  2  the port: not found, no permission, busy, or gone while open\n"
        "  3  no answer within the timeout, or a damaged reply\n"
        "  4  the module refused the request (a Modbus exception)\n"
        "  5  verification failed: a value read back differs (diff: the module and the\n"
        "     file differ)\n"
        "  6  values read, but a sensor failed (read, watch: the channels are named)\n"
        "  7  a file could not be written (a full disk, no right): the earlier file is\n"
        "     as it was\n");

QString ExitCodesHelp()
{
    return QCoreApplication::translate("Cli", ExitCodesText);
}

} // namespace cli
