// watch --format influx: InfluxDB line protocol that a collector takes as it is,
// read back here by a parser of the protocol's own rules (escaped commas, equals
// signs and spaces in tags, quoted string fields, nanosecond times).
#include "CliHarness.h"
#include "TestSettings.h"

#include "client/line/LineFile.h"
#include "client/records/Influx.h"
#include "protocol/RegisterMap.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Point
{
    QString measurement;
    QMap<QString, QString> tags;
    QMap<QString, QString> fields; // strings unquoted and unescaped
    qint64 time = 0;
};

// One line of the protocol; nullopt where it breaks the protocol's rules.
std::optional<Point> parsePoint(const QString &line)
{
    Point p;
    qsizetype i = 0;
    const auto token = [&](const QString &stops) {
        QString t;
        while (i < line.size() && !stops.contains(line[i])) {
            if (line[i] == QLatin1Char('\\') && i + 1 < line.size()
                && QStringLiteral(", =\\").contains(line[i + 1]))
                ++i;
            t += line[i++];
        }
        return t;
    };
    p.measurement = token(QStringLiteral(", "));
    if (p.measurement.isEmpty())
        return std::nullopt;
    while (i < line.size() && line[i] == QLatin1Char(',')) {
        ++i;
        const QString key = token(QStringLiteral("= ,"));
        if (i >= line.size() || line[i] != QLatin1Char('='))
            return std::nullopt;
        ++i;
        const QString value = token(QStringLiteral(", "));
        if (key.isEmpty() || value.isEmpty())
            return std::nullopt;
        p.tags[key] = value;
    }
    if (i >= line.size() || line[i] != QLatin1Char(' '))
        return std::nullopt;
    do {
        ++i;
        const QString key = token(QStringLiteral("= ,"));
        if (key.isEmpty() || i >= line.size() || line[i] != QLatin1Char('='))
            return std::nullopt;
        ++i;
        QString value;
        if (i < line.size() && line[i] == QLatin1Char('"')) {
            ++i;
            while (i < line.size() && line[i] != QLatin1Char('"')) {
                if (line[i] == QLatin1Char('\\') && i + 1 < line.size())
                    ++i;
                value += line[i++];
            }
            if (i >= line.size())
                return std::nullopt;
            ++i;
        } else {
            value = token(QStringLiteral(", "));
        }
        p.fields[key] = value;
    } while (i < line.size() && line[i] == QLatin1Char(','));
    if (i >= line.size() || line[i] != QLatin1Char(' '))
        return std::nullopt;
    bool ok = false;
    p.time = line.mid(i + 1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return p;
}

QList<Point> parseAll(const QByteArray &out, QString *bad)
{
    QList<Point> points;
    for (const QString &l : QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const auto p = parsePoint(l);
        if (!p) {
            *bad = l;
            return {};
        }
        points << *p;
    }
    return points;
}

int simTenths(SimProcess &sim, int station, int channel)
{
    const QString answer = sim.stationCommand(
            station, QStringLiteral("get %1").arg(regmap::Temperature1 + channel - 1));
    return answer.section(QLatin1Char(' '), -1).toInt();
}

qint64 nowNs()
{
    return QDateTime::currentMSecsSinceEpoch() * 1000000;
}

} // namespace

class TestInflux : public QObject
{
    Q_OBJECT
    ScopedConfigHome config;
    QTemporaryDir dir;

private slots:
    void escaping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "TT-101" << "TT-101" << "\"TT-101\"";
        QTest::newRow("space comma equals") << "a b,c=d" << "a\\ b\\,c\\=d" << "\"a b,c=d\"";
        QTest::newRow("quote backslash") << "say \"hi\" \\" << "say\\ \"hi\"\\ \\\\"
                                         << "\"say \\\"hi\\\" \\\\\"";
        QTest::newRow("line end") << "a\nb" << "a\\ b" << "\"a b\"";
        QTest::newRow("chinese") << "二号炉" << "二号炉" << "\"二号炉\"";
    }
    void escaping()
    {
        QFETCH(QString, text);
        QFETCH(QString, tag);
        QFETCH(QString, field);
        QCOMPARE(client::InfluxTagText(text), tag);
        QCOMPARE(client::InfluxStringField(text), field);
    }

    // Every module's poll and channels, names with spaces, commas and equals
    // signs read back whole; a failed sensor and a module that does not answer
    // are told apart.
    void lineWatchReadsBack()
    {
        SimProcess sim(simArgs({ QStringLiteral("--freeze"), QStringLiteral("--stations"),
                                 QStringLiteral("1,2") }));
        QVERIFY(sim.started());
        QVERIFY(sim.stationCommand(2, QStringLiteral("fail 4")).startsWith(QLatin1String("ok")));
        client::Line line;
        line.name = QStringLiteral("Kiln 2, hall=B");
        line.link.port = sim.link();
        for (int a : { 1, 2, 7 }) {
            client::LineModule m;
            m.name = a == 1 ? QStringLiteral("K2 A") : QStringLiteral("K2,M%1").arg(a);
            m.address = a;
            line.modules << m;
        }
        line.modules[0].channels[0].tag = QStringLiteral("TT=1, west");
        line.modules[0].channels[1].tag = QStringLiteral("C:\\");
        line.modules[1].channels[19].tag = QStringLiteral("炉温-204");
        const QString file = dir.filePath(QStringLiteral("line.json"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(client::LineFileBytes(line));
        }
        const qint64 before = nowNs();
        const CliResult r = runCli({ "watch", "--line", file, "--format", "influx", "--count",
                                     "1", "--timeout", "100" });
        const qint64 after = nowNs();
        QVERIFY2(r.exitCode == 3, qPrintable(diagnostics(r)));
        QString bad;
        const QList<Point> points = parseAll(r.out, &bad);
        QVERIFY2(bad.isEmpty(), qPrintable(bad));
        QCOMPARE(points.size(), 3 + 2 * regmap::Channels);

        QMap<QString, QList<Point>> byModule;
        for (const Point &p : points) {
            QCOMPARE(p.tags.value("line"), line.name);
            QVERIFY2(p.time >= before - 1000000 && p.time <= after, qPrintable(QString::number(p.time)));
            byModule[p.tags.value("module")] << p;
        }
        for (int index = 0; index < 3; ++index) {
            const client::LineModule &m = line.modules[index];
            const QList<Point> mine = byModule.value(m.name);
            QVERIFY2(!mine.isEmpty(), qPrintable(m.name));
            const Point &poll = mine.first();
            QCOMPARE(poll.measurement, QStringLiteral("tqm2410_poll"));
            QCOMPARE(poll.tags.value("station"), QString::number(m.address));
            if (m.address == 7) {
                QCOMPARE(mine.size(), 1);
                QCOMPARE(poll.fields.value("answered"), QStringLiteral("false"));
                QCOMPARE(poll.fields.value("status"), QStringLiteral("timeout"));
                continue;
            }
            QCOMPARE(poll.fields.value("answered"), QStringLiteral("true"));
            QCOMPARE(mine.size(), 1 + regmap::Channels);
            for (int c = 1; c <= regmap::Channels; ++c) {
                const Point &p = mine[c];
                QCOMPARE(p.measurement, QStringLiteral("tqm2410"));
                QCOMPARE(p.tags.value("channel"), QString::number(c));
                QCOMPARE(p.tags.value("tag"), m.channels[c - 1].tag);
                QCOMPARE(p.tags.contains("tag"), !m.channels[c - 1].tag.isEmpty());
                QCOMPARE(p.time, poll.time);
                if (m.address == 2 && c == 4) {
                    QCOMPARE(p.fields.value("ok"), QStringLiteral("false"));
                    QVERIFY(!p.fields.contains("celsius"));
                } else {
                    QCOMPARE(p.fields.value("ok"), QStringLiteral("true"));
                    QCOMPARE(qRound(p.fields.value("celsius").toDouble() * 10),
                             simTenths(sim, m.address, c));
                }
            }
        }
        QCOMPARE(byModule.value(line.modules[1].name).first().fields.value("status"),
                 QStringLiteral("sensor failed: 4"));
    }

    void oneModuleNamesItsStation()
    {
        SimProcess sim(simArgs({ QStringLiteral("--freeze"), QStringLiteral("--address"),
                                 QStringLiteral("9") }));
        QVERIFY(sim.started());
        const CliResult r = runCli({ "watch", "--port", sim.link(), "--address", "9", "--format",
                                     "influx", "--count", "2", "--interval", "0" });
        QVERIFY2(r.exitCode == 0, qPrintable(diagnostics(r)));
        QString bad;
        const QList<Point> points = parseAll(r.out, &bad);
        QVERIFY2(bad.isEmpty(), qPrintable(bad));
        QCOMPARE(points.size(), 2 * (1 + regmap::Channels));
        for (const Point &p : points) {
            QCOMPARE(p.tags.value("station"), QStringLiteral("9"));
            QVERIFY(!p.tags.contains("line") && !p.tags.contains("module"));
        }
        QCOMPARE(qRound(points[5].fields.value("celsius").toDouble() * 10), simTenths(sim, 9, 5));
    }

    void onlyWatchTakesIt()
    {
        const CliResult r = runCli({ "read", "--port", "COM1", "--format", "influx" });
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("influx"), r.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestInflux)
#include "tst_influx.moc"
