// The process exit codes of tqm2410-cli: the one table from what went wrong to
// the number a script tests. client::Error says what happened; only the command
// line turns that into a number.
#pragma once

#include "client/base/ClientError.h"

namespace cli {

enum ExitCode {
    ExitDone = 0,
    ExitUsage = 1, // a bad option, value or file: nothing was sent
    ExitPort = 2, // the port or link: not found, no permission, busy, gone
    ExitNoAnswer = 3, // no answer, or a damaged reply
    ExitRefused = 4, // the module answered with a Modbus exception
    ExitVerify = 5, // a value read back differs; diff found differences
    // Values were read, but a sensor failed or a limit is crossed: the values are
    // printed and a script still learns that something needs a look.
    ExitSensor = 6,
    ExitFile = 7, // a file could not be written (the output is whole or absent)
    // Stopped by signal N once something was sent: 128 + N, as a shell tells it.
    ExitSignalBase = 128,
};

// The exit code of a command that ended with this error (ExitDone for none).
int ExitCodeFor(client::ErrorKind kind);
int ExitCodeFor(const client::Error &error);

// 128 + the signal that stopped the command (SIGINT when none was received:
// on the command line only a signal cancels).
int ExitStopped();

// The table as the help prints it, translated.
QString ExitCodesHelp();

} // namespace cli
