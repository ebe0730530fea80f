// The detection engine: scans serial ports 1 to 16 at the rates of BaudList for a
// device that answers a probe frame. It is driven only by ticks of a timer lent by
// its owner and by the serial object's end-of-burst event, never waits inside a
// call, and reports every step through its events.
//
// A reply is tied to the probe it answers: bytes that arrived before a probe was
// sent are dropped, and when a probe's reply window runs out while its reply is
// still arriving, the engine waits for the end of that burst before moving on.
#pragma once

#include "serial/cComm.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QTimer;

class cAutoComm : public QObject
{
    Q_OBJECT
    Q_PROPERTY(std::int32_t ComPort READ ComPort)
    Q_PROPERTY(std::int32_t Baudrate READ Baudrate)

public:
    enum class State : std::int32_t {
        Idle = 0,
        ProbeDue = 1,
        AwaitingReply = 2, // probe sent, reply window running
        ReplyNoticed = 3, // end of the reply's burst seen; bytes taken 300 ms later
        // The reply window ran out while bytes of this probe had arrived: waiting
        // for the end of their burst, at most ReplyEndLimitMs.
        ReplyArriving = 4,
    };
    Q_ENUM(State)

    static constexpr std::int32_t FirstPort = 1;
    static constexpr std::int32_t LastPort = 16;
    static constexpr std::int32_t StartDelayMs = 300;
    static constexpr std::int32_t ReplyTakeDelayMs = 300;
    static constexpr std::int32_t GapMs = 10;
    static constexpr std::int32_t ReplyWindowFloorMs = 100;
    // A burst that has not gone quiet this long after its probe's window ran out
    // is taken as it stands (a peer that never pauses still counts as an answer).
    static constexpr std::int32_t ReplyEndLimitMs = 1000;

    explicit cAutoComm(QObject *parent = nullptr);
    ~cAutoComm() override;

    // The serial object and the timer are only referenced; both must outlive the
    // attachment (or the engine). Closes the port, stops the timer at 300 ms and
    // leaves the engine idle.
    void InitComm(cComm &oFrmComm, QTimer &oFrmTimer, const ByteArray &arrSendBuff);
    // Begins a scan at port 1; the first probe follows one timer interval later.
    void StartAutoDetect();

    std::int32_t ComPort() const { return m_ComPort; }
    // The rate being probed, or 0 while no rate is current (before the first probe
    // of a scan, after the ports ran out).
    std::int32_t Baudrate() const;
    State DetectState() const { return m_DetectState; }
    const std::vector<std::int32_t> &baudList() const { return BaudList; }

    // Ten bit times per byte, 4.5 times the probe's own transmission time, rounded
    // halves to even, never below 100 ms.
    static std::int32_t ReplyWindowMs(std::size_t probeLength, std::int32_t baud);

    static void GetCRC(const ByteArray &Data, std::int16_t Nums, std::uint8_t &crcL,
                       std::uint8_t &crcH);
    static bool CheckCRC(const ByteArray &Data, std::int16_t Nums);
    static std::string GetHEXString(const ByteArray &bData);
    static std::optional<ByteArray> GetByteArrForHexString(std::string_view inHexString,
                                                           std::string_view Delimiter);

signals:
    // A reply was noticed; the port is already closed. Set isContinue to go on.
    void RecvData(ByteArray &outData, bool &isContinue);
    // A probe of this port at this rate begins, before the port is opened.
    void StartDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate);
    // isOK: True after a reply; False when the port did not open or no reply came.
    void EndDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate, bool isOK);
    // The scan has ended. Raising it is the last thing the engine does in its tick,
    // so a handler may release the engine.
    void AllOK();

private slots:
    void oTimer_Tick();
    void oComm_OnComm();
    void oComm_OnSend(ByteArray &SendBytes);

private:
    class Guard;

    void onProbeDue(const Guard &g);
    void onReplyWindowOver(const Guard &g);
    void onReplyNoticed(const Guard &g);

    void stopTimer();
    void armTimer(std::int32_t intervalMs);
    void startArmed();
    void keepArmed(std::uint32_t token);
    void detach();
    static void yield();

    State m_DetectState = State::Idle;
    std::vector<std::int32_t> BaudList;
    std::int32_t m_ComPort = 0;
    std::int32_t BaudIndex = 0;
    ByteArray ProbeBytes;
    ByteArray ReplyBytes;
    bool IsContinue = false;
    QPointer<cComm> oComm;
    QPointer<QTimer> oTimer;

    // True from StartAutoDetect until AllOK.
    bool m_Scanning = false;
    // Changed by InitComm and StartAutoDetect: a tick whose run changed while it
    // was raising an event or yielding gives up.
    std::uint32_t m_Run = 0;
    // Changed by every timer change the engine makes; see keepArmed.
    std::uint32_t m_ArmToken = 0;
};
