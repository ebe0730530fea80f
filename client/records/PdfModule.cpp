// Implements client/records/PdfModule.h: the loader of the PDF writer, a module loaded
// only to write a PDF.
#include "client/records/PdfModule.h"

#include "platform/ToolModule.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>

namespace client {

const PdfModule *LoadPdfModule(QString *why)
{
    static PdfModule module;
    static QString failure;
    static const bool loaded = [] {
        const QString path = ToolModulePath(QStringLiteral(TQM_PDF_MODULE_FROM_PROGRAM),
                                            QStringLiteral(TQM_PDF_MODULE_BUILT),
                                            QStringLiteral(TQM_BUILD_TREE));
        if (!path.isEmpty()) {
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
