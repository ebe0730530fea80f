// The main window's menu bar: 文件 (save the monitor's text, quit), 工具
// (automatic port and baud detection, then the entries of the other windows),
// 语言 (中文 / English) and 帮助 (about).
//
// Other windows add their entries to 工具 through addToolsActions(); the menu
// bar knows nothing of them, so ui/ never depends on the windows.
#pragma once

#include "Language.h"
#include "ModuleView.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QActionGroup;
class QDialog;
class QMenu;
class QMenuBar;
class QPushButton;
class QWidget;

class MainMenu : public QObject
{
    Q_OBJECT
public:
    // Asks where to save; an empty text means cancelled.
    using SaveFileNameFn = std::function<QString(const QString &suggested)>;

    // window: the main window, parent of the bar and of the dialogs. monitorText:
    // the monitor box's whole text. detectButton: the hidden detection button,
    // whose handler the detection entry runs, and whose enabled state it follows.
    MainMenu(QWidget *window, std::function<QString()> monitorText, QPushButton *detectButton,
             MessageBoxFn messageBox, QString messageTitle);

    QMenuBar *bar() const { return m_bar; }
    QMenu *toolsMenu() const { return m_tools; }

    // Appends entries to 工具, after the detection entry and those added before
    // (a separator between groups). The menu takes no ownership of the actions.
    void addToolsActions(const QList<QAction *> &actions);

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
    bool eventFilter(QObject *watched, QEvent *event) override;
    void saveMonitorAs();
    void showAbout();

    QWidget *m_window;
    std::function<QString()> m_monitorText;
    // Held as a QObject: its filtered events arrive also while it is being destroyed.
    QPointer<QObject> m_detectButton;
    QPushButton *detectionButton() const;
    MessageBoxFn m_messageBox;
    QString m_title;
    SaveFileNameFn m_saveFileName;

    QMenuBar *m_bar = nullptr;
    QMenu *m_tools = nullptr;
    QAction *m_detect = nullptr;
    QActionGroup *m_languages = nullptr;
    bool m_toolsGroups = false;
};
