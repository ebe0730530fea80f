// What the module window shows of one module's values: the one-row table of the
// module's settings and the 20-row grid of per-channel items with the current
// reading and the state of each value in words. It keeps, per value, what the
// module holds, the edit not yet written and the outcome of the last operation,
// and gives each its colour. Editors are lists for listed items and lines for
// numbers; a commit applies to every selected cell of the edited column.
#pragma once

#include "client/base/Items.h"
#include "client/module/ModuleClient.h"
#include "client/module/ModuleConfig.h"

#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QString>

#include <map>
#include <optional>
#include <utility>

class QTableWidget;
class QTableWidgetItem;
class QWidget;

// What is known of one value the window shows and may write.
enum class CellState {
    Unknown, // not read (nothing shown)
    Read, // as the module holds it
    Changed, // edited here, not yet written
    Confirmed, // written and read back equal
    Refused, // the module answered the write with an exception
    NoAnswer, // no answer or a damaged one
    Mismatch, // acknowledged, but the module reads back another value
    Differs, // differs from the file compared with
};

class ModuleGrid : public QObject
{
    Q_OBJECT
public:
    struct Cell
    {
        std::optional<quint16> module; // the value last read from or confirmed by the module
        std::optional<quint16> wanted; // an edit not yet written
        CellState state = CellState::Unknown;
        QString note; // the outcome or the file's value, in words
    };
    using Key = std::pair<client::Item, int>; // channel 0: a module setting

    // The tables are made as children of parent.
    explicit ModuleGrid(QWidget *parent);

    QTableWidget *settingsTable() const { return m_settings; }
    QTableWidget *channelTable() const { return m_channels; }
    static constexpr int ReadingColumn = 3;
    static constexpr int StateColumn = 4;

    Cell *cell(client::Item item, int channel);
    const Cell *cell(client::Item item, int channel) const;
    std::optional<Key> keyAt(const QModelIndex &index) const;
    QModelIndex indexOf(client::Item item, int channel) const;
    CellState state(client::Item item, int channel) const;
    // The raw value an editor starts from: the edit, else the module's value.
    std::optional<quint16> editValue(const QModelIndex &index) const;
    QList<Key> changedKeys() const;
    int unwrittenCount() const;

    const std::optional<client::ModuleConfig> &config() const { return m_config; }
    const std::optional<client::Temperatures> &readings() const { return m_readings; }

    // Forgets every value (another module, or nothing known any more).
    void clear();
    // What a new read of the module's values leaves of what was shown.
    enum class Keep {
        Nothing, // every cell shows what the module holds, nothing else
        Edits, // edits not yet written stay (saying what the module holds)
        // After a write: edits and each write's outcome stay, and a value that
        // the read shows changed says so ("before → after").
        EditsAndOutcomes,
    };
    void setConfig(const client::ModuleConfig &config, Keep keep);
    void setReadings(const std::optional<client::Temperatures> &readings);
    // Cells that differ from a file's value (blue, the file's value in words);
    // those marked before go back to what they were.
    void markDifferences(const QList<client::Difference> &differences);
    // Sets the value of cells as if typed into each; cells that hold no module
    // value cannot take it.
    void applyEdit(const QList<QModelIndex> &cells, quint16 raw);
    void dropChanges();
    // No editor opens while an operation runs.
    void setBusy(bool busy) { m_busy = busy; }
    bool busy() const { return m_busy; }

    void refresh(const Key &key);
    void refreshAll();

    // A value as the grid shows it (client::ValueTitle).
    static QString ValueText(client::Item item, quint16 raw);
    // The name of an item as the grid's headings give it.
    static QString ItemTitle(client::Item item);
    // "CH3 偏移值: 0.0 → 7.7"
    static QString DifferenceLine(const client::Difference &d);

signals:
    // After an edit: how many values are edited and not written.
    void edited(int unwritten);
    // A typed value that cannot be sent, in ParseValue's words.
    void editRejected(const QString &problem);

private:
    QTableWidgetItem *itemFor(const Key &key) const;
    void refreshCell(const Key &key);
    void refreshRow(int channel);

    QTableWidget *m_settings;
    QTableWidget *m_channels;
    std::map<Key, Cell> m_cells;
    std::optional<client::ModuleConfig> m_config; // as last read from the module
    std::optional<client::Temperatures> m_readings;
    bool m_busy = false;
};
