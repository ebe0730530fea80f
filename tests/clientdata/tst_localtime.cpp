// The local time the tool writes without asking the system's zone at each row:
// at hour boundaries, across changes to and from daylight saving time (a whole
// hour, half an hour, at a minute past), after jumps of the wall clock, and
// after the zone itself changes, the same fields and offset as QDateTime::toLocalTime.
#include "client/base/LocalTime.h"
#include "client/base/Texts.h"
#include "client/records/WatchCsv.h"

#include <QtTest>

#include <ctime>

using namespace client;

namespace {

QDateTime utc(const char *iso)
{
    QDateTime t = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
    Q_ASSERT(t.isValid() && t.timeSpec() == Qt::UTC);
    return t;
}

void setZone(const QByteArray &zone)
{
    qputenv("TZ", zone);
    tzset();
}

// What Qt's own conversion writes, asking the zone each time.
QString referenceIso(const QDateTime &t)
{
    const QDateTime local = t.toLocalTime();
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"))
            + QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

} // namespace

class TestLocalTime : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Whatever the row before looked up stays known for its hour: a moment of
        // another year makes every row's first time a look-up of its own zone.
        LocalOffsetAt(utc("1999-06-01T12:00:00.000Z").toMSecsSinceEpoch());
    }

    void cleanupTestCase() { qunsetenv("TZ"); }

    // Each row's times one after another, as a watch polls them.
    void sameAsQt_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QStringList>("times"); // UTC
        QTest::newRow("hour boundary, winter")
                << QByteArray("Europe/Berlin")
                << QStringList { "2027-01-05T00:59:59.998Z", "2027-01-05T00:59:59.999Z",
                                 "2027-01-05T01:00:00.000Z", "2027-01-05T01:00:00.001Z",
                                 "2027-01-05T01:59:59.999Z", "2027-01-05T02:00:00.000Z" };
        QTest::newRow("summer time begins")
                << QByteArray("Europe/Berlin")
                << QStringList { "2027-03-28T00:30:00.000Z", "2027-03-28T00:59:59.999Z",
                                 "2027-03-28T01:00:00.000Z", "2027-03-28T01:00:00.001Z",
                                 "2027-03-28T01:59:59.999Z", "2027-03-28T02:00:00.000Z" };
        QTest::newRow("summer time ends: 02:00 to 03:00 twice")
                << QByteArray("Europe/Berlin")
                << QStringList { "2027-10-31T00:00:00.000Z", "2027-10-31T00:59:59.999Z",
                                 "2027-10-31T01:00:00.000Z", "2027-10-31T01:30:00.000Z",
                                 "2027-10-31T02:00:00.000Z" };
        QTest::newRow("wall clock set back across the change")
                << QByteArray("Europe/Berlin")
                << QStringList { "2027-10-31T01:30:00.000Z", "2027-10-31T00:30:00.000Z",
                                 "2027-10-31T01:00:00.000Z", "2027-10-31T00:59:59.999Z" };
        QTest::newRow("wall clock jumps by months and back")
                << QByteArray("Europe/Berlin")
                << QStringList { "2027-01-05T10:00:00.000Z", "2027-07-05T10:00:00.000Z",
                                 "2027-07-05T10:00:00.001Z", "2027-01-05T10:00:00.001Z",
                                 "2027-01-05T10:20:00.000Z" };
        QTest::newRow("west of UTC, summer time begins")
                << QByteArray("America/New_York")
                << QStringList { "2027-03-14T06:59:59.999Z", "2027-03-14T07:00:00.000Z",
                                 "2027-03-14T07:00:00.001Z" };
        QTest::newRow("half an hour, at half past in UTC")
                << QByteArray("Australia/Lord_Howe")
                << QStringList { "2027-10-02T15:00:00.000Z", "2027-10-02T15:29:59.999Z",
                                 "2027-10-02T15:30:00.000Z", "2027-10-02T15:59:59.999Z",
                                 "2027-10-02T15:29:59.998Z", "2027-04-03T14:59:59.999Z",
                                 "2027-04-03T15:00:00.000Z" };
        QTest::newRow("a minute past the hour, in local time")
                << QByteArray("America/St_Johns")
                << QStringList { "2010-03-14T03:00:00.000Z", "2010-03-14T03:30:59.999Z",
                                 "2010-03-14T03:31:00.000Z", "2010-03-14T03:59:59.999Z" };
        QTest::newRow("UTC") << QByteArray("UTC")
                             << QStringList { "2027-01-05T00:59:59.999Z",
                                              "2027-01-05T01:00:00.000Z" };
        QTest::newRow("before 1970") << QByteArray("Europe/Berlin")
                                     << QStringList { "1965-07-01T11:59:59.999Z",
                                                      "1965-07-01T12:00:00.000Z" };
    }

    void sameAsQt()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QStringList, times);
        setZone(zone);
        for (const QString &text : times) {
            const QDateTime t = utc(text.toLatin1().constData());
            const QDateTime qt = t.toLocalTime();
            const QDateTime ours = LocalTimeOf(t);
            QCOMPARE(ours.offsetFromUtc(), qt.offsetFromUtc());
            QCOMPARE(ours.toMSecsSinceEpoch(), t.toMSecsSinceEpoch());
            QCOMPARE(ours.date(), qt.date());
            QCOMPARE(ours.time(), qt.time());
            QCOMPARE(LocalIsoTime(t), referenceIso(t));
            QCOMPARE(SpreadsheetTime(t), qt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
            // A local time given is the same moment.
            QCOMPARE(LocalIsoTime(qt), referenceIso(t));
        }
    }

    // Any time of years 1000 to 9999 (the text's fields are worked out by hand),
    // and a few outside them, east and west of UTC.
    void sweep_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("Berlin") << QByteArray("Europe/Berlin");
        QTest::newRow("St John's") << QByteArray("America/St_Johns");
        QTest::newRow("Kathmandu") << QByteArray("Asia/Kathmandu");
    }

    void sweep()
    {
        QFETCH(QByteArray, zone);
        setZone(zone);
        QRandomGenerator random(2410);
        const qint64 first = utc("0990-01-01T00:00:00.000Z").toMSecsSinceEpoch();
        const qint64 last = utc("9999-12-31T23:59:59.999Z").toMSecsSinceEpoch();
        for (int i = 0; i < 5000; ++i) {
            const QDateTime t
                    = QDateTime::fromMSecsSinceEpoch(random.bounded(first, last), Qt::UTC);
            QCOMPARE(LocalIsoTime(t), referenceIso(t));
        }
        for (const char *edge : { "1000-01-01T00:00:00.000Z", "1969-12-31T23:59:59.999Z",
                                  "1970-01-01T00:00:00.000Z", "2000-02-29T23:59:59.999Z",
                                  "2100-03-01T00:00:00.000Z", "9999-12-31T22:00:00.000Z" })
            QCOMPARE(LocalIsoTime(utc(edge)), referenceIso(utc(edge)));
    }

    // A watch polling within one hour asks the zone at the hour's first row only;
    // the next hour once more.
    void anHourAsksOnce()
    {
        setZone("Europe/Berlin");
        const qint64 start = utc("2027-01-05T08:00:00.000Z").toMSecsSinceEpoch();
        const qint64 before = LocalZoneLookups();
        for (qint64 t = start; t < start + 3'600'000; t += 900)
            LocalIsoTime(QDateTime::fromMSecsSinceEpoch(t, Qt::UTC));
        QCOMPARE(LocalZoneLookups() - before, 2); // the hour's start and end
        LocalIsoTime(QDateTime::fromMSecsSinceEpoch(start + 3'600'000, Qt::UTC));
        QCOMPARE(LocalZoneLookups() - before, 4);
        // The hour of a change finds its millisecond, once.
        const qint64 change = utc("2027-03-28T01:00:00.000Z").toMSecsSinceEpoch();
        for (qint64 t = change - 1'800'000; t < change + 1'800'000; t += 1000)
            LocalOffsetAt(t);
        const qint64 atChange = LocalZoneLookups() - before - 4;
        QVERIFY2(atChange <= 2 + 23, QByteArray::number(atChange)); // ends and a binary search
    }

    // The system's zone changed while running: the rows of the next hour say so.
    void zoneChangeShowsFromTheNextHour()
    {
        setZone("Europe/Berlin");
        const QDateTime t = utc("2027-01-05T08:10:00.000Z");
        QCOMPARE(LocalIsoTime(t), QStringLiteral("2027-01-05T09:10:00.000+01:00"));
        setZone("Asia/Tokyo");
        QCOMPARE(LocalIsoTime(t.addSecs(3600)), QStringLiteral("2027-01-05T18:10:00.000+09:00"));
        QCOMPARE(LocalIsoTime(t.addSecs(3600)), referenceIso(t.addSecs(3600)));
    }
};

QTEST_GUILESS_MAIN(TestLocalTime)
#include "tst_localtime.moc"
