// The tool's --help and --version, answered before any window or display is
// needed (the man page and the package checks call them on machines without one).
#pragma once

#include <optional>

// The exit status when argv asks for the help or the version (printed to stdout);
// nothing otherwise, and the tool starts as usual.
std::optional<int> AnswerInfoOptions(int argc, char **argv);
