// The module window: one module at a chosen port, rate, format and address. Its
// settings (station address, baud, stop bits, parity), hardware id and device
// temperature, and a grid of the 20 channels' input type, offset, error output,
// current reading and state. Values are edited in place (several cells of a
// column at once) and only "write changes" sends them, each read back and its
// cell coloured by the outcome. Backup, compare and restore use the
// configuration file of the command line's backup; the report is its report.
// Everything on the line goes through client::ModuleClient.
#pragma once

#include "client/base/Items.h"
#include "client/base/LineSettings.h"
#include "client/module/ModuleClient.h"
#include "client/module/ModuleConfig.h"
#include "windows/module/ModuleGrid.h"
#include "windows/shared/CalibrationDialog.h"
#include "windows/shared/Dialogs.h"

#include <QList>
#include <QModelIndex>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ConnectionBar;
class QLabel;
class QPushButton;
class QTableWidget;

class ModuleWindow : public QWidget
{
    Q_OBJECT
public:
    // mainWindow: where the connection is taken from when the window opens for
    // the first time and has never been used, and put back after a restart at
    // other settings (may be null).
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

    // Opens the port (and keeps it until disconnectPort or the window closes);
    // every operation opens it too when it is not open.
    void connectPort();
    // Releases the port for other programs.
    void disconnectPort();
    bool connected() const { return m_client->isOpen(); }

    void readAll();
    void writeChanges();
    void backup();
    bool pathAccepted(const QString &path);
    QString proposedName(const QString &kind, const QString &suffix) const;
    void compareWithFile();
    void restore();
    void report();
    void restartModule();
    // The calibration of the current row's channel in a dialog on this window's
    // client, recorded in the record of the line the module is on (as the line
    // source says), else shown only; the module read again once it closes. Null
    // while another operation runs or the port does not open.
    CalibrationDialog *calibrate();
    // Which line's module the target is, if any (the owner knows the open line).
    using LineSource = std::function<std::optional<LineModulePlace>(const client::LineSettings &)>;
    void setLineSource(LineSource source) { m_lineSource = std::move(source); }

    // Sets the value of cells as if typed into each (raw register value); the
    // path an editor's commit takes. Cells that cannot take it are left alone.
    void applyEdit(const QList<QModelIndex> &cells, quint16 raw) { m_grid->applyEdit(cells, raw); }
    bool hasUnwrittenChanges() const;
    bool busy() const { return m_busy; }

    // The module's values as shown: the 20-row grid of per-channel items and the
    // one-row table of module settings.
    ModuleGrid &cells() const { return *m_grid; }
    QTableWidget *grid() const { return m_grid->channelTable(); }
    QModelIndex indexOf(client::Item item, int channel = 0) const
    {
        return m_grid->indexOf(item, channel);
    }
    CellState state(client::Item item, int channel = 0) const
    {
        return m_grid->state(item, channel);
    }
    QString statusText() const;
    client::ModuleClient &client() { return *m_client; }

    static QString ValueText(client::Item item, quint16 raw)
    {
        return ModuleGrid::ValueText(item, raw);
    }

signals:
    // Each operation ends with one of these (for tests and the menu's wiring).
    void operationFinished();
    // The window reconnected at other settings after a restart.
    void reconnected(const client::LineSettings &settings);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    using Cell = ModuleGrid::Cell;
    using Key = ModuleGrid::Key;
    using Keep = ModuleGrid::Keep;
    struct Batch;

    Cell *cell(client::Item item, int channel) { return m_grid->cell(item, channel); }
    void refreshAll();
    void clearModuleValues();
    void setModuleConfig(const client::ModuleConfig &config, Keep keep);
    void setReadings(const std::optional<client::Temperatures> &readings);
    void markDifferences(const QList<client::Difference> &differences);

    client::Error ensureOpen();
    void updateConnection();
    bool askToDropChanges();
    void dropChanges();
    void setBusy(bool busy);
    void setStatus(const QString &text);
    void finish(const QString &status);
    // Reads the configuration and the readings, then calls done (on success only;
    // a failure ends the operation with the error in the status line).
    // failed: what a failure to read the configuration does instead (by
    // default every value shown is cleared and the operation ends).
    void
    readModule(std::function<void(const client::ModuleConfig &, const client::Temperatures &)> done,
               std::function<void(const client::Error &)> failed = {});
    QString describe(const client::LineSettings &s) const;
    void openCalibration() { calibrate(); }

    QWidget *m_mainWindow;
    LineSource m_lineSource;
    Dialogs m_dialogs;
    std::unique_ptr<client::ModuleClient> m_client;
    bool m_dying = false;
    // Stops a reconnect after a restart that still waits for the module.
    std::function<void()> m_stopReconnect;
    bool m_busy = false;

    ModuleGrid *m_grid;

    ConnectionBar *m_line;
    QPushButton *m_connect;
    bool m_shownBefore = false;
    QLabel *m_hardwareId;
    QLabel *m_deviceTemperature;
    QList<QPushButton *> m_actions;
    QLabel *m_status;
};
