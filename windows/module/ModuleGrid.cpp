// Implements windows/module/ModuleGrid.h: what the module window shows of one module's
// values.
#include "windows/module/ModuleGrid.h"

#include "windows/shared/ItemTitle.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include <algorithm>

using client::Item;

namespace {

// Keeps the values of one module in m_cells and draws two tables from them, one row of settings
// and one row per channel. A cell is found by item and channel, with channel 0 for the settings,
// and holds the value the module gave, an edit still wanted, a state and a note. Edits come from
// CellDelegate through applyEdit(), values of the module through setConfig() and temperatures
// through setReadings(). These change the stored data first and then redraw, so the tables only
// mirror it. The order of the items in the arrays is the column order that keyAt() and indexOf()
// translate.
const Item GridItems[] = { Item::InputType, Item::Offset, Item::ErrorOutput };
// Must stay in the order of the header labels given to the settings table in the constructor.
const Item SettingsItems[] = { Item::Address, Item::Baud, Item::StopBits, Item::Parity };

QColor colourOf(CellState state)
{
    switch (state) {
    case CellState::Changed:
        return QColor(0xff, 0xf0, 0xa0);
    case CellState::Confirmed:
        return QColor(0xc4, 0xec, 0xc4);
    case CellState::Refused:
        return QColor(0xf2, 0xae, 0xae);
    case CellState::NoAnswer:
        return QColor(0xd0, 0xd0, 0xd0);
    case CellState::Mismatch:
        return QColor(0xe4, 0xc0, 0xf0);
    case CellState::Differs:
        return QColor(0xb4, 0xd4, 0xf8);
    // These two get no colour: the invalid QColor returned below tells setBackground() to leave
    // the view's own.
    case CellState::Unknown:
    case CellState::Read:
        break;
    }
    return {};
}

// States that tell how a write ended. setConfig() can keep them across a fresh read, where other
// states are worked out anew.
bool isOutcome(CellState state)
{
    return state == CellState::Confirmed || state == CellState::Refused
            || state == CellState::NoAnswer || state == CellState::Mismatch;
}

// No colour leaves the view's own background (an invalid colour would paint black).
void setBackground(QTableWidgetItem *item, const QColor &colour)
{
    if (colour.isValid())
        item->setBackground(colour);
    else
        item->setData(Qt::BackgroundRole, QVariant());
}

// The editors of the grid: a list for listed items, a line for numbers checked
// as the main window checks them. A commit applies to every selected cell of the
// edited cell's column.
class CellDelegate : public QStyledItemDelegate
{
public:
    // The view is the parent and so deletes the delegate. Each table has its own, as the view is
    // also asked for its selection.
    CellDelegate(ModuleGrid *grid, QTableWidget *view)
        : QStyledItemDelegate(view)
        , m_grid(grid)
        , m_view(view)
    {
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        const std::optional<ModuleGrid::Key> key = m_grid->keyAt(index);
        // The reading and state columns have no key, and a null editor keeps a cell from being
        // edited. The same answer blocks editing while the grid is busy.
        if (!key || m_grid->busy())
            return nullptr;
        const QList<client::Choice> choices = client::ChoicesOf(key->first);
        // Items without a list of choices get Qt's standard editor, which for text is a QLineEdit;
        // the other two methods look for exactly that type.
        if (choices.isEmpty())
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto *combo = new QComboBox(parent);
        // The title is what the engineer sees; the code travels as the entry's data and is what
        // comes back on commit.
        for (const client::Choice &c : choices)
            combo->addItem(c.title, c.code);
        return combo;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        const std::optional<ModuleGrid::Key> key = m_grid->keyAt(index);
        const std::optional<quint16> raw = m_grid->editValue(index);
        if (!key || !raw)
            return;
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            // A value that is not among the choices gives index -1 and leaves nothing selected.
            // Committing in that state changes nothing.
            combo->setCurrentIndex(combo->findData(*raw));
        } else if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            // A key that opened the editor has already put its text there.
            if (line->text().isEmpty())
                line->setText(ModuleGrid::ValueText(key->first, *raw));
        }
    }

    // Nothing is written to the model passed in. The value goes to applyEdit(), which updates the
    // cells and lets them redraw the table.
    void setModelData(QWidget *editor, QAbstractItemModel *,
                      const QModelIndex &index) const override
    {
        const std::optional<ModuleGrid::Key> key = m_grid->keyAt(index);
        if (!key)
            return;
        quint16 raw = 0;
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            if (combo->currentIndex() < 0)
                return;
            raw = quint16(combo->currentData().toUInt());
        } else if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            const client::Parsed parsed = client::ParseValue(key->first, line->text());
            // Text that does not parse is reported through editRejected and the cell keeps what it
            // had.
            if (!parsed.raw) {
                emit m_grid->editRejected(parsed.problem);
                return;
            }
            raw = *parsed.raw;
        } else {
            return;
        }
        QList<QModelIndex> cells { index };
        const QModelIndexList selected = m_view->selectionModel()->selectedIndexes();
        // The edit spreads only when the edited cell is part of the selection. With the input
        // types of CH1 to CH3 and the offset of CH2 selected, editing the type of CH1 sets three
        // types and leaves the offset alone, since a raw value has meaning only for its own item.
        if (selected.contains(index)) {
            for (const QModelIndex &other : selected) {
                if (other != index && other.column() == index.column())
                    cells.append(other);
            }
        }
        m_grid->applyEdit(cells, raw);
    }

private:
    ModuleGrid *m_grid;
    QTableWidget *m_view;
};

} // namespace

// Both tables become children of the parent widget, while the grid itself is a plain QObject
// beside them. The items and cells are all created here, so later code can count on finding them.
ModuleGrid::ModuleGrid(QWidget *parent)
    : QObject(parent)
{
    m_settings = new QTableWidget(1, 4, parent);
    m_settings->setObjectName(QStringLiteral("settings"));
    m_settings->setHorizontalHeaderLabels({ ItemTitle(Item::Address), ItemTitle(Item::Baud),
                                            ItemTitle(Item::StopBits), ItemTitle(Item::Parity) });
    m_settings->verticalHeader()->setVisible(false);
    m_settings->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_settings->setFixedHeight(m_settings->horizontalHeader()->sizeHint().height()
                               + m_settings->verticalHeader()->defaultSectionSize() + 6);

    m_channels = new QTableWidget(client::Channels, 5, parent);
    m_channels->setObjectName(QStringLiteral("channels"));
    m_channels->setHorizontalHeaderLabels(
            { tr("输入类型"), tr("偏移值"), tr("错误输出值"), tr("当前读数"), tr("状态") });
    QStringList rows;
    for (int c = 1; c <= client::Channels; ++c)
        rows << QStringLiteral("CH%1").arg(c);
    m_channels->setVerticalHeaderLabels(rows);
    m_channels->horizontalHeader()->setSectionResizeMode(StateColumn, QHeaderView::Stretch);
    // The state column says each value's state in words; they wrap, never cut.
    m_channels->setWordWrap(true);
    m_channels->setTextElideMode(Qt::ElideNone);

    for (QTableWidget *table : { m_settings, m_channels }) {
        table->setSelectionMode(QAbstractItemView::ExtendedSelection);
        // Any key can open an editor, so one may already hold the typed character when
        // setEditorData() is called.
        table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                               | QAbstractItemView::AnyKeyPressed);
        table->setItemDelegate(new CellDelegate(this, table));
        // Creates every table item up front, because refreshRow() uses the reading and state items
        // without a null check. They start read-only; refreshCell() allows editing once the module
        // has given a value.
        for (int r = 0; r < table->rowCount(); ++r) {
            for (int c = 0; c < table->columnCount(); ++c) {
                auto *item = new QTableWidgetItem;
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                table->setItem(r, c, item);
            }
        }
    }
    // All keys are entered here and later only reset, not removed. refreshRow() relies on this
    // when it uses the result of cell() unchecked.
    for (Item item : SettingsItems)
        m_cells[{ item, 0 }] = Cell {};
    for (int c = 1; c <= client::Channels; ++c) {
        for (Item item : GridItems)
            m_cells[{ item, c }] = Cell {};
    }
    refreshAll();
}

QString ModuleGrid::ValueText(Item item, quint16 raw)
{
    return client::ValueTitle(item, raw);
}

QString ModuleGrid::ItemTitle(Item item)
{
    return windows::ItemTitle(item);
}

QString ModuleGrid::DifferenceLine(const client::Difference &d)
{
    // A field that names no known item is shown by its bare name, without values, since the item
    // is needed to put them into words.
    const std::optional<Item> item = client::ItemByName(d.field);
    if (!item)
        return d.field;
    // Channel 0 marks a setting of the whole module and gets no channel prefix.
    const QString name = d.channel > 0
            ? QStringLiteral("CH%1 %2").arg(QString::number(d.channel), ItemTitle(*item))
            : ItemTitle(*item);
    return QStringLiteral("%1: %2 → %3")
            .arg(name, ValueText(*item, d.from), ValueText(*item, d.to));
}

// --- Cells ----------------------------------------------------------------------

ModuleGrid::Cell *ModuleGrid::cell(Item item, int channel)
{
    // Looked up with find() because the index operator would add a cell for an unknown key; here
    // that gives null.
    const auto it = m_cells.find({ item, channel });
    return it == m_cells.end() ? nullptr : &it->second;
}

const ModuleGrid::Cell *ModuleGrid::cell(Item item, int channel) const
{
    const auto it = m_cells.find({ item, channel });
    return it == m_cells.end() ? nullptr : &it->second;
}

// The index's model tells which table it belongs to. Rows count from 0 and channels from 1, so row
// 4 of the channel table is channel 5.
std::optional<ModuleGrid::Key> ModuleGrid::keyAt(const QModelIndex &index) const
{
    if (!index.isValid())
        return std::nullopt;
    if (index.model() == m_settings->model()) {
        if (index.row() == 0 && index.column() >= 0 && index.column() < 4)
            return Key { SettingsItems[index.column()], 0 };
    } else if (index.model() == m_channels->model()) {
        // Only the first three columns hold values that can be set; the reading and the state
        // beside them yield no key.
        if (index.column() >= 0 && index.column() < 3)
            return Key { GridItems[index.column()], index.row() + 1 };
    }
    return std::nullopt;
}

// The reverse of keyAt(): channel 5 gives row 4. An item that does not belong to the table in
// question gives an invalid index.
QModelIndex ModuleGrid::indexOf(Item item, int channel) const
{
    if (channel == 0) {
        for (int c = 0; c < 4; ++c) {
            if (SettingsItems[c] == item)
                return m_settings->model()->index(0, c);
        }
        return {};
    }
    for (int c = 0; c < 3; ++c) {
        if (GridItems[c] == item)
            return m_channels->model()->index(channel - 1, c);
    }
    return {};
}

QTableWidgetItem *ModuleGrid::itemFor(const Key &key) const
{
    const QModelIndex index = indexOf(key.first, key.second);
    if (!index.isValid())
        return nullptr;
    QTableWidget *table = key.second == 0 ? m_settings : m_channels;
    return table->item(index.row(), index.column());
}

CellState ModuleGrid::state(Item item, int channel) const
{
    const Cell *c = cell(item, channel);
    return c ? c->state : CellState::Unknown;
}

std::optional<quint16> ModuleGrid::editValue(const QModelIndex &index) const
{
    const std::optional<Key> key = keyAt(index);
    const Cell *c = key ? cell(key->first, key->second) : nullptr;
    if (!c)
        return std::nullopt;
    // A pending edit comes first, so reopening the editor continues from it and not from the
    // module's value.
    return c->wanted ? c->wanted : c->module;
}

QList<ModuleGrid::Key> ModuleGrid::changedKeys() const
{
    QList<Key> keys;
    for (const auto &[key, c] : m_cells) {
        // Both values must be present and differ, so a cell the module has not yet filled is not
        // listed.
        if (c.wanted && c.module && *c.wanted != *c.module)
            keys.append(key);
    }
    return keys;
}

// Looks at wanted alone. That is enough because applyEdit() and setConfig() drop an edit that
// equals the module's value.
int ModuleGrid::unwrittenCount() const
{
    return int(std::count_if(m_cells.begin(), m_cells.end(),
                             [](const auto &e) { return e.second.wanted.has_value(); }));
}

void ModuleGrid::refresh(const Key &key)
{
    // A setting stands alone, but a change in a channel also alters its state column, so the whole
    // row is redrawn.
    if (key.second == 0)
        refreshCell(key);
    else
        refreshRow(key.second);
}

void ModuleGrid::refreshCell(const Key &key)
{
    QTableWidgetItem *item = itemFor(key);
    const Cell *c = cell(key.first, key.second);
    if (!item || !c)
        return;
    // Only what the module holds, or the engineer's edit marked as such.
    const std::optional<quint16> shown = c->wanted ? c->wanted : c->module;
    item->setText(shown ? ValueText(key.first, *shown) : QString());
    setBackground(item, colourOf(c->state));
    item->setToolTip(c->note);
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // An edit needs a module value to be compared with, so the cell stays read-only until one has
    // been read.
    if (c->module)
        flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
}

void ModuleGrid::refreshRow(int channel)
{
    for (Item item : GridItems)
        refreshCell({ item, channel });
    QTableWidgetItem *reading = m_channels->item(channel - 1, ReadingColumn);
    QTableWidgetItem *stateItem = m_channels->item(channel - 1, StateColumn);
    QStringList words;
    // No readings at all leaves the column blank. Readings with an empty entry for this channel
    // mean an error there, which is shown as such.
    if (m_readings) {
        const std::optional<qint16> t = (*m_readings)[channel - 1];
        reading->setText(t ? client::DegreesText(*t) : tr("错误"));
        words << (t ? tr("正常") : tr("传感器故障"));
    } else {
        reading->setText(QString());
    }
    QColor rowColour;
    for (Item item : GridItems) {
        const Cell *c = cell(item, channel);
        if (c->note.isEmpty())
            continue;
        // Each value's state under the name of its column.
        words << tr("%1：%2").arg(ItemTitle(item), c->note);
        // The first item in column order whose noted state has a colour decides. If the input type
        // was merely read with a changed value, it has no colour, and an unwritten offset then
        // gives the row its own.
        if (!rowColour.isValid())
            rowColour = colourOf(c->state);
    }
    // The separator of a Chinese list; "; " in English.
    stateItem->setText(words.join(tr("；")));
    stateItem->setToolTip(stateItem->text());
    setBackground(stateItem, rowColour);
}

void ModuleGrid::refreshAll()
{
    for (Item item : SettingsItems)
        refreshCell({ item, 0 });
    for (int c = 1; c <= client::Channels; ++c)
        refreshRow(c);
    // The state texts wrap, so row heights must follow whenever they may have changed;
    // setReadings() and applyEdit() do the same.
    m_channels->resizeRowsToContents();
}

void ModuleGrid::clear()
{
    // Pending edits and the outcomes of writes go along with the values.
    for (auto &entry : m_cells)
        entry.second = Cell {};
    m_config.reset();
    m_readings.reset();
    refreshAll();
}

// Takes over a fresh read of the module. Keep says what survives it: with Nothing, edits are
// dropped and states start over; with EditsAndOutcomes, edits stay and so do the marks of finished
// writes.
void ModuleGrid::setConfig(const client::ModuleConfig &config, Keep keep)
{
    m_config = config;
    auto put = [&](Item item, int channel, quint16 raw) {
        Cell &c = m_cells[{ item, channel }];
        // Saved before it is overwritten, as the comparisons below need the old value beside the
        // new one.
        const std::optional<quint16> before = c.module;
        c.module = raw;
        // An edit also ends when the module already holds it: with 5 wanted and 5 read there is
        // nothing left to write.
        if (keep == Keep::Nothing || (c.wanted && *c.wanted == raw))
            c.wanted.reset();
        // Comes before the test for a pending edit, so a refused or unanswered write keeps its
        // mark and note even while its edit is still wanted. Only a confirmation is checked again:
        // confirmed at 5 and now read as 7, it turns into a mismatch.
        if (keep == Keep::EditsAndOutcomes && isOutcome(c.state)) {
            // A confirmed write the module no longer holds is no confirmation.
            if (c.state == CellState::Confirmed && before && *before != raw) {
                c.state = CellState::Mismatch;
                c.note = tr("写入 %1，读回 %2").arg(ValueText(item, *before), ValueText(item, raw));
            }
        } else if (c.wanted) {
            // The edit stays, but its note is written anew because the module's value in it may
            // have changed.
            c.state = CellState::Changed;
            c.note = tr("未写入（模块中为 %1）").arg(ValueText(item, raw));
        } else if (keep == Keep::EditsAndOutcomes && before && *before != raw) {
            // The value moved without an edit here. The state has no colour, so the note alone
            // shows the old and the new value.
            c.state = CellState::Read;
            c.note = tr("%1 → %2").arg(ValueText(item, *before), ValueText(item, raw));
        } else {
            c.state = CellState::Read;
            c.note.clear();
        }
    };
    put(Item::Address, 0, config.address);
    put(Item::Baud, 0, config.baudCode);
    put(Item::StopBits, 0, config.stopBitsCode);
    put(Item::Parity, 0, config.parityCode);
    for (int ch = 1; ch <= client::Channels; ++ch) {
        const client::ChannelConfig &cc = config.channels[std::size_t(ch - 1)];
        put(Item::InputType, ch, cc.inputType);
        // The raw form is an unsigned 16-bit word, so a negative value wraps: -5 is stored as
        // 65531.
        put(Item::Offset, ch, quint16(cc.offset));
        put(Item::ErrorOutput, ch, quint16(cc.errorOutput));
    }
    refreshAll();
}

// Touches only the readings, not values or edits. An empty argument blanks the reading column.
void ModuleGrid::setReadings(const std::optional<client::Temperatures> &readings)
{
    m_readings = readings;
    for (int c = 1; c <= client::Channels; ++c)
        refreshRow(c);
    m_channels->resizeRowsToContents();
}

void ModuleGrid::markDifferences(const QList<client::Difference> &differences)
{
    // Marks of an earlier comparison are taken back first, so that only the differences in this
    // list remain marked. An empty list therefore just clears them.
    for (auto &entry : m_cells) {
        Cell &c = entry.second;
        if (c.state == CellState::Differs) {
            c.state = c.module ? CellState::Read : CellState::Unknown;
            c.note.clear();
        }
    }
    for (const client::Difference &d : differences) {
        const std::optional<Item> item = client::ItemByName(d.field);
        Cell *c = item ? cell(*item, d.channel) : nullptr;
        // A pending edit keeps its own mark, and a difference in an item the grid does not hold is
        // passed over.
        if (!c || c->wanted)
            continue;
        c->state = CellState::Differs;
        c->note = tr("文件中为 %1").arg(ValueText(*item, d.to));
    }
    refreshAll();
}

// Refused as a whole while busy, which also covers an editor that was opened before the grid
// became busy.
void ModuleGrid::applyEdit(const QList<QModelIndex> &cells, quint16 raw)
{
    if (m_busy)
        return;
    for (const QModelIndex &index : cells) {
        const std::optional<Key> key = keyAt(index);
        Cell *c = key ? cell(key->first, key->second) : nullptr;
        // Only values the module gave can be changed.
        if (!c || !c->module)
            continue;
        // Entering the module's own value takes an edit back: with 3 in the module and 7 wanted,
        // typing 3 leaves nothing to write.
        if (raw == *c->module) {
            c->wanted.reset();
            c->state = CellState::Read;
            c->note.clear();
        } else {
            c->wanted = raw;
            c->state = CellState::Changed;
            c->note = tr("未写入（模块中为 %1）").arg(ValueText(key->first, *c->module));
        }
        refresh(*key);
    }
    m_channels->resizeRowsToContents();
    // Carries the total of unwritten edits in the grid, not the number of cells touched by this
    // call.
    emit edited(unwrittenCount());
}

void ModuleGrid::dropChanges()
{
    for (auto &entry : m_cells) {
        Cell &c = entry.second;
        // Only cells with a pending edit are reset. Others keep their state and note, such as the
        // outcome of an earlier write or a difference from a file.
        if (c.wanted) {
            c.wanted.reset();
            c.state = c.module ? CellState::Read : CellState::Unknown;
            c.note.clear();
        }
    }
    refreshAll();
}
