// The monitor box: a multi-line log the user may also type in. Its text is kept
// exactly as set and appended, CR LF included, in a string of its own; the
// document shows it with each CR LF as one line break. User edits are carried
// into that string as they happen, so appending never re-sets the document.
#pragma once

#include <QPlainTextEdit>
#include <QString>

class MonitorBox : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit MonitorBox(QWidget *parent = nullptr);

    // The exact text: what was set and appended, with the user's edits (a line
    // break typed by the user is CR LF).
    const QString &text() const { return m_text; }
    // Replaces the whole text; the caret goes to the start.
    void setText(const QString &text);
    // Appends at the end and puts the caret after it.
    void append(const QString &text);

private:
    void documentChanged(int position, int removed, int added);
    int modelIndex(int position) const;
    void redisplay();

    QString m_text;
    bool m_programmatic = false;
};
