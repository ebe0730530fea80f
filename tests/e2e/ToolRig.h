// The tool against a module: the real main window on the real serial library,
// talking over a pseudo-terminal to a tqm2410-sim process of its own. The port
// map of the settings store points COM7 at the simulator's link and every other
// COM number at no device, so the window lists COM7 alone and never touches the
// machine's own serial ports. The process's XDG_CONFIG_HOME must be a temporary
// directory of its own (see ScopedConfigHome), set before QApplication exists.
#pragma once

#include "SimHarness.h"
#include "TestSettings.h"
#include "serial/QtSerialBackend.h"
#include "ui/frmMain.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

struct ShownMessage
{
    QString text;
    QMessageBox::Icon icon;
    QString title;
};

class ToolRig
{
public:
    static constexpr int ComPort = 7;
    static inline const QString ComEntry = QStringLiteral("COM7");

    // Starts the simulator with simArgs; the window is built by start().
    explicit ToolRig(const QStringList &simArgs = {});
    ~ToolRig();
    ToolRig(const ToolRig &) = delete;
    ToolRig &operator=(const ToolRig &) = delete;

    SimProcess &sim() { return *m_sim; }
    bool simStarted() const { return m_sim->started(); }

    // Maps the port numbers, then builds and shows the window (its load lists
    // the ports). False when the simulator did not start.
    bool start();
    frmMain &window() { return *m_window; }
    QtSerialBackend &library() { return m_library; }

    // Selects COM7, the rate in Combt, the StopBit and Parity positions, and
    // clicks 打开. True when the port is open afterwards.
    bool open(const QString &baud = QStringLiteral("9600"), int stopBit = 0, int parity = 0);
    // Clicks 关闭.
    void close();

    // A mouse click on the named button.
    void click(const QString &button);
    QString text(const QString &control) const;
    void setText(const QString &control, const QString &text);
    int position(const QString &control) const;
    void select(const QString &control, int position);

    QString monitor() const;
    // Entries "接收: " in the monitor so far.
    int receivedCount() const;
    // The spaced hex of the last "接收: " entry, empty when there is none.
    QString lastReceived() const;

    // What register reg of the simulated module reads (signed for tenths).
    std::optional<int> reg(std::uint16_t reg);
    // The simulator's serial settings in force, as its status reports them
    // ("station 1, 9600 bit/s, parity none, 1 stop bit").
    QString activeSettings();
    QString pendingSettings();

    const QList<ShownMessage> &messages() const { return m_messages; }

private:
    QWidget *control(const QString &name) const;

    std::unique_ptr<SimProcess> m_sim;
    QtSerialBackend m_library;
    QList<ShownMessage> m_messages;
    std::unique_ptr<frmMain> m_window; // after m_library: released first
};

// The text a temperature field shows for a register value in tenths.
QString temperatureText(int tenths, const QString &decimalPoint);
// The text an offset or error output field shows for a value in tenths.
QString tenthsText(int tenths, const QString &decimalPoint);
