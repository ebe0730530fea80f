// Implements windows/scan/ScanWindow.h: the bus scan window.
#include "windows/scan/ScanWindow.h"

#include "windows/shared/FrameMonitor.h"

#include "client/base/SafeFile.h"
#include "client/link/Link.h"
#include "client/link/PortList.h"
#include "windows/shared/LineChoices.h"
#include "windows/shared/MainFields.h"
#include "windows/shared/ScreenFit.h"
#include "windows/shared/Shortcuts.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Lets the user choose ports, rates, formats and addresses, runs a client::Scanner over them, and
// lists the modules it finds. plan() turns the controls into a ScanPlan, startScan() checks it and
// hands it to the scanner, whose signals then drive progress, new rows, the frame monitor and the
// final summary. Table row i and m_found[i] describe the same module, so the two are cleared
// together and only ever appended to together. A found module can be handed to the main window and
// announced through used(), or the whole list saved as CSV. These values are the table's column
// indexes and must stay in the order of its header labels.
enum Column {
    PortColumn,
    BaudColumn,
    FormatColumn,
    AddressColumn,
    IdColumn,
    NoteColumn,
    UseColumn,
    ColumnCount
};

// Rows cannot be selected, so the check marks are the only choice the user sees and the only one
// checkedData reads.
QListWidget *checkList(QWidget *parent, const char *name)
{
    auto *list = new QListWidget(parent);
    list->setObjectName(QLatin1String(name));
    list->setSelectionMode(QAbstractItemView::NoSelection);
    return list;
}

// Constructing the item with the list as parent appends it and gives the list ownership. The value
// needed later travels in Qt::UserRole, independent of the text shown.
QListWidgetItem *checkItem(QListWidget *list, const QString &text, const QVariant &data,
                           bool checked)
{
    auto *item = new QListWidgetItem(text, list);
    item->setData(Qt::UserRole, data);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

// Returns the values in list order, so the order in which items were added becomes the order in
// the scan plan.
QList<QVariant> checkedData(const QListWidget *list)
{
    QList<QVariant> data;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->checkState() == Qt::Checked)
            data.append(list->item(i)->data(Qt::UserRole));
    }
    return data;
}

} // namespace

ScanWindow::ScanWindow(QWidget *mainWindow, Dialogs dialogs, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_mainWindow(mainWindow)
    , m_dialogs(std::move(dialogs))
    , m_scanner(new client::Scanner(this))
{
    setObjectName(QStringLiteral("ScanWindow"));
    setWindowTitle(tr("总线扫描"));

    auto *choices = new QGroupBox(tr("扫描范围"), this);
    auto *grid = new QGridLayout(choices);
    m_ports = checkList(choices, "ports");
    m_bauds = checkList(choices, "bauds");
    m_formats = checkList(choices, "formats");
    grid->addWidget(new QLabel(tr("串口"), choices), 0, 0);
    grid->addWidget(new QLabel(tr("波特率"), choices), 0, 1);
    grid->addWidget(new QLabel(tr("格式"), choices), 0, 2);
    grid->addWidget(m_ports, 1, 0);
    grid->addWidget(m_bauds, 1, 1);
    grid->addWidget(m_formats, 1, 2);

    auto *range = new QHBoxLayout;
    m_firstAddress = new QSpinBox(choices);
    m_firstAddress->setObjectName(QStringLiteral("firstAddress"));
    m_lastAddress = new QSpinBox(choices);
    m_lastAddress->setObjectName(QStringLiteral("lastAddress"));
    // 1 to 247 are the addresses Modbus gives to single stations; 0 is the broadcast. The two
    // boxes do not limit each other, since plan() sorts them.
    for (QSpinBox *box : { m_firstAddress, m_lastAddress })
        box->setRange(1, 247);
    m_firstAddress->setValue(1);
    m_lastAddress->setValue(247);
    range->addWidget(new QLabel(tr("站地址从"), choices));
    range->addWidget(m_firstAddress);
    range->addWidget(new QLabel(tr("到"), choices));
    range->addWidget(m_lastAddress);
    m_stopAtFirst = new QCheckBox(tr("找到第一个模块后停止"), choices);
    m_stopAtFirst->setObjectName(QStringLiteral("stopAtFirst"));
    range->addWidget(m_stopAtFirst);
    m_margin = new QSpinBox(choices);
    m_margin->setObjectName(QStringLiteral("margin"));
    m_margin->setRange(0, 1000);
    m_margin->setValue(client::DefaultScanMarginMs);
    m_margin->setSuffix(QStringLiteral(" ms"));
    m_margin->setToolTip(tr("按已听到的应答时间，应答的第一个字节应到之后再等待的时间；更晚的"
                            "应答会以 %1 ms 的等待再问一次。")
                                 .arg(client::LateReplyWaitMs));
    range->addWidget(new QLabel(tr("等待余量"), choices));
    range->addWidget(m_margin);
    range->addStretch();
    grid->addLayout(range, 2, 0, 1, 3);

    // A standard Modbus slave does not answer address 0: its addresses are
    // asked at every rate and format.
    auto *named = new QHBoxLayout;
    m_addresses = new QLineEdit(choices);
    m_addresses->setObjectName(QStringLiteral("addresses"));
    m_addresses->setPlaceholderText(tr("如 1-32 或 3,7,20-24"));
    m_addresses->setToolTip(tr("不应答地址 0 的模块（标准 Modbus 从站）：这些地址在每个波特率和"
                               "格式下都逐一询问。"));
    named->addWidget(new QLabel(tr("每个波特率都询问的地址"), choices));
    named->addWidget(m_addresses, 1);
    grid->addLayout(named, 3, 0, 1, 3);

    // In the order the command line's scan tries them.
    for (qint32 rate : client::ScanRateOrder())
        checkItem(m_bauds, QString::number(rate), rate, true);
    // Stores the index into OfferedFormats(), not the format itself; plan() looks it up again.
    // Only the first format starts out ticked, while the rates above are all ticked.
    for (int i = 0; i < OfferedFormats().size(); ++i)
        checkItem(m_formats, client::FormatText(OfferedFormats()[i]), i, i == 0);

    m_start = new QPushButton(tr("开始扫描"), this);
    m_start->setObjectName(QStringLiteral("start"));
    m_cancel = new QPushButton(tr("取消"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_save = new QPushButton(tr("保存为 CSV…"), this);
    m_save->setObjectName(QStringLiteral("saveCsv"));
    auto *refresh = new QPushButton(tr("刷新串口"), this);
    refresh->setObjectName(QStringLiteral("refreshPorts"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_start);
    buttons->addWidget(m_cancel);
    buttons->addWidget(refresh);
    m_monitor = new FrameMonitor(m_dialogs, this);
    // Hidden to match the button, which starts unchecked. From then on the toggled signal alone
    // shows and hides the monitor.
    m_monitor->hide();
    m_monitorButton = new QPushButton(tr("帧监视"), this);
    m_monitorButton->setObjectName(QStringLiteral("scanMonitorButton"));
    m_monitorButton->setCheckable(true);
    m_monitorButton->setToolTip(tr("在结果下方显示扫描发送和接收的每一帧，以及所用的串口、波特率和格式"));
    connect(m_monitorButton, &QPushButton::toggled, m_monitor, &QWidget::setVisible);
    buttons->addWidget(m_monitorButton);
    buttons->addStretch();
    buttons->addWidget(m_save);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    // A range of 0 to 1 at value 0 draws an empty bar. A range of 0 to 0 would make Qt show a
    // moving busy indicator.
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_step = new QLabel(this);
    m_step->setObjectName(QStringLiteral("step"));

    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("found"));
    m_table->setHorizontalHeaderLabels({ tr("串口"), tr("波特率"), tr("格式"), tr("站地址"),
                                         tr("硬件编号"), tr("备注"), QString() });
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Every column as wide as its texts but the port's, whose long device names
    // (a pseudo-terminal's link, a /dev/serial/by-id name) wrap in a quarter of
    // the width, and the note's, which takes the rest: the notes and the use
    // buttons stay in sight.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // fitPortColumn() sets this width itself, which works only in a mode that accepts
    // setColumnWidth; under ResizeToContents the header would decide.
    m_table->horizontalHeader()->setSectionResizeMode(PortColumn, QHeaderView::Interactive);
    m_table->horizontalHeader()->setSectionResizeMode(NoteColumn, QHeaderView::Stretch);
    m_table->verticalHeader()->setVisible(false);
    // Notes are shown whole: wrapped in rows as tall as they need, and as tooltips.
    m_table->setWordWrap(true);
    m_table->setTextElideMode(Qt::ElideNone);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // On a small screen the lists of choices give way, not the modules found.
    m_table->setMinimumHeight(m_table->horizontalHeader()->sizeHint().height()
                              + 4 * m_table->verticalHeader()->defaultSectionSize()
                              + 2 * m_table->frameWidth());
    // The port column's limit is a share of the viewport's width, so eventFilter() has to hear of
    // each resize of the viewport.
    m_table->viewport()->installEventFilter(this);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(choices);
    layout->addLayout(buttons);
    layout->addWidget(m_progress);
    layout->addWidget(m_step);
    // Table and monitor share the spare height equally while the monitor is visible; hidden, it
    // takes no space and the table gets all of it.
    layout->addWidget(m_table, 1);
    layout->addWidget(m_monitor, 1);
    layout->addWidget(m_status);
    resize(FittedSize(this, QSize(760, 620)));

    connect(m_start, &QPushButton::clicked, this, &ScanWindow::startScan);
    connect(m_cancel, &QPushButton::clicked, this, &ScanWindow::cancelScan);
    connect(m_save, &QPushButton::clicked, this, &ScanWindow::saveCsv);
    AddShortcut(this, QKeySequence(Qt::Key_F5), m_start, [this] { startScan(); });
    AddShortcut(this, QKeySequence(Qt::SHIFT | Qt::Key_F5), m_cancel, [this] { cancelScan(); });
    AddShortcut(this, QKeySequence::Save, m_save, [this] { saveCsv(); });
    connect(refresh, &QPushButton::clicked, this, &ScanWindow::refreshPorts);
    connect(m_scanner, &client::Scanner::progress, this, &ScanWindow::onProgress);
    connect(m_scanner, &client::Scanner::found, this, &ScanWindow::onFound);
    connect(m_scanner, &client::Scanner::finished, this, &ScanWindow::onFinished);
    // Frames carry their own port, rate and format because one scan moves through several of them.
    // Without a rate (baud 0) the line text is the port alone.
    connect(m_scanner, &client::Scanner::frame, this, [this](const client::ScanFrame &f) {
        const QString line = f.baud > 0 ? QStringLiteral("%1 %2 %3").arg(
                                                  f.port, QString::number(f.baud),
                                                  client::FormatText(f.format))
                                        : f.port;
        m_monitor->addFrame(f.sent, f.bytes, f.time, line);
    });

    // Fills the port list for the first time, then puts the buttons in their idle state, with
    // cancel disabled.
    refreshPorts();
    setRunning(false);
}

ScanWindow::~ScanWindow() = default;

void ScanWindow::refreshPorts()
{
    // The list is built anew, so ticks set by hand are lost and each port returns to its default.
    m_ports->clear();
    for (const client::PortEntry &port : client::ListPorts()) {
        QString text = port.name + QLatin1String("  ") + port.device;
        if (!port.description.isEmpty())
            text += QLatin1String("  ") + port.description;
        // Ports that can be opened start ticked. The others are listed too, with the advice in
        // their tooltip, and can still be ticked by hand. The name is kept as data because plan()
        // passes it to the scanner.
        QListWidgetItem *item = checkItem(m_ports, text, port.name, port.accessible);
        // The whole name where the list is narrower than a long device name.
        item->setToolTip(port.accessible ? text : text + QLatin1Char('\n') + port.advice);
    }
}

client::ScanPlan ScanWindow::plan() const
{
    client::ScanPlan plan;
    for (const QVariant &port : checkedData(m_ports))
        plan.ports.append(port.toString());
    for (const QVariant &rate : checkedData(m_bauds))
        plan.bauds.append(rate.toInt());
    // value() gives a default format for an index outside the list instead of failing.
    for (const QVariant &format : checkedData(m_formats))
        plan.formats.append(OfferedFormats().value(format.toInt()));
    // The boxes may be filled in either order: from 50 to 10 is scanned as 10 to 50.
    plan.firstAddress = std::min(m_firstAddress->value(), m_lastAddress->value());
    plan.lastAddress = std::max(m_firstAddress->value(), m_lastAddress->value());
    // A line holds several modules: by default the scan looks for all of them.
    plan.all = !m_stopAtFirst->isChecked();
    plan.marginMs = m_margin->value();
    // Text that is empty and text that cannot be parsed may both give an empty list here;
    // startScan() looks at the text itself to tell them apart.
    plan.addresses = client::ParseAddressList(m_addresses->text());
    return plan;
}

void ScanWindow::startScan()
{
    // A second start during a scan would clear the results still being collected.
    if (m_scanner->running())
        return;
    const client::ScanPlan p = plan();
    QString missing;
    // Names the first thing missing, in the order ports, rates, formats, addresses. An empty
    // address field is allowed; text that yields no address is not.
    if (p.ports.isEmpty())
        missing = tr("请至少选择一个串口。");
    else if (p.bauds.isEmpty())
        missing = tr("请至少选择一个波特率。");
    else if (p.formats.isEmpty())
        missing = tr("请至少选择一种格式。");
    else if (!m_addresses->text().trimmed().isEmpty() && p.addresses.isEmpty())
        missing = tr("每个波特率都询问的地址应为 1 到 247 的地址或范围，以逗号分隔，如 1-32 或 "
                     "3,7,20-24。");
    if (!missing.isEmpty()) {
        m_status->setText(missing);
        return;
    }
    // Emptied together with the table: the use buttons look modules up in m_found by row number.
    m_found.clear();
    m_table->setRowCount(0);
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_step->clear();
    // The estimate is shown only above one minute: 90000 ms reads as 1.5 minutes, while 60000 ms
    // exactly gives the short text.
    const qint64 expected = client::ExpectedSweepMs(p);
    m_status->setText(expected > 60000
                              ? tr("正在扫描…每个波特率和格式都询问 %1 个地址，至少需要 %2 分钟。")
                                        .arg(QString::number(p.addresses.size()),
                                             QString::number(double(expected) / 60000.0, 'f', 1))
                              : tr("正在扫描…"));
    // Frames over tcp:// carry their header before the unit id; rtu+tcp:// and
    // rfc2217:// carry RTU frames.
    const client::Result<client::Link> link = client::ParseLink(p.ports.value(0));
    // The monitor has one framing setting for the whole scan, so it is switched to TCP only when
    // the single chosen port is a Modbus TCP link. With several ports, or text that is no link, it
    // stays off.
    m_monitor->setTcp(p.ports.size() == 1 && link.ok()
                      && link.value.kind == client::LinkKind::ModbusTcp);
    // Set before start(), so that if the scan ended during that call, the setRunning(false) in
    // onFinished() would still come last.
    setRunning(true);
    m_scanner->start(p);
}

void ScanWindow::cancelScan()
{
    if (m_scanner->running()) {
        // Written before cancel(), so that a summary arriving during that call is not overwritten.
        // The buttons stay in their running state until onFinished().
        m_status->setText(tr("正在取消…"));
        m_scanner->cancel();
    }
}

bool ScanWindow::scanning() const
{
    return m_scanner->running();
}

void ScanWindow::onProgress(int step, int steps, const QString &words)
{
    // At least 1, because a maximum of 0 would turn the bar into a busy indicator. The step is
    // clamped too, as QProgressBar ignores a value outside its range.
    m_progress->setRange(0, std::max(steps, 1));
    m_progress->setValue(std::clamp(step, 0, std::max(steps, 1)));
    m_step->setText(
            tr("第 %1 步，共 %2 步：%3").arg(QString::number(step), QString::number(steps), words));
}

void ScanWindow::onFound(const client::FoundModule &module)
{
    // Appended before addRow(), so the new row's number is also the module's index in m_found.
    m_found.append(module);
    // The modules found, to show one's frames only.
    QMap<int, QString> names;
    for (const client::FoundModule &m : std::as_const(m_found))
        names.insert(m.address, m.port);
    // The names are built again from the whole of m_found for each module found, so the monitor
    // gets the full set every time.
    m_monitor->setModules(names);
    addRow(module);
}

void ScanWindow::addRow(const client::FoundModule &module)
{
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    auto set = [&](int column, const QString &text) {
        m_table->setItem(row, column, new QTableWidgetItem(text));
    };
    // The device is added in brackets only when it says more than the port name does.
    QString port = module.port;
    if (!module.device.isEmpty() && module.device != module.port)
        port += QLatin1String(" (") + module.device + QLatin1Char(')');
    set(PortColumn, port);
    // Over a link the rate and format are the gateway's: not known here.
    set(BaudColumn, module.baud > 0 ? QString::number(module.baud) : QStringLiteral("-"));
    set(FormatColumn, module.baud > 0 ? client::FormatText(module.format) : QStringLiteral("-"));
    set(AddressColumn, QString::number(module.address));
    set(IdColumn,
        module.hardwareId && !module.collision ? QString::number(*module.hardwareId) : QString());
    const QString note = client::FoundNote(module);
    set(NoteColumn, note);
    // item() returns null for a cell that was never set, so the note has to be placed first, even
    // when its text is empty.
    m_table->item(row, NoteColumn)->setToolTip(note);
    auto *use = new QPushButton(tr("使用"), m_table);
    use->setObjectName(QStringLiteral("use%1").arg(row));
    // Two modules at one address cannot be talked to one at a time.
    use->setEnabled(!module.collision);
    // The row number is captured by value. It stays right because rows are only appended, and are
    // removed only all at once when a new scan starts.
    connect(use, &QPushButton::clicked, this, [this, row] { useModule(row); });
    m_table->setCellWidget(row, UseColumn, use);
    // A longer port name may call for a wider column, and the row heights depend on that width.
    fitPortColumn();
}

void ScanWindow::fitPortColumn()
{
    const QAbstractItemView *view = m_table; // where the size hint is public
    // The width the column would like: its widest port text or its header, whichever is larger.
    const int wanted = std::max(view->sizeHintForColumn(PortColumn),
                                m_table->horizontalHeader()->sectionSizeHint(PortColumn));
    // A quarter of the viewport, but never less than the header needs. In a viewport 720 wide with
    // a header of 60 this is 180, so a port text of 300 is held to 180 and wraps, while one of 100
    // gets 100.
    const int room = std::max(m_table->viewport()->width() / 4,
                              m_table->horizontalHeader()->sectionSizeHint(PortColumn));
    m_table->setColumnWidth(PortColumn, std::min(wanted, room));
    // The column's width decides how often the texts wrap, so the heights are worked out after it
    // is set.
    m_table->resizeRowsToContents();
}

bool ScanWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Only reacts to the resize and does not consume it: the event goes on to the base class, so
    // the table still handles it itself.
    if (watched == m_table->viewport() && event->type() == QEvent::Resize)
        fitPortColumn();
    return QWidget::eventFilter(watched, event);
}

void ScanWindow::onFinished(const client::ScanSummary &summary)
{
    // Reached after a cancelled scan as well, so this is where the controls come back in both
    // cases.
    setRunning(false);
    // The count comes first, then port errors, then the scanner's notes, one per line.
    QStringList lines { countText(summary) };
    for (const client::Error &error : summary.portErrors)
        lines << error.message();
    lines << summary.notes;
    // The hint about modules that ignore address 0 appears only if it can help: nothing found, the
    // scan ran to its end, address 0 was really asked, and the user had named no addresses.
    if (summary.found.isEmpty() && !summary.cancelled && !summary.askedAtZero.isEmpty()
        && m_addresses->text().trimmed().isEmpty())
        lines << tr("没有模块应答地址 0 的读取（询问了 %1）。不应答地址 0 的模块（标准 Modbus "
                    "从站）可在“每个波特率都询问的地址”中填入地址（如 1-32）后找到。")
                         .arg(summary.askedAtZero.join(QStringLiteral("、")));
    m_status->setText(lines.join(QLatin1Char('\n')));
    // A cancelled scan leaves the bar where it stopped; a finished one fills it, whatever step was
    // reported last.
    if (!summary.cancelled)
        m_progress->setValue(m_progress->maximum());
}

// Behind an address where replies collide stand at least two modules.
QString ScanWindow::countText(const client::ScanSummary &summary) const
{
    int modules = 0;
    QStringList shared;
    for (const client::FoundModule &m : summary.found) {
        // Two ordinary finds and one address with colliding replies count as 1 + 1 + 2 = 4
        // modules, although the table has three rows. The collision adds a phrase naming its
        // address.
        modules += m.collision ? 2 : 1;
        if (m.collision)
            shared << tr("，其中 %1 个在地址 %2")
                              .arg(QString::number(2), QString::number(m.address));
    }
    const QString seconds = QString::number(double(summary.elapsedMs) / 1000.0, 'f', 1);
    if (summary.cancelled)
        return tr("扫描已取消，已找到 %1 个模块%2（%3 秒）。")
                .arg(QString::number(modules), shared.join(QString()), seconds);
    return tr("扫描完成，找到 %1 个模块%2（%3 秒）。")
            .arg(QString::number(modules), shared.join(QString()), seconds);
}

void ScanWindow::useModule(int row)
{
    // Checked here as well as on the button, so a call with a row outside the list or at a
    // colliding address does nothing.
    if (row < 0 || row >= m_found.size() || m_found[row].collision)
        return;
    const client::FoundModule &m = m_found[row];
    client::LineSettings s;
    s.port = m.port;
    s.baud = m.baud;
    s.parity = m.format.parity;
    s.stopBits = m.format.stopBits;
    s.address = m.address;
    const QString what = ConnectionText(s);
    // Tested before the main window's fields are touched. Both ways still emit used(), so
    // listeners get the settings even when the main window cannot take them.
    if (!client::MainWindowOpensRate(m.baud)) {
        // The main window would take the rate and then fail to open: it is left
        // as it is; the windows of the module client open the rate.
        m_status->setText(tr("已使用：%1。此电脑的主窗口不支持 %2 bit/s，未填入主窗口；模块窗口"
                             "可以此波特率连接，并把模块改为其他波特率（如 9600）。")
                                  .arg(what, QString::number(m.baud)));
        emit used(s);
        return;
    }
    // Without a main window there is nothing to fill in, which counts as success. False means that
    // some field could not be set, and the status then says so.
    const bool all = m_mainWindow ? MainFields::Apply(m_mainWindow, s) : true;
    if (all)
        m_status->setText(tr("已使用：%1").arg(what));
    else
        m_status->setText(tr("已使用：%1。主窗口的串口列表中没有此串口或波特率。").arg(what));
    emit used(s);
}

void ScanWindow::saveCsv()
{
    // Checked before the file dialog, so the user is not asked for a name when there is nothing to
    // save.
    if (m_found.isEmpty()) {
        m_status->setText(tr("没有可保存的模块。"));
        return;
    }
    QString path = m_dialogs.saveFile(
            this, tr("保存找到的模块"), tr("CSV 文件 (*.csv)"),
            FileNameOf({ QStringLiteral("scan"),
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm")) },
                       QStringLiteral("csv")));
    if (path.isEmpty())
        return;
    // A name typed without a suffix gets ".csv"; one with another suffix is kept as typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1String(".csv");
    // Saves m_found, not the table's texts, so the columns as displayed do not affect the file.
    const client::Error written = client::WriteWholeFile(path, client::ScanCsv(m_found).toUtf8());
    if (!written.ok()) {
        const QString text = written.message();
        m_status->setText(text);
        m_dialogs.tell(this, text, QMessageBox::Warning);
        return;
    }
    m_status->setText(tr("已保存到 %1").arg(path));
}

void ScanWindow::setRunning(bool running)
{
    // The choices are locked during a scan because the plan was taken at the start and later
    // changes would have no effect on it. Saving waits too, until the list of modules is complete.
    for (QWidget *w :
         std::initializer_list<QWidget *> { m_ports, m_bauds, m_formats, m_firstAddress,
                                            m_lastAddress, m_stopAtFirst, m_start })
        w->setEnabled(!running);
    m_cancel->setEnabled(running);
    m_save->setEnabled(!running);
}

void ScanWindow::closeEvent(QCloseEvent *event)
{
    // Asks a running scan to stop but does not wait for it; the close itself goes ahead through
    // the base class.
    cancelScan();
    QWidget::closeEvent(event);
}
