// The line window's table: its rows and cells, editing, pasting and the channel plan.
#include "windows/line/LineWindow.h"

#include "windows/line/LineWindowParts.h"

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

// Shows the line in the table and turns edits of the table back into edits of the line. Cells are
// painted from m_line and m_readings, where a row is a module's index. An edit, paste or deletion
// works on a copy of m_line, is tested there, and goes to changeLine as one step, so a refused one
// leaves the line untouched. The channel cells serve four views, and m_cellView decides what they
// show and whether they can be edited. Rows must be built before they are painted, since painting
// expects the items to exist.
void LineWindow::buildRows()
{
    const QSignalBlocker quiet(m_table);
    m_table->setRowCount(int(m_line.modules.size()));
    // Sized before the loop because paintRow looks up the reading of its row. Old readings are
    // dropped, as they belonged to the former rows.
    m_readings = QList<std::optional<client::ModuleReading>>(m_line.modules.size());
    const Qt::ItemFlags shown = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    for (int row = 0; row < m_line.modules.size(); ++row) {
        // setItem deletes the item that was there, and with it any data paintPlan had saved in it.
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
        set(LastAnswer, Qt::AlignLeft | Qt::AlignVCenter, false);
        set(State, Qt::AlignLeft | Qt::AlignVCenter, false);
        // Read-only at first; paintChannels allows editing when a view other than the values is
        // shown.
        for (int c = 0; c < client::Channels; ++c)
            set(FirstChannel + c, Qt::AlignRight | Qt::AlignVCenter, false);
        paintRow(row);
    }
    fixColumnWidths();
}

// Repaints what comes from the line, and leaves the poll and answer times alone. paintPlan gets
// false because no new reading came, so it works from the state text it saved earlier.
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
    paintPlan(row, false);
}

// Fills the channel cells for the current view. The values branch sets everything itself and goes
// on to the next channel; the tag and limit branches set the text and share the code after the
// switch. Each branch sets flags, colour and alignment in full, because the same items are reused
// when the view changes.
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
            if (!reading) {
                cell->setText(QString());
                cell->setBackground(QBrush());
            } else if (!reading->error.ok()) {
                // A missed poll keeps no old value on show as if it were new.
                cell->setText(QString());
                cell->setBackground(MissedColour);
            } else {
                // No value for a channel in a good reading means that the channel failed. This is
                // tested before the alarm, so a failed channel gets the fault colour even if an
                // alarm is set.
                const auto &t = reading->values[c];
                cell->setText(t ? client::DegreesText(*t) : tr("错误"));
                cell->setBackground(!t ? FailedColour
                                        : reading->alarms[c] != client::Alarm::None
                                        ? AlarmColour
                                        : QBrush());
            }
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

// m_cellView is set before the box is moved, so whatever reacts to the box already sees the new
// view. The box is moved only if it shows another one.
void LineWindow::setCellView(CellView view)
{
    m_cellView = view;
    const int index = m_cellViewBox->findData(int(view));
    if (m_cellViewBox->currentIndex() != index)
        m_cellViewBox->setCurrentIndex(index);
    for (int row = 0; row < m_table->rowCount(); ++row)
        paintChannels(row);
}

// Puts the reason in the status without a dialog. Callers return right after it with the line
// unchanged.
void LineWindow::refuse(const QString &why)
{
    m_lastMessage = why;
    updateStatus();
}

// Readings come back with a module index that is used as the row, so adding, removing or moving
// modules during a poll would put them in the wrong row. On false the user has already been told
// why.
bool LineWindow::canEditStructure()
{
    if (!m_busy && !polling())
        return true;
    refuse(tr("轮询或其他操作进行时不能增删、移动模块或改变站号"));
    return false;
}

// Handles a changed cell in three steps: put the text into a copy of the line, collect a problem
// if there is one, then commit or refuse. Columns that hold no plan value, and the channel cells
// in the values view, are ignored.
void LineWindow::onItemEdited(QTableWidgetItem *item)
{
    const int row = item->row();
    const int column = item->column();
    if (row < 0 || row >= m_line.modules.size())
        return;
    const QString text = item->text().trimmed();
    client::Line after = m_line;
    client::LineModule &m = after.modules[row];
    QString what;
    QString problem;
    if (column == Name) {
        // Built before m.name is overwritten, so that the edit's title carries the old name.
        what = tr("重命名 %1").arg(m.name);
        // Names are compared without regard to case because pasteText finds modules that way. The
        // row itself is skipped, so "pump" can become "Pump".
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
        // Skipped when the text was no number, since `address` would then be 0.
        for (int i = 0; ok && i < after.modules.size(); ++i)
            if (i != row && after.modules.at(i).address == address)
                problem = tr("站号 %1 已是 %2 的").arg(QString::number(address),
                                                      after.modules.at(i).name);
        // Asked last, and only for a real change: typing the same station again is accepted during
        // a poll. canEditStructure has then already set m_lastMessage, which is reused as the
        // problem.
        if (problem.isEmpty() && address != m.address && !canEditStructure())
            problem = m_lastMessage;
        m.address = address;
    } else if (column >= FirstChannel && m_cellView != CellView::Values) {
        // Channels are counted from 1 in titles and from 0 in the array: column FirstChannel + 2
        // is CH3, at index 2.
        const int channel = column - FirstChannel + 1;
        client::LineChannel &ch = m.channels[channel - 1];
        what = tr("%1 CH%2").arg(m.name, QString::number(channel));
        // Stays true for tags, where any text will do. An empty limit also parses as good and
        // removes the limit. Equal low and high limits are accepted.
        bool ok = true;
        if (m_cellView == CellView::Tags)
            ch.tag = text;
        else if (m_cellView == CellView::Lows)
            ch.low = ParseLimit(text, &ok);
        else
            ch.high = ParseLimit(text, &ok);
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
    changeLine(after, what);
    paintRow(row); // "80" shown as the line holds it, "80.0"
}

// Gives the selection as tab-separated rows, the form pasteText takes.
QString LineWindow::selectedText() const
{
    const QList<QTableWidgetSelectionRange> ranges = m_table->selectedRanges();
    if (ranges.isEmpty())
        return {};
    // The block around the selection, as a spreadsheet takes it back.
    int top = INT_MAX, left = INT_MAX, bottom = -1, right = -1;
    // Grows one rectangle around all ranges. Cells selected at row 0, column 6 and row 2, column 8
    // give three rows of three cells.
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
            // Cells inside the block that are not selected become empty texts, so the others keep
            // their places.
            cells << (item && item->isSelected() ? item->text() : QString());
        }
        rows << cells.join(QLatin1Char('\t'));
    }
    return rows.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Takes two forms: rows that name a channel, followed by tag, low and high limit, or a plain block
// for the current view that starts at the current cell. It is all or nothing: the first bad row or
// cell refuses the paste while the changes are still in the copy.
bool LineWindow::pasteText(const QString &text)
{
    QList<QStringList> rows = Cells(text);
    if (rows.isEmpty() || m_line.modules.isEmpty())
        return false;
    const int currentRow = std::max(0, m_table->currentRow());
    const int currentColumn = m_table->currentColumn();
    client::Line after = m_line;
    int cells = 0;
    // A bare number counts as a channel only in the values view. In the limit views "3" and "5"
    // side by side are two limits to paste, not channel 3 with the tag "5".
    const auto isChannelRow = [this](const QStringList &cells) {
        return cells.size() >= 2 && cells.size() <= 4
                && ChannelDesignation(cells.at(0), m_cellView == CellView::Values).second > 0;
    };
    // A header row above rows of channels is not a channel.
    if (rows.size() > 1 && !isChannelRow(rows.first())
        && std::all_of(rows.begin() + 1, rows.end(), isChannelRow))
        rows.removeFirst();
    // One row of another shape makes the whole text a block; the two forms are not mixed.
    if (std::all_of(rows.begin(), rows.end(), isChannelRow)) {
        for (int i = 0; i < rows.size(); ++i) {
            const QStringList &r = rows.at(i);
            const auto [name, channel] = ChannelDesignation(r.at(0), m_cellView == CellView::Values);
            int module = currentRow;
            if (!name.isEmpty()) {
                // A name in the text takes the place of the current row. -1 marks that no module
                // was found, which refuses the paste.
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
            client::LineChannel &ch = after.modules[module].channels[channel - 1];
            ch.tag = r.at(1).trimmed();
            bool lowOk = true, highOk = true;
            // A missing column leaves the limit as it is, while an empty one removes it. "CH3",
            // "inlet", an empty cell and "80" set the tag, clear the low limit and set the high
            // one to 80.
            if (r.size() > 2)
                ch.low = ParseLimit(r.at(2), &lowOk);
            if (r.size() > 3)
                ch.high = ParseLimit(r.at(3), &highOk);
            // Tests the limits as they will stand, including one the row did not bring. A pasted
            // low of 90 is refused when the channel keeps a high of 80.
            if (!lowOk || !highOk || (ch.low && ch.high && *ch.low > *ch.high)) {
                refuse(tr("粘贴未进行：第 %1 行的上下限须为数字，且下限不高于上限")
                               .arg(QString::number(i + 1)));
                return false;
            }
            ++cells;
        }
    } else {
        // A plain block has no meaning among measured values or in the columns before the
        // channels. This also covers the case of no current cell, where the column is -1.
        if (m_cellView == CellView::Values || currentColumn < FirstChannel) {
            refuse(tr("粘贴未进行：一块单元格粘贴到标签、下限或上限视图的通道单元格；"
                      "其他情况每行须为通道、标签、下限、上限"));
            return false;
        }
        const int channel0 = currentColumn - FirstChannel;
        for (int i = 0; i < rows.size(); ++i) {
            for (int j = 0; j < rows.at(i).size(); ++j) {
                const int module = currentRow + i;
                const int channel = channel0 + j;
                // Nothing is cut off at the edge. With 20 channels, three columns pasted at CH19
                // would need indexes 18, 19 and 20, and the last refuses the whole block.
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
                // Tested cell by cell against the channel's other limit, so a block of low limits
                // must fit the high limits already there.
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
    // One call for the whole paste, so it is one edit however many channels it touched.
    changeLine(after, tr("粘贴 %n 个通道", nullptr, cells));
    m_lastMessage = tr("已粘贴 %n 个通道", nullptr, cells);
    updateStatus();
    return true;
}

// Adds a module with a free station and an unused name below the current row, or at the end when
// there is none.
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
    // Takes the station after the highest, or searches from 1 when 247 is in use. Stations 1, 2
    // and 5 give 6; 1, 2 and 247 give 3. If the search ends on a used 247, none is free.
    int address = highest < 247 ? highest + 1 : 1;
    while (used.contains(address) && address < 247)
        ++address;
    if (used.contains(address)) {
        refuse(tr("线路上已有 247 个站号"));
        return;
    }
    client::LineModule m;
    m.address = address;
    m.name = QStringLiteral("M%1").arg(address);
    // Another module may already carry the default name. For station 6 this tries M6, then M6-2,
    // M6-3 and so on, comparing in lower case.
    for (int n = 2; names.contains(m.name.toLower()); ++n)
        m.name = QStringLiteral("M%1-%2").arg(address).arg(n);
    const int at = m_table->currentRow() >= 0 ? m_table->currentRow() + 1 : int(after.modules.size());
    after.modules.insert(at, m);
    changeLine(after, tr("添加 %1").arg(m.name));
    m_table->setCurrentCell(at, Name);
}

// Removes the modules of all selected rows in one edit, or the current row's when nothing is
// selected.
void LineWindow::removeModules()
{
    if (!canEditStructure())
        return;
    QList<int> rows;
    // The selection has an index for each cell, so a fully selected row comes up many times and
    // must be taken once.
    for (const QModelIndex &at : m_table->selectionModel()->selectedIndexes())
        if (!rows.contains(at.row()))
            rows << at.row();
    if (rows.isEmpty() && m_table->currentRow() >= 0)
        rows << m_table->currentRow();
    if (rows.isEmpty())
        return;
    // From the bottom up, because a removal shifts the rows below it: with rows 1 and 3, taking 1
    // first would turn 3 into 2. Prepending puts the names back in table order.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    client::Line after = m_line;
    QStringList names;
    for (int row : rows) {
        names.prepend(after.modules.at(row).name);
        after.modules.removeAt(row);
    }
    changeLine(after, tr("删除 %1").arg(names.join(tr("、"))));
}

// Moves the current module by delta rows. canEditStructure stands last in the test, so a move past
// either end does nothing and gives no message.
void LineWindow::moveModule(int delta)
{
    const int row = m_table->currentRow();
    const int to = row + delta;
    if (row < 0 || to < 0 || to >= m_line.modules.size() || !canEditStructure())
        return;
    client::Line after = m_line;
    after.modules.move(row, to);
    // Read before changeLine, since repainting the rows can change the current cell. Afterwards
    // the current cell follows the module to its new row.
    const int column = m_table->currentColumn();
    changeLine(after, tr("移动 %1").arg(m_line.modules.at(row).name));
    m_table->setCurrentCell(to, std::max(column, 0));
}

// Watches the table and its viewport. Returning true keeps a handled key from the table; a resize
// is passed on after the widths are set.
bool LineWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The channels share the width the table has (not what readings hold).
    if (watched == m_table->viewport() && event->type() == QEvent::Resize)
        fixColumnWidths();
    // Keys reach the table itself only while no cell is being edited.
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        // Enter opens the editor on an editable cell. On any other cell it falls through to the
        // table's usual handling.
        const auto *key = static_cast<QKeyEvent *>(event);
        QTableWidgetItem *item = m_table->currentItem();
        const bool editable = item && (item->flags() & Qt::ItemIsEditable);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && editable) {
            m_table->editItem(item);
            return true;
        }
        // Delete empties the selected tags or limits (one undo step).
        if (key->key() == Qt::Key_Delete && m_cellView != CellView::Values) {
            client::Line after = m_line;
            // Goes over the selected cells, skipping the columns before the channels, so Delete
            // cannot empty a name or station.
            for (const QModelIndex &at : m_table->selectionModel()->selectedIndexes()) {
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

// Sets widths from sample texts instead of the current readings, so the columns do not jump while
// polling. The channels then share the width that is left.
void LineWindow::fixColumnWidths()
{
    const QFontMetrics fm(m_table->font());
    const QFontMetrics head(m_table->horizontalHeader()->font());
    const int pad = 3 * fm.horizontalAdvance(QLatin1Char(' ')) + 8;
    // Measures in both the cell and the header font, because the header text is among the samples
    // and may be set in another one.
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
    m_table->setColumnWidth(LastAnswer, widest(LastAnswer, { QStringLiteral("00:00:00") }));
    // The longest expected state: faults and alarms on 20 channels at once, joined by a comma.
    m_table->setColumnWidth(State, widest(State, { tr("已分配并确认"), tr("正常"),
                                                   tr("传感器故障 %n 路", nullptr, 20) + tr("，")
                                                           + tr("超限 %n 路", nullptr, 20) }));
    int channel = widest(FirstChannel, { QStringLiteral("-200.0"), QStringLiteral("850.0"),
                                         tr("错误"), QStringLiteral("CH20") });
    int fixed = 0;
    for (int c = 0; c < FirstChannel; ++c)
        fixed += m_table->columnWidth(c);
    const int room = m_table->viewport()->width() - fixed - 1;
    // The sample width is the lower bound and three times that the upper. With a sample of 50, a
    // room of 1400 for 20 channels gives 70 each, 600 gives 50 and the table scrolls, and 4000
    // stops at 150. A negative room also ends at the lower bound.
    channel = std::clamp(room / client::Channels, channel, 3 * channel);
    for (int c = 0; c < client::Channels; ++c)
        m_table->setColumnWidth(FirstChannel + c, channel);
}

// The tooltip carries tag and limits whatever view is on, so the plan can be read while values are
// shown.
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

// Sets tag and limits of one channel, counted from 1, as a single edit; a row or channel out of
// range is ignored. The order of the limits is not tested here, so the caller must do it, as
// editChannel does.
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
    // A copy, because dialog.exec() runs an event loop in which m_line may change. setChannelPlan
    // later starts from the line as it is then and replaces just this channel.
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
    // ParseLimit sets both flags. An empty field counts as good and stands for no limit, so the
    // order is tested only when both limits are given.
    bool lowOk = false, highOk = false;
    const auto l = ParseLimit(low->text(), &lowOk);
    const auto h = ParseLimit(high->text(), &highOk);
    if (!lowOk || !highOk || (l && h && *l > *h)) {
        m_dialogs.tell(this, tr("上下限须为数字（可留空），且下限不高于上限。"), QMessageBox::Warning);
        return;
    }
    setChannelPlan(row, channel, tag->text(), l, h);
}
