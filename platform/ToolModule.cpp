// Implements platform/ToolModule.h: where one of the tool's modules is.
#include "platform/ToolModule.h"

#include "platform/ProgramPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString ToolModulePath(const QString &fromProgram, const QString &built, const QString &buildTree)
{
    // applicationFilePath needs an application object; before one exists the system is asked.
    const QString program = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                         : RunningProgramPath();
    if (program.isEmpty())
        return {};
    const QString beside = QDir(QFileInfo(program).absolutePath()).absoluteFilePath(fromProgram);
    if (QFileInfo::exists(beside))
        return beside;
    const QString tree = QDir(buildTree).canonicalPath();
    // Both paths are canonical, so links do not hide a match, and the added slash keeps /a/build2
    // out of /a/build. An empty tree would otherwise match any absolute path.
    if (!tree.isEmpty() && QFileInfo(program).canonicalFilePath().startsWith(tree + QLatin1Char('/'))
        && QFileInfo::exists(built))
        return built;
    return {};
}
