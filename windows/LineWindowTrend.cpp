/*
 * Keeps a chart window on chosen channels of one line's modules. The check tree, the table button
 * and the clear button all end in choose(), which puts the series into m_data and then brings
 * checks, chart, legend and status into step. Polls come in through take(), which stores them and
 * leaves the redraw to a single-shot timer. A series is a position in m_line.modules plus a
 * channel, so setLine() has to come first: until then polls are dropped and no channel can be
 * chosen. Legend rows, curve colours and tree colours share one number, the place of the series in
 * m_data.
 */
#include "LineWindowTrend.h"

#include "Items.h"
#include "ScreenFit.h"
#include "TrendView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int ChannelRole = Qt::UserRole;
constexpr int ModuleRole = Qt::UserRole + 1;

} // namespace

LineTrend::LineTrend(Dialogs dialogs, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_dialogs(std::move(dialogs))
    , m_refresh(new QTimer(this))
{
    setObjectName(QStringLiteral("LineTrend"));
    setWindowTitle(tr("线路趋势"));

    auto *chooseLabel = new QLabel(
            tr("勾选要显示的通道（最多 %1 条曲线）").arg(LineTrendData::MaxSeries), this);
    chooseLabel->setWordWrap(true);
    m_channels = new QTreeWidget(this);
    m_channels->setObjectName(QStringLiteral("trendChannels"));
    m_channels->setHeaderHidden(true);
    m_channels->setToolTip(tr("每条曲线只保存所选通道的轮询值；全部数值都在线路的记录文件中"));
    connect(m_channels, &QTreeWidget::itemChanged, this, &LineTrend::onItemChanged);
    auto *fromTable = new QPushButton(tr("添加表格所选"), this);
    fromTable->setObjectName(QStringLiteral("trendFromTable"));
    fromTable->setToolTip(tr("线路窗口表格中选中的通道单元格成为曲线"));
    connect(fromTable, &QPushButton::clicked, this, [this] {
        // Without a selection callback this gives an empty list, which is handled like a table
        // with no channel cell selected.
        const QList<LineTrendData::Series> picked
                = m_selection ? m_selection() : QList<LineTrendData::Series>();
        if (picked.isEmpty()) {
            m_lastMessage = tr("线路窗口的表格中没有选中通道单元格");
            updateStatus();
            return;
        }
        add(picked);
    });
    auto *none = new QPushButton(tr("全部取消"), this);
    none->setObjectName(QStringLiteral("trendClear"));
    // An empty list passes the checks in choose(), so clearing takes the same path as other
    // choices and also emits choiceChanged.
    connect(none, &QPushButton::clicked, this, [this] { choose({}); });

    m_legend = new QTableWidget(0, 2, this);
    m_legend->setObjectName(QStringLiteral("trendLegend"));
    m_legend->setHorizontalHeaderLabels({ tr("曲线"), tr("当前值") });
    m_legend->verticalHeader()->setVisible(false);
    m_legend->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_legend->setSelectionMode(QAbstractItemView::NoSelection);
    m_legend->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_legend->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);

    auto *left = new QWidget(this);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(chooseLabel);
    leftLayout->addWidget(m_channels, 3);
    auto *pick = new QHBoxLayout;
    pick->addWidget(fromTable);
    pick->addWidget(none);
    leftLayout->addLayout(pick);
    leftLayout->addWidget(m_legend, 2);

    m_view = new TrendView(m_data, this);
    m_view->setObjectName(QStringLiteral("trendChart"));
    m_view->setMinimumSize(400, 300);
    m_view->setFollowSpan(10 * 60 * 1000);
    auto *all = new QPushButton(tr("显示全部"), this);
    all->setObjectName(QStringLiteral("trendShowAll"));
    connect(all, &QPushButton::clicked, m_view, &TrendView::showAll);
    m_follow = new QCheckBox(tr("跟随最新"), this);
    m_follow->setObjectName(QStringLiteral("trendFollow"));
    m_follow->setChecked(true);
    connect(m_follow, &QCheckBox::toggled, m_view, &TrendView::setFollowing);
    // The box and the view set each other. This settles because a check box emits toggled only
    // when its state really changes.
    connect(m_view, &TrendView::followingChanged, m_follow, &QCheckBox::setChecked);
    auto *hint = new QLabel(tr("滚轮缩放时间轴，左键拖动放大，右键拖动平移"), this);

    auto *right = new QWidget(this);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(m_view, 1);
    auto *under = new QHBoxLayout;
    under->addWidget(all);
    under->addWidget(m_follow);
    under->addWidget(hint, 1);
    rightLayout->addLayout(under);

    auto *splitter = new QSplitter(this);
    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({ 280, 720 });

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("trendStatus"));
    m_status->setWordWrap(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addWidget(m_status);

    // The chart follows the polls a few times a second, whatever their pace.
    m_refresh->setSingleShot(true);
    m_refresh->setInterval(250);
    connect(m_refresh, &QTimer::timeout, this, &LineTrend::refresh);
    resize(FittedSize(this, QSize(1000, 560)));
    updateStatus();
}

// Keeps the choice and its polls when the module names are the same and in the same order, even if
// tags or addresses changed. Otherwise both go, since a series knows its module only by position
// and would show another module's values. This goes straight to m_data, so choiceChanged is not
// emitted.
void LineTrend::setLine(const client::Line &line)
{
    const auto names = [](const client::Line &l) {
        QStringList n;
        for (const client::LineModule &m : l.modules)
            n << m.name;
        return n;
    };
    // Has to be worked out before m_line is overwritten in the next step.
    const bool same = names(line) == names(m_line);
    m_line = line;
    setWindowTitle(m_line.name.isEmpty() ? tr("线路趋势") : tr("线路趋势 %1").arg(m_line.name));
    if (!same) {
        m_data.setSeries({});
        m_data.clear();
    }
    buildList();
    refresh();
}

void LineTrend::buildList()
{
    // Building the items fires itemChanged; while m_checking is set, onItemChanged() does not take
    // that for a user's click.
    const QScopedValueRollback<bool> checking(m_checking, true);
    m_channels->clear();
    for (int row = 0; row < m_line.modules.size(); ++row) {
        const client::LineModule &m = m_line.modules.at(row);
        auto *module = new QTreeWidgetItem(
                m_channels, { tr("%1（站号 %2）").arg(m.name, QString::number(m.address)) });
        module->setData(0, ModuleRole, row);
        // Without the checkable flag a module row has no box; only its channels are chosen.
        module->setFlags(Qt::ItemIsEnabled);
        for (int c = 0; c < client::Channels; ++c) {
            const QString &tag = m.channels[c].tag;
            auto *channel = new QTreeWidgetItem(
                    module,
                    { tag.isEmpty() ? QStringLiteral("CH%1").arg(c + 1)
                                    : QStringLiteral("CH%1 %2").arg(c + 1).arg(tag) });
            channel->setData(0, ModuleRole, row);
            channel->setData(0, ChannelRole, c);
            channel->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            channel->setCheckState(0, Qt::Unchecked);
        }
    }
    checksFromChoice();
}

// Makes the tree show what m_data holds, never the reverse. The colour follows the place in the
// list: with A, B, C chosen, removing A moves B to place 0, and B takes the colour A had. That is
// why every row is painted again after each change.
void LineTrend::checksFromChoice()
{
    // Nests inside buildList(): the rollback restores the value found here, so the flag stays true
    // until the outer guard ends.
    const QScopedValueRollback<bool> checking(m_checking, true);
    for (int row = 0; row < m_channels->topLevelItemCount(); ++row) {
        QTreeWidgetItem *module = m_channels->topLevelItem(row);
        bool any = false;
        for (int c = 0; c < module->childCount(); ++c) {
            const int at = m_data.indexOf({ row, c });
            QTreeWidgetItem *channel = module->child(c);
            channel->setCheckState(0, at >= 0 ? Qt::Checked : Qt::Unchecked);
            channel->setForeground(0, at >= 0 ? QBrush(TrendView::channelColour(at)) : QBrush());
            any = any || at >= 0;
        }
        // Modules with a chosen channel are opened; the others are left as they are.
        if (any)
            module->setExpanded(true);
    }
}

void LineTrend::onItemChanged(QTreeWidgetItem *item)
{
    // Module rows have no parent item and carry no channel, so they are not a choice.
    if (m_checking || !item->parent())
        return;
    const LineTrendData::Series s { item->data(0, ModuleRole).toInt(),
                                    item->data(0, ChannelRole).toInt() };
    // Works on a copy of the list. A newly checked channel goes to the end, so the curves before
    // it keep their places and colours.
    QList<LineTrendData::Series> chosen = m_data.series();
    if (item->checkState(0) == Qt::Checked) {
        if (!chosen.contains(s))
            chosen << s;
    } else {
        chosen.removeAll(s);
    }
    if (!choose(chosen))
        checksFromChoice(); // the check that went beyond the bound is taken back
}

// The one way in for a new choice. Module positions are checked here because m_data does not know
// how many modules the line has; channel range and repeats are left to setSeries(). On false the
// held series are unchanged.
bool LineTrend::choose(const QList<LineTrendData::Series> &series)
{
    for (const LineTrendData::Series &s : series) {
        if (s.module < 0 || s.module >= m_line.modules.size())
            return false;
    }
    // setSeries() would refuse this too, but without words; checking here lets the status line say
    // why.
    if (series.size() > LineTrendData::MaxSeries) {
        m_lastMessage = tr("最多 %1 条曲线：请先取消别的通道").arg(LineTrendData::MaxSeries);
        updateStatus();
        return false;
    }
    if (!m_data.setSeries(series))
        return false;
    // A message about an earlier refusal no longer applies once a choice is accepted.
    m_lastMessage.clear();
    checksFromChoice();
    refresh();
    emit choiceChanged();
    return true;
}

// Channels already shown, or repeated in the list, are skipped. The rest is taken whole or not at
// all: with 30 curves held and 3 new ones, 33 is over 32 and none is added.
bool LineTrend::add(const QList<LineTrendData::Series> &series)
{
    QList<LineTrendData::Series> chosen = m_data.series();
    for (const LineTrendData::Series &s : series)
        if (!chosen.contains(s))
            chosen << s;
    return choose(chosen);
}

void LineTrend::setFollowSpan(qint64 ms)
{
    m_view->setFollowSpan(ms);
}

void LineTrend::take(const client::ModuleReading &reading)
{
    if (reading.module < 0 || reading.module >= m_line.modules.size())
        return;
    m_data.append(reading.module, reading.time.toMSecsSinceEpoch(), reading.values,
                  reading.error.ok());
    // A running timer is left alone, since start() would begin its wait again. With polls every
    // 100 ms, a 250 ms wait that kept restarting would never run out and the chart would stand
    // still.
    if (!m_refresh->isActive())
        m_refresh->start();
}

void LineTrend::refresh()
{
    // choose() and setLine() also call this directly; a redraw still pending would then only
    // repeat the work.
    m_refresh->stop();
    m_view->dataChanged();
    updateLegend();
    updateStatus();
}

QString LineTrend::seriesName(int series) const
{
    if (series < 0 || series >= m_data.seriesCount())
        return {};
    const LineTrendData::Series s = m_data.series().at(series);
    // The position is in range because choose() checked it and setLine() drops all series when the
    // list of names changes.
    const client::LineModule &m = m_line.modules.at(s.module);
    const QString &tag = m.channels[s.channel].tag;
    const QString channel = QStringLiteral("CH%1").arg(s.channel + 1);
    // Channel 2 tagged "inlet" of module "A" gives "A / CH3 inlet". The arg() with several strings
    // fills all places in one pass, so a "%2" inside a module name is not replaced.
    return tag.isEmpty() ? QStringLiteral("%1 / %2").arg(m.name, channel)
                         : QStringLiteral("%1 / %2 %3").arg(m.name, channel, tag);
}

void LineTrend::updateLegend()
{
    m_legend->setRowCount(m_data.seriesCount());
    for (int s = 0; s < m_data.seriesCount(); ++s) {
        auto *name = new QTableWidgetItem(seriesName(s));
        name->setForeground(TrendView::channelColour(s));
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        // The table owns its items and deletes the one replaced here, so rows can be rebuilt on
        // each refresh.
        m_legend->setItem(s, 0, name);
        QString current;
        // Shows the newest poll held, or an empty cell while there is none. A channel just added
        // to a module with polls reads as not answered until the next poll, because its past is
        // filled with missed marks.
        if (const int n = m_data.size(s); n > 0) {
            if (const auto v = m_data.value(s, n - 1))
                current = client::DegreesText(*v);
            else
                current = m_data.failed(s, n - 1) ? tr("错误") : tr("未应答");
        }
        auto *value = new QTableWidgetItem(current);
        value->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_legend->setItem(s, 1, value);
    }
}

QString LineTrend::statusText() const
{
    return m_status->text();
}

void LineTrend::updateStatus()
{
    QStringList parts;
    parts << tr("%1 条曲线（最多 %2 条）")
                     .arg(QString::number(m_data.seriesCount()),
                          QString::number(LineTrendData::MaxSeries));
    // Megabytes of a million bytes: 2340000 bytes are shown as 2.3.
    parts << tr("占用内存 %1 MB").arg(QString::number(double(m_data.bytesHeld()) / 1e6, 'f', 1));
    // The message stays through the periodic refreshes until choose() next succeeds.
    if (!m_lastMessage.isEmpty())
        parts << m_lastMessage;
    m_status->setText(parts.join(tr("；")));
}
