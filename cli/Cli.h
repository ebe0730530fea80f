// tqm2410-cli: the module client from a shell or a script. Run() takes the
// command line (without the program name), prints to the two streams and returns
// the exit code; main() only makes the application object around it.
#pragma once

#include "cli/ExitCodes.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace cli {

int Run(const QStringList &arguments, QTextStream &out, QTextStream &err, bool errIsTerminal);

// A PDF report needs a QGuiApplication (for its fonts); nothing else does.
bool NeedsGui(const QStringList &arguments);

} // namespace cli
