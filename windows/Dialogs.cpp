/*
 * Fills Dialogs with functions that run modal Qt dialogs, so a caller waits until the user has
 * answered.
 */
#include "Dialogs.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QInputDialog>

namespace {
QString title()
{
    return QStringLiteral("TQM2410");
}
} // namespace

Dialogs Dialogs::real()
{
    Dialogs d;
    d.tell = [](QWidget *parent, const QString &text, QMessageBox::Icon icon) {
        QMessageBox box(icon, title(), text, QMessageBox::Ok, parent);
        box.exec();
    };
    d.confirm = [](QWidget *parent, const QString &text) {
        QMessageBox box(QMessageBox::Question, title(), text, QMessageBox::Yes | QMessageBox::No,
                        parent);
        // No is the default, so a hasty Enter does not agree. Any answer other than Yes counts as
        // no.
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    };
    d.askText = [](QWidget *parent, const QString &label,
                   const QString &initial) -> std::optional<QString> {
        bool ok = false;
        const QString text
                = QInputDialog::getText(parent, title(), label, QLineEdit::Normal, initial, &ok);
        // Tells a cancelled dialog from an empty line confirmed with OK: the first gives nullopt,
        // the second an empty text.
        if (!ok)
            return std::nullopt;
        return text;
    };
    d.openFile = [](QWidget *parent, const QString &caption, const QString &filter) {
        return QFileDialog::getOpenFileName(parent, caption, {}, filter);
    };
    d.saveFile = [](QWidget *parent, const QString &caption, const QString &filter) {
        return QFileDialog::getSaveFileName(parent, caption, {}, filter);
    };
    return d;
}
