/*
 * Builds the menu bar once, in the constructor, and handles its entries through callbacks the
 * window passes in: one gives the monitor's text, two query and start detection, one shows
 * messages. Captions are translated while the bar is built, so translations must be installed
 * before that, and a language chosen here is only stored. Saving runs from the file dialog to
 * saveMonitor, which reports failure through the message callback.
 */
#include "ui/MainMenu.h"

#include "ui/Fonts.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The window's face, at the size of its small captions.
QFont menuFont()
{
    QFont font(WindowFace());
    font.setPointSizeF(9);
    return font;
}

// The tool's licence in the window's language; a licence configured otherwise
// at build time is shown as configured.
QString licenceText()
{
    const QString configured = QStringLiteral(TQM_LICENSE);
    if (configured == QLatin1String("GNU GPL v3 or later"))
        return MainMenu::tr("GNU GPL 第 3 版或更新版本");
    return configured;
}

} // namespace

MainMenu::MainMenu(QWidget *window, std::function<QString()> monitorText, Detection detection,
                   MessageBoxFn messageBox, QString messageTitle)
    : QObject(window)
    , m_window(window)
    , m_monitorText(std::move(monitorText))
    , m_detection(std::move(detection))
    , m_messageBox(std::move(messageBox))
    , m_title(std::move(messageTitle))
{
    m_bar = new QMenuBar(window);
    m_bar->setObjectName(QStringLiteral("menuBar"));
    m_bar->setFont(menuFont());

    QMenu *file = m_bar->addMenu(tr("文件(&F)"));
    file->setObjectName(QStringLiteral("menuFile"));
    QAction *save = file->addAction(tr("保存监视内容(&S)…"), this, &MainMenu::saveMonitorAs);
    save->setObjectName(QStringLiteral("actionSaveMonitor"));
    save->setShortcut(QKeySequence::Save);
    file->addSeparator();
    // Closing the windows, rather than quitting outright, lets each one handle its close event and
    // refuse.
    QAction *quit = file->addAction(tr("退出(&X)"), this, [] { QApplication::closeAllWindows(); });
    quit->setObjectName(QStringLiteral("actionQuit"));

    m_tools = m_bar->addMenu(tr("工具(&T)"));
    m_tools->setObjectName(QStringLiteral("menuTools"));
    // Availability is asked again at the click, since the entry's enabled state is only as fresh
    // as the last updateDetection(). It is refreshed afterwards because starting may have changed
    // the answer.
    m_detect = m_tools->addAction(tr("自动查找串口和波特率(&A)"), this, [this] {
        // Nothing while the port is open or a detection runs.
        if (m_detection.available && m_detection.available() && m_detection.start)
            m_detection.start();
        updateDetection();
    });
    m_detect->setObjectName(QStringLiteral("actionDetect"));
    connect(m_tools, &QMenu::aboutToShow, this, &MainMenu::updateDetection);
    updateDetection();

    QMenu *language = m_bar->addMenu(tr("语言(&L)"));
    language->setObjectName(QStringLiteral("menuLanguage"));
    // An action group is exclusive by default, so ticking one language unticks the other.
    m_languages = new QActionGroup(this);
    // The tick shows the stored choice, which can differ from the language the window is drawn in
    // until the next start.
    const Language current = StoredLanguage();
    const struct
    {
        Language language;
        QString text;
        const char *name;
    } choices[] = { { Language::Chinese, tr("中文"), "actionChinese" },
                    { Language::English, QStringLiteral("English"), "actionEnglish" } };
    for (const auto &choice : choices) {
        QAction *action = language->addAction(choice.text);
        action->setObjectName(QString::fromLatin1(choice.name));
        action->setCheckable(true);
        action->setChecked(choice.language == current);
        m_languages->addAction(action);
        // Copied for the lambda, which outlives the local choices array.
        const Language chosen = choice.language;
        connect(action, &QAction::triggered, this, [this, chosen] { chooseLanguage(chosen); });
    }

    QMenu *help = m_bar->addMenu(tr("帮助(&H)"));
    help->setObjectName(QStringLiteral("menuHelp"));
    QAction *about = help->addAction(tr("关于(&A)…"), this, &MainMenu::showAbout);
    about->setObjectName(QStringLiteral("actionAbout"));

    // A menu is a window of its own and does not inherit the bar's font, so each gets it
    // explicitly.
    for (QMenu *menu : { file, m_tools, language, help })
        menu->setFont(menuFont());
}

void MainMenu::addToolsActions(const QList<QAction *> &actions)
{
    // An empty list must not leave a separator with nothing below it.
    if (actions.isEmpty())
        return;
    m_tools->addSeparator();
    m_tools->addActions(actions);
}

void MainMenu::updateDetection()
{
    // The callback is tested before it is called, as calling an empty std::function throws;
    // without one the entry stays disabled.
    m_detect->setEnabled(m_detection.available && m_detection.available());
}

void MainMenu::saveMonitorAs()
{
    // Year first and fixed-width fields make the suggested names sort by time.
    const QString suggested = QDir::home().filePath(
            QStringLiteral("monitor-%1.txt")
                    .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    QString path;
    // With a replacement set, no file dialog opens; both ways give an empty path for a cancelled
    // save, which then ends silently.
    if (m_saveFileName)
        path = m_saveFileName(suggested);
    else
        path = QFileDialog::getSaveFileName(m_window, tr("保存监视内容"), suggested,
                                            tr("文本文件 (*.txt);;所有文件 (*)"));
    if (!path.isEmpty())
        saveMonitor(path);
}

bool MainMenu::saveMonitor(const QString &path)
{
    // Binary mode: the monitor's CR LF line ends go to the file as they are.
    QFile file(path);
    // Converted first so that the check below compares bytes with bytes: one Chinese character is
    // three bytes in UTF-8, so the text's own length would not match. The flush matters because
    // write() may only fill a buffer, and a full disk can show up as late as that.
    const QByteArray bytes = m_monitorText().toUtf8();
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size()
        && file.flush()) {
        file.close();
        return true;
    }
    // Read before close(), which resets the error string.
    const QString reason = file.errorString();
    file.close();
    m_messageBox(tr("无法保存到 %1：%2").arg(QDir::toNativeSeparators(path), reason),
                 QMessageBox::Warning, m_title);
    return false;
}

// The caller gets a dialog that is a child of the window and lives as long as it, unless deleted
// earlier as showAbout arranges.
QDialog *MainMenu::makeAboutDialog()
{
    auto *dialog = new QDialog(m_window);
    dialog->setObjectName(QStringLiteral("aboutDialog"));
    dialog->setWindowTitle(tr("关于 TQM2410 调试软件"));
    dialog->setFont(menuFont());

    auto *text = new QLabel(dialog);
    text->setObjectName(QStringLiteral("aboutText"));
    text->setTextFormat(Qt::RichText);
    text->setTextInteractionFlags(Qt::TextBrowserInteraction);
    text->setOpenExternalLinks(false);
    // The label takes rich text, so each value is filled into its translated sentence first, then
    // escaped, and only then set between the tags; a "<" in a configured licence thus shows as a
    // character. Passing several values to one arg() call fills the markers in a single pass, so a
    // "%1" inside a value is left alone.
    const QString lines[] = {
        QStringLiteral("<p><b>%1</b></p>").arg(tr("TQM2410 调试软件").toHtmlEscaped()),
        QStringLiteral("<p>%1<br>%2</p>")
                .arg(tr("版本 %1").arg(QStringLiteral(TQM_VERSION)).toHtmlEscaped(),
                     tr("Qt %1（编译时 %2）")
                             .arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR))
                             .toHtmlEscaped()),
        QStringLiteral("<p>%1<br>%2</p>")
                .arg(tr("许可").toHtmlEscaped(),
                     tr("本工具：%1").arg(licenceText()).toHtmlEscaped()),
        QStringLiteral("<p>%1<br>%2<br>%3</p>")
                .arg(tr("所用的库：").toHtmlEscaped(),
                     tr("Qt 6 Core、Gui、Widgets、Serial Port、Serial Bus：GNU LGPL 第 3 版")
                             .toHtmlEscaped(),
                     tr("Qt Charts：GNU GPL 第 3 版").toHtmlEscaped()),
        QStringLiteral("<p>%1</p>")
                .arg(tr("Qt 的源代码与许可全文见 https://www.qt.io/licensing/").toHtmlEscaped()),
    };
    QString html;
    for (const QString &line : lines)
        html += line;
    text->setText(html);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
    // Set here because Qt's own button texts are translated only where the system has Qt's
    // translation file.
    buttons->button(QDialogButtonBox::Ok)->setText(tr("确定"));
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);

    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(text);
    layout->addWidget(buttons);
    // Keeps the dialog at the size its contents need; the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    return dialog;
}

void MainMenu::showAbout()
{
    QDialog *dialog = makeAboutDialog();
    // open() returns at once, so the dialog has to outlive this method; it deletes itself when
    // closed, and each call makes a new one.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void MainMenu::chooseLanguage(Language language)
{
    // Compared before storing, or the two would be equal every time. With Chinese stored, picking
    // English stores "en" and shows the message; picking English again stores the same value and
    // stays silent.
    const bool changed = language != StoredLanguage();
    StoreLanguage(language);
    if (!changed)
        return;
    // Said in the language chosen: the one the user reads.
    m_messageBox(language == Language::English
                         ? QStringLiteral("The tool will be in English from its next start.")
                         : QStringLiteral("本软件将在下次启动时使用中文。"),
                 QMessageBox::Information, m_title);
}
