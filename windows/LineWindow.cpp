/*
 * Edits a line of modules in a table, and polls, records, backs up, reports on and assigns them
 * over one port. An edit builds a changed copy of m_line and hands it to changeLine, which pushes
 * an undo step; the step's redo runs applyLine, which stores the line and repaints what shows it.
 * Work on the port opens m_client, sets m_busy and keeps a stop function in m_cancel until its
 * done callback clears both. m_busy and the running timer together keep such work from
 * overlapping. Readings arrive in showReading, which feeds table, trend and recorder.
 */
#include "LineWindow.h"

#include "Assign.h"
#include "FrameMonitor.h"
#include "Link.h"
#include "Items.h"
#include "LineBackup.h"
#include "LineWindowTrend.h"
#include "ModuleClient.h"
#include "Report.h"
#include "SafeFile.h"
#include "Scanner.h"
#include "ScreenFit.h"
#include "Shortcuts.h"
#include "Texts.h"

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

namespace {

// The fixed columns, then the channels. FirstChannel is also the number of fixed columns, 5, and
// channel n stands in column FirstChannel + n - 1, so CH3 is column 7.
enum Column { Name, Station, HardwareId, LastPoll, State, FirstChannel };

// Red marks a channel without a value and a failed assignment, orange a channel outside its
// limits, grey a module whose reading ended in an error.
const QColor FailedColour(255, 190, 190);
const QColor AlarmColour(255, 215, 140);
const QColor MissedColour(215, 215, 215);

// One decimal in the user's locale, and an empty text for a limit that is not set. ParseLimit
// reads both forms back.
QString LimitText(const std::optional<double> &limit)
{
    return limit ? QLocale().toString(*limit, 'f', 1) : QString();
}

std::optional<double> ParseLimit(const QString &text, bool *ok)
{
    *ok = true;
    // An empty text is a valid answer, "no limit": nullopt with ok true. A text that is no number
    // also gives nullopt, but with ok false, so callers have to look at ok and not at the result.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // The user's locale has the first word. What it cannot read is tried in the C locale, which
    // takes a decimal point where the user's locale writes a comma.
    double v = QLocale().toDouble(t, ok);
    if (!*ok)
        v = QLocale::c().toDouble(t, ok);
    return *ok ? std::optional<double>(v) : std::nullopt;
}

// "3", "CH3", "ch 3", "K2-A CH3", "K2-A/CH3": the channel (1..20) and the module
// named, if any; channel 0 when the text is none of these. A bare number counts
// only where `bare` allows it.
std::pair<QString, int> ChannelDesignation(const QString &text, bool bare)
{
    // The module part is optional and matched as short as possible up to a blank or slash before
    // CH. "K2-A CH3" gives K2-A and 3; "ch 3" gives an empty name and 3.
    static const QRegularExpression named(
            QStringLiteral("^(?:(.+?)\\s*[/ ]\\s*)?CH\\s*(\\d{1,2})$"),
            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression number(QStringLiteral("^\\d{1,2}$"));
    const QString t = text.trimmed();
    int channel = 0;
    QString module;
    if (const auto m = named.match(t); m.hasMatch()) {
        module = m.captured(1).trimmed();
        channel = m.captured(2).toInt();
    } else if (bare && number.match(t).hasMatch()) {
        channel = t.toInt();
    }
    // The pattern lets two digits through, so 0 and numbers above the channel count are sorted out
    // here: "CH0" and "CH99" both give channel 0, the sign for "not a channel".
    if (channel < 1 || channel > client::Channels)
        return { QString(), 0 };
    return { module, channel };
}

// Rows and cells of tab-separated text as a spreadsheet copies it.
QList<QStringList> Cells(const QString &text)
{
    // Splitting at the line feed and then dropping a carriage return handles both kinds of line
    // end. "a, tab, b" and "c" on two lines become two rows, of two cells and of one.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    // A copied block ends with a line break, which would otherwise count as one more row.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    QList<QStringList> rows;
    for (const QString &l : lines)
        rows << l.split(QLatin1Char('\t'));
    return rows;
}

// Settings key for the file reopenLastLine goes back to. openLine and saveLineTo write it after
// they succeeded.
const QString LastLineKey = QStringLiteral("Config/LastLineFile");

// One edit of the line, undone and done again as a whole.
class LineChange : public QUndoCommand
{
public:
    // Keeps the whole line before and after the edit instead of a difference, so undo and redo
    // need no knowledge of what was edited. The apply function is applyLine of the window.
    LineChange(client::Line before, client::Line after, const QString &what,
               std::function<void(const client::Line &)> apply)
        : QUndoCommand(what)
        , m_before(std::move(before))
        , m_after(std::move(after))
        , m_apply(std::move(apply))
    {
    }
    void undo() override { m_apply(m_before); }
    void redo() override { m_apply(m_after); }
    // Modules added, removed, moved or at another station.
    bool changesRows() const
    {
        // Compares the station numbers place by place. Stations 1, 2 becoming 2, 1 is a change of
        // rows; a new name, tag or limit is not. undoOrRedo uses the answer to hold back such a
        // step while the port is in use.
        if (m_before.modules.size() != m_after.modules.size())
            return true;
        for (qsizetype i = 0; i < m_before.modules.size(); ++i)
            if (m_before.modules.at(i).address != m_after.modules.at(i).address)
                return true;
        return false;
    }

private:
    client::Line m_before;
    client::Line m_after;
    std::function<void(const client::Line &)> m_apply;
};

// The trend's span while it follows: 300 polls, at least a minute.
qint64 FollowSpanMs(double intervalSeconds)
{
    // At 1 s this gives 300 000 ms, five minutes. At 0.2 s, the shortest interval the window
    // offers, 300 polls are just the 60 000 ms of the lower bound.
    return std::max<qint64>(60000, qint64(intervalSeconds * 1000 * 300));
}

} // namespace

// Qt::Window makes this a window of its own although it has a parent. The timer and the undo stack
// are made first because the buttons below connect to them. The dialogs parameter is moved from
// here, so the body has to use m_dialogs.
LineWindow::LineWindow(Dialogs dialogs, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_dialogs(std::move(dialogs))
    , m_timer(new QTimer(this))
    , m_undo(new QUndoStack(this))
{
    setObjectName(QStringLiteral("LineWindow"));
    setWindowTitle(tr("线路"));

    auto *open = new QPushButton(tr("打开线路文件…"), this);
    open->setObjectName(QStringLiteral("openLineButton"));
    connect(open, &QPushButton::clicked, this, [this] {
        // openLine replaces the line without asking, so the question about unsaved changes comes
        // first, even before the file dialog.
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
        // Without a source set, the list counts as empty. It is checked before maybeSave, so that
        // the user is not asked about changes when there is nothing to take over.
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
    // Makes one text field for a member of client::Line. The pointer to member says which text the
    // field edits, and the tooltip doubles as the name of the undo step.
    const auto lineField = [this](const char *name, const QString &tip,
                                  QString client::Line::*field) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        edit->setToolTip(tip);
        connect(edit, &QLineEdit::editingFinished, this, [this, edit, field] {
            // editingFinished also comes when the field merely loses the focus. changeLine drops a
            // line that equals the present one, so this leaves no empty undo step.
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
    // The stack runs a pushed step's redo before it updates its own clean state, so the
    // updateTitle inside applyLine still sees the old state. This signal brings the title up to
    // date afterwards.
    connect(m_undo, &QUndoStack::cleanChanged, this, &LineWindow::updateTitle);

    auto *top = new QHBoxLayout;
    top->addWidget(open);
    top->addWidget(m_fromScan);
    top->addWidget(m_saveButton);
    top->addWidget(save);
    top->addSpacing(12);
    // Buttons made here are also collected in m_structureButtons, which setBusy disables while
    // polling or other work is using the line.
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
    // canUndoChanged reports changes and not the state at the start, so the button begins disabled
    // by hand. The redo button does the same.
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
    // Shortcuts and buttons both go through undoOrRedo and not straight to the stack, because that
    // is where a step that changes rows is refused during a round.
    connect(new QShortcut(QKeySequence::Undo, this), &QShortcut::activated, this,
            [this] { undoOrRedo(true); });
    connect(new QShortcut(QKeySequence::Redo, this), &QShortcut::activated, this,
            [this] { undoOrRedo(false); });
    top->addWidget(undo);
    top->addWidget(redo);
    top->addSpacing(12);
    m_cellViewBox = new QComboBox(this);
    m_cellViewBox->setObjectName(QStringLiteral("lineCellView"));
    m_cellViewBox->addItem(tr("温度"), int(CellView::Values));
    m_cellViewBox->addItem(tr("标签"), int(CellView::Tags));
    m_cellViewBox->addItem(tr("下限"), int(CellView::Lows));
    m_cellViewBox->addItem(tr("上限"), int(CellView::Highs));
    m_cellViewBox->setToolTip(tr("通道单元格显示的内容：温度读数，或在表格中直接编辑的标签、下限、上限"));
    // Connected after the items were added: the first addItem makes index 0 current, and
    // setCellView would then work on m_table, which is created further down. The item's data holds
    // the view's value, so the order in the box is free to change.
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
    // F5 starts and does nothing while polling runs; Shift+F5 stops. The button itself switches
    // between the two.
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

    // The trend follows a new interval at once. A running timer keeps the interval it was started
    // with, as startPolling is where the value is read.
    connect(m_interval, &QDoubleSpinBox::valueChanged, this, [this](double seconds) {
        if (m_trend)
            m_trend->setFollowSpan(FollowSpanMs(seconds));
    });

    m_monitor = new FrameMonitor(m_dialogs, this);
    m_monitor->hide();
    m_monitorButton = new QPushButton(tr("帧监视"), this);
    m_monitorButton->setObjectName(QStringLiteral("lineMonitorButton"));
    m_monitorButton->setCheckable(true);
    m_monitorButton->setToolTip(tr("在表格下方显示线路上发送和接收的每一帧"));
    connect(m_monitorButton, &QPushButton::toggled, m_monitor, &QWidget::setVisible);

    auto *actions = new QHBoxLayout;
    actions->addWidget(new QLabel(tr("间隔"), this));
    actions->addWidget(m_interval);
    actions->addWidget(m_pollButton);
    actions->addSpacing(12);
    actions->addWidget(m_rotation);
    actions->addWidget(m_recordButton);
    actions->addSpacing(12);
    actions->addWidget(m_backupButton);
    actions->addWidget(m_reportButton);
    actions->addWidget(m_assignButton);
    actions->addSpacing(12);
    actions->addWidget(m_trendButton);
    actions->addWidget(m_monitorButton);
    actions->addWidget(moduleButton);
    actions->addStretch(1);

    m_table = new QTableWidget(0, FirstChannel + client::Channels, this);
    m_table->setObjectName(QStringLiteral("lineTable"));
    QStringList heads { tr("模块"), tr("站号"), tr("硬件编号"), tr("最后轮询"), tr("状态") };
    for (int c = 1; c <= client::Channels; ++c)
        heads << QStringLiteral("CH%1").arg(c);
    m_table->setHorizontalHeaderLabels(heads);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                             | QAbstractItemView::AnyKeyPressed);
    // Two filters for two kinds of event: key presses arrive at the table, while the resize that
    // matters for the column widths is that of its viewport.
    m_table->installEventFilter(this);
    m_table->viewport()->installEventFilter(this);
    // itemChanged also fires when code changes a cell. The painting methods therefore block the
    // table's signals; without that, repainting would be taken for an edit by the user.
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
                // The last row has none below it, so the current cell stays there.
                if (row >= 0 && column >= 0 && row + 1 < m_table->rowCount())
                    m_table->setCurrentCell(row + 1, column);
            });
    auto *paste = new QShortcut(QKeySequence::Paste, m_table);
    // Active just while the table itself has the focus. In a cell's editor or in a text field,
    // copy and paste keep working on the text there.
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
    // In the temperature view the channel cells are not editable, so a double click is free to
    // open the dialog; editChannel ignores the fixed columns. In the other views the same double
    // click opens the cell's own editor.
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        if (m_cellView == CellView::Values)
            editChannel(row, column);
    });

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lineStatus"));
    m_status->setWordWrap(true);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(fields);
    layout->addLayout(actions);
    auto *split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(QStringLiteral("lineSplitter"));
    split->addWidget(m_table);
    split->addWidget(m_monitor);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(false);
    layout->addWidget(split, 1);
    layout->addWidget(m_status);

    // Qt's default coarse timer may be off by up to five percent of the interval, which a precise
    // one avoids.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &LineWindow::poll);
    // A line of 32 modules in sight on a 1920 × 1080 screen; a smaller one
    // scrolls the table.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    resize(FittedSize(this, QSize(1900, 1000)));
    fixColumnWidths();
    updateTitle();
    updateStatus();
}

LineWindow::~LineWindow()
{
    // Its parts still speak as they go (the stack says it is clean, a field
    // losing the focus that its editing finished), after this window is gone.
    for (QObject *part : findChildren<QObject *>())
        part->disconnect(this);
    // The client is held by a unique_ptr and has no parent, so the loop over the children does not
    // reach it.
    if (m_client)
        m_client->disconnect(this);
    if (m_cancel)
        m_cancel();
}

// Reads the file first and touches nothing when that fails, so the present line stays. It does not
// ask about unsaved changes; its callers run maybeSave before.
bool LineWindow::openLine(const QString &path)
{
    const client::Result<client::Line> read = client::ReadLineFile(path);
    if (!read.ok()) {
        m_dialogs.tell(this, read.error.message(), QMessageBox::Warning);
        return false;
    }
    RememberFolder(path);
    setLine(read.value, path);
    // Stored as an absolute path, since the next start may have another working directory.
    QSettings().setValue(LastLineKey, QFileInfo(path).absoluteFilePath());
    return true;
}

bool LineWindow::reopenLastLine()
{
    const QString path = QSettings().value(LastLineKey).toString();
    // No remembered file, or one that has gone, is no error: the window simply starts empty.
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

// Replaces the whole line, in contrast to applyLine, which carries out an edit of it. An empty
// path means the line has no file yet, and save then asks for a name.
void LineWindow::setLine(const client::Line &line, const QString &path)
{
    // Comes first because a running round reports its results by row number, and the rows are
    // about to belong to other modules.
    stopPolling();
    m_line = line;
    m_path = path;
    m_unsaved = false;
    // The steps hold complete copies of the former line; undoing one would bring that line back
    // under the new path.
    m_undo->clear();
    // setText does not emit editingFinished, so filling the fields makes no undo step.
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
    // index() counts the steps in effect. The one to undo is therefore at index - 1 and the one to
    // redo at index. With nothing to undo or redo, command() returns null and the method ends.
    const int at = undo ? m_undo->index() - 1 : m_undo->index();
    const auto *step = dynamic_cast<const LineChange *>(m_undo->command(at));
    if (!step)
        return;
    // A round on the line reads the modules it started with.
    if (step->changesRows() && !canEditStructure())
        return;
    undo ? m_undo->undo() : m_undo->redo();
}

// The way an undoable edit reaches the line: callers change a copy and pass it with a text for the
// undo step. An unchanged copy leaves no step.
void LineWindow::changeLine(const client::Line &after, const QString &what)
{
    if (after == m_line)
        return;
    // push runs redo at once, so applyLine has already stored and shown the new line when this
    // returns. Callers such as addModule rely on that when they select the new row next.
    m_undo->push(new LineChange(m_line, after, what,
                                [this](const client::Line &l) { applyLine(l); }));
}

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
    // Compared before m_line is overwritten. The lists hold the stations in row order, so a move
    // counts as a change too.
    const bool sameRows = stations(line) == stations(m_line);
    m_line = line;
    // Leaves a field alone when it already says the same apart from outer blanks. Setting the text
    // again would send the cursor to the end.
    const auto fill = [](QLineEdit *edit, const QString &text) {
        if (edit->text().trimmed() != text)
            edit->setText(text);
    };
    fill(m_port, m_line.link.port);
    fill(m_lineName, m_line.name);
    fill(m_lineLocation, m_line.location);
    fill(m_lineProject, m_line.project);
    fill(m_lineOperator, m_line.operatorName);
    // Painting keeps m_readings and the poll columns. buildRows replaces the cells and empties the
    // readings, as these are stored by row number.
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

// Two sources: the undo stack for edits, and m_unsaved for what is written into the line outside
// the stack, the hardware id from assignNext.
bool LineWindow::modified() const
{
    return m_unsaved || !m_undo->isClean();
}

// True means the caller may go on and replace or close the line. False stops the caller: the user
// cancelled, or chose to save and the saving did not succeed.
bool LineWindow::maybeSave()
{
    if (!modified())
        return true;
    const QString which = m_line.name.isEmpty() ? QString() : tr("「%1」").arg(m_line.name);
    // Without an askSave function a plain yes or no question stands in, and its yes means that the
    // changes are given up.
    if (!m_dialogs.askSave)
        return m_dialogs.confirm(this, tr("线路%1有未保存的更改。放弃这些更改？").arg(which));
    switch (m_dialogs.askSave(this, tr("线路%1有未保存的更改。保存吗？").arg(which))) {
    case QMessageBox::Save:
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
    // Qt shows the placeholder [*] as an asterisk while the window is marked modified and leaves
    // it out otherwise.
    setWindowTitle(LineTrend::lineTitle(m_line.name) + QStringLiteral("[*]"));
    setWindowModified(modified());
}

LineTrend *LineWindow::openTrend()
{
    // Made on first use and kept, so a second call brings the same trend window to the front.
    if (!m_trend) {
        m_trend = new LineTrend(m_dialogs, this);
        m_trend->setLine(m_line);
        m_trend->setFollowSpan(FollowSpanMs(m_interval->value()));
        // The channel cells selected in the table.
        m_trend->setSelectionSource([this] {
            QList<LineTrendData::Series> picked;
            // The selection may include fixed columns, which are skipped. Module and channel both
            // count from 0 here: CH3 in the second row is { 1, 2 }.
            for (const QModelIndex &at : m_table->selectionModel()->selectedIndexes())
                if (at.column() >= FirstChannel && at.row() < m_line.modules.size())
                    picked << LineTrendData::Series { at.row(), at.column() - FirstChannel };
            // The selection model promises no useful order, so the series are sorted by module and
            // then by channel.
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
    // Called without a path: the scanned line has no file yet. The modules left out are named
    // afterwards, when the new line is already in the table.
    setLine(line);
    if (!leftOut.isEmpty())
        m_dialogs.tell(this, leftOut.join(QLatin1Char('\n')), QMessageBox::Information);
}

bool LineWindow::saveLine()
{
    // Proposes the present file's name, or for a line without a file one made of "line", the
    // line's name and today's date.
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
    // Takes the port straight from the field: with Ctrl+S the field may still have the focus, and
    // its editingFinished has not come yet.
    m_line.link.port = m_port->text().trimmed();
    const client::Error e = client::WriteWholeFile(path, client::LineFileBytes(m_line));
    // A failed write leaves path, settings and the modified state as they were, so the title goes
    // on showing unsaved changes.
    if (!e.ok()) {
        m_dialogs.tell(this, e.message(), QMessageBox::Warning);
        return false;
    }
    m_path = path;
    RememberFolder(path);
    QSettings().setValue(LastLineKey, QFileInfo(path).absoluteFilePath());
    m_unsaved = false;
    // Marks the present place in the stack as the saved one. Undoing past it makes the line
    // modified again, and redoing back to it makes it clean.
    m_undo->setClean();
    m_lastMessage = tr("线路已保存到 %1").arg(path);
    updateTitle();
    updateStatus();
    return true;
}

// Makes the cells of the whole table anew. Needed when modules were added, removed, moved or given
// another station, and for a new line.
void LineWindow::buildRows()
{
    const QSignalBlocker quiet(m_table);
    m_table->setRowCount(int(m_line.modules.size()));
    // One empty place per module, in row order. paintChannels and showReading index this list by
    // row, so its length has to match the table's.
    m_readings = QList<std::optional<client::ModuleReading>>(m_line.modules.size());
    const Qt::ItemFlags shown = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    for (int row = 0; row < m_line.modules.size(); ++row) {
        // setItem hands the cell to the table, which deletes the one it replaces. A pointer to an
        // old cell is invalid after this.
        const auto set = [&](int column, Qt::Alignment align, bool editable) {
            auto *item = new QTableWidgetItem;
            item->setTextAlignment(align);
            item->setFlags(editable ? shown | Qt::ItemIsEditable : shown);
            m_table->setItem(row, column, item);
        };
        set(Name, Qt::AlignLeft | Qt::AlignVCenter, true);
        set(Station, Qt::AlignCenter, true);
        set(HardwareId, Qt::AlignLeft | Qt::AlignVCenter, false);
        set(LastPoll, Qt::AlignLeft | Qt::AlignVCenter, false);
        set(State, Qt::AlignLeft | Qt::AlignVCenter, false);
        for (int c = 0; c < client::Channels; ++c)
            set(FirstChannel + c, Qt::AlignRight | Qt::AlignVCenter, false);
        // Comes after the row's last cell was set, because paintRow uses the cells without
        // checking that they exist.
        paintRow(row);
    }
    fixColumnWidths();
}

// Shows what the line says about a module. The columns for the last poll and the state are left
// alone; showReading and assignNext write those.
void LineWindow::paintRow(int row)
{
    const QSignalBlocker quiet(m_table);
    const client::LineModule &m = m_line.modules.at(row);
    m_table->item(row, Name)->setText(m.name);
    m_table->item(row, Name)->setToolTip(m.location);
    m_table->item(row, Station)->setText(QString::number(m.address));
    m_table->item(row, HardwareId)
            ->setText(m.hardwareId ? client::FormatValue(client::Item::HardwareId, *m.hardwareId)
                                   : QString());
    paintChannelTips(row);
    paintChannels(row);
}

// Fills the channel cells for the present view, from the last reading or from the plan, and sets
// flags, colour and alignment along with the text, as a cell carries these over from the view
// before.
void LineWindow::paintChannels(int row)
{
    const QSignalBlocker quiet(m_table);
    const client::LineModule &m = m_line.modules.at(row);
    const std::optional<client::ModuleReading> &reading = m_readings.at(row);
    const Qt::ItemFlags shown = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    for (int c = 0; c < client::Channels; ++c) {
        QTableWidgetItem *cell = m_table->item(row, FirstChannel + c);
        const client::LineChannel &ch = m.channels[c];
        switch (m_cellView) {
        case CellView::Values:
            cell->setFlags(shown);
            cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // No reading yet: blank and uncoloured, which sets it apart from the grey of a missed
            // poll.
            if (!reading) {
                cell->setText(QString());
                cell->setBackground(QBrush());
            } else if (!reading->error.ok()) {
                // A missed poll keeps no old value on show as if it were new.
                cell->setText(QString());
                cell->setBackground(MissedColour);
            } else {
                // A channel without a value shows the word for an error in red. One with a value
                // shows its degrees, in orange when an alarm is set.
                const auto &t = reading->values[c];
                cell->setText(t ? client::DegreesText(*t) : tr("错误"));
                cell->setBackground(!t ? FailedColour
                                        : reading->alarms[c] != client::Alarm::None
                                        ? AlarmColour
                                        : QBrush());
            }
            // Goes on to the next channel past the lines below the switch, which make a cell
            // editable and clear its colour; both would be wrong for a temperature.
            continue;
        case CellView::Tags:
            cell->setText(ch.tag);
            break;
        case CellView::Lows:
            cell->setText(LimitText(ch.low));
            break;
        case CellView::Highs:
            cell->setText(LimitText(ch.high));
            break;
        }
        cell->setFlags(shown | Qt::ItemIsEditable);
        cell->setBackground(QBrush());
        // Numbers line up on the right, words read from the left.
        cell->setTextAlignment((m_cellView == CellView::Tags ? Qt::AlignLeft : Qt::AlignRight)
                               | Qt::AlignVCenter);
    }
}

void LineWindow::setCellView(CellView view)
{
    m_cellView = view;
    const int index = m_cellViewBox->findData(int(view));
    // Setting the index calls this method again through the box's signal. The inner call finds the
    // index already right and goes no deeper.
    if (m_cellViewBox->currentIndex() != index)
        m_cellViewBox->setCurrentIndex(index);
    for (int row = 0; row < m_table->rowCount(); ++row)
        paintChannels(row);
}

// Says why something was not done in the status line and not in a message box, so typing in the
// table is not interrupted.
void LineWindow::refuse(const QString &why)
{
    m_lastMessage = why;
    updateStatus();
}

// Has a side effect: when the answer is no, the reason already stands in m_lastMessage and in the
// status line, so callers just return. Rows must stay put while work runs because its results are
// assigned by row number.
bool LineWindow::canEditStructure()
{
    if (!m_busy && !polling())
        return true;
    refuse(tr("轮询或其他操作进行时不能增删、移动模块或改变站号"));
    return false;
}

// Checks a cell the user edited and turns it into a change of the line. The line, not the cell,
// holds the value: a refused text is painted over with what the line says.
void LineWindow::onItemEdited(QTableWidgetItem *item)
{
    const int row = item->row();
    const int column = item->column();
    if (row < 0 || row >= m_line.modules.size())
        return;
    const QString text = item->text().trimmed();
    // The new value goes into this copy before the checks are done. If one fails, the copy is
    // thrown away and m_line was not touched.
    client::Line after = m_line;
    client::LineModule &m = after.modules[row];
    QString what;
    QString problem;
    if (column == Name) {
        what = tr("重命名 %1").arg(m.name);
        // Names are compared without regard to case, and the row itself is left out, so that
        // changing just the case of a name is allowed.
        for (int i = 0; i < after.modules.size(); ++i)
            if (i != row && after.modules.at(i).name.compare(text, Qt::CaseInsensitive) == 0)
                problem = tr("已有名为 %1 的模块").arg(after.modules.at(i).name);
        if (text.isEmpty())
            problem = tr("模块名称不能为空");
        m.name = text;
    } else if (column == Station) {
        what = tr("%1 的站号").arg(m.name);
        bool ok = false;
        const int address = text.toInt(&ok);
        if (!ok || address < 1 || address > 247)
            problem = tr("站号须为 1 到 247 的整数");
        for (int i = 0; ok && i < after.modules.size(); ++i)
            if (i != row && after.modules.at(i).address == address)
                problem = tr("站号 %1 已是 %2 的").arg(QString::number(address),
                                                      after.modules.at(i).name);
        // Asked just for a real and valid new station. canEditStructure has put its reason into
        // m_lastMessage, which is passed on as the problem.
        if (problem.isEmpty() && address != m.address && !canEditStructure())
            problem = m_lastMessage;
        m.address = address;
    } else if (column >= FirstChannel && m_cellView != CellView::Values) {
        const int channel = column - FirstChannel + 1;
        client::LineChannel &ch = m.channels[channel - 1];
        what = tr("%1 CH%2").arg(m.name, QString::number(channel));
        bool ok = true;
        if (m_cellView == CellView::Tags)
            ch.tag = text;
        else if (m_cellView == CellView::Lows)
            ch.low = ParseLimit(text, &ok);
        else
            ch.high = ParseLimit(text, &ok);
        // The check covers both limits although one was edited: with a high limit of 80, a low one
        // of 90 is refused. Equal limits are accepted.
        if (!ok)
            problem = tr("「%1」不是数字").arg(text);
        else if (ch.low && ch.high && *ch.low > *ch.high)
            problem = tr("%1：下限不能高于上限").arg(what);
    } else {
        return;
    }
    if (!problem.isEmpty()) {
        refuse(problem);
        paintRow(row); // the cell shows the line's value again
        return;
    }
    // A new station number makes applyLine rebuild the rows, which deletes the cell passed in.
    // Nothing after this line may use item; the row number is still valid.
    changeLine(after, what);
    paintRow(row); // "80" shown as the line holds it, "80.0"
}

QString LineWindow::selectedText() const
{
    const QList<QTableWidgetSelectionRange> ranges = m_table->selectedRanges();
    if (ranges.isEmpty())
        return {};
    // The block around the selection, as a spreadsheet takes it back.
    int top = INT_MAX, left = INT_MAX, bottom = -1, right = -1;
    // Several separate selections are widened to one rectangle.
    for (const QTableWidgetSelectionRange &r : ranges) {
        top = std::min(top, r.topRow());
        left = std::min(left, r.leftColumn());
        bottom = std::max(bottom, r.bottomRow());
        right = std::max(right, r.rightColumn());
    }
    QStringList rows;
    for (int row = top; row <= bottom; ++row) {
        QStringList cells;
        for (int column = left; column <= right; ++column) {
            const QTableWidgetItem *item = m_table->item(row, column);
            // A cell inside the rectangle that is not selected becomes an empty one, which keeps
            // the columns in line. CH1 in one row and CH3 in the next give two rows of three
            // cells, four of them empty.
            cells << (item && item->isSelected() ? item->text() : QString());
        }
        rows << cells.join(QLatin1Char('\t'));
    }
    return rows.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Takes two forms of text: rows of channel, tag, low and high limit, or a plain block laid on the
// table from the current cell. The changes collect in a copy that reaches the line at the very
// end, so a refused paste changes nothing and a good one is a single undo step.
bool LineWindow::pasteText(const QString &text)
{
    QList<QStringList> rows = Cells(text);
    if (rows.isEmpty() || m_line.modules.isEmpty())
        return false;
    // Without a current cell the row counts as the first one, while the column stays -1 and makes
    // the block form refuse.
    const int currentRow = std::max(0, m_table->currentRow());
    const int currentColumn = m_table->currentColumn();
    client::Line after = m_line;
    int cells = 0;
    const auto isChannelRow = [this](const QStringList &cells) {
        // A bare number names a channel just in the temperature view. In the other views "3, tab,
        // 80" has to remain a block of two cells, since a tag or a limit may itself be a number.
        return cells.size() >= 2 && cells.size() <= 4
                && ChannelDesignation(cells.at(0), m_cellView == CellView::Values).second > 0;
    };
    // A header row above rows of channels is not a channel.
    if (rows.size() > 1 && !isChannelRow(rows.first())
        && std::all_of(rows.begin() + 1, rows.end(), isChannelRow))
        rows.removeFirst();
    if (std::all_of(rows.begin(), rows.end(), isChannelRow)) {
        for (int i = 0; i < rows.size(); ++i) {
            const QStringList &r = rows.at(i);
            const auto [name, channel] = ChannelDesignation(r.at(0), m_cellView == CellView::Values);
            // Rows without a module name go to the current row's module; "K2-A CH3" goes to the
            // module of that name wherever it stands.
            int module = currentRow;
            if (!name.isEmpty()) {
                module = -1;
                for (int k = 0; k < after.modules.size(); ++k)
                    if (after.modules.at(k).name.compare(name, Qt::CaseInsensitive) == 0)
                        module = k;
                if (module < 0) {
                    refuse(tr("粘贴未进行：第 %1 行的模块 %2 不在线路中")
                                   .arg(QString::number(i + 1), name));
                    return false;
                }
            }
            // ch refers into the copy, so a return further down gives up the rows before this one
            // as well.
            client::LineChannel &ch = after.modules[module].channels[channel - 1];
            ch.tag = r.at(1).trimmed();
            bool lowOk = true, highOk = true;
            // A column that was not copied leaves the limit as it is. A column that is there but
            // empty removes the limit, as ParseLimit reads an empty text as none.
            if (r.size() > 2)
                ch.low = ParseLimit(r.at(2), &lowOk);
            if (r.size() > 3)
                ch.high = ParseLimit(r.at(3), &highOk);
            if (!lowOk || !highOk || (ch.low && ch.high && *ch.low > *ch.high)) {
                refuse(tr("粘贴未进行：第 %1 行的上下限须为数字，且下限不高于上限")
                               .arg(QString::number(i + 1)));
                return false;
            }
            ++cells;
        }
    } else {
        // The temperature view shows readings, which cannot be pasted over, and the fixed columns
        // take no block.
        if (m_cellView == CellView::Values || currentColumn < FirstChannel) {
            refuse(tr("粘贴未进行：一块单元格粘贴到标签、下限或上限视图的通道单元格；"
                      "其他情况每行须为通道、标签、下限、上限"));
            return false;
        }
        const int channel0 = currentColumn - FirstChannel;
        for (int i = 0; i < rows.size(); ++i) {
            for (int j = 0; j < rows.at(i).size(); ++j) {
                // The block's upper left cell falls on the current cell. Started at CH19, a block
                // three columns wide would need a CH21 and is refused.
                const int module = currentRow + i;
                const int channel = channel0 + j;
                if (module >= after.modules.size() || channel >= client::Channels) {
                    refuse(tr("粘贴未进行：%1 行 %2 列超出表格")
                                   .arg(QString::number(rows.size()),
                                        QString::number(rows.at(i).size())));
                    return false;
                }
                client::LineChannel &ch = after.modules[module].channels[channel];
                const QString cell = rows.at(i).at(j).trimmed();
                bool ok = true;
                if (m_cellView == CellView::Tags)
                    ch.tag = cell;
                else if (m_cellView == CellView::Lows)
                    ch.low = ParseLimit(cell, &ok);
                else
                    ch.high = ParseLimit(cell, &ok);
                // The pasted limit is checked against the channel's other one, which may come from
                // the line and not from the paste.
                if (!ok || (ch.low && ch.high && *ch.low > *ch.high)) {
                    refuse(tr("粘贴未进行：%1 CH%2 的「%3」不是数字或下限高于上限")
                                   .arg(after.modules.at(module).name,
                                        QString::number(channel + 1), cell));
                    return false;
                }
                ++cells;
            }
        }
    }
    changeLine(after, tr("粘贴 %n 个通道", nullptr, cells));
    m_lastMessage = tr("已粘贴 %n 个通道", nullptr, cells);
    updateStatus();
    return true;
}

void LineWindow::addModule()
{
    if (!canEditStructure())
        return;
    client::Line after = m_line;
    QSet<int> used;
    QSet<QString> names;
    int highest = 0;
    for (const client::LineModule &m : after.modules) {
        used << m.address;
        names << m.name.toLower();
        highest = std::max(highest, m.address);
    }
    // Goes on after the highest station: 1, 2 and 5 give 6. When 247 is taken, the search starts
    // at 1 and finds the first gap, so 1, 2 and 247 give 3.
    int address = highest < 247 ? highest + 1 : 1;
    while (used.contains(address) && address < 247)
        ++address;
    // The loop stops at 247 whether that is free or not, so a number still in use here means that
    // no station is left.
    if (used.contains(address)) {
        refuse(tr("线路上已有 247 个站号"));
        return;
    }
    client::LineModule m;
    m.address = address;
    m.name = QStringLiteral("M%1").arg(address);
    // The usual name is M and the station. If another module has it already, in whatever case, a
    // number is added: M6, M6-2, M6-3.
    for (int n = 2; names.contains(m.name.toLower()); ++n)
        m.name = QStringLiteral("M%1-%2").arg(address).arg(n);
    // Behind the current row, or at the end when no row is current.
    const int at = m_table->currentRow() >= 0 ? m_table->currentRow() + 1 : int(after.modules.size());
    after.modules.insert(at, m);
    changeLine(after, tr("添加 %1").arg(m.name));
    m_table->setCurrentCell(at, Name);
}

void LineWindow::removeModules()
{
    if (!canEditStructure())
        return;
    QList<int> rows;
    // A row appears once for each selected cell, so repeats are dropped.
    for (const QModelIndex &at : m_table->selectionModel()->selectedIndexes())
        if (!rows.contains(at.row()))
            rows << at.row();
    if (rows.isEmpty() && m_table->currentRow() >= 0)
        rows << m_table->currentRow();
    if (rows.isEmpty())
        return;
    // Removed from the bottom up, because each removal shifts the rows below it. For rows 1 and 3,
    // row 3 goes first and 1 is still right. The names are prepended to read from top to bottom
    // again.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    client::Line after = m_line;
    QStringList names;
    for (int row : rows) {
        names.prepend(after.modules.at(row).name);
        after.modules.removeAt(row);
    }
    changeLine(after, tr("删除 %1").arg(names.join(tr("、"))));
}

void LineWindow::moveModule(int delta)
{
    const int row = m_table->currentRow();
    const int to = row + delta;
    // canEditStructure stands last, so a move past either end does nothing and leaves no message.
    if (row < 0 || to < 0 || to >= m_line.modules.size() || !canEditStructure())
        return;
    client::Line after = m_line;
    after.modules.move(row, to);
    // Read before the change, which rebuilds the rows, so that the cursor can follow the module
    // into the same column.
    const int column = m_table->currentColumn();
    changeLine(after, tr("移动 %1").arg(m_line.modules.at(row).name));
    m_table->setCurrentCell(to, std::max(column, 0));
}

bool LineWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The channels share the width the table has (not what readings hold).
    if (watched == m_table->viewport() && event->type() == QEvent::Resize)
        fixColumnWidths();
    // Keys reach the table itself only while no cell is being edited.
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        QTableWidgetItem *item = m_table->currentItem();
        const bool editable = item && (item->flags() & Qt::ItemIsEditable);
        // Enter opens the editor of an editable cell, and returning true keeps the key from the
        // table. Once the editor is open, the keys go there.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && editable) {
            m_table->editItem(item);
            return true;
        }
        // Delete empties the selected tags or limits (one undo step).
        if (key->key() == Qt::Key_Delete && m_cellView != CellView::Values) {
            client::Line after = m_line;
            for (const QModelIndex &at : m_table->selectionModel()->selectedIndexes()) {
                // Selected cells outside the channels are passed over: Delete does not empty names
                // or stations.
                if (at.column() < FirstChannel || at.row() >= after.modules.size())
                    continue;
                client::LineChannel &ch = after.modules[at.row()].channels[at.column() - FirstChannel];
                if (m_cellView == CellView::Tags)
                    ch.tag.clear();
                else if (m_cellView == CellView::Lows)
                    ch.low.reset();
                else
                    ch.high.reset();
            }
            changeLine(after, tr("清除所选单元格"));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Works out the widths from sample texts and from names, not from readings. Called when the rows
// are rebuilt and when the viewport changes its size.
void LineWindow::fixColumnWidths()
{
    const QFontMetrics fm(m_table->font());
    const QFontMetrics head(m_table->horizontalHeader()->font());
    const int pad = 3 * fm.horizontalAdvance(QLatin1Char(' ')) + 8;
    // Measures each text in the font of the cells and in that of the header and takes the wider,
    // since the two may differ. The column's own heading is among the texts.
    const auto widest = [&](int column, QStringList texts) {
        if (QTableWidgetItem *h = m_table->horizontalHeaderItem(column))
            texts << h->text();
        int w = 0;
        for (const QString &t : texts)
            w = std::max(w, std::max(fm.horizontalAdvance(t), head.horizontalAdvance(t)));
        return w + pad;
    };
    QStringList names;
    for (const client::LineModule &m : m_line.modules)
        names << m.name;
    // Names and stations change with edits, not with readings; their columns
    // follow only those, never less than room for "M247".
    m_table->setColumnWidth(Name, std::min(widest(Name, names << QStringLiteral("M247")), 220));
    m_table->setColumnWidth(Station, widest(Station, { QStringLiteral("247") }));
    m_table->setColumnWidth(HardwareId, widest(HardwareId, { QStringLiteral("65535") }));
    m_table->setColumnWidth(LastPoll, widest(LastPoll, { QStringLiteral("00:00:00") }));
    m_table->setColumnWidth(State, widest(State, { tr("已分配并确认"), tr("正常"),
                                                   tr("传感器故障 %n 路", nullptr, 20) + tr("，")
                                                           + tr("超限 %n 路", nullptr, 20) }));
    int channel = widest(FirstChannel, { QStringLiteral("-200.0"), QStringLiteral("850.0"),
                                         tr("错误"), QStringLiteral("CH20") });
    int fixed = 0;
    for (int c = 0; c < FirstChannel; ++c)
        fixed += m_table->columnWidth(c);
    const int room = m_table->viewport()->width() - fixed - 1;
    // Shares out the width the fixed columns leave, between one and three times what a reading
    // needs. With 20 channels and a base of 50 pixels, 1400 give 70 each; 800 would give 40, so 50
    // is kept and the table scrolls.
    channel = std::clamp(room / client::Channels, channel, 3 * channel);
    for (int c = 0; c < client::Channels; ++c)
        m_table->setColumnWidth(FirstChannel + c, channel);
}

void LineWindow::paintChannelTips(int row)
{
    const client::LineModule &m = m_line.modules.at(row);
    for (int c = 0; c < client::Channels; ++c) {
        const client::LineChannel &ch = m.channels[c];
        QStringList tip { tr("%1 CH%2").arg(m.name, QString::number(c + 1)) };
        if (!ch.tag.isEmpty())
            tip << tr("标签 %1").arg(ch.tag);
        // With one limit set, the other is named as missing, so the line does not show a gap.
        if (ch.low || ch.high)
            tip << tr("下限 %1 °C，上限 %2 °C")
                           .arg(ch.low ? LimitText(ch.low) : tr("无"),
                                ch.high ? LimitText(ch.high) : tr("无"));
        if (QTableWidgetItem *item = m_table->item(row, FirstChannel + c))
            item->setToolTip(tip.join(QLatin1Char('\n')));
    }
}

// Counts channels from 1, and ignores a row or channel outside the line. It does not compare the
// two limits; the caller has to do that, as editChannel does.
void LineWindow::setChannelPlan(int row, int channel, const QString &tag, std::optional<double> low,
                                std::optional<double> high)
{
    if (row < 0 || row >= m_line.modules.size() || channel < 1 || channel > client::Channels)
        return;
    client::Line after = m_line;
    client::LineChannel &ch = after.modules[row].channels[channel - 1];
    ch.tag = tag.trimmed();
    ch.low = low;
    ch.high = high;
    changeLine(after, tr("%1 CH%2").arg(m_line.modules.at(row).name, QString::number(channel)));
}

void LineWindow::editChannel(int row, int column)
{
    if (column < FirstChannel || row < 0 || row >= m_line.modules.size())
        return;
    const int channel = column - FirstChannel + 1;
    // A copy and not a reference: exec below runs its own event loop, in which polling goes on.
    const client::LineChannel ch = m_line.modules.at(row).channels[channel - 1];
    QDialog dialog(this);
    dialog.setWindowTitle(tr("%1 CH%2").arg(m_line.modules.at(row).name, QString::number(channel)));
    auto *tag = new QLineEdit(ch.tag, &dialog);
    auto *low = new QLineEdit(LimitText(ch.low), &dialog);
    auto *high = new QLineEdit(LimitText(ch.high), &dialog);
    auto *form = new QFormLayout(&dialog);
    form->addRow(tr("标签"), tag);
    form->addRow(tr("下限 (°C)"), low);
    form->addRow(tr("上限 (°C)"), high);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted)
        return;
    bool lowOk = false, highOk = false;
    const auto l = ParseLimit(low->text(), &lowOk);
    const auto h = ParseLimit(high->text(), &highOk);
    // Wrong input is reported and the dialog's changes are dropped. A limit left empty is valid
    // and means none.
    if (!lowOk || !highOk || (l && h && *l > *h)) {
        m_dialogs.tell(this, tr("上下限须为数字（可留空），且下限不高于上限。"), QMessageBox::Warning);
        return;
    }
    // Checks the row again, which matters because time passed in the dialog.
    setChannelPlan(row, channel, tag->text(), l, h);
}

// Returns the client, made on first use and then kept, with its connection and the frame monitor
// attached once.
client::ModuleClient &LineWindow::lineClient()
{
    if (!m_client) {
        m_client = std::make_unique<client::ModuleClient>();
        connect(m_client.get(), &client::ModuleClient::portLost, this,
                [this](const client::Error &e) {
                    m_lastMessage = e.message();
                    updateStatus();
                });
        m_monitor->watch(m_client.get());
    }
    // Done on each call, as the port may have been edited since the last one. A port that cannot
    // be read counts as not TCP.
    const client::Result<client::Link> link = client::ParseLink(m_line.link.port);
    m_monitor->setTcp(link.ok() && link.value.kind == client::LinkKind::ModbusTcp);
    return *m_client;
}

// Closes the port when nothing needs it. Between the rounds of a running poll it stays open, so
// callers may use this after a round without knowing whether polling goes on.
void LineWindow::releasePort()
{
    if (m_client && !m_busy && !polling())
        m_client->close();
}

void LineWindow::updateMonitorModules()
{
    QMap<int, QString> names;
    for (const client::LineModule &m : m_line.modules)
        names.insert(m.address, m.name);
    m_monitor->setModules(names);
}

// Opens the port with the line's settings, or keeps it if it is open. On failure m_openError holds
// the cause, which poll puts into the rows.
bool LineWindow::openClient()
{
    // Read from the field itself, so a port typed but not yet finished with Enter is used too.
    m_line.link.port = m_port->text().trimmed();
    if (m_line.link.port.isEmpty()) {
        m_openError = client::Error(client::ErrorKind::PortNotFound);
        m_dialogs.tell(this, tr("请先填写线路的端口。"), QMessageBox::Warning);
        return false;
    }
    lineClient();
    if (m_client->isOpen())
        return true;
    const client::Error e = m_client->open(m_line.link);
    if (!e.ok()) {
        m_openError = e;
        m_lastMessage = e.message();
        updateStatus();
        return false;
    }
    return true;
}

// Stores the state and updates the buttons that need a quiet line. These also depend on the timer,
// so the method is called after the timer started or stopped, even with an unchanged value.
void LineWindow::setBusy(bool busy)
{
    m_busy = busy;
    const bool idle = !busy && !polling();
    for (QPushButton *b : m_structureButtons)
        b->setEnabled(idle);
    m_backupButton->setEnabled(idle);
    m_reportButton->setEnabled(idle);
    m_assignButton->setEnabled(idle);
}

void LineWindow::startPolling()
{
    if (m_line.modules.isEmpty()) {
        m_dialogs.tell(this, tr("线路中没有模块：请先打开线路文件或使用扫描结果。"),
                       QMessageBox::Information);
        return;
    }
    // A backup, report or assignment has the port; polling does not start beside it.
    if (m_busy)
        return;
    // The timer takes milliseconds: 1.5 s becomes 1500.
    m_timer->start(int(m_interval->value() * 1000));
    m_pollButton->setText(tr("停止轮询"));
    // m_busy is already false here. The call disables the structure, backup, report and assign
    // buttons, since polling() has just become true.
    setBusy(false);
    // The timer's first tick comes after a full interval, so the first round is started by hand.
    poll();
}

void LineWindow::stopPolling()
{
    m_timer->stop();
    m_pollButton->setText(tr("开始轮询"));
    // m_cancel belongs to whatever work is running, so a stop during a backup, report or
    // assignment ends that as well.
    if (m_cancel && m_busy)
        m_cancel();
    // The work may still be winding down, so its state is passed on unchanged and the buttons wait
    // for the done callback.
    setBusy(m_busy);
    // Does nothing while a round is still ending; the round's own callback then releases the port.
    releasePort();
}

bool LineWindow::polling() const
{
    return m_timer->isActive();
}

void LineWindow::poll()
{
    // A round still on the line (a slow line, a short interval) is not doubled.
    if (m_busy)
        return;
    if (!openClient()) {
        // Each module's row says that the port is not there; the next tick tries again.
        for (int row = 0; row < m_line.modules.size(); ++row) {
            client::ModuleReading r;
            // A reading made up here with the open error goes the same way as a real one, so it is
            // counted, painted and recorded as a missed poll.
            r.module = row;
            r.time = QDateTime::currentDateTime();
            r.error = m_openError;
            showReading(r);
        }
        updateStatus();
        emit roundDone();
        return;
    }
    setBusy(true);
    m_cancel = client::ReadLine(
            *m_client, m_line, {},
            [this](const client::ModuleReading &r) {
                // A module the cancelled round did not get to was not missed. Left out, it neither
                // counts as a miss nor wipes the row's last values.
                if (r.error.kind != client::ErrorKind::Cancelled)
                    showReading(r);
            },
            [this](QList<client::ModuleReading> all) {
                m_cancel = nullptr;
                const bool portFault = std::any_of(all.begin(), all.end(), [](const auto &r) {
                    return r.error.isPortError();
                });
                // An error of the port itself needs a fresh open; a module that merely did not
                // answer leaves the port open.
                if (portFault && m_client)
                    m_client->close(); // opened again at the next tick
                // Before releasePort, which does nothing while m_busy is set.
                setBusy(false);
                releasePort();
                updateStatus();
                emit roundDone();
            });
}

// Takes in one module's result: counts it, paints the row and passes it to the trend and to an
// open recording.
void LineWindow::showReading(const client::ModuleReading &reading)
{
    const int row = reading.module;
    if (row < 0 || row >= m_table->rowCount())
        return;
    // Counts modules and not rounds: ten rounds on a line of three modules make 30 polls.
    ++m_polls;
    if (!reading.error.ok())
        ++m_misses;
    const QSignalBlocker quiet(m_table);
    m_table->item(row, LastPoll)->setText(reading.time.toString(QStringLiteral("HH:mm:ss")));
    QTableWidgetItem *state = m_table->item(row, State);
    if (reading.error.ok()) {
        const QList<int> failed = reading.failedChannels();
        const QList<int> alarms = reading.alarmChannels();
        QStringList words;
        if (!failed.isEmpty())
            words << tr("传感器故障 %n 路", nullptr, int(failed.size()));
        if (!alarms.isEmpty())
            words << tr("超限 %n 路", nullptr, int(alarms.size()));
        // Failed sensors and exceeded limits are both named in the text, but the colour has room
        // for one, and a failed sensor goes before an alarm.
        state->setText(words.isEmpty() ? tr("正常") : words.join(tr("，")));
        state->setBackground(!failed.isEmpty() ? FailedColour
                                     : !alarms.isEmpty() ? AlarmColour
                                                         : QBrush());
        // The whole state in the window's language, channel by channel.
        QStringList tip { state->text() };
        const auto channels = [](const QList<int> &list) {
            QStringList names;
            for (int c : list)
                names << QStringLiteral("CH%1").arg(c);
            return names.join(QStringLiteral(", "));
        };
        if (!failed.isEmpty())
            tip << tr("传感器故障：%1").arg(channels(failed));
        QList<int> lows, highs;
        // The lists hold channel numbers from 1, the alarms array starts at 0, hence c - 1. An
        // alarm that is not low goes to the high list.
        for (int c : alarms)
            (reading.alarms[c - 1] == client::Alarm::Low ? lows : highs) << c;
        if (!lows.isEmpty())
            tip << tr("低于下限：%1").arg(channels(lows));
        if (!highs.isEmpty())
            tip << tr("高于上限：%1").arg(channels(highs));
        state->setToolTip(tip.join(QLatin1Char('\n')));
    } else {
        state->setText(reading.error.message());
        state->setToolTip(reading.error.message());
        state->setBackground(MissedColour);
    }
    // Stored before the painting, since paintChannels takes its values from m_readings.
    m_readings[row] = reading;
    paintChannels(row);
    if (m_trend)
        m_trend->take(reading);
    if (m_recorder.isOpen()) {
        const client::Error e = m_recorder.append(client::RowOf(m_line, reading));
        if (!e.ok()) {
            // Closed before the message is shown: its modal loop lets further readings in, and
            // each of them would try to write and report again.
            m_recorder.close();
            m_recordButton->setText(tr("开始记录…"));
            m_dialogs.tell(this, tr("记录已停止：%1").arg(e.message()), QMessageBox::Warning);
        }
    }
}

void LineWindow::startRecording()
{
    const QString name = FileNameOf({ QStringLiteral("line"), m_line.name,
                                      QDateTime::currentDateTime().toString(
                                              QStringLiteral("yyyyMMdd-HHmm")) },
                                    QStringLiteral("csv"));
    const QString path = m_dialogs.saveFile(this, tr("记录线路"), tr("CSV 文件 (*.csv)"), name);
    if (!path.isEmpty())
        startRecordingTo(path, client::Rotation(m_rotation->currentData().toInt()));
}

// Opens the file but starts no polling. Rows are written as readings arrive, so a recording
// started on a quiet line waits for the first poll.
bool LineWindow::startRecordingTo(const QString &path, client::Rotation rotation)
{
    const client::Error e = m_recorder.open(path, rotation, {},
                                            client::RecordingInfoOf(m_line, {}));
    if (!e.ok()) {
        m_dialogs.tell(this, e.message(), QMessageBox::Warning);
        return false;
    }
    RememberFolder(path);
    m_recordButton->setText(tr("停止记录"));
    updateStatus();
    return true;
}

void LineWindow::stopRecording()
{
    m_recorder.close();
    m_recordButton->setText(tr("开始记录…"));
    updateStatus();
}

bool LineWindow::recording() const
{
    return m_recorder.isOpen();
}

// Backs up the modules one line at a time into a folder, given or asked for. A given folder skips
// the dialog. Nothing happens while the port is in use or the line is empty.
void LineWindow::backupAll(const QString &dirGiven)
{
    if (m_busy || polling() || m_line.modules.isEmpty())
        return;
    QString dir = dirGiven;
    if (dir.isEmpty()) {
        dir = ChooseFolder(this, tr("备份到文件夹"));
        if (dir.isEmpty())
            return;
    }
    if (!openClient()) {
        m_dialogs.tell(this, m_lastMessage, QMessageBox::Warning);
        return;
    }
    setBusy(true);
    m_cancel = client::BackupLine(*m_client, m_line, {}, dir, {},
                                  [this, dir](QList<client::ModuleBackup> all) {
                                      m_cancel = nullptr;
                                      // First the state, then the port: releasePort keeps the port
                                      // while m_busy is set.
                                      setBusy(false);
                                      releasePort();
                                      QStringList lines;
                                      int written = 0;
                                      for (const client::ModuleBackup &b : all) {
                                          const QString &name = m_line.modules.at(b.module).name;
                                          if (b.error.ok())
                                              ++written;
                                          else
                                              lines << tr("%1：%2").arg(name, b.error.message());
                                      }
                                      // Put in front of the modules that failed, so the summary
                                      // heads the message and also serves as the status text.
                                      lines.prepend(tr("%1 个模块中 %2 个已备份到 %3")
                                                            .arg(QString::number(all.size()),
                                                                 QString::number(written), dir));
                                      m_lastMessage = lines.first();
                                      updateStatus();
                                      m_dialogs.tell(this, lines.join(QLatin1Char('\n')),
                                                     written == all.size()
                                                             ? QMessageBox::Information
                                                             : QMessageBox::Warning);
                                      emit backupDone();
                                  });
}

// A given path skips the file dialog. The modules are read first, and the file is written in the
// callback once their data is there.
void LineWindow::writeReport(const QString &pathGiven)
{
    if (m_busy || polling() || m_line.modules.isEmpty())
        return;
    QString path = pathGiven;
    if (path.isEmpty()) {
        const QString name = FileNameOf({ QStringLiteral("report"), m_line.name,
                                          QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) },
                                        QStringLiteral("pdf"));
        path = m_dialogs.saveFile(this, tr("线路报告"), tr("PDF 文件 (*.pdf);;HTML 文件 (*.html)"),
                                  name);
        if (path.isEmpty())
            return;
    }
    if (!openClient()) {
        m_dialogs.tell(this, m_lastMessage, QMessageBox::Warning);
        return;
    }
    client::LineReportData data;
    // A copy, so the report is about the line as it was when the reading began.
    data.line = m_line;
    data.time = QDateTime::currentDateTime();
    // The line's own operator, else the one the reports named last.
    if (m_line.operatorName.isEmpty())
        data.operatorName = QSettings().value(QStringLiteral("Config/Operator")).toString();
    data.toolVersion = QStringLiteral(TQM_VERSION);
    setBusy(true);
    m_cancel = client::ReadLineReport(*m_client, data, {}, [this, path](client::LineReportData read) {
        m_cancel = nullptr;
        setBusy(false);
        releasePort();
        const client::Error e = client::WriteLineReport(read, path);
        if (!e.ok()) {
            m_dialogs.tell(this, e.message(), QMessageBox::Warning);
        } else {
            RememberFolder(path);
            int passed = 0;
            for (const client::LineReportModule &m : read.modules)
                passed += m.passed() ? 1 : 0;
            m_lastMessage = tr("报告已写入 %1：%2 个模块中 %3 个合格")
                                    .arg(path, QString::number(read.modules.size()),
                                         QString::number(passed));
            updateStatus();
        }
        emit reportDone();
    });
}

// Takes the first module in table order without a hardware id; having one is what marks a module
// as assigned. Every run thus handles one module, and the next run goes on with the one after it.
void LineWindow::assignNext()
{
    if (m_busy || polling())
        return;
    int row = -1;
    for (int i = 0; i < m_line.modules.size(); ++i) {
        if (!m_line.modules.at(i).hardwareId) {
            row = i;
            break;
        }
    }
    if (row < 0) {
        m_dialogs.tell(this, tr("线路中每个模块都已分配（都有硬件编号）。"), QMessageBox::Information);
        return;
    }
    const client::LineModule planned = m_line.modules.at(row);
    // The new module's settings now: the factory's unless told otherwise (a
    // module used before), the last ones given proposed.
    const QString key = QStringLiteral("Config/NewModuleSettings");
    const std::optional<QString> given = m_dialogs.askText(
            this,
            tr("只把一个新模块接到线路上。它将成为 %1：站号 %2，%3 bit/s %4。\n"
               "新模块现在的站号、波特率和格式（出厂为 1 9600 8N1）：")
                    .arg(planned.name, QString::number(planned.address),
                         QString::number(m_line.link.baud), client::FormatText(m_line.link)),
            QSettings().value(key, QStringLiteral("1 9600 8N1")).toString());
    if (!given)
        return;
    client::LineSettings current = m_line.link;
    {
        // Whatever is not a letter or digit separates, so "1 9600 8N1" and "1/9600/8N1" give the
        // same three parts.
        const QStringList parts = given->split(QRegularExpression(QStringLiteral("[^0-9A-Za-z]+")),
                                               Qt::SkipEmptyParts);
        bool stationOk = false, baudOk = false;
        // value(i) returns an empty text for a missing part, whose conversion fails, so a short
        // answer is refused below instead of reading past the list.
        const int station = parts.value(0).toInt(&stationOk);
        const int baud = parts.value(1).toInt(&baudOk);
        const std::optional<client::Format> format = client::ParseFormat(parts.value(2));
        if (parts.size() != 3 || !stationOk || station < 1 || station > 247 || !baudOk
            || !client::ModuleBaudRates().contains(baud) || !format) {
            m_dialogs.tell(this, tr("「%1」不是站号、波特率和格式，例如 1 9600 8N1。").arg(*given),
                           QMessageBox::Warning);
            return;
        }
        // Station, speed and format come from the answer; whatever else the link holds stays the
        // line's own.
        current.address = station;
        current.baud = baud;
        current.parity = format->parity;
        current.stopBits = format->stopBits;
        QSettings().setValue(key, given->trimmed());
    }
    // An open client speaks at the line's settings, while the new module still answers at its
    // present ones. It therefore has to be closed and opened again with these.
    if (m_client)
        m_client->close();
    m_line.link.port = m_port->text().trimmed();
    current.port = m_line.link.port;
    const client::Error e = lineClient().open(current);
    if (!e.ok()) {
        m_dialogs.tell(this, e.message(), QMessageBox::Warning);
        emit assignDone(false);
        return;
    }
    setBusy(true);
    m_table->item(row, State)->setText(tr("正在分配…"));
    m_cancel = client::AssignModule(*m_client, m_line, planned, [this, row](client::Result<client::Assigned> r) {
        m_cancel = nullptr;
        setBusy(false);
        // Polling goes on at the line's own settings.
        if (m_client)
            m_client->close();
        QTableWidgetItem *state = m_table->item(row, State);
        if (!r.ok()) {
            state->setText(r.error.message());
            state->setBackground(FailedColour);
            m_dialogs.tell(this, tr("%1 未分配：%2").arg(m_line.modules.at(row).name, r.error.message()),
                           QMessageBox::Warning);
            emit assignDone(false);
            return;
        }
        // Written into m_line directly and not as an edit with an undo step, which is why
        // m_unsaved has to be set below.
        m_line.modules[row].hardwareId = r.value.config.hardwareId;
        m_table->item(row, HardwareId)
                ->setText(client::FormatValue(client::Item::HardwareId, r.value.config.hardwareId));
        state->setText(tr("已分配并确认"));
        state->setToolTip(state->text());
        state->setBackground(QColor(190, 240, 190));
        // The module's hardware id is on the line now: kept in the line's file at
        // once (written whole), not left to a save the user may forget.
        m_unsaved = true;
        const QString name = m_line.modules.at(row).name;
        // For a line without a file this asks for one, and the user may cancel. The module is
        // assigned all the same, so the message tells the two cases apart and assignDone reports
        // true in both.
        if (save())
            m_lastMessage = tr("%1 已确认：在新设置下应答，硬件编号已保存到 %2").arg(name, m_path);
        else
            m_lastMessage = tr("%1 已确认：在新设置下应答；硬件编号尚未保存").arg(name);
        updateTitle();
        updateStatus();
        emit assignDone(true);
    });
}

// Hands the current row's module to the module window through the moduleWanted signal; this window
// does not know who opens it.
void LineWindow::openModuleWindow()
{
    const int row = m_table->currentRow();
    if (row < 0 || row >= m_line.modules.size()) {
        refuse(tr("请先选择一个模块行"));
        return;
    }
    // Polling is tested before m_busy, because a round sets m_busy too. A round may be broken off,
    // while a backup, report or assignment is left to finish and the request is refused.
    if (polling()) {
        // The round on the line ends as cancelled; the module window takes the port.
        stopPolling();
        m_lastMessage = tr("轮询已停止：%1 在模块窗口中").arg(m_line.modules.at(row).name);
        updateStatus();
    } else if (m_busy) {
        refuse(tr("备份、报告或分配进行时不能打开模块窗口"));
        return;
    }
    client::LineSettings settings = m_line.settingsFor(m_line.modules.at(row));
    // The field's text again, as it may be newer than the port in the line.
    settings.port = m_port->text().trimmed();
    emit moduleWanted(settings);
}

QString LineWindow::statusText() const
{
    return m_status->text();
}

// Builds the status line anew from the present state; parts without content are left out.
// m_lastMessage stands last and stays until another message replaces it.
void LineWindow::updateStatus()
{
    QStringList parts;
    parts << tr("%n 个模块", nullptr, int(m_line.modules.size()));
    if (!m_line.link.port.isEmpty())
        parts << tr("%1，%2 bit/s %3")
                         .arg(m_line.link.port, QString::number(m_line.link.baud),
                              client::FormatText(m_line.link));
    parts << tr("轮询 %1 次，未应答 %2 次").arg(QString::number(m_polls), QString::number(m_misses));
    if (m_recorder.isOpen())
        parts << tr("记录到 %1（%2 行）")
                         .arg(m_recorder.currentPath(), QString::number(m_recorder.rowsWritten()));
    if (!m_lastMessage.isEmpty())
        parts << m_lastMessage;
    m_status->setText(parts.join(tr("；")));
}

void LineWindow::closeEvent(QCloseEvent *event)
{
    // Asked before anything is stopped, so a cancelled close leaves polling and recording running.
    // The ignored event makes close() return false, and CommissionTools then keeps the main window
    // open as well.
    if (!maybeSave()) {
        event->ignore();
        return;
    }
    stopPolling();
    if (m_cancel)
        m_cancel();
    m_recorder.close();
    if (m_trend)
        m_trend->close();
    if (m_client)
        m_client->close(); // the port is free for others
    QWidget::closeEvent(event);
}
