// Implements windows/watch/WatchWindow.h: the watch window.
#include "windows/watch/WatchWindow.h"

#include "client/base/Items.h"
#include "client/base/SafeFile.h"
#include "client/records/RecordingReader.h"
#include "serial/PortOwnership.h"
#include "windows/shared/ConnectionBar.h"
#include "windows/shared/MainFields.h"
#include "windows/shared/ScreenFit.h"
#include "windows/shared/Shortcuts.h"
#include "windows/shared/TrendExport.h"
#include "windows/shared/TrendView.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// In seconds. The spin box's range and setInterval() both use these bounds, so a caller's value
// and a typed one meet the same limits.
constexpr double MinInterval = 0.2;
constexpr double MaxInterval = 3600;

// The order is that of the legend's columns; Columns, being last, is their number. updateMarkers()
// reaches B as AColumn + 1, so the two marker columns must stay adjacent and in this order.
enum Column { ChannelColumn, CurrentColumn, MinColumn, MaxColumn, AColumn, BColumn, Columns };

// An empty reading gives an empty text, so a gap shows as a blank cell and callers need no case
// for it.
QString degrees(std::optional<qint16> tenths)
{
    return tenths ? client::DegreesText(*tenths) : QString();
}

// Local time to the millisecond, without the date: at an interval of 0.2 s, whole seconds would
// not tell neighbouring polls apart.
QString clock(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs).toString(QStringLiteral("HH:mm:ss.zzz"));
}

} // namespace

// A poll travels from m_pacer through poll() to m_client, whose answer reaches pollDone() and then
// take(), which feeds the chart data, the recorder, the legend and the status bar. The same chart
// and legend also show a recording, put there by openCsv() and showFile(); m_fromFile tells the
// two states apart. buildUi() has to run before the lines that work on its widgets. setInterval()
// comes after it, so that the value reaches both the pacer and the chart's follow span.
WatchWindow::WatchWindow(QWidget *mainWindow, Dialogs dialogs, QWidget *parent)
    : QMainWindow(parent)
    , m_mainWindow(mainWindow)
    , m_dialogs(std::move(dialogs))
    , m_client(new client::ModuleClient(this))
    , m_recorder(std::make_unique<client::WatchRecorder>())
    , m_pacer(std::make_unique<client::PollPacer>([this] { poll(); }))
{
    setObjectName(QStringLiteral("WatchWindow"));
    setWindowTitle(tr("TQM2410 监视窗口"));
    buildUi();
    // The settings this window used last, else the main window's.
    const std::optional<client::LineSettings> last = m_line->remembered();
    setSettings(last ? *last : MainFields::Read(mainWindow));
    setInterval(1.0);

    connect(m_client, &client::ModuleClient::portLost, this, &WatchWindow::onPortLost);
    updateRunning();
    updateStatus();
    updateLegend();
    resize(FittedSize(this, QSize(1100, 640)));
}

WatchWindow::~WatchWindow()
{
    // The pacer goes first so that no new poll starts. Cancelling is done in this body, while the
    // members its callbacks use still exist.
    m_pacer->stop();
    m_recorder->close();
    // Requests still queued call back into a window that is going.
    m_client->cancelAll();
}

// Stacks four bands: connection and polling, tools, chart with legend, marker text. Apart from the
// spreadsheet button, the controls are connected last, so that filling them raises no handler. The
// object names give the controls a handle that does not change with the translated labels.
void WatchWindow::buildUi()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);

    auto *line = new QHBoxLayout;
    const auto label = [&](const QString &text) {
        auto *l = new QLabel(text, central);
        line->addWidget(l);
        return l;
    };
    m_line = new ConnectionBar(QStringLiteral("Watch"), central);
    line->addWidget(m_line);
    label(tr("间隔"));
    m_interval = new QDoubleSpinBox(central);
    m_interval->setObjectName(QStringLiteral("interval"));
    m_interval->setRange(MinInterval, MaxInterval);
    m_interval->setDecimals(1);
    m_interval->setSingleStep(0.5);
    m_interval->setSuffix(tr(" 秒"));
    m_interval->setToolTip(tr("两次轮询之间的时间，0.2 秒到 1 小时"));
    line->addWidget(m_interval);
    m_start = new QPushButton(tr("开始"), central);
    m_start->setObjectName(QStringLiteral("start"));
    m_stop = new QPushButton(tr("停止"), central);
    m_stop->setObjectName(QStringLiteral("stop"));
    line->addWidget(m_start);
    line->addWidget(m_stop);
    line->addStretch(1);
    layout->addLayout(line);

    auto *tools = new QHBoxLayout;
    m_record = new QPushButton(tr("开始记录…"), central);
    m_record->setObjectName(QStringLiteral("record"));
    m_record->setToolTip(tr("每次轮询写一行 CSV，与命令行 watch 的格式相同"));
    tools->addWidget(m_record);
    m_rotation = new QComboBox(central);
    m_rotation->setObjectName(QStringLiteral("rotation"));
    // The item data carries the enum value, which askRecording() casts back, so the order and
    // wording of the entries can change without touching it.
    m_rotation->addItem(tr("一个文件"), int(client::Rotation::None));
    m_rotation->addItem(tr("每小时一个新文件"), int(client::Rotation::Hourly));
    m_rotation->addItem(tr("每天一个新文件"), int(client::Rotation::Daily));
    tools->addWidget(m_rotation);
    auto *open = new QPushButton(tr("打开 CSV…"), central);
    open->setObjectName(QStringLiteral("openCsv"));
    tools->addWidget(open);
    auto *png = new QPushButton(tr("导出 PNG…"), central);
    png->setObjectName(QStringLiteral("exportPng"));
    tools->addWidget(png);
    auto *sheet = new QPushButton(tr("导出表格…"), central);
    sheet->setObjectName(QStringLiteral("exportSheet"));
    sheet->setToolTip(
            tr("图中的轮询写成电子表格双击即可打开的 CSV：UTF-8 带 BOM，一行表头，本地时间"));
    connect(sheet, &QPushButton::clicked, this, &WatchWindow::askExportSpreadsheet);
    tools->addWidget(sheet);
    m_follow = new QCheckBox(tr("跟随最新"), central);
    m_follow->setObjectName(QStringLiteral("follow"));
    m_follow->setChecked(true);
    tools->addWidget(m_follow);
    auto *all = new QPushButton(tr("显示全部"), central);
    all->setObjectName(QStringLiteral("showAll"));
    all->setToolTip(tr("滚轮缩放时间轴，左键拖动框选放大，右键拖动平移"));
    tools->addWidget(all);
    m_markers = new QCheckBox(tr("标记"), central);
    m_markers->setObjectName(QStringLiteral("markers"));
    m_markers->setToolTip(tr("在图上单击放置标记 A，再单击放置标记 B"));
    tools->addWidget(m_markers);
    tools->addStretch(1);
    layout->addLayout(tools);

    auto *splitter = new QSplitter(central);
    // The view is given m_data once; later changes are made to that same object and announced with
    // dataChanged().
    m_view = new TrendView(m_data, splitter);
    m_view->setObjectName(QStringLiteral("chart"));
    m_view->setMinimumSize(400, 300);
    m_legend = new QTableWidget(client::Channels, Columns, splitter);
    m_legend->setObjectName(QStringLiteral("legend"));
    m_legend->setHorizontalHeaderLabels({ tr("通道"), tr("当前"), tr("最低"), tr("最高"),
                                          QStringLiteral("A"), QStringLiteral("B") });
    m_legend->verticalHeader()->hide();
    // Rows as high as their text, so that all 20 fit beside the chart as the window
    // opens; a lower window scrolls them by the pixel, to the last.
    const int rowHeight = m_legend->fontMetrics().height() + 6;
    m_legend->verticalHeader()->setMinimumSectionSize(rowHeight);
    m_legend->verticalHeader()->setDefaultSectionSize(rowHeight);
    m_legend->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_legend->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_legend->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_legend->setSelectionMode(QAbstractItemView::NoSelection);
    for (int c = 0; c < client::Channels; ++c) {
        auto *item = new QTableWidgetItem(QStringLiteral("CH%1").arg(c + 1));
        // Neither editable nor selectable: a click in this cell can only change its tick.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        item->setForeground(TrendView::channelColour(c));
        item->setToolTip(tr("勾选以显示该通道"));
        m_legend->setItem(c, ChannelColumn, item);
        for (int col = CurrentColumn; col < Columns; ++col) {
            auto *cell = new QTableWidgetItem;
            cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_legend->setItem(c, col, cell);
        }
    }
    // Wide enough for the longest value a module holds.
    const int valueWidth
            = m_legend->fontMetrics().horizontalAdvance(QStringLiteral("-3276.8")) + 14;
    m_legend->setColumnWidth(ChannelColumn, valueWidth + 24);
    for (int col = CurrentColumn; col < Columns; ++col)
        m_legend->setColumnWidth(col, valueWidth);
    // The six columns take 6 * valueWidth + 24; the minimum leaves valueWidth + 6 beyond that, for
    // the frame and a scroll bar.
    m_legend->setMinimumWidth(valueWidth * (Columns + 1) + 30);
    splitter->addWidget(m_view);
    splitter->addWidget(m_legend);
    // Extra width goes to the chart, while the legend keeps its own.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    layout->addWidget(splitter, 1);

    m_markerInfo = new QLabel(central);
    m_markerInfo->setObjectName(QStringLiteral("markerInfo"));
    layout->addWidget(m_markerInfo);
    setCentralWidget(central);

    m_pollStatus = new QLabel(this);
    m_pollStatus->setObjectName(QStringLiteral("pollStatus"));
    m_counts = new QLabel(this);
    m_counts->setObjectName(QStringLiteral("pollCounts"));
    m_recordStatus = new QLabel(this);
    m_recordStatus->setObjectName(QStringLiteral("recordStatus"));
    statusBar()->addWidget(m_pollStatus, 1);
    statusBar()->addPermanentWidget(m_recordStatus);
    statusBar()->addPermanentWidget(m_counts);

    connect(m_start, &QPushButton::clicked, this, &WatchWindow::start);
    connect(m_stop, &QPushButton::clicked, this, &WatchWindow::stop);
    AddShortcut(this, QKeySequence(Qt::Key_F5), m_start, [this] { start(); });
    AddShortcut(this, QKeySequence(Qt::SHIFT | Qt::Key_F5), m_stop, [this] { stop(); });
    // Makes the same choice as the button's handler below; the two must be changed together.
    AddShortcut(this, QKeySequence(Qt::CTRL | Qt::Key_R), m_record,
                [this] { recording() ? stopRecording() : askRecording(); });
    AddShortcut(this, QKeySequence(Qt::CTRL | Qt::Key_E), png, [this] { askExportPng(); });
    connect(m_record, &QPushButton::clicked, this, [this] {
        if (recording())
            stopRecording();
        else
            askRecording();
    });
    connect(open, &QPushButton::clicked, this, &WatchWindow::askOpenCsv);
    connect(png, &QPushButton::clicked, this, &WatchWindow::askExportPng);
    connect(all, &QPushButton::clicked, m_view, &TrendView::showAll);
    connect(m_follow, &QCheckBox::toggled, m_view, &TrendView::setFollowing);
    // The box and the view set each other. This ends by itself, because setChecked() with the
    // state already shown emits no toggled signal.
    connect(m_view, &TrendView::followingChanged, m_follow, &QCheckBox::setChecked);
    connect(m_markers, &QCheckBox::toggled, m_view, &TrendView::setMarkerMode);
    connect(m_view, &TrendView::markersChanged, this, &WatchWindow::updateMarkers);
    // Runs for typed values and for setInterval() alike. The pacer takes microseconds and the
    // chart milliseconds: 1 s gives 1000000 and a span of 300000, and 0.2 s gives 200000 and a
    // span of 60000, which is just the floor.
    connect(m_interval, &QDoubleSpinBox::valueChanged, this, [this](double seconds) {
        m_pacer->setInterval(std::llround(seconds * 1e6));
        // About 300 polls across the chart while following.
        m_view->setFollowSpan(std::max<qint64>(60000, qint64(seconds * 1000 * 300)));
    });
    // Texts and colours raise this signal as well, hence the column check. When updateLegend()
    // recolours a channel cell, the handler merely passes on the tick it already has. Connected
    // after the rows are filled, so the initial ticks do not come through here.
    connect(m_legend, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (item->column() == ChannelColumn)
            m_view->setChannelShown(item->row(), item->checkState() == Qt::Checked);
    });
}

client::LineSettings WatchWindow::settings() const
{
    return m_line->settings();
}

void WatchWindow::setSettings(const client::LineSettings &s)
{
    // The main window's other ports, to choose from.
    m_line->listPorts(MainFields::Ports(m_mainWindow));
    // After the list, so that the chosen port is set with the entries already in place.
    m_line->setSettings(s);
}

double WatchWindow::interval() const
{
    return m_interval->value();
}

void WatchWindow::setInterval(double seconds)
{
    m_interval->setValue(std::clamp(seconds, MinInterval, MaxInterval));
    // valueChanged fires only on a real change, so the pacer is told here too. Reading the field
    // back gives the value as rounded to one decimal: 1.04 becomes 1.0.
    m_pacer->setInterval(std::llround(m_interval->value() * 1e6));
}

// Opens no port itself: it prepares the state and starts the pacer, whose first call of poll()
// finds the client closed and opens it. A second start while polling returns at once and leaves
// data and port alone.
void WatchWindow::start()
{
    if (polling())
        return;
    if (m_fromFile) {
        // A recording looked at is replaced by the live polls.
        m_data.clear();
        m_fromFile = false;
        m_view->setFollowing(true);
        m_view->dataChanged();
    }
    // The settings in the fields now; the first poll opens the port. They are
    // the ones the window opens with next time.
    m_line->remember();
    // poll() opens only a closed client, so one left open would go on with its earlier settings.
    m_client->close();
    // Permission for one open: the first poll uses it up, so that later reopens do not take the
    // port back from another window.
    m_mayTakePort = true;
    client::PollPacer::Plan plan;
    plan.intervalUs = std::llround(interval() * 1e6);
    plan.firstWithinStart = true;
    m_pacer->start(plan);
    updateRunning();
}

void WatchWindow::stop()
{
    // The pacer stops before the requests are cancelled: their callbacks then find polling() false
    // and leave without adding a row. Closing last frees the port for other windows.
    m_pacer->stop();
    m_client->cancelAll();
    m_client->close();
    updateRunning();
}

bool WatchWindow::polling() const
{
    // The pacer alone holds this state, so there is no flag to keep in step with it.
    return m_pacer->running();
}

void WatchWindow::updateRunning()
{
    // The connection fields are locked while polling because poll() reads them again at each
    // reopen and liveInfo() describes the module from them. The interval field stays usable, as
    // its changes go straight to the pacer.
    const bool on = polling();
    m_start->setEnabled(!on);
    m_stop->setEnabled(on);
    m_line->setFieldsEnabled(!on);
}

void WatchWindow::poll()
{
    // Taken before the request, so that the row carries the time the poll began and not the time
    // its answer came.
    const QDateTime time = QDateTime::currentDateTime();
    if (!m_client->isOpen()) {
        // Another window holds the port: it is that window's now (the client's
        // word of it may still be on its way).
        // Start takes it from them; a reopen does not.
        const void *owner = PortOwnership::OwnerOf(client::ResolveDevice(settings().port));
        // The exchange runs only when another owner is found. After Start it yields true and the
        // open goes ahead; at a later reopen it yields false and the polling stops.
        if (owner && owner != m_client && !std::exchange(m_mayTakePort, false)) {
            portTaken();
            m_pacer->portMissing(client::Error(client::ErrorKind::PortBusy));
            return;
        }
        // A port that went away is tried again at the reopen pace.
        m_mayTakePort = false;
        const client::Error opened = m_client->open(settings());
        if (!opened.ok()) {
            // A failed open is a poll too: it goes through pollDone() as a miss, so that the chart
            // and the recording show the time without an answer.
            pollDone(time, client::Result<client::Temperatures>(opened));
            m_pacer->portMissing(opened);
            return;
        }
        learnHardwareId();
    }
    m_busy = true;
    // The answer may come when the window is gone. The guarded pointer is null by then, and the
    // callback leaves without touching a member.
    QPointer<WatchWindow> self(this);
    m_client->readTemperatures([self, time](client::Result<client::Temperatures> result) {
        if (!self)
            return;
        self->m_busy = false;
        // Stopped meanwhile (by the user, or another window took the port).
        if (result.error.kind == client::ErrorKind::Cancelled || !self->polling()) {
            // The result is dropped and makes no row, but the pacer must still hear that the poll
            // ended, as it does on the other ways out below.
            self->m_pacer->polled();
            return;
        }
        if (result.error.kind == client::ErrorKind::PortBusy) {
            self->portTaken();
            self->m_pacer->polled();
            return;
        }
        // A link that did not connect is opened again by the next poll, which
        // then learns which module answers there.
        const bool lost = result.error.isPortError();
        if (lost)
            self->m_client->close();
        self->pollDone(time, result);
        self->m_pacer->polled(lost);
    });
}

// Built anew from the fields at each call. The hardware id, which is not in the fields, is carried
// over from m_info only when station and port both match: with the id known for station 1,
// changing the field to station 2 leaves it out.
client::RecordingInfo WatchWindow::liveInfo() const
{
    client::RecordingInfo info = client::InfoOf(settings());
    if (info.station == m_info.station && info.port == m_info.port)
        info.hardwareId = m_info.hardwareId;
    return info;
}

// Once per opening: the recording and the PNG say which module it is.
void WatchWindow::learnHardwareId()
{
    // The same module at the same link keeps its id until it says another: a
    // drop and a reopen change nothing in the recording.
    m_info = liveInfo();
    m_recorder->setInfo(m_info);
    QPointer<WatchWindow> self(this);
    // Remembers which link was asked. If m_info has changed by the time the answer comes, the id
    // may belong to another module and is dropped.
    const client::RecordingInfo asked = m_info;
    m_client->read(client::Item::HardwareId, 0, [self, asked](client::Result<quint16> id) {
        if (!self || !id.ok() || !(self->m_info == asked))
            return;
        self->m_info.hardwareId = id.value;
        self->m_recorder->setInfo(self->m_info);
    });
}

// A failed open and a finished read both end here and become one WatchRow, so that tally, chart
// and recording work from the same record. The status text then takes the first case that fits: no
// answer, an answer with failed sensors, or all well.
void WatchWindow::pollDone(const QDateTime &time,
                           const client::Result<client::Temperatures> &result)
{
    const client::WatchRow row(time,
                               result.ok() ? client::PollOutcome::answered(result.value)
                                           : client::PollOutcome::missed(result.error));
    m_lastError = result.error;
    m_tally.add(row);
    const QString clock = time.toString(QStringLiteral("HH:mm:ss"));
    QStringList failed;
    for (int c : row.failedChannels())
        failed << QString::number(c);
    if (!result.ok())
        setLastPoll(tr("%1 %2").arg(clock, result.error.message()), false);
    else if (!failed.isEmpty())
        setLastPoll(tr("%1 已读取，但通道 %2 的传感器故障").arg(clock, failed.join(tr("、"))),
                    false);
    else
        setLastPoll(tr("%1 轮询正常").arg(clock), true);
    take(row);
}

// Order matters here: the data are appended before the view, the legend and the markers are
// refreshed from them, and the polled signal goes out last, when its receivers find the window up
// to date.
void WatchWindow::take(const client::WatchRow &row)
{
    // A missed poll is appended as well, so that the gap has its place in time.
    m_data.append(row.time.toMSecsSinceEpoch(), row.values, row.isAnswered());
    noteMiss(row);
    if (m_recorder->isOpen()) {
        const client::Error written = m_recorder->append(row);
        if (!written.ok()) {
            // The recording stops; the polling and the chart go on.
            m_recorder->close();
            // Shown as stopped before the signal and the message go out, so that whoever they
            // reach finds recording() false and the button ready to start again.
            updateStatus();
            emit recordingStopped(written);
            if (m_dialogs.tell)
                m_dialogs.tell(this, tr("记录已停止：%1").arg(written.message()),
                               QMessageBox::Warning);
        }
    }
    m_view->dataChanged();
    updateLegend();
    updateStatus();
    updateMarkers();
    emit polled(row);
}

// Only a port taken over ends the polling. Any other loss changes the text and leaves the pacer
// running, so that a later poll can open the port again.
void WatchWindow::onPortLost(const client::Error &error)
{
    if (error.kind == client::ErrorKind::PortBusy)
        portTaken();
    else
        setLastPoll(error.message(), false);
}

// Another window of the tool opened the port: it is that window's now.
void WatchWindow::portTaken()
{
    // Reached from poll(), from its answer and from the client's signal, so it may run when
    // polling has already ended; stop() allows for that.
    stop();
    setLastPoll(tr("串口已由其他窗口打开，轮询已停止"), false);
}

void WatchWindow::setLastPoll(const QString &text, bool)
{
    m_lastPoll = text;
    m_pollStatus->setText(text);
}

QString WatchWindow::lastPollText() const
{
    return m_lastPoll;
}

void WatchWindow::updateStatus()
{
    m_counts->setText(
            tr("轮询 %1 次，未答 %2 次").arg(QString::number(m_tally.polls), QString::number(m_tally.misses)));
    // The file name, the row count, the button's text and the rotation box all follow the
    // recorder's state, so this has to be called after each open, close and row. The rotation is
    // handed over at opening and is locked until the close.
    if (m_recorder->isOpen())
        m_recordStatus->setText(tr("记录到 %1：%2 行")
                                        .arg(QFileInfo(m_recorder->currentPath()).fileName(),
                                             QString::number(m_recorder->rowsWritten())));
    else
        m_recordStatus->setText(tr("未记录"));
    m_record->setText(m_recorder->isOpen() ? tr("停止记录") : tr("开始记录…"));
    m_rotation->setEnabled(!m_recorder->isOpen());
}

void WatchWindow::updateLegend()
{
    const QColor failed(255, 205, 205);
    const QColor failedSpan(255, 230, 190);
    for (int c = 0; c < client::Channels; ++c) {
        const TrendData::Stats s = m_data.stats(c);
        // currentFailed looks past missed polls, so a failed sensor stays marked while the module
        // gives no answer. If the sensor was well, a missed poll leaves the cell blank.
        const bool marked = s.currentFailed;
        QTableWidgetItem *current = m_legend->item(c, CurrentColumn);
        current->setText(marked ? tr("错误") : degrees(s.current));
        current->setToolTip(marked ? tr("传感器故障") : QString());
        // The plain brush also takes away the colour of a failure that is over. This must come
        // before the minimum and maximum cells below, which may be coloured again.
        for (int col = ChannelColumn; col < Columns; ++col)
            m_legend->item(c, col)->setBackground(marked ? QBrush(failed) : QBrush());
        // Lowest and highest say nothing of the time the sensor was failed: marked.
        const QString span = s.failedPolls == 0
                ? QString()
                : tr("传感器在 %1 至 %2 之间故障（%3 次轮询），"
                     "最低和最高值不含这段时间")
                          .arg(clock(s.firstFailed), clock(s.lastFailed),
                               QString::number(s.failedPolls));
        // Both extremes leave out failed polls, and a star, a tooltip and a colour say so for as
        // long as one failed poll is held. In a row whose sensor is failed now, the row's own
        // colour wins.
        for (const auto &[col, value] :
             { std::pair(MinColumn, s.min), std::pair(MaxColumn, s.max) }) {
            QTableWidgetItem *item = m_legend->item(c, col);
            item->setText(degrees(value) + (span.isEmpty() ? QString() : QStringLiteral(" *")));
            item->setToolTip(span);
            if (!span.isEmpty() && !marked)
                item->setBackground(failedSpan);
        }
    }
}

// The poll a marker at msecs stands on: one within half a poll's spacing of it,
// else -1 (before the first poll, after the last, in a gap).
int WatchWindow::pollAt(qint64 msecs) const
{
    const int i = m_data.nearest(msecs);
    if (i < 0)
        return -1;
    // Live polls are spaced by the interval field, a file's by the middle spacing from showFile().
    // Doubling the distance avoids halving an odd number: at 1000 ms, a marker 500 ms off is
    // accepted and one 501 ms off is not. A file with a single poll has spacing 0 and needs an
    // exact hit.
    const qint64 spacing = m_fromFile ? m_fileSpacingMs : std::llround(interval() * 1000);
    return std::abs(m_data.time(i) - msecs) * 2 <= spacing ? i : -1;
}

void WatchWindow::updateMarkers()
{
    for (int m = 0; m < 2; ++m) {
        const std::optional<qint64> at = m_view->marker(m);
        // An unset marker and one away from the polls both give -1 and clear the whole column; on
        // a poll that is held, a gap blanks only the cell of its channel.
        const int i = at ? pollAt(*at) : -1;
        for (int c = 0; c < client::Channels; ++c)
            m_legend->item(c, AColumn + m)
                    ->setText(i >= 0 ? degrees(m_data.value(c, i)) : QString());
    }
    m_markerInfo->setText(markerText());
}

QString WatchWindow::markerText() const
{
    const std::optional<qint64> a = m_view->marker(0), b = m_view->marker(1);
    if (!a && !b)
        return {};
    // A marker with no poll near it keeps its time and gets a note, which explains its empty
    // column in the legend.
    const auto at = [this](const char *name, qint64 msecs) {
        QString text = QStringLiteral("%1 %2").arg(QLatin1String(name), clock(msecs));
        if (pollAt(msecs) < 0)
            text += QLatin1Char(' ') + tr("（此处无轮询）");
        return text;
    };
    QString text;
    if (a)
        text += at("A", *a);
    if (b)
        text += QStringLiteral("   ") + at("B", *b);
    // The sign is kept: A at 1000 ms and B at 3500 ms give 2.5, and the two the other way round
    // give -2.5.
    if (a && b)
        text += QStringLiteral("   ")
                + tr("B − A = %1 秒").arg(double(*b - *a) / 1000.0, 0, 'f', 1);
    return text;
}

void WatchWindow::setChannelShown(int channel, bool shown)
{
    // Goes through the tick, whose change signal tells the view; calling the view directly would
    // leave tick and chart at odds.
    m_legend->item(channel, ChannelColumn)->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
}

client::Error WatchWindow::startRecording(const QString &path, client::Rotation rotation)
{
    // Takes liveInfo() and not m_info, which may still describe a file or an earlier link. If
    // station and port match, the known hardware id comes along.
    const client::Error opened = m_recorder->open(path, rotation, {}, liveInfo());
    updateStatus();
    // The error is shown here and also returned, so a caller need not show it again.
    if (!opened.ok() && m_dialogs.tell)
        m_dialogs.tell(this, tr("无法记录：%1").arg(opened.message()), QMessageBox::Warning);
    return opened;
}

void WatchWindow::stopRecording()
{
    m_recorder->close();
    updateStatus();
}

bool WatchWindow::recording() const
{
    return m_recorder->isOpen();
}

void WatchWindow::askRecording()
{
    // Without a file dialog there is no way to ask, and the request ends quietly. An empty path
    // below means that no file was chosen.
    if (!m_dialogs.saveFile)
        return;
    const QString path = m_dialogs.saveFile(this, tr("记录到 CSV 文件"), tr("CSV 文件 (*.csv)"),
                                            proposedName(QStringLiteral("csv")));
    if (!path.isEmpty())
        startRecording(path, client::Rotation(m_rotation->currentData().toInt()));
}

// Reads into a local TrendData and changes the window only when nothing can refuse any more: a bad
// file, a cancelled choice or an unknown module leaves the chart as it was. A recording of one
// module is read once. A line's recording takes two passes, the first for its modules and the
// second for the rows of the chosen one.
client::Error WatchWindow::openCsv(const QString &path)
{
    const auto refused = [&](const client::Error &e) {
        if (m_dialogs.tell)
            m_dialogs.tell(this, tr("无法打开 %1：%2").arg(path, e.message()),
                           QMessageBox::Warning);
        return e;
    };
    // Straight into the chart's polls, row by row, at any size of file.
    TrendData data(m_data.maxPolls());
    int station = -1;
    // The rows meet the same limit as live polls: append() drops the oldest when data is full, so
    // a longer file leaves its latest polls.
    const client::RecordingRowFn take = [&](const client::RecordingRow &row) {
        if (row.reopened)
            return; // no poll
        data.append(row.msecs, row.values, row.isAnswered());
        station = row.station;
    };
    // A line's recording gives no rows yet, only its modules.
    client::RecordingReadOptions options;
    options.modules = QStringList();
    client::Result<client::RecordingSummary> read = client::ReadRecording(path, take, options);
    if (!read.ok())
        return refused(read.error);
    client::RecordingInfo info = read.value.info;
    // A line's recording: the window shows one module of it.
    if (info.line) {
        QStringList modules;
        for (const client::RecordingModule &m : read.value.modules)
            modules << m.name;
        QString module = modules.value(0);
        // Asked only when there is a choice; with one module, or no means of asking, the first is
        // taken. The answer is free text, so it is trimmed and then checked against the list.
        if (modules.size() > 1 && m_dialogs.askText) {
            const std::optional<QString> chosen = m_dialogs.askText(
                    this, tr("这是线路的记录，含模块 %1。显示哪个模块？")
                                  .arg(modules.join(tr("、"))),
                    module);
            // Leaving the question is no failure: the caller gets Cancelled and no message is
            // shown.
            if (!chosen)
                return client::Error(client::ErrorKind::Cancelled);
            module = chosen->trimmed();
        }
        if (!modules.contains(module)) {
            const client::Error e(client::ErrorKind::BadInput,
                                  tr("记录中没有模块“%1”").arg(module));
            if (m_dialogs.tell)
                m_dialogs.tell(this, e.detail, QMessageBox::Warning);
            return e;
        }
        options.modules = QStringList { module };
        read = client::ReadRecording(path, take, options);
        if (!read.ok())
            return refused(read.error);
        // As a recording of that module, at its station.
        info = read.value.info;
        info.line = false;
        info.tags.clear();
        // Each row overwrites station, so this is the last row's; it is still -1 if no poll was
        // read, and the info then keeps its own.
        if (station >= 0)
            info.station = station;
    }
    // Live polls, a recording or their history are never given up for a look at
    // a file: it opens in a window of its own.
    WatchWindow *target = this;
    // A window that already shows a file is used again, since that file can be read anew.
    // Otherwise the new window is a child of this one, deletes itself on closing and is tracked by
    // a guarded pointer.
    if (polling() || recording() || (!m_fromFile && m_data.size() > 0)) {
        target = new WatchWindow(nullptr, m_dialogs, this);
        target->setAttribute(Qt::WA_DeleteOnClose);
        // Set before showFile(), which looks at it to title the window and lock its controls.
        target->m_fileView = true;
        m_fileViews << target;
    }
    // Its export reads the file again, with every row's own status.
    target->m_sheetSource = path;
    // For a recording of one module the list is still empty, so no module is named.
    target->m_sheetModule
            = options.modules->isEmpty() ? std::nullopt : std::optional(options.modules->first());
    // data is moved away here and must not be used afterwards. A new window is shown only once it
    // is filled.
    target->showFile(path, read.value, info, std::move(data));
    if (target != this)
        target->show();
    return {};
}

QList<WatchWindow *> WatchWindow::fileViews() const
{
    QList<WatchWindow *> views;
    // The entry of a window that was closed and deleted has turned null and is passed over.
    for (const QPointer<WatchWindow> &view : m_fileViews)
        if (view)
            views << view;
    return views;
}

void WatchWindow::showFile(const QString &path, const client::RecordingSummary &file,
                           const client::RecordingInfo &info, TrendData &&data)
{
    // Comes before the data are swapped, so that no live row lands among the file's. It also
    // enables controls through updateRunning(), so the locking at the end must stay after it.
    stop();
    m_data = std::move(data);
    // The file's own pace, for the markers: the middle of its polls' spacings.
    std::vector<qint64> gaps;
    for (int i = 1; i < m_data.size(); ++i)
        gaps.push_back(m_data.time(i) - m_data.time(i - 1));
    // Orders the spacings only as far as the middle one. Spacings of 1000, 1000 and 60000 ms give
    // 1000, so one long pause does not widen the reach of the markers; of an even number the upper
    // middle is taken. With fewer than two polls there are no spacings and the result is 0.
    std::nth_element(gaps.begin(), gaps.begin() + qsizetype(gaps.size() / 2), gaps.end());
    m_fileSpacingMs = gaps.empty() ? 0 : gaps[gaps.size() / 2];
    m_fromFile = true;
    // exportImage() uses this in place of liveInfo() while m_fromFile is set.
    m_info = info;
    // Markers placed on the earlier data would stand at times that this file need not cover.
    m_view->setMarker(0, std::nullopt);
    m_view->setMarker(1, std::nullopt);
    m_view->dataChanged();
    m_view->showAll();
    updateLegend();
    setLastPoll(tr("%1：%2 行").arg(QFileInfo(path).fileName(), QString::number(file.rows))
                        + (file.skippedLines ? tr("，%1 行无法读取").arg(file.skippedLines)
                                             : QString()),
                true);
    if (m_fileView) {
        // A window of its own: it shows the file and takes no port.
        setWindowTitle(tr("TQM2410 记录 %1").arg(QFileInfo(path).fileName()));
        for (QWidget *w :
             std::initializer_list<QWidget *> { m_start, m_stop, m_record, m_rotation, m_interval })
            w->setEnabled(false);
        m_line->setFieldsEnabled(false);
        m_recordStatus->setText(tr("显示文件，不记录"));
    }
}

void WatchWindow::askOpenCsv()
{
    if (!m_dialogs.openFile)
        return;
    const QString path = m_dialogs.openFile(this, tr("打开记录"), tr("CSV 文件 (*.csv)"));
    if (!path.isEmpty())
        openCsv(path);
}

// The port's own name (COM3, ttyUSB0) and station, and when: "COM3-station1-20261231-0815.csv".
QString WatchWindow::proposedName(const QString &suffix) const
{
    const client::LineSettings s = settings();
    // fileName() keeps the last part of a port's path, so /dev/ttyUSB0 gives ttyUSB0 and no slash
    // gets into the proposed name.
    return FileNameOf({ QFileInfo(s.port).fileName(), QStringLiteral("station%1").arg(s.address),
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm")) },
                      suffix);
}

QImage WatchWindow::exportImage() const
{
    // A file's image names the module the file was recorded from, whatever the connection fields
    // say; live polls are described from those fields.
    return TrendImage(*m_view, m_fromFile ? m_info : liveInfo());
}

bool WatchWindow::exportPng(const QString &path)
{
    return ExportTrendPng(this, m_dialogs, exportImage(), path);
}

void WatchWindow::askExportPng()
{
    // The image is handed over as a function, so that it is not drawn before the call.
    AskExportTrendPng(this, m_dialogs, proposedName(QStringLiteral("png")),
                      [this] { return exportImage(); });
}

void WatchWindow::closeEvent(QCloseEvent *event)
{
    // Polling ends first, so that no row arrives for a recording that is being closed. The close
    // is accepted without a question.
    stop();
    stopRecording();
    event->accept();
}
