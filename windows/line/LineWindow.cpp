// Implements windows/line/LineWindow.h: the line window.
#include "windows/line/LineWindow.h"

#include "windows/line/LineWindowParts.h"
#include "windows/line/LineWindowRecord.h"

#include "client/base/Items.h"
#include "client/base/SafeFile.h"
#include "client/base/Texts.h"
#include "client/line/Assign.h"
#include "client/line/LineBackup.h"
#include "client/link/Link.h"
#include "client/module/ModuleClient.h"
#include "client/records/LineRecording.h"
#include "client/records/LineReportRead.h"
#include "client/records/Report.h"
#include "client/scan/Scanner.h"
#include "windows/line/LineWindowMqtt.h"
#include "windows/line/LineWindowSheet.h"
#include "windows/line/LineWindowTrend.h"
#include "windows/shared/FrameMonitor.h"
#include "windows/shared/ScreenFit.h"
#include "windows/shared/Shortcuts.h"

#include <QAbstractItemDelegate>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QUndoStack>
#include <QVBoxLayout>

using namespace linewindow;


// Builds the window's widgets and wires them to the methods that hold one line, edit it and read
// and write its file. An edit goes through changeLine(), which pushes an undo step whose callback,
// applyLine(), stores the new line and refreshes fields, rows, monitor, trend and recorder. A line
// that comes whole, from a file or a scan, goes through setLine() instead, which empties the undo
// stack so that no step leads back into the previous line. The stack's clean mark and m_unsaved
// together tell whether there is something to save, and the open and scan buttons ask maybeSave()
// before they replace the line.
LineWindow::LineWindow(Dialogs dialogs, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_dialogs(std::move(dialogs))
    , m_pacer(std::make_unique<client::PollPacer>([this] { poll(); }))
    , m_undo(new QUndoStack(this))
{
    setObjectName(QStringLiteral("LineWindow"));
    setWindowTitle(tr("线路"));

    auto *open = new QPushButton(tr("打开线路文件…"), this);
    open->setObjectName(QStringLiteral("openLineButton"));
    // Unsaved changes are asked about before the file dialog. Answering "discard" changes nothing
    // yet: if the file dialog is then cancelled, or the file does not read, the edited line is
    // still there with its undo steps.
    connect(open, &QPushButton::clicked, this, [this] {
        if (!maybeSave())
            return;
        const QString path = m_dialogs.openFile(this, tr("打开线路文件"), tr("线路文件 (*.json)"));
        if (!path.isEmpty())
            openLine(path);
    });
    m_fromScan = new QPushButton(tr("取自扫描结果"), this);
    m_fromScan->setObjectName(QStringLiteral("lineFromScanButton"));
    m_fromScan->setToolTip(tr("总线扫描窗口找到的模块成为线路（共用地址的不算）"));
    connect(m_fromScan, &QPushButton::clicked, this, [this] {
        // Without a scan source the list is simply empty, which takes the same way as a scan that
        // found nothing. That is checked before maybeSave(), so nobody is asked about unsaved
        // changes when there is no line to replace them with.
        const QList<client::FoundModule> found = m_scanSource ? m_scanSource()
                                                              : QList<client::FoundModule>();
        if (found.isEmpty()) {
            m_dialogs.tell(this, tr("总线扫描窗口还没有找到模块。"), QMessageBox::Information);
            return;
        }
        if (maybeSave())
            takeScan(found);
    });
    m_saveButton = new QPushButton(tr("保存"), this);
    m_saveButton->setObjectName(QStringLiteral("lineSaveButton"));
    m_saveButton->setToolTip(tr("保存到线路打开时的文件"));
    AddShortcut(this, QKeySequence::Save, m_saveButton, [this] { save(); });
    connect(m_saveButton, &QPushButton::clicked, this, &LineWindow::save);
    auto *save = new QPushButton(tr("保存线路文件…"), this);
    save->setObjectName(QStringLiteral("saveLineButton"));
    connect(save, &QPushButton::clicked, this, &LineWindow::saveLine);
    // One maker for the four text fields, told by a pointer to member which string of the line it
    // edits. The tooltip serves twice: it also becomes the name of the undo step.
    const auto lineField = [this](const char *name, const QString &tip,
                                  QString client::Line::*field) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        edit->setToolTip(tip);
        // editingFinished also comes when the field merely loses the focus, so unchanged text
        // arrives here often. The edit is made on a copy of m_line, and changeLine() drops a copy
        // that equals the original, so no empty undo step arises.
        connect(edit, &QLineEdit::editingFinished, this, [this, edit, field] {
            client::Line after = m_line;
            after.*field = edit->text().trimmed();
            changeLine(after, edit->toolTip());
        });
        return edit;
    };
    m_lineName = lineField("lineName", tr("线路名称"), &client::Line::name);
    m_lineLocation = lineField("lineLocation", tr("线路所在地点"), &client::Line::location);
    m_lineProject = lineField("lineProject", tr("项目"), &client::Line::project);
    m_lineOperator = lineField("lineOperator", tr("调试人员（报告中的操作员）"),
                               &client::Line::operatorName);
    m_port = new QLineEdit(this);
    m_port->setObjectName(QStringLiteral("linePort"));
    m_port->setToolTip(tr("线路的端口：COM 编号、设备路径或网络地址；保存时写入线路文件"));
    connect(m_port, &QLineEdit::editingFinished, this, [this] {
        client::Line after = m_line;
        after.link.port = m_port->text().trimmed();
        changeLine(after, tr("端口"));
    });
    connect(m_undo, &QUndoStack::cleanChanged, this, &LineWindow::updateTitle);

    auto *top = new QHBoxLayout;
    top->addWidget(open);
    top->addWidget(m_fromScan);
    top->addWidget(m_saveButton);
    top->addWidget(save);
    top->addSpacing(12);
    const auto structureButton = [this, top](const QString &text, const char *name,
                                             const QString &tip, auto slot) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(tip);
        connect(b, &QPushButton::clicked, this, slot);
        top->addWidget(b);
        m_structureButtons << b;
        return b;
    };
    structureButton(tr("添加模块"), "lineAddModule", tr("在当前行之后添加一个模块（下一个空闲站号）"),
                    [this] { addModule(); });
    structureButton(tr("删除模块"), "lineRemoveModule", tr("删除所选行的模块"),
                    [this] { removeModules(); });
    structureButton(tr("上移"), "lineModuleUp", tr("当前模块上移一行"), [this] { moveModule(-1); });
    structureButton(tr("下移"), "lineModuleDown", tr("当前模块下移一行"), [this] { moveModule(1); });
    top->addSpacing(12);
    auto *undo = new QPushButton(tr("撤销"), this);
    undo->setObjectName(QStringLiteral("lineUndo"));
    undo->setToolTip(tr("撤销对线路的上一次编辑 (%1)")
                             .arg(QKeySequence(QKeySequence::Undo).toString(QKeySequence::NativeText)));
    // A new stack has nothing to undo, and canUndoChanged speaks only when that changes, so the
    // button has to start disabled by hand. The same goes for redo below.
    undo->setEnabled(false);
    connect(undo, &QPushButton::clicked, this, [this] { undoOrRedo(true); });
    connect(m_undo, &QUndoStack::canUndoChanged, undo, &QPushButton::setEnabled);
    auto *redo = new QPushButton(tr("重做"), this);
    redo->setObjectName(QStringLiteral("lineRedo"));
    redo->setToolTip(tr("重做撤销的编辑 (%1)")
                             .arg(QKeySequence(QKeySequence::Redo).toString(QKeySequence::NativeText)));
    redo->setEnabled(false);
    connect(redo, &QPushButton::clicked, this, [this] { undoOrRedo(false); });
    connect(m_undo, &QUndoStack::canRedoChanged, redo, &QPushButton::setEnabled);
    connect(new QShortcut(QKeySequence::Undo, this), &QShortcut::activated, this,
            [this] { undoOrRedo(true); });
    connect(new QShortcut(QKeySequence::Redo, this), &QShortcut::activated, this,
            [this] { undoOrRedo(false); });
    top->addWidget(undo);
    top->addWidget(redo);
    top->addSpacing(12);
    m_cellViewBox = new QComboBox(this);
    m_cellViewBox->setObjectName(QStringLiteral("lineCellView"));
    // Each entry carries its CellView as item data, and the handler reads that rather than the
    // index, so the entries can be reordered without touching the enum.
    m_cellViewBox->addItem(tr("温度"), int(CellView::Values));
    m_cellViewBox->addItem(tr("标签"), int(CellView::Tags));
    m_cellViewBox->addItem(tr("下限"), int(CellView::Lows));
    m_cellViewBox->addItem(tr("上限"), int(CellView::Highs));
    m_cellViewBox->setToolTip(tr("通道单元格显示的内容：温度读数，或在表格中直接编辑的标签、下限、上限"));
    // Connected only after the entries are in: adding the first entry to an empty combo box moves
    // its index from -1 to 0 and emits this signal, and at that point m_table has not been created
    // yet.
    connect(m_cellViewBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        setCellView(CellView(m_cellViewBox->itemData(index).toInt()));
    });
    top->addWidget(new QLabel(tr("通道显示"), this));
    top->addWidget(m_cellViewBox);
    top->addStretch(1);

    auto *fields = new QHBoxLayout;
    fields->addWidget(new QLabel(tr("名称"), this));
    fields->addWidget(m_lineName, 2);
    fields->addWidget(new QLabel(tr("地点"), this));
    fields->addWidget(m_lineLocation, 2);
    fields->addWidget(new QLabel(tr("项目"), this));
    fields->addWidget(m_lineProject, 2);
    fields->addWidget(new QLabel(tr("操作员"), this));
    fields->addWidget(m_lineOperator, 2);
    fields->addWidget(new QLabel(tr("端口"), this));
    fields->addWidget(m_port, 3);

    m_interval = new QDoubleSpinBox(this);
    m_interval->setObjectName(QStringLiteral("lineInterval"));
    m_interval->setRange(0.2, 3600);
    m_interval->setDecimals(1);
    m_interval->setValue(1.0);
    m_interval->setSuffix(tr(" 秒"));
    m_pollButton = new QPushButton(tr("开始轮询"), this);
    m_pollButton->setObjectName(QStringLiteral("linePollButton"));
    connect(m_pollButton, &QPushButton::clicked, this,
            [this] { polling() ? stopPolling() : startPolling(); });
    m_rotation = new QComboBox(this);
    m_rotation->setObjectName(QStringLiteral("lineRotation"));
    m_rotation->addItem(tr("一个文件"), int(client::Rotation::None));
    m_rotation->addItem(tr("每小时一个文件"), int(client::Rotation::Hourly));
    m_rotation->addItem(tr("每天一个文件"), int(client::Rotation::Daily));
    m_recordButton = new QPushButton(tr("开始记录…"), this);
    m_recordButton->setObjectName(QStringLiteral("lineRecordButton"));
    connect(m_recordButton, &QPushButton::clicked, this,
            [this] { recording() ? stopRecording() : startRecording(); });
    m_backupButton = new QPushButton(tr("备份全部…"), this);
    m_backupButton->setObjectName(QStringLiteral("lineBackupButton"));
    connect(m_backupButton, &QPushButton::clicked, this, [this] { backupAll(); });
    m_reportButton = new QPushButton(tr("线路报告…"), this);
    m_reportButton->setObjectName(QStringLiteral("lineReportButton"));
    connect(m_reportButton, &QPushButton::clicked, this, [this] { writeReport(); });
    m_assignButton = new QPushButton(tr("分配下一个模块"), this);
    m_assignButton->setObjectName(QStringLiteral("lineAssignButton"));
    m_assignButton->setToolTip(tr("线路上只接一个新模块（出厂为站号 1，9600 8N1，或说明它现在的设置）："
                                  "写入计划的站号、线路的串口设置和通道的计划值，重启后在新设置下确认"));
    connect(m_assignButton, &QPushButton::clicked, this, &LineWindow::assignNext);
    m_trendButton = new QPushButton(tr("趋势…"), this);
    m_trendButton->setObjectName(QStringLiteral("lineTrendButton"));
    m_trendButton->setToolTip(tr("所选模块的所选通道画在一张趋势图上（最多 %1 条曲线）")
                                      .arg(LineTrendData::MaxSeries));
    connect(m_trendButton, &QPushButton::clicked, this, &LineWindow::openTrend);
    auto *moduleButton = new QPushButton(tr("模块窗口…"), this);
    moduleButton->setObjectName(QStringLiteral("lineModuleWindowButton"));
    connect(moduleButton, &QPushButton::clicked, this, &LineWindow::openModuleWindow);

    // The frequent actions from the keyboard, said in their buttons' tooltips.
    m_pollButton->setToolTip(tr("开始或停止轮询"));
    // F5 only starts and Shift+F5 only stops, unlike the button, which toggles. Pressing F5 again
    // while polling therefore does not end it.
    AddShortcut(this, QKeySequence(Qt::Key_F5), m_pollButton, [this] {
        if (!polling())
            startPolling();
    });
    AddShortcut(this, QKeySequence(Qt::SHIFT | Qt::Key_F5), m_pollButton, [this] { stopPolling(); });
    AddShortcut(this, QKeySequence(Qt::CTRL | Qt::Key_R), m_recordButton,
                [this] { recording() ? stopRecording() : startRecording(); });
    AddShortcut(this, QKeySequence(Qt::CTRL | Qt::Key_T), m_trendButton, [this] { openTrend(); });
    moduleButton->setToolTip(tr("当前行的模块在模块窗口中打开（停止轮询）"));
    AddShortcut(this, QKeySequence(Qt::CTRL | Qt::Key_M), moduleButton,
                [this] { openModuleWindow(); });

    // m_trend is null until openTrend() first makes it, and openTrend() takes the span from the
    // interval box itself. This connection covers only later changes of the interval.
    connect(m_interval, &QDoubleSpinBox::valueChanged, this, [this](double seconds) {
        if (m_trend)
            m_trend->setFollowSpan(FollowSpanMs(seconds));
    });

    m_monitor = new FrameMonitor(m_dialogs, this);
    // Hidden explicitly, so that neither the splitter nor the showing of the window brings it up.
    // This matches the button, which starts unchecked; from then on its toggled signal decides.
    m_monitor->hide();
    m_monitorButton = new QPushButton(tr("帧监视"), this);
    m_monitorButton->setObjectName(QStringLiteral("lineMonitorButton"));
    m_monitorButton->setCheckable(true);
    m_monitorButton->setToolTip(tr("在表格下方显示线路上发送和接收的每一帧"));
    connect(m_monitorButton, &QPushButton::toggled, m_monitor, &QWidget::setVisible);

    // Gives the MQTT and sheet parts a way to speak in this window's status: the text replaces
    // m_lastMessage, the same member that saving and a failed reopening write to.
    const auto say = [this](const QString &text) {
        m_lastMessage = text;
        updateStatus();
    };
    m_mqtt = new LineWindowMqtt(this, m_dialogs, say);
    // The path is handed over as a function, so it is looked up when the sheet part asks for it
    // and follows the recorder from file to file; a string taken here would stay as it was at
    // construction.
    m_sheet = new LineWindowSheet(
            this, m_dialogs, [this] { return m_recorder.currentPath(); }, say);

    auto *actions = new QHBoxLayout;
    actions->addWidget(new QLabel(tr("间隔"), this));
    actions->addWidget(m_interval);
    actions->addWidget(m_pollButton);
    actions->addSpacing(12);
    actions->addWidget(m_rotation);
    actions->addWidget(m_recordButton);
    actions->addWidget(m_sheet->button());
    actions->addSpacing(12);
    actions->addWidget(m_backupButton);
    actions->addWidget(m_reportButton);
    actions->addWidget(m_assignButton);
    actions->addStretch(1);
    // The views and the commissioning dialogs in a row of their own: with the
    // actions above in one row, the window is wider than a 1366-pixel laptop screen.
    auto *views = new QHBoxLayout;
    views->addWidget(m_trendButton);
    views->addWidget(m_monitorButton);
    views->addWidget(m_mqtt->settingButton());
    views->addWidget(moduleButton);
    views->addSpacing(12);
    views->addStretch(1);

    m_table = new QTableWidget(0, FirstChannel + client::Channels, this);
    m_table->setObjectName(QStringLiteral("lineTable"));
    // Six headings stand before CH1, so their number has to agree with FirstChannel, by which a
    // column is turned into a channel (column - FirstChannel is 0 for CH1). A heading added here
    // needs that constant moved with it.
    QStringList heads { tr("模块"), tr("站号"), tr("硬件编号"), tr("最后轮询"), tr("最后应答"),
                        tr("状态") };
    for (int c = 1; c <= client::Channels; ++c)
        heads << QStringLiteral("CH%1").arg(c);
    m_table->setHorizontalHeaderLabels(heads);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                             | QAbstractItemView::AnyKeyPressed);
    // Key presses reach the table itself while mouse events go to its viewport, so the filter is
    // installed on both.
    m_table->installEventFilter(this);
    m_table->viewport()->installEventFilter(this);
    connect(m_table, &QTableWidget::itemChanged, this, &LineWindow::onItemEdited);
    // Enter in a cell's editor goes on to the cell below, as in a spreadsheet
    // (the delegate closes the editor with SubmitModelCache for Enter alone;
    // Tab, Escape and a click elsewhere say otherwise).
    connect(m_table->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget *, QAbstractItemDelegate::EndEditHint hint) {
                if (hint != QAbstractItemDelegate::SubmitModelCache)
                    return;
                const int row = m_table->currentRow();
                const int column = m_table->currentColumn();
                // In the last row the current cell stays where it is: with 32 rows, Enter in row
                // 31 finds 32 < 32 false. A row or column of -1 means there is no current cell.
                if (row >= 0 && column >= 0 && row + 1 < m_table->rowCount())
                    m_table->setCurrentCell(row + 1, column);
            });
    auto *paste = new QShortcut(QKeySequence::Paste, m_table);
    // Only while the table itself has the focus. An open cell editor is a child widget with a
    // focus of its own, so Ctrl+V and Ctrl+C there stay with the text being typed instead of
    // acting on the block of cells.
    paste->setContext(Qt::WidgetShortcut);
    connect(paste, &QShortcut::activated, this,
            [this] { pasteText(QGuiApplication::clipboard()->text()); });
    auto *copy = new QShortcut(QKeySequence::Copy, m_table);
    copy->setContext(Qt::WidgetShortcut);
    connect(copy, &QShortcut::activated, this,
            [this] { QGuiApplication::clipboard()->setText(selectedText()); });
    m_table->verticalHeader()->setVisible(false);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Never fitted to the readings: a column that follows a reading's text moves
    // the cells under the mouse. A long state is elided, whole in its tooltip.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->setWordWrap(false);
    m_table->setToolTip(tr("模块名称、站号和标签/下限/上限视图中的通道可直接编辑：F2、回车或输入文字，"
                           "Tab 和方向键移动；Ctrl+V 粘贴电子表格的行（通道、标签、下限、上限）"
                           "或一块单元格；温度视图中双击通道单元格打开它的标签和上下限"));
    // Only in the temperature view does a double click open the dialog; in the tag and limit views
    // the same double click is an edit trigger and opens the editor in the cell.
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        if (m_cellView == CellView::Values)
            editChannel(row, column);
    });

    // Has to come after the table is made, as it adds to the table's menu as well as to this row
    // of buttons.
    addCommissioningActions(views);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lineStatus"));
    m_status->setWordWrap(true);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(fields);
    layout->addLayout(actions);
    layout->addLayout(views);
    auto *split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(QStringLiteral("lineSplitter"));
    split->addWidget(m_table);
    split->addWidget(m_monitor);
    // Height gained by enlarging the window is shared three to one between table and monitor. As
    // the children are not collapsible, dragging the handle cannot squeeze either of them to
    // nothing.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(false);
    layout->addWidget(split, 1);
    auto *statusRow = new QHBoxLayout;
    statusRow->addWidget(m_status, 1);
    statusRow->addWidget(m_mqtt->stateLabel());
    layout->addLayout(statusRow);
    buildRecordParts(layout, actions, split);

    // A line of 32 modules in sight on a 1920 × 1080 screen; a smaller one
    // scrolls the table.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    resize(FittedSize(this, QSize(1900, 1000)));
    fixColumnWidths();
    updateTitle();
    updateStatus();
}

// The child widgets are deleted by the base class's destructor, when the members declared here no
// longer exist, so a late signal would run a handler on destroyed members. Every connection from a
// child to this window is cut while the members are still whole.
LineWindow::~LineWindow()
{
    // Its parts still speak as they go (the stack says it is clean, a field
    // losing the focus that its editing finished), after this window is gone.
    for (QObject *part : findChildren<QObject *>())
        part->disconnect(this);
    // The client is held by a unique_ptr rather than found through the children, so it is
    // disconnected separately. This comes before m_cancel(), so that signals the client sends
    // while the work on the line is being cancelled no longer reach the window.
    if (m_client)
        m_client->disconnect(this);
    if (m_cancel)
        m_cancel();
}

// The file is read completely before anything in the window changes, so a failed read leaves the
// line, its path and its undo steps untouched. It does not ask about unsaved changes; the caller
// has to have done that, as the open button does.
bool LineWindow::openLine(const QString &path)
{
    const client::Result<client::Line> read = client::ReadLineFile(path);
    if (!read.ok()) {
        m_dialogs.tell(this, read.error.message(), QMessageBox::Warning);
        return false;
    }
    RememberFolder(path);
    setLine(read.value, path);
    // Stored as an absolute path, so that a start from another working directory still finds the
    // same file.
    QSettings().setValue(LastLineKey, QFileInfo(path).absoluteFilePath());
    return true;
}

// A setting that is empty or names a file no longer there is passed over in silence; a file that
// exists but does not read is reported in the status. In both cases the setting stays as it was,
// so the next start tries again.
bool LineWindow::reopenLastLine()
{
    const QString path = QSettings().value(LastLineKey).toString();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    const client::Result<client::Line> read = client::ReadLineFile(path);
    if (!read.ok()) {
        // Not a question at start: the window opens empty and says why.
        m_lastMessage = tr("上次的线路文件 %1 未能打开：%2").arg(path, read.error.message());
        updateStatus();
        return false;
    }
    setLine(read.value, path);
    return true;
}

// Replaces the line as a whole, without an undo step. Polling stops first, since a round works
// through the modules of the old line. An empty path, as takeScan() leaves it, means the line has
// no file yet and save() will ask for one.
void LineWindow::setLine(const client::Line &line, const QString &path)
{
    stopPolling();
    m_line = line;
    m_path = path;
    recordLineChanged(false, true);
    m_unsaved = false;
    // The old steps hold states of the previous line; undoing one would bring that line back under
    // the new path. An emptied stack also counts as clean, which together with m_unsaved = false
    // makes modified() false.
    m_undo->clear();
    // setText() does not emit editingFinished, so filling the fields here does not come back as an
    // edit.
    m_port->setText(m_line.link.port);
    m_lineName->setText(m_line.name);
    m_lineLocation->setText(m_line.location);
    m_lineProject->setText(m_line.project);
    m_lineOperator->setText(m_line.operatorName);
    buildRows();
    updateMonitorModules();
    if (m_trend)
        m_trend->setLine(m_line);
    updateTitle();
    updateStatus();
}

void LineWindow::undoOrRedo(bool undo)
{
    // index() is the position of the next step to redo, so the step to undo lies one before it.
    // With three steps pushed and one undone, index() is 2: undo looks at step 1, redo at step 2.
    // Outside the stack command() gives null, the cast too, and nothing happens.
    const int at = undo ? m_undo->index() - 1 : m_undo->index();
    const auto *step = dynamic_cast<const LineChange *>(m_undo->command(at));
    if (!step)
        return;
    // A round on the line reads the modules it started with.
    if (step->changesRows() && !canEditStructure())
        return;
    undo ? m_undo->undo() : m_undo->redo();
}

// push() runs the step at once, so the line has already been applied when this returns. An equal
// line is dropped first, and not only to avoid an empty step: a push also deletes the steps that
// were undone, so merely leaving a field would otherwise lose the redo.
void LineWindow::changeLine(const client::Line &after, const QString &what)
{
    if (after == m_line)
        return;
    m_undo->push(new LineChange(m_line, after, what,
                                [this](const client::Line &l) { applyLine(l); }));
}

// The one place where edits, undo and redo take effect. Unlike setLine() it leaves polling, the
// path and the stack alone, so a tag can be changed in the middle of a round.
void LineWindow::applyLine(const client::Line &line)
{
    // A row keeps its readings while it is the same station (renamed, tags
    // edited); added, removed or moved modules start their rows afresh.
    const auto stations = [](const client::Line &l) {
        QList<int> rows;
        for (const client::LineModule &m : l.modules)
            rows << m.address;
        return rows;
    };
    // Compared by station number in row order, before m_line is overwritten. With stations 1, 2,
    // 3, renaming a module keeps the rows; moving the last one up gives 1, 3, 2 and changing
    // station 3 to 4 gives 1, 2, 4, and both rebuild the table.
    const bool sameRows = stations(line) == stations(m_line);
    m_line = line;
    recordLineChanged(sameRows, false);
    // A field is written only when its trimmed text differs, because setText() moves the cursor to
    // the end and clears the field's own undo history. Text that differs from the line only by
    // surrounding spaces is left as typed.
    const auto fill = [](QLineEdit *edit, const QString &text) {
        if (edit->text().trimmed() != text)
            edit->setText(text);
    };
    fill(m_port, m_line.link.port);
    fill(m_lineName, m_line.name);
    fill(m_lineLocation, m_line.location);
    fill(m_lineProject, m_line.project);
    fill(m_lineOperator, m_line.operatorName);
    if (sameRows) {
        for (int row = 0; row < m_line.modules.size(); ++row)
            paintRow(row);
    } else {
        buildRows();
    }
    updateMonitorModules();
    if (m_trend)
        m_trend->setLine(m_line); // new tags in its list and legend
    m_recorder.setInfo(client::RecordingInfoOf(m_line, {})); // the rows from here on
    updateTitle();
    updateStatus();
}

// Undoing back to the saved step makes the stack clean again, so the line counts as unmodified.
// m_unsaved stands for changes the stack does not know; no undo clears it, only a save or a new
// line.
bool LineWindow::modified() const
{
    return m_unsaved || !m_undo->isClean();
}

// True means the caller may go on and replace the line. Without an askSave dialog the question is
// reduced to discarding or staying.
bool LineWindow::maybeSave()
{
    if (!modified())
        return true;
    const QString which = m_line.name.isEmpty() ? QString() : tr("「%1」").arg(m_line.name);
    if (!m_dialogs.askSave)
        return m_dialogs.confirm(this, tr("线路%1有未保存的更改。放弃这些更改？").arg(which));
    switch (m_dialogs.askSave(this, tr("线路%1有未保存的更改。保存吗？").arg(which))) {
    case QMessageBox::Save:
        // A save that fails, or whose file dialog is cancelled, returns false like a cancel, so
        // the changes are not lost to whatever was to follow. Closing the question without an
        // answer falls to the default and stays too.
        return save();
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

bool LineWindow::save()
{
    return m_path.isEmpty() ? saveLine() : saveLineTo(m_path);
}

void LineWindow::updateTitle()
{
    // Qt shows the [*] as an asterisk only while the window is marked modified and removes it
    // otherwise. The placeholder has to be in the title for setWindowModified() to have any effect
    // there.
    setWindowTitle(LineTrend::lineTitle(m_line.name) + QStringLiteral("[*]"));
    setWindowModified(modified());
}

// Made at the first call and then kept, so later calls only bring the same window to the front.
// From then on setLine() and applyLine() pass it each new line.
LineTrend *LineWindow::openTrend()
{
    if (!m_trend) {
        m_trend = new LineTrend(m_dialogs, this);
        m_trend->setLine(m_line);
        m_trend->setFollowSpan(FollowSpanMs(m_interval->value()));
        // The channel cells selected in the table.
        m_trend->setSelectionSource([this] {
            // Runs whenever the trend asks, so it sees the selection of that moment. Columns
            // before the first channel are skipped. The selection comes in no set order, hence the
            // sort by module, then channel. Both count from 0: CH5 in the third row becomes module
            // 2, channel 4.
            QList<LineTrendData::Series> picked;
            for (const QModelIndex &at : m_table->selectionModel()->selectedIndexes())
                if (at.column() >= FirstChannel && at.row() < m_line.modules.size())
                    picked << LineTrendData::Series { at.row(), at.column() - FirstChannel };
            std::sort(picked.begin(), picked.end(), [](const auto &a, const auto &b) {
                return std::pair(a.module, a.channel) < std::pair(b.module, b.channel);
            });
            return picked;
        });
    }
    m_trend->show();
    m_trend->raise();
    m_trend->activateWindow();
    return m_trend;
}

void LineWindow::takeScan(const QList<client::FoundModule> &found)
{
    QStringList leftOut;
    const client::Line line = client::LineFromScan(found, &leftOut);
    // Set without a path, so the next save asks for a file instead of overwriting the one the
    // previous line came from. The modules left out are told afterwards, with the new line already
    // in the table.
    setLine(line);
    if (!leftOut.isEmpty())
        m_dialogs.tell(this, leftOut.join(QLatin1Char('\n')), QMessageBox::Information);
}

// Always asks, even when the line has a file, whose name is then the suggestion. Otherwise one is
// put together from "line", the line's name and the current date. A cancelled dialog returns false
// and writes nothing.
bool LineWindow::saveLine()
{
    const QString name = m_path.isEmpty()
            ? FileNameOf({ QStringLiteral("line"), m_line.name,
                           QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) },
                         QStringLiteral("json"))
            : QFileInfo(m_path).fileName();
    const QString path =
            m_dialogs.saveFile(this, tr("保存线路文件"), tr("线路文件 (*.json)"), name);
    return !path.isEmpty() && saveLineTo(path);
}

bool LineWindow::saveLineTo(const QString &path)
{
    // Ctrl+S does not take the focus from the port field, so text still being typed there has not
    // been through editingFinished. It is taken directly, outside the undo stack; when the field
    // is left later, changeLine() finds the line equal and adds no step.
    m_line.link.port = m_port->text().trimmed();
    const client::Error e = client::WriteWholeFile(path, client::LineFileBytes(m_line));
    // Path, clean mark and m_unsaved change only after a successful write, so after a failure the
    // line still counts as modified and keeps its former file.
    if (!e.ok()) {
        m_dialogs.tell(this, e.message(), QMessageBox::Warning);
        return false;
    }
    m_path = path;
    RememberFolder(path);
    QSettings().setValue(LastLineKey, QFileInfo(path).absoluteFilePath());
    // Cleared before setClean(), whose cleanChanged signal runs updateTitle() and so reads
    // modified(). The call to updateTitle() below is still needed: when the stack was already
    // clean and only m_unsaved was set, no signal comes.
    m_unsaved = false;
    m_undo->setClean();
    m_lastMessage = tr("线路已保存到 %1").arg(path);
    updateTitle();
    updateStatus();
    return true;
}
