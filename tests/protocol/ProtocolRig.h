// Test rig for the module protocol: an in-memory window, a message box recorder
// and a serial object on the recording fake library.
#pragma once

#include "FakePComm.h"
#include "protocol/ModuleLink.h"
#include "protocol/ModuleView.h"
#include "serial/cComm.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

inline Bytes hex(const QString &text)
{
    const QByteArray raw = QByteArray::fromHex(text.toLatin1());
    return Bytes(raw.begin(), raw.end());
}

inline QString hexText(const Bytes &bytes)
{
    QByteArray raw(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
    return QString::fromLatin1(raw.toHex(' ').toUpper());
}

// Fields and lists by name; every write is recorded in order as "name=text" or
// "name#position".
class MemoryView : public ModuleView
{
public:
    QMap<QString, QString> fields;
    QMap<QString, int> lists;
    QString monitor;
    QStringList changes;
    std::function<void(const QString &control)> onWrite;

    QString fieldText(const QString &control) const override { return fields.value(control); }
    void setFieldText(const QString &control, const QString &text) override
    {
        fields[control] = text;
        changes << control + QLatin1Char('=') + text;
        if (onWrite)
            onWrite(control);
    }
    int listPosition(const QString &control) const override { return lists.value(control, -1); }
    void setListPosition(const QString &control, int position) override
    {
        lists[control] = position;
        changes << control + QLatin1Char('#') + QString::number(position);
        if (onWrite)
            onWrite(control);
    }
    QString monitorText() const override { return monitor; }
    void setMonitorText(const QString &text) override { monitor = text; }
    void appendToMonitor(const QString &text) override { monitor += text; }

    // "Slaveaddr=1" sets a field, "CHx#0" selects a list position; not recorded.
    void preset(const QStringList &settings)
    {
        for (const QString &s : settings) {
            const auto eq = s.indexOf(QLatin1Char('='));
            const auto hash = s.indexOf(QLatin1Char('#'));
            if (eq > 0 && (hash < 0 || eq < hash))
                fields[s.left(eq)] = s.mid(eq + 1);
            else
                lists[s.left(hash)] = s.mid(hash + 1).toInt();
        }
    }
};

struct MessageLog
{
    struct Box
    {
        QString text;
        QMessageBox::Icon icon;
        QString title;
    };
    QList<Box> shown;

    MessageBoxFn fn()
    {
        return [this](const QString &text, QMessageBox::Icon icon, const QString &title) {
            shown.append({ text, icon, title });
        };
    }
};

inline const QString AppTitle = QStringLiteral("TQM2410 调试");

// The link attached to a serial object on the fake library and to a 300 ms
// Timer1. With a hand clock, poll() drives the receive side; with the real clock
// a real poll timer can.
struct Rig
{
    FakePComm fake;
    FakeClock clock;
    cComm comm;
    MemoryView view;
    MessageLog boxes;
    ModuleLink link;
    QTimer timer1;

    explicit Rig(bool realClock = false)
        : comm(fake, realClock ? TickSource(serialclock::GetTickCount) : TickSource([this] {
                   return clock.now;
               }))
        , link(view, boxes.fn(), AppTitle)
    {
        timer1.setInterval(300);
        link.setDecimalPoint(QStringLiteral("."));
        link.attach(&comm, &timer1);
        link.AllowMonitor = true;
    }

    bool open() { return comm.OpenComm(1, 9600, 0, 0) == cComm::Opened; }

    void poll(std::uint32_t afterMs)
    {
        clock.now += afterMs;
        comm.PollTick();
    }

    // bytes arrive in one poll and the burst ends at the next poll, with OnComm.
    void burst(const Bytes &bytes)
    {
        fake.reads.push_back(bytes);
        poll(50);
        poll(101);
    }

    // bytes arrive and are taken by ParseResponse, without the timer.
    void reply(const Bytes &bytes)
    {
        fake.reads.push_back(bytes);
        poll(50);
        link.ParseResponse();
    }

    QString sentLog(const QString &frame) const
    {
        return QStringLiteral("发送: \r\n") + frame + QStringLiteral("\r\n");
    }
    static QString receivedLog(const QString &frame)
    {
        return QStringLiteral("接收: \r\n") + frame + QStringLiteral("\r\n");
    }
};
