// Implements windows/line/LoopCheckDialog.h: the loop check of a line's module.
#include "windows/line/LoopCheckDialog.h"

#include "client/base/Items.h"
#include "client/line/Calibration.h"
#include "client/line/LoopCheck.h"
#include "client/module/ModuleClient.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Runs one loop check at a time on a module of the line. start() reads the expected channel's
// input type where the plan gives one, watch() hands the waiting to client::WatchForMove, and
// finish() shows the judged check and adds it to the record and the table. Answers arrive in
// callbacks, which hold a QPointer to the dialog and the value of m_run at their start, and do
// nothing once the dialog is gone or the number has moved on. setWatching() switches between idle
// and busy, and a check that ends, fails or is stopped passes through it before checkDone goes
// out.
enum ResultColumn { Module, Expected, Seen, Change, Type, Range, Verdict, Time, ResultColumns };

QString Channel(const std::optional<int> &c)
{
    return c ? QStringLiteral("CH%1").arg(*c) : QString();
}

} // namespace

LoopCheckDialog::LoopCheckDialog(client::ModuleClient &client, const client::Line &line,
                                 const QString &linePath, int moduleIndex, int channel,
                                 Dialogs dialogs, QWidget *parent)
    : QDialog(parent)
    , m_client(client)
    , m_line(line)
    , m_linePath(linePath)
    , m_dialogs(std::move(dialogs))
    , m_clock(new QTimer(this))
{
    setObjectName(QStringLiteral("LoopCheckDialog"));
    setWindowTitle(tr("回路检查"));

    m_module = new QComboBox(this);
    m_module->setObjectName(QStringLiteral("loopModule"));
    for (const client::LineModule &m : m_line.modules)
        m_module->addItem(tr("%1（站 %2）").arg(m.name, QString::number(m.address)));
    m_channel = new QComboBox(this);
    m_channel->setObjectName(QStringLiteral("loopChannel"));
    // The channels of the module chosen, with their tags; the one expected kept.
    const auto listChannels = [this] {
        // Read before clear(), which would lose the current choice.
        const int keep = expectedChannel();
        const QSignalBlocker quiet(m_channel);
        m_channel->clear();
        m_channel->addItem(tr("任意通道（看哪一路变化）"), 0);
        // Without a current module, module() would index the list with -1, so only the entry for
        // any channel is offered.
        if (m_module->currentIndex() < 0)
            return;
        // The entry for any channel sits at index 0, so channel c lands at index c. The code that
        // selects a channel relies on this and passes the channel number as the index.
        for (int c = 1; c <= client::Channels; ++c)
            m_channel->addItem(label(module(), c), c);
        m_channel->setCurrentIndex(keep);
    };
    connect(m_module, &QComboBox::currentIndexChanged, this, listChannels);
    // The range is set before the value because a spin box clamps what it is given: with its
    // initial maximum of 99.99, a larger default would be cut down.
    const auto spin = [this](const char *name, double low, double high, double value,
                             const QString &suffix) {
        auto *s = new QDoubleSpinBox(this);
        s->setObjectName(QLatin1String(name));
        s->setRange(low, high);
        s->setDecimals(1);
        s->setValue(value);
        s->setSuffix(suffix);
        return s;
    };
    m_rise = spin("loopRise", 0.1, 1000, client::DefaultLoopRise, QStringLiteral(" °C"));
    m_within = spin("loopWithin", 1, 3600, client::DefaultLoopWithinS, tr(" 秒"));
    m_interval = spin("loopInterval", 0, 60, client::DefaultLoopIntervalS, tr(" 秒"));
    m_interval->setDecimals(2);
    const auto withDefault = [this](QWidget *field, const QString &note) {
        auto *row = new QHBoxLayout;
        row->addWidget(field);
        row->addWidget(new QLabel(note, this), 1);
        return row;
    };
    m_recordLine = new QLabel(this);
    m_recordLine->setObjectName(QStringLiteral("loopRecordPlace"));
    m_recordLine->setWordWrap(true);
    m_recordLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (m_linePath.isEmpty()) {
        m_recordLine->setText(
                tr("不记录：线路还没有保存为文件（记录在线路文件旁的 .record.json 中）。"));
    } else {
        const QString path = client::RecordPathFor(m_linePath);
        // The record is read here only to learn whether it can be read; its content is not kept. A
        // failure fills m_recordProblem, which is not cleared later, so this dialog starts no
        // check.
        if (const auto read = client::ReadRecordFile(path); !read.ok()) {
            m_recordProblem = tr("记录 %1 不能读取：%2。修复或移走它之前不能检查。")
                                      .arg(path, read.error.message());
            m_recordLine->setText(m_recordProblem);
        } else {
            m_recordLine->setText(tr("记入 %1").arg(path));
        }
    }

    auto *form = new QFormLayout;
    form->addRow(tr("模块"), m_module);
    form->addRow(tr("预期通道"), m_channel);
    form->addRow(tr("变化至少"),
                 withDefault(m_rise,
                             tr("默认 %1 °C（升或降）")
                                     .arg(QString::number(client::DefaultLoopRise, 'f', 1))));
    form->addRow(tr("最长等待"),
                 withDefault(m_within, tr("默认 %1 秒").arg(client::DefaultLoopWithinS)));
    form->addRow(tr("读数间隔"),
                 withDefault(m_interval, tr("默认 %1 秒").arg(client::DefaultLoopIntervalS)));
    form->addRow(tr("记录"), m_recordLine);

    auto *how = new QLabel(tr("开始后加热（或冷却）预期通道的传感器：手握、热风或冰水。"
                              "本工具同时读取模块的 20 个通道，说出变化的那一路。"),
                           this);
    how->setWordWrap(true);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("loopStatus"));
    m_status->setWordWrap(true);
    m_result = new QLabel(this);
    m_result->setObjectName(QStringLiteral("loopResult"));
    m_result->setWordWrap(true);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = m_result->font();
    bold.setBold(true);
    m_result->setFont(bold);

    m_results = new QTableWidget(0, ResultColumns, this);
    m_results->setObjectName(QStringLiteral("loopResults"));
    m_results->setHorizontalHeaderLabels({ tr("模块"), tr("预期"), tr("变化的通道"),
                                           tr("变化 (°C)"), tr("输入类型"), tr("读数范围"),
                                           tr("结论"), tr("时间") });
    m_results->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_results->verticalHeader()->setVisible(false);
    m_results->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_results->horizontalHeader()->setStretchLastSection(true);
    m_results->setMinimumHeight(5 * m_results->verticalHeader()->defaultSectionSize());

    m_start = new QPushButton(tr("开始"), this);
    m_start->setObjectName(QStringLiteral("loopStart"));
    m_start->setToolTip(tr("读取一次 20 个通道作为起点，然后等待一路变化"));
    m_stopButton = new QPushButton(tr("停止"), this);
    m_stopButton->setObjectName(QStringLiteral("loopStop"));
    m_close = new QPushButton(tr("关闭"), this);
    m_close->setObjectName(QStringLiteral("loopClose"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a spin box
    // would then press one of them.
    for (QPushButton *b : { m_start, m_stopButton, m_close })
        b->setAutoDefault(false);
    connect(m_start, &QPushButton::clicked, this, &LoopCheckDialog::start);
    connect(m_stopButton, &QPushButton::clicked, this, &LoopCheckDialog::stop);
    // Close takes the same way out as Escape, so both end a running watch first.
    connect(m_close, &QPushButton::clicked, this, &LoopCheckDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_start);
    buttons->addWidget(m_stopButton);
    buttons->addStretch(1);
    buttons->addWidget(m_close);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(how);
    layout->addWidget(m_status);
    layout->addWidget(m_result);
    layout->addWidget(m_results, 1);
    layout->addLayout(buttons);

    m_clock->setInterval(500);
    // Ticks twice a second but shows whole seconds, cut by the integer division: 2700 ms reads as
    // 2.
    connect(m_clock, &QTimer::timeout, this, [this] {
        say(tr("%1 已等待 %2 秒（最长 %3 秒）")
                    .arg(m_watchingText,
                         QString::number(m_since.elapsed() / 1000),
                         QString::number(m_within->value())));
    });

    // The inner max keeps the upper bound from going below the lower one, which std::clamp does
    // not allow. With 3 modules an index of 7 becomes 2; with none the bounds are 0 and 0, and the
    // empty combo box stays at -1.
    setModule(std::clamp(moduleIndex, 0, std::max(0, int(m_line.modules.size()) - 1)));
    // Called by hand because the first module became current while the list was filled, before the
    // connection existed, so choosing module 0 signals no change. The expected channel can be set
    // only after its entries are there.
    listChannels();
    setExpectedChannel(channel);
    // Sets the buttons for the idle state. It looks at the current module and m_recordProblem, so
    // both must be settled by now.
    setWatching(false);
    resize(sizeHint().expandedTo(QSize(640, 520)));
}

// The client belongs to the caller and can outlive the dialog, so a watch still running is ended
// here.
LoopCheckDialog::~LoopCheckDialog()
{
    if (m_stop)
        m_stop();
}

void LoopCheckDialog::setModule(int module)
{
    m_module->setCurrentIndex(module);
}

// Out-of-range numbers are pulled in: -1 becomes 0, any channel, and a number above the last
// channel becomes the last one.
void LoopCheckDialog::setExpectedChannel(int channel)
{
    m_channel->setCurrentIndex(std::clamp(channel, 0, client::Channels));
}

// An empty list has no current data, which converts to 0 and so reads as any channel.
int LoopCheckDialog::expectedChannel() const
{
    return std::max(0, m_channel->currentData().toInt());
}

// Needs a current module. The reference points into m_line, the dialog's own copy of the line, so
// it does not hang on the caller's object.
const client::LineModule &LoopCheckDialog::module() const
{
    return m_line.modules.at(m_module->currentIndex());
}

// Channels count from 1 and the array from 0, so channel must be at least 1; the 0 for any channel
// must not be passed.
QString LoopCheckDialog::label(const client::LineModule &m, int channel) const
{
    const QString tag = m.channels[channel - 1].tag;
    return tag.isEmpty() ? QStringLiteral("CH%1").arg(channel)
                         : tr("CH%1（%2）").arg(QString::number(channel), tag);
}

QString LoopCheckDialog::statusText() const
{
    return m_status->text();
}

QString LoopCheckDialog::resultText() const
{
    return m_result->text();
}

void LoopCheckDialog::say(const QString &text, bool problem)
{
    m_status->setText(text);
    // The label keeps its palette between calls, so a plain message has to put the dialog's own
    // text colour back after a red one.
    QPalette p = m_status->palette();
    p.setColor(QPalette::WindowText,
               problem ? QColor(170, 0, 0) : palette().color(QPalette::WindowText));
    m_status->setPalette(p);
}

// The inputs are locked during a check because finish() asks for the module, the rise and the
// waiting time again and must find the ones the check began with. The clock is only stopped here;
// watch() starts it once the first readings are in.
void LoopCheckDialog::setWatching(bool on)
{
    m_watching = on;
    const bool can = !on && m_module->currentIndex() >= 0 && m_recordProblem.isEmpty();
    m_start->setEnabled(can);
    m_stopButton->setEnabled(on);
    for (QWidget *w :
         std::initializer_list<QWidget *> { m_module, m_channel, m_rise, m_within, m_interval })
        w->setEnabled(!on);
    if (!on)
        m_clock->stop();
}

void LoopCheckDialog::start()
{
    if (m_watching || m_module->currentIndex() < 0)
        return;
    // The start button is disabled in this case, but start() is public and can be called without
    // it.
    if (!m_recordProblem.isEmpty()) {
        say(m_recordProblem, true);
        return;
    }
    // A copy, since the callbacks carry the module along by value.
    const client::LineModule m = module();
    const int channel = expectedChannel();
    const std::optional<int> expected = channel > 0 ? std::optional<int>(channel) : std::nullopt;
    setWatching(true);
    m_result->clear();
    // Set before the first read: both the input type read and the watch go through this client.
    m_client.setAddress(m.address);
    // With no expected channel, or no input type planned for it, there is nothing to compare. The
    // empty third argument then means not compared, which differs from a mismatch.
    if (!expected || !m.channels[*expected - 1].inputType) {
        watch(m, expected, std::nullopt);
        return;
    }
    say(tr("正在读取 %1 的输入类型…").arg(label(m, *expected)));
    const QPointer<LoopCheckDialog> self(this);
    // Takes a new number so that answers to earlier requests no longer count. watch() takes
    // another one when it follows.
    const int run = ++m_run;
    m_client.read(client::Item::InputType, *expected,
                  [self, run, m, expected](client::Result<quint16> r) {
                      if (!self || self->m_run != run)
                          return;
                      // A failed read ends the check before any watching; nothing is recorded.
                      if (!r.ok()) {
                          self->setWatching(false);
                          self->say(tr("%1：%2").arg(m.name, r.error.message()), true);
                          emit self->checkDone();
                          return;
                      }
                      // A type that differs from the plan does not end the check. The watch still
                      // runs, and the difference goes into the judgement.
                      self->watch(m, expected, r.value == *m.channels[*expected - 1].inputType);
                  });
}

// The first callback receives the starting readings and begins the count of time; the second ends
// the check, with a result or an error. The limits are read from the spin boxes once, up front.
void LoopCheckDialog::watch(const client::LineModule &m, std::optional<int> expected,
                            std::optional<bool> typeAsPlanned)
{
    const QPointer<LoopCheckDialog> self(this);
    const int run = ++m_run;
    const double rise = m_rise->value();
    const double within = m_within->value();
    say(tr("正在读取 %1 的 20 个通道作为起点…").arg(m.name));
    // The spin boxes hold seconds and the watch takes milliseconds: an interval of 0.25 is passed
    // as 250.
    m_stop = client::WatchForMove(
            m_client, rise, qRound(within * 1000), qRound(m_interval->value() * 1000),
            [self, run, m, expected, rise, within](const client::Temperatures &) {
                if (!self || self->m_run != run)
                    return;
                const QString watching = expected
                        ? tr("正在监视 %1 的 20 个通道：现在加热（或冷却）%2 的传感器，"
                             "等待变化 %3 °C。")
                                  .arg(m.name, self->label(m, *expected),
                                       QString::number(rise, 'f', 1))
                        : tr("正在监视 %1 的 20 个通道：现在加热（或冷却）一个传感器，"
                             "等待变化 %2 °C。")
                                  .arg(m.name, QString::number(rise, 'f', 1));
                // Kept so that the clock can repeat the instruction with the time waited behind
                // it.
                self->m_watchingText = watching;
                self->say(tr("%1 最长 %2 秒。").arg(watching, QString::number(within)));
                // The waiting shown counts from the starting readings, not from the press of the
                // start button.
                self->m_since.start();
                self->m_clock->start();
            },
            [self, run, m, expected, typeAsPlanned](client::Result<client::LoopWatchResult> r) {
                if (!self || self->m_run != run)
                    return;
                // The watch is over, so neither stop() nor the destructor may call its stop
                // function any more.
                self->m_stop = nullptr;
                if (!r.ok()) {
                    // A cancelled watch is no problem to report: it gets the plain colour and its
                    // own text, while other errors are shown in red with the module's name.
                    self->setWatching(false);
                    self->say(r.error.kind == client::ErrorKind::Cancelled
                                      ? tr("已停止：这次检查不记录。")
                                      : tr("%1：%2").arg(m.name, r.error.message()),
                              r.error.kind != client::ErrorKind::Cancelled);
                    emit self->checkDone();
                    return;
                }
                client::LoopCheck lc = client::JudgeLoopCheck(m, expected, typeAsPlanned, r.value);
                self->finish(lc);
            });
}

// Does nothing when idle, so reject() can call it without asking.
void LoopCheckDialog::stop()
{
    if (!m_watching)
        return;
    // m_stop is empty while the input type is still being read. Raising m_run below is what makes
    // the answer to that read count for nothing.
    if (m_stop)
        m_stop();
    m_stop = nullptr;
    ++m_run;
    setWatching(false);
    say(tr("已停止：这次检查不记录。"));
    emit checkDone();
}

// Takes the check by value because the time and the operator are filled in here, before it is
// recorded and listed.
void LoopCheckDialog::finish(client::LoopCheck lc)
{
    // Still the module that was checked, as its list was locked while the watch ran.
    const client::LineModule &m = module();
    lc.time = QDateTime::currentDateTime();
    lc.operatorName = m_line.operatorName;
    setWatching(false);

    QStringList lines;
    // An empty seen means that no channel moved in time. Otherwise the text depends on the
    // expected channel: none given, the same one, or another.
    if (lc.seen) {
        const QString seen = label(m, *lc.seen);
        const QString change = client::SignedDegreesText(lc.change, 1);
        if (!lc.expected)
            lines << tr("%1 变化了 %2 °C。").arg(seen, change);
        else if (lc.seen == lc.expected)
            lines << tr("%1 变化了 %2 °C。正是预期的通道。").arg(seen, change);
        else
            lines << tr("%1 变化了 %2 °C。不是预期的通道 %3：传感器接到了与标签不同的通道上。")
                             .arg(seen, change, label(m, *lc.expected));
    } else {
        lines << tr("%1 秒内没有通道变化 %2 °C。")
                         .arg(QString::number(m_within->value()),
                              QString::number(m_rise->value(), 'f', 1));
    }
    // An empty value means that this point was not compared, so it gets no line; the same holds
    // for the range below.
    if (lc.typeAsPlanned)
        lines << (*lc.typeAsPlanned ? tr("输入类型与计划一致。") : tr("输入类型与计划不一致。"));
    if (lc.withinRange)
        lines << (*lc.withinRange ? tr("读数在计划的上下限之内。")
                                  : tr("读数不在计划的上下限之内。"));
    lines << (lc.passed ? tr("回路检查合格。") : tr("回路检查不合格。"));
    m_result->setText(lines.join(QLatin1Char('\n')));
    QPalette p = m_result->palette();
    p.setColor(QPalette::WindowText, lc.passed ? QColor(0, 120, 0) : QColor(170, 0, 0));
    m_result->setPalette(p);

    QString where;
    if (!m_linePath.isEmpty()) {
        const QString path = client::RecordPathFor(m_linePath);
        const client::RecordEvent event = client::LoopCheckedEvent(lc);
        // The check and its event are added in one edit of the record, so that they go in
        // together.
        const client::Error e = client::AddToRecord(path, m_line.name, [&](client::Record &r) {
            r.loopChecks << lc;
            r.events << event;
        });
        // A record that cannot be written does not discard the result: the check still goes into
        // m_checks and the table below.
        if (!e.ok())
            m_dialogs.tell(this, tr("回路检查未能记录：%1").arg(e.message()), QMessageBox::Warning);
        where = e.ok() ? tr("已记入 %1。").arg(path) : tr("未能记录：%1").arg(e.message());
    } else {
        where = tr("未记录（线路没有文件）。");
    }
    say(where, false);

    m_checks << lc;
    const int row = m_results->rowCount();
    m_results->insertRow(row);
    const auto yesNo = [this](const std::optional<bool> &b, const QString &yes, const QString &no) {
        return !b ? tr("—") : *b ? yes : no;
    };
    // The order must follow ResultColumn, because the loop below takes the texts by column number.
    const QStringList texts {
        m.name,
        lc.expected ? Channel(lc.expected) : tr("任意"),
        lc.seen ? Channel(lc.seen) : tr("无"),
        lc.seen ? client::SignedDegreesText(lc.change, 1) : QString(),
        yesNo(lc.typeAsPlanned, tr("如计划"), tr("不同")),
        yesNo(lc.withinRange, tr("限内"), tr("超限")),
        lc.passed ? tr("合格") : tr("不合格"),
        lc.time.toString(QStringLiteral("HH:mm:ss")),
    };
    for (int c = 0; c < ResultColumns; ++c) {
        auto *item = new QTableWidgetItem(texts.at(c));
        if (c == Verdict)
            item->setBackground(lc.passed ? QColor(190, 240, 190) : QColor(255, 190, 190));
        m_results->setItem(row, c, item);
    }
    m_results->scrollToBottom();
    // Channel by channel: the next one is proposed after a pass.
    if (lc.passed && lc.expected && *lc.expected < client::Channels)
        setExpectedChannel(*lc.expected + 1);
    // Sent last, so that a listener finds the check in checks(), its row in the table and the next
    // channel already proposed.
    emit checkDone();
}

// Escape and the window's close button also arrive here through QDialog, so a running watch is
// stopped however the dialog is closed.
void LoopCheckDialog::reject()
{
    stop();
    QDialog::reject();
}
