// The RTU master's rules of time and count on a line the test drives: a device
// whose received bytes the test hands over when it chooses, inside the master's
// own signals where the order matters, so that the master's timers cannot run in
// between. Only lower bounds of time are judged.
//
// What each case holds: a second answer to one request is told, whether it
// comes in the same read, while the first is held, between two requests, or as
// a copy of the last reply of another shape; a reply is held for the silence
// that ends it, and until it could have crossed the line; a late reply of a
// timed-out request is no second answer; the start of a reply of another length
// gives way to the right reply; the quiet before a write counts from the last
// byte heard; a flood is the bytes since the request, however the reads split
// them, and noise on an idle line is none.
#include "client/link/RtuMaster.h"

#include "client/base/LineSettings.h"
#include "modbus/ModbusFrame.h"
#include "protocol/RegisterMap.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <functional>

using namespace client;

namespace {

// Bytes in and out, in memory. readyRead comes at once, from the test's hand.
class FakeLine : public QIODevice
{
public:
    FakeLine() { open(QIODevice::ReadWrite); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_in.size() + QIODevice::bytesAvailable(); }

    void hand(const QByteArray &bytes)
    {
        m_in += bytes;
        emit readyRead();
    }
    QList<QByteArray> written;
    QList<qint64> writtenAtNs;
    std::function<void()> onWrite; // once the master has written the request
    QElapsedTimer clock;

protected:
    qint64 readData(char *data, qint64 max) override
    {
        const qint64 n = std::min<qint64>(max, m_in.size());
        std::copy(m_in.begin(), m_in.begin() + n, data);
        m_in.remove(0, n);
        return n;
    }
    qint64 writeData(const char *data, qint64 size) override
    {
        written << QByteArray(data, size);
        writtenAtNs << clock.nsecsElapsed();
        return size;
    }

private:
    QByteArray m_in;
};

QByteArray sealed(std::vector<std::uint8_t> frame)
{
    std::uint8_t lo = 0, hi = 0;
    modbus::GetCRC(frame, std::int16_t(frame.size()), lo, hi);
    frame.push_back(lo);
    frame.push_back(hi);
    return QByteArray(reinterpret_cast<const char *>(frame.data()), qsizetype(frame.size()));
}

// Station 7's replies: one register, two registers.
const QByteArray One = sealed({ 0x07, 0x03, 0x02, 0x10, 0x92 });
const QByteArray Two = sealed({ 0x07, 0x03, 0x04, 0x10, 0x92, 0x00, 0x01 });
const RtuRequest ReadOne { 7, 0x03, regmap::HardwareId, 1 };
const RtuRequest ReadTwo { 7, 0x03, regmap::HardwareId, 2 };

double characterUs(qint32 baud)
{
    return CharacterTimeUs(baud, Parity::None, 1);
}

struct Rig
{
    explicit Rig(qint32 baud)
        : master(&line, characterUs(baud))
        , finished(&master, &RtuMaster::finished)
        , flooded(&master, &RtuMaster::flooded)
    {
        line.clock.start();
        QObject::connect(&master, &RtuMaster::frameSent, &master, [this] {
            if (line.onWrite)
                line.onWrite();
        });
    }
    // Sends and waits for the end of the exchange.
    Error exchange(const RtuRequest &request, int timeoutMs = 1000)
    {
        const qsizetype before = finished.size();
        master.send(request, timeoutMs);
        if (finished.size() == before && !finished.wait(5000))
            return Error(ErrorKind::Cancelled, QStringLiteral("no end"));
        return finished.last().at(0).value<Error>();
    }
    QVector<quint16> values() const { return finished.last().at(1).value<QVector<quint16>>(); }

    FakeLine line;
    RtuMaster master;
    QSignalSpy finished;
    QSignalSpy flooded;
};

} // namespace

Q_DECLARE_METATYPE(RtuRequest)

class TestRtuMaster : public QObject
{
    Q_OBJECT

private slots:
    void secondAnswer_data();
    void secondAnswer();
    void secondAnswerBetweenRequests();
    void lateReplyIsNoSecondAnswer();
    void replyIsHeldUntilItCouldHaveCrossed_data();
    void replyIsHeldUntilItCouldHaveCrossed();
    void startOfAnotherLengthThenTheReply_data();
    void startOfAnotherLengthThenTheReply();
    void quietCountsFromTheLastByte();
    void floodCountsTheBytesSinceTheRequest_data();
    void floodCountsTheBytesSinceTheRequest();
    void noiseOnAnIdleLineIsNoFlood();
};

void TestRtuMaster::secondAnswer_data()
{
    QTest::addColumn<qint32>("baud");
    QTest::addColumn<QByteArray>("first"); // handed over at the write
    QTest::addColumn<QByteArray>("then"); // handed over next, before any timer ran
    QTest::addColumn<RtuRequest>("request");

    // At 300 bit/s a 7-byte reply cannot follow the request sooner than 500 ms:
    // one handed over at the write is held, and the copy comes while it is.
    QTest::newRow("copy in the same read") << 115200 << One + One << QByteArray() << ReadOne;
    QTest::newRow("copy while the first is held") << 300 << One << One << ReadOne;
    QTest::newRow("exception, then a reply") << 300 << sealed({ 0x07, 0x83, 0x02 }) << One
                                             << ReadOne;
    QTest::newRow("copy after noise") << 300 << One << QByteArray("\x00\xff", 2) + One << ReadOne;
}

void TestRtuMaster::secondAnswer()
{
    QFETCH(qint32, baud);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, then);
    QFETCH(RtuRequest, request);
    Rig rig(baud);
    rig.line.onWrite = [&] {
        rig.line.hand(first);
        if (!then.isEmpty())
            rig.line.hand(then);
    };
    const Error e = rig.exchange(request);
    QCOMPARE(e.kind, ErrorKind::Damaged);
    QCOMPARE(e.damage, Damage::SecondAnswer);
    QVERIFY2(e.message().contains(QLatin1String("station 7")), qPrintable(e.message()));
}

// The reply is taken; a copy of it comes before the next request: that one's
// exchange, though its own reply is right, cannot be told from the copy's
// sender. The one after, with no copy between, is in step again. And a copy of
// the last reply that comes after a request of another shape went out says the
// same.
void TestRtuMaster::secondAnswerBetweenRequests()
{
    Rig rig(115200);
    const auto replyAfterCrossing = [&](const QByteArray &reply) {
        return [&rig, reply] {
            QThread::usleep(3000); // longer than request and reply take at 115200
            rig.line.hand(reply);
        };
    };
    rig.line.onWrite = replyAfterCrossing(One);
    QVERIFY(rig.exchange(ReadOne).ok());
    rig.line.hand(One); // the copy, no request on the line
    Error e = rig.exchange(ReadOne);
    QCOMPARE(e.damage, Damage::SecondAnswer);
    QVERIFY(rig.exchange(ReadOne).ok());
    QCOMPARE(rig.values(), QVector<quint16> { 0x1092 });

    rig.line.onWrite = [&] {
        rig.line.hand(One);
        replyAfterCrossing(Two)();
    };
    e = rig.exchange(ReadTwo);
    QCOMPARE(e.damage, Damage::SecondAnswer);
    QCOMPARE(rig.line.written.size(), 4);
}

// A timed-out request's reply that comes during the next exchange (of another
// shape) is set aside as late, not told as a second answer to the request
// answered before the timeout.
void TestRtuMaster::lateReplyIsNoSecondAnswer()
{
    Rig rig(115200);
    rig.line.onWrite = [&] {
        QThread::usleep(3000);
        rig.line.hand(One);
    };
    QVERIFY(rig.exchange(ReadOne).ok());
    rig.line.onWrite = {};
    QCOMPARE(rig.exchange(ReadOne, 20).kind, ErrorKind::Timeout);
    rig.line.onWrite = [&] {
        rig.line.hand(One);
        QThread::usleep(3000);
        rig.line.hand(Two);
    };
    const Error e = rig.exchange(ReadTwo);
    QVERIFY2(e.ok(), qPrintable(e.message()));
    QCOMPARE(rig.values(), (QVector<quint16> { 0x1092, 0x0001 }));
}

void TestRtuMaster::replyIsHeldUntilItCouldHaveCrossed_data()
{
    QTest::addColumn<qint32>("baud");
    QTest::addColumn<int>("afterUs"); // from the write to the reply handed over
    QTest::newRow("115200, after it could have crossed") << 115200 << 3000;
    QTest::newRow("300, at the write") << 300 << 0;
}

// A reply is taken once the silence that ends a frame has passed after it, and
// no sooner than the request, the silence after it and the reply could have
// crossed the line.
void TestRtuMaster::replyIsHeldUntilItCouldHaveCrossed()
{
    QFETCH(qint32, baud);
    QFETCH(int, afterUs);
    Rig rig(baud);
    qint64 handedNs = 0;
    rig.line.onWrite = [&] {
        QThread::usleep(quint64(afterUs));
        handedNs = rig.line.clock.nsecsElapsed();
        rig.line.hand(One);
    };
    QVERIFY(rig.exchange(ReadOne, 2000).ok());
    const qint64 endNs = rig.line.clock.nsecsElapsed();
    const double silenceUs = InterFrameDelayUs(characterUs(baud));
    QVERIFY2(endNs - handedNs >= qint64(silenceUs * 1000),
             qPrintable(QString::number(endNs - handedNs)));
    const qint64 crossedNs = qint64((15 * characterUs(baud) + silenceUs) * 1000);
    QVERIFY2(endNs - rig.line.writtenAtNs.last() >= crossedNs,
             qPrintable(QString::number(endNs - rig.line.writtenAtNs.last())));
}

void TestRtuMaster::startOfAnotherLengthThenTheReply_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::newRow("start of a 20-register reply") << QByteArray("\x07\x03\x28\x00\x01", 5);
    QTest::newRow("start of a 2-register reply") << Two.left(4);
    QTest::newRow("a whole 2-register reply") << Two;
}

void TestRtuMaster::startOfAnotherLengthThenTheReply()
{
    QFETCH(QByteArray, before);
    Rig rig(115200);
    rig.line.onWrite = [&] {
        rig.line.hand(before);
        QThread::usleep(3000);
        rig.line.hand(One);
    };
    const Error e = rig.exchange(ReadOne, 500);
    QVERIFY2(e.ok(), qPrintable(e.message()));
    QCOMPARE(rig.values(), QVector<quint16> { 0x1092 });
}

// Bytes heard after the request was handed over, while it waits for a quiet
// line: the write waits a whole silence after the last of them.
void TestRtuMaster::quietCountsFromTheLastByte()
{
    constexpr qint32 Baud = 1200;
    const qint64 silenceNs = qint64(InterFrameDelayUs(characterUs(Baud)) * 1000);
    Rig rig(Baud);
    rig.line.hand(QByteArray("\x55\x55", 2));
    rig.master.send(ReadOne, 1000);
    QThread::usleep(quint64(silenceNs / 2000));
    const qint64 lastByteNs = rig.line.clock.nsecsElapsed();
    rig.line.hand(QByteArray("\x55", 1));
    QTRY_COMPARE_WITH_TIMEOUT(rig.line.written.size(), 1, 5000);
    QVERIFY2(rig.line.writtenAtNs.first() - lastByteNs >= silenceNs,
             qPrintable(QString::number(rig.line.writtenAtNs.first() - lastByteNs)));
}

void TestRtuMaster::floodCountsTheBytesSinceTheRequest_data()
{
    QTest::addColumn<int>("reads");
    QTest::addColumn<int>("bytesEach");
    QTest::addColumn<bool>("flood");
    QTest::newRow("one read of 600") << 1 << 600 << true;
    QTest::newRow("six reads of 100") << 6 << 100 << true;
    QTest::newRow("513 reads of 1") << 513 << 1 << true;
    QTest::newRow("five reads of 100") << 5 << 100 << false;
}

void TestRtuMaster::floodCountsTheBytesSinceTheRequest()
{
    QFETCH(int, reads);
    QFETCH(int, bytesEach);
    QFETCH(bool, flood);
    Rig rig(115200);
    rig.line.onWrite = [&] {
        for (int i = 0; i < reads; ++i)
            rig.line.hand(QByteArray(bytesEach, '\x55'));
    };
    const Error e = rig.exchange(ReadOne, 30);
    QCOMPARE(rig.flooded.size(), flood ? 1 : 0);
    QCOMPARE(e.damage == Damage::Flood, flood);
    QCOMPARE(e.kind, ErrorKind::Damaged);
}

// Noise while no request is on the line is shown, never a flood; the next
// request's exchange counts from its write.
void TestRtuMaster::noiseOnAnIdleLineIsNoFlood()
{
    Rig rig(115200);
    QSignalSpy received(&rig.master, &RtuMaster::frameReceived);
    for (int i = 0; i < 12; ++i) {
        rig.line.hand(QByteArray(100, '\x55'));
        QTest::qWait(1);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!received.isEmpty(), 5000);
    QCOMPARE(rig.flooded.size(), 0);
    rig.line.onWrite = [&] {
        QThread::usleep(3000);
        rig.line.hand(One);
    };
    const Error e = rig.exchange(ReadOne);
    QVERIFY2(e.ok(), qPrintable(e.message()));
    QCOMPARE(rig.flooded.size(), 0);
}

QTEST_GUILESS_MAIN(TestRtuMaster)
#include "tst_rtumaster.moc"
