// The QSerialPort backend on real pseudo-terminals, alone and under the serial
// object with the real poll timer and event loop. The test plays the far end on
// the master side of each pair.
#include "PtyPair.h"
#include "Stress.h"
#include "TestBytes.h"
#include "modbus/ModbusFrame.h"
#include "protocol/Catalogue.h"
#include "protocol/Decode.h"
#include "serial/Global.h"
#include "serial/PortMap.h"
#include "serial/PseudoTerminal.h"
#include "serial/QtSerialBackend.h"
#include "serial/cComm.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <poll.h>
#include <thread>
#include <unistd.h>

using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr int PtyPort = 7;
constexpr int MissingPort = 8; // mapped to a path where nothing is

Bytes pattern(std::size_t n)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(i * 31 + 5);
    return b;
}
} // namespace

class TestQtSerialBackend : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyBaudCode_data();
    void everyBaudCode();
    void lineModes_data();
    void lineModes();
    void refusedArguments_data();
    void refusedArguments();
    void flowControl();
    void modemLinesOnPty();
    void parityOnAPtyLeftRaw_data();
    void parityOnAPtyLeftRaw();
    void portNotOpen();
    void noDevice_data();
    void noDevice();
    void secondOpenOfSameNumber();
    void bareNameIsUnderDev();
    void readNeverBlocksAndTakesAtMostLen();
    void writeGivesUpAtTimeout();
    void farEndClosesWithoutPoll();

    void openSendsSealedFrame_data();
    void openSendsSealedFrame();
    void burstsArriveThroughRealPoll();
    void farEndClosesWhileOpen();
    void portListFindsPty();
    void wholeBurstUpToTheLimit();
    void floodIsDroppedAndTheLineRecovers();

private:
    void mapPort(int n, const QString &path);

    QTemporaryDir m_dir;
    std::unique_ptr<PtyPair> m_pty;
};

void TestQtSerialBackend::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path() + "/config"));
    // Away from this machine's own serial devices, which parallel tests may use:
    // every number with a default device points at a path where nothing is, until
    // a test maps its pair. COM97-100 have no default device anyway.
    auto store = OpenSettings();
    for (int n = 1; n <= 96; ++n)
        store->setValue(QStringLiteral("Ports/COM%1").arg(n), m_dir.path() + "/nothing-here");
    store->sync();
    QCOMPARE(DeviceForPort(MissingPort), m_dir.path() + "/nothing-here");
}

void TestQtSerialBackend::init()
{
    m_pty = std::make_unique<PtyPair>();
    QVERIFY2(m_pty->isValid(), qPrintable(m_pty->errorString()));
    // A link, as a user would name a simulator's terminal; unique per test.
    static int serial = 0;
    QVERIFY(m_pty->createLink(m_dir.path() + QStringLiteral("/com-link-%1").arg(++serial)));
    mapPort(PtyPort, m_pty->devicePath());
}

void TestQtSerialBackend::cleanup()
{
    m_pty.reset();
}

void TestQtSerialBackend::mapPort(int n, const QString &path)
{
    auto store = OpenSettings();
    store->setValue(QStringLiteral("Ports/COM%1").arg(n), path);
    store->sync();
    QCOMPARE(DeviceForPort(n), path);
}

void TestQtSerialBackend::everyBaudCode_data()
{
    QTest::addColumn<int>("code");
    for (int code = 0; code < Global::BaudTableSize; ++code)
        QTest::addRow("code %d (%d bit/s)", code, Global::CodeToBaud(code)) << code;
}

void TestQtSerialBackend::everyBaudCode()
{
    QFETCH(int, code);
    const int rate = Global::CodeToBaud(code);
    QtSerialBackend lib;
    QCOMPARE(lib.sio_open(PtyPort), 0);
    QCOMPARE(lib.sio_ioctl(PtyPort, code, 3), 0);
    const auto seen = m_pty->lineSettings();
    QVERIFY(seen);
    QCOMPARE(seen->outputBaud, rate);
    QCOMPARE(seen->inputBaud, rate);
    QCOMPARE(lib.sio_getbaud(PtyPort), rate);
}

void TestQtSerialBackend::lineModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<char>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::newRow("3: none, one stop") << 3 << 'N' << 1;
    QTest::newRow("11: odd, one stop") << 11 << 'O' << 1;
    QTest::newRow("27: even, one stop") << 27 << 'E' << 1;
    QTest::newRow("7: none, two stop") << 7 << 'N' << 2;
    QTest::newRow("15: odd, two stop") << 15 << 'O' << 2;
    QTest::newRow("31: even, two stop") << 31 << 'E' << 2;
}

void TestQtSerialBackend::lineModes()
{
    QFETCH(int, mode);
    QFETCH(char, parity);
    QFETCH(int, stopBits);
    QtSerialBackend lib;
    QCOMPARE(lib.sio_open(PtyPort), 0);
    // From a different mode, so that every bit must really change.
    QCOMPARE(lib.sio_ioctl(PtyPort, 12, mode == 3 ? 31 : 3), 0);
    QCOMPARE(lib.sio_ioctl(PtyPort, 13, mode), 0);
    const auto seen = m_pty->lineSettings();
    QVERIFY(seen);
    QCOMPARE(seen->outputBaud, 19200);
    QCOMPARE(seen->dataBits, 8);
    // A pseudo-terminal keeps only the odd flag of a parity request.
    QCOMPARE(seen->oddFlag, parity == 'O');
    QCOMPARE(seen->stopBits, stopBits);
}

void TestQtSerialBackend::refusedArguments_data()
{
    QTest::addColumn<int>("baudCode");
    QTest::addColumn<int>("mode");
    QTest::newRow("baud code 20") << 20 << 3;
    QTest::newRow("baud code -1") << -1 << 3;
    QTest::newRow("seven data bits") << 12 << 2;
    QTest::newRow("parity bits 16") << 12 << 19;
    QTest::newRow("unknown bit 32") << 12 << 35;
}

void TestQtSerialBackend::refusedArguments()
{
    QFETCH(int, baudCode);
    QFETCH(int, mode);
    QtSerialBackend lib;
    QCOMPARE(lib.sio_open(PtyPort), 0);
    QCOMPARE(lib.sio_ioctl(PtyPort, 13, 15), 0);
    QCOMPARE(lib.sio_ioctl(PtyPort, baudCode, mode), std::int32_t(QtSerialBackend::BadArgument));
    // Nothing of a refused request is applied.
    const auto seen = m_pty->lineSettings();
    QVERIFY(seen);
    QCOMPARE(seen->outputBaud, 19200);
    QCOMPARE(seen->oddFlag, true);
    QCOMPARE(seen->stopBits, 2);
}

void TestQtSerialBackend::flowControl()
{
    QtSerialBackend lib;
    QCOMPARE(lib.sio_open(PtyPort), 0);
    QCOMPARE(lib.sio_flowctrl(PtyPort, 3), 0);
    QVERIFY(m_pty->lineSettings()->hardwareFlow);
    QVERIFY(!m_pty->lineSettings()->softwareFlow);
    QCOMPARE(lib.sio_flowctrl(PtyPort, 12), 0);
    QVERIFY(!m_pty->lineSettings()->hardwareFlow);
    QVERIFY(m_pty->lineSettings()->softwareFlow);
    QCOMPARE(lib.sio_flowctrl(PtyPort, 15), std::int32_t(QtSerialBackend::BadArgument));
    QCOMPARE(lib.sio_flowctrl(PtyPort, 0), 0);
    QVERIFY(!m_pty->lineSettings()->hardwareFlow);
    QVERIFY(!m_pty->lineSettings()->softwareFlow);
}

void TestQtSerialBackend::modemLinesOnPty()
{
    QtSerialBackend lib;
    QCOMPARE(lib.sio_open(PtyPort), 0);
    // A pseudo-terminal has no modem-control lines: the refusal is no failure.
    QCOMPARE(lib.sio_DTR(PtyPort, 1), 0);
    QCOMPARE(lib.sio_RTS(PtyPort, 1), 0);
    QCOMPARE(lib.sio_DTR(PtyPort, 0), 0);
    // A device that went away is.
    m_pty->closeMaster();
    QVERIFY(lib.sio_DTR(PtyPort, 1) != 0);
    QVERIFY(lib.sio_RTS(PtyPort, 1) != 0);
    QVERIFY(!lib.isOpen(PtyPort));
}

void TestQtSerialBackend::portNotOpen()
{
    QtSerialBackend lib;
    std::uint8_t buf[16] = {};
    std::int32_t timeout = 1234;
    QVERIFY(lib.sio_read(PtyPort, buf, 16) <= 0);
    QVERIFY(lib.sio_write(PtyPort, buf, 16) < 0);
    QVERIFY(lib.sio_ioctl(PtyPort, 12, 3) != 0);
    QVERIFY(lib.sio_flowctrl(PtyPort, 0) != 0);
    QVERIFY(lib.sio_DTR(PtyPort, 1) != 0);
    QVERIFY(lib.sio_getbaud(PtyPort) <= 0);
    QVERIFY(lib.sio_GetWriteTimeouts(PtyPort, timeout) != 0);
    QCOMPARE(timeout, 1234);
    lib.sio_close(PtyPort); // allowed

    // Closed again after an open: the same.
    QCOMPARE(lib.sio_open(PtyPort), 0);
    QCOMPARE(lib.sio_close(PtyPort), 0);
    QVERIFY(lib.sio_read(PtyPort, buf, 16) <= 0);
    QVERIFY(!lib.isOpen(PtyPort));
}

void TestQtSerialBackend::noDevice_data()
{
    QTest::addColumn<int>("port");
    QTest::newRow("COM98: no device by default") << 98;
    QTest::newRow("mapped to a missing path") << MissingPort;
    QTest::newRow("COM0") << 0;
    QTest::newRow("COM101") << 101;
}

void TestQtSerialBackend::noDevice()
{
    QFETCH(int, port);
    QtSerialBackend lib;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(lib.sio_open(port) != 0);
    QVERIFY(clock.elapsed() < 2000); // generous: it must simply not wait for anything
    QVERIFY(!lib.isOpen(port));

    QTimer timer;
    cComm comm(lib);
    comm.InitObject(timer);
    QCOMPARE(comm.OpenComm(port, 9600, 0, 0), 1);
    QVERIFY(!comm.PortOpen());
    QVERIFY(!timer.isActive());
}

void TestQtSerialBackend::secondOpenOfSameNumber()
{
    QtSerialBackend lib;
    QCOMPARE(lib.sio_open(PtyPort), 0);
    QCOMPARE(lib.sio_open(PtyPort), std::int32_t(QtSerialBackend::Busy));
    // The first open is untouched.
    const Bytes frame { 1, 2, 3 };
    QCOMPARE(lib.sio_write(PtyPort, frame.data(), 3), 3);
    QCOMPARE(m_pty->read(3), frame);
}

void TestQtSerialBackend::bareNameIsUnderDev()
{
    QVERIFY(m_pty->slavePath().startsWith("/dev/"));
    mapPort(PtyPort, m_pty->slavePath().mid(5)); // "pts/N", as a user might write it
    QtSerialBackend lib;
    QCOMPARE(lib.sio_open(PtyPort), 0);
    const Bytes frame { 7, 8 };
    QCOMPARE(lib.sio_write(PtyPort, frame.data(), 2), 2);
    QCOMPARE(m_pty->read(2), frame);
}

void TestQtSerialBackend::readNeverBlocksAndTakesAtMostLen()
{
    QtSerialBackend lib;
    QCOMPARE(lib.sio_open(PtyPort), 0);
    std::uint8_t buf[1024];
    QCOMPARE(lib.sio_read(PtyPort, buf, 1024), 0);

    const Bytes sent = pattern(3000);
    QVERIFY(m_pty->write(sent));
    Bytes got;
    QElapsedTimer clock;
    clock.start();
    while (got.size() < sent.size() && clock.elapsed() < 5000) {
        const std::int32_t n = lib.sio_read(PtyPort, buf, 1024);
        QVERIFY(n >= 0 && n <= 1024);
        got.insert(got.end(), buf, buf + n);
    }
    QCOMPARE(got, sent);
    QCOMPARE(lib.sio_read(PtyPort, buf, 1024), 0);
}

void TestQtSerialBackend::writeGivesUpAtTimeout()
{
    QtSerialBackend lib;
    QCOMPARE(lib.sio_open(PtyPort), 0);
    std::int32_t timeout = 0;
    QCOMPARE(lib.sio_GetWriteTimeouts(PtyPort, timeout), 0);
    QCOMPARE(timeout, QtSerialBackend::DefaultWriteTimeout);
    QCOMPARE(lib.sio_SetWriteTimeouts(PtyPort, 100), 0);
    QCOMPARE(lib.sio_GetWriteTimeouts(PtyPort, timeout), 0);
    QCOMPARE(timeout, 100);

    // Far more than the terminal buffers while nobody reads the far end.
    const Bytes flood = pattern(4 << 20);
    QElapsedTimer clock;
    clock.start();
    const std::int32_t written = lib.sio_write(PtyPort, flood.data(), std::int32_t(flood.size()));
    const qint64 took = clock.elapsed();
    QVERIFY2(took < 3000, qPrintable(QString::number(took)));
    QVERIFY(written >= 0);
    QVERIFY(written < std::int32_t(flood.size()));

    // What did not go out is dropped: after the far end drains, only new bytes come.
    m_pty->readUntilQuiet(300, 20000);
    const Bytes frame = *modbus::SealFrame("01 06 00 1E 00 05");
    QCOMPARE(lib.sio_write(PtyPort, frame.data(), std::int32_t(frame.size())),
             std::int32_t(frame.size()));
    QCOMPARE(m_pty->readUntilQuiet(300), frame);
}

void TestQtSerialBackend::farEndClosesWithoutPoll()
{
    QtSerialBackend lib;
    QCOMPARE(lib.sio_open(PtyPort), 0);
    m_pty->closeMaster();
    // Nobody reads: the event loop alone notices that the device is gone.
    QTRY_VERIFY(!lib.isOpen(PtyPort));
    std::uint8_t buf[8];
    QVERIFY(lib.sio_read(PtyPort, buf, 8) < 0);
    QVERIFY(lib.sio_write(PtyPort, buf, 8) < 0);
    QCOMPARE(lib.sio_close(PtyPort), 0);
}

void TestQtSerialBackend::openSendsSealedFrame_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("stopBit");
    QTest::addColumn<int>("parity");
    QTest::newRow("19200, two stop bits, even") << 19200 << 1 << 2;
    QTest::newRow("7200, one stop bit, odd") << 7200 << 0 << 1;
    QTest::newRow("921600, one stop bit, none") << 921600 << 0 << 0;
}

void TestQtSerialBackend::openSendsSealedFrame()
{
    QFETCH(int, rate);
    QFETCH(int, stopBit);
    QFETCH(int, parity);
    QtSerialBackend lib;
    QTimer timer;
    cComm comm(lib);
    comm.InitObject(timer);
    // A pseudo-terminal cannot hold parity; opening with it must work all the same.
    QCOMPARE(comm.OpenComm(PtyPort, rate, stopBit, parity), 0);
    QVERIFY(comm.PortOpen());
    QVERIFY(timer.isActive());

    const auto seen = m_pty->lineSettings();
    QVERIFY(seen);
    QCOMPARE(seen->outputBaud, rate);
    QCOMPARE(seen->inputBaud, rate);
    QCOMPARE(seen->dataBits, 8);
    QCOMPARE(seen->oddFlag, parity == 1);
    QCOMPARE(seen->stopBits, stopBit + 1);
    QVERIFY(!seen->hardwareFlow);
    QVERIFY(!seen->softwareFlow);

    Bytes frame = *modbus::SealFrame("01 03 00 28 00 01");
    int sent = 0;
    QObject::connect(&comm, &cComm::OnSend, &comm, [&sent](ByteArray &) { ++sent; });
    comm.SendData(frame);
    QCOMPARE(sent, 1);
    QCOMPARE(m_pty->read(frame.size()), frame);
    QCOMPARE(m_pty->readUntilQuiet(100), Bytes {});
    // The resting write timeout is back in force.
    std::int32_t timeout = 0;
    lib.sio_GetWriteTimeouts(PtyPort, timeout);
    QCOMPARE(timeout, 100);
}

void TestQtSerialBackend::burstsArriveThroughRealPoll()
{
    QtSerialBackend lib;
    QTimer timer;
    cComm comm(lib);
    comm.InitObject(timer);
    QCOMPARE(comm.OpenComm(PtyPort, 9600, 0, 0), 0);
    QSignalSpy onComm(&comm, &cComm::OnComm);

    const Bytes reply = *modbus::GetByteArrForHexString("01 03 02 00 FA 38 07", " ");
    QVERIFY(m_pty->write(reply));
    QVERIFY(onComm.wait(3000));
    QCOMPARE(onComm.count(), 1);
    QCOMPARE(comm.GetData(), reply);
    QVERIFY(!onComm.wait(400)); // one burst, one OnComm

    // A burst larger than one poll's read still gives one OnComm.
    const Bytes big = pattern(3000);
    QVERIFY(m_pty->write(big));
    QVERIFY(onComm.wait(3000));
    QCOMPARE(onComm.count(), 2);
    QCOMPARE(comm.GetData(), big);
    QVERIFY(!onComm.wait(400));
}

void TestQtSerialBackend::farEndClosesWhileOpen()
{
    QtSerialBackend lib;
    QTimer timer;
    cComm comm(lib);
    comm.InitObject(timer);
    QCOMPARE(comm.OpenComm(PtyPort, 9600, 0, 0), 0);
    QSignalSpy onComm(&comm, &cComm::OnComm);
    QSignalSpy lost(&comm, &cComm::PortLost);
    QVERIFY(m_pty->write({ 0x01, 0x02 }));
    QVERIFY(onComm.wait(3000));
    QCOMPARE(lost.count(), 0);
    m_pty->closeMaster();
    m_pty->releaseSlave();

    QTRY_VERIFY(!lib.isOpen(PtyPort));
    QTRY_COMPARE(lost.count(), 1);
    QTest::qWait(200); // the poll goes on reading the gone port
    QVERIFY(timer.isActive());
    QCOMPARE(onComm.count(), 1);
    QCOMPARE(lost.count(), 1);
    QCOMPARE(comm.GetData(), (Bytes { 0x01, 0x02 }));

    QElapsedTimer clock;
    clock.start();
    Bytes frame = *modbus::SealFrame("01 03 00 28 00 01");
    comm.SendData(frame);
    QVERIFY(clock.elapsed() < 2000);
    comm.CloseComm();
    QVERIFY(!comm.PortOpen());
    // No reopen here: the terminal's number is free again and may already belong
    // to another process's new pair.
}

void TestQtSerialBackend::portListFindsPty()
{
    QtSerialBackend lib;
    cComm comm(lib);
    std::vector<std::int32_t> list;
    QCOMPARE(comm.GetComPortList(list), 1);
    QCOMPARE(list[0], PtyPort);
    // Everything probed was closed again.
    QTimer timer;
    comm.InitObject(timer);
    QCOMPARE(comm.OpenComm(PtyPort, 9600, 0, 0), 0);
}

// A burst of one whole receive buffer, arriving at once, is delivered whole.
void TestQtSerialBackend::wholeBurstUpToTheLimit()
{
    QtSerialBackend lib;
    QTimer timer;
    cComm comm(lib);
    comm.InitObject(timer);
    QCOMPARE(comm.OpenComm(PtyPort, 9600, 0, 0), 0);
    QSignalSpy onComm(&comm, &cComm::OnComm);
    const Bytes burst = pattern(std::size_t(QtSerialBackend::HeldBytesLimit));
    // More than the terminal buffers: written while the event loop reads.
    std::thread writer([&] { QVERIFY(m_pty->write(burst, 5000)); });
    const bool received = onComm.wait(5000);
    writer.join();
    QVERIFY(received);
    QCOMPARE(comm.GetData(), burst);
    QCOMPARE(lib.droppedBytes(PtyPort), 0);
}

// Megabytes of noise while the port is open: the backend holds no more than its
// limit whatever arrives, and once the line is quiet the next request's reply is
// received as its own burst, as before the flood.
void TestQtSerialBackend::floodIsDroppedAndTheLineRecovers()
{
    QtSerialBackend lib;
    QTimer timer;
    cComm comm(lib);
    comm.InitObject(timer);
    QCOMPARE(comm.OpenComm(PtyPort, 9600, 0, 0), 0);
    // A consumer like the main window's: each burst is taken at its end.
    Bytes lastBurst;
    connect(&comm, &cComm::OnComm, &comm, [&] { lastBurst = comm.GetData(); });
    QSignalSpy onComm(&comm, &cComm::OnComm);

    constexpr std::size_t FloodBytes = 8u << 20;
    const long rssBefore = ResidentKB();
    std::int64_t mostHeld = 0;
    long mostRss = rssBefore;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, &sampler, [&] {
        mostHeld = std::max(mostHeld, lib.heldBytes(PtyPort));
        mostRss = std::max(mostRss, ResidentKB());
    });
    sampler.start(2);
    std::atomic<bool> done { false };
    std::thread flood([&] {
        WriteNoise(m_pty->masterFd(), FloodBytes);
        done = true;
    });
    // A plain event loop, as the tool's: QTest's waits sleep between rounds.
    QEventLoop loop;
    QTimer check;
    connect(&check, &QTimer::timeout, &loop, [&] {
        if (done)
            loop.quit();
    });
    check.start(5);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    flood.join();
    QVERIFY(done);
    // A busy notifier can hold timers back, so once more at the flood's end.
    mostHeld = std::max(mostHeld, lib.heldBytes(PtyPort));
    mostRss = std::max(mostRss, ResidentKB());
    sampler.stop();

    QVERIFY2(mostHeld <= QtSerialBackend::HeldBytesLimit,
             qPrintable(QStringLiteral("held %1 bytes").arg(mostHeld)));
    // Counted where the bytes pile up, before they are dropped: the flood reached
    // the bound, and the bound is 20 KB (the one more byte is Qt's read buffer).
    const std::int64_t peak = lib.peakHeldBytes(PtyPort);
    QVERIFY2(peak > 10 * 1024 && peak <= 20 * 1024 + 1,
             qPrintable(QStringLiteral("held at most %1 bytes").arg(peak)));
    QVERIFY(lib.droppedBytes(PtyPort) > std::int64_t(FloodBytes) / 2);
#if !defined(__SANITIZE_ADDRESS__)
    // Freed memory stays resident under the address sanitizer.
    QVERIFY2(mostRss - rssBefore < 2048,
             qPrintable(QStringLiteral("resident memory grew by %1 KB").arg(mostRss - rssBefore)));
#endif

    // The line is quiet again, and whatever of the flood reached the serial object
    // was taken as a burst of its own.
    QTRY_VERIFY_WITH_TIMEOUT(!lib.flooded(PtyPort) && comm.DataLen() == 0, 5000);
    QVERIFY(lastBurst.size() <= std::size_t(cComm::RxBufferSize));
    onComm.clear();

    Bytes request = *modbus::SealFrame("01 03 00 28 00 01");
    comm.SendData(request);
    QCOMPARE(m_pty->read(request.size()), request);
    const Bytes reply = *modbus::GetByteArrForHexString("01 03 02 00 FA 38 07", " ");
    QElapsedTimer sinceReply;
    sinceReply.start();
    QVERIFY(m_pty->write(reply));
    QVERIFY(onComm.wait(5000));
    QCOMPARE(lastBurst, reply);
    // And decoded as the window decodes it: CH1's temperature.
    QVERIFY(modbus::CheckCRC(lastBurst, std::int16_t(lastBurst.size())));
    QVERIFY(protocol::AnswersRequest(request, lastBurst));
    std::int16_t working = 0;
    const protocol::Request *read = protocol::FindRequest("Command41");
    QVERIFY(read);
    const auto writes = protocol::DecodeReply(read->kind, lastBurst, working);
    QCOMPARE(writes.size(), std::size_t(1));
    QCOMPARE(writes[0].control, std::string_view("PT_T1"));
    QCOMPARE(writes[0].text, std::string("25.0"));
    qInfo("reply taken %lld ms after it was written; %lld bytes dropped; at most %lld held",
          sinceReply.elapsed(), qint64(lib.droppedBytes(PtyPort)), qint64(mostHeld));
}

void TestQtSerialBackend::parityOnAPtyLeftRaw_data()
{
    QTest::addColumn<int>("parity");
    QTest::newRow("even") << int(QSerialPort::EvenParity);
    QTest::newRow("odd") << int(QSerialPort::OddParity);
    QTest::newRow("none") << int(QSerialPort::NoParity);
}

// A process ended by kill -9 leaves the pseudo-terminal as its open made it; the
// next open at no parity then changes nothing, and Linux refuses a parity request
// that changes only the enable flag. The serial layer's one rule takes it as set:
// every opener (this backend, the module client, the scan) goes through it.
void TestQtSerialBackend::parityOnAPtyLeftRaw()
{
    QFETCH(int, parity);
    PtyPair pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.errorString()));
    {
        QSerialPort first(pty.slavePath());
        QVERIFY(first.open(QIODevice::ReadWrite));
        // Not closed through Qt, as after kill -9: its settings stay.
        ::close(int(first.handle()));
    }
    QSerialPort port(pty.slavePath());
    QVERIFY(port.open(QIODevice::ReadWrite));
    QVERIFY(IsPseudoTerminal(port));
    QVERIFY(SetParity(port, QSerialPort::Parity(parity)));
    QCOMPARE(port.error(), QSerialPort::NoError);
    // Frames go out as ever.
    QCOMPARE(port.write("\x01\x03", 2), 2);
    QVERIFY(port.waitForBytesWritten(1000));
    QCOMPARE(pty.read(2, 1000), (std::vector<std::uint8_t> { 0x01, 0x03 }));
}

QTEST_GUILESS_MAIN(TestQtSerialBackend)
#include "tst_qtserialbackend.moc"
