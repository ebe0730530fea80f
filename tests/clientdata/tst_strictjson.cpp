// Files read strictly: a key given twice at any depth, and a control character in
// a key or a text, refused by the key's place in the line file and the backup,
// which Qt's own reader would take (the last of two keys winning).
#include "client/base/StrictJson.h"
#include "client/line/LineFile.h"
#include "client/module/ModuleConfig.h"

#include <QtTest>

using namespace client;

namespace {

QByteArray lineBytes()
{
    Line line;
    line.name = QStringLiteral("Kiln");
    line.location = QStringLiteral("Hall B");
    line.link.port = QStringLiteral("/dev/ttyUSB0");
    for (int n = 1; n <= 2; ++n) {
        LineModule m;
        m.name = QStringLiteral("M%1").arg(n);
        m.address = n * 10;
        m.channels[2].tag = QStringLiteral("TT-%1").arg(n * 100 + 3);
        m.channels[2].high = 80;
        line.modules << m;
    }
    return LineFileBytes(line);
}

QByteArray backupBytes()
{
    Backup b;
    b.config.hardwareId = 4711;
    b.config.address = 7;
    for (int i = 0; i < Channels; ++i)
        b.config.channels[i].offset = static_cast<qint16>(i + 1);
    b.time = QDateTime(QDate(2026, 12, 31), QTime(8, 15, 30), QTimeZone(3600));
    b.toolVersion = QStringLiteral("1.0");
    return QJsonDocument(ToJson(b)).toJson(QJsonDocument::Indented);
}

} // namespace

class TestStrictJson : public QObject
{
    Q_OBJECT
private slots:
    void hostile_data()
    {
        QTest::addColumn<bool>("line"); // the line file, else the backup
        QTest::addColumn<QByteArray>("find"); // its first occurrence in the file...
        QTest::addColumn<QByteArray>("replace"); // ...becomes this
        QTest::addColumn<QString>("place"); // the key the refusal names

        // Two of one key: Qt keeps the last, which here is the file's own value.
        QTest::newRow("line: port twice")
                << true << QByteArray("\"port\": ")
                << QByteArray("\"port\": \"/dev/null\", \"port\": ") << "\"port\"";
        QTest::newRow("line: a module's address twice")
                << true << QByteArray("\"address\": 10")
                << QByteArray("\"address\": 2, \"address\": 10") << "\"modules[0].address\"";
        QTest::newRow("line: the second module's name twice")
                << true << QByteArray("\"name\": \"M2\"")
                << QByteArray("\"name\": \"M9\", \"name\": \"M2\"") << "\"modules[1].name\"";
        QTest::newRow("line: a channel's tag twice")
                << true << QByteArray("\"tag\": \"TT-103\"")
                << QByteArray("\"tag\": \"TT-999\", \"tag\": \"TT-103\"")
                << "\"modules[0].channels[0].tag\"";
        QTest::newRow("line: one key in two spellings")
                << true << QByteArray("\"address\": 10")
                << QByteArray("\"addr\\u0065ss\": 2, \"address\": 10") << "\"modules[0].address\"";
        QTest::newRow("backup: address twice")
                << false << QByteArray("\"address\": 7")
                << QByteArray("\"address\": 7, \"address\": 9") << "\"address\"";
        QTest::newRow("backup: the baud code twice")
                << false << QByteArray("\"code\": ") << QByteArray("\"code\": 11, \"code\": ")
                << "\"baud.code\"";
        QTest::newRow("backup: a channel's offset twice")
                << false << QByteArray("\"offset\": 0.4")
                << QByteArray("\"offset\": 9, \"offset\": 0.4") << "\"channels[3].offset\"";

        // Control characters, escaped (valid JSON) and raw.
        QTest::newRow("line: NUL in the port")
                << true << QByteArray("\"/dev/ttyUSB0\"") << QByteArray("\"/dev/null\\u0000USB0\"")
                << "\"port\"";
        QTest::newRow("line: newline in a module's name")
                << true << QByteArray("\"M2\"") << QByteArray("\"M2\\nM3\"")
                << "\"modules[1].name\"";
        QTest::newRow("line: tab in a tag")
                << true << QByteArray("\"TT-103\"") << QByteArray("\"TT\\t103\"")
                << "\"modules[0].channels[0].tag\"";
        QTest::newRow("line: DEL in the line's name")
                << true << QByteArray("\"Kiln\"") << QByteArray("\"Kiln\\u007f\"") << "\"name\"";
        QTest::newRow("line: C1 control in the location")
                << true << QByteArray("\"Hall B\"") << QByteArray("\"Hall\\u0085B\"")
                << "\"location\"";
        QTest::newRow("line: NUL in a key")
                << true << QByteArray("\"high\"") << QByteArray("\"hi\\u0000gh\"")
                << "\"modules[0].channels[0].hi\\u0000gh\": the key holds the control character "
                   "U+0000";
        QTest::newRow("backup: NUL in the tool version")
                << false << QByteArray("\"1.0\"") << QByteArray("\"1.0\\u0000\"")
                << "\"toolVersion\"";
        QTest::newRow("backup: raw newline in the tool version")
                << false << QByteArray("\"1.0\"") << QByteArray("\"1.\n0\"") << "\"toolVersion\"";
    }

    void hostile()
    {
        QFETCH(bool, line);
        QFETCH(QByteArray, find);
        QFETCH(QByteArray, replace);
        QFETCH(QString, place);
        QByteArray bytes = line ? lineBytes() : backupBytes();
        // The file as written reads, and the edit finds its place.
        const Error clean = line ? LineFromJson(bytes).error : FromJson(bytes).error;
        QVERIFY2(clean.ok(), qPrintable(clean.detail));
        const qsizetype at = bytes.indexOf(find);
        QVERIFY2(at >= 0, bytes.constData());
        bytes.replace(at, find.size(), replace);

        const Error e = line ? LineFromJson(bytes).error : FromJson(bytes).error;
        QCOMPARE(e.kind, ErrorKind::BadInput);
        QVERIFY2(e.detail.contains(place), qPrintable(e.detail));
    }

    // Keys alike in different objects are no duplicates; a text may hold any
    // printable character.
    void accepted()
    {
        const QByteArray json
                = "{\"a\": {\"k\": 1}, \"b\": {\"k\": 2}, \"l\": [{\"k\": 1}, {\"k\": 2}],\n"
                  "\"t\": \"Ofen 2 \\u00b0C \\u2014 \\\"Halle\\\"\\\\B\"}";
        const Result<QJsonDocument> r = ParseStrictJson(json);
        QVERIFY2(r.ok(), qPrintable(r.error.detail));
        QCOMPARE(r.value.object().value(QStringLiteral("t")).toString(),
                 QStringLiteral("Ofen 2 °C — \"Halle\"\\B"));
    }
};

QTEST_GUILESS_MAIN(TestStrictJson)
#include "tst_strictjson.moc"
