// ModuleClient against tqm2410-sim on a pseudo-terminal, and against a module that
// the test plays itself on a raw pseudo-terminal pair where the simulator cannot
// show the fault (replies of another station, short frames, floods, read-backs
// that differ).
#include "ClientRig.h"
#include "PtyPair.h"
#include "SimHarness.h"
#include "TestSettings.h"
#include "client/module/ModuleClient.h"
#include "modbus/ModbusFrame.h"
#include "protocol/RegisterMap.h"
#include "serial/ExclusiveOpen.h"
#include "serial/PortInfo.h"
#include "serial/PortOwnership.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSerialPort>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <map>
#include <poll.h>
#include <random>
#include <thread>
#include <unistd.h>

using namespace client;

// The _data methods put Item and Damage into test table columns, and QTest stores and fetches a
// column through the metatype of its type. The macro specialises a template of Qt, so it stands at
// global scope, before the unnamed namespace opens.
Q_DECLARE_METATYPE(client::Item)
Q_DECLARE_METATYPE(client::Damage)

namespace {

// Random bytes written to the master side from a thread of its own, as fast as
// the far end takes them, until stopped or `total` bytes are out.
class Flood
{
public:
    // The thread starts in the initialiser list and uses m_stop and m_written at once through
    // `this`. fd is only borrowed: it has to stay open until stop() has joined the thread.
    Flood(int fd, std::size_t total)
        : m_thread([this, fd, total] {
            // The fixed seed gives the same bytes on every run, so a failure can be repeated. The
            // chunk is filled once and written again and again, which leaves the loop free to do
            // nothing but write.
            std::mt19937 random(7);
            std::vector<std::uint8_t> chunk(65536);
            for (auto &b : chunk)
                b = std::uint8_t(random());
            // The total is looked at between writes only, so the last write can go past it by up
            // to one chunk less a byte. With a total of 8388608 and full writes of 65536 bytes,
            // the loop ends after 128 of them.
            while (!m_stop && m_written < total) {
                pollfd p { fd, POLLOUT, 0 };
                // The wait of at most 20 ms keeps the loop coming back to m_stop while the far end
                // takes nothing. Without it, stop() could wait in join() for a reader that no
                // longer reads.
                if (::poll(&p, 1, 20) <= 0)
                    continue;
                // A write may take only part of the chunk. The rest is dropped and the next write
                // starts at the beginning again, which does no harm as the bytes mean nothing;
                // m_written counts what was really taken.
                const ssize_t n = ::write(fd, chunk.data(), chunk.size());
                if (n > 0)
                    m_written += std::size_t(n);
            }
        })
    {
    }
    // Joining here covers the case where a failed check leaves the test early: destroying a
    // std::thread that is still joinable ends the process, and the thread would go on using a dead
    // object.
    ~Flood() { stop(); }
    void stop()
    {
        m_stop = true;
        // The test calls stop() itself and the destructor calls it again. The second call finds
        // the thread joined already and does nothing.
        if (m_thread.joinable())
            m_thread.join();
    }
    // May be called while the thread runs, as the counter is atomic, but the number is final only
    // after stop().
    std::size_t written() const { return m_written; }

private:
    std::atomic<bool> m_stop { false };
    std::atomic<std::size_t> m_written { 0 };
    // Declared last on purpose: members are initialised in the order of their declaration, so both
    // atomics have their values before the thread that reads them starts.
    std::thread m_thread;
};

// Resident memory of this process in KB, or 0 if the file cannot be opened. flood() takes it twice
// and looks at the difference only.
long residentKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field counts resident pages, so it is scaled by the page size in KB. With pages
    // of 4096 bytes, 2500 pages give 2500 * 4 = 10000 KB. A missing field reads as 0.
    return fields.value(1).toLong() * (::sysconf(_SC_PAGESIZE) / 1024);
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a macro, Clang through __has_feature. The test for the
// feature is nested because a compiler without __has_feature could not parse the call in the same
// condition. flood() drops its memory limit when this is true, since the sanitizer holds freed
// memory back and the growth says nothing about the client.
constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif
#else
constexpr bool Sanitized = false;
#endif

} // namespace

// QTest runs the private slots in the order of their declaration and calls a slot once for each
// row of the _data slot with the same name. Each test builds its own client and, where it needs
// one, its own device, so that a failed test leaves no half-used line to the next. Only m_dir is
// shared. A check that fails returns from the function it stands in, so clean-up has to hang on
// destructors or come before the checks.
class tst_ModuleClient : public QObject
{
    Q_OBJECT
private slots:
    void readsEveryItem();
    void writesEveryItem_data();
    void writesEveryItem();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void framesOnTheLine();
    void oneRequestAtATime();
    void cancelAll();
    void configuration();
    void restart();

    void exceptions_data();
    void exceptions();
    void noAnswer();
    void badCrcFromTheModule();
    void damagedReplies_data();
    void damagedReplies();
    void readBackDiffers();
    void wrongEcho_data();
    void wrongEcho();
    void inStepAfterATimeout_data();
    void inStepAfterATimeout();
    void moduleOneReplyBehind();
    void anotherModuleAfterATimeout();

    void portNotFound_data();
    void portNotFound();
    void notASerialDevice_data();
    void notASerialDevice();
    void permissionDenied();
    void busyInAnotherProgram();
    void busyNamesTheProgram();
    void takenByAnotherWindow();
    void goneWhileOpen();
    void notOpen();
    void destroyedOnPortLost();
    void strayBytesAreShown();

    void flood_data();
    void flood();

private:
    // Holds the paths that portNotFound_data() and notASerialDevice_data() hand out. It belongs to
    // the test object because the rows are used after the _data method has returned, and the
    // directory is removed with its owner.
    QTemporaryDir m_dir;
};

// Reads each kind of item through the client and compares it with what the simulator itself
// reports for the register. The two looks at a register happen at different moments, so the values
// must stand still in between, hence --freeze.
void tst_ModuleClient::readsEveryItem()
{
    SimProcess sim(simArgs({ QStringLiteral("--hardware-id"), QStringLiteral("4660"),
                             QStringLiteral("--freeze"), QStringLiteral("--failed-channel"),
                             QStringLiteral("3"), QStringLiteral("--address"), QStringLiteral("9"),
                             QStringLiteral("--baud"), QStringLiteral("19200"),
                             QStringLiteral("--stop-bits"), QStringLiteral("2"),
                             QStringLiteral("--parity"), QStringLiteral("even") }));
    QVERIFY(sim.started());
    ModuleClient client;
    // These settings repeat the simulator's arguments above: address 9, 19200 baud, two stop bits,
    // even parity. Change one side and the other has to follow.
    LineSettings line = lineTo(sim.link());
    line.address = 9;
    line.baud = 19200;
    line.stopBits = 2;
    line.parity = Parity::Even;
    QCOMPARE(client.open(line).kind, ErrorKind::None);

    // Channel 0 goes with the items that exist once for the whole module. The items of a channel
    // count from 1.
    const auto item = [&](Item i, int channel = 0) {
        return run<quint16>([&](auto cb) { client.read(i, channel, cb); });
    };
    QCOMPARE(item(Item::Address).value, quint16(9));
    // The register holds a code, not the rate: 6 goes with the 19200 baud set above, as 7 goes
    // with 38400 in writesEveryItem_data().
    QCOMPARE(item(Item::Baud).value, quint16(6));
    QCOMPARE(item(Item::HardwareId).value, quint16(4660));
    QCOMPARE(item(Item::StopBits).value, quint16(2));
    QCOMPARE(item(Item::Parity).value, quint16(2));
    QCOMPARE(int(item(Item::DeviceTemperature).value), simRegister(sim, regmap::DeviceTemperature));
    // Channels count from 1 and their registers follow one another, so channel 20 is found 19
    // registers after that of channel 1.
    QCOMPARE(int(item(Item::InputType, 20).value), simRegister(sim, regmap::InputType1 + 19));
    QCOMPARE(int(item(Item::Offset, 2).value), simRegister(sim, regmap::Offset1 + 1));
    QCOMPARE(int(item(Item::ErrorOutput, 4).value), simRegister(sim, regmap::ErrorOutput1 + 3));

    const auto one = run<std::optional<qint16>>([&](auto cb) { client.readTemperature(1, cb); });
    QVERIFY(one.ok());
    QCOMPARE(int(*one.value), simRegister(sim, regmap::Temperature1));
    // A failed channel is not a failed request: the result is ok and holds an empty optional. Code
    // that takes the value has to test both, as dereferencing the empty one is undefined.
    const auto failed = run<std::optional<qint16>>([&](auto cb) { client.readTemperature(3, cb); });
    QVERIFY(failed.ok());
    QVERIFY(!failed.value);

    const auto all = run<Temperatures>([&](auto cb) { client.readTemperatures(cb); });
    QVERIFY2(all.ok(), qPrintable(all.error.message()));
    for (int c = 1; c <= Channels; ++c) {
        // The reading of all channels has to mark the failed one in the same way and leave its
        // neighbours in their places. Channel 3 sits at index 2.
        if (c == 3) {
            QVERIFY(!all.value[c - 1]);
            continue;
        }
        QVERIFY(all.value[c - 1]);
        QCOMPARE(int(*all.value[c - 1]), simRegister(sim, quint16(regmap::Temperature1 + c - 1)));
    }

    const auto raw = run<QVector<quint16>>([&](auto cb) { client.readRegisters(0x1E, 6, cb); });
    QVERIFY(raw.ok());
    QCOMPARE(raw.value.size(), 6);
    // The read starts at 0x1E, so index 3 is register 0x21, the hardware id: 4660 as given on the
    // simulator's command line.
    QCOMPARE(raw.value.at(3), quint16(4660));
}

// Raw values are register contents. Offsets and error outputs are in tenths, so 123.4 is stored as
// 1234.
void tst_ModuleClient::writesEveryItem_data()
{
    QTest::addColumn<Item>("item");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("raw");

    QTest::newRow("address 17") << Item::Address << 0 << 17;
    QTest::newRow("baud 38400") << Item::Baud << 0 << 7;
    QTest::newRow("stop bits 2") << Item::StopBits << 0 << 2;
    QTest::newRow("parity even") << Item::Parity << 0 << 2;
    QTest::newRow("input type CH5 pt1000") << Item::InputType << 5 << 1;
    // A negative offset is stored as two's complement in 16 bits: -1.5 is -15 tenths, and 65536 -
    // 15 = 65521 = 0xFFF1.
    QTest::newRow("offset CH7 -1.5") << Item::Offset << 7 << 0xFFF1;
    // 32767 is the largest signed 16-bit number, so this row holds the upper end of the range.
    QTest::newRow("offset CH1 3276.7") << Item::Offset << 1 << 32767;
    QTest::newRow("error output CH20 123.4") << Item::ErrorOutput << 20 << 1234;
}

// Looks at a write from both ends: the register inside the simulator must hold the value, and the
// line must have carried exactly the frames that a checked write needs.
void tst_ModuleClient::writesEveryItem()
{
    QFETCH(Item, item);
    QFETCH(int, channel);
    QFETCH(int, raw);
    SimProcess sim(simArgs());
    QVERIFY(sim.started());
    ModuleClient client;
    QVERIFY(client.open(lineTo(sim.link())).ok());
    // Made after open(), so that the count below holds the frames of this one write and nothing
    // else.
    QSignalSpy sent(&client, &ModuleClient::frameSent);

    const auto done = run<Done>([&](auto cb) { client.write(item, channel, quint16(raw), cb); });
    QVERIFY2(done.ok(), qPrintable(done.error.message()));
    QCOMPARE(quint16(simRegister(sim, RegisterOf(item, channel))), quint16(raw));
    // The write, then its read-back.
    QCOMPARE(sent.size(), 2);
    // Byte 0 of a frame is the station, byte 1 the function: 0x06 writes a single register, 0x03
    // reads holding registers.
    QCOMPARE(quint8(sent.at(0).at(0).toByteArray().at(1)), quint8(0x06));
    QCOMPARE(quint8(sent.at(1).at(0).toByteArray().at(1)), quint8(0x03));
}

// Several rows sit just outside a limit: station addresses run from 1 to 247, so 0 and 248 are
// tried, and channels run from 1 to 20, so 0 and 21 are tried.
void tst_ModuleClient::refusedBeforeSending_data()
{
    QTest::addColumn<Item>("item");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("raw");

    QTest::newRow("id is read only") << Item::HardwareId << 0 << 1;
    QTest::newRow("temperature is read only") << Item::Temperature << 1 << 1;
    QTest::newRow("address 0") << Item::Address << 0 << 0;
    QTest::newRow("address 248") << Item::Address << 0 << 248;
    QTest::newRow("baud code 12") << Item::Baud << 0 << 12;
    QTest::newRow("parity code 3") << Item::Parity << 0 << 3;
    QTest::newRow("stop bits code 3") << Item::StopBits << 0 << 3;
    QTest::newRow("input type code 2") << Item::InputType << 1 << 2;
    QTest::newRow("channel 0") << Item::Offset << 0 << 1;
    QTest::newRow("channel 21") << Item::ErrorOutput << 21 << 1;
}

// The played module records what reaches it, so the test can show that a refused call puts nothing
// on the line, rather than only that the client reports an error.
void tst_ModuleClient::refusedBeforeSending()
{
    QFETCH(Item, item);
    QFETCH(int, channel);
    QFETCH(int, raw);
    PlayedModule module;
    QVERIFY(module.isValid());
    ModuleClient client;
    QVERIFY(client.open(lineTo(module.device())).ok());
    QSignalSpy sent(&client, &ModuleClient::frameSent);

    const auto done = run<Done>([&](auto cb) { client.write(item, channel, quint16(raw), cb); });
    QCOMPARE(done.error.kind, ErrorKind::BadInput);
    QVERIFY(!done.error.message().isEmpty());
    // Only a bad channel makes the read wrong as well. Read-only items and values out of range are
    // faults of the write alone, so those rows skip this part.
    if (Info(item).perChannel && (channel < 1 || channel > 20)) {
        const auto read = run<quint16>([&](auto cb) { client.read(item, channel, cb); });
        QCOMPARE(read.error.kind, ErrorKind::BadInput);
    }
    // A Modbus read may ask for at most 125 registers, so 126 is the first count that has to be
    // refused.
    const auto many = run<QVector<quint16>>([&](auto cb) { client.readRegisters(0, 126, cb); });
    QCOMPARE(many.error.kind, ErrorKind::BadInput);
    // Checked twice: the client announced no frame, and no request arrived at the far end either.
    QCOMPARE(sent.size(), 0);
    QVERIFY(module.requests.empty());
}

void tst_ModuleClient::framesOnTheLine()
{
    SimProcess sim(simArgs());
    QVERIFY(sim.started());
    ModuleClient client;
    QVERIFY(client.open(lineTo(sim.link())).ok());
    QSignalSpy sent(&client, &ModuleClient::frameSent);
    QSignalSpy received(&client, &ModuleClient::frameReceived);

    QVERIFY(run<Temperatures>([&](auto cb) { client.readTemperatures(cb); }).ok());
    QCOMPARE(sent.size(), 1);
    QCOMPARE(received.size(), 1);
    // Station 1, function 3, first register 0x28, 0x14 = 20 registers: all channels go in one
    // request.
    QCOMPARE(sent.at(0).at(0).toByteArray(), toQt(sealed("01 03 00 28 00 14")));
    const Bytes reply = fromQt(received.at(0).at(0).toByteArray());
    // 3 bytes of header, 20 registers of 2 bytes and 2 bytes of CRC make 45. The byte count at
    // index 2 covers the data only, which is 40.
    QCOMPARE(reply.size(), std::size_t(45));
    QVERIFY(crcFits(reply));
    QCOMPARE(reply[2], std::uint8_t(40));
}

// Hands over three operations without waiting in between, then compares the order of the frames
// and of the callbacks with the order of the calls.
void tst_ModuleClient::oneRequestAtATime()
{
    SimProcess sim(simArgs());
    QVERIFY(sim.started());
    ModuleClient client;
    QVERIFY(client.open(lineTo(sim.link())).ok());
    QStringList order;
    QObject::connect(&client, &ModuleClient::frameSent, [&](const QByteArray &adu) {
        // Only the low byte of the register number is noted, which is enough to tell these
        // requests apart: 0x1E gives 30, 0x21 gives 33, and 0x02F9, the offset of channel 2, gives
        // 0xF9 = 249.
        order << QStringLiteral("sent %1").arg(quint8(adu.at(3)));
    });
    QObject::connect(&client, &ModuleClient::frameReceived,
                     [&](const QByteArray &) { order << QStringLiteral("received"); });

    QStringList done;
    client.read(Item::Address, 0, [&](Result<quint16> r) {
        // Inside a callback a failed QVERIFY returns from the lambda only. The name is then not
        // added to the list, and the wait below runs out instead of going on.
        QVERIFY(r.ok());
        done << QStringLiteral("address");
    });
    client.write(Item::Offset, 2, 25, [&](Result<Done> r) {
        QVERIFY(r.ok());
        done << QStringLiteral("offset");
    });
    client.read(Item::HardwareId, 0, [&](Result<quint16> r) {
        QVERIFY(r.ok());
        done << QStringLiteral("id");
    });
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 3, 10000);
    QCOMPARE(done, (QStringList { "address", "offset", "id" }));
    // Each request waits for the reply to the one before; the offset's read-back
    // comes before the next caller's request.
    QCOMPARE(order,
             (QStringList { "sent 30", "received", "sent 249", "received", "sent 249", "received",
                            "sent 33", "received" }));
}

// Cancels at three moments: with requests just handed over, between two requests of one operation,
// and while a reply is being handled. Each time the callback has to hear Cancelled, and the client
// has to stay usable.
void tst_ModuleClient::cancelAll()
{
    SimProcess sim(simArgs());
    QVERIFY(sim.started());
    ModuleClient client;
    QVERIFY(client.open(lineTo(sim.link())).ok());
    QList<ErrorKind> kinds;
    for (int i = 0; i < 3; ++i)
        client.read(Item::Address, 0, [&](Result<quint16> r) { kinds << r.error.kind; });
    // The event loop has not run since the three reads were handed over. Each of them still gets
    // its callback, from the loop, which is why the next line waits.
    client.cancelAll();
    QTRY_COMPARE(kinds.size(), 3);
    QCOMPARE(kinds, (QList<ErrorKind>(3, ErrorKind::Cancelled)));
    QVERIFY(run<quint16>([&](auto cb) { client.read(Item::Address, 0, cb); }).ok());

    // An operation of several requests stops where it is: here between its
    // first request's end and the next one (a queued slot runs after the reply
    // is handled, before the operation queues its next request).
    QSignalSpy sent(&client, &ModuleClient::frameSent);
    std::optional<Result<ModuleConfig>> config;
    const auto once = QObject::connect(
            &client, &ModuleClient::frameReceived, &client, [&] { client.cancelAll(); },
            Qt::QueuedConnection);
    client.readConfig([&](Result<ModuleConfig> r) { config = r; });
    QTRY_VERIFY(config.has_value());
    QObject::disconnect(once);
    QCOMPARE(config->error.kind, ErrorKind::Cancelled);
    // A full readConfig() takes four requests, as configuration() shows. A single one here means
    // that the other three were given up.
    QCOMPARE(sent.size(), 1);
    // And on the line (a direct slot runs while its reply is handled): the
    // request ends, its operation hears Cancelled and reads nothing back.
    config.reset();
    sent.clear();
    const auto direct = QObject::connect(&client, &ModuleClient::frameReceived, &client,
                                         [&] { client.cancelAll(); });
    // The optional made for a ModuleConfig serves again here as a holder of the error: a Result of
    // that type is built from the write's error, and its value is never looked at.
    client.write(Item::Offset, 3, 7,
                 [&](Result<Done> r) { config = Result<ModuleConfig>(r.error); });
    QTRY_VERIFY(config.has_value());
    QObject::disconnect(direct);
    QCOMPARE(config->error.kind, ErrorKind::Cancelled);
    // One frame is the write alone. Without the cancel there would be a second one, the read-back.
    QCOMPARE(sent.size(), 1);
    QCOMPARE(simRegister(sim, RegisterOf(Item::Offset, 3)), 7); // the write itself went
    sent.clear();
    QVERIFY(run<quint16>([&](auto cb) { client.read(Item::HardwareId, 0, cb); }).ok());
    QCOMPARE(sent.size(), 1);
    // The first frame after the cancel belongs to the new read, so no read-back was left in the
    // queue to go out ahead of it.
    QCOMPARE(sent.at(0).at(0).toByteArray(), toQt(sealed("01 03 00 21 00 01")));
}

// Reads a configuration, writes a changed one and reads it again, then tries the two cases in
// which writeConfig() must send nothing: no difference, and a value that is out of range.
void tst_ModuleClient::configuration()
{
    SimProcess sim(simArgs({ QStringLiteral("--hardware-id"), QStringLiteral("777") }));
    QVERIFY(sim.started());
    ModuleClient client;
    QVERIFY(client.open(lineTo(sim.link())).ok());
    QSignalSpy sent(&client, &ModuleClient::frameSent);

    const auto before = run<ModuleConfig>([&](auto cb) { client.readConfig(cb); });
    QVERIFY2(before.ok(), qPrintable(before.error.message()));
    QCOMPARE(sent.size(), 4);
    QCOMPARE(before.value.hardwareId, quint16(777));
    QCOMPARE(before.value.address, quint16(1));
    QCOMPARE(before.value.baudCode, quint16(5));
    for (int c = 1; c <= Channels; ++c) {
        QCOMPARE(int(before.value.channels[c - 1].inputType),
                 simRegister(sim, RegisterOf(Item::InputType, c)));
        // The offset is signed in ModuleConfig, while the register is compared as a plain 16-bit
        // number. Without the cast to quint16 a negative offset would differ: -25 against 65511.
        QCOMPARE(int(quint16(before.value.channels[c - 1].offset)),
                 simRegister(sim, RegisterOf(Item::Offset, c)));
    }

    // Starts from the values just read, so exactly four fields differ. Channels 1 and 20 are the
    // two ends of the array, and the offset is negative to take the sign through the whole path.
    ModuleConfig wanted = before.value;
    wanted.parityCode = 2;
    wanted.channels[0].inputType = 1;
    wanted.channels[9].offset = -25;
    wanted.channels[19].errorOutput = 9999;
    const auto written = run<QList<Difference>>(
            [&](auto cb) { client.writeConfig(before.value, wanted, cb); });
    QVERIFY2(written.ok(), qPrintable(written.error.message()));
    // One Difference is reported for each changed field: the parity, one input type, one offset
    // and one error output.
    QCOMPARE(written.value.size(), 4);

    const auto after = run<ModuleConfig>([&](auto cb) { client.readConfig(cb); });
    QVERIFY(after.ok());
    // Compares the whole configuration, so a write that landed in a neighbouring register would
    // show here as well.
    QCOMPARE(after.value, wanted);

    // Nothing differs: nothing is written.
    sent.clear();
    const auto none
            = run<QList<Difference>>([&](auto cb) { client.writeConfig(wanted, wanted, cb); });
    QVERIFY(none.ok());
    QVERIFY(none.value.isEmpty());
    QCOMPARE(sent.size(), 0);

    // A value the module cannot hold is refused before anything is written.
    ModuleConfig bad = wanted;
    // This change is valid by itself. Together with the bad baud code it shows that all values are
    // checked first: a client that checked field by field might send the offset before it meets
    // the baud code.
    bad.channels[1].offset = 5;
    bad.baudCode = 40;
    const auto refused
            = run<QList<Difference>>([&](auto cb) { client.writeConfig(wanted, bad, cb); });
    QCOMPARE(refused.error.kind, ErrorKind::BadInput);
    QCOMPARE(sent.size(), 0);
}

void tst_ModuleClient::restart()
{
    SimProcess sim(simArgs());
    QVERIFY(sim.started());
    ModuleClient client;
    QVERIFY(client.open(lineTo(sim.link())).ok());
    QSignalSpy sent(&client, &ModuleClient::frameSent);
    const auto done = run<Done>([&](auto cb) { client.restart(cb); });
    QVERIFY2(done.ok(), qPrintable(done.error.message()));
    // A single frame means that the restart is not read back the way other writes are. Its echo is
    // the whole confirmation.
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).at(0).toByteArray(), toQt(sealed("01 06 00 25 55 AA")));
    QVERIFY(run<quint16>([&](auto cb) { client.read(Item::Address, 0, cb); }).ok());
}

// The exception is switched on either by a command line argument or by a command to the running
// simulator. An empty command marks the row where the argument has done it already.
void tst_ModuleClient::exceptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");

    QTest::newRow("--exception 02")
            << QStringList { "--exception", "02" } << QString() << 2 << "illegal data address";
    QTest::newRow("exception 3") << QStringList() << "exception 3" << 3 << "illegal data value";
    QTest::newRow("exception 1") << QStringList() << "exception 1" << 1 << "illegal function";
    QTest::newRow("exception 4") << QStringList() << "exception 4" << 4 << "server device failure";
    QTest::newRow("exception 6") << QStringList() << "exception 6" << 6 << "server device busy";
}

// The same exception has to come out of a read and of a write, with its code and its name. The
// test then switches it off to show that the client goes on without being opened again.
void tst_ModuleClient::exceptions()
{
    QFETCH(QStringList, args);
    QFETCH(QString, command);
    QFETCH(int, code);
    QFETCH(QString, name);
    SimProcess sim(simArgs(args));
    QVERIFY(sim.started());
    if (!command.isEmpty())
        QVERIFY(sim.command(command).startsWith(QLatin1String("ok")));
    ModuleClient client;
    QVERIFY(client.open(lineTo(sim.link())).ok());
    const auto read = run<Temperatures>([&](auto cb) { client.readTemperatures(cb); });
    QCOMPARE(read.error.kind, ErrorKind::Exception);
    QCOMPARE(read.error.exceptionCode, code);
    QVERIFY2(read.error.message().endsWith(name), qPrintable(read.error.message()));
    const auto write = run<Done>([&](auto cb) { client.write(Item::Offset, 1, 3, cb); });
    QCOMPARE(write.error.kind, ErrorKind::Exception);
    QCOMPARE(write.error.exceptionCode, code);

    QVERIFY(sim.command(QStringLiteral("exception 0")).startsWith(QLatin1String("ok")));
    QVERIFY(run<Temperatures>([&](auto cb) { client.readTemperatures(cb); }).ok());
    // A register the module does not have: its own exception.
    const auto missing
            = run<QVector<quint16>>([&](auto cb) { client.readRegisters(0x0024, 1, cb); });
    // The simulator is answering properly again at this point, so this exception comes from the
    // register asked for. Code 2 is the illegal data address, whatever code the row used before.
    QCOMPARE(missing.error.kind, ErrorKind::Exception);
    QCOMPARE(missing.error.exceptionCode, 2);
}

void tst_ModuleClient::noAnswer()
{
    SimProcess sim(simArgs());
    QVERIFY(sim.started());
    QVERIFY(sim.command(QStringLiteral("silent on")).startsWith(QLatin1String("ok")));
    ModuleClient client;
    LineSettings line = lineTo(sim.link(), 120);
    // Retries come on top of the first attempt: 2 retries make 3 frames, each waited for 120 ms,
    // so the error cannot come before 360 ms have passed.
    line.retries = 2;
    QVERIFY(client.open(line).ok());
    QSignalSpy sent(&client, &ModuleClient::frameSent);
    QSignalSpy received(&client, &ModuleClient::frameReceived);
    QElapsedTimer clock;
    clock.start();
    const auto read = run<quint16>([&](auto cb) { client.read(Item::HardwareId, 0, cb); });
    QCOMPARE(read.error.kind, ErrorKind::Timeout);
    QCOMPARE(read.error.status(), QStringLiteral("timeout"));
    QVERIFY2(read.error.message().contains(QLatin1String("120 ms")),
             qPrintable(read.error.message()));
    QCOMPARE(sent.size(), 3); // the request and two retries
    QCOMPARE(received.size(), 0);
    QVERIFY(clock.elapsed() >= 3 * 120);

    QVERIFY(sim.command(QStringLiteral("silent off")).startsWith(QLatin1String("ok")));
    // The new timeout holds for the open client from the next request on; the port is not opened
    // again.
    client.setTimeoutMs(AnswerTimeoutMs);
    QVERIFY(run<quint16>([&](auto cb) { client.read(Item::HardwareId, 0, cb); }).ok());
}

void tst_ModuleClient::badCrcFromTheModule()
{
    SimProcess sim(simArgs());
    QVERIFY(sim.started());
    QVERIFY(sim.command(QStringLiteral("corrupt on")).startsWith(QLatin1String("ok")));
    ModuleClient client;
    QVERIFY(client.open(lineTo(sim.link(), 150)).ok());
    QSignalSpy received(&client, &ModuleClient::frameReceived);
    const auto read = run<Temperatures>([&](auto cb) { client.readTemperatures(cb); });
    QCOMPARE(read.error.kind, ErrorKind::Damaged);
    QCOMPARE(read.error.damage, Damage::Crc);
    QCOMPARE(read.error.status(), QStringLiteral("crc"));
    // The damaged frame is still handed to frameReceived, so whoever watches the line sees what
    // really came in.
    QCOMPARE(received.size(), 1);
    const Bytes frame = fromQt(received.at(0).at(0).toByteArray());
    QCOMPARE(frame.size(), std::size_t(45));
    QVERIFY(!crcFits(frame));

    QVERIFY(sim.command(QStringLiteral("corrupt off")).startsWith(QLatin1String("ok")));
    client.setTimeoutMs(AnswerTimeoutMs);
    QVERIFY(run<Temperatures>([&](auto cb) { client.readTemperatures(cb); }).ok());
}

// A row with only three bytes gets the proper 40 data bytes, so nothing but its header or its CRC
// is wrong. The longer rows go out with just the bytes listed, and with a CRC only where the word
// stands at the end.
void tst_ModuleClient::damagedReplies_data()
{
    QTest::addColumn<QString>("reply"); // hex; "CRC" seals it
    QTest::addColumn<Damage>("damage");

    QTest::newRow("another station") << "02 03 28" << Damage::Mismatch;
    QTest::newRow("another function") << "01 04 28" << Damage::Mismatch;
    QTest::newRow("bad CRC") << "01 03 28 bad" << Damage::Crc;
    QTest::newRow("cut short") << "01 03 28 00 01 00 02" << Damage::Length;
    QTest::newRow("one register instead of 20") << "01 03 02 00 07 CRC" << Damage::Length;
    QTest::newRow("odd byte count") << "01 03 03 00 07 00 CRC" << Damage::Length;
}

void tst_ModuleClient::damagedReplies()
{
    QFETCH(QString, reply);
    QFETCH(Damage, damage);
    PlayedModule module;
    QVERIFY(module.isValid());
    module.answer = [reply](const Bytes &request) -> Bytes {
        // Each register answers with its own number, so the data tells which register it came
        // from.
        const Bytes good = properAnswer(request, [](quint16 reg) { return reg; });
        QStringList items = reply.split(QLatin1Char(' '));
        const QString last = items.last();
        if (last == QLatin1String("CRC") || last == QLatin1String("bad"))
            items.removeLast();
        Bytes frame;
        for (const QString &item : items)
            frame.push_back(std::uint8_t(item.toUInt(nullptr, 16)));
        // A 45-byte frame of another station or function: the proper data.
        if (frame.size() == 3)
            frame.insert(frame.end(), good.begin() + 3, good.end() - 2);
        // 3 + 40 = 43 bytes is a frame filled up above, which needs its CRC even though the row
        // does not say so. The row that is cut short has 7 bytes, matches neither condition and
        // goes out without one.
        if (last == QLatin1String("CRC") || frame.size() == 43)
            frame = withCrc(frame);
        // Changes one byte of the CRC and leaves the data alone, so the mismatch is certain and
        // nothing else in the frame is wrong.
        if (last == QLatin1String("bad"))
            frame.back() ^= 0x5A;
        return frame;
    };
    ModuleClient client;
    QVERIFY(client.open(lineTo(module.device(), 150)).ok());
    QSignalSpy received(&client, &ModuleClient::frameReceived);
    const auto read = run<Temperatures>([&](auto cb) { client.readTemperatures(cb); });
    QCOMPARE(read.error.kind, ErrorKind::Damaged);
    QCOMPARE(read.error.damage, damage);
    QVERIFY(!received.isEmpty());

    // Twice the register number this time, so the values differ from the earlier data: channel 1
    // gives 80 instead of 40, and a left-over of the damaged reply could not pass for the new one.
    module.answer = [](const Bytes &request) {
        return properAnswer(request, [](quint16 reg) { return quint16(reg * 2); });
    };
    client.setTimeoutMs(AnswerTimeoutMs);
    const auto next = run<Temperatures>([&](auto cb) { client.readTemperatures(cb); });
    QVERIFY2(next.ok(), qPrintable(next.error.message()));
    QCOMPARE(*next.value[0], qint16(2 * regmap::Temperature1));
}

// A write counts as done only when the read-back agrees. The module confirms the write here but
// then reads as 0 in place of 15, which has to end as VerifyFailed.
void tst_ModuleClient::readBackDiffers()
{
    PlayedModule module;
    QVERIFY(module.isValid());
    // Acknowledges every write and keeps nothing.
    module.answer = [](const Bytes &request) {
        return properAnswer(request, [](quint16) { return quint16(0); });
    };
    ModuleClient client;
    QVERIFY(client.open(lineTo(module.device(), 150)).ok());
    const auto done = run<Done>([&](auto cb) { client.write(Item::Offset, 4, 15, cb); });
    QCOMPARE(done.error.kind, ErrorKind::VerifyFailed);
    // The detail gives the value as a person reads it: 15 tenths appear as 1.5.
    QVERIFY2(done.error.detail.contains(QLatin1String("1.5")), qPrintable(done.error.detail));
    QCOMPARE(module.requests.size(), std::size_t(2));
    // The offset of channel 1 is at 0x02F8, so that of channel 4 is at 0x02FB, and 0x0F is the 15
    // that was asked for.
    QCOMPARE(module.requests[0], sealed("01 06 02 FB 00 0F"));
    QCOMPARE(module.requests[1], sealed("01 03 02 FB 00 01"));
}

// One delta is 0 in each row, so exactly one field of the echo is wrong: 15 comes back as 16, or
// register 0x02FB as 0x02FC.
void tst_ModuleClient::wrongEcho_data()
{
    QTest::addColumn<int>("registerDelta");
    QTest::addColumn<int>("valueDelta");
    QTest::newRow("another value") << 0 << 1;
    QTest::newRow("another register") << 1 << 0;
}

// A module that keeps what is written but echoes another write: the echo is no
// answer to the write, even though the read-back would confirm the value.
void tst_ModuleClient::wrongEcho()
{
    QFETCH(int, registerDelta);
    QFETCH(int, valueDelta);
    PlayedModule module;
    QVERIFY(module.isValid());
    std::map<quint16, quint16> kept;
    bool honest = false;
    module.answer = [&](const Bytes &request) {
        const quint16 reg = quint16(request[2] << 8 | request[3]);
        const quint16 value = quint16(request[4] << 8 | request[5]);
        // Reads are answered from what was kept, and a register never written reads as 0. The
        // hardware id has to get a reply too, since the client reads it between the write and its
        // retry.
        if (request[1] != 0x06)
            return properAnswer(request, [&](quint16 r) { return kept[r]; });
        kept[reg] = value;
        const quint16 echoReg = honest ? reg : quint16(reg + registerDelta);
        const quint16 echoValue = honest ? value : quint16(value + valueDelta);
        return withCrc({ request[0], 0x06, std::uint8_t(echoReg >> 8), std::uint8_t(echoReg),
                         std::uint8_t(echoValue >> 8), std::uint8_t(echoValue) });
    };
    ModuleClient client;
    LineSettings line = lineTo(module.device(), 150);
    line.retries = 1;
    QVERIFY(client.open(line).ok());
    QSignalSpy received(&client, &ModuleClient::frameReceived);
    const auto done = run<Done>([&](auto cb) { client.write(Item::Offset, 4, 15, cb); });
    QCOMPARE(done.error.kind, ErrorKind::Damaged);
    QCOMPARE(done.error.damage, Damage::Mismatch);
    // The write, the read of the hardware id that puts the line in step again
    // (a late echo of the write would fit the retry), the retry: each answer
    // shown, nothing read back.
    QCOMPARE(module.requests.size(), std::size_t(3));
    QCOMPARE(module.requests[1], withCrc({ 1, 0x03, 0x00, 0x21, 0x00, 0x01 }));
    // The retry repeats the write byte for byte. That is why a late echo of the first one could
    // not be told from its answer.
    QCOMPARE(module.requests[2], module.requests[0]);
    QCOMPARE(received.size(), 3);
    // The value is in the module although the client reported an error. A failed write therefore
    // does not mean that the register is unchanged.
    QCOMPARE(kept[RegisterOf(Item::Offset, 4)], quint16(15));

    honest = true;
    QVERIFY(run<Done>([&](auto cb) { client.write(Item::Offset, 4, 16, cb); }).ok());
}

// What decides is whether a late reply would fit. The reply to a read shows only how many
// registers it carries, so 0x02F8 and 0x02F9 with a count of 1 both give 7 bytes, while a count of
// 2 gives 9. The reply to a write repeats the register and the value, so it fits the very same
// write and no other.
void tst_ModuleClient::inStepAfterATimeout_data()
{
    QTest::addColumn<QStringList>("unanswered"); // requests without a reply (their CRC added)
    QTest::addColumn<QString>("next");
    QTest::addColumn<QStringList>("onTheLine"); // after the unanswered one
    // A request whose reply the late one would fit goes after a read of the
    // hardware id whose reply has another length; one of another shape at once.
    QTest::newRow("a read of the same length")
            << QStringList { "01 03 02 F8 00 01" }
            << "01 03 02 F9 00 01" << QStringList { "01 03 00 21 00 02", "01 03 02 F9 00 01" };
    QTest::newRow("a read of another length")
            << QStringList { "01 03 02 F8 00 01" }
            << "01 03 02 F8 00 02" << QStringList { "01 03 02 F8 00 02" };
    QTest::newRow("the hardware id again")
            << QStringList { "01 03 00 21 00 01" }
            << "01 03 00 21 00 01" << QStringList { "01 03 00 21 00 02", "01 03 00 21 00 01" };
    QTest::newRow("the same write")
            << QStringList { "01 06 02 F8 00 05" }
            << "01 06 02 F8 00 05" << QStringList { "01 03 00 21 00 01", "01 06 02 F8 00 05" };
    QTest::newRow("a write of another value")
            << QStringList { "01 06 02 F8 00 05" }
            << "01 06 02 F8 00 06" << QStringList { "01 06 02 F8 00 06" };
    // Every read of the hardware id out of step, that of the request's own shape
    // the longest: the read before it is still of another shape, or a late copy
    // of its reply would pass as the request's answer.
    QTest::newRow("every shape out of step")
            << QStringList { "01 03 00 21 00 01", "01 03 00 21 00 02", "01 03 00 21 00 03" }
            << "01 03 02 F9 00 01" << QStringList { "01 03 00 21 00 02", "01 03 02 F9 00 01" };
}

// After a timeout, the next request with that station goes at once unless its
// reply would fit the timed-out one's; then a read of another shape goes first.
void tst_ModuleClient::inStepAfterATimeout()
{
    QFETCH(QStringList, unanswered);
    QFETCH(QString, next);
    QFETCH(QStringList, onTheLine);
    PlayedModule module;
    QVERIFY(module.isValid());
    module.answer = [&](const Bytes &request) {
        // The list of requests already holds the current one when this runs. With one unanswered
        // request, a size of 1 stays silent and a size of 2 is answered. The count relies on each
        // unanswered request being sent once, without retries; the last comparison would show a
        // repeat.
        return module.requests.size() <= std::size_t(unanswered.size())
                ? Bytes {}
                : properAnswer(request, [](quint16 reg) { return reg; });
    };
    ModuleClient client;
    QVERIFY(client.open(lineTo(module.device(), 60)).ok());
    // Turns a row's hex back into a call: bytes 2 and 3 are the register, bytes 4 and 5 the value
    // of a write or the count of a read. The client then builds the frame itself, and that is what
    // is compared.
    const auto send = [&](const QString &hex) {
        const Bytes r = sealed(qPrintable(hex));
        const quint16 reg = quint16(r[2] << 8 | r[3]);
        const quint16 second = quint16(r[4] << 8 | r[5]);
        if (r[1] == 0x06)
            return run<Done>([&](auto cb) { client.writeRegister(reg, second, cb); }).error;
        return run<QVector<quint16>>([&](auto cb) { client.readRegisters(reg, second, cb); }).error;
    };
    std::vector<Bytes> expected;
    for (const QString &hex : unanswered) {
        QCOMPARE(send(hex).kind, ErrorKind::Timeout);
        expected.push_back(sealed(qPrintable(hex)));
    }
    client.setTimeoutMs(AnswerTimeoutMs);
    const Error e = send(next);
    QVERIFY2(e.ok(), qPrintable(e.message()));
    for (const QString &hex : onTheLine)
        expected.push_back(sealed(qPrintable(hex)));
    // The whole traffic is compared in order, so an extra read where none is needed fails the test
    // just as a missing one does.
    QCOMPARE(module.requests, expected);
}

// A module one reply behind (late by more than a poll's interval): each
// request gets the reply to the one before it. None is taken for the request
// after: the read of another shape that goes first hears no reply of its own.
void tst_ModuleClient::moduleOneReplyBehind()
{
    PlayedModule module;
    QVERIFY(module.isValid());
    std::optional<Bytes> before;
    // The first request hears nothing, as there is none before it. When the read of channel 2
    // follows that timeout, the read of two registers goes first and hears the late reply for
    // channel 1, with one register in it: the wrong length, so it is not taken.
    module.answer = [&](const Bytes &request) {
        const Bytes reply = before ? properAnswer(*before, [](quint16 reg) { return reg; })
                                   : Bytes {};
        before = request;
        return reply;
    };
    ModuleClient client;
    QVERIFY(client.open(lineTo(module.device(), 100)).ok());
    for (int channel = 1; channel <= 4; ++channel) {
        const auto r = run<quint16>([&](auto cb) { client.read(Item::Offset, channel, cb); });
        // Each register holds its own number, so a reply taken for the wrong request shows in the
        // value. This check names the mix-up; the one after it then demands that no read succeeds
        // at all with such a module.
        QVERIFY2(!r.ok() || r.value == RegisterOf(Item::Offset, channel),
                 qPrintable(QStringLiteral("offset %1 read as register %2's value")
                                    .arg(channel)
                                    .arg(r.value)));
        QVERIFY(r.error.kind == ErrorKind::Timeout || r.error.kind == ErrorKind::Damaged);
    }
}

// The station answered with one hardware id; after a timeout, another answers
// there: told once, and the module's values are had again after.
void tst_ModuleClient::anotherModuleAfterATimeout()
{
    PlayedModule module;
    QVERIFY(module.isValid());
    quint16 id = 4711;
    module.answer = [&](const Bytes &request) {
        return properAnswer(request, [&](quint16 reg) {
            return reg == regmap::HardwareId ? id : quint16(7);
        });
    };
    ModuleClient client;
    QVERIFY(client.open(lineTo(module.device(), 60)).ok());
    // This read lets the client learn the hardware id of the station. Without it there would be
    // nothing to compare the later id with.
    QCOMPARE(run<quint16>([&](auto cb) { client.read(Item::HardwareId, 0, cb); }).value,
             quint16(4711));
    module.answering = false;
    QCOMPARE(run<quint16>([&](auto cb) { client.read(Item::Offset, 1, cb); }).error.kind,
             ErrorKind::Timeout);
    module.answering = true;
    id = 38447;
    client.setTimeoutMs(AnswerTimeoutMs);
    // A timed-out read of the same length came before, so the client reads the hardware id first.
    // It gets 38447 where it knew 4711, and the offset asked for fails with OtherModule.
    const auto swapped = run<quint16>([&](auto cb) { client.read(Item::Offset, 2, cb); });
    QCOMPARE(swapped.error.kind, ErrorKind::Damaged);
    QCOMPARE(swapped.error.damage, Damage::OtherModule);
    QVERIFY2(swapped.error.message().contains(QLatin1String("38447"))
                     && swapped.error.message().contains(QLatin1String("4711")),
             qPrintable(swapped.error.message()));
    // The same read again: the new id is accepted now, so the error comes once and the values
    // follow.
    const auto after = run<quint16>([&](auto cb) { client.read(Item::Offset, 2, cb); });
    QVERIFY2(after.ok(), qPrintable(after.error.message()));
    QCOMPARE(after.value, quint16(7));
}

void tst_ModuleClient::portNotFound_data()
{
    QTest::addColumn<QString>("port");
    QTest::newRow("absent path") << m_dir.filePath(QStringLiteral("no-such-tty"));
    // main() gives only port 7 an entry, so 12 is a valid number without a device behind it.
    QTest::newRow("COM number mapped to nothing") << "COM12";
    QTest::newRow("COM number out of range") << "COM150";
}

void tst_ModuleClient::portNotFound()
{
    QFETCH(QString, port);
    ModuleClient client;
    const Error e = client.open(lineTo(port));
    QCOMPARE(e.kind, ErrorKind::PortNotFound);
    QVERIFY(!client.isOpen());
    const auto read = run<quint16>([&](auto cb) { client.read(Item::Address, 0, cb); });
    // After a failed open() the client is merely closed, so a read ends as NotOpen and does not
    // repeat PortNotFound.
    QCOMPARE(read.error.kind, ErrorKind::NotOpen);
}

// These paths exist, which sets them apart from portNotFound(): the error has to be PortFailure
// and has to name the path.
void tst_ModuleClient::notASerialDevice_data()
{
    QTest::addColumn<QString>("path");
    const QString file = m_dir.filePath(QStringLiteral("plain-file"));
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write("01 03");
    f.close();
    QTest::newRow("regular file") << file;
    QTest::newRow("directory") << m_dir.path();
    QTest::newRow("/dev/null") << "/dev/null";
}

void tst_ModuleClient::notASerialDevice()
{
    QFETCH(QString, path);
    ModuleClient client;
    const Error e = client.open(lineTo(path));
    QCOMPARE(e.kind, ErrorKind::PortFailure);
    QVERIFY2(e.message().contains(path), qPrintable(e.message()));
    QVERIFY(!client.isOpen());
}

void tst_ModuleClient::permissionDenied()
{
    PlayedModule module;
    QVERIFY(module.isValid());
    const QString device = module.device();
    // The answer of the access check is replaced for this one device. Real file modes would not
    // do, as root passes them and the test would depend on who runs it.
    SetAccessCheckForTests([device](const QString &path) { return path != device; });
    ModuleClient client;
    const Error e = client.open(lineTo(device));
    // Restored before the first check: a failed QCOMPARE leaves the function at once, and the
    // replacement would then stay in force for the tests that follow.
    SetAccessCheckForTests({});
    QCOMPARE(e.kind, ErrorKind::PortPermission);
    QCOMPARE(e.status(), QStringLiteral("permission"));
    QVERIFY(!e.message().isEmpty());
    QCOMPARE(e.message(), PermissionAdvice(DescribeDevice(device)));
    QVERIFY(!client.isOpen());
}

void tst_ModuleClient::busyInAnotherProgram()
{
    PlayedModule module;
    QVERIFY(module.isValid());
    // Another program's QSerialPort: its lock file keeps the device.
    QSerialPort other(module.device());
    QVERIFY(other.open(QIODevice::ReadWrite));
    ModuleClient client;
    const Error e = client.open(lineTo(module.device()));
    QCOMPARE(e.kind, ErrorKind::PortBusy);
    other.close();
    // The same client object is used, so a refused open() must leave nothing behind that blocks
    // the next one.
    QVERIFY(client.open(lineTo(module.device())).ok());
}

// Held by another program that this user may look into: its name and process
// id in the message, as the command line shows it.
void tst_ModuleClient::busyNamesTheProgram()
{
    PlayedModule module;
    QVERIFY(module.isValid());
    QProcess holder;
    // flock opens the device, locks it and stays alive while its child sleeps, so the process id
    // of the holder is that of flock itself. With -n it gives up at once if the lock is taken.
    holder.start(QStringLiteral("flock"), { QStringLiteral("-n"), module.device(),
                                            QStringLiteral("sleep"), QStringLiteral("30") });
    QVERIFY(holder.waitForStarted());
    // Ends the holder on every way out of the test, also when a check below fails.
    const auto stop = qScopeGuard([&] {
        holder.kill();
        holder.waitForFinished();
    });
    // The lock is taken once flock runs.
    QTRY_VERIFY(!PortHolder(module.device()).isEmpty());
    ModuleClient client;
    const Error e = client.open(lineTo(module.device()));
    QCOMPARE(e.kind, ErrorKind::PortBusy);
    QVERIFY2(e.message().contains(QStringLiteral("flock (PID %1)").arg(holder.processId())),
             qPrintable(e.message()));
}

void tst_ModuleClient::takenByAnotherWindow()
{
    PlayedModule module;
    QVERIFY(module.isValid());
    ModuleClient client;
    QVERIFY(client.open(lineTo(module.device())).ok());
    QSignalSpy lost(&client, &ModuleClient::portLost);
    const int window = 0;
    // The address of a local variable serves as the identity of the other owner. The claim closes
    // the client's port before it returns: isOpen() is checked on the next line without the event
    // loop having run.
    PortOwnership::Claim(&window, module.device(), [] {});
    QVERIFY(!client.isOpen());
    QTRY_COMPARE(lost.size(), 1);
    QCOMPARE(lost.at(0).at(0).value<Error>().kind, ErrorKind::PortBusy);
    PortOwnership::Release(&window);
    // The device is free again: the client opens it.
    QVERIFY(client.open(lineTo(module.device())).ok());
}

// Kills the simulator in the middle of a request. The request on the line and the one queued
// behind it must both end with PortGone, not with a timeout, and the path must work again once a
// new simulator has taken it.
void tst_ModuleClient::goneWhileOpen()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("module"));
    auto sim = std::make_unique<SimProcess>(simArgs({ QStringLiteral("--link"), link }));
    QVERIFY(sim->started());
    // The silence keeps the first request waiting, and the 2000 ms timeout leaves time for the
    // kill to come first.
    QVERIFY(sim->command(QStringLiteral("silent on")).startsWith(QLatin1String("ok")));
    ModuleClient client;
    QVERIFY(client.open(lineTo(sim->link(), 2000)).ok());
    QSignalSpy lost(&client, &ModuleClient::portLost);
    QList<Error> errors;
    client.read(Item::Address, 0, [&](Result<quint16> r) { errors << r.error; });
    client.read(Item::HardwareId, 0, [&](Result<quint16> r) { errors << r.error; });
    QSignalSpy sent(&client, &ModuleClient::frameSent);
    QVERIFY(sent.wait(5000));
    ::kill(pid_t(sim->pid()), SIGKILL);
    QVERIFY(lost.wait(5000));
    QCOMPARE(lost.at(0).at(0).value<Error>().kind, ErrorKind::PortGone);
    QTRY_COMPARE(errors.size(), 2);
    QCOMPARE(errors.at(0).kind, ErrorKind::PortGone);
    QCOMPARE(errors.at(1).kind, ErrorKind::PortGone);
    QVERIFY(!client.isOpen());
    const auto after = run<quint16>([&](auto cb) { client.read(Item::Address, 0, cb); });
    QCOMPARE(after.error.kind, ErrorKind::NotOpen);
    // Why it is not open: a reading that comes after the cable was pulled says so.
    QVERIFY2(after.error.message().contains(errors.at(0).message()),
             qPrintable(after.error.message()));

    // The module is plugged in again at the same path: the client opens it again.
    sim.reset();
    SimProcess again(simArgs({ QStringLiteral("--link"), link }));
    QVERIFY(again.started());
    QVERIFY(client.open(lineTo(link)).ok());
    QVERIFY(run<quint16>([&](auto cb) { client.read(Item::Address, 0, cb); }).ok());
}

// A window that drops its client when the port goes: no crash, no callback into
// the dead client.
void tst_ModuleClient::destroyedOnPortLost()
{
    auto module = std::make_unique<PlayedModule>();
    QVERIFY(module->isValid());
    module->answering = false;
    auto client = std::make_unique<ModuleClient>();
    QVERIFY(client->open(lineTo(module->device(), 2000)).ok());
    bool lost = false;
    // The client is destroyed inside its own signal. It must therefore not touch any of its
    // members after emitting portLost, and the waiting read must not be called back later.
    QObject::connect(client.get(), &ModuleClient::portLost, [&] {
        lost = true;
        client.reset();
    });
    QSignalSpy sent(client.get(), &ModuleClient::frameSent);
    client->read(Item::Address, 0, [](Result<quint16>) {});
    QVERIFY(sent.wait(5000));
    module->pty.releaseSlave();
    // Closing the master side hangs up the terminal, which the client sees as its port going away.
    module->pty.closeMaster();
    QTRY_VERIFY(lost);
    QVERIFY(!client);
}

// Even a call that cannot succeed reports through its callback, so a caller has one path for all
// errors.
void tst_ModuleClient::notOpen()
{
    ModuleClient client;
    bool called = false;
    client.read(Item::Address, 0, [&](Result<quint16> r) {
        QCOMPARE(r.error.kind, ErrorKind::NotOpen);
        called = true;
    });
    // Callbacks run from the event loop, never from inside the call.
    QVERIFY(!called);
    QTRY_VERIFY(called);
}

void tst_ModuleClient::strayBytesAreShown()
{
    PlayedModule module;
    QVERIFY(module.isValid());
    ModuleClient client;
    QVERIFY(client.open(lineTo(module.device())).ok());
    QSignalSpy received(&client, &ModuleClient::frameReceived);
    // Bytes while no request waits: shown as one frame once the line is quiet.
    QVERIFY(module.pty.write(sealed("07 03 02 00 01")));
    QVERIFY(received.wait(2000));
    QCOMPARE(received.size(), 1);
    QCOMPARE(fromQt(received.at(0).at(0).toByteArray()), sealed("07 03 02 00 01"));
    // They are not taken for the reply to the next request.
    const auto read = run<quint16>([&](auto cb) { client.read(Item::HardwareId, 0, cb); });
    QVERIFY(read.ok());
    // The played module answers with the register number, 33 here, while the stray frame carried
    // 1. The value shows which of the two was taken.
    QCOMPARE(read.value, quint16(regmap::HardwareId));
}

void tst_ModuleClient::flood_data()
{
    QTest::addColumn<bool>("duringRequest");
    QTest::newRow("while a request waits") << true;
    QTest::newRow("while idle") << false;
}

// A flood on the line: the request in progress ends with an error, memory stays
// bounded, and the first request after the flood is answered.
void tst_ModuleClient::flood()
{
    QFETCH(bool, duringRequest);
    PlayedModule module;
    QVERIFY(module.isValid());
    ModuleClient client;
    QVERIFY(client.open(lineTo(module.device(), 300)).ok());
    // A full exchange before the first look at the memory proves that the line works and lets
    // buffers made on first use fall outside the measured growth.
    QVERIFY(run<quint16>([&](auto cb) { client.read(Item::Address, 0, cb); }).ok());

    // What the flood shows is bounded too: at most 512 bytes in one frame.
    qsizetype largestShown = 0;
    connect(&client, &ModuleClient::frameReceived, &client,
            [&](const QByteArray &frame) { largestShown = std::max(largestShown, frame.size()); });
    const long before = residentKb();
    module.answering = false;
    std::optional<Result<Temperatures>> during;
    if (duringRequest)
        client.readTemperatures([&](Result<Temperatures> r) { during = r; });
    {
        // 8 << 20 is 8 MiB, four times the growth allowed below, so keeping the bytes would show.
        // The block ends the flood before the module and its descriptor go, also when the wait
        // inside it fails.
        Flood flood(module.pty.masterFd(), 8 << 20);
        if (duringRequest)
            QTRY_VERIFY_WITH_TIMEOUT(during.has_value(), 5000);
        else
            QTest::qWait(300); // the client reads the flood meanwhile
        // Stopped before the count is read, so that the number logged is the final one.
        flood.stop();
        qInfo("flood: %zu bytes written", flood.written());
    }
    // Bytes on an idle line are shown once it is quiet: after the flood.
    QTRY_VERIFY_WITH_TIMEOUT(largestShown > 0, 5000);
    const long growthKb = residentKb() - before;
    qInfo("memory growth during the flood: %ld KB", growthKb);
    if (duringRequest) {
        // The request has to end because of the flood itself, not through its 300 ms timeout,
        // which would give another kind of error.
        QCOMPARE(during->error.kind, ErrorKind::Damaged);
        QCOMPARE(during->error.damage, Damage::Flood);
    }
    if (!Sanitized)
        QVERIFY2(growthKb < 2048, qPrintable(QString::number(growthKb)));
    // A Modbus RTU frame has at most 256 bytes, so more than that shows that the flood was
    // gathered past the size of a regular frame, and 512 is where it is cut.
    QVERIFY2(largestShown > 256 && largestShown <= 512, qPrintable(QString::number(largestShown)));

    module.answering = true;
    client.setTimeoutMs(AnswerTimeoutMs);
    const auto next = run<Temperatures>([&](auto cb) { client.readTemperatures(cb); });
    QVERIFY2(next.ok(), qPrintable(next.error.message()));
    // Channel 20 is the last one, register 0x28 + 19 = 59. A reply shifted by left-over bytes of
    // the flood would give another value here.
    QCOMPARE(*next.value[19], qint16(regmap::Temperature1 + 19));
}

// Sets up what the tests take as given: a configuration directory of their own, and a port map in
// which only number 7 has an entry, pointing at a path that is not there. Both directories are
// locals of main() and are removed with it, so they last until the tests have run.
int main(int argc, char **argv)
{
    ScopedConfigHome config;
    if (!config.isValid())
        return 1;
    QCoreApplication app(argc, argv);
    // The tests take the Error out of portLost through a QSignalSpy, which stores signal arguments
    // by metatype.
    qRegisterMetaType<client::Error>();
    QTemporaryDir absent;
    mapOnlyPort(7, absent.filePath(QStringLiteral("absent-module")), absent.path());
    tst_ModuleClient test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_moduleclient.moc"
