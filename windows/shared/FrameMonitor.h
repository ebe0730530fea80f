// The frames a window sends and receives on its line, one row each: the time,
// sent or received, the module (by its station), the bytes and what they mean
// ("读 20 个寄存器，从 0x0000 起", a reply's values, an exception by name, a
// damaged frame). It can hold still (pause: frames are kept and shown on
// resume), show one module's frames only, and save them as CSV.
#pragma once

#include "windows/shared/Dialogs.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QTableWidget;

namespace client {
class ModuleClient;
}

class FrameMonitor : public QWidget
{
    Q_OBJECT
public:
    explicit FrameMonitor(Dialogs dialogs, QWidget *parent = nullptr);

    // The names of the stations on the line, for the module column and the filter.
    void setModules(const QMap<int, QString> &names);
    // Frames of a Modbus TCP link carry its 7-byte header before the unit id.
    void setTcp(bool tcp) { m_tcp = tcp; }
    // Every frame of client from now on (once per client).
    void watch(client::ModuleClient *client);

    // line: where the frame went when a window asks on several ports and rates
    // ("COM7 9600 8N1", shown beside the module); empty for a line of its own.
    void addFrame(bool sent, const QByteArray &frame, const QDateTime &time,
                  const QString &line = {});
    // The frame's meaning in words (request when sent, reply when received).
    QString meaning(bool sent, const QByteArray &frame) const;

    void setPaused(bool paused);
    bool paused() const { return m_paused; }
    // Only frames of this station; 0 for all.
    void setStation(int station);
    void clear();
    // The frames kept (all modules, also those not shown), as CSV, whole or not at all.
    bool saveTo(const QString &path);

    QTableWidget *table() const { return m_table; }
    int framesKept() const { return int(m_frames.size()); }
    QString statusText() const;

    // Frames kept; the oldest go beyond this many.
    static constexpr int MaxFrames = 20000;

private:
    struct Frame
    {
        QDateTime time;
        bool sent;
        int station;
        QByteArray bytes;
        QString line;
    };
    int stationOf(const QByteArray &frame) const;
    QString moduleName(const Frame &frame) const;
    void appendRow(const Frame &frame);
    void rebuild();
    void updateStatus();

    Dialogs m_dialogs;
    bool m_tcp = false;
    bool m_paused = false;
    int m_station = 0;
    int m_shown = 0; // frames up to this index of m_frames are in the table
    QList<Frame> m_frames;
    QMap<int, QString> m_names;
    QList<const client::ModuleClient *> m_watched;
    QString m_lastMessage;

    QCheckBox *m_pause;
    QComboBox *m_filter;
    QTableWidget *m_table;
    QLabel *m_status;
};
