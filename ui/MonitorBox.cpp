#include "ui/MonitorBox.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

// Every CR LF of the exact text is one block break of the document, every other
// character one character. A CR or LF on its own is shown as a line separator,
// which breaks the line inside its block, so the mapping stays one to one.
QString toDisplay(QStringView text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            shown += u'\n';
            ++i;
        } else if (c == u'\r' || c == u'\n') {
            shown += QChar::LineSeparator;
        } else {
            shown += c;
        }
    }
    return shown;
}

bool pairAt(const QString &text, qsizetype i)
{
    return i > 0 && i < text.size() && text[i - 1] == u'\r' && text[i] == u'\n';
}

} // namespace

MonitorBox::MonitorBox(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(true);
    // A log keeps growing; an undo history would keep a second copy of it.
    setUndoRedoEnabled(false);
    connect(document(), &QTextDocument::contentsChange, this, &MonitorBox::documentChanged);
}

void MonitorBox::setText(const QString &text)
{
    m_text = text;
    redisplay();
}

void MonitorBox::redisplay()
{
    m_programmatic = true;
    setPlainText(toDisplay(m_text));
    m_programmatic = false;
}

void MonitorBox::append(const QString &text)
{
    if (text.isEmpty()) {
        moveCursor(QTextCursor::End);
        return;
    }
    m_programmatic = true;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    QString shown;
    if (!m_text.isEmpty() && m_text.back() == u'\r' && text.front() == u'\n') {
        // The CR shown on its own so far now starts a CR LF.
        cursor.deletePreviousChar();
        shown = u'\n' + toDisplay(QStringView(text).mid(1));
    } else {
        shown = toDisplay(text);
    }
    cursor.insertText(shown);
    m_programmatic = false;
    m_text += text;
    setTextCursor(cursor);
    ensureCursorVisible();
}

// Position in the exact text of a document position: each block before it stands
// for one CR LF, one character more than the document holds.
int MonitorBox::modelIndex(int position) const
{
    return position + document()->findBlock(position).blockNumber();
}

void MonitorBox::documentChanged(int position, int removed, int added)
{
    if (m_programmatic)
        return;
    // The blocks before position are untouched, so the mapping still holds there.
    const int start = std::min<int>(modelIndex(position), int(m_text.size()));
    qsizetype end = start;
    for (int k = 0; k < removed && end < m_text.size(); ++k)
        end += (m_text[end] == u'\r' && end + 1 < m_text.size() && m_text[end + 1] == u'\n') ? 2
                                                                                             : 1;

    // The document's last block ends in a separator of its own that is no text.
    added = std::clamp(added, 0, std::max(0, document()->characterCount() - 1 - position));
    QString inserted;
    if (added > 0) {
        QTextCursor cursor(document());
        cursor.setPosition(position);
        cursor.setPosition(position + added, QTextCursor::KeepAnchor);
        inserted = cursor.selectedText();
        inserted.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    }
    m_text.replace(start, end - start, inserted);

    // Deleting what stood between a lone CR and a lone LF makes them one CR LF,
    // which the document must then show as one line break.
    if (pairAt(m_text, start) || pairAt(m_text, start + inserted.size())) {
        const int caret = textCursor().position();
        const int scroll = verticalScrollBar()->value();
        redisplay();
        QTextCursor cursor = textCursor();
        cursor.setPosition(std::min(caret, document()->characterCount() - 1));
        setTextCursor(cursor);
        verticalScrollBar()->setValue(scroll);
    }
}
