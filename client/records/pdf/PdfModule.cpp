// The part of the report that needs Qt GUI, as a module loaded at run time (see
// PdfModule.h in client/): the application object that lays out text, and the
// PDF made from the report's HTML.
#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFont>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

namespace {

// Where a paragraph's text starts: its first line, which the layout may have
// moved to the next page below the paragraph's own top.
qreal TextTop(QTextDocument &doc, const QTextBlock &block)
{
    const qreal top = doc.documentLayout()->blockBoundingRect(block).top();
    const QTextLayout *layout = block.layout();
    return layout && layout->lineCount() > 0 ? top + layout->lineAt(0).y() : top;
}

// Where an element of the document's top level starts: a paragraph's first line,
// or a table's first cell (a table whose first row does not fit starts on the next page).
qreal TopOf(QTextDocument &doc, const QTextFrame::iterator &it)
{
    if (QTextFrame *frame = it.currentFrame()) {
        if (auto *table = qobject_cast<QTextTable *>(frame); table && table->rows() > 0)
            return TextTop(doc, table->cellAt(0, 0).firstCursorPosition().block());
        return doc.documentLayout()->frameBoundingRect(frame).top();
    }
    return TextTop(doc, it.currentBlock());
}

// One place where the pages break a rule, and the change that mends it.
struct Fault
{
    int position = -1; // in the document: the first fault is mended first
    std::function<void()> mend;
};

// A heading at a page's foot goes to the next page with what it heads: a heading
// whose next element starts on a later page gets a page break before it.
Fault FirstLoneHeading(QTextDocument &doc)
{
    const qreal pageHeight = doc.pageSize().height();
    for (QTextFrame::iterator it = doc.rootFrame()->begin(); !it.atEnd(); ++it) {
        QTextFrame::iterator next = it;
        ++next;
        if (next.atEnd())
            break;
        const QTextBlock block = it.currentBlock();
        if (!block.isValid() || block.blockFormat().headingLevel() == 0
            || block.blockFormat().pageBreakPolicy() != QTextFormat::PageBreak_Auto)
            continue;
        const int page = static_cast<int>(std::floor(TopOf(doc, it) / pageHeight));
        const int nextPage = static_cast<int>(std::floor(TopOf(doc, next) / pageHeight));
        if (nextPage > page) {
            // The break goes before the heading; one that was put before what it
            // heads (a heading below it, a table) is no longer wanted there.
            QTextBlock nextBlock = next.currentBlock();
            auto *nextTable = qobject_cast<QTextTable *>(next.currentFrame());
            return { block.position(), [block, nextBlock, nextTable] {
                        QTextBlockFormat format;
                        format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
                        QTextCursor(block).mergeBlockFormat(format);
                        if (nextBlock.isValid()) {
                            QTextBlockFormat none;
                            none.setPageBreakPolicy(QTextFormat::PageBreak_Auto);
                            QTextCursor(nextBlock).mergeBlockFormat(none);
                        } else if (nextTable) {
                            QTextTableFormat f = nextTable->format();
                            f.setPageBreakPolicy(QTextFormat::PageBreak_Auto);
                            nextTable->setFormat(f);
                        }
                    } };
        }
    }
    return {};
}

// Where a table row's text starts and ends.
std::pair<qreal, qreal> RowExtent(QTextDocument &doc, QTextTable *table, int row)
{
    qreal top = std::numeric_limits<qreal>::max();
    qreal bottom = std::numeric_limits<qreal>::lowest();
    for (int c = 0; c < table->columns(); ++c) {
        const QTextTableCell cell = table->cellAt(row, c);
        if (cell.row() != row)
            continue;
        for (QTextFrame::iterator it = cell.begin(); !it.atEnd(); ++it) {
            if (!it.currentBlock().isValid())
                continue;
            const QRectF r = doc.documentLayout()->blockBoundingRect(it.currentBlock());
            top = std::min(top, TextTop(doc, it.currentBlock()));
            bottom = std::max(bottom, r.bottom());
        }
    }
    return { top, bottom };
}

// Qt lays a table row's lines out on two pages where they do not fit, and takes
// the whole row to the next page only when no cell's first line fits. So the row
// above a row that would be split grows at its foot until the row starts below
// the page's end; the first row after the header takes the table with it (a
// break before the table). A row taller than a page is split all the same.
Fault FirstSplitRow(QTextDocument &doc)
{
    const qreal pageHeight = doc.pageSize().height();
    for (QTextFrame::iterator it = doc.rootFrame()->begin(); !it.atEnd(); ++it) {
        auto *table = qobject_cast<QTextTable *>(it.currentFrame());
        if (!table)
            continue;
        const int header = table->format().headerRowCount();
        for (int r = header; r < table->rows(); ++r) {
            const auto [top, bottom] = RowExtent(doc, table, r);
            if (bottom <= top || bottom - top >= pageHeight * 0.8)
                continue;
            const int page = static_cast<int>(std::floor(top / pageHeight));
            if (static_cast<int>(std::floor((bottom - 1) / pageHeight)) == page)
                continue;
            const int position = table->cellAt(r, 0).firstPosition();
            if (r == header) {
                if (table->format().pageBreakPolicy() != QTextFormat::PageBreak_Auto)
                    continue;
                return { position, [table] {
                            QTextTableFormat format = table->format();
                            format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
                            table->setFormat(format);
                        } };
            }
            const qreal grow = (page + 1) * pageHeight - top + 1;
            return { position, [table, r, grow] {
                        // A cell that spans columns grows once.
                        for (int c = 0; c < table->columns(); ++c) {
                            QTextTableCell above = table->cellAt(r - 1, c);
                            if (above.column() != c)
                                continue;
                            QTextTableCellFormat format = above.format().toTableCellFormat();
                            format.setBottomPadding(format.bottomPadding() + grow);
                            above.setFormat(format);
                        }
                    } };
        }
    }
    return {};
}

// The rules of a document fit to hand over. The first fault in the document is
// mended first: a mend moves only what follows it, so what was mended above stays
// right.
void Paginate(QTextDocument &doc)
{
    for (int round = 0; round < 500; ++round) {
        const Fault heading = FirstLoneHeading(doc);
        const Fault row = FirstSplitRow(doc);
        const Fault *first = heading.position < 0 ? &row
                : row.position < 0                ? &heading
                : heading.position < row.position ? &heading
                                                  : &row;
        if (first->position < 0)
            return;
        first->mend();
    }
}

} // namespace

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
    QPdfWriter writer(&buffer);
    writer.setTitle(title);
    writer.setCreator(creator);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
    QTextDocument doc;
    doc.setHtml(html);
    // What the HTML leaves to the default font (the space between paragraphs, a
    // table's empty cells) is drawn in the report's own face, not the application's.
    QFont face = doc.defaultFont();
    face.setFamilies(QTextCursor(&doc).charFormat().font().families());
    doc.setDefaultFont(face);
    // Laid out on the writer's pages less a foot for the page number, so that the
    // headings' and rows' places are known before anything is drawn.
    doc.documentLayout()->setPaintDevice(&writer);
    const QRect paper = writer.pageLayout().paintRectPixels(writer.resolution());
    const int foot = writer.resolution() * 8 / 25; // 8 mm
    doc.setPageSize(QSizeF(paper.width(), paper.height() - foot));
    Paginate(doc);

    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    const QSizeF body = doc.pageSize();
    const int pages = doc.pageCount();
    QFont numberFont = doc.defaultFont();
    numberFont.setPointSizeF(8);
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            writer.newPage();
        painter.save();
        painter.translate(0, -i * body.height());
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, i * body.height(), body.width(), body.height());
        painter.setClipRect(context.clip);
        doc.documentLayout()->draw(&painter, context);
        painter.restore();
        // "3 / 15": the same in every language.
        painter.setFont(numberFont);
        painter.drawText(QRectF(0, body.height(), body.width(), foot),
                         Qt::AlignRight | Qt::AlignBottom,
                         QStringLiteral("%1 / %2").arg(i + 1).arg(pages));
    }
    painter.end();
    return !pdf.isEmpty();
}
