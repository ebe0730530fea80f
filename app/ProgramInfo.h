// The tool's --help and --version, answered before any window or display is
// needed (the man page and the package checks call them on machines without one).
#pragma once

#include <QStringList>

#include <optional>

// The exit status when argv asks for the help or the version (printed to stdout);
// nothing otherwise, and the tool starts as usual.
std::optional<int> AnswerInfoOptions(int argc, char **argv);

// True when argv asks for --list-texts: build the main window in the chosen
// language, print every text it shows, and exit.
bool WantsTextList(int argc, char **argv);

// The line file to open in the line window: the first argument that is not an
// option (after Qt took its own), a file:// address made a path; empty for none.
QString LineFileArgument(const QStringList &arguments);

class QWidget;
// Prints every readable text of window, one a line ("objectName (kind): text"),
// to stdout; the exit status.
int ListTexts(QWidget *window);
