// The simulator on a TCP socket of 127.0.0.1: Modbus TCP as a gateway in front of
// the line serves it (unit ids, gateway exceptions, several clients) and RTU
// frames over TCP as a serial device server passes them (the line's timing).
#include "SimHarness.h"
#include "protocol/RegisterMap.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>

namespace {

// Takes ints so that callers can pass shifted and masked values without casts; each is cut to its
// low 8 bits.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

// A Modbus TCP request: transaction id, protocol 0, length, unit, the PDU.
QByteArray mbap(quint16 tid, quint8 unit, const QByteArray &pdu)
{
    // The length field counts the unit id and the PDU but not the six bytes before them: a read
    // request with its 5-byte PDU has length 6 and is 12 bytes in all.
    const int length = pdu.size() + 1;
    return bytes({ tid >> 8, tid & 0xFF, 0, 0, length >> 8, length & 0xFF, unit }) + pdu;
}

// Register and count go high byte first: register 0x0028 and count 20 give 03 00 28 00 14.
QByteArray read03(quint16 reg, quint16 count)
{
    return bytes({ 0x03, reg >> 8, reg & 0xFF, count >> 8, count & 0xFF });
}

// A successful write is answered with the same bytes, so tests compare the reply with the request
// itself.
QByteArray write06(quint16 reg, quint16 value)
{
    return bytes({ 0x06, reg >> 8, reg & 0xFF, value >> 8, value & 0xFF });
}

bool connectTo(QTcpSocket &socket, const SimProcess &sim)
{
    socket.connectToHost(QStringLiteral("127.0.0.1"), sim.tcpPort());
    return socket.waitForConnected(5000);
}

// One whole Modbus TCP ADU, or what came within the time.
QByteArray readAdu(QTcpSocket &socket, int timeoutMs = 3000)
{
    // Collects until the length field in bytes 4 and 5 is satisfied. On a timeout or a closed
    // connection the caller gets the part that came, possibly nothing. Bytes beyond the ADU that
    // arrived in the same read are returned as well, so a comparison also catches a surplus.
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (got.size() >= 6) {
            // The casts matter where char is signed: a byte 0xFF would otherwise count as -1 and
            // spoil the sum.
            const int length = (quint8(got[4]) << 8) | quint8(got[5]);
            if (got.size() >= 6 + length)
                return got;
        }
        // The wait is kept at 1 ms or more because the time may run out between the loop's check
        // and this call, and Qt takes -1 as no time limit at all.
        if (socket.bytesAvailable() == 0
            && !socket.waitForReadyRead(int(std::max<qint64>(1, timeoutMs - timer.elapsed()))))
            break;
        got += socket.readAll();
    }
    return got;
}

// Sends one request and waits for its reply. Tests that expect silence pass a short timeout, since
// the whole of it is always spent.
QByteArray transact(QTcpSocket &socket, const QByteArray &adu, int timeoutMs = 3000)
{
    socket.write(adu);
    socket.waitForBytesWritten(1000);
    return readAdu(socket, timeoutMs);
}

// Reads two bytes, high byte first. The caller must make sure that at + 1 lies within the ADU.
quint16 word(const QByteArray &adu, int at)
{
    return quint16((quint8(adu[at]) << 8) | quint8(adu[at + 1]));
}

// The peer closed the connection within the time.
bool closedByPeer(QTcpSocket &socket, int timeoutMs = 3000)
{
    // No event loop runs here, so waitForReadyRead() is what lets the socket notice the close.
    // Received bytes stay in its buffer, and a caller can still check afterwards whether anything
    // was sent before the end.
    QElapsedTimer timer;
    timer.start();
    while (socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < timeoutMs)
        socket.waitForReadyRead(50);
    return socket.state() != QAbstractSocket::ConnectedState;
}

// Turns hex text into a frame for the socket by way of the harness's sealed(): the six bytes of a
// read request go out as eight, with the CRC.
QByteArray rtu(const char *hexText)
{
    const Bytes b = sealed(hexText);
    return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
}

// An RTU frame carries no overall length, so the caller says how many bytes to expect. Fewer come
// back if the time runs out.
QByteArray readRtu(QTcpSocket &socket, int length, int timeoutMs = 3000)
{
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    while (got.size() < length && timer.elapsed() < timeoutMs) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(50))
            continue;
        got += socket.readAll();
    }
    return got;
}

} // namespace

// Each test, and each row of a _data slot, starts a simulator of its own, mostly on port 0 so that
// the system picks a free port. Faults, addresses and dropped connections therefore never carry
// over to another test.
class TestSimTcp : public QObject
{
    Q_OBJECT

private slots:
    void unitIdsReachStations();
    void missingUnit_data();
    void missingUnit();
    void faults();
    void restartMovesUnitId();
    void severalClientsAndDrop();
    void rtuOverTcpKeepsLineTime();
    void rtuOverTcpNewClientTakesLine();
    void badListenAddress_data();
    void badListenAddress();
    void framedByLength_data();
    void framedByLength();
    void badHeaderEndsConnection_data();
    void badHeaderEndsConnection();
    void otherFunctionsOverRtu_data();
    void otherFunctionsOverRtu();
    void endsByCommandOrSignal_data();
    void endsByCommandOrSignal();
};

void TestSimTcp::unitIdsReachStations()
{
    SimProcess sim { { "--tcp", "0", "--stations", "1,2", "--hardware-id", "700", "--freeze" } };
    QVERIFY2(sim.started(), sim.standardError().constData());
    QVERIFY2(sim.device().startsWith("tcp://127.0.0.1:"), qPrintable(sim.device()));
    QTcpSocket socket;
    QVERIFY(connectTo(socket, sim));
    for (int unit : { 1, 2 }) {
        // A different transaction id for each unit, 0x1231 and 0x1232, so a reply that belongs to
        // the other request would not match.
        const quint16 tid = quint16(0x1230 + unit);
        const QByteArray reply = transact(socket, mbap(tid, quint8(unit), read03(regmap::HardwareId, 1)));
        // Station 1 must report 700, the number given on the command line, and station 2 the next
        // one, 701. The reply carries 700 as 02 BC.
        const int id = 699 + unit;
        QCOMPARE(reply.toHex(' '),
                 mbap(tid, quint8(unit), bytes({ 3, 2, id >> 8, id & 0xFF })).toHex(' '));
    }
    // All 20 temperatures in one reply.
    const QByteArray all = transact(socket, mbap(7, 1, read03(regmap::Temperature1, 20)));
    // 7 header bytes, function and byte count, then 20 registers of 2 bytes: 49. The length field
    // leaves out the first six and so says 43.
    QCOMPARE(all.size(), 7 + 2 + 40);
    QCOMPARE(word(all, 4), quint16(1 + 2 + 40));
}

void TestSimTcp::missingUnit_data()
{
    // The option is appended to the command line, and reply is the bare PDU; the test puts the
    // header with transaction 9 and unit 3 around it. 0x83 is function 03 with the top bit set,
    // the mark of an exception.
    QTest::addColumn<QStringList>("option");
    QTest::addColumn<QByteArray>("reply"); // empty: none
    QTest::newRow("default 0B") << QStringList() << bytes({ 0x83, 0x0B });
    QTest::newRow("0a") << QStringList { "--missing-unit", "0a" } << bytes({ 0x83, 0x0A });
    QTest::newRow("silent") << QStringList { "--missing-unit", "silent" } << QByteArray();
}

void TestSimTcp::missingUnit()
{
    QFETCH(QStringList, option);
    QFETCH(QByteArray, reply);
    SimProcess sim(QStringList { "--tcp", "127.0.0.1:0", "--stations", "1,5" } + option);
    QVERIFY2(sim.started(), sim.standardError().constData());
    QTcpSocket socket;
    QVERIFY(connectTo(socket, sim));
    // The silent row waits only 300 ms because it always uses up its whole timeout; the others
    // return as soon as the reply is whole.
    const QByteArray got = transact(socket, mbap(9, 3, read03(regmap::Temperature1, 1)),
                                    reply.isEmpty() ? 300 : 3000);
    QCOMPARE(got.toHex(' '), reply.isEmpty() ? QByteArray() : mbap(9, 3, reply).toHex(' '));
    // The stations still answer.
    QCOMPARE(transact(socket, mbap(10, 5, read03(regmap::StationAddress, 1))).toHex(' '),
             mbap(10, 5, bytes({ 3, 2, 0, 5 })).toHex(' '));
}

// One request is repeated under each fault. Each fault is switched off before the next is set, so
// no two overlap, and the last exchange shows that normal answers are back.
void TestSimTcp::faults()
{
    SimProcess sim { { "--tcp", "0" } };
    QVERIFY2(sim.started(), sim.standardError().constData());
    QTcpSocket socket;
    QVERIFY(connectTo(socket, sim));
    const QByteArray request = mbap(0x0102, 1, read03(regmap::StationAddress, 1));
    const QByteArray good = mbap(0x0102, 1, bytes({ 3, 2, 0, 1 }));
    QCOMPARE(transact(socket, request), good);

    QCOMPARE(sim.command("delay 250"), QString("ok delay 250"));
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(transact(socket, request), good);
    // The limit is 10 ms below the delay that was set, to leave room for timer rounding. There is
    // no upper limit, since a busy machine may take longer.
    QVERIFY2(timer.elapsed() >= 240, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(sim.command("delay 0"), QString("ok delay 0"));

    // No CRC over TCP: a damaged reply carries another transaction id.
    QCOMPARE(sim.command("corrupt on"), QString("ok corrupt on"));
    const QByteArray damaged = transact(socket, request);
    QCOMPARE(damaged.size(), good.size());
    QVERIFY(word(damaged, 0) != 0x0102);
    // Everything after the transaction id must be intact, so the id is the only thing by which a
    // client can tell this reply is not its own.
    QCOMPARE(damaged.mid(2), good.mid(2));
    QCOMPARE(sim.command("corrupt off"), QString("ok corrupt off"));

    QCOMPARE(sim.command("exception 4"), QString("ok exception 4"));
    QCOMPARE(transact(socket, request), mbap(0x0102, 1, bytes({ 0x83, 4 })));
    QCOMPARE(sim.command("exception 0"), QString("ok exception 0"));

    QCOMPARE(sim.command("silent on"), QString("ok silent on"));
    QCOMPARE(transact(socket, request, 300), QByteArray());
    QCOMPARE(sim.command("silent off"), QString("ok silent off"));
    QCOMPARE(transact(socket, request), good);
}

// A new station address takes effect with the restart and not before: the restart command still
// goes to unit 1 after 9 has been written. Sent to unit 9 at that point, it would not reach the
// module.
void TestSimTcp::restartMovesUnitId()
{
    SimProcess sim { { "--tcp", "0" } };
    QVERIFY2(sim.started(), sim.standardError().constData());
    QTcpSocket socket;
    QVERIFY(connectTo(socket, sim));
    const QByteArray setAddress = mbap(1, 1, write06(regmap::StationAddress, 9));
    QCOMPARE(transact(socket, setAddress), setAddress);
    const QByteArray restart = mbap(2, 1, write06(regmap::Restart, regmap::RestartConfirmation));
    QCOMPARE(transact(socket, restart), restart);
    // Goes over the same socket, so the connection has to outlast the module's restart.
    QCOMPARE(transact(socket, mbap(3, 9, read03(regmap::StationAddress, 1))),
             mbap(3, 9, bytes({ 3, 2, 0, 9 })));
    // The old id now belongs to nobody and gets the default gateway exception 0B.
    QCOMPARE(transact(socket, mbap(4, 1, read03(regmap::StationAddress, 1))),
             mbap(4, 1, bytes({ 0x83, 0x0B })));
}

void TestSimTcp::severalClientsAndDrop()
{
    // The 100 ms delay keeps the first request pending while the second arrives; with instant
    // replies the two might never overlap.
    SimProcess sim { { "--tcp", "0", "--delay-ms", "100" } };
    QVERIFY2(sim.started(), sim.standardError().constData());
    QTcpSocket a, b;
    QVERIFY(connectTo(a, sim));
    QVERIFY(connectTo(b, sim));
    // Both wait at once; each gets its own reply.
    a.write(mbap(11, 1, read03(regmap::StationAddress, 1)));
    b.write(mbap(22, 1, read03(regmap::BaudCode, 1)));
    a.waitForBytesWritten(1000);
    b.waitForBytesWritten(1000);
    // The requests differ in transaction id and in register, so a reply sent to the wrong client
    // would fail on either.
    QCOMPARE(readAdu(a), mbap(11, 1, bytes({ 3, 2, 0, 1 })));
    QCOMPARE(readAdu(b), mbap(22, 1, bytes({ 3, 2, 0, 5 })));

    // drop closes the connections that are open but not the listening socket, as the third client
    // then shows.
    QCOMPARE(sim.command("drop"), QString("ok drop"));
    QVERIFY(closedByPeer(a));
    QVERIFY(closedByPeer(b));
    QTcpSocket c;
    QVERIFY(connectTo(c, sim));
    QCOMPARE(transact(c, mbap(33, 1, read03(regmap::StationAddress, 1))),
             mbap(33, 1, bytes({ 3, 2, 0, 1 })));
}

void TestSimTcp::rtuOverTcpKeepsLineTime()
{
    SimProcess sim { { "--rtu-tcp", "0", "--stations", "1,5", "--baud", "9600" } };
    QVERIFY2(sim.started(), sim.standardError().constData());
    QVERIFY2(sim.device().startsWith("rtu+tcp://127.0.0.1:"), qPrintable(sim.device()));
    QTcpSocket socket;
    QVERIFY(connectTo(socket, sim));
    QElapsedTimer timer;
    timer.start();
    socket.write(rtu("05 03 00 28 00 14"));
    // Station, function, byte count, 40 data bytes and 2 CRC bytes make 45.
    const QByteArray reply = readRtu(socket, 45);
    const qint64 ms = timer.elapsed();
    QCOMPARE(reply.size(), 45);
    const Bytes b(reply.begin(), reply.end());
    QVERIFY(crcFits(b));
    // The answer has to come from station 5, although station 1 is on the same line.
    QCOMPARE(int(b[0]), 5);
    // 8 request and 45 reply characters of 10 bits at 9600 bit/s, and the turnaround.
    QVERIFY2(ms >= 55, qPrintable(QString::number(ms)));

    // A damaged request gets no answer; the next one does.
    QByteArray bad = rtu("01 03 00 21 00 01");
    // Flips the last byte, which is part of the CRC, so the rest of the request stays valid and
    // only the check can reject it.
    bad[bad.size() - 1] = char(bad[bad.size() - 1] ^ 0xFF);
    socket.write(bad);
    QCOMPARE(readRtu(socket, 7, 300), QByteArray());
    QCOMPARE(sim.command("corrupt on"), QString("ok corrupt on"));
    socket.write(rtu("01 03 00 21 00 01"));
    const QByteArray corrupt = readRtu(socket, 7);
    QCOMPARE(corrupt.size(), 7);
    // Here the reply itself is damaged: it has its full length of 7 bytes, but the CRC no longer
    // fits.
    QVERIFY(!crcFits(Bytes(corrupt.begin(), corrupt.end())));
}

// Unlike Modbus TCP, this mode serves one client at a time, and a new connection pushes the old
// one out. The first client is answered before the second connects, so its later close is a
// takeover and not a failed start.
void TestSimTcp::rtuOverTcpNewClientTakesLine()
{
    SimProcess sim { { "--rtu-tcp", "0", "--no-line-timing" } };
    QVERIFY2(sim.started(), sim.standardError().constData());
    QTcpSocket first;
    QVERIFY(connectTo(first, sim));
    first.write(rtu("01 03 00 1E 00 01"));
    QCOMPARE(readRtu(first, 7), rtu("01 03 02 00 01"));
    QTcpSocket second;
    QVERIFY(connectTo(second, sim));
    QVERIFY(closedByPeer(first));
    second.write(rtu("01 03 00 1E 00 01"));
    QCOMPARE(readRtu(second, 7), rtu("01 03 02 00 01"));
    // After a drop the line is free again, and the third client needs no restart of the simulator
    // to be served.
    QCOMPARE(sim.command("drop"), QString("ok drop"));
    QVERIFY(closedByPeer(second));
    QTcpSocket third;
    QVERIFY(connectTo(third, sim));
    third.write(rtu("01 03 00 1E 00 01"));
    QCOMPARE(readRtu(third, 7), rtu("01 03 02 00 01"));
}

void TestSimTcp::badListenAddress_data()
{
    QTest::addColumn<QStringList>("args");
    // 65536 is one above the highest port number, 65535.
    QTest::newRow("port too big") << QStringList { "--tcp", "127.0.0.1:65536" };
    QTest::newRow("no port") << QStringList { "--rtu-tcp", "127.0.0.1:" };
    // Without brackets the last colon could belong to the address or introduce the port.
    QTest::newRow("bare IPv6") << QStringList { "--tcp", "::1:502" };
    QTest::newRow("with a device") << QStringList { "--tcp", "0", "--device", "/dev/null" };
}

void TestSimTcp::badListenAddress()
{
    QFETCH(QStringList, args);
    QProcess p;
    // Started directly as a process, because here the program is expected to end by itself. Exit
    // code 2 and an empty standard output are required, so a script reading that output never
    // takes a refusal for an address.
    p.start(QStringLiteral(TQM_SIM_EXECUTABLE), args);
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(p.readAllStandardOutput().isEmpty());
}

void TestSimTcp::framedByLength_data()
{
    QTest::addColumn<QByteArray>("pdu");
    // 7 cuts right after the header, so the length is known but the PDU is missing; 3 cuts inside
    // the header, before the length field has arrived.
    QTest::addColumn<int>("split"); // bytes in the first write; 0: all at once
    QTest::newRow("08 diagnostics") << bytes({ 0x08, 0, 0, 0x12, 0x34 }) << 0;
    QTest::newRow("2B device id") << bytes({ 0x2B, 0x0E, 0x01, 0x00 }) << 0;
    QTest::newRow("2B split after the header") << bytes({ 0x2B, 0x0E, 0x01, 0x00 }) << 7;
    QTest::newRow("10 write multiple") << bytes({ 0x10, 0x02, 0xF8, 0, 1, 2, 0, 5 }) << 3;
    QTest::newRow("01 read coils") << bytes({ 0x01, 0, 0, 0, 8 }) << 0;
}

// A request is as long as its MBAP header says, whatever its function: one the
// module does not serve is answered with exception 01, and the requests after it
// on the connection are answered as ever, also when they come in one write.
void TestSimTcp::framedByLength()
{
    QFETCH(QByteArray, pdu);
    QFETCH(int, split);
    SimProcess sim { { "--tcp", "0", "--stations", "3" } };
    QVERIFY2(sim.started(), sim.standardError().constData());
    QTcpSocket socket;
    QVERIFY(connectTo(socket, sim));
    const QByteArray request = mbap(0x0501, 3, pdu);
    if (split > 0) {
        socket.write(request.left(split));
        socket.waitForBytesWritten(1000);
        // The pause keeps the two parts from arriving as one. It stays far below the half second
        // after which an incomplete request ends the connection.
        QTest::qWait(50);
        socket.write(request.mid(split));
    } else {
        socket.write(request);
    }
    socket.waitForBytesWritten(1000);
    // An exception repeats the function with the top bit set: 0x08 comes back as 0x88, followed by
    // code 01.
    QCOMPARE(readAdu(socket).toHex(' '),
             mbap(0x0501, 3, bytes({ quint8(pdu[0]) | 0x80, 0x01 })).toHex(' '));
    // Two more in one write: each answered, in turn.
    const QByteArray twice
            = mbap(0x0502, 3, pdu) + mbap(0x0503, 3, read03(regmap::StationAddress, 1));
    socket.write(twice);
    socket.waitForBytesWritten(1000);
    const QByteArray both = mbap(0x0502, 3, bytes({ quint8(pdu[0]) | 0x80, 0x01 }))
            + mbap(0x0503, 3, bytes({ 3, 2, 0, 3 }));
    QByteArray got;
    // readAdu() may stop after the first reply, so this loop waits for the length of both together
    // and gives up when nothing more comes for 3 seconds.
    while (got.size() < both.size() && (socket.bytesAvailable() || socket.waitForReadyRead(3000)))
        got += socket.readAll();
    QCOMPARE(got.toHex(' '), both.toHex(' '));
    // An unknown function must not cost the client its connection.
    QVERIFY(socket.state() == QAbstractSocket::ConnectedState);
}

void TestSimTcp::badHeaderEndsConnection_data()
{
    QTest::addColumn<QByteArray>("request");
    const QByteArray good = mbap(1, 1, read03(regmap::StationAddress, 1));
    // Bytes 2 and 3 hold the protocol id, which is 0 for Modbus. One row changes the low byte and
    // one the high byte, so checking just one of them would not pass.
    QByteArray protocol = good;
    protocol[3] = 1;
    QTest::newRow("protocol id 1") << protocol;
    QByteArray protocolHigh = good;
    protocolHigh[2] = char(0x80);
    QTest::newRow("protocol id 8000") << protocolHigh;
    // The rows with a wrong length keep the rest of a valid read request, so the length field
    // alone is at fault.
    QTest::newRow("length 0") << bytes({ 0, 1, 0, 0, 0, 0, 1, 3, 0, 0x1E, 0, 1 });
    QTest::newRow("length 1: a unit id alone") << bytes({ 0, 1, 0, 0, 0, 1, 1, 3, 0, 0x1E, 0, 1 });
    // The largest PDU is 253 bytes, which makes 254 with the unit id; 255 is the first length
    // beyond that.
    QTest::newRow("length 255") << bytes({ 0, 1, 0, 0, 0, 0xFF, 1, 3, 0, 0x1E, 0, 1 });
    // A request that does not come whole within half a second.
    QTest::newRow("half a header") << good.left(5);
    // Nine bytes are the 7-byte header and two of the five PDU bytes.
    QTest::newRow("half a request") << good.left(9);
}

// A header no gateway takes ends the connection unanswered; other clients and the
// next connection are served.
void TestSimTcp::badHeaderEndsConnection()
{
    QFETCH(QByteArray, request);
    SimProcess sim { { "--tcp", "0" } };
    QVERIFY2(sim.started(), sim.standardError().constData());
    // Connected before the bad request is sent, so its answer at the end shows that only the
    // offending connection was closed.
    QTcpSocket other;
    QVERIFY(connectTo(other, sim));
    QTcpSocket socket;
    QVERIFY(connectTo(socket, sim));
    socket.write(request);
    socket.waitForBytesWritten(1000);
    QVERIFY(closedByPeer(socket));
    // closedByPeer() leaves received bytes in the buffer, so an empty read here means the
    // connection ended without any reply.
    QCOMPARE(socket.readAll(), QByteArray());
    QCOMPARE(transact(other, mbap(2, 1, read03(regmap::StationAddress, 1))),
             mbap(2, 1, bytes({ 3, 2, 0, 1 })));
}

void TestSimTcp::otherFunctionsOverRtu_data()
{
    QTest::addColumn<bool>("pty"); // else over rtu+tcp
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("reply");
    // The same three requests run over both transports. The prefix keeps the row names distinct
    // and tells which transport failed.
    for (const bool pty : { false, true }) {
        const char *on = pty ? "pty: " : "rtu+tcp: ";
        QTest::newRow(qPrintable(on + QStringLiteral("08 diagnostics")))
                << pty << "01 08 00 00 12 34" << "01 88 01";
        QTest::newRow(qPrintable(on + QStringLiteral("2B device id")))
                << pty << "01 2B 0E 01 00" << "01 AB 01";
        QTest::newRow(qPrintable(on + QStringLiteral("01 read coils")))
                << pty << "01 01 00 00 00 08" << "01 81 01";
    }
}

// On the line, too, a function the module does not serve gets exception 01, and
// the next request its usual answer.
void TestSimTcp::otherFunctionsOverRtu()
{
    QFETCH(bool, pty);
    QFETCH(QString, request);
    QFETCH(QString, reply);
    // The pseudo-terminal goes through the harness's Port and the socket through readRtu(), but
    // both expect the same bytes. This branch returns, so only one simulator is started per row.
    if (pty) {
        SimProcess sim(simArgs());
        QVERIFY2(sim.started(), sim.standardError().constData());
        Port port;
        QVERIFY(port.open(sim.device()));
        QCOMPARE(hexText(port.transact(sealed(qPrintable(request)))),
                 hexText(sealed(qPrintable(reply))));
        QCOMPARE(hexText(port.transact(sealed("01 03 00 1E 00 01"))),
                 hexText(sealed("01 03 02 00 01")));
        return;
    }
    SimProcess sim { { "--rtu-tcp", "0", "--no-line-timing" } };
    QVERIFY2(sim.started(), sim.standardError().constData());
    QTcpSocket socket;
    QVERIFY(connectTo(socket, sim));
    socket.write(rtu(qPrintable(request)));
    // An exception frame is 5 bytes: station, function, code and 2 CRC bytes. The usual reply
    // after it has 7.
    QCOMPARE(readRtu(socket, 5).toHex(' '), rtu(qPrintable(reply)).toHex(' '));
    socket.write(rtu("01 03 00 1E 00 01"));
    QCOMPARE(readRtu(socket, 7).toHex(' '), rtu("01 03 02 00 01").toHex(' '));
}

void TestSimTcp::endsByCommandOrSignal_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<int>("signal"); // 0: the quit command
    QTest::addColumn<bool>("consoleClosed"); // stdin at its end before
    for (const char *transport : { "--tcp", "--rtu-tcp" }) {
        QTest::addRow("%s, quit", transport) << transport << 0 << false;
        for (int signal : { SIGTERM, SIGINT, SIGHUP })
            QTest::addRow("%s, signal %d", transport, signal) << transport << signal << false;
        // This row ends with a signal because quit could no longer be sent once the console is
        // closed.
        QTest::addRow("%s, console closed, SIGTERM", transport) << transport << int(SIGTERM)
                                                                 << true;
    }
}

// The TCP servers' loop takes the console's commands and the signals as the
// serial line's does; a console at its end leaves the server serving.
void TestSimTcp::endsByCommandOrSignal()
{
    QFETCH(QString, transport);
    QFETCH(int, signal);
    QFETCH(bool, consoleClosed);
    SimProcess sim { { transport, "0", "--no-line-timing" } };
    QVERIFY2(sim.started(), sim.standardError().constData());
    // Closed before the first request, so the reply below proves that the server carries on
    // without its console.
    if (consoleClosed)
        sim.process().closeWriteChannel();
    QTcpSocket socket;
    QVERIFY(connectTo(socket, sim));
    if (transport == QLatin1String("--tcp")) {
        QCOMPARE(transact(socket, mbap(5, 1, read03(regmap::StationAddress, 1))),
                 mbap(5, 1, bytes({ 3, 2, 0, 1 })));
    } else {
        socket.write(rtu("01 03 00 1E 00 01"));
        QCOMPARE(readRtu(socket, 7), rtu("01 03 02 00 01"));
    }
    // Signal 0 marks the rows that use the console. For the others, kill() returning 0 says only
    // that the signal was sent; the exit code shows how it was taken.
    if (signal)
        QCOMPARE(::kill(pid_t(sim.pid()), signal), 0);
    else
        QCOMPARE(sim.command("quit"), QString("ok quit"));
    // The signal rows expect 0 as well: the simulator has to handle the signal and end in order,
    // not be killed by it.
    QCOMPARE(sim.waitForExit(), 0);
    // The client was still connected when the program ended, so its socket must see the close too.
    QVERIFY(closedByPeer(socket));
}

QTEST_GUILESS_MAIN(TestSimTcp)
#include "tst_simtcp.moc"
