// Implements windows/module/ModuleWindow.h: the module window.
#include "windows/module/ModuleWindow.h"

#include "client/base/SafeFile.h"
#include "client/link/Link.h"
#include "client/link/PortList.h"
#include "client/module/AfterRestart.h"
#include "client/records/Report.h"
#include "serial/PortMap.h"
#include "windows/shared/CalibrationDialog.h"
#include "windows/shared/ConnectionBar.h"
#include "windows/shared/LineChoices.h"
#include "windows/shared/MainFields.h"
#include "windows/shared/ReportNames.h"
#include "windows/shared/ScreenFit.h"
#include "windows/shared/Shortcuts.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

using client::Item;

// Shared by the callbacks of one writeChanges run through a shared_ptr, so it lives until the last
// of them has gone. pending counts down to zero, and problems keeps the error texts in the order
// the answers arrive.
struct ModuleWindow::Batch
{
    int pending = 0;
    QStringList problems;
    std::function<void(const Batch &)> done;
};

// Builds the window once: the boxes and buttons go into one scrolled column, then the grid and
// client signals are connected, and refreshAll fills the cells from a grid that has read nothing
// yet. No port is opened here.
ModuleWindow::ModuleWindow(QWidget *mainWindow, Dialogs dialogs, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_mainWindow(mainWindow)
    , m_dialogs(std::move(dialogs))
    , m_client(std::make_unique<client::ModuleClient>())
{
    setObjectName(QStringLiteral("ModuleWindow"));
    setWindowTitle(tr("模块配置"));

    // The connection to the module, held from 连接 (or the first operation)
    // until 断开 or the window closes.
    auto *line = new QGroupBox(tr("连接"), this);
    auto *lineLayout = new QHBoxLayout(line);
    m_line = new ConnectionBar(QStringLiteral("Module"), line);
    m_connect = new QPushButton(tr("连接"), line);
    m_connect->setObjectName(QStringLiteral("connect"));
    // The choice depends on the client's state at the moment of the click, not on the button's
    // text, so a port that was lost in between is opened again rather than closed.
    connect(m_connect, &QPushButton::clicked, this, [this] {
        if (m_client->isOpen())
            disconnectPort();
        else
            connectPort();
    });
    lineLayout->addWidget(m_line, 1);
    lineLayout->addWidget(m_connect);

    // The module's own settings, hardware id and device temperature.
    auto *module = new QGroupBox(tr("模块设置"), this);
    auto *moduleLayout = new QVBoxLayout(module);
    // The grid makes both tables as children of this window. Adding them to the layouts below
    // moves them into the module box and the scrolled content.
    m_grid = new ModuleGrid(this);
    auto *idLine = new QHBoxLayout;
    m_hardwareId = new QLabel(module);
    m_hardwareId->setObjectName(QStringLiteral("hardwareId"));
    m_deviceTemperature = new QLabel(module);
    m_deviceTemperature->setObjectName(QStringLiteral("deviceTemperature"));
    idLine->addWidget(new QLabel(tr("硬件编号："), module));
    idLine->addWidget(m_hardwareId);
    idLine->addSpacing(24);
    idLine->addWidget(new QLabel(tr("设备温度："), module));
    idLine->addWidget(m_deviceTemperature);
    idLine->addStretch();
    moduleLayout->addWidget(m_grid->settingsTable());
    moduleLayout->addLayout(idLine);

    auto *buttons = new QHBoxLayout;
    // Each button made here also goes into m_actions, the list that setBusy disables. A button
    // added in another way would stay clickable during an operation.
    auto addAction = [&](const char *name, const QString &text, void (ModuleWindow::*slot)()) {
        auto *button = new QPushButton(text, this);
        button->setObjectName(QLatin1String(name));
        connect(button, &QPushButton::clicked, this, slot);
        buttons->addWidget(button);
        m_actions.append(button);
    };
    addAction("readAll", tr("读取全部"), &ModuleWindow::readAll);
    addAction("writeChanges", tr("写入修改"), &ModuleWindow::writeChanges);
    addAction("backup", tr("备份…"), &ModuleWindow::backup);
    addAction("compare", tr("与文件比较…"), &ModuleWindow::compareWithFile);
    addAction("restore", tr("恢复…"), &ModuleWindow::restore);
    addAction("report", tr("调试报告…"), &ModuleWindow::report);
    addAction("restart", tr("重启模块"), &ModuleWindow::restartModule);
    addAction("calibrate", tr("校准…"), &ModuleWindow::openCalibration);
    // m_actions.first() is the readAll button because it was added first. Another button put ahead
    // of it would take its place in this call.
    AddShortcut(this, QKeySequence(Qt::Key_F5), m_actions.first(), [this] { readAll(); });

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // Everything scrolls where the screen is smaller than the window needs.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *layout = new QVBoxLayout(content);
    layout->addWidget(line);
    layout->addWidget(module);
    layout->addWidget(m_grid->channelTable(), 1);
    layout->addLayout(buttons);
    layout->addWidget(m_status);
    scroll->setWidget(content);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    // The table keeps room for eight rows, for example 240 pixels at a section size of 30. On a
    // small screen the outer scroll area then takes over instead of squeezing the grid to nothing.
    m_grid->channelTable()->setMinimumHeight(
            8 * m_grid->channelTable()->verticalHeader()->defaultSectionSize());
    resize(FittedSize(this, QSize(820, 760)));

    connect(m_grid, &ModuleGrid::edited, this,
            [this](int unwritten) { setStatus(tr("%1 处修改尚未写入。").arg(unwritten)); });
    connect(m_grid, &ModuleGrid::editRejected, this, [this](const QString &problem) {
        setStatus(problem);
        m_dialogs.tell(this, problem, QMessageBox::Warning);
    });
    // The client may report a lost port at any time, also while it is being destroyed, hence the
    // test of m_dying before any widget is touched.
    connect(m_client.get(), &client::ModuleClient::portLost, this, [this](const client::Error &e) {
        if (m_dying)
            return;
        setStatus(e.message());
        updateConnection();
    });
    refreshAll();
}

ModuleWindow::~ModuleWindow()
{
    // Callbacks that the client still owes run while it goes; they must not
    // reach a window half taken down.
    m_dying = true;
    // Reset in the destructor's body, while m_dying and the other members that the callbacks look
    // at still exist.
    m_client.reset();
}

// --- Target -------------------------------------------------------------------

client::LineSettings ModuleWindow::target() const
{
    return m_line->settings();
}

// Returns false only when the user keeps unwritten edits; the target is then unchanged. It returns
// true both when the new target is set and when it equals the present one. An open port is not
// touched here: ensureOpen compares it with the target at the next operation.
bool ModuleWindow::setTarget(const client::LineSettings &settings)
{
    client::LineSettings wanted = settings;
    // An address outside 1 to 247 means the current station is kept. With address 0 and the line
    // otherwise the same, the comparison below finds no change and nobody is asked anything.
    if (wanted.address < 1 || wanted.address > 247)
        wanted.address = target().address;
    const client::LineSettings now = target();
    // Timeout and retries are not compared. A difference in those alone counts as the same module,
    // so its values and edits stay shown.
    if (wanted.port == now.port && wanted.baud == now.baud && wanted.parity == now.parity
        && wanted.stopBits == now.stopBits && wanted.address == now.address)
        return true;
    if (!askToDropChanges())
        return false;
    // Set only after the user has agreed to lose the edits, and before the status line, which
    // describes the new target.
    m_line->setSettings(wanted);
    // What was shown came from another module.
    clearModuleValues();
    setStatus(tr("目标：%1").arg(describe(target())));
    return true;
}

// Does nothing without a main window. If the user refuses to drop edits, setTarget leaves the
// present target in place, so its answer is not needed here.
void ModuleWindow::takeMainFields()
{
    if (m_mainWindow)
        setTarget(MainFields::Read(m_mainWindow));
}

// For a serial port the result of ensureOpen is final. For a network link it only says that
// connecting has begun, and whenReady brings the outcome. The window is not marked busy during
// that wait.
void ModuleWindow::connectPort()
{
    if (m_busy)
        return;
    const client::Error opened = ensureOpen();
    // Both a failed opening of either kind and a serial port that opened end here. Only a network
    // link that has started to connect goes on.
    if (!opened.ok() || !client::IsNetworkLink(target().port)) {
        setStatus(opened.ok() ? tr("已连接：%1").arg(describe(target())) : opened.message());
        return;
    }
    // A link connects from the event loop: said once it has, or why not.
    setStatus(tr("正在连接 %1…").arg(describe(target())));
    // The answer may come after the window is gone, which empties the pointer. While the
    // destructor's body runs the pointer is still set, so the callback tests m_dying as well.
    const QPointer<ModuleWindow> self(this);
    m_client->whenReady([self](client::Result<client::Done> r) {
        if (!self || self->m_dying)
            return;
        if (!r.ok())
            self->m_client->close(); // 连接 tries again
        self->setStatus(r.ok() ? tr("已连接：%1").arg(self->describe(self->target()))
                               : r.error.message());
        self->updateConnection();
    });
}

void ModuleWindow::disconnectPort()
{
    if (m_busy)
        return;
    // Requests are cancelled before the port goes. The status is set last, so it replaces any text
    // that a callback running during these steps has put there.
    m_client->cancelAll();
    m_client->close();
    updateConnection();
    setStatus(tr("已断开，串口已释放。"));
}

// Takes the button's text from the client and its enabled state from m_busy, so it has to be
// called after either changes.
void ModuleWindow::updateConnection()
{
    const bool open = m_client->isOpen();
    m_connect->setText(open ? tr("断开") : tr("连接"));
    m_connect->setEnabled(!m_busy);
}

QString ModuleWindow::describe(const client::LineSettings &s) const
{
    return ConnectionText(s);
}

// Makes the client ready for the current target and returns an error that is ok() on success. A
// missing port name is refused before an already open port is touched.
client::Error ModuleWindow::ensureOpen()
{
    const client::LineSettings wanted = target();
    if (wanted.port.isEmpty())
        return client::Error(client::ErrorKind::PortNotFound, tr("没有选择串口"));
    if (m_client->isOpen()) {
        client::LineSettings open = m_client->settings();
        // Address, timeout and retries are copied over so that they cannot make the comparison
        // fail. A port open for station 1 thus serves station 2 through setAddress without
        // reopening, while a change from 9600 to 19200 closes and opens it again.
        open.address = wanted.address;
        open.timeoutMs = wanted.timeoutMs;
        open.retries = wanted.retries;
        if (open == wanted) {
            m_client->setAddress(wanted.address);
            m_line->remember();
            return {};
        }
        m_client->close();
    }
    const client::Error opened = m_client->open(wanted);
    // The settings that reached the port are the ones this window opens with next.
    if (opened.ok())
        m_line->remember();
    // Needed after a failure too: the previous port may have been closed just above, and the
    // button must not go on offering to disconnect.
    updateConnection();
    return opened;
}

// --- Cells ----------------------------------------------------------------------

bool ModuleWindow::hasUnwrittenChanges() const
{
    return m_grid->unwrittenCount() > 0;
}

void ModuleWindow::refreshAll()
{
    m_grid->refreshAll();
    const std::optional<client::ModuleConfig> &config = m_grid->config();
    m_hardwareId->setText(config ? QString::number(config->hardwareId) : QString());
}

void ModuleWindow::clearModuleValues()
{
    m_grid->clear();
    // The device temperature comes from a separate read and is not part of the config, so
    // refreshAll would leave the old text standing. The hardware id does follow the config and
    // goes blank there.
    m_deviceTemperature->clear();
    refreshAll();
}

// Keep::Nothing discards edits without asking, so a caller must have settled them before: readAll
// asks first, and restartModule drops them after its question.
void ModuleWindow::setModuleConfig(const client::ModuleConfig &config, Keep keep)
{
    m_grid->setConfig(config, keep);
    refreshAll();
}

void ModuleWindow::setReadings(const std::optional<client::Temperatures> &readings)
{
    m_grid->setReadings(readings);
}

void ModuleWindow::markDifferences(const QList<client::Difference> &differences)
{
    m_grid->markDifferences(differences);
}

// --- Operations -------------------------------------------------------------------

void ModuleWindow::setBusy(bool busy)
{
    // Set before updateConnection, which reads it to enable or disable the connect button. The
    // operations test the same flag before they start, so two never share the client.
    m_busy = busy;
    m_grid->setBusy(busy);
    for (QPushButton *b : m_actions)
        b->setEnabled(!busy);
    m_line->setFieldsEnabled(!busy);
    updateConnection();
}

void ModuleWindow::setStatus(const QString &text)
{
    m_status->setText(text);
}

QString ModuleWindow::statusText() const
{
    return m_status->text();
}

// The common end of an operation that called setBusy(true): a path that misses it leaves the
// buttons disabled. The signal comes last, so a receiver finds the final status and may start the
// next operation at once.
void ModuleWindow::finish(const QString &status)
{
    setBusy(false);
    setStatus(status);
    emit operationFinished();
}

// On true there are no unwritten edits left: either there were none, or the user agreed and they
// are already dropped. Call it last among the checks, since a later refusal would not bring them
// back.
bool ModuleWindow::askToDropChanges()
{
    if (!hasUnwrittenChanges())
        return true;
    const int pending = m_grid->unwrittenCount();
    if (!m_dialogs.confirm(this, tr("有 %1 处修改尚未写入模块，放弃这些修改吗？").arg(pending)))
        return false;
    dropChanges();
    return true;
}

void ModuleWindow::dropChanges()
{
    m_grid->dropChanges();
}

// Queues two reads, config and then temperatures, and calls done once with both. The caller must
// already be busy, and done and failed must each lead to finish. Without failed, errors are
// handled here: a failed config clears the window, while failed temperatures still leave the
// config shown.
void ModuleWindow::readModule(
        std::function<void(const client::ModuleConfig &, const client::Temperatures &)> done,
        std::function<void(const client::Error &)> failed)
{
    // Remembered before failed gets its default, after which it would always be set and the two
    // cases could no longer be told apart.
    const bool ownFailure = bool(failed);
    if (!failed) {
        failed = [this](const client::Error &e) {
            // Nothing shown may be taken for what the module holds now.
            clearModuleValues();
            // A link that did not connect is not shown as connected.
            if (e.isPortError())
                m_client->close();
            finish(e.message());
        };
    }
    // A failed opening goes straight to finish, also when the caller passed its own failed, so
    // such a caller gets neither callback.
    const client::Error opened = ensureOpen();
    if (!opened.ok()) {
        finish(opened.message());
        return;
    }
    // Carries the config from the first callback to the second. While it is empty, the second
    // callback knows that the first one failed.
    auto config = std::make_shared<std::optional<client::ModuleConfig>>();
    m_client->readConfig([this, config, failed](client::Result<client::ModuleConfig> r) {
        if (m_dying)
            return;
        if (r.ok()) {
            *config = r.value;
            return;
        }
        // The temperature read still waiting is of no use now. If its callback runs all the same,
        // it finds no config and returns, so the failure is reported once.
        m_client->cancelAll();
        failed(r.error);
    });
    m_client->readTemperatures(
            [this, config, done, failed, ownFailure](client::Result<client::Temperatures> r) {
                if (m_dying || !*config)
                    return;
                if (!r.ok() && ownFailure) {
                    failed(r.error);
                    return;
                }
                // The settings did arrive, so they are shown with edits kept, and old readings are
                // removed rather than left beside new settings.
                if (!r.ok()) {
                    setModuleConfig(**config, Keep::Edits);
                    setReadings(std::nullopt);
                    finish(r.error.message());
                    return;
                }
                done(**config, r.value);
            });
}

// The busy test comes first, so no question appears in the middle of another operation. Three
// reads follow one another: config, temperatures and device temperature. A failure of the last is
// only added to the status, as the rest is already shown.
void ModuleWindow::readAll()
{
    if (m_busy || !askToDropChanges())
        return;
    setBusy(true);
    setStatus(tr("正在读取…"));
    readModule([this](const client::ModuleConfig &config, const client::Temperatures &t) {
        setModuleConfig(config, Keep::Nothing);
        setReadings(t);
        m_client->read(Item::DeviceTemperature, 0, [this](client::Result<quint16> r) {
            if (m_dying)
                return;
            // There are three outcomes: a failed read leaves the label blank, a raw value that
            // yields no temperature shows the error word, and any other is shown in degrees.
            const std::optional<qint16> tenths
                    = r.ok() ? client::TemperatureTenths(r.value) : std::nullopt;
            m_deviceTemperature->setText(!r.ok()          ? QString()
                                                 : tenths ? client::CelsiusText(*tenths)
                                                          : tr("错误"));
            QString status = tr("已读取站 %1 的全部设置和读数。").arg(target().address);
            if (!r.ok())
                status += QLatin1Char(' ') + tr("设备温度：%1").arg(r.error.message());
            finish(status);
        });
    });
}

// Queues one write for each edited cell. Each answer settles its own cell, and the last one reads
// the whole module back before the operation finishes.
void ModuleWindow::writeChanges()
{
    if (m_busy)
        return;
    const QList<Key> keys = m_grid->changedKeys();
    if (keys.isEmpty()) {
        setStatus(tr("没有要写入的修改。"));
        return;
    }
    // Opened before the window becomes busy, so a failure needs only a status text and no finish.
    const client::Error opened = ensureOpen();
    if (!opened.ok()) {
        setStatus(opened.message());
        return;
    }
    setBusy(true);
    setStatus(tr("正在写入 %1 处修改…").arg(keys.size()));
    auto batch = std::make_shared<Batch>();
    // The full count is set before the first write is queued. Counting up inside the loop could
    // reach zero after the first of three writes if its callback ran at once, and the read-back
    // would start too early.
    batch->pending = int(keys.size());
    struct Tally
    {
        int confirmed = 0, failed = 0;
        bool restartNeeded = false;
    };
    auto tally = std::make_shared<Tally>();
    for (const Key &key : keys) {
        // Relies on changedKeys giving only cells that exist and hold an edit. The raw value is
        // copied into the callback, so the outcome is judged by what was sent.
        const quint16 raw = *cell(key.first, key.second)->wanted;
        m_client->write(key.first, key.second, raw,
                        [this, key, raw, batch, tally](client::Result<client::Done> r) {
                            if (m_dying)
                                return;
                            // Looked up again by key instead of holding a reference across the
                            // wait for the answer.
                            Cell &c = *cell(key.first, key.second);
                            if (r.ok()) {
                                // Worded before c.module is overwritten, as it needs the old
                                // value. If the module held 5 and 7 was written, the note names
                                // both; if the old value is unknown or also 7, it only says
                                // confirmed.
                                c.note = c.module && *c.module != raw
                                        ? tr("已写入并确认：%1 → %2")
                                                  .arg(ValueText(key.first, *c.module),
                                                       ValueText(key.first, raw))
                                        : tr("已写入并确认");
                                c.module = raw;
                                c.wanted.reset();
                                c.state = CellState::Confirmed;
                                ++tally->confirmed;
                                if (client::Info(key.first).needsRestart)
                                    tally->restartNeeded = true;
                            } else if (r.error.kind == client::ErrorKind::Cancelled) {
                                // A cancelled write counts neither as confirmed nor as failed. The
                                // edit stays and the cell is again marked as not yet written.
                                c.state = CellState::Changed;
                            } else {
                                // wanted is left in place on failure, so the next writeChanges
                                // sends the value again.
                                ++tally->failed;
                                c.note = r.error.message();
                                switch (r.error.kind) {
                                case client::ErrorKind::Exception:
                                    c.state = CellState::Refused;
                                    break;
                                case client::ErrorKind::VerifyFailed:
                                    c.state = CellState::Mismatch;
                                    break;
                                default:
                                    c.state = CellState::NoAnswer;
                                }
                                batch->problems << r.error.message();
                            }
                            m_grid->refresh(key);
                            // Reached for each outcome, cancelled ones included, or the count
                            // would never get to zero. With three writes the first two answers
                            // return here at 2 and 1, and the third goes on.
                            if (--batch->pending > 0)
                                return;
                            // problems holds at least one text whenever failed is above zero, as
                            // both grow in the same branch. The three texts are passed to one arg
                            // call, so a percent sign in an error message is not taken for a
                            // placeholder.
                            QString status = tally->failed == 0
                                    ? tr("已写入并确认 %1 处。").arg(tally->confirmed)
                                    : tr("已写入并确认 %1 处，%2 处失败：%3")
                                              .arg(QString::number(tally->confirmed),
                                                   QString::number(tally->failed),
                                                   batch->problems.first());
                            if (tally->restartNeeded)
                                status += QLatin1Char(' ')
                                        + tr("站地址和串口设置在模块重启后生效。");
                            // What the module holds now: a new offset changes the
                            // reading, and another client may have written too.
                            readModule(
                                    [this, status](const client::ModuleConfig &config,
                                                   const client::Temperatures &t) {
                                        // Keep::EditsAndOutcomes preserves the refused and
                                        // confirmed marks set above; Keep::Nothing would wipe
                                        // them, together with edits that failed.
                                        setModuleConfig(config, Keep::EditsAndOutcomes);
                                        setReadings(t);
                                        finish(status);
                                    },
                                    [this, status](const client::Error &e) {
                                        // The outcomes stay shown.
                                        finish(status + QLatin1Char(' ')
                                               + tr("读回时：%1").arg(e.message()));
                                    });
                        });
    }
}

// Names and path are asked for before anything is read, so cancelling either leaves the window as
// it was. The report takes the values just read, not what the grid shows as edited.
void ModuleWindow::report()
{
    if (m_busy)
        return;
    const std::optional<ReportNames> names = AskReportNames(m_dialogs, this);
    if (!names)
        return;
    QString path = m_dialogs.saveFile(
            this, tr("保存调试报告"), tr("PDF 文件 (*.pdf);;HTML 文件 (*.html)"),
            proposedName(QStringLiteral("report"), QStringLiteral("pdf")));
    if (path.isEmpty())
        return;
    // A bare name such as "report1" becomes "report1.pdf", while "report.html" is kept.
    // pathAccepted comes afterwards because it must judge the final name.
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1String(".pdf");
    if (!pathAccepted(path))
        return;
    setBusy(true);
    setStatus(tr("正在读取模块配置…"));
    readModule(
            [this, path, names](const client::ModuleConfig &config, const client::Temperatures &t) {
                setModuleConfig(config, Keep::Edits);
                setReadings(t);
                client::ReportData data;
                // The line settings are those of the port in use, with the station address taken
                // from the target.
                data.line = m_client->settings();
                data.line.address = target().address;
                data.config = config;
                data.readings = t;
                data.time = QDateTime::currentDateTime();
                data.operatorName = names->operatorName;
                data.project = names->project;
                data.location = names->location;
                data.toolVersion = QStringLiteral(TQM_VERSION);
                const client::Error written = client::WriteReport(data, path);
                if (!written.ok()) {
                    m_dialogs.tell(this, written.message(), QMessageBox::Warning);
                    finish(written.message());
                    return;
                }
                QString status = tr("调试报告已保存到 %1").arg(path);
                if (hasUnwrittenChanges())
                    status += QLatin1Char(' ') + tr("（报告为模块中的值，未写入的修改不在其中）");
                finish(status);
            });
}

// A chain of callbacks: read, ask, restart, close, move to the new settings, reopen, wait for an
// answer and read again. The window stays busy throughout, and each branch that stops early calls
// finish itself.
void ModuleWindow::restartModule()
{
    if (m_busy)
        return;
    setBusy(true);
    setStatus(tr("正在读取重启后的设置…"));
    readModule([this](const client::ModuleConfig &config, const client::Temperatures &t) {
        // Edits are kept at this point because the user may still decline the restart and go on
        // working with them.
        setModuleConfig(config, Keep::Edits);
        setReadings(t);
        const client::LineSettings before = target();
        // Settings no port opens at are told after the restart, not guessed at.
        const client::Result<client::LineSettings> after = client::LineAfterRestart(before, config);
        QString question
                = tr("重启站 %1 吗？\n重启后模块为：站地址 %2，%3 bit/s，%4 位停止位，校验 %5。")
                          .arg(QString::number(before.address), QString::number(config.address),
                               ValueText(Item::Baud, config.baudCode),
                               ValueText(Item::StopBits, config.stopBitsCode),
                               ValueText(Item::Parity, config.parityCode));
        if (hasUnwrittenChanges())
            question += QLatin1Char('\n') + tr("未写入的修改不会生效。");
        if (!m_dialogs.confirm(this, question)) {
            finish(tr("没有重启。"));
            return;
        }
        m_client->restart([this, after](client::Result<client::Done> r) {
            if (m_dying)
                return;
            if (!r.ok()) {
                finish(tr("重启失败：%1").arg(r.error.message()));
                return;
            }
            // The module may come back with another address or line setting, so the old connection
            // is given up before the new target is set.
            m_client->close();
            if (!after.ok()) {
                clearModuleValues();
                finish(tr("模块已重启。本机不能重新连接：%1").arg(after.error.message()));
                return;
            }
            const client::LineSettings next = after.value;
            // Has to come before setTarget, which would otherwise ask about the edits, and a
            // refusal would leave the window at the old settings after the module has moved. The
            // question before the restart has already said that they will not take effect.
            dropChanges();
            setTarget(next);
            if (m_mainWindow)
                MainFields::Apply(m_mainWindow, next);
            const client::Error opened = ensureOpen();
            if (!opened.ok()) {
                finish(tr("模块已重启，但无法以新设置打开串口：%1").arg(opened.message()));
                return;
            }
            setStatus(tr("模块正在重启，等待它在 %1 应答…").arg(describe(next)));
            // Keeps the function that ends the wait, so closeEvent can stop it before the module
            // has answered.
            m_stopReconnect = client::ReconnectAfterRestart(
                    *m_client, next, [this, next](client::Result<quint16> id) {
                        if (m_dying)
                            return;
                        // The wait is over, so closeEvent must not try to stop it any more.
                        m_stopReconnect = nullptr;
                        if (!id.ok()) {
                            finish(tr("模块已重启，但在 %1 没有应答：%2")
                                           .arg(describe(next), id.error.message()));
                            return;
                        }
                        // Sent while the window is still busy with the final read;
                        // operationFinished follows later from finish.
                        emit reconnected(next);
                        const QString answered
                                = tr("模块已重启，在 %1 应答（硬件编号 %2）。")
                                          .arg(describe(next), QString::number(id.value));
                        // What the module holds after the restart, shown at once.
                        readModule(
                                [this, answered](const client::ModuleConfig &config,
                                                 const client::Temperatures &t) {
                                    setModuleConfig(config, Keep::Nothing);
                                    setReadings(t);
                                    finish(answered);
                                },
                                [this, answered](const client::Error &e) {
                                    finish(answered + QLatin1Char(' ')
                                           + tr("读取设置时：%1").arg(e.message()));
                                });
                    });
        });
    });
}

// --- Window -----------------------------------------------------------------------

void ModuleWindow::closeEvent(QCloseEvent *event)
{
    // Both questions come before anything is stopped, so a refusal leaves the window open with its
    // operation and port untouched.
    if (!CalibrationDialog::closeAllOver(this)) {
        event->ignore();
        return;
    }
    if (!askToDropChanges()) {
        event->ignore();
        return;
    }
    // The wait for a restarted module is ended before the client is cancelled and closed, so it
    // does not go on trying on a port that was just released.
    if (m_stopReconnect)
        m_stopReconnect();
    m_client->cancelAll();
    m_client->close();
    // The same window can be shown again, so it must not stay locked by an operation that was cut
    // off.
    setBusy(false);
    updateConnection();
    QWidget::closeEvent(event);
}

void ModuleWindow::showEvent(QShowEvent *event)
{
    // A spontaneous show comes from the window system, for instance after minimising, and is no
    // new opening. During an operation the port list is left alone as well.
    if (!event->spontaneous() && !m_busy) {
        // Adapters come and go between two openings of the window.
        m_line->listPorts(MainFields::Ports(m_mainWindow));
        // The first time, the settings this window used last (another day),
        // else the main window's; after that the window keeps its own.
        if (!std::exchange(m_shownBefore, true)) {
            if (const std::optional<client::LineSettings> last = m_line->remembered())
                setTarget(*last);
            else
                takeMainFields();
        }
        resize(FittedSize(this, size()));
    }
    QWidget::showEvent(event);
}
