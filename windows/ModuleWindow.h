// The module window: one module at a chosen port, rate, format and address. Its
// settings (station address, baud, stop bits, parity), hardware id and device
// temperature, and a grid of the 20 channels' input type, offset, error output,
// current reading and state. Values are edited in place (several cells of a
// column at once) and only "write changes" sends them, each read back and its
// cell coloured by the outcome. Backup, compare and restore use the
// configuration file of the command line's backup; the report is its report.
// Everything on the line goes through client::ModuleClient.
#pragma once

#include "Dialogs.h"
#include "Items.h"
#include "LineSettings.h"
#include "ModuleClient.h"
#include "ModuleConfig.h"

#include <QList>
#include <QModelIndex>
#include <QString>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <utility>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTableWidgetItem;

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

class ModuleWindow : public QWidget
{
    Q_OBJECT
public:
    // mainWindow: where the connection is taken from when the window opens and
    // put back after a restart at other settings (may be null).
    explicit ModuleWindow(QWidget *mainWindow, Dialogs dialogs, QWidget *parent = nullptr);
    ~ModuleWindow() override;

    // The module to talk to. Asks first when changes are not written; a new
    // target clears what was shown of the previous one. False when the user
    // keeps the old target.
    bool setTarget(const client::LineSettings &settings);
    client::LineSettings target() const;
    // The target the main window's fields give (an address of 0 keeps this
    // window's address: the broadcast gets no answer a client can wait for).
    void takeMainFields();

    void readAll();
    void writeChanges();
    void backup();
    bool pathAccepted(const QString &path);
    void compareWithFile();
    void restore();
    void report();
    void restartModule();

    // Sets the value of cells as if typed into each (raw register value); the
    // path an editor's commit takes. Cells that cannot take it are left alone.
    void applyEdit(const QList<QModelIndex> &cells, quint16 raw);
    // Tells of a typed value that cannot be sent (ParseValue's words).
    void rejectEdit(const QString &problem);
    bool hasUnwrittenChanges() const;
    bool busy() const { return m_busy; }

    // Where each value lives on screen: the 20-row grid (per-channel items) and
    // the one-row table of module settings.
    QTableWidget *grid() const { return m_grid; }
    QTableWidget *settingsTable() const { return m_settings; }
    QModelIndex indexOf(client::Item item, int channel = 0) const;
    CellState state(client::Item item, int channel = 0) const;
    std::optional<client::Item> itemAt(const QModelIndex &index) const;
    int channelAt(const QModelIndex &index) const;
    // The raw value an editor starts from: the edit, else the module's value.
    std::optional<quint16> editValue(const QModelIndex &index) const;
    QString statusText() const;
    client::ModuleClient &client() { return *m_client; }

    // The texts of a listed item's choices with their codes; empty for numbers.
    struct Choice
    {
        QString text;
        quint16 code;
    };
    static QList<Choice> ChoicesFor(client::Item item);
    static QString ValueText(client::Item item, quint16 raw);
    // The name of an item as the grid's headings give it.
    static QString ItemTitle(client::Item item);
    // "CH3 偏移值: 0.0 → 7.7"
    static QString differenceLine(const client::Difference &d);

signals:
    // Each operation ends with one of these (for tests and the menu's wiring).
    void operationFinished();
    // The window reconnected at other settings after a restart.
    void reconnected(const client::LineSettings &settings);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Cell
    {
        std::optional<quint16> module; // the value last read from or confirmed by the module
        std::optional<quint16> wanted; // an edit not yet written
        CellState state = CellState::Unknown;
        QString note; // the outcome or the file's value, in words
    };
    using Key = std::pair<client::Item, int>;
    struct Batch;

    Cell *cell(client::Item item, int channel);
    const Cell *cell(client::Item item, int channel) const;
    std::optional<Key> keyAt(const QModelIndex &index) const;
    QTableWidgetItem *itemFor(const Key &key) const;
    void refreshCell(const Key &key);
    void refreshRow(int channel);
    void refreshAll();
    void clearModuleValues();
    void setModuleConfig(const client::ModuleConfig &config, bool keepEdits);
    void setReadings(const std::optional<client::Temperatures> &readings);
    void markDifferences(const QList<client::Difference> &differences);

    client::Error ensureOpen();
    bool askToDropChanges();
    void dropChanges();
    void setBusy(bool busy);
    void setStatus(const QString &text);
    void finish(const QString &status);
    // Reads the configuration and the readings, then calls done (on success only;
    // a failure ends the operation with the error in the status line).
    void readModule(
            std::function<void(const client::ModuleConfig &, const client::Temperatures &)> done);
    QString describe(const client::LineSettings &s) const;

    QWidget *m_mainWindow;
    Dialogs m_dialogs;
    std::unique_ptr<client::ModuleClient> m_client;
    bool m_dying = false;
    bool m_busy = false;

    std::map<Key, Cell> m_cells;
    std::optional<client::ModuleConfig> m_config; // as last read from the module
    std::optional<client::Temperatures> m_readings;

    QComboBox *m_port;
    QComboBox *m_baud;
    QComboBox *m_format;
    QSpinBox *m_address;
    QLabel *m_hardwareId;
    QLabel *m_deviceTemperature;
    QTableWidget *m_settings;
    QTableWidget *m_grid;
    QList<QPushButton *> m_actions;
    QLabel *m_status;
};
