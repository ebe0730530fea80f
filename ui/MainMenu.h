// The main window's menu bar: 文件 (save the monitor's text, quit), 工具
// (automatic port and baud detection, then the entries of the other windows),
// 语言 (中文 / English) and 帮助 (about).
//
// Other windows add their entries to 工具 through addToolsActions(); the menu
// bar knows nothing of them, so ui/ never depends on the windows.
#pragma once

#include "protocol/ModuleView.h"
#include "ui/Language.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QActionGroup;
class QDialog;
class QMenu;
class QMenuBar;
class QWidget;

class MainMenu : public QObject
{
    Q_OBJECT
public:
    // Asks where to save; an empty text means cancelled.
    using SaveFileNameFn = std::function<QString(const QString &suggested)>;

    // The detection entry: whether a detection may start now (the port closed,
    // none running), and how it starts (the hidden button's handler). The entry
    // does not follow the hidden button, which an open that failed leaves
    // disabled: that is when detection is wanted.
    struct Detection
    {
        std::function<bool()> available;
        std::function<void()> start;
    };

    // window: the main window, parent of the bar and of the dialogs. monitorText:
    // the monitor box's whole text.
    MainMenu(QWidget *window, std::function<QString()> monitorText, Detection detection,
             MessageBoxFn messageBox, QString messageTitle);

    QMenuBar *bar() const { return m_bar; }
    QMenu *toolsMenu() const { return m_tools; }

    // Appends entries to 工具, after the detection entry and those added before
    // (a separator between groups). The menu takes no ownership of the actions.
    void addToolsActions(const QList<QAction *> &actions);

    // Enables the detection entry as Detection::available says; the window calls
    // it whenever the port opens or closes and a detection starts or ends.
    void updateDetection();

    // Tests replace the file dialog.
    void setSaveFileName(SaveFileNameFn fn) { m_saveFileName = std::move(fn); }

    // The monitor's text written to path exactly (UTF-8, CR LF kept). False, with a
    // message shown, when it cannot be written.
    bool saveMonitor(const QString &path);
    // The about box: version, Qt version, licences. Made on demand, not shown.
    QDialog *makeAboutDialog();
    // Keeps the language for the next start, telling the user so.
    void chooseLanguage(Language language);

private:
    void saveMonitorAs();
    void showAbout();

    QWidget *m_window;
    std::function<QString()> m_monitorText;
    Detection m_detection;
    MessageBoxFn m_messageBox;
    QString m_title;
    SaveFileNameFn m_saveFileName;

    QMenuBar *m_bar = nullptr;
    QMenu *m_tools = nullptr;
    QAction *m_detect = nullptr;
    QActionGroup *m_languages = nullptr;
    bool m_toolsGroups = false;
};
