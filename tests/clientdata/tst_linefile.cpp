// The line file: what it keeps, what it refuses and where, and the limits' alarms.
#include "LineFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace client;

namespace {

using Edit = std::function<void(QJsonObject &)>;

Line sampleLine()
{
    Line line;
    line.name = QStringLiteral("Kiln 2");
    line.location = QStringLiteral("Hall B, cabinet 4");
    line.project = QStringLiteral("Kiln 2 upgrade");
    line.operatorName = QStringLiteral("Li Wei");
    line.link.port = QStringLiteral("/dev/ttyUSB0");
    line.link.baud = 19200;
    line.link.parity = Parity::Even;
    line.link.stopBits = 2;
    for (int n = 1; n <= 3; ++n) {
        LineModule m;
        m.name = QStringLiteral("M%1").arg(n);
        m.address = n * 10;
        if (n != 2)
            m.hardwareId = static_cast<quint16>(0xA000 + n);
        m.location = n == 3 ? QStringLiteral("rack 3") : QString();
        m.channels[0].tag = QStringLiteral("TT-%101").arg(n);
        m.channels[0].low = -20.5;
        m.channels[0].high = 80;
        m.channels[4].inputType = 1;
        m.channels[4].offset = -15;
        m.channels[4].errorOutput = -2048;
        m.channels[19].tag = QStringLiteral("TT-%1020").arg(n);
        m.channels[19].high = 1200;
        m.channels[4].calibrate = n == 1;
        m.channels[0].loopCheck = true;
        line.modules.append(m);
    }
    return line;
}

QByteArray edited(const Edit &edit)
{
    QJsonObject o = ToJson(sampleLine());
    edit(o);
    return QJsonDocument(o).toJson();
}

// Edits the first channel entry of module i.
Edit channelEdit(int module, const std::function<void(QJsonObject &)> &edit)
{
    return [=](QJsonObject &o) {
        QJsonArray modules = o[QStringLiteral("modules")].toArray();
        QJsonObject m = modules[module].toObject();
        QJsonArray channels = m[QStringLiteral("channels")].toArray();
        QJsonObject c = channels[0].toObject();
        edit(c);
        channels[0] = c;
        m[QStringLiteral("channels")] = channels;
        modules[module] = m;
        o[QStringLiteral("modules")] = modules;
    };
}

Edit moduleEdit(int module, const std::function<void(QJsonObject &)> &edit)
{
    return [=](QJsonObject &o) {
        QJsonArray modules = o[QStringLiteral("modules")].toArray();
        QJsonObject m = modules[module].toObject();
        edit(m);
        modules[module] = m;
        o[QStringLiteral("modules")] = modules;
    };
}

} // namespace

Q_DECLARE_METATYPE(Edit)

class TestLineFile : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip()
    {
        const Line line = sampleLine();
        const Result<Line> back = LineFromJson(LineFileBytes(line));
        QVERIFY2(back.ok(), qPrintable(back.error.detail));
        QCOMPARE(back.value, line);
        // Channels without anything to say are left out of the file.
        const QJsonObject o = ToJson(line);
        QCOMPARE(o[QStringLiteral("modules")][0][QStringLiteral("channels")].toArray().size(), 3);
        QCOMPARE(o[QStringLiteral("modules")][0][QStringLiteral("channels")][1]
                         [QStringLiteral("inputType")]
                                 .toString(),
                 QStringLiteral("pt1000"));
        // A line behind a serial device server.
        Line remote = sampleLine();
        remote.link.port = QStringLiteral("rtu+tcp://127.0.0.1:4001");
        const Result<Line> remoteBack = LineFromJson(LineFileBytes(remote));
        QVERIFY2(remoteBack.ok(), qPrintable(remoteBack.error.detail));
        QCOMPARE(remoteBack.value, remote);
    }

    void settingsForAModule()
    {
        const Line line = sampleLine();
        const LineModule *m = line.module(QStringLiteral("M3"));
        QVERIFY(m);
        const LineSettings s = line.settingsFor(*m);
        QCOMPARE(s.address, 30);
        QCOMPARE(s.baud, 19200);
        QCOMPARE(s.parity, Parity::Even);
        QCOMPARE(s.port, QStringLiteral("/dev/ttyUSB0"));
        QVERIFY(!line.module(QStringLiteral("M4")));
    }

    void refused_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("place"); // the key the message must name

        QTest::newRow("another format") << Edit([](QJsonObject &o) {
            o[QStringLiteral("format")] = QStringLiteral("tqm2410-configuration");
        }) << QStringLiteral("format");
        QTest::newRow("schema 2") << Edit([](QJsonObject &o) {
            o[QStringLiteral("schemaVersion")] = 2;
        }) << QStringLiteral("\"schemaVersion\"");
        QTest::newRow("no port") << Edit([](QJsonObject &o) { o.remove(QStringLiteral("port")); })
                                 << QStringLiteral("\"port\"");
        QTest::newRow("malformed link") << Edit([](QJsonObject &o) {
            o[QStringLiteral("port")] = QStringLiteral("tcp://gate_way:502");
        }) << QStringLiteral("\"port\"");
        QTest::newRow("rate the module lacks") << Edit([](QJsonObject &o) {
            o[QStringLiteral("baud")] = 14400;
        }) << QStringLiteral("\"baud\"");
        QTest::newRow("parity mark") << Edit([](QJsonObject &o) {
            o[QStringLiteral("parity")] = QStringLiteral("mark");
        }) << QStringLiteral("\"parity\"");
        QTest::newRow("stop bits 3") << Edit([](QJsonObject &o) {
            o[QStringLiteral("stopBits")] = 3;
        }) << QStringLiteral("\"stopBits\"");
        QTest::newRow("unknown key") << Edit([](QJsonObject &o) {
            o[QStringLiteral("bauds")] = 9600;
        }) << QStringLiteral("\"bauds\"");
        QTest::newRow("two modules at one address")
                << moduleEdit(2, [](QJsonObject &m) { m[QStringLiteral("address")] = 10; })
                << QStringLiteral("\"modules[2].address\"");
        QTest::newRow("two modules of one name")
                << moduleEdit(1, [](QJsonObject &m) { m[QStringLiteral("name")] = QStringLiteral("M1"); })
                << QStringLiteral("\"modules[1].name\"");
        QTest::newRow("address 248")
                << moduleEdit(0, [](QJsonObject &m) { m[QStringLiteral("address")] = 248; })
                << QStringLiteral("\"modules[0].address\"");
        QTest::newRow("address 0")
                << moduleEdit(0, [](QJsonObject &m) { m[QStringLiteral("address")] = 0; })
                << QStringLiteral("\"modules[0].address\"");
        QTest::newRow("channel 21")
                << channelEdit(1, [](QJsonObject &c) { c[QStringLiteral("channel")] = 21; })
                << QStringLiteral("\"modules[1].channels[0].channel\"");
        QTest::newRow("channel twice")
                << channelEdit(0, [](QJsonObject &c) { c[QStringLiteral("channel")] = 5; })
                << QStringLiteral("\"modules[0].channels[1].channel\"");
        QTest::newRow("low above high")
                << channelEdit(0, [](QJsonObject &c) { c[QStringLiteral("low")] = 90; })
                << QStringLiteral("\"modules[0].channels[0].low\"");
        QTest::newRow("misspelt limit")
                << channelEdit(0, [](QJsonObject &c) { c[QStringLiteral("hihg")] = 90; })
                << QStringLiteral("\"modules[0].channels[0].hihg\"");
        QTest::newRow("limit as text")
                << channelEdit(0, [](QJsonObject &c) { c[QStringLiteral("high")] = QStringLiteral("80"); })
                << QStringLiteral("\"modules[0].channels[0].high\"");
        QTest::newRow("input type pt500")
                << channelEdit(0, [](QJsonObject &c) { c[QStringLiteral("inputType")] = QStringLiteral("pt500"); })
                << QStringLiteral("\"modules[0].channels[0].inputType\"");
        QTest::newRow("offset in hundredths")
                << channelEdit(0, [](QJsonObject &c) { c[QStringLiteral("offset")] = 0.25; })
                << QStringLiteral("\"modules[0].channels[0].offset\"");
        QTest::newRow("error output beyond 16 bits")
                << channelEdit(0, [](QJsonObject &c) { c[QStringLiteral("errorOutput")] = 3276.8; })
                << QStringLiteral("\"modules[0].channels[0].errorOutput\"");
        QTest::newRow("calibrate as text")
                << channelEdit(0, [](QJsonObject &c) { c[QStringLiteral("calibrate")] = QStringLiteral("yes"); })
                << QStringLiteral("\"modules[0].channels[0].calibrate\"");
        QTest::newRow("hardware id 65536")
                << moduleEdit(0, [](QJsonObject &m) { m[QStringLiteral("hardwareId")] = 65536; })
                << QStringLiteral("\"modules[0].hardwareId\"");
    }

    void refused()
    {
        QFETCH(Edit, edit);
        QFETCH(QString, place);
        const Result<Line> r = LineFromJson(edited(edit));
        QVERIFY(!r.ok());
        QCOMPARE(r.error.kind, ErrorKind::BadInput);
        QVERIFY2(r.error.detail.contains(place), qPrintable(r.error.detail));
    }

    void readsOnlyRegularFiles()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("line.json"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(LineFileBytes(sampleLine()));
        f.close();
        QVERIFY(ReadLineFile(path).ok());
        const Result<Line> folder = ReadLineFile(dir.path());
        QVERIFY(!folder.ok());
        QVERIFY(folder.error.detail.contains(QStringLiteral("not a regular file")));
        const Result<Line> missing = ReadLineFile(dir.filePath(QStringLiteral("none.json")));
        QVERIFY(!missing.ok());
        QVERIFY(missing.error.detail.contains(QStringLiteral("none.json")));
    }

    void alarms_data()
    {
        QTest::addColumn<int>("tenths"); // -1 stands for a failed sensor
        QTest::addColumn<QString>("alarm");
        QTest::newRow("within") << 250 << QString();
        QTest::newRow("at the low limit") << -205 << QString();
        QTest::newRow("below") << -206 << QStringLiteral("low");
        QTest::newRow("at the high limit") << 800 << QString();
        QTest::newRow("above") << 801 << QStringLiteral("high");
        QTest::newRow("failed sensor") << -1 << QString();
    }

    void alarms()
    {
        QFETCH(int, tenths);
        QFETCH(QString, alarm);
        const LineChannel ch = sampleLine().modules[0].channels[0]; // -20.5 .. 80
        const std::optional<qint16> value
                = tenths == -1 ? std::nullopt : std::optional<qint16>(static_cast<qint16>(tenths));
        QCOMPARE(AlarmName(AlarmOf(ch, value)), alarm);
        // A channel with no limits never alarms.
        QCOMPARE(AlarmOf(LineChannel {}, value), Alarm::None);
    }
};

QTEST_GUILESS_MAIN(TestLineFile)
#include "tst_linefile.moc"
