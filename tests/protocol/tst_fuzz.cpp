// Random replies for every RequestKind: nothing crashes, nothing reads outside
// the reply (the sanitizer build watches), and writes stay in the kind's fields.
#include "ProtocolRig.h"
#include "modbus/ModbusFrame.h"
#include "protocol/Catalogue.h"
#include "protocol/Decode.h"

#include <QRegularExpression>
#include <QtTest>

#include <random>
#include <set>

class TestReplyFuzz : public QObject
{
    Q_OBJECT
private slots:
    void randomReplies();
};

namespace {

std::set<QString> fieldsOf(std::int32_t kind)
{
    const protocol::Request *r = protocol::FindReply(kind);
    if (!r)
        return {};
    if (r->decoding == protocol::Decoding::AllTemperatures) {
        std::set<QString> all;
        for (auto f : protocol::TemperatureFields)
            all.insert(QString::fromLatin1(f.data(), qsizetype(f.size())));
        return all;
    }
    return { QString::fromLatin1(r->target.data(), qsizetype(r->target.size())) };
}

} // namespace

void TestReplyFuzz::randomReplies()
{
    std::vector<std::int32_t> kinds { -1, 0, 7, 8, 9, 10, 13, 18, 26, 34, 35, 52, 1, 99, 51 };
    for (int k = 22; k <= 31; ++k)
        kinds.push_back(k);
    for (int k = 40; k <= 50; ++k)
        kinds.push_back(k);

    const unsigned seed = 20240611;
    std::mt19937 random(seed);
    // Half the bytes small, so that list codes and zero values come up often.
    std::uniform_int_distribution<int> length(0, 60), byte(0, 255), small(0, 3), coin(0, 1);
    constexpr int PerKind = 200;

    const QRegularExpression nameEnd(QStringLiteral("[=#]"));
    Rig rig;
    QVERIFY(rig.open());
    rig.link.setDecimalPoint(QStringLiteral(","));
    for (const std::int32_t kind : kinds) {
        const std::set<QString> allowed = fieldsOf(kind);
        std::int16_t working = 0;
        int decoded = 0;
        for (int n = 0; n < PerKind; ++n) {
            Bytes reply(std::size_t(length(random)));
            for (auto &b : reply)
                b = std::uint8_t(coin(random) ? small(random) : byte(random));
            if (reply.size() >= 2 && coin(random)) {
                reply.resize(reply.size() - 2);
                const Bytes data = reply;
                reply = *modbus::SealFrame(modbus::GetHEXString(data).empty()
                                                   ? std::string("00")
                                                   : modbus::GetHEXString(data));
            }
            // Exactly sized, so any read past the end hits the sanitizer's red zone.
            const Bytes exact(reply.begin(), reply.end());
            for (const auto &w : protocol::DecodeReply(kind, exact, working)) {
                ++decoded;
                const QString control
                        = QString::fromLatin1(w.control.data(), qsizetype(w.control.size()));
                QVERIFY2(allowed.count(control), qPrintable(control));
                if (w.selects)
                    QVERIFY(w.position >= 0 && w.position < protocol::ListSize(w.control));
                if (protocol::IsExceptionReply(exact))
                    QFAIL("an exception reply was decoded");
            }

            // The same bytes through the serial object and ParseResponse.
            rig.link.RequestKind = kind;
            rig.view.changes.clear();
            rig.view.monitor.clear();
            rig.fake.reads.push_back(reply);
            rig.poll(50);
            rig.link.ParseResponse();
            if (kind == -1) {
                // Left for the detector, which would take them.
                QCOMPARE(std::size_t(rig.comm.DataLen()), reply.size());
                rig.comm.GetData();
            }
            const bool verified = kind != -1 && !reply.empty() && reply.size() >= 3
                    && modbus::CheckCRC(reply, std::int16_t(reply.size()));
            QCOMPARE(!rig.view.monitor.isEmpty(), verified);
            for (const QString &change : rig.view.changes) {
                const QString control = change.section(nameEnd, 0, 0);
                QVERIFY2(allowed.count(control), qPrintable(change));
            }
        }
        // The random replies did reach the decoding of every kind that has one.
        QVERIFY2((decoded > 0) == !allowed.empty(), qPrintable(QString::number(kind)));
    }
}

int runReplyFuzzTests(int argc, char **argv)
{
    TestReplyFuzz t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_fuzz.moc"
