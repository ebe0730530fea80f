// The configuration value: its comparison and its backup file.
#include "client/line/LineBackup.h"
#include "client/module/ModuleClient.h"
#include "client/module/ModuleConfig.h"
#include "protocol/RegisterMap.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace client;

Q_DECLARE_METATYPE(std::function<void(QJsonObject &)>)

namespace {

using Edit = std::function<void(QJsonObject &)>;

Backup sampleBackup()
{
    Backup b;
    ModuleConfig &c = b.config;
    c.hardwareId = 0xBEEF;
    c.address = 247;
    c.baudCode = 11; // 115200
    c.stopBitsCode = 2;
    c.parityCode = 2;
    for (int i = 0; i < Channels; ++i) {
        c.channels[i].inputType = i % 2;
        c.channels[i].offset = static_cast<qint16>(i * 7 - 70);
        c.channels[i].errorOutput = static_cast<qint16>(-1000 - i);
        b.readings[i] = static_cast<qint16>(200 + i * 13);
    }
    c.channels[5].inputType = 16; // a code the module holds beyond the list's two
    c.channels[0].offset = -32768;
    c.channels[19].errorOutput = 32767;
    c.channels[3].offset = 1; // 0.1 degrees
    b.readings[2].reset();
    b.readings[19].reset();
    b.time = QDateTime(QDate(2026, 12, 31), QTime(8, 15, 30, 123), QTimeZone(3600));
    b.toolVersion = QStringLiteral("1.0");
    return b;
}

QJsonObject sampleJson()
{
    return ToJson(sampleBackup());
}

// Edits one field of channel `index`.
Edit channelEdit(int index, const char *key, QJsonValue value)
{
    return [=](QJsonObject &o) {
        QJsonArray rows = o[QStringLiteral("channels")].toArray();
        QJsonObject row = rows[index].toObject();
        if (value.isUndefined())
            row.remove(QLatin1String(key));
        else
            row[QLatin1String(key)] = value;
        rows[index] = row;
        o[QStringLiteral("channels")] = rows;
    };
}

Edit topEdit(const char *key, QJsonValue value)
{
    return [=](QJsonObject &o) {
        if (value.isUndefined())
            o.remove(QLatin1String(key));
        else
            o[QLatin1String(key)] = value;
    };
}

} // namespace

class TestBackup : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip();
    void jsonHoldsWhatATechnicianReads();
    void refused_data();
    void refused();
    void notJson();
    void files();
    void fileRefusals_data();
    void fileRefusals();
    void compare();
    void lineBackupNamesKeptApart();
};

void TestBackup::roundTrip()
{
    const Backup b = sampleBackup();
    const QByteArray bytes = QJsonDocument(ToJson(b)).toJson();
    const Result<Backup> back = FromJson(bytes);
    QVERIFY2(back.ok(), qPrintable(back.error.detail));
    QCOMPARE(back.value.config, b.config);
    QCOMPARE(back.value.readings, b.readings);
    QCOMPARE(back.value.time.toMSecsSinceEpoch(), b.time.toMSecsSinceEpoch());
    QCOMPARE(back.value.toolVersion, b.toolVersion);
}

void TestBackup::jsonHoldsWhatATechnicianReads()
{
    Backup b = sampleBackup();
    b.toolVersion.clear(); // written by this tool: its own version
    const QJsonObject o = QJsonDocument::fromJson(QJsonDocument(ToJson(b)).toJson()).object();
    QCOMPARE(o[QStringLiteral("schemaVersion")].toInt(), BackupSchemaVersion);
    QCOMPARE(o[QStringLiteral("toolVersion")].toString(), QStringLiteral(TQM_VERSION));
    QCOMPARE(o[QStringLiteral("hardwareId")].toInt(), 0xBEEF);
    QCOMPARE(o[QStringLiteral("address")].toInt(), 247);
    QCOMPARE(o[QStringLiteral("baud")][QStringLiteral("rate")].toInt(), 115200);
    QCOMPARE(o[QStringLiteral("baud")][QStringLiteral("code")].toInt(), 11);
    QCOMPARE(o[QStringLiteral("stopBits")].toString(), QStringLiteral("2"));
    QCOMPARE(o[QStringLiteral("parity")].toString(), QStringLiteral("even"));
    const QDateTime time
            = QDateTime::fromString(o[QStringLiteral("time")].toString(), Qt::ISODateWithMs);
    QVERIFY(time.isValid());
    QCOMPARE(time.toMSecsSinceEpoch(), b.time.toMSecsSinceEpoch());
    const QJsonArray rows = o[QStringLiteral("channels")].toArray();
    QCOMPARE(rows.size(), 20);
    QCOMPARE(rows[0][QStringLiteral("channel")].toInt(), 1);
    QCOMPARE(rows[0][QStringLiteral("offset")].toDouble(), -3276.8);
    QCOMPARE(rows[1][QStringLiteral("inputTypeName")].toString(), QStringLiteral("pt1000"));
    QCOMPARE(rows[3][QStringLiteral("offset")].toDouble(), 0.1);
    QCOMPARE(rows[19][QStringLiteral("errorOutput")].toDouble(), 3276.7);
    QVERIFY(rows[2][QStringLiteral("reading")].isNull());
    QCOMPARE(rows[4][QStringLiteral("reading")].toDouble(), 25.2);
}

void TestBackup::refused_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("says");

    QTest::newRow("another format")
            << topEdit("format", QStringLiteral("other")) << "not a TQM2410";
    QTest::newRow("schema version 2") << topEdit("schemaVersion", 2) << "schema version 2";
    QTest::newRow("an unknown key") << topEdit("adress", 7) << "\"adress\" is not a key";
    QTest::newRow("a key in another case") << topEdit("Address", 7) << "\"Address\" is not a key";
    QTest::newRow("an unknown key of the rate") << Edit([](QJsonObject &o) {
        QJsonObject baud = o[QStringLiteral("baud")].toObject();
        baud[QStringLiteral("bits")] = 8;
        o[QStringLiteral("baud")] = baud;
    }) << "\"baud.bits\" is not a key";
    QTest::newRow("an unknown key of a channel")
            << channelEdit(4, "ofset", 1) << "\"channels[4].ofset\" is not a key";
    QTest::newRow("schema version text")
            << topEdit("schemaVersion", QStringLiteral("1")) << "schema version";
    QTest::newRow("no schema version")
            << topEdit("schemaVersion", QJsonValue::Undefined) << "schemaVersion";
    QTest::newRow("no address") << topEdit("address", QJsonValue::Undefined)
                                << "\"address\" is missing";
    QTest::newRow("address 0") << topEdit("address", 0) << "is 0; the module holds 1 to 247";
    QTest::newRow("address 248") << topEdit("address", 248) << "1 to 247";
    QTest::newRow("address 1.5") << topEdit("address", 1.5) << "whole number";
    QTest::newRow("address text") << topEdit("address", QStringLiteral("1")) << "whole number";
    QTest::newRow("hardware id 65536") << topEdit("hardwareId", 65536) << "hardwareId";
    QTest::newRow("no time") << topEdit("time", QJsonValue::Undefined) << "time";
    QTest::newRow("bad time") << topEdit("time", QStringLiteral("yesterday")) << "ISO 8601";
    QTest::newRow("no tool version")
            << topEdit("toolVersion", QJsonValue::Undefined) << "toolVersion";
    QTest::newRow("baud code 12") << Edit([](QJsonObject &o) {
        o[QStringLiteral("baud")] = QJsonObject { { "code", 12 }, { "rate", 9600 } };
    }) << "0 to 11";
    QTest::newRow("baud rate and code differ") << Edit([](QJsonObject &o) {
        o[QStringLiteral("baud")] = QJsonObject { { "code", 5 }, { "rate", 19200 } };
    }) << "does not match";
    QTest::newRow("baud without rate") << Edit([](QJsonObject &o) {
        o[QStringLiteral("baud")] = QJsonObject { { "code", 5 } };
    }) << "baud.rate";
    QTest::newRow("baud a number") << topEdit("baud", 9600) << "must be an object";
    QTest::newRow("stop bits 3") << topEdit("stopBits", QStringLiteral("3")) << "stopBits";
    QTest::newRow("parity mark") << topEdit("parity", QStringLiteral("mark")) << "none, odd, even";
    QTest::newRow("19 channels") << Edit([](QJsonObject &o) {
        QJsonArray rows = o[QStringLiteral("channels")].toArray();
        rows.removeLast();
        o[QStringLiteral("channels")] = rows;
    }) << "20 channels";
    QTest::newRow("channel 21") << channelEdit(3, "channel", 21) << "1 to 20";
    QTest::newRow("channel twice") << channelEdit(3, "channel", 1) << "listed twice";
    QTest::newRow("input type 2") << channelEdit(0, "inputType", 2) << "input type code";
    QTest::newRow("input type name differs")
            << channelEdit(0, "inputTypeName", QStringLiteral("pt1000")) << "does not match";
    QTest::newRow("no offset") << channelEdit(7, "offset", QJsonValue::Undefined)
                               << "channels[7].offset";
    QTest::newRow("offset 3276.8") << channelEdit(7, "offset", 3276.8) << "-3276.8 to 3276.7";
    QTest::newRow("offset -3276.9") << channelEdit(7, "offset", -3276.9) << "-3276.8 to 3276.7";
    QTest::newRow("offset in hundredths") << channelEdit(7, "offset", 0.05) << "tenths";
    QTest::newRow("offset text") << channelEdit(7, "offset", QStringLiteral("1.0")) << "degrees";
    QTest::newRow("error output 1e9") << channelEdit(2, "errorOutput", 1e9) << "errorOutput";
    QTest::newRow("no reading") << channelEdit(2, "reading", QJsonValue::Undefined) << "reading";
    QTest::newRow("reading text") << channelEdit(2, "reading", QStringLiteral("error"))
                                  << "reading";
}

void TestBackup::refused()
{
    QFETCH(Edit, edit);
    QFETCH(QString, says);
    QJsonObject o = sampleJson();
    edit(o);
    const Result<Backup> r = FromJson(QJsonDocument(o).toJson());
    QVERIFY(!r.ok());
    QCOMPARE(r.error.kind, ErrorKind::BadInput);
    QVERIFY2(r.error.detail.contains(says), qPrintable(r.error.detail));
}

void TestBackup::notJson()
{
    for (const QByteArray &bytes : { QByteArray(), QByteArray("{\"format\": "), QByteArray("[1,2]"),
                                     QByteArray("\xff\xfe garbage"), QByteArray("42") }) {
        const Result<Backup> r = FromJson(bytes);
        QVERIFY2(!r.ok(), bytes.constData());
        QCOMPARE(r.error.kind, ErrorKind::BadInput);
        QVERIFY(!r.error.detail.isEmpty());
    }
}

void TestBackup::files()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("module.json"));
    Backup b = sampleBackup();
    QVERIFY(WriteBackupFile(b, path).ok());
    b.config.address = 9;
    QVERIFY(WriteBackupFile(b, path).ok()); // replaces the earlier one
    const Result<Backup> back = ReadBackupFile(path);
    QVERIFY2(back.ok(), qPrintable(back.error.detail));
    QCOMPARE(back.value.config, b.config);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
             QStringList { QStringLiteral("module.json") });

    // A write that fails leaves nothing behind: the directory is no file.
    const Error e = WriteBackupFile(b, dir.path());
    QCOMPARE(e.kind, ErrorKind::BadInput);
    QVERIFY(e.detail.contains(dir.path()));
    QVERIFY(!WriteBackupFile(b, dir.filePath(QStringLiteral("absent/module.json"))).ok());
}

void TestBackup::fileRefusals_data()
{
    QTest::addColumn<QString>("name"); // in a temporary directory, or an absolute path
    QTest::addColumn<QByteArray>("content"); // written to `name` first, unless empty
    QTest::addColumn<QString>("says");

    QTest::newRow("absent") << "absent.json" << QByteArray() << "no such file";
    QTest::newRow("directory") << "." << QByteArray() << "not a regular file";
    QTest::newRow("a device") << "/dev/zero" << QByteArray() << "not a regular file";
    QTest::newRow("over 1 MB") << "big.json" << QByteArray(1024 * 1024 + 1, ' ') << "too large";
    QTest::newRow("damaged") << "cut.json" << QJsonDocument(sampleJson()).toJson().left(300)
                             << "not a JSON file";
}

void TestBackup::fileRefusals()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const QString path = name.startsWith(QLatin1Char('/')) ? name : dir.filePath(name);
    if (!content.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    const Result<Backup> r = ReadBackupFile(path);
    QVERIFY(!r.ok());
    QCOMPARE(r.error.kind, ErrorKind::BadInput);
    QVERIFY2(r.error.detail.contains(says), qPrintable(r.error.detail));
    QVERIFY(r.error.detail.contains(path));
}

void TestBackup::compare()
{
    const ModuleConfig a = sampleBackup().config;
    QVERIFY(Compare(a, a).isEmpty());

    ModuleConfig b = a;
    b.hardwareId = 1; // identifies, never written: no difference
    b.parityCode = 0;
    b.address = 3;
    b.channels[2].offset = -5;
    b.channels[0].inputType = 1;
    b.channels[0].errorOutput = 0;
    const QList<Difference> d = Compare(a, b);
    QCOMPARE(d.size(), 5);

    // Channels first, by channel; then the settings a restart brings in.
    QCOMPARE(d[0].field, QStringLiteral("input-type"));
    QCOMPARE(d[0].channel, 1);
    QCOMPARE(d[0].register_, regmap::InputType1);
    QCOMPARE(d[0].from, quint16(0));
    QCOMPARE(d[0].to, quint16(1));
    QCOMPARE(d[1].field, QStringLiteral("error-output"));
    QCOMPARE(d[1].register_, regmap::ErrorOutput1);
    QCOMPARE(d[1].from, quint16(-1000));
    QCOMPARE(d[2].field, QStringLiteral("offset"));
    QCOMPARE(d[2].channel, 3);
    QCOMPARE(d[2].register_, quint16(regmap::Offset1 + 2));
    QCOMPARE(d[2].to, quint16(0xFFFB));
    for (int i = 0; i < 3; ++i)
        QVERIFY(!d[i].needsRestart);
    QCOMPARE(d[3].field, QStringLiteral("address"));
    QCOMPARE(d[3].channel, 0);
    QCOMPARE(d[3].register_, regmap::StationAddress);
    QCOMPARE(d[3].from, quint16(247));
    QCOMPARE(d[3].to, quint16(3));
    QCOMPARE(d[4].field, QStringLiteral("parity"));
    QCOMPARE(d[4].register_, regmap::Parity);
    QVERIFY(d[3].needsRestart && d[4].needsRestart);

    ModuleConfig c = a;
    c.baudCode = 5;
    c.stopBitsCode = 0;
    const QList<Difference> serial = Compare(a, c);
    QCOMPARE(serial.size(), 2);
    QCOMPARE(serial[0].field, QStringLiteral("baud"));
    QCOMPARE(serial[0].register_, regmap::BaudCode);
    QCOMPARE(serial[1].field, QStringLiteral("stop-bits"));
    QCOMPARE(serial[1].register_, regmap::StopBits);
}

// The line window's backup as the command line's: two modules that would be one
// file where case is not told apart are refused before anything is asked.
void TestBackup::lineBackupNamesKeptApart()
{
    client::Line line;
    line.link.port = QStringLiteral("/dev/tqm-no-such-port");
    for (const auto &[name, a] :
         { std::pair { "Kiln", 1 }, std::pair { "M2", 2 }, std::pair { "KILN", 3 } }) {
        client::LineModule m;
        m.name = QString::fromLatin1(name);
        m.address = a;
        line.modules << m;
    }
    const auto paths = client::BackupPaths(line, { 0, 1, 2 }, QStringLiteral("/b"));
    QCOMPARE(paths.error.kind, client::ErrorKind::BadInput);
    QVERIFY2(paths.error.message().contains(QLatin1String("\"Kiln\" and \"KILN\"")),
             qPrintable(paths.error.message()));
    const auto apart = client::BackupPaths(line, { 0, 1 }, QStringLiteral("/b"));
    QVERIFY(apart.ok());
    QCOMPARE(apart.value,
             QStringList({ QStringLiteral("/b/Kiln.json"), QStringLiteral("/b/M2.json") }));

    QTemporaryDir dir;
    client::ModuleClient c; // never opened: nothing may be asked
    QList<client::ModuleBackup> heard;
    const auto all = client::Await<QList<client::ModuleBackup>>([&](auto done) {
        client::BackupLine(
                c, line, {}, dir.path(), [&](const client::ModuleBackup &b) { heard << b; },
                [done](QList<client::ModuleBackup> r) { done(r); });
    });
    QCOMPARE(all.value.size(), 3);
    QCOMPARE(heard.size(), 3);
    for (const client::ModuleBackup &b : all.value)
        QCOMPARE(b.error.kind, client::ErrorKind::BadInput);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
