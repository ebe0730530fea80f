// The telnet layer of rfc2217:// links: the Modbus bytes out of the telnet stream
// however the reads split it, the settings' answers, and the server's other
// words answered or skipped; and the stream over a socket against a server the
// test plays, for what ser2net does not do (another value, no answer).
#include "client/link/Rfc2217Link.h"
#include "client/link/TelnetComPort.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using client::TelnetComPort;
using Answer = TelnetComPort::Answer;
using Setting = TelnetComPort::Setting;

Q_DECLARE_METATYPE(QList<Answer>)

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

} // namespace

class TestTelnet : public QObject
{
    Q_OBJECT
private slots:
    void escape_data();
    void escape();
    void feed_data();
    void feed();
    void start();
    void setCommands_data();
    void setCommands();
    void streamSettings_data();
    void streamSettings();
};

void TestTelnet::escape_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("01 03 00 00 00 0A C5 CD")
            << hex("01 03 00 00 00 0A C5 CD") << hex("01 03 00 00 00 0A C5 CD");
    QTest::newRow("01 06 00 1F FF FF")
            << hex("01 06 00 1F FF FF") << hex("01 06 00 1F FF FF FF FF");
    QTest::newRow("FF") << hex("FF") << hex("FF FF");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestTelnet::escape()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, sent);
    QCOMPARE(TelnetComPort::escape(data), sent);
    // And back: the receiver's doubling undone, in one read or byte by byte.
    TelnetComPort whole;
    QCOMPARE(whole.feed(sent).data, data);
    TelnetComPort split;
    QByteArray back;
    for (const char c : sent)
        back += split.feed(QByteArray(1, c)).data;
    QCOMPARE(back, data);
}

void TestTelnet::feed_data()
{
    // What the server sends, in the reads it comes in (hex, split at '|'); the
    // Modbus bytes, the answers and what the client says back.
    QTest::addColumn<QString>("reads");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QList<Answer>>("answers");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("comPort");

    const int unknown = int(TelnetComPort::Option::Unknown);
    const int agreed = int(TelnetComPort::Option::Agreed);
    const int refused = int(TelnetComPort::Option::Refused);

    QTest::newRow("plain data") << "01 03 04 00 EA 00 E9" << hex("01 03 04 00 EA 00 E9")
                                << QList<Answer> {} << QByteArray() << unknown;
    QTest::newRow("IAC IAC is one FF") << "01 03 02 FF FF 12 34" << hex("01 03 02 FF 12 34")
                                       << QList<Answer> {} << QByteArray() << unknown;
    QTest::newRow("IAC IAC split across reads") << "01 03 02 FF|FF 12" << hex("01 03 02 FF 12")
                                                << QList<Answer> {} << QByteArray() << unknown;
    // ser2net's first words: WILL SGA, DO SGA, WILL ECHO, DONT ECHO, DO BINARY,
    // WILL BINARY, DO COM-PORT, its modem state.
    QTest::newRow("ser2net's greeting")
            << "FF FB 03 FF FD 03 FF FB 01 FF FE 01 FF FD 00 FF FB 00 FF FD 2C FF FA 2C 6B 00 FF F0"
            << QByteArray() << QList<Answer> {} << hex("FF FD 03 FF FB 03 FF FE 01") << agreed;
    QTest::newRow("DO of another option: WONT")
            << "FF FD 18 01" << hex("01") << QList<Answer> {} << hex("FF FC 18") << unknown;
    QTest::newRow("WILL of another option: DONT")
            << "FF FB 05" << QByteArray() << QList<Answer> {} << hex("FF FE 05") << unknown;
    QTest::newRow("NOP and GA skipped") << "01 FF F1 03 FF F9 02" << hex("01 03 02")
                                        << QList<Answer> {} << QByteArray() << unknown;
    QTest::newRow("verb split from its option")
            << "01 FF|FD|18 02" << hex("01 02") << QList<Answer> {} << hex("FF FC 18") << unknown;
    QTest::newRow("baud answered")
            << "FF FA 2C 65 00 00 4B 00 FF F0" << QByteArray()
            << QList<Answer> { { Setting::Baud, 19200 } } << QByteArray() << unknown;
    QTest::newRow("answers split across reads, data around")
            << "01 FF|FA 2C 65 00 00|25 80 FF|F0 02 FF FA 2C 66 08 FF F0 03" << hex("01 02 03")
            << QList<Answer> { { Setting::Baud, 9600 }, { Setting::DataSize, 8 } } << QByteArray()
            << unknown;
    // 0x0000FFFF bit/s: the FF doubled inside the sub-negotiation.
    QTest::newRow("SB with IAC IAC inside")
            << "FF FA 2C 65 00 00 FF FF FF FF FF F0 05" << hex("05")
            << QList<Answer> { { Setting::Baud, 0xFFFF } } << QByteArray() << unknown;
    QTest::newRow("SB of another option skipped")
            << "FF FA 18 01 FF FF 02 FF F0 01 02" << hex("01 02") << QList<Answer> {}
            << QByteArray() << unknown;
    QTest::newRow("a long SB skipped whole")
            << "FF FA 2C 65 " + QString("00 ").repeated(200) + "FF F0 07" << hex("07")
            << QList<Answer> {} << QByteArray() << unknown;
    QTest::newRow("parity and stop size answered")
            << "FF FA 2C 67 03 FF F0 FF FA 2C 68 02 FF F0" << QByteArray()
            << QList<Answer> { { Setting::Parity, 3 }, { Setting::StopSize, 2 } } << QByteArray()
            << unknown;
    QTest::newRow("a command inside SB ends it") << "FF FA 2C 65 00 FF F1 01" << hex("01")
                                                 << QList<Answer> {} << QByteArray() << unknown;
    QTest::newRow("COM-PORT refused")
            << "FF FE 2C" << QByteArray() << QList<Answer> {} << QByteArray() << refused;
    QTest::newRow("COM-PORT agreed")
            << "FF FD 2C" << QByteArray() << QList<Answer> {} << QByteArray() << agreed;
    // A server that never answers the option (a plain telnet port that says
    // nothing of it): the client's settings stay unsent, see streamSettings.
    QTest::newRow("never answers the option")
            << "FF FB 03 01 02" << hex("01 02") << QList<Answer> {} << hex("FF FD 03") << unknown;
    QTest::newRow("notices of line state skipped") << "FF FA 2C 6A 60 FF F0 01" << hex("01")
                                                   << QList<Answer> {} << QByteArray() << unknown;
}

void TestTelnet::feed()
{
    QFETCH(QString, reads);
    QFETCH(QByteArray, data);
    QFETCH(QList<Answer>, answers);
    QFETCH(QByteArray, reply);
    QFETCH(int, comPort);

    TelnetComPort telnet;
    telnet.start(); // WILL BINARY, WILL COM-PORT and DO BINARY asked: their answers need none
    TelnetComPort::Fed all;
    for (const QString &read : reads.split(QLatin1Char('|'))) {
        const TelnetComPort::Fed fed = telnet.feed(hex(read.toLatin1().constData()));
        all.data += fed.data;
        all.reply += fed.reply;
        all.answers += fed.answers;
    }
    QCOMPARE(all.data.toHex(' '), data.toHex(' '));
    QCOMPARE(all.answers, answers);
    QCOMPARE(all.reply.toHex(' '), reply.toHex(' '));
    QCOMPARE(int(telnet.comPort()), comPort);
}

void TestTelnet::start()
{
    TelnetComPort telnet;
    QCOMPARE(telnet.start().toHex(' '), QByteArray("ff fb 00 ff fb 2c ff fd 00"));
    // Asked once: no second asking, and the server's agreement is not answered again.
    QCOMPARE(telnet.start(), QByteArray());
    QCOMPARE(telnet.feed(hex("FF FD 00 FF FB 00 FF FD 2C")).reply, QByteArray());
    // A change the server makes afterwards is answered once.
    QCOMPARE(telnet.feed(hex("FF FC 00")).reply.toHex(' '), QByteArray("ff fe 00"));
    QCOMPARE(telnet.feed(hex("FF FC 00")).reply, QByteArray());
}

void TestTelnet::setCommands_data()
{
    QTest::addColumn<int>("setting");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("baud 19200") << int(Setting::Baud) << quint32(19200)
                                << hex("FF FA 2C 01 00 00 4B 00 FF F0");
    QTest::newRow("baud 115200") << int(Setting::Baud) << quint32(115200)
                                 << hex("FF FA 2C 01 00 01 C2 00 FF F0");
    QTest::newRow("baud 0x1FF: FF doubled")
            << int(Setting::Baud) << quint32(0x1FF) << hex("FF FA 2C 01 00 00 01 FF FF FF F0");
    QTest::newRow("8 data bits") << int(Setting::DataSize) << quint32(8)
                                 << hex("FF FA 2C 02 08 FF F0");
    QTest::newRow("even parity") << int(Setting::Parity) << TelnetComPort::ParityEven
                                 << hex("FF FA 2C 03 03 FF F0");
    QTest::newRow("2 stop bits") << int(Setting::StopSize) << TelnetComPort::StopTwo
                                 << hex("FF FA 2C 04 02 FF F0");
}

void TestTelnet::setCommands()
{
    QFETCH(int, setting);
    QFETCH(quint32, value);
    QFETCH(QByteArray, sent);
    QCOMPARE(TelnetComPort::set(Setting(setting), value).toHex(' '), sent.toHex(' '));
}

// The stream over a socket, against a device server the test plays: what it
// answers to the four settings (hex, or "silent" for nothing), and what the
// stream says of it.
void TestTelnet::streamSettings_data()
{
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QByteArray>("answers");
    QTest::addColumn<QString>("said"); // empty: set
    const QByteArray agree = hex("FF FD 2C FF FD 00 FF FB 00");
    const QByteArray asAsked = hex("FF FA 2C 65 00 00 4B 00 FF F0 FF FA 2C 66 08 FF F0"
                                   " FF FA 2C 67 03 FF F0 FF FA 2C 68 01 FF F0");
    QTest::newRow("set as asked") << agree << asAsked << QString();
    QTest::newRow("another rate") << agree
                                  << hex("FF FA 2C 65 00 00 25 80 FF F0 FF FA 2C 66 08 FF F0"
                                         " FF FA 2C 67 03 FF F0 FF FA 2C 68 01 FF F0")
                                  << "set its port to 9600 bit/s instead of 19200 bit/s";
    QTest::newRow("another parity") << agree
                                    << hex("FF FA 2C 65 00 00 4B 00 FF F0 FF FA 2C 66 08 FF F0"
                                           " FF FA 2C 67 01 FF F0 FF FA 2C 68 01 FF F0")
                                    << "set its port to no parity instead of even parity";
    QTest::newRow("option refused")
            << hex("FF FE 2C") << QByteArray() << "does not let its port be set";
    QTest::newRow("option never answered")
            << hex("FF FB 03") << QByteArray() << "did not answer the setting of its port within";
    QTest::newRow("a setting never answered")
            << agree << hex("FF FA 2C 65 00 00 4B 00 FF F0 FF FA 2C 66 08 FF F0")
            << "did not answer the setting of its port within";
}

void TestTelnet::streamSettings()
{
    QFETCH(QByteArray, greeting);
    QFETCH(QByteArray, answers);
    QFETCH(QString, said);

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    auto *socket = new QTcpSocket(this);
    socket->connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(socket->waitForConnected(3000));
    QVERIFY(server.waitForNewConnection(3000));
    QTcpSocket *peer = server.nextPendingConnection();

    const client::Link link { client::LinkKind::Rfc2217, QStringLiteral("127.0.0.1"),
                              server.serverPort() };
    auto *stream = new client::Rfc2217Stream(socket, link);
    std::optional<client::Error> result;
    stream->setLine(19200, client::Format { client::Parity::Even, 1 }, 300,
                    [&](const client::Error &e) { result = e; });

    // The server reads the client's first words and the settings only once agreed.
    QByteArray heard;
    QTRY_VERIFY_WITH_TIMEOUT((heard += peer->readAll()).contains(hex("FF FB 2C")), 3000);
    peer->write(greeting);
    peer->flush();
    if (greeting.contains(hex("FF FD 2C"))) {
        QTRY_VERIFY_WITH_TIMEOUT((heard += peer->readAll()).contains(hex("FF FA 2C 04 01 FF F0")),
                                 3000);
        QVERIFY(heard.contains(hex("FF FA 2C 01 00 00 4B 00 FF F0")));
        QVERIFY(heard.contains(hex("FF FA 2C 03 03 FF F0")));
        // Modbus bytes in the middle of the answers reach the line, the answers do not.
        peer->write(answers.left(10) + hex("01 FF FF 02") + answers.mid(10));
        peer->flush();
    }
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 3000);
    if (said.isEmpty()) {
        QVERIFY2(result->ok(), qPrintable(result->message()));
    } else {
        QCOMPARE(result->kind, client::ErrorKind::PortSetting);
        QVERIFY2(result->message().contains(said), qPrintable(result->message()));
        QVERIFY2(result->message().contains(link.text()), qPrintable(result->message()));
    }
    if (greeting.contains(hex("FF FD 2C")) && !answers.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(stream->bytesAvailable(), qint64(3), 3000);
        QCOMPARE(stream->readAll().toHex(' '), QByteArray("01 ff 02"));
        // Written data goes out with its FF doubled.
        QCOMPARE(stream->write(hex("01 06 FF 02")), qint64(4));
        QTRY_VERIFY_WITH_TIMEOUT((heard += peer->readAll()).endsWith(hex("01 06 FF FF 02")), 3000);
    }
    delete socket; // the stream with it
}

QTEST_GUILESS_MAIN(TestTelnet)
#include "tst_telnet.moc"
