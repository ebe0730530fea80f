// The part of the report that needs Qt GUI, as a module loaded at run time (see
// PdfModule.h in client/): the application object that lays out text, and the
// PDF made from the report's HTML.
#include <QBuffer>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

extern "C" Q_DECL_EXPORT QCoreApplication *tqm2410PdfApplication(int &argc, char **argv)
{
    return new QGuiApplication(argc, argv);
}

extern "C" Q_DECL_EXPORT bool tqm2410PdfRender(const QString &html, const QString &title,
                                               const QString &creator, QByteArray &pdf)
{
    pdf.clear();
    QBuffer buffer(&pdf);
    if (!buffer.open(QIODevice::WriteOnly))
        return false;
    QTextDocument doc;
    doc.setHtml(html);
    QPdfWriter writer(&buffer);
    writer.setTitle(title);
    writer.setCreator(creator);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
    doc.print(&writer); // ends the PDF: its painter is done at return
    return !pdf.isEmpty();
}
