// Implements windows/CommissionTools.h: the owner of every window of the 工具 menu beyond
// the classic window.
#include "windows/CommissionTools.h"

#include "windows/line/LineWindow.h"
#include "windows/module/ModuleWindow.h"
#include "windows/scan/ScanWindow.h"
#include "windows/watch/WatchWindow.h"

#include <QAction>
#include <QCloseEvent>

CommissionTools::CommissionTools(QWidget *mainWindow, Dialogs dialogs)
    : QObject(mainWindow)
    , m_mainWindow(mainWindow)
    , m_dialogs(std::move(dialogs))
{
    auto *watch = new QAction(tr("监视窗口(&W)…"), this);
    watch->setObjectName(QStringLiteral("actionWatch"));
    connect(watch, &QAction::triggered, this, &CommissionTools::showWatchWindow);
    auto *scan = new QAction(tr("总线扫描(&S)…"), this);
    scan->setObjectName(QStringLiteral("actionBusScan"));
    connect(scan, &QAction::triggered, this, &CommissionTools::showScanWindow);
    auto *module = new QAction(tr("模块配置(&M)…"), this);
    module->setObjectName(QStringLiteral("actionModuleWindow"));
    connect(module, &QAction::triggered, this, &CommissionTools::showModuleWindow);
    auto *lineAction = new QAction(tr("线路(&L)…"), this);
    lineAction->setObjectName(QStringLiteral("actionLineWindow"));
    connect(lineAction, &QAction::triggered, this, &CommissionTools::showLineWindow);
    auto *moreLines = new QAction(tr("新线路窗口(&N)…"), this);
    moreLines->setObjectName(QStringLiteral("actionNewLineWindow"));
    moreLines->setToolTip(tr("再开一个线路窗口：每个窗口在自己的端口上同时轮询自己的线路"));
    connect(moreLines, &QAction::triggered, this, [this] {
        LineWindow *w = newLineWindow();
        w->show();
        w->raise();
        w->activateWindow();
    });
    m_actions = { watch, scan, module, lineAction, moreLines };
    if (m_mainWindow)
        m_mainWindow->installEventFilter(this);
}

// The windows are children of the main window and go with it; the watch window
// has none (it is a main window of its own) and goes here.
CommissionTools::~CommissionTools()
{
    delete m_watch.data();
}

WatchWindow *CommissionTools::watchWindow()
{
    if (!m_watch)
        m_watch = new WatchWindow(m_mainWindow, m_dialogs);
    return m_watch;
}

ScanWindow *CommissionTools::scanWindow()
{
    if (!m_scan) {
        m_scan = new ScanWindow(m_mainWindow, m_dialogs, m_mainWindow);
        connect(m_scan, &ScanWindow::used, this, [this](const client::LineSettings &s) {
            if (m_module)
                m_module->setTarget(s);
            if (m_watch && !m_watch->polling())
                m_watch->setSettings(s);
        });
    }
    return m_scan;
}

ModuleWindow *CommissionTools::moduleWindow()
{
    if (!m_module) {
        m_module = new ModuleWindow(m_mainWindow, m_dialogs, m_mainWindow);
        // A module of the open line keeps its calibrations in the line's record.
        m_module->setLineSource([this](const client::LineSettings &s) {
            std::optional<LineModulePlace> found;
            if (!m_line || s.port.trimmed() != m_line->line().link.port.trimmed())
                return found;
            const client::Line &line = m_line->line();
            for (const client::LineModule &m : line.modules)
                if (m.address == s.address)
                    found = LineModulePlace { m, { m_line->linePath(), line.name, line.operatorName } };
            return found;
        });
    }
    return m_module;
}

namespace {
void raise(QWidget *w)
{
    w->show();
    w->raise();
    w->activateWindow();
}
} // namespace

void CommissionTools::showWatchWindow()
{
    raise(watchWindow());
}

void CommissionTools::showScanWindow()
{
    raise(scanWindow());
}

void CommissionTools::showModuleWindow()
{
    raise(moduleWindow());
}

LineWindow *CommissionTools::makeLineWindow()
{
    auto *w = new LineWindow(m_dialogs, m_mainWindow);
    w->setScanSource([this]() {
        return m_scan ? m_scan->foundModules() : QList<client::FoundModule>();
    });
    connect(w, &LineWindow::moduleWanted, this, [this](const client::LineSettings &s) {
        // Shown first: its first show takes the settings it used last.
        showModuleWindow();
        m_module->setTarget(s);
    });
    return w;
}

LineWindow *CommissionTools::newLineWindow()
{
    // The first line window is the one that goes on with the line of the day before.
    if (!m_line)
        return lineWindow();
    LineWindow *w = makeLineWindow();
    w->setAttribute(Qt::WA_DeleteOnClose);
    m_moreLines.removeAll(nullptr);
    m_moreLines << w;
    return w;
}

QList<LineWindow *> CommissionTools::lineWindows() const
{
    QList<LineWindow *> windows;
    if (m_line)
        windows << m_line;
    for (const QPointer<LineWindow> &w : m_moreLines)
        if (w)
            windows << w;
    return windows;
}

LineWindow *CommissionTools::lineWindow()
{
    // The work of the day before goes on where it stopped.
    if (!m_line) {
        m_line = makeLineWindow();
        m_line->reopenLastLine();
    }
    return m_line;
}

void CommissionTools::openLineFile(const QString &path)
{
    if (!m_line)
        m_line = makeLineWindow();
    LineWindow *w = m_line;
    if (w->maybeSave())
        w->openLine(path);
    raise(w);
}

void CommissionTools::showLineWindow()
{
    raise(lineWindow());
}

bool CommissionTools::eventFilter(QObject *watched, QEvent *event)
{
    // The windows reached from the main window do not outlive its close.
    if (watched == m_mainWindow && event->type() == QEvent::Close) {
        QList<QWidget *> windows { m_module };
        for (LineWindow *line : lineWindows())
            windows << line;
        windows << m_scan << m_watch;
        for (QWidget *w : windows) {
            if (w && w->isVisible() && !w->close()) {
                event->ignore();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
