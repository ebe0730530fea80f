// Implements client/records/PdfModule.h: the loader of the PDF writer, a module loaded
// only to write a PDF.
#include "client/records/PdfModule.h"

#include "platform/ProgramPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace client {

const PdfModule *LoadPdfModule(QString *why)
{
    static PdfModule module;
    static QString failure;
    static const bool loaded = [] {
        QStringList candidates;
        const QString program = QCoreApplication::instance()
                ? QCoreApplication::applicationFilePath()
                : RunningProgramPath();
        if (!program.isEmpty())
            candidates << QDir(QFileInfo(program).absolutePath())
                                  .absoluteFilePath(QStringLiteral(TQM_PDF_MODULE_FROM_PROGRAM));
        // The build tree's module only for a program of that tree: an installed
        // program never loads code from wherever it was once built.
        const QString tree = QDir(QStringLiteral(TQM_BUILD_TREE)).canonicalPath();
        if (!program.isEmpty() && !tree.isEmpty()
            && QFileInfo(program).canonicalFilePath().startsWith(tree + QLatin1Char('/')))
            candidates << QStringLiteral(TQM_PDF_MODULE_BUILT);
        for (const QString &path : candidates) {
            if (!QFileInfo::exists(path))
                continue;
            // Never unloaded: the application it made lives to the program's end.
            auto *library = new QLibrary(path);
            module.application = reinterpret_cast<decltype(module.application)>(
                    library->resolve("tqm2410PdfApplication"));
            module.render = reinterpret_cast<decltype(module.render)>(
                    library->resolve("tqm2410PdfRender"));
            if (module.application && module.render)
                return true;
            failure = library->errorString();
            module = {};
            return false;
        }
        failure = QCoreApplication::translate("client::Report", "%1 is not installed")
                          .arg(QFileInfo(QStringLiteral(TQM_PDF_MODULE_BUILT)).fileName());
        return false;
    }();
    if (!loaded && why)
        *why = failure;
    return loaded ? &module : nullptr;
}

} // namespace client
