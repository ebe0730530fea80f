// The real file dialogs: the chosen type's extension is added to a name typed
// without one before the save dialog asks about replacing a file; they start in
// the folder last used and show the files' sizes and times whole.
#include "TestSettings.h"
#include "windows/shared/Dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

namespace {

// While it lives, answers each message box that comes up with Yes, noting its text.
class Answerer
{
public:
    Answerer()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                text = box->text();
                box->button(QMessageBox::Yes)->click();
            }
        });
        m_timer.start(5);
    }
    QString text;

private:
    QTimer m_timer;
};

bool touch(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("earlier") == 7;
}

} // namespace

class TestDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_config.isValid()); }
    void suffixBeforeTheOverwriteQuestion_data();
    void suffixBeforeTheOverwriteQuestion();
    void startsInTheFolderLastUsed();
    void columnsShowTheirTextsWhole_data();
    void columnsShowTheirTextsWhole();
    void proposedNames();

private:
    ScopedConfigHome m_config;
};

void TestDialogs::suffixBeforeTheOverwriteQuestion_data()
{
    QTest::addColumn<QString>("filters");
    QTest::addColumn<int>("chosen"); // the filter the user picks
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("existing"); // a file already in the folder
    QTest::addColumn<QString>("asked"); // the file named in the question; empty: none
    QTest::addColumn<QString>("written");

    QTest::newRow("a backup named without extension over another module's")
            << "配置文件 (*.json)" << 0 << "victim"
            << "victim.json"
            << "victim.json"
            << "victim.json";
    QTest::newRow("a report as HTML beside the PDF of that name")
            << "PDF 文件 (*.pdf);;HTML 文件 (*.html)" << 1 << "report-a5"
            << "report-a5.pdf"
            << ""
            << "report-a5.html";
    QTest::newRow("a report as PDF over the PDF of that name")
            << "PDF 文件 (*.pdf);;HTML 文件 (*.html)" << 0 << "report-a5"
            << "report-a5.pdf"
            << "report-a5.pdf"
            << "report-a5.pdf";
    QTest::newRow("a name typed with its extension") << "CSV 文件 (*.csv)" << 0 << "cabinet.csv"
                                                     << "cabinet.csv"
                                                     << "cabinet.csv"
                                                     << "cabinet.csv";
}

void TestDialogs::suffixBeforeTheOverwriteQuestion()
{
    QFETCH(QString, filters);
    QFETCH(int, chosen);
    QFETCH(QString, typed);
    QFETCH(QString, existing);
    QFETCH(QString, asked);
    QFETCH(QString, written);
    QTemporaryDir dir;
    QVERIFY(touch(dir.filePath(existing)));
    RememberFolder(dir.filePath(existing));

    QFileDialog dialog(nullptr, QStringLiteral("save"), QString(), filters);
    PrepareSaveDialog(dialog, QString());
    dialog.open();
    auto *types = dialog.findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
    QVERIFY(types);
    for (int i = 0; i < chosen; ++i) // the user's pick, as the keyboard makes it
        QTest::keyClick(types, Qt::Key_Down);
    QCOMPARE(types->currentIndex(), chosen);
    auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    name->setText(typed);

    Answerer answerer;
    // The user presses Save.
    auto *buttons = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QVERIFY(buttons);
    buttons->button(QDialogButtonBox::Save)->click();
    const QString question = answerer.text;
    if (asked.isEmpty())
        QVERIFY2(question.isEmpty(), qPrintable(question));
    else
        QVERIFY2(question.contains(asked), qPrintable(question));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.selectedFiles(), QStringList { dir.filePath(written) });
    // The earlier file is the caller's to replace, not the dialog's.
    QFile earlier(dir.filePath(existing));
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), QByteArray("earlier"));
}

void TestDialogs::startsInTheFolderLastUsed()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("reports"));
    RememberFolder(dir.filePath("reports/a.pdf"));
    QFileDialog dialog(nullptr, QStringLiteral("save"), QString(), QStringLiteral("PDF (*.pdf)"));
    PrepareSaveDialog(dialog, QStringLiteral("TQM2410-4660-20261231.pdf"));
    QCOMPARE(dialog.directory().absolutePath(), QDir(dir.filePath("reports")).absolutePath());
    QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text(),
             QStringLiteral("TQM2410-4660-20261231.pdf"));
    // A folder that went away: the home folder instead.
    QVERIFY(QDir(dir.filePath("reports")).removeRecursively());
    QCOMPARE(LastFolder(), QDir::homePath());
}

void TestDialogs::columnsShowTheirTextsWhole_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("open") << false;
    QTest::newRow("save") << true;
}

// A file's size and time are never cut short; the type column, which names the
// types in the system's language, is left out; the columns are as they were for
// the user's other Qt programs once the dialog closes.
void TestDialogs::columnsShowTheirTextsWhole()
{
    QFETCH(bool, save);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("TQM2410-4660-20261231.json"));
    QVERIFY(touch(file));
    RememberFolder(file);
    {
        QFileDialog dialog(nullptr, QStringLiteral("file"), QString(),
                           QStringLiteral("JSON (*.json)"));
        if (save)
            PrepareSaveDialog(dialog, QString());
        else
            PrepareOpenDialog(dialog);
        dialog.setViewMode(QFileDialog::Detail);
        dialog.resize(600, 400);
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
        QVERIFY(view);
        QTRY_COMPARE(view->model()->rowCount(view->rootIndex()), 1);
        QVERIFY(view->header()->isSectionHidden(2));
        for (int column : { 1, 3 }) {
            const QString text
                    = view->model()->index(0, column, view->rootIndex()).data().toString();
            QVERIFY(!text.isEmpty());
            QTRY_VERIFY2(view->fontMetrics().horizontalAdvance(text)
                                 < view->header()->sectionSize(column),
                         qPrintable(text));
        }
        dialog.reject();
    }

    // What Qt kept of the columns, as another program's dialog finds it.
    QFileDialog other(nullptr, QStringLiteral("other"));
    other.setOption(QFileDialog::DontUseNativeDialog);
    const QHeaderView *header = other.findChild<QTreeView *>(QStringLiteral("treeView"))->header();
    QVERIFY(!header->isSectionHidden(2));
    QCOMPARE(header->sectionResizeMode(3), QHeaderView::Interactive);
}

void TestDialogs::proposedNames()
{
    QCOMPARE(FileNameOf({ "TQM2410", "4660", "20261231", "" }, "json"),
             QStringLiteral("TQM2410-4660-20261231.json"));
    // A port's path or a typed name never makes a folder or a hidden file.
    QCOMPARE(FileNameOf({ "../dev/tty USB0", "station1" }, "csv"),
             QStringLiteral(".._dev_tty_USB0-station1.csv"));
}

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
