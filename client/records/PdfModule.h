// Qt's PDF writer needs Qt GUI, and loading Qt GUI loads some forty libraries
// (the window system's, fonts, text shaping), a third of a command's whole run
// for a read at 115200 bit/s. So the PDF is made by a module (client/pdf/) that
// is loaded only where a PDF is written; the rest of the tool, the command line
// above all, links no GUI.
#pragma once

#include <QByteArray>
#include <QString>

class QCoreApplication;

namespace client {

struct PdfModule
{
    // A QGuiApplication, for a program that writes a PDF.
    QCoreApplication *(*application)(int &argc, char **argv) = nullptr;
    // The PDF of the HTML, laid out on A4; false when nothing came of it.
    bool (*render)(const QString &html, const QString &title, const QString &creator,
                   QByteArray &pdf)
            = nullptr;
};

// Loaded once, from where the tool is installed (beside the program's folder)
// or from the build tree; nullptr when it is in neither, with why.
const PdfModule *LoadPdfModule(QString *why = nullptr);

} // namespace client
