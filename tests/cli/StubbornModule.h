// A module played by the test on a raw pseudo-terminal, for what the simulator
// cannot show: it answers reads from its registers and acknowledges every write
// without keeping the value, as a module whose memory no longer takes writes.
#pragma once

#include "PtyPair.h"

#include <QMap>
#include <QObject>
#include <QSocketNotifier>

#include <cstdint>
#include <vector>

class StubbornModule : public QObject
{
    Q_OBJECT
public:
    explicit StubbornModule(PtyPair &pty, QObject *parent = nullptr);

    QMap<quint16, quint16> registers; // registers not in the map read 0
    int writes = 0;

private:
    void readMaster();

    PtyPair &m_pty;
    QSocketNotifier m_notifier;
    std::vector<std::uint8_t> m_in;
};
