// The owner of every window of the 工具 menu beyond the classic window: the
// watch window, the bus scan window, the module window and the line window (which
// takes the scan window's list when asked), each made on first
// use as a window of its own over the main window, one of each. A module used
// in the scan window becomes the module window's target and the watch window's
// too. Closing the main window closes these windows first (the module window
// asks about changes not written, and may keep all open; the watch window
// closes its recording).
#pragma once

#include "windows/shared/Dialogs.h"

#include <QList>
#include <QObject>
#include <QPointer>

class LineWindow;
class ModuleWindow;
class QAction;
class QWidget;
class ScanWindow;
class WatchWindow;

class CommissionTools : public QObject
{
    Q_OBJECT
public:
    // mainWindow: owns the windows; its connection fields are read and filled.
    explicit CommissionTools(QWidget *mainWindow, Dialogs dialogs = Dialogs::real());
    ~CommissionTools() override;

    // "监视窗口(&W)…", "总线扫描(&S)…" and "模块配置(&M)…", for
    // MainMenu::addToolsActions.
    QList<QAction *> actions() const { return m_actions; }

    WatchWindow *watchWindow();
    ScanWindow *scanWindow();
    ModuleWindow *moduleWindow();
    LineWindow *lineWindow();
    // Another line window, empty, beside the first: each polls its own line on
    // its own port at the same time (a port still has one owner).
    LineWindow *newLineWindow();
    // The line windows open now, the first one first.
    QList<LineWindow *> lineWindows() const;
    void showWatchWindow();
    void showScanWindow();
    void showModuleWindow();
    void showLineWindow();
    // The line window with this line file (not the one used last), raised.
    void openLineFile(const QString &path);

private:
    LineWindow *makeLineWindow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_mainWindow;
    Dialogs m_dialogs;
    QPointer<WatchWindow> m_watch;
    QPointer<ScanWindow> m_scan;
    QPointer<ModuleWindow> m_module;
    QPointer<LineWindow> m_line;
    QList<QPointer<LineWindow>> m_moreLines;
    QList<QAction *> m_actions;
};
