// The line file: what it keeps, what it refuses and where, and the limits' alarms.
#include "client/line/LineFile.h"
#include "client/scan/Scanner.h"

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
    line.project = QStringLiteral("P-2041");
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
Q_DECLARE_METATYPE(QList<client::FoundModule>)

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
        QCOMPARE(ToJson(line)[QStringLiteral("operator")].toString(), QStringLiteral("Li Wei"));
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
        QTest::newRow("schema 0") << Edit([](QJsonObject &o) {
            o[QStringLiteral("schemaVersion")] = 0;
        }) << QStringLiteral("\"schemaVersion\"");
        QTest::newRow("no schema")
                << Edit([](QJsonObject &o) { o.remove(QStringLiteral("schemaVersion")); })
                << QStringLiteral("\"schemaVersion\"");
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
        // Key names are exact: "High" is not read as "high", nor let pass.
        QTest::newRow("a key in another case") << channelEdit(0, [](QJsonObject &c) {
            c.remove(QStringLiteral("high"));
            c[QStringLiteral("High")] = 90;
        }) << QStringLiteral("\"modules[0].channels[0].High\"");
        QTest::newRow("a module's key in another case") << moduleEdit(1, [](QJsonObject &m) {
            m[QStringLiteral("Location")] = QStringLiteral("x");
        }) << QStringLiteral("\"modules[1].Location\"");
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

    // One temperature as the limit: a plan that alarms on any other value.
    void lowEqualToHigh()
    {
        const Result<Line> r = LineFromJson(edited(channelEdit(0, [](QJsonObject &c) {
            c[QStringLiteral("low")] = 80;
            c[QStringLiteral("high")] = 80;
        })));
        QVERIFY2(r.ok(), qPrintable(r.error.detail));
        const LineChannel &ch = r.value.modules[0].channels[0];
        QCOMPARE(ch.low, std::optional<double>(80));
        QCOMPARE(ch.high, std::optional<double>(80));
        QCOMPARE(AlarmOf(ch, qint16(800)), Alarm::None);
        QCOMPARE(AlarmOf(ch, qint16(801)), Alarm::High);
        QCOMPARE(AlarmOf(ch, qint16(799)), Alarm::Low);
    }

    void lineFromAScan_data()
    {
        QTest::addColumn<QList<FoundModule>>("found");
        QTest::addColumn<QList<int>>("stations"); // of the line, in its order
        QTest::addColumn<QStringList>("notes"); // a word of each note, in order

        const auto at = [](int address, qint32 baud = 9600, Parity parity = Parity::None,
                           int stopBits = 1, const QString &port = QStringLiteral("COM3")) {
            FoundModule m;
            m.port = port;
            m.baud = baud;
            m.format = Format { parity, stopBits };
            m.address = address;
            m.hardwareId = static_cast<quint16>(1000 + address);
            return m;
        };
        FoundModule collision = at(4);
        collision.collision = true;
        QTest::newRow("one line, sorted by address") << QList<FoundModule> { at(9), at(2), at(5) }
                                                     << QList<int> { 2, 5, 9 } << QStringList();
        QTest::newRow("another parity")
                << QList<FoundModule> { at(2), at(7, 9600, Parity::Even) } << QList<int> { 2 }
                << QStringList { "Station 7 on COM3 at 9600 8E1" };
        QTest::newRow("other stop bits")
                << QList<FoundModule> { at(2), at(7, 9600, Parity::None, 2) } << QList<int> { 2 }
                << QStringList { "8N2" };
        QTest::newRow("another rate")
                << QList<FoundModule> { at(2, 19200), at(3), at(8, 19200) } << QList<int> { 2, 8 }
                << QStringList { "Station 3 on COM3 at 9600 8N1" };
        QTest::newRow("another port")
                << QList<FoundModule> { at(2),
                                        at(3, 9600, Parity::None, 1, QStringLiteral("COM4")) }
                << QList<int> { 2 } << QStringList { "COM4" };
        QTest::newRow("a collision first") << QList<FoundModule> { collision, at(6, 19200) }
                                           << QList<int> { 6 } << QStringList { "Station 4" };
    }

    // A line has one port, rate and format: the scan's modules at another are
    // left out, each with a note, and the line takes the first clean module's.
    void lineFromAScan()
    {
        QFETCH(QList<FoundModule>, found);
        QFETCH(QList<int>, stations);
        QFETCH(QStringList, notes);
        QStringList leftOut;
        const Line line = LineFromScan(found, &leftOut);
        QList<int> got;
        for (const LineModule &m : line.modules) {
            got << m.address;
            QCOMPARE(m.name, QStringLiteral("M%1").arg(m.address));
            QCOMPARE(m.hardwareId, std::optional<quint16>(static_cast<quint16>(1000 + m.address)));
            QCOMPARE(line.link.baud, found.first().collision ? found[1].baud : found.first().baud);
        }
        QCOMPARE(got, stations);
        QCOMPARE(leftOut.size(), notes.size());
        for (qsizetype i = 0; i < notes.size(); ++i)
            QVERIFY2(leftOut[i].contains(notes[i]), qPrintable(leftOut[i]));
        // What a saved line reads back as.
        if (!line.modules.isEmpty()) {
            Line named = line;
            named.link.port = QStringLiteral("COM3");
            QCOMPARE(LineFromJson(LineFileBytes(named)).value, named);
        }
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
