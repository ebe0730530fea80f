// How the windows of the menu bar ask and tell: message boxes, questions, a line
// of text and file names, each one function object. The real ones are modal Qt
// dialogs; tests put in their own and need no modal loop.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

struct Dialogs
{
    // A message with an OK button.
    std::function<void(QWidget *parent, const QString &text, QMessageBox::Icon icon)> tell;
    // A question: true for yes.
    std::function<bool(QWidget *parent, const QString &text)> confirm;
    // A line of text; empty when the user cancels.
    std::function<std::optional<QString>(QWidget *parent, const QString &label,
                                         const QString &initial)>
            askText;
    // A file to read or to write, from a filter such as "JSON (*.json)"; an empty
    // text when the user cancels.
    std::function<QString(QWidget *parent, const QString &caption, const QString &filter)> openFile;
    std::function<QString(QWidget *parent, const QString &caption, const QString &filter)> saveFile;

    static Dialogs real();
};
