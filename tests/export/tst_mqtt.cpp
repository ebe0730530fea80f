// watch --line --mqtt against Debian's mosquitto broker, started here on
// 127.0.0.1 at a free port, read back by mosquitto_sub: one retained QoS 1
// message per module and poll holding what read --line --format json gives, the
// line's status online and, when the tool is killed, offline as its will; a
// broker stopped mid-run said in the rows and on stderr while the polls go on,
// at most the queue's bound kept (the oldest dropped and counted) and sent when
// it is back.
#include "CliHarness.h"
#include "MqttBroker.h"
#include "TestSettings.h"

#include "client/line/LineFile.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <unistd.h>

namespace {

// The stdout and stderr of a running watch, line by line as they come.
struct Watch
{
    std::unique_ptr<QProcess> process;
    QList<QJsonObject> rows;
    QString err;

    bool waitFor(const std::function<bool()> &enough)
    {
        const QDeadlineTimer deadline(15000);
        while (!enough()) {
            if (deadline.hasExpired() || process->state() != QProcess::Running)
                return false;
            process->waitForReadyRead(50);
            process->setReadChannel(QProcess::StandardOutput);
            while (process->canReadLine())
                rows << QJsonDocument::fromJson(process->readLine()).object();
            err += QString::fromUtf8(process->readAllStandardError());
        }
        return true;
    }
};

QString writeLine(const QTemporaryDir &dir, const QString &port, const QList<int> &stations)
{
    client::Line line;
    line.name = QStringLiteral("Kiln 2");
    line.link.port = port;
    for (int a : stations) {
        client::LineModule m;
        // A '/' in a name must not make a level of its own.
        m.name = a == 1 ? QStringLiteral("K2-A") : QStringLiteral("K2/M%1").arg(a);
        m.address = a;
        m.channels[0].tag = QStringLiteral("TT-%1").arg(a);
        line.modules << m;
    }
    const QString path = dir.filePath(QStringLiteral("line.json"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(client::LineFileBytes(line));
    return path;
}

// The reading without its time, which differs from poll to poll.
QJsonObject Timeless(QJsonObject o)
{
    o.remove(QStringLiteral("time"));
    return o;
}

} // namespace

class TestMqtt : public QObject
{
    Q_OBJECT
    ScopedConfigHome config;
    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        QVERIFY2(BrokerInstalled(),
                 "mosquitto and mosquitto-clients are missing; scripts/setup installs them");
    }

    void eachModuleRetainedAndTheWillWhenKilled()
    {
        Broker broker(Broker::Open);
        QVERIFY2(broker.start(), broker.log().constData());
        SimProcess sim(simArgs({ QStringLiteral("--freeze"), QStringLiteral("--stations"),
                                 QStringLiteral("1,2") }));
        QVERIFY(sim.started());
        QVERIFY(sim.stationCommand(2, QStringLiteral("fail 3")).startsWith(QLatin1String("ok")));
        const QString file = writeLine(dir, sim.link(), { 1, 2 });
        const CliResult read = runCli({ "read", "--line", file, "--format", "json" });
        const QJsonArray expected = QJsonDocument::fromJson(read.out).array();
        QCOMPARE(expected.size(), 2);

        Subscriber live(broker);
        Watch watch { startCli({ "watch", "--line", file, "--mqtt", broker.url(), "--interval",
                                 "0.1", "--format", "json" }),
                      {}, {} };
        const QString status = QStringLiteral("plant/Kiln 2/status");
        const QStringList modules { QStringLiteral("plant/Kiln 2/K2-A"),
                                    QStringLiteral("plant/Kiln 2/K2_M2") };
        QVERIFY2(live.waitFor([&](const QList<Message> &got) {
                     int polls = 0;
                     bool online = false;
                     for (const Message &m : got) {
                         polls += modules.contains(m.topic);
                         online = online || (m.topic == status && m.payload == "online");
                     }
                     return online && polls >= 4;
                 }),
                 broker.log().constData());
        for (const Message &m : live.messages) {
            QVERIFY2(m.topic == status || modules.contains(m.topic), qPrintable(m.topic));
            QCOMPARE(m.qos, 1);
            if (m.topic == status)
                continue;
            const QJsonObject got = QJsonDocument::fromJson(m.payload).object();
            QCOMPARE(Timeless(got), Timeless(expected[modules.indexOf(m.topic)].toObject()));
            QVERIFY(got.value("time").toString().startsWith(QDate::currentDate().toString(Qt::ISODate)));
        }

        // Killed: no goodbye, so the broker publishes the will.
        watch.process->kill();
        watch.process->waitForFinished();
        QVERIFY(live.waitFor([&](const QList<Message> &got) {
            return got.last().topic == status && got.last().payload == "offline";
        }));

        // What a reader coming later is given: the last of each, retained.
        Subscriber later(broker, { "-W", "5", "-C", "3" });
        QVERIFY(later.waitFor([](const QList<Message> &got) { return got.size() == 3; }));
        QMap<QString, Message> retained;
        for (const Message &m : later.messages) {
            QVERIFY2(m.retained, qPrintable(m.topic));
            retained[m.topic] = m;
        }
        QCOMPARE(retained.value(status).payload, QByteArray("offline"));
        for (int i = 0; i < 2; ++i)
            QCOMPARE(Timeless(QJsonDocument::fromJson(retained.value(modules[i]).payload).object()),
                     Timeless(expected[i].toObject()));
    }

    void aBrokerAwayAndBackWithinTheQueuesBound()
    {
        constexpr int Bound = 3;
        Broker broker(Broker::WithPassword);
        QVERIFY2(broker.start(), broker.log().constData());
        SimProcess sim(simArgs({ QStringLiteral("--freeze") }));
        QVERIFY(sim.started());
        const QString file = writeLine(dir, sim.link(), { 1 });

        // A session the broker keeps across its restart: what is published while
        // this reader is gone waits for it.
        const QStringList session { "-c", "-i", "tqm2410-test", "-u", "kiln", "-P", "s3cret pass" };
        auto first = std::make_unique<Subscriber>(broker, session);
        QVERIFY(first->waitFor([](const QList<Message> &) { return true; }));

        // The user and password from the environment, not the command line.
        qputenv("TQM2410_MQTT_USER", "kiln");
        qputenv("TQM2410_MQTT_PASSWORD", "s3cret pass");
        Watch watch { startCli({ "watch", "--line", file, "--mqtt", broker.url(), "--mqtt-queue",
                                 QString::number(Bound), "--interval", "0.1", "--format", "json" }),
                      {}, {} };
        qunsetenv("TQM2410_MQTT_USER");
        qunsetenv("TQM2410_MQTT_PASSWORD");
        const auto connectedRows = [&](bool connected) {
            return int(std::count_if(watch.rows.begin(), watch.rows.end(), [&](const QJsonObject &r) {
                return r["mqtt"].toObject()["connected"].toBool() == connected;
            }));
        };
        // The times of the polls made while the broker was away (not those before
        // the first connection, which waited for it and went out).
        const auto awayTimes = [&] {
            QStringList away;
            bool connectedOnce = false;
            for (const QJsonObject &r : watch.rows) {
                const bool connected = r["mqtt"].toObject()["connected"].toBool();
                connectedOnce = connectedOnce || connected;
                if (connectedOnce && !connected)
                    away << r["time"].toString();
            }
            return away;
        };
        QVERIFY2(watch.waitFor([&] { return connectedRows(true) >= 3; }), qPrintable(watch.err));
        QVERIFY(first->waitFor([](const QList<Message> &got) {
            return std::any_of(got.begin(), got.end(),
                               [](const Message &m) { return m.topic.endsWith("K2-A"); });
        }));

        broker.stop();
        first.reset();
        // The polls go on while the broker is away, and the rows say so.
        QVERIFY2(watch.waitFor([&] { return awayTimes().size() >= Bound + 5; }),
                 qPrintable(watch.err));
        QVERIFY2(watch.err.contains("is away"), qPrintable(watch.err));
        QVERIFY2(broker.start(), broker.log().constData());
        const int rowsBefore = int(watch.rows.size());
        QVERIFY2(watch.waitFor([&] {
                     return watch.err.contains("messages were dropped while it was away")
                             && watch.rows.size() > rowsBefore + 2
                             && watch.rows.last()["mqtt"].toObject()["connected"].toBool();
                 }),
                 qPrintable(watch.err));

        const QStringList away = awayTimes();
        const QRegularExpression dropped(QStringLiteral("; (\\d+) messages were dropped"));
        QCOMPARE(dropped.match(watch.err).captured(1).toInt(), int(away.size()) - Bound);
        QCOMPARE(watch.rows.last()["mqtt"].toObject()["dropped"].toInt(), int(away.size()) - Bound);

        // Back: the reader's session is given what the tool kept, the newest.
        Subscriber second(broker, session);
        QSet<QString> delivered;
        QVERIFY(second.waitFor([&](const QList<Message> &got) {
            delivered.clear();
            for (const Message &m : got) {
                if (m.topic.endsWith("K2-A"))
                    delivered << QJsonDocument::fromJson(m.payload).object()["time"].toString();
            }
            return delivered.contains(away.last());
        }));
        for (int i = 0; i < away.size(); ++i)
            QVERIFY2(delivered.contains(away[i]) == (i >= away.size() - Bound),
                     qPrintable(QStringLiteral("poll %1 of %2 away").arg(i).arg(away.size())));

        // A clean end says offline itself.
        watch.process->terminate();
        QVERIFY(watch.process->waitForFinished(10000));
        QCOMPARE(watch.process->exitCode(), 0);
        QVERIFY(second.waitFor([](const QList<Message> &got) {
            return got.last().topic == "plant/Kiln 2/status" && got.last().payload == "offline";
        }));
    }

    // mqtts:// checks the broker's certificate against the system's authorities
    // (OpenSSL's default store, which SSL_CERT_FILE names here).
    void tlsWithTheSystemsCertificates()
    {
        Broker broker(Broker::Tls);
        QVERIFY(broker.tlsReady());
        QVERIFY2(broker.start(), broker.log().constData());
        SimProcess sim(simArgs({ QStringLiteral("--freeze") }));
        QVERIFY(sim.started());
        const QString file = writeLine(dir, sim.link(), { 1 });
        const QString url = QStringLiteral("mqtts://127.0.0.1:%1/plant").arg(broker.port());

        const CliResult untrusted = runCli({ "watch", "--line", file, "--mqtt", url, "--count",
                                             "3", "--interval", "0.1" });
        QVERIFY2(untrusted.err.contains("TLS failed"), untrusted.err.constData());
        QVERIFY2(untrusted.err.contains("messages were not sent"), untrusted.err.constData());

        Subscriber live(broker, { "--cafile", broker.authority() });
        qputenv("SSL_CERT_FILE", broker.authority().toLocal8Bit());
        const CliResult trusted = runCli({ "watch", "--line", file, "--mqtt", url, "--count", "3",
                                           "--interval", "0.1" });
        qunsetenv("SSL_CERT_FILE");
        QVERIFY2(trusted.exitCode == 0 && !trusted.err.contains("not sent"),
                 qPrintable(diagnostics(trusted)));
        QVERIFY(live.waitFor([](const QList<Message> &got) {
            return std::count_if(got.begin(), got.end(),
                                 [](const Message &m) { return m.topic.endsWith("/K2-A"); })
                    >= 3;
        }));
    }

    // A broker that takes the connection and never answers holds no poll up:
    // every poll is made and its row says the broker is away.
    void aStalledBrokerHoldsNoPoll()
    {
        QTcpServer stalled; // listens, so the connection is made, and never answers
        QVERIFY(stalled.listen(QHostAddress::LocalHost, 0));
        SimProcess sim(simArgs({ QStringLiteral("--freeze") }));
        QVERIFY(sim.started());
        const QString file = writeLine(dir, sim.link(), { 1 });
        const CliResult r = runCli({ "watch", "--line", file, "--mqtt",
                                     QStringLiteral("mqtt://127.0.0.1:%1/plant").arg(stalled.serverPort()),
                                     "--interval", "0", "--count", "20", "--format", "csv" });
        QVERIFY2(r.exitCode == 0, qPrintable(diagnostics(r)));
        const QList<QStringList> rows = parseCsv(r.out);
        QCOMPARE(rows.size(), 21);
        for (int i = 1; i < rows.size(); ++i)
            QVERIFY2(rows[i].last().startsWith("ok; MQTT connecting ("), qPrintable(rows[i].last()));
        QVERIFY2(rows.last().last().contains("20 queued"), qPrintable(rows.last().last()));
        QVERIFY2(r.err.contains("messages were not sent"), r.err.constData());
    }

    void usage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        QTest::newRow("password in the address")
                << QStringList { "--mqtt", "mqtt://kiln:s3cret@127.0.0.1/plant" } << "user name";
        QTest::newRow("not a broker") << QStringList { "--mqtt", "http://127.0.0.1/plant" }
                                      << "not a broker";
        QTest::newRow("wildcard prefix") << QStringList { "--mqtt", "mqtt://127.0.0.1/plant/+" }
                                         << "\"+\" or \"#\"";
        QTest::newRow("queue without mqtt") << QStringList { "--mqtt-queue", "5" } << "--mqtt";
        QTest::newRow("missing credentials file")
                << QStringList { "--mqtt", "mqtt://127.0.0.1/plant", "--mqtt-credentials",
                                 "/nonexistent/kiln" }
                << "not a regular file";
    }
    void usage()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        const QString file = writeLine(dir, QStringLiteral("/nonexistent/tty"), { 1 });
        const CliResult r = runCli(QStringList { "watch", "--line", file, "--count", "1" } + args);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(says.toUtf8()), r.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestMqtt)
#include "tst_mqtt.moc"
