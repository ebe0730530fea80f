// The module client on a Modbus TCP link, against a gateway the test plays on
// 127.0.0.1 (the simulator never answers out of turn): a reply counts only when
// its transaction id, unit id, function, length and echo fit the request; what
// does not fit is set aside and the wait goes on; a connection that ends is
// told. And the link addresses that the port fields take.
#include "HangingListener.h"
#include "client/link/Link.h"
#include "client/link/ModbusTcpLink.h"
#include "client/module/ModuleClient.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace client;

namespace {

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

QByteArray adu(quint16 tid, int unit, const QByteArray &pdu)
{
    const int length = int(pdu.size()) + 1;
    return bytes({ tid >> 8, tid & 0xFF, 0, 0, length >> 8, length & 0xFF, unit }) + pdu;
}

// What the played gateway answers to one request (its transaction id, unit id).
using Script = std::function<QByteArray(quint16 tid, int unit)>;

// A gateway on 127.0.0.1 that answers each request by its script; an empty answer
// closes the connection.
class PlayedGateway : public QObject
{
public:
    explicit PlayedGateway(Script script)
        : m_script(std::move(script))
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] { serve(s); });
            }
        });
    }
    QString link() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(m_server.serverPort()); }
    int requests() const { return m_requests; }

private:
    void serve(QTcpSocket *s)
    {
        m_buffer += s->readAll();
        while (m_buffer.size() >= 12) {
            const quint16 tid = quint16((quint8(m_buffer[0]) << 8) | quint8(m_buffer[1]));
            const int unit = quint8(m_buffer[6]);
            m_buffer.remove(0, 12);
            ++m_requests;
            const QByteArray answer = m_script(tid, unit);
            if (answer.isEmpty()) {
                s->close();
                return;
            }
            s->write(answer);
        }
    }

    QTcpServer m_server;
    Script m_script;
    QByteArray m_buffer;
    int m_requests = 0;
};

LineSettings on(const QString &link, int timeoutMs = 300)
{
    LineSettings s;
    s.port = link;
    s.address = 7;
    s.timeoutMs = timeoutMs;
    return s;
}

// Station address register 0x001E holding 7, as read by readRegisters(0x1E, 1).
QByteArray goodRead(quint16 tid, int unit)
{
    return adu(tid, unit, bytes({ 3, 2, 0, 7 }));
}

} // namespace

class TestTcpLink : public QObject
{
    Q_OBJECT

private slots:
    void parseLink_data();
    void parseLink();
    void reply_data();
    void reply();
    void judgeReply_data();
    void judgeReply();
    void framesShown();
    void echoOfWrite();
    void connectionLostMidRequest();
    void connectionFaults_data();
    void connectionFaults();
    void stopWhileConnecting_data();
    void stopWhileConnecting();
};

void TestTcpLink::parseLink_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("canonical");
    QTest::newRow("COM3") << "COM3" << int(LinkKind::Serial) << "" << 0 << "";
    QTest::newRow("device") << "/dev/ttyUSB0" << int(LinkKind::Serial) << "" << 0 << "";
    QTest::newRow("tcp default port") << "tcp://gateway-7.plant" << int(LinkKind::ModbusTcp)
                                      << "gateway-7.plant" << 502 << "tcp://gateway-7.plant:502";
    QTest::newRow("tcp IPv4") << " tcp://127.0.0.1:1502 " << int(LinkKind::ModbusTcp)
                              << "127.0.0.1" << 1502 << "tcp://127.0.0.1:1502";
    QTest::newRow("tcp IPv6") << "tcp://[::1]:1502" << int(LinkKind::ModbusTcp) << "::1" << 1502
                              << "tcp://[::1]:1502";
    QTest::newRow("rtu+tcp") << "RTU+TCP://localhost:4001" << int(LinkKind::RtuOverTcp)
                             << "localhost" << 4001 << "rtu+tcp://localhost:4001";
    QTest::newRow("rfc2217") << "rfc2217://[fd00::7]:4001" << int(LinkKind::Rfc2217) << "fd00::7"
                             << 4001 << "rfc2217://[fd00::7]:4001";
    QTest::newRow("bad: rfc2217 without port") << "rfc2217://line2-server" << -1 << "" << 0 << "";
    QTest::newRow("bad: numbers only") << "tcp://12345" << -1 << "" << 0 << "";
    QTest::newRow("bad: leading zero") << "tcp://127.0.0.01" << -1 << "" << 0 << "";
    QTest::newRow("bad: hyphen at end") << "tcp://gw-:502" << -1 << "" << 0 << "";
    QTest::newRow("bad: user") << "tcp://me@gw:502" << -1 << "" << 0 << "";
    QTest::newRow("bad: empty port") << "tcp://gw:" << -1 << "" << 0 << "";
    QTest::newRow("bad: sign") << "tcp://gw:+502" << -1 << "" << 0 << "";
    QTest::newRow("bad: scope") << "tcp://[fe80::1%eth0]:502" << -1 << "" << 0 << "";
}

void TestTcpLink::parseLink()
{
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, canonical);
    const Result<Link> r = ParseLink(text);
    if (kind < 0) {
        QCOMPARE(r.error.kind, ErrorKind::BadInput);
        QVERIFY(IsNetworkLink(text));
        return;
    }
    QVERIFY2(r.ok(), qPrintable(r.error.message()));
    QCOMPARE(int(r.value.kind), kind);
    QCOMPARE(r.value.host, host);
    QCOMPARE(int(r.value.port), port);
    QCOMPARE(r.value.text(), canonical);
    if (!canonical.isEmpty())
        QCOMPARE(ParseLink(canonical).value, r.value);
}

void TestTcpLink::reply_data()
{
    QTest::addColumn<int>("scenario");
    QTest::addColumn<int>("kind"); // ErrorKind
    QTest::addColumn<int>("detail"); // Damage, or the exception code
    // The right reply after one that does not fit: the right one counts.
    QTest::newRow("another unit first") << 0 << int(ErrorKind::None) << 0;
    QTest::newRow("another transaction first") << 1 << int(ErrorKind::None) << 0;
    // Only replies that do not fit: set aside, and the wait ends at the timeout.
    QTest::newRow("another unit only") << 2 << int(ErrorKind::Damaged) << int(Damage::Mismatch);
    QTest::newRow("another function") << 3 << int(ErrorKind::Damaged) << int(Damage::Mismatch);
    QTest::newRow("too few registers") << 4 << int(ErrorKind::Damaged) << int(Damage::Length);
    QTest::newRow("late reply of another") << 5 << int(ErrorKind::Timeout) << 0;
    // Qt stops its own timer once a header is in; the link's timeout still ends it.
    QTest::newRow("header only") << 6 << int(ErrorKind::Timeout) << 0;
    QTest::newRow("gateway 0B") << 7 << int(ErrorKind::Exception) << 0x0B;
    QTest::newRow("gateway 0A") << 8 << int(ErrorKind::Exception) << 0x0A;
    // As long as the request's answer, but its byte count says otherwise.
    QTest::newRow("byte count differs") << 9 << int(ErrorKind::Damaged) << int(Damage::Length);
    // A stream out of step: the connection is closed, as a gateway's would be.
    QTest::newRow("protocol id 1") << 10 << int(ErrorKind::ConnectionLost) << 0;
}

void TestTcpLink::reply()
{
    QFETCH(int, scenario);
    QFETCH(int, kind);
    QFETCH(int, detail);
    PlayedGateway gateway([scenario](quint16 tid, int unit) {
        switch (scenario) {
        // The reply that does not fit carries another value: taken, it would show.
        case 0:
            return adu(tid, unit + 1, bytes({ 3, 2, 0, 8 })) + goodRead(tid, unit);
        case 1:
            return adu(quint16(tid + 100), unit, bytes({ 3, 2, 0, 8 })) + goodRead(tid, unit);
        case 2:
            return goodRead(tid, unit + 1);
        case 3:
            return adu(tid, unit, bytes({ 6, 0, 0x1E, 0, 7 }));
        case 4:
            return adu(tid, unit, bytes({ 3, 0 }));
        case 5:
            return goodRead(quint16(tid - 1), unit);
        case 6:
            return adu(tid, unit, bytes({ 3, 2, 0, 7 })).left(8);
        case 7:
            return adu(tid, unit, bytes({ 0x83, 0x0B }));
        case 9:
            return adu(tid, unit, bytes({ 3, 4, 0, 7 }));
        case 10: {
            QByteArray reply = goodRead(tid, unit);
            reply[3] = 1;
            return reply;
        }
        default:
            return adu(tid, unit, bytes({ 0x83, 0x0A }));
        }
    });
    ModuleClient c;
    QVERIFY(c.open(on(gateway.link())).ok());
    const auto r = Await<QVector<quint16>>([&](auto done) { c.readRegisters(0x1E, 1, done); });
    QCOMPARE(int(r.error.kind), kind);
    if (kind == int(ErrorKind::None))
        QCOMPARE(r.value, QVector<quint16> { 7 });
    else
        QVERIFY(r.value.isEmpty());
    if (kind == int(ErrorKind::Damaged))
        QCOMPARE(int(r.error.damage), detail);
    if (kind == int(ErrorKind::Exception))
        QCOMPARE(r.error.exceptionCode, detail);
    // The link stays usable: the next request has its own transaction id.
    if (scenario == 0 || scenario == 1) {
        const auto again = Await<QVector<quint16>>([&](auto done) { c.readRegisters(0x1E, 1, done); });
        QVERIFY2(again.ok(), qPrintable(again.error.message()));
    }
}

void TestTcpLink::judgeReply_data()
{
    QTest::addColumn<int>("station");
    QTest::addColumn<int>("function");
    QTest::addColumn<QByteArray>("reply"); // the ADU, MBAP header included
    QTest::addColumn<int>("kind"); // ErrorKind
    QTest::addColumn<int>("damage");
    const int none = int(Damage::Unknown);
    const int ok = int(ErrorKind::None);
    const int damaged = int(ErrorKind::Damaged);
    QTest::newRow("read, answer") << 7 << 3 << adu(1, 7, bytes({ 3, 2, 0, 7 })) << ok << none;
    QTest::newRow("read, exception 02")
            << 7 << 3 << adu(1, 7, bytes({ 0x83, 2 })) << int(ErrorKind::Exception) << none;
    QTest::newRow("read, exception without its code")
            << 7 << 3 << adu(1, 7, bytes({ 0x83 })) << damaged << int(Damage::Length);
    QTest::newRow("read, unit 8") << 7 << 3 << adu(1, 8, bytes({ 3, 2, 0, 7 })) << damaged
                                  << int(Damage::Mismatch);
    // A request to unit 0: the unit id the gateway copies, or the module's own.
    QTest::newRow("read of unit 0, unit 0") << 0 << 3 << adu(1, 0, bytes({ 3, 2, 0, 7 })) << ok
                                            << none;
    QTest::newRow("read of unit 0, unit 5") << 0 << 3 << adu(1, 5, bytes({ 3, 2, 0, 7 })) << ok
                                            << none;
    QTest::newRow("write, echo") << 7 << 6 << adu(1, 7, bytes({ 6, 0, 0x1E, 0, 1 })) << ok << none;
    QTest::newRow("write, echo of another value")
            << 7 << 6 << adu(1, 7, bytes({ 6, 0, 0x1E, 0, 2 })) << damaged << int(Damage::Mismatch);
    // Too short to echo anything: a frame of another length, as on a serial line.
    QTest::newRow("write, echo cut short")
            << 7 << 6 << adu(1, 7, bytes({ 6, 0, 0x1E, 0 })) << damaged << int(Damage::Length);
}

// The reply's unit id and PDU judged by the one framing rule of every master.
void TestTcpLink::judgeReply()
{
    QFETCH(int, station);
    QFETCH(int, function);
    QFETCH(QByteArray, reply);
    QFETCH(int, kind);
    QFETCH(int, damage);
    const RtuRequest request { quint8(station), quint8(function), 0x1E, 1 };
    QVector<quint16> values;
    const Error e = JudgeTcpReply(request, reply, values);
    QCOMPARE(int(e.kind), kind);
    if (kind == int(ErrorKind::Damaged))
        QCOMPARE(int(e.damage), damage);
    if (kind == int(ErrorKind::None) && function == 3)
        QCOMPARE(values, QVector<quint16> { 7 });
}

void TestTcpLink::framesShown()
{
    PlayedGateway gateway([](quint16 tid, int unit) { return goodRead(tid, unit); });
    ModuleClient c;
    QSignalSpy sent(&c, &ModuleClient::frameSent);
    QSignalSpy received(&c, &ModuleClient::frameReceived);
    QVERIFY(c.open(on(gateway.link())).ok());
    for (int i = 0; i < 3; ++i) {
        const auto r = Await<QVector<quint16>>([&](auto done) { c.readRegisters(0x1E, 1, done); });
        QVERIFY2(r.ok(), qPrintable(r.error.message()));
    }
    QCOMPARE(sent.size(), 3);
    QCOMPARE(received.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // What was sent and received, whole, with the same transaction id.
        QCOMPARE(sent.at(i).at(0).toByteArray(), adu(quint16(i), 7, bytes({ 3, 0, 0x1E, 0, 1 })));
        QCOMPARE(received.at(i).at(0).toByteArray(), goodRead(quint16(i), 7));
    }
}

void TestTcpLink::echoOfWrite()
{
    // The echo names another value: the write is not taken as done.
    PlayedGateway gateway([](quint16 tid, int unit) {
        return adu(tid, unit, bytes({ 6, 0x02, 0xF8, 0, 9 }));
    });
    ModuleClient c;
    QVERIFY(c.open(on(gateway.link())).ok());
    const auto r = Await<Done>([&](auto done) { c.writeRegister(0x02F8, 10, done); });
    QCOMPARE(r.error.kind, ErrorKind::Damaged);
    QCOMPARE(r.error.damage, Damage::Mismatch);
}

void TestTcpLink::connectionLostMidRequest()
{
    PlayedGateway gateway([](quint16, int) { return QByteArray(); });
    ModuleClient c;
    QSignalSpy lost(&c, &ModuleClient::portLost);
    QVERIFY(c.open(on(gateway.link(), 5000)).ok());
    const auto r = Await<QVector<quint16>>([&](auto done) { c.readRegisters(0x1E, 1, done); });
    QCOMPARE(r.error.kind, ErrorKind::ConnectionLost);
    QVERIFY(r.error.isPortError());
    QCOMPARE(lost.size(), 1);
    QVERIFY(!c.isOpen());
    // The next request is refused as with a port that went; open() again reconnects.
    const auto closed = Await<QVector<quint16>>([&](auto done) { c.readRegisters(0x1E, 1, done); });
    QCOMPARE(closed.error.kind, ErrorKind::NotOpen);
    QVERIFY(c.open(on(gateway.link())).ok());
}

void TestTcpLink::connectionFaults_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<int>("where"); // 0 a closed port, 1 a port that never accepts, 2 no host
    QTest::addColumn<int>("kind");
    QTest::newRow("tcp refused") << "tcp" << 0 << int(ErrorKind::ConnectionRefused);
    QTest::newRow("rtu+tcp refused") << "rtu+tcp" << 0 << int(ErrorKind::ConnectionRefused);
    QTest::newRow("tcp hangs") << "tcp" << 1 << int(ErrorKind::NoConnection);
    QTest::newRow("rtu+tcp hangs") << "rtu+tcp" << 1 << int(ErrorKind::NoConnection);
    QTest::newRow("tcp no such host") << "tcp" << 2 << int(ErrorKind::HostNotFound);
}

// A link that does not connect: open() is at once (no local event loop), the
// wait and each request tell why, once and as a link's fault, and the next
// request tries again.
void TestTcpLink::connectionFaults()
{
    QFETCH(QString, scheme);
    QFETCH(int, where);
    QFETCH(int, kind);
    HangingListener hanging;
    QVERIFY(hanging.ready());
    QString link = hanging.link(scheme);
    if (where == 0) {
        QTcpServer s;
        QVERIFY(s.listen(QHostAddress::LocalHost, 0));
        link = QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(s.serverPort());
    } else if (where == 2) {
        // The reserved top-level domain never resolves.
        link = scheme + QStringLiteral("://no-such-gateway.invalid:502");
    }
    ModuleClient c;
    bool turned = false;
    QMetaObject::invokeMethod(&c, [&] { turned = true; }, Qt::QueuedConnection);
    QVERIFY(c.open(on(link, where == 1 ? 200 : 20000)).ok());
    QVERIFY2(!turned, "open() ran the event loop");
    QVERIFY(c.isOpen());
    const auto ready = Await<Done>([&](auto done) { c.whenReady(done); });
    QCOMPARE(int(ready.error.kind), kind);
    for (int i = 0; i < 2; ++i) {
        const auto r = Await<QVector<quint16>>([&](auto done) { c.readRegisters(0x1E, 1, done); });
        QCOMPARE(int(r.error.kind), kind);
        QVERIFY(r.error.isPortError());
        const QString text = r.error.message();
        QVERIFY2(!text.contains(QLatin1String("serial port"), Qt::CaseInsensitive),
                 qPrintable(text));
        if (where != 2)
            QVERIFY2(text.count(ParseLink(link).value.text()) == 1, qPrintable(text));
    }
    const Error bad = c.open(on(QStringLiteral("tcp://bad_host")));
    QCOMPARE(bad.kind, ErrorKind::BadInput);
}

void TestTcpLink::stopWhileConnecting_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("destroy");
    QTest::newRow("tcp close") << "tcp" << false;
    QTest::newRow("tcp destroy") << "tcp" << true;
    QTest::newRow("rtu+tcp close") << "rtu+tcp" << false;
    QTest::newRow("rtu+tcp destroy") << "rtu+tcp" << true;
}

// Stopped or closed while the gateway is slow to accept: the waiting request
// hears Cancelled (or nothing, its client gone), nothing is touched after it
// went, and a poll timer that fires meanwhile is not run inside the wait.
void TestTcpLink::stopWhileConnecting()
{
    QFETCH(QString, scheme);
    QFETCH(bool, destroy);
    HangingListener hanging;
    QVERIFY(hanging.ready());
    auto c = std::make_unique<ModuleClient>();
    std::optional<ErrorKind> heard;
    QEventLoop loop;
    // As the window's 停止 or its closing: due while the connection waits.
    QTimer::singleShot(50, &loop, [&] {
        if (destroy) {
            c.reset();
        } else {
            c->cancelAll();
            c->close();
        }
    });
    // Its queued deletions and anything left of the wait run before the end.
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    QVERIFY(c->open(on(hanging.link(scheme), 5000)).ok());
    c->readRegisters(0x1E, 1, [&](Result<QVector<quint16>> r) { heard = r.error.kind; });
    loop.exec();
    if (destroy) {
        QVERIFY(!heard);
        return;
    }
    QCOMPARE(heard, std::optional<ErrorKind>(ErrorKind::Cancelled));
    QVERIFY(!c->isOpen());
    // Opened again, it connects again: to a closed port now, told at once.
    quint16 closed = 0;
    {
        QTcpServer s;
        QVERIFY(s.listen(QHostAddress::LocalHost, 0));
        closed = s.serverPort();
    }
    QVERIFY(c->open(on(QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(closed))).ok());
    const auto r = Await<QVector<quint16>>([&](auto done) { c->readRegisters(0x1E, 1, done); });
    QCOMPARE(r.error.kind, ErrorKind::ConnectionRefused);
}

QTEST_GUILESS_MAIN(TestTcpLink)
#include "tst_tcplink.moc"
