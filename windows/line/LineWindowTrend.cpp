// Implements windows/line/LineWindowTrend.h: the line window's trend.
#include "windows/line/LineWindowTrend.h"

#include "client/base/Items.h"
#include "client/records/RecordingReader.h"
#include "windows/shared/ScreenFit.h"
#include "windows/shared/TrendExport.h"
#include "windows/shared/TrendView.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Module items carry only ModuleRole, channel items carry both. The values are the row in
// m_line.modules and the zero-based channel, so together they make up one LineTrendData::Series.
constexpr int ChannelRole = Qt::UserRole;
constexpr int ModuleRole = Qt::UserRole + 1;

} // namespace

// Builds the window once: channel tree on the left, chart over legend on the right, status line
// below. The curves live in m_data; the tree's checks, the legend rows and the status text are all
// derived from it, so any change of the curves goes through m_data first and the widgets are then
// brought into line.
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
    // itemChanged also fires when the code itself sets a check or a colour. buildList() and
    // checksFromChoice() therefore raise m_checking while they write to the tree.
    connect(m_channels, &QTreeWidget::itemChanged, this, &LineTrend::onItemChanged);
    auto *fromTable = new QPushButton(tr("添加表格所选"), this);
    fromTable->setObjectName(QStringLiteral("trendFromTable"));
    fromTable->setToolTip(tr("线路窗口表格中选中的通道单元格成为曲线"));
    connect(fromTable, &QPushButton::clicked, this, [this] {
        // m_selection may be unset, and readRecording() resets it for a recording of another line.
        // The button then acts as if nothing were selected and only leaves a message in the status
        // line.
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
    connect(none, &QPushButton::clicked, this, [this] { choose({}); });

    m_legend = new QTableWidget(0, 6, this);
    m_legend->setObjectName(QStringLiteral("trendLegend"));
    m_legend->setHorizontalHeaderLabels(
            { tr("曲线"), tr("当前值"), tr("最低"), tr("最高"), QStringLiteral("A"),
              QStringLiteral("B") });
    m_legend->verticalHeader()->setVisible(false);
    m_legend->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_legend->setSelectionMode(QAbstractItemView::NoSelection);
    m_legend->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < 6; ++c)
        m_legend->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    m_legend->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_legend->verticalHeader()->setDefaultSectionSize(m_legend->fontMetrics().height() + 4);

    auto *left = new QWidget(this);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(chooseLabel);
    leftLayout->addWidget(m_channels, 3);
    auto *pick = new QHBoxLayout;
    pick->addWidget(fromTable);
    pick->addWidget(none);
    leftLayout->addLayout(pick);

    // The chart is given m_data once, here. Later changes to the data are only announced to it,
    // through dataChanged() in refresh().
    m_view = new TrendView(m_data, this);
    m_view->setObjectName(QStringLiteral("trendChart"));
    m_view->setMinimumSize(400, 300);
    // In milliseconds: 10 * 60 * 1000 = 600000, ten minutes.
    m_view->setFollowSpan(10 * 60 * 1000);
    auto *all = new QPushButton(tr("显示全部"), this);
    all->setObjectName(QStringLiteral("trendShowAll"));
    connect(all, &QPushButton::clicked, m_view, &TrendView::showAll);
    m_follow = new QCheckBox(tr("跟随最新"), this);
    m_follow->setObjectName(QStringLiteral("trendFollow"));
    m_follow->setChecked(true);
    connect(m_follow, &QCheckBox::toggled, m_view, &TrendView::setFollowing);
    // The box and the chart are connected in both directions, so the box also changes when the
    // chart itself starts or stops following. This does not go round for ever, because toggled is
    // emitted only when the box really changes.
    connect(m_view, &TrendView::followingChanged, m_follow, &QCheckBox::setChecked);
    auto *open = new QPushButton(tr("打开记录…"), this);
    open->setObjectName(QStringLiteral("trendOpenRecording"));
    open->setToolTip(tr("线路的记录文件中所选模块、所选通道的数值，在另一个趋势窗口中显示"));
    connect(open, &QPushButton::clicked, this, &LineTrend::askRecording);
    auto *png = new QPushButton(tr("导出 PNG…"), this);
    png->setObjectName(QStringLiteral("trendExportPng"));
    connect(png, &QPushButton::clicked, this, &LineTrend::askExportPng);
    auto *hint = new QLabel(tr("滚轮缩放时间轴，左键拖动放大，右键拖动平移"), this);
    m_markers = new QCheckBox(tr("标记"), this);
    m_markers->setObjectName(QStringLiteral("trendMarkers"));
    m_markers->setToolTip(tr("在图上单击放置标记 A，再单击放置标记 B"));
    connect(m_markers, &QCheckBox::toggled, m_view, &TrendView::setMarkerMode);
    m_markerInfo = new QLabel(this);
    m_markerInfo->setObjectName(QStringLiteral("trendMarkerInfo"));
    // Placing a marker changes no data, so only the legend and the marker text are worked out
    // again, without a full refresh().
    connect(m_view, &TrendView::markersChanged, this, &LineTrend::updateLegend);

    auto *right = new QWidget(this);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(m_view, 1);
    auto *under = new QHBoxLayout;
    under->addWidget(all);
    under->addWidget(m_follow);
    under->addWidget(m_markers);
    under->addWidget(hint, 1);
    under->addWidget(png);
    under->addWidget(open);
    rightLayout->addLayout(under);
    rightLayout->addWidget(m_markerInfo);
    auto *chartAndLegend = new QSplitter(Qt::Vertical, this);
    chartAndLegend->addWidget(right);
    chartAndLegend->addWidget(m_legend);
    chartAndLegend->setStretchFactor(0, 2);
    chartAndLegend->setStretchFactor(1, 1);
    chartAndLegend->setChildrenCollapsible(false);

    auto *splitter = new QSplitter(this);
    splitter->addWidget(left);
    splitter->addWidget(chartAndLegend);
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
    // Single shot: the first reading after a redraw starts the 250 ms, and readings that come in
    // meanwhile share that one redraw. Incoming readings thus cause about four redraws a second at
    // most.
    m_refresh->setInterval(250);
    connect(m_refresh, &QTimer::timeout, this, &LineTrend::refresh);
    resize(FittedSize(this, QSize(1400, 900)));
    updateStatus();
}

// Takes over a new or edited line. The curves refer to modules by row, so they survive only if the
// module names are the same in the same order: going from A, B to B, A drops them. A change of
// tags, addresses or limits alone keeps curves and values, and the list and legend are rebuilt to
// show it.
void LineTrend::setLine(const client::Line &line)
{
    const auto names = [](const client::Line &l) {
        QStringList n;
        for (const client::LineModule &m : l.modules)
            n << m.name;
        return n;
    };
    // Must be compared before m_line is overwritten on the next line, otherwise the line would be
    // compared with itself and old curves would stay on the wrong modules.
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

// Rebuilds the tree from m_line, all unchecked, and lets checksFromChoice() put the checks back
// from m_data. The order of the items matters: the top-level index is the module row and the child
// index is the channel, which checksFromChoice() relies on.
void LineTrend::buildList()
{
    // The rollback restores the former value on leaving. When checksFromChoice() runs inside this
    // function it sets the flag back to true, not false, so the guard holds until the outer
    // function ends.
    const QScopedValueRollback<bool> checking(m_checking, true);
    m_channels->clear();
    for (int row = 0; row < m_line.modules.size(); ++row) {
        const client::LineModule &m = m_line.modules.at(row);
        auto *module = new QTreeWidgetItem(
                m_channels, { tr("%1（站号 %2）").arg(m.name, QString::number(m.address)) });
        module->setData(0, ModuleRole, row);
        // A module line is a mere heading: without the user-checkable flag it can't be checked,
        // and it can't be selected either.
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

// Makes the tree match the curves in m_data, whoever changed them. A channel's colour comes from
// its position among the curves, so every item is painted again, not just the one that was
// clicked: taking out one curve can move the others.
void LineTrend::checksFromChoice()
{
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
        // Modules with a curve are opened so that their checks can be seen. Others are left as
        // they are, so a module the user opened doesn't close under the mouse.
        if (any)
            module->setExpanded(true);
    }
}

// Turns a click on a check box into a new list of curves and hands it to choose(), which has the
// last word. The item's own state is only a request until then.
void LineTrend::onItemChanged(QTreeWidgetItem *item)
{
    // Leaves out changes made by the code itself, which would otherwise call choose() again from
    // within choose(), and module items, which have no parent and no ChannelRole.
    if (m_checking || !item->parent())
        return;
    const LineTrendData::Series s { item->data(0, ModuleRole).toInt(),
                                    item->data(0, ChannelRole).toInt() };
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

// The one way in which the user's choice reaches m_data: check boxes, the table button and the
// clear button all end here. The list replaces the old one as a whole. Module rows and the number
// of curves are checked before anything is changed, so a refused list leaves the present curves
// alone.
bool LineTrend::choose(const QList<LineTrendData::Series> &series)
{
    for (const LineTrendData::Series &s : series) {
        if (s.module < 0 || s.module >= m_line.modules.size())
            return false;
    }
    if (series.size() > LineTrendData::MaxSeries) {
        m_lastMessage = tr("最多 %1 条曲线：请先取消别的通道").arg(LineTrendData::MaxSeries);
        updateStatus();
        return false;
    }
    // Copied before setSeries() replaces the list, to tell added channels from dropped ones. With
    // a recording open, going from CH1, CH2 to CH1 needs no reading, while going to CH1, CH3 reads
    // the file again.
    const QList<LineTrendData::Series> before = m_data.series();
    if (!m_data.setSeries(series))
        return false;
    m_lastMessage.clear();
    checksFromChoice();
    // A recording is read again for a channel it was not read for.
    if (fromFile() && std::any_of(series.begin(), series.end(),
                                  [&](const auto &s) { return !before.contains(s); }))
        readRecording();
    refresh();
    emit choiceChanged();
    return true;
}

// Adds to the present curves, skipping those already there and repeats within the given list. It
// is all or nothing: if the sum goes beyond MaxSeries, choose() refuses the whole list and none is
// added.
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

// Takes one live poll. A window that shows a recording ignores polls, so that live values don't
// mix with those of the file. A poll without a good answer is passed on too, with its flag, so
// that the legend can tell an error or a missing answer from a value.
void LineTrend::take(const client::ModuleReading &reading)
{
    if (fromFile() || reading.module < 0 || reading.module >= m_line.modules.size())
        return;
    m_data.append(reading.module, reading.time.toMSecsSinceEpoch(), reading.values,
                  reading.error.ok());
    // A running timer isn't started again: that would put the redraw off with each poll, and polls
    // closer together than 250 ms would keep the chart from ever being drawn.
    if (!m_refresh->isActive())
        m_refresh->start();
}

void LineTrend::askRecording()
{
    const QString path = m_dialogs.openFile(this, tr("打开线路的记录"), tr("CSV 文件 (*.csv)"));
    if (!path.isEmpty())
        openRecording(path);
}

// A live window keeps its data and opens the file in a second window, which starts with the same
// line, curves and table selection; a window already showing a recording is used again. Returns
// the window that shows the file, or nullptr if it couldn't be read. A new window deletes itself
// on closing, so the pointer must not be kept beyond that.
LineTrend *LineTrend::openRecording(const QString &path)
{
    LineTrend *view = this;
    if (!fromFile()) {
        view = new LineTrend(m_dialogs, parentWidget());
        view->setAttribute(Qt::WA_DeleteOnClose);
        view->m_line = m_line;
        view->m_data.setSeries(m_data.series());
        view->m_selection = m_selection;
        view->m_view->setFollowing(false);
    }
    const QString before = view->m_file;
    // Set before reading because readRecording() takes the path from m_file. On failure the former
    // path is put back, and a window made just for this file is deleted without having been shown.
    view->m_file = path;
    if (!view->readRecording()) {
        view->m_file = before;
        if (view != this)
            delete view;
        return nullptr;
    }
    RememberFolder(path);
    view->setWindowTitle(tr("线路趋势 %1").arg(QFileInfo(path).fileName()));
    // Only after the reading, which may have replaced m_line and emptied the curves if the file
    // belongs to another line.
    view->buildList();
    view->refresh();
    view->m_view->showAll();
    view->show();
    view->raise();
    return view;
}

// Reads m_file for the modules that have curves and fills m_data with their rows. Failures are
// told in a dialog and give false. If the file shares no module with m_line, its own line is taken
// over instead, with no curves chosen yet; otherwise m_line stays. On success m_lastMessage sums
// up the reading for the status line.
bool LineTrend::readRecording()
{
    // The chosen modules by name, as the rows write them.
    QStringList names;
    QList<QByteArray> utf8;
    QList<int> modules;
    for (const LineTrendData::Series &s : m_data.series()) {
        // Several curves can be of one module, which is wanted once. names, utf8 and modules grow
        // together, so one index serves all three.
        if (modules.contains(s.module))
            continue;
        modules << s.module;
        names << m_line.modules.at(s.module).name;
        // Kept as UTF-8 bytes so that each row's module can be compared directly, without making a
        // QString for every row.
        utf8 << names.last().trimmed().toUtf8();
    }
    client::RecordingReadOptions options;
    options.modules = names;
    // append() adds to what is there, so values of an earlier reading have to go first.
    m_data.clear();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QElapsedTimer clock;
    clock.start();
    const client::Result<client::RecordingSummary> read = client::ReadRecording(
            m_file,
            [&, next = qsizetype(0)](const client::RecordingRow &row) mutable {
                // The modules' rows come in turn: the one after the last is looked
                // at first.
                for (qsizetype n = 0; n < utf8.size(); ++n, ++next) {
                    // next starts where the last match left off and wraps round. With A, B, C and
                    // rows in that order each row matches at the first look; if B is left out
                    // once, C is found at the second. A row of none of them costs one full round
                    // and leaves next at the same place.
                    if (next >= utf8.size())
                        next = 0;
                    if (row.module == utf8[next]) {
                        // A reopened row gives no values but still counts as the module's turn.
                        if (!row.reopened)
                            m_data.append(modules[next], row.msecs, row.values, row.isAnswered());
                        ++next;
                        break;
                    }
                }
            },
            options);
    const double seconds = double(clock.elapsed()) / 1000.0;
    // Before the dialogs below, so that they don't appear under the wait cursor.
    QApplication::restoreOverrideCursor();
    if (!read.ok()) {
        m_dialogs.tell(this, read.error.message(), QMessageBox::Warning);
        return false;
    }
    const client::RecordingSummary &summary = read.value;
    if (!summary.info.line) {
        m_dialogs.tell(this,
                       tr("%1 是一个模块的记录，不是线路的记录：请在监视窗口中打开它。")
                               .arg(QFileInfo(m_file).fileName()),
                       QMessageBox::Warning);
        return false;
    }
    QStringList missing;
    for (const QString &name : names)
        if (std::none_of(summary.modules.begin(), summary.modules.end(),
                         [&](const client::RecordingModule &m) { return m.name == name.trimmed(); }))
            missing << name;
    // One module name in common is enough to treat the file as this line's, which keeps the tags
    // and limits of m_line.
    const bool anyOfTheLine = std::any_of(
            summary.modules.begin(), summary.modules.end(), [&](const client::RecordingModule &m) {
                return std::any_of(m_line.modules.begin(), m_line.modules.end(),
                                   [&](const client::LineModule &l) { return l.name == m.name; });
            });
    if (!anyOfTheLine) {
        // A recording of another line: its own modules and tags to choose from.
        client::Line line;
        line.name = summary.info.lineName;
        for (const client::RecordingModule &m : summary.modules) {
            client::LineModule module;
            module.name = m.name;
            module.address = m.station;
            for (const QStringList &tags : summary.info.tags) {
                // Each list starts with the module's name, followed by entries of the form
                // number=tag.
                if (tags.value(0) != m.name)
                    continue;
                for (qsizetype i = 1; i < tags.size(); ++i) {
                    // "3=Inlet" gives channels[2] the tag "Inlet". Only the first equals sign
                    // splits, so "3=a=b" gives "a=b". Text that is no number becomes 0 and is
                    // dropped by the range check.
                    const int channel = tags[i].section(QLatin1Char('='), 0, 0).toInt();
                    if (channel >= 1 && channel <= client::Channels)
                        module.channels[channel - 1].tag = tags[i].section(QLatin1Char('='), 1);
                }
            }
            line.modules << module;
        }
        m_line = line;
        // The old curves are rows of the former line and would point at the wrong modules, or past
        // the end of the new list.
        m_data.setSeries({});
        m_data.clear();
        m_selection = nullptr; // the line window's table is of another line
        // These were names from the former line, which say nothing about this one.
        missing.clear();
    }
    QStringList words { tr("%1：%2 行，用时 %3 秒")
                                .arg(QFileInfo(m_file).fileName(), QString::number(summary.rows),
                                     QLocale().toString(seconds, 'f', 2)) };
    if (summary.skippedLines > 0)
        words << tr("%n 行无法读取", nullptr, int(summary.skippedLines));
    if (!missing.isEmpty())
        words << tr("记录中没有模块 %1").arg(missing.join(tr("、")));
    m_lastMessage = words.join(tr("，"));
    return true;
}

// Brings chart, legend and status up to date at once. A redraw still waiting is dropped, since
// this one covers it; the next poll starts the timer again.
void LineTrend::refresh()
{
    m_refresh->stop();
    m_view->dataChanged();
    updateLegend();
    updateStatus();
}

// Draws the chart with a title of two lines: line name, location and file name where there are
// any, then the time range in view. The legend lists just the curves shown in the chart, in the
// colours and styles they have there.
QImage LineTrend::exportImage() const
{
    QStringList line { QStringLiteral("TQM2410") };
    line << lineTitle(m_line.name);
    if (!m_line.location.isEmpty())
        line << m_line.location;
    if (!m_file.isEmpty())
        line << QFileInfo(m_file).fileName();
    const QStringList title { line.join(QStringLiteral(" – ")),
                              TrendTitle({}, m_view->rangeStart(), m_view->rangeEnd()).value(1) };
    QList<TrendLegendEntry> legend;
    for (int s = 0; s < m_data.seriesCount(); ++s)
        if (m_view->channelShown(s))
            legend.append({ TrendView::channelColour(s), seriesName(s), TrendView::seriesStyle(s) });
    return TrendImage(*m_view, title, legend, 4);
}

bool LineTrend::exportPng(const QString &path)
{
    return ExportTrendPng(this, m_dialogs, exportImage(), path);
}

void LineTrend::askExportPng()
{
    const QString name = FileNameOf(
            { m_line.name.isEmpty() ? QStringLiteral("line") : m_line.name, QStringLiteral("trend"),
              QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm")) },
            QStringLiteral("png"));
    // The picture is made by the callback when it is called, not when the name is put together.
    AskExportTrendPng(this, m_dialogs, name, [this] { return exportImage(); });
}

// Gives for example "Oven / CH3 Inlet", or "Oven / CH3" without a tag, and an empty text for an
// index out of range. Both names go in with one arg() call, so a "%1" inside a module's name isn't
// replaced in turn.
QString LineTrend::seriesName(int series) const
{
    if (series < 0 || series >= m_data.seriesCount())
        return {};
    const LineTrendData::Series s = m_data.series().at(series);
    const client::LineModule &m = m_line.modules.at(s.module);
    const QString &tag = m.channels[s.channel].tag;
    const QString channel = QStringLiteral("CH%1").arg(s.channel + 1);
    return tag.isEmpty() ? QStringLiteral("%1 / %2").arg(m.name, channel)
                         : QStringLiteral("%1 / %2 %3").arg(m.name, channel, tag);
}

// Puts the word for line in front unless the name already begins with it, so "3" becomes "线路 3"
// while "线路A" stays. The length is compared first because a name that is just the word has no next
// character to look at.
QString LineTrend::lineTitle(const QString &name)
{
    const QString word = tr("线路");
    if (name.isEmpty())
        return word;
    // "Line A" says it, "Linear kiln" does not.
    const bool says = name.startsWith(word, Qt::CaseInsensitive)
            && (name.size() == word.size() || !name.at(word.size()).isLetterOrNumber()
                || word.at(0).unicode() >= 0x2E80); // Chinese has no spaces between words
    return says ? name : tr("线路 %1").arg(name);
}

// Finds the poll nearest to a marker's time, or -1 if none is near enough. The times must be
// ascending for the binary search. With polls at 0, 1000, 2000 and 10000, a marker at 1400 gives
// index 1. A marker at 5000 is nearest to 2000, but 3000 ms is more than half the spacing of 1000
// there, so it gives -1 and the legend cell stays empty.
int LineTrend::pollAt(int series, qint64 msecs) const
{
    const int n = m_data.size(series);
    if (n == 0)
        return -1;
    int lo = 0, hi = n - 1; // the first poll at or after msecs, or the last
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (m_data.time(series, mid) < msecs)
            lo = mid + 1;
        else
            hi = mid;
    }
    int best = lo;
    // lo is the poll after the marker, so the one before it may be nearer. A tie goes to the
    // earlier poll.
    if (lo > 0 && std::abs(m_data.time(series, lo - 1) - msecs) <= std::abs(m_data.time(series, lo) - msecs))
        best = lo - 1;
    // A single poll has no spacing to measure by, so one second either way is allowed. This also
    // has to come before the next line, which reads index 1.
    if (n == 1)
        return std::abs(m_data.time(series, 0) - msecs) <= 1000 ? 0 : -1;
    // The gap before the chosen poll; the first poll has none, so the gap after it is used.
    const qint64 spacing = best > 0 ? m_data.time(series, best) - m_data.time(series, best - 1)
                                    : m_data.time(series, 1) - m_data.time(series, 0);
    return std::abs(m_data.time(series, best) - msecs) * 2 <= spacing ? best : -1;
}

// Times of the placed markers and, with both, their distance: 1000 and 3500 give 2.5 seconds, and
// the figure is negative if B lies before A. Without markers the text is empty, by which
// updateLegend() hides the label.
QString LineTrend::markerText() const
{
    const std::optional<qint64> a = m_view->marker(0), b = m_view->marker(1);
    const auto clock = [](qint64 msecs) {
        return QDateTime::fromMSecsSinceEpoch(msecs).toString(QStringLiteral("HH:mm:ss"));
    };
    QStringList parts;
    if (a)
        parts << QStringLiteral("A %1").arg(clock(*a));
    if (b)
        parts << QStringLiteral("B %1").arg(clock(*b));
    if (a && b)
        parts << tr("B − A = %1 秒").arg(double(*b - *a) / 1000.0, 0, 'f', 1);
    return parts.join(QStringLiteral("   "));
}

// Writes the whole legend anew, one row per curve in the order of m_data. setItem() makes the
// table the owner of the new item and deletes the one it replaces, so no pointer to an item may be
// kept between calls. It also passes each channel's limits to the chart.
void LineTrend::updateLegend()
{
    m_legend->setRowCount(m_data.seriesCount());
    const auto valueItem = [](const QString &text) {
        auto *item = new QTableWidgetItem(text);
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return item;
    };
    for (int s = 0; s < m_data.seriesCount(); ++s) {
        auto *name = new QTableWidgetItem(seriesName(s));
        name->setForeground(TrendView::channelColour(s));
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        const LineTrendData::Series series = m_data.series().at(s);
        const client::LineChannel &plan = m_line.modules.at(series.module).channels[series.channel];
        if (plan.low || plan.high) {
            name->setToolTip(tr("下限 %1 °C，上限 %2 °C（图中虚线）")
                                     .arg(plan.low ? QLocale().toString(*plan.low, 'f', 1) : tr("无"),
                                          plan.high ? QLocale().toString(*plan.high, 'f', 1)
                                                    : tr("无")));
        }
        // Done on each update, so limits edited in the line reach the chart through setLine() and
        // refresh().
        m_view->setLimits(s, plan.low, plan.high);
        m_legend->setItem(s, 0, name);
        QString current;
        // The newest poll counts, even if it has no value: an old temperature isn't left standing
        // as the current one. A curve without polls has an empty cell.
        if (const int n = m_data.size(s); n > 0) {
            if (const auto v = m_data.value(s, n - 1))
                current = client::DegreesText(*v);
            else
                current = m_data.failed(s, n - 1) ? tr("错误") : tr("未应答");
        }
        m_legend->setItem(s, 1, valueItem(current));
        const auto extremes = m_data.extremes(s);
        m_legend->setItem(s, 2, valueItem(extremes ? client::DegreesText(extremes->first) : QString()));
        m_legend->setItem(s, 3, valueItem(extremes ? client::DegreesText(extremes->second) : QString()));
        for (int m = 0; m < 2; ++m) {
            const std::optional<qint64> at = m_view->marker(m);
            // Each curve is looked up by itself, since modules are polled at different times and
            // the same marker can fall on different indexes.
            const int i = at ? pollAt(s, *at) : -1;
            QString text;
            if (i >= 0) {
                const auto v = m_data.value(s, i);
                text = v ? client::DegreesText(*v) : m_data.failed(s, i) ? tr("错误") : tr("未应答");
            }
            m_legend->setItem(s, 4 + m, valueItem(text));
        }
    }
    // Markers' columns only once a marker is placed.
    m_legend->setColumnHidden(4, !m_view->marker(0));
    m_legend->setColumnHidden(5, !m_view->marker(1));
    m_markerInfo->setText(markerText());
    m_markerInfo->setVisible(!m_markerInfo->text().isEmpty());
}

QString LineTrend::statusText() const
{
    return m_status->text();
}

// Puts the status line together from the present state. m_lastMessage stays at its end through
// later updates until a successful choice clears it or another message replaces it.
void LineTrend::updateStatus()
{
    QStringList parts;
    parts << tr("%1 条曲线（最多 %2 条）")
                     .arg(QString::number(m_data.seriesCount()),
                          QString::number(LineTrendData::MaxSeries));
    // Counted in thousands, not 1024: 999400 bytes read as 999 KB, 1500000 as 1.5 MB.
    const double held = double(m_data.bytesHeld());
    parts << (held < 1e6 ? tr("占用内存 %1 KB").arg(QString::number(held / 1e3, 'f', 0))
                         : tr("占用内存 %1 MB").arg(QString::number(held / 1e6, 'f', 1)));
    if (fromFile())
        parts << tr("记录 %1").arg(m_file);
    if (!m_lastMessage.isEmpty())
        parts << m_lastMessage;
    m_status->setText(parts.join(tr("；")));
}
