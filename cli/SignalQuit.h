// Ctrl-C, SIGTERM and SIGHUP as a Qt signal, so that a long command (watch, scan)
// ends cleanly from its event loop: the row being written is finished, the file
// closed and the summary printed. A second Ctrl-C ends the program at once.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace cli {

class SignalQuit : public QObject
{
    Q_OBJECT
public:
    explicit SignalQuit(QObject *parent = nullptr);
    ~SignalQuit() override;

    bool wasRequested() const { return m_requested; }

signals:
    void requested(int signalNumber);

private:
    void readPipe();

    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_requested = false;
};

} // namespace cli
