// Implements windows/shared/Dialogs.h: how the windows of the menu bar ask and tell.
#include "windows/shared/Dialogs.h"

#include "serial/PortMap.h"
#include "windows/shared/ScreenFit.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTreeView>
#include <QVBoxLayout>

#include <memory>

namespace {

// Questions, messages and file choices are put to the user through modal Qt dialogs, which
// Dialogs::real() wraps as function objects. Its file functions set up their dialog with
// PrepareOpenDialog() or PrepareSaveDialog(), run it, and pass an accepted path to
// RememberFolder(). The next file dialog then starts there through LastFolder(), so one settings
// key links them all. A cancelled dialog comes back as false, an empty optional, an empty path or,
// for unsaved work, Cancel, and leaves the remembered folder unchanged.
QString title()
{
    return QStringLiteral("TQM2410");
}

// Shared by the open, save and folder dialogs, so a file opened in one folder makes the next save
// start there too.
const QString FolderKey = QStringLiteral("Config/LastFolder");

// "PDF 文件 (*.pdf)" -> "pdf".
QString SuffixOf(const QString &filter)
{
    // Only the first pattern counts: "Images (*.png *.jpg)" gives "png". A filter such as "All
    // (*)" has no match and gives an empty suffix, so no extension is added.
    static const QRegularExpression rx(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
    return rx.match(filter).captured(1);
}

// The list of Qt's own file dialog, while the dialog is shown: columns as wide
// as their texts, and no type column, whose names of file types come from the
// system in the system's language (the filter names the type). Qt keeps the
// columns for every Qt program of the user, so they are given back as they
// were when the dialog hides, before Qt keeps them.
class ColumnFit : public QObject
{
public:
    // The dialog is the parent, so the filter is deleted along with it and needs no other owner.
    ColumnFit(QFileDialog &dialog, QHeaderView *header)
        : QObject(&dialog)
        , m_header(header)
    {
        dialog.installEventFilter(this);
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        // The column order of Qt's file system model; these values are used as section numbers
        // below.
        enum { Name, Size, Type, Modified };
        // m_before doubles as the mark that the columns are changed. A second Show without a Hide
        // between them must not save the altered layout over the user's own.
        if (event->type() == QEvent::Show && m_before.isEmpty()) {
            m_before = m_header->saveState();
            m_header->setSectionHidden(Type, true);
            // Otherwise the last column would take the spare width that is meant for the names.
            m_header->setStretchLastSection(false);
            m_header->setSectionResizeMode(Name, QHeaderView::Stretch);
            m_header->setSectionResizeMode(Size, QHeaderView::ResizeToContents);
            m_header->setSectionResizeMode(Modified, QHeaderView::ResizeToContents);
        } else if (event->type() == QEvent::Hide && !m_before.isEmpty()) {
            m_header->restoreState(m_before);
            m_before.clear();
        }
        // The event is only watched; returning true would keep the dialog from handling its own
        // show and hide.
        return false;
    }

private:
    QHeaderView *m_header;
    QByteArray m_before;
};

// Qt's own dialog: it speaks the tool's language, where the platform's speaks
// the system's.
void UseQtDialog(QFileDialog &dialog)
{
    // This has to come first: Qt builds its own widgets for the dialog once the native one is
    // ruled out, and the search below needs them.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // "treeView" is the name Qt gives the detail list inside its dialog. If it is not found, the
    // dialog still works, with its columns as Qt sets them.
    if (auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView")))
        new ColumnFit(dialog, view->header());
}

} // namespace

QString LastFolder()
{
    const QString folder = OpenSettings()->value(FolderKey).toString();
    // A remembered folder may have been deleted or sat on a drive since removed; the home folder
    // stands in for it.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

void RememberFolder(const QString &chosenPath)
{
    // Keeps the folder part only: "/data/logs/a.json" stores "/data/logs". An empty path is
    // ignored, so it cannot wipe the stored folder.
    if (!chosenPath.isEmpty())
        OpenSettings()->setValue(FolderKey, QFileInfo(chosenPath).absolutePath());
}

void PrepareOpenDialog(QFileDialog &dialog)
{
    UseQtDialog(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDirectory(LastFolder());
}

void PrepareSaveDialog(QFileDialog &dialog, const QString &name)
{
    UseQtDialog(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(LastFolder());
    // The filter selected at the start sends no filterSelected signal, so its suffix is set by
    // hand here. The dialog must therefore already have its name filters when it is passed in.
    dialog.setDefaultSuffix(SuffixOf(dialog.selectedNameFilter()));
    QObject::connect(
            &dialog, &QFileDialog::filterSelected, &dialog,
            [&dialog](const QString &filter) { dialog.setDefaultSuffix(SuffixOf(filter)); });
    if (!name.isEmpty())
        dialog.selectFile(name);
}

QString ChooseFolder(QWidget *parent, const QString &caption)
{
    QFileDialog dialog(parent, caption);
    UseQtDialog(dialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setDirectory(LastFolder());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    const QString folder = dialog.selectedFiles().constFirst();
    RememberFolder(QDir(folder).filePath(QStringLiteral(".")));
    return folder;
}

QString FileNameOf(const QStringList &parts, const QString &suffix)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._\\-]+"));
    QStringList kept;
    for (const QString &part : parts) {
        const QString clean = QString(part).replace(unsafe, QStringLiteral("_"));
        if (!clean.isEmpty())
            kept << clean;
    }
    return kept.join(QLatin1Char('-')) + QLatin1Char('.') + suffix;
}

// The dialog is returned without being run. The caller may delete it sooner than the parent would,
// as confirmList does.
QDialog *Dialogs::makeListQuestion(QWidget *parent, const QString &question,
                                   const QStringList &lines)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("listQuestion"));
    dialog->setWindowTitle(title());
    auto *text = new QLabel(question, dialog);
    text->setWordWrap(true);
    auto *list = new QListWidget(dialog);
    list->setObjectName(QStringLiteral("lines"));
    list->addItems(lines);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No, dialog);
    // Pressing Enter without thinking must not agree to what the list describes.
    buttons->button(QDialogButtonBox::No)->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(text);
    // The stretch gives spare height to the list, so a long one scrolls while the buttons stay in
    // view.
    layout->addWidget(list, 1);
    layout->addWidget(buttons);
    dialog->resize(FittedSize(dialog, QSize(560, 480)));
    return dialog;
}

std::optional<QStringList> AskFields(const Dialogs &dialogs, QWidget *parent, const QString &title,
                                     const QStringList &labels, const QStringList &initial)
{
    if (dialogs.askFields)
        return dialogs.askFields(parent, title, labels, initial);
    QStringList texts;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        // value() gives an empty text where `initial` is shorter than `labels`. askText must be
        // set here, as calling an empty std::function throws.
        const std::optional<QString> t = dialogs.askText(parent, labels.at(i), initial.value(i));
        // Cancelling one question cancels the whole set; answers already given are dropped.
        if (!t)
            return std::nullopt;
        texts << *t;
    }
    return texts;
}

// Every member is filled, including those callers may find empty in other sets. The lambdas
// capture nothing, so copies of the result can be kept for any length of time.
Dialogs Dialogs::real()
{
    Dialogs d;
    d.confirmList = [](QWidget *parent, const QString &question, const QStringList &lines) {
        // Without this owner, each question asked would stay in memory as a child of the parent
        // window until that closed.
        const std::unique_ptr<QDialog> dialog(makeListQuestion(parent, question, lines));
        return dialog->exec() == QDialog::Accepted;
    };
    d.tell = [](QWidget *parent, const QString &text, QMessageBox::Icon icon) {
        QMessageBox box(icon, title(), text, QMessageBox::Ok, parent);
        box.exec();
    };
    d.confirm = [](QWidget *parent, const QString &text) {
        QMessageBox box(QMessageBox::Question, title(), text, QMessageBox::Yes | QMessageBox::No,
                        parent);
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    };
    d.askSave = [](QWidget *parent, const QString &text) {
        QMessageBox box(QMessageBox::Question, title(), text,
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
        // Enter saves, the choice that loses no work; Escape or closing the box gives Cancel.
        box.setDefaultButton(QMessageBox::Save);
        return QMessageBox::StandardButton(box.exec());
    };
    d.askText = [](QWidget *parent, const QString &label,
                   const QString &initial) -> std::optional<QString> {
        bool ok = false;
        const QString text
                = QInputDialog::getText(parent, title(), label, QLineEdit::Normal, initial, &ok);
        // The flag tells a cancel from an empty text confirmed with OK, which is a valid answer.
        if (!ok)
            return std::nullopt;
        return text;
    };
    d.askFields = [](QWidget *parent, const QString &caption, const QStringList &labels,
                     const QStringList &initial) -> std::optional<QStringList> {
        QDialog dialog(parent);
        dialog.setWindowTitle(caption);
        auto *form = new QFormLayout(&dialog);
        QList<QLineEdit *> edits;
        for (qsizetype i = 0; i < labels.size(); ++i) {
            edits << new QLineEdit(initial.value(i), &dialog);
            edits.last()->setMinimumWidth(dialog.fontMetrics().averageCharWidth() * 40);
            form->addRow(labels.at(i), edits.last());
        }
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel,
                                             &dialog);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        form->addRow(buttons);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        QStringList texts;
        // The answers come in the order of `labels`, one for each, and empty fields are kept as
        // empty texts.
        for (const QLineEdit *e : edits)
            texts << e->text();
        return texts;
    };
    d.openFile = [](QWidget *parent, const QString &caption, const QString &filter) {
        // No folder is given here because PrepareOpenDialog() sets it.
        QFileDialog dialog(parent, caption, QString(), filter);
        PrepareOpenDialog(dialog);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        const QString path = dialog.selectedFiles().constFirst();
        RememberFolder(path);
        return path;
    };
    d.saveFile = [](QWidget *parent, const QString &caption, const QString &filter,
                    const QString &name) {
        // The filter goes in at construction because PrepareSaveDialog() derives the first default
        // suffix from it.
        QFileDialog dialog(parent, caption, QString(), filter);
        PrepareSaveDialog(dialog, name);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        const QString path = dialog.selectedFiles().constFirst();
        RememberFolder(path);
        return path;
    };
    return d;
}
