// The record file: what is written is read back the same, and a damaged or
// edited file is refused by the place of its fault.
#include "client/line/Record.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace client;

namespace {

// The five lists that roundTrip compares each get at least one entry. The rows of refused_data
// reach into these entries by index, such as checks[0].differences[0] and events[1], so reordering
// or removing one here changes what those rows edit.
Record sampleRecord()
{
    // The fixed offset keeps the sample independent of the time zone the test runs in. The 250 ms
    // would be lost by a file that kept whole seconds, and the times would then compare unequal.
    const QDateTime t = QDateTime(QDate(2027, 1, 4), QTime(9, 30, 15, 250), Qt::OffsetFromUTC, 8 * 3600);
    Record r;
    r.line = QStringLiteral("Kiln 2");
    r.checks << RecordCheck { t, QStringLiteral("M2"), 2, quint16(4660), QStringLiteral("differs"),
                              {}, { PlanDifference { QStringLiteral("input-type"), 3,
                                                     QStringLiteral("pt1000"), QStringLiteral("pt100") } },
                              QStringLiteral("Li Wei") };
    // The counterpart of the check above: no value, an error text and no differences, so both
    // states of the optional go through the file.
    r.checks << RecordCheck { t, QStringLiteral("M5"), 5, std::nullopt, QStringLiteral("timeout"),
                              QStringLiteral("No answer within 100 ms"), {}, {} };
    Calibration c;
    c.time = t;
    c.module = QStringLiteral("M2");
    c.channel = 3;
    c.tag = QStringLiteral("TT-203");
    c.operatorName = QStringLiteral("Li Wei");
    c.instrument = { QStringLiteral("Dry block"), QStringLiteral("SN 7781"), QDate(2027, 6, 30) };
    c.tolerance = 0.2;
    c.samples = 10;
    c.points << CalibrationPoint { 0, 0.3, 0.05, -0.1 } << CalibrationPoint { 100, 100.5, 0, 0.1 };
    c.offsetBefore = 0;
    // Offsets are whole tenths: -4 is the -0.4 that the event below gives as text, and the file's
    // -0.45 is refused because it falls between two tenths.
    c.offsetAfter = -4;
    c.written = true;
    c.asLeftMean = 100.1;
    c.asLeftSpread = 0;
    c.passed = true;
    r.calibrations << c;
    r.loopChecks << LoopCheck { t, QStringLiteral("M2"), 7, 8, 36.0, true, false, false,
                                QStringLiteral("Li Wei") };
    r.events << RecordEvent { t, QStringLiteral("M2"), 3, QStringLiteral("configuration written"),
                              QStringLiteral("offset"), QStringLiteral("0.0"), QStringLiteral("-0.4"),
                              {} };
    // With the event before it, each of the four trailing texts is filled once and empty once.
    r.events << RecordEvent { t, QStringLiteral("M5"), 0, QStringLiteral("module lost"), {}, {}, {},
                              QStringLiteral("timeout") };
    r.signOffs << SignOff { QStringLiteral("Zhang San"), QStringLiteral("customer"), t };
    return r;
}

using Edit = std::function<void(QJsonObject &)>;

// Starts from a file that reads back without error, so a refusal can only come from the one edit
// made.
QByteArray edited(const Edit &edit)
{
    QJsonObject o = QJsonDocument::fromJson(RecordFileBytes(sampleRecord())).object();
    edit(o);
    return QJsonDocument(o).toJson();
}

// o[list][index][key] = value
Edit setIn(const char *list, int index, const char *key, QJsonValue value)
{
    // Captures by value because the edit runs long after refused_data has returned. The list and
    // key are copied as bare pointers, so pass string literals. toArray() and toObject() give
    // copies, hence the writing back from the inside out. The entry must exist, while a key that
    // does not is added.
    return [=](QJsonObject &o) {
        QJsonArray a = o[QLatin1String(list)].toArray();
        QJsonObject e = a[index].toObject();
        e[QLatin1String(key)] = value;
        a[index] = e;
        o[QLatin1String(list)] = a;
    };
}

} // namespace

// Needed for Edit to be a test data column. It specializes a Qt template, so it has to stand
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Edit)

class TestRecordFile : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip()
    {
        const Record r = sampleRecord();
        const Result<Record> back = RecordFromJson(RecordFileBytes(r));
        QVERIFY2(back.ok(), qPrintable(back.error.message()));
        QCOMPARE(back.value.checks, r.checks);
        QCOMPARE(back.value.calibrations, r.calibrations);
        QCOMPARE(back.value.loopChecks, r.loopChecks);
        QCOMPARE(back.value.events, r.events);
        QCOMPARE(back.value.signOffs, r.signOffs);
        // Comes last because the comparisons above tell which list differs; this one also covers
        // what is outside them, such as the line name.
        QVERIFY(back.value == r);
    }

    void aRecordNotThereYetIsEmpty()
    {
        QTemporaryDir dir;
        const QString path = RecordPathFor(dir.filePath(QStringLiteral("kiln.json")));
        QCOMPARE(path, dir.filePath(QStringLiteral("kiln.record.json")));
        const Result<Record> r = ReadRecordFile(path);
        QVERIFY(r.ok());
        // A missing file is no error: it reads as a default record, so a line without history
        // needs no special case.
        QVERIFY(r.value == Record {});
        QVERIFY(WriteRecordFile(path, sampleRecord()).ok());
        QVERIFY(ReadRecordFile(path).value == sampleRecord());
    }

    void refused_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("named");
        // The misspelled key is added beside the correct asLeftMean, which stays, so the refusal
        // is for the unknown key and not for a missing one.
        QTest::newRow("unknown key") << setIn("calibrations", 0, "asLeftMaen", 1.0)
                                     << "calibrations[0].asLeftMaen";
        QTest::newRow("channel 21") << setIn("calibrations", 0, "channel", 21)
                                    << "calibrations[0].channel";
        QTest::newRow("offset not in tenths") << setIn("calibrations", 0, "offsetAfter", -0.45)
                                              << "calibrations[0].offsetAfter";
        QTest::newRow("result") << setIn("loopChecks", 0, "result", QStringLiteral("ok"))
                                << "loopChecks[0].result";
        QTest::newRow("event kind") << setIn("events", 1, "kind", QStringLiteral("lost"))
                                    << "events[1].kind";
        QTest::newRow("time") << setIn("signOffs", 0, "time", QStringLiteral("yesterday"))
                              << "signOffs[0].time";
        // setIn reaches only one list deep, and the differences lie in a list inside a check, so
        // this edit unpacks and puts back both levels itself.
        QTest::newRow("difference key")
                << Edit([](QJsonObject &o) {
                       QJsonArray checks = o[QLatin1String("checks")].toArray();
                       QJsonObject c = checks[0].toObject();
                       QJsonArray d = c[QLatin1String("differences")].toArray();
                       QJsonObject first = d[0].toObject();
                       first[QLatin1String("was")] = 1;
                       d[0] = first;
                       c[QLatin1String("differences")] = d;
                       checks[0] = c;
                       o[QLatin1String("checks")] = checks;
                   })
                << "checks[0].differences[0].was";
        QTest::newRow("schema version")
                << Edit([](QJsonObject &o) { o[QLatin1String("schemaVersion")] = 2; })
                << "schemaVersion";
        QTest::newRow("top key") << Edit([](QJsonObject &o) { o[QLatin1String("notes")] = 1; })
                                 << "notes";
        // Here the detail has to contain the format that was expected, not the place of a key.
        QTest::newRow("a line file")
                << Edit([](QJsonObject &o) { o[QLatin1String("format")] = QStringLiteral("tqm2410-line"); })
                << "tqm2410-record";
    }

    void aKeyGivenTwiceIsRefused()
    {
        // Edited as text because a QJsonObject holds one value per key and could not carry the
        // duplicate. The search text must match the writer's spacing exactly, and every match is
        // replaced.
        QByteArray bytes = RecordFileBytes(sampleRecord());
        bytes.replace("\"channel\": 3,", "\"channel\": 3, \"channel\": 4,");
        const Result<Record> r = RecordFromJson(bytes);
        QCOMPARE(r.error.kind, ErrorKind::BadInput);
        QVERIFY2(r.error.detail.contains(QStringLiteral("channel")), qPrintable(r.error.detail));
    }

    void refused()
    {
        QFETCH(Edit, edit);
        QFETCH(QString, named);
        const Result<Record> r = RecordFromJson(edited(edit));
        QCOMPARE(r.error.kind, ErrorKind::BadInput);
        // Looks for the place within the detail, so the wording around it may change freely.
        QVERIFY2(r.error.detail.contains(named), qPrintable(r.error.detail));
    }
};

QTEST_GUILESS_MAIN(TestRecordFile)
#include "tst_recordfile.moc"
