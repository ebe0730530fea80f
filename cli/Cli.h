// tqm2410-cli: the module client from a shell or a script. Run() takes the
// command line (without the program name), prints to the two streams and returns
// the exit code; main() only makes the application object around it.
#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace cli {

enum ExitCode {
    ExitDone = 0,
    ExitUsage = 1, // a bad option, value or file: nothing was sent
    ExitPort = 2, // the port: not found, no permission, busy, gone
    ExitNoAnswer = 3, // no answer, or a damaged reply
    ExitRefused = 4, // the module answered with a Modbus exception
    ExitVerify = 5, // a value read back differs; diff found differences
};

int Run(const QStringList &arguments, QTextStream &out, QTextStream &err, bool errIsTerminal);

// A PDF report needs a QGuiApplication (for its fonts); nothing else does.
bool NeedsGui(const QStringList &arguments);

} // namespace cli
