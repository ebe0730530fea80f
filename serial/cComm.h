// The serial port object: the application's only access to serial hardware.
// It opens, configures, enumerates and closes ports through a PComm library,
// writes frames, and polls for received bytes on a timer lent by its owner,
// raising OnComm once per received burst.
#pragma once

#include "serial/PComm.h"
#include "serial/TickSource.h"

#include <QObject>

#include <cstdint>
#include <vector>

class QTimer;

using ByteArray = std::vector<std::uint8_t>;

struct PortSettings
{
    bool PortOpen = false;
    std::int32_t Port = 1;
    std::int16_t BaudCode = 12; // 9600
    std::int16_t ParityCode = 0;
    std::int16_t DataBitsCode = 3;
    std::int16_t StopBitsCode = 0;
    std::int16_t HwFlow = 0;
    std::int16_t SwFlow = 0;
    std::int16_t DtrState = 1;
    std::int16_t RtsState = 1;
};

class cComm : public QObject
{
    Q_OBJECT
public:
    static constexpr std::int32_t RxChunkSize = 1024;
    static constexpr std::int32_t RxBufferSize = 20480;

    // Result codes of OpenComm.
    enum OpenResult : std::int32_t { Opened = 0, NotOpened = 1, AlreadyOpen = 2, BadBaudrate = 3 };

    // library and the timer given to InitObject are only referenced: they must
    // outlive this object.
    explicit cComm(PComm &library, TickSource tick = serialclock::GetTickCount,
                   QObject *parent = nullptr);
    ~cComm() override;

    void InitObject(QTimer &oFrmTimer);
    // Fills outComPortList with 100 entries (the numbers 1..100 that open, from
    // position 0, then zeros) and returns how many opened.
    std::int32_t GetComPortList(std::vector<std::int32_t> &outComPortList);
    // StopBit: 0 one, 1 two; Parity: 0 none, 1 odd, 2 even.
    std::int32_t OpenComm(std::int32_t ComPort, std::int32_t Baudrate, std::int32_t StopBit,
                          std::int32_t Parity);
    void CloseComm();
    void SendData(ByteArray &arrData);
    ByteArray GetData();

    std::int32_t DataLen() const { return m_DataLen; }
    bool PortOpen() const { return Settings.PortOpen; }
    const PortSettings &settings() const { return Settings; }

public slots:
    // One poll of the receive side; the lent timer's tick runs it.
    void PollTick();

signals:
    void OnComm();
    // The open port's device went away (the library's read says the port is not
    // open any more); raised once per open. The port is still counted as open:
    // its owner decides, normally by CloseComm.
    void PortLost();
    void OnSend(ByteArray &SendBytes);

private:
    bool ConfigurePort();

    PComm &m_lib;
    TickSource m_tick;
    QTimer *oTimer = nullptr;

    ByteArray RxChunk;
    std::uint32_t LastRxTick = 0; // unsigned so that the idle test survives a wrap
    bool RxIdle = true;
    std::int32_t IdleGap = 100;
    ByteArray RxBuffer;
    std::int32_t m_DataLen = 0;
    PortSettings Settings;
    std::int32_t LastReadCount = 0;
    bool LostReported = false;
};
