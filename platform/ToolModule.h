// Where one of the tool's modules is (a shared library that a program loads only
// for the part that needs it, such as the PDF writer or the network links).
#pragma once

#include <QString>

// Beside the installed program (fromProgram: the module's path relative to the
// program's folder), or, for a program of the build tree itself, the module
// built there (built, in buildTree): an installed program never loads code from
// wherever it was once built. Empty when the module is in neither place.
QString ToolModulePath(const QString &fromProgram, const QString &built, const QString &buildTree);
