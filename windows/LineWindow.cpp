#include "LineWindow.h"

#include "Assign.h"
#include "Items.h"
#include "LineBackup.h"
#include "LineWindowTrend.h"
#include "ModuleClient.h"
#include "Report.h"
#include "SafeFile.h"
#include "Scanner.h"
#include "ScreenFit.h"
#include "Texts.h"

#include <QCloseEvent>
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
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

enum Column { Name, Station, HardwareId, LastPoll, State, FirstChannel };

const QColor FailedColour(255, 190, 190);
const QColor AlarmColour(255, 215, 140);
const QColor MissedColour(215, 215, 215);

QString LimitText(const std::optional<double> &limit)
{
    return limit ? QLocale().toString(*limit, 'f', 1) : QString();
}

std::optional<double> ParseLimit(const QString &text, bool *ok)
{
    *ok = true;
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    double v = QLocale().toDouble(t, ok);
    if (!*ok)
        v = QLocale::c().toDouble(t, ok);
    return *ok ? std::optional<double>(v) : std::nullopt;
}

// The trend's span while it follows: 300 polls, at least a minute.
qint64 FollowSpanMs(double intervalSeconds)
{
    return std::max<qint64>(60000, qint64(intervalSeconds * 1000 * 300));
}

} // namespace

LineWindow::LineWindow(Dialogs dialogs, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_dialogs(std::move(dialogs))
    , m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("LineWindow"));
    setWindowTitle(tr("线路"));

    auto *open = new QPushButton(tr("打开线路文件…"), this);
    open->setObjectName(QStringLiteral("openLineButton"));
    connect(open, &QPushButton::clicked, this, [this] {
        const QString path = m_dialogs.openFile(this, tr("打开线路文件"), tr("线路文件 (*.json)"));
        if (!path.isEmpty())
            openLine(path);
    });
    m_fromScan = new QPushButton(tr("取自扫描结果"), this);
    m_fromScan->setObjectName(QStringLiteral("lineFromScanButton"));
    m_fromScan->setToolTip(tr("总线扫描窗口找到的模块成为线路（共用地址的不算）"));
    connect(m_fromScan, &QPushButton::clicked, this, [this] {
        const QList<client::FoundModule> found = m_scanSource ? m_scanSource()
                                                              : QList<client::FoundModule>();
        if (found.isEmpty()) {
            m_dialogs.tell(this, tr("总线扫描窗口还没有找到模块。"), QMessageBox::Information);
            return;
        }
        takeScan(found);
    });
    auto *save = new QPushButton(tr("保存线路文件…"), this);
    save->setObjectName(QStringLiteral("saveLineButton"));
    connect(save, &QPushButton::clicked, this, &LineWindow::saveLine);
    m_port = new QLineEdit(this);
    m_port->setObjectName(QStringLiteral("linePort"));
    m_port->setToolTip(tr("线路的端口：COM 编号、设备路径或网络地址；保存时写入线路文件"));
    connect(m_port, &QLineEdit::editingFinished, this,
            [this] { m_line.link.port = m_port->text().trimmed(); });

    auto *top = new QHBoxLayout;
    top->addWidget(open);
    top->addWidget(m_fromScan);
    top->addWidget(save);
    top->addSpacing(12);
    top->addWidget(new QLabel(tr("端口"), this));
    top->addWidget(m_port, 1);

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
    m_assignButton->setToolTip(tr("线路上只接新模块（站号 1，9600 8N1）：写入计划的站号、"
                                  "线路的串口设置和通道的计划值，重启后在新设置下确认"));
    connect(m_assignButton, &QPushButton::clicked, this, &LineWindow::assignNext);
    m_trendButton = new QPushButton(tr("趋势…"), this);
    m_trendButton->setObjectName(QStringLiteral("lineTrendButton"));
    m_trendButton->setToolTip(tr("所选模块的所选通道画在一张趋势图上（最多 %1 条曲线）")
                                      .arg(LineTrendData::MaxSeries));
    connect(m_trendButton, &QPushButton::clicked, this, &LineWindow::openTrend);
    connect(m_interval, &QDoubleSpinBox::valueChanged, this, [this](double seconds) {
        if (m_trend)
            m_trend->setFollowSpan(FollowSpanMs(seconds));
    });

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
    actions->addStretch(1);

    m_table = new QTableWidget(0, FirstChannel + client::Channels, this);
    m_table->setObjectName(QStringLiteral("lineTable"));
    QStringList heads { tr("模块"), tr("站号"), tr("硬件编号"), tr("最后轮询"), tr("状态") };
    for (int c = 1; c <= client::Channels; ++c)
        heads << QStringLiteral("CH%1").arg(c);
    m_table->setHorizontalHeaderLabels(heads);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->setVisible(false);
    // Fitted to the contents once a round, not at each cell's change:
    // a header that resizes to contents measures every cell of the table each time.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_table->setToolTip(tr("双击通道单元格编辑它的标签和上下限"));
    connect(m_table, &QTableWidget::cellDoubleClicked, this, &LineWindow::editChannel);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lineStatus"));
    m_status->setWordWrap(true);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(actions);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_status);

    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &LineWindow::poll);
    resize(FittedSize(this, QSize(1100, 420)));
    updateStatus();
}

LineWindow::~LineWindow()
{
    if (m_cancel)
        m_cancel();
}

bool LineWindow::openLine(const QString &path)
{
    const client::Result<client::Line> read = client::ReadLineFile(path);
    if (!read.ok()) {
        m_dialogs.tell(this, read.error.message(), QMessageBox::Warning);
        return false;
    }
    RememberFolder(path);
    setLine(read.value, path);
    return true;
}

void LineWindow::setLine(const client::Line &line, const QString &path)
{
    stopPolling();
    m_line = line;
    m_path = path;
    m_port->setText(m_line.link.port);
    setWindowTitle(m_line.name.isEmpty() ? tr("线路") : tr("线路 %1").arg(m_line.name));
    buildRows();
    if (m_trend)
        m_trend->setLine(m_line);
    updateStatus();
}

LineTrend *LineWindow::openTrend()
{
    if (!m_trend) {
        m_trend = new LineTrend(m_dialogs, this);
        m_trend->setLine(m_line);
        m_trend->setFollowSpan(FollowSpanMs(m_interval->value()));
        // The channel cells selected in the table.
        m_trend->setSelectionSource([this] {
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
    setLine(line);
    if (!leftOut.isEmpty())
        m_dialogs.tell(this, leftOut.join(QLatin1Char('\n')), QMessageBox::Information);
}

void LineWindow::saveLine()
{
    const QString name = m_path.isEmpty()
            ? FileNameOf({ QStringLiteral("line"), m_line.name,
                           QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) },
                         QStringLiteral("json"))
            : QFileInfo(m_path).fileName();
    const QString path =
            m_dialogs.saveFile(this, tr("保存线路文件"), tr("线路文件 (*.json)"), name);
    if (!path.isEmpty())
        saveLineTo(path);
}

bool LineWindow::saveLineTo(const QString &path)
{
    m_line.link.port = m_port->text().trimmed();
    const client::Error e = client::WriteWholeFile(path, client::LineFileBytes(m_line));
    if (!e.ok()) {
        m_dialogs.tell(this, e.message(), QMessageBox::Warning);
        return false;
    }
    m_path = path;
    RememberFolder(path);
    m_lastMessage = tr("线路已保存到 %1").arg(path);
    updateStatus();
    return true;
}

void LineWindow::buildRows()
{
    m_table->setRowCount(int(m_line.modules.size()));
    for (int row = 0; row < m_line.modules.size(); ++row) {
        const client::LineModule &m = m_line.modules.at(row);
        const auto set = [&](int column, const QString &text) {
            auto *item = new QTableWidgetItem(text);
            m_table->setItem(row, column, item);
            return item;
        };
        set(Name, m.name)->setToolTip(m.location);
        set(Station, QString::number(m.address))->setTextAlignment(Qt::AlignCenter);
        set(HardwareId, m.hardwareId ? client::FormatValue(client::Item::HardwareId, *m.hardwareId)
                                     : QString());
        set(LastPoll, QString());
        set(State, QString());
        for (int c = 0; c < client::Channels; ++c)
            set(FirstChannel + c, QString())->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        paintChannelTips(row);
    }
    m_table->resizeColumnsToContents();
}

void LineWindow::paintChannelTips(int row)
{
    const client::LineModule &m = m_line.modules.at(row);
    for (int c = 0; c < client::Channels; ++c) {
        const client::LineChannel &ch = m.channels[c];
        QStringList tip { tr("%1 CH%2").arg(m.name, QString::number(c + 1)) };
        if (!ch.tag.isEmpty())
            tip << tr("标签 %1").arg(ch.tag);
        if (ch.low || ch.high)
            tip << tr("下限 %1 °C，上限 %2 °C")
                           .arg(ch.low ? LimitText(ch.low) : tr("无"),
                                ch.high ? LimitText(ch.high) : tr("无"));
        if (QTableWidgetItem *item = m_table->item(row, FirstChannel + c))
            item->setToolTip(tip.join(QLatin1Char('\n')));
    }
}

void LineWindow::setChannelPlan(int row, int channel, const QString &tag, std::optional<double> low,
                                std::optional<double> high)
{
    if (row < 0 || row >= m_line.modules.size() || channel < 1 || channel > client::Channels)
        return;
    client::LineChannel &ch = m_line.modules[row].channels[channel - 1];
    ch.tag = tag.trimmed();
    ch.low = low;
    ch.high = high;
    paintChannelTips(row);
    if (m_trend)
        m_trend->setLine(m_line); // the new tag in its list and legend
}

void LineWindow::editChannel(int row, int column)
{
    if (column < FirstChannel || row < 0 || row >= m_line.modules.size())
        return;
    const int channel = column - FirstChannel + 1;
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
    if (!lowOk || !highOk || (l && h && *l > *h)) {
        m_dialogs.tell(this, tr("上下限须为数字（可留空），且下限不高于上限。"), QMessageBox::Warning);
        return;
    }
    setChannelPlan(row, channel, tag->text(), l, h);
}

bool LineWindow::openClient()
{
    m_line.link.port = m_port->text().trimmed();
    if (m_line.link.port.isEmpty()) {
        m_openError = client::Error(client::ErrorKind::PortNotFound);
        m_dialogs.tell(this, tr("请先填写线路的端口。"), QMessageBox::Warning);
        return false;
    }
    if (!m_client) {
        m_client = std::make_unique<client::ModuleClient>();
        connect(m_client.get(), &client::ModuleClient::portLost, this,
                [this](const client::Error &e) {
                    m_lastMessage = e.message();
                    updateStatus();
                });
    }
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

void LineWindow::setBusy(bool busy)
{
    m_busy = busy;
    const bool idle = !busy && !polling();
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
    if (m_busy)
        return;
    m_timer->start(int(m_interval->value() * 1000));
    m_pollButton->setText(tr("停止轮询"));
    setBusy(false);
    poll();
}

void LineWindow::stopPolling()
{
    m_timer->stop();
    m_pollButton->setText(tr("开始轮询"));
    if (m_cancel && m_busy)
        m_cancel();
    setBusy(m_busy);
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
            r.module = row;
            r.time = QDateTime::currentDateTime();
            r.error = m_openError;
            showReading(r);
        }
        m_table->resizeColumnsToContents();
        updateStatus();
        emit roundDone();
        return;
    }
    setBusy(true);
    m_cancel = client::ReadLine(
            *m_client, m_line, {},
            [this](const client::ModuleReading &r) {
                if (r.error.kind != client::ErrorKind::Cancelled)
                    showReading(r);
            },
            [this](QList<client::ModuleReading> all) {
                m_cancel = nullptr;
                const bool portFault = std::any_of(all.begin(), all.end(), [](const auto &r) {
                    return r.error.isPortError();
                });
                if (portFault && m_client)
                    m_client->close(); // opened again at the next tick
                m_table->resizeColumnsToContents();
                setBusy(false);
                updateStatus();
                emit roundDone();
            });
}

void LineWindow::showReading(const client::ModuleReading &reading)
{
    const int row = reading.module;
    if (row < 0 || row >= m_table->rowCount())
        return;
    ++m_polls;
    if (!reading.error.ok())
        ++m_misses;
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
        state->setText(words.isEmpty() ? tr("正常") : words.join(tr("，")));
        state->setBackground(!failed.isEmpty() ? FailedColour
                                     : !alarms.isEmpty() ? AlarmColour
                                                         : QBrush());
        state->setToolTip(reading.status());
    } else {
        state->setText(reading.error.message());
        state->setToolTip(reading.error.message());
        state->setBackground(MissedColour);
    }
    for (int c = 0; c < client::Channels; ++c) {
        QTableWidgetItem *cell = m_table->item(row, FirstChannel + c);
        if (!reading.error.ok()) {
            // A missed poll keeps no old value on show as if it were new.
            cell->setText(QString());
            cell->setBackground(MissedColour);
            continue;
        }
        const auto &t = reading.values[c];
        cell->setText(t ? client::DegreesText(*t) : tr("错误"));
        cell->setBackground(!t ? FailedColour
                                : reading.alarms[c] != client::Alarm::None ? AlarmColour
                                                                           : QBrush());
    }
    if (m_trend)
        m_trend->take(reading);
    if (m_recorder.isOpen()) {
        const client::Error e = m_recorder.append(client::RowOf(m_line, reading));
        if (!e.ok()) {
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
                                      setBusy(false);
                                      QStringList lines;
                                      int written = 0;
                                      for (const client::ModuleBackup &b : all) {
                                          const QString &name = m_line.modules.at(b.module).name;
                                          if (b.error.ok())
                                              ++written;
                                          else
                                              lines << tr("%1：%2").arg(name, b.error.message());
                                      }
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
    data.line = m_line;
    data.time = QDateTime::currentDateTime();
    data.operatorName = QSettings().value(QStringLiteral("Config/Operator")).toString();
    data.toolVersion = QStringLiteral(TQM_VERSION);
    setBusy(true);
    m_cancel = client::ReadLineReport(*m_client, data, {}, [this, path](client::LineReportData read) {
        m_cancel = nullptr;
        setBusy(false);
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
    if (!m_dialogs.confirm(this, tr("只把一个新模块（站号 1，9600 8N1）接到线路上。\n"
                                    "它将成为 %1：站号 %2，%3 bit/s %4。继续？")
                                         .arg(planned.name, QString::number(planned.address),
                                              QString::number(m_line.link.baud),
                                              client::FormatText(m_line.link))))
        return;
    if (m_client)
        m_client->close();
    m_line.link.port = m_port->text().trimmed();
    client::LineSettings factory = m_line.link;
    factory.address = 1;
    factory.baud = 9600;
    factory.parity = client::Parity::None;
    factory.stopBits = 1;
    if (!m_client)
        m_client = std::make_unique<client::ModuleClient>();
    const client::Error e = m_client->open(factory);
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
        m_line.modules[row].hardwareId = r.value.config.hardwareId;
        m_table->item(row, HardwareId)
                ->setText(client::FormatValue(client::Item::HardwareId, r.value.config.hardwareId));
        state->setText(tr("已分配并确认"));
        state->setBackground(QColor(190, 240, 190));
        m_lastMessage = tr("%1 已确认：在新设置下应答，保存线路文件以保留它的硬件编号")
                                .arg(m_line.modules.at(row).name);
        updateStatus();
        emit assignDone(true);
    });
}

QString LineWindow::statusText() const
{
    return m_status->text();
}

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
