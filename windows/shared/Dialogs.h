// How the windows of the menu bar ask and tell: message boxes, questions, a line
// of text and file names, each one function object. The real ones are modal Qt
// dialogs; tests put in their own and need no modal loop.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QFileDialog;
class QDialog;
class QWidget;

struct Dialogs
{
    // A message with an OK button.
    std::function<void(QWidget *parent, const QString &text, QMessageBox::Icon icon)> tell;
    // A question: true for yes.
    std::function<bool(QWidget *parent, const QString &text)> confirm;
    // A question about a list (the differences a restore writes): the list
    // scrolls, the buttons stay on screen. When empty, confirm asks with the
    // lines below the question.
    std::function<bool(QWidget *parent, const QString &question, const QStringList &lines)>
            confirmList;
    // Unsaved work before it would be lost: QMessageBox::Save, Discard or Cancel.
    // When empty, confirm asks whether to discard (no save offered).
    std::function<QMessageBox::StandardButton(QWidget *parent, const QString &text)> askSave;
    // A line of text; empty when the user cancels.
    std::function<std::optional<QString>(QWidget *parent, const QString &label,
                                         const QString &initial)>
            askText;
    // Lines of text asked at once, a form of `labels` with their `initial`
    // texts; empty when the user cancels. When empty, askText asks for each.
    std::function<std::optional<QStringList>(QWidget *parent, const QString &title,
                                             const QStringList &labels,
                                             const QStringList &initial)>
            askFields;
    // A file to read, from a filter such as "JSON (*.json)"; an empty text when
    // the user cancels.
    std::function<QString(QWidget *parent, const QString &caption, const QString &filter)> openFile;
    // A file to write: the dialog proposes `name` (without its folder) and adds
    // the chosen type's extension to a name typed without one before it asks
    // about replacing a file.
    std::function<QString(QWidget *parent, const QString &caption, const QString &filter,
                          const QString &name)>
            saveFile;

    static Dialogs real();
    // The real confirmList's dialog, not yet shown: Yes accepts it.
    static QDialog *makeListQuestion(QWidget *parent, const QString &question,
                                     const QStringList &lines);
};

// Lines of text from `dialogs`' askFields, or else its askText one after another.
std::optional<QStringList> AskFields(const Dialogs &dialogs, QWidget *parent, const QString &title,
                                     const QStringList &labels, const QStringList &initial);

// The real save dialog, for Dialogs::real() and its test: Qt's own dialog (the
// platform's would add the extension only after its overwrite question, and
// speaks the system's language), in the folder last used, proposing name, the
// extension following the chosen filter.
void PrepareSaveDialog(QFileDialog &dialog, const QString &name);
// The real open dialog: Qt's own, in the folder last used. Both show the
// files' names, sizes and times whole.
void PrepareOpenDialog(QFileDialog &dialog);
// A folder chosen in Qt's own dialog, from the folder last used, which it
// becomes; empty when the user cancels.
QString ChooseFolder(QWidget *parent, const QString &caption);
// The folder of a chosen file, kept in the settings ([Config] LastFolder) for
// the next file dialog.
void RememberFolder(const QString &chosenPath);
QString LastFolder();

// A file name from its parts, such as { "TQM2410", "4660", "20261231" }: joined
// by "-", every character a file system or a shell could stumble on made "_".
QString FileNameOf(const QStringList &parts, const QString &suffix);
