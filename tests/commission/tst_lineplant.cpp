// The line window beyond one laptop: its MQTT setting publishing each module's
// reading to Debian's mosquitto (started here on 127.0.0.1 at a free port, read
// back by mosquitto_sub) and showing the broker's state while the polls go on
// without it; the export of a recording, and of the watch window's polls, for a
// spreadsheet program, read back by the recording reader; and two line windows
// polling two lines at once, a port still with one owner.
#include "FakeDialogs.h"
#include "MqttBroker.h"
#include "SimHarness.h"
#include "TestSettings.h"

#include "client/base/Texts.h"
#include "client/line/LineFile.h"
#include "client/records/LineMqtt.h"
#include "client/records/LineRecording.h"
#include "client/records/RecordingReader.h"
#include "client/records/WatchCsv.h"
#include "protocol/RegisterMap.h"
#include "ui/Language.h"
#include "windows/CommissionTools.h"
#include "windows/line/LineWindow.h"
#include "windows/line/LineWindowMqtt.h"
#include "windows/line/LineWindowSheet.h"
#include "windows/watch/WatchWindow.h"

#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

int simTenths(SimProcess &sim, int station, int channel)
{
    const QString answer = sim.stationCommand(
            station, QStringLiteral("get %1").arg(regmap::Temperature1 + channel - 1));
    return answer.section(QLatin1Char(' '), -1).toInt();
}

client::Line lineOn(const QString &name, const QString &port, const QList<int> &stations)
{
    client::Line line;
    line.name = name;
    line.link.port = port;
    line.link.timeoutMs = 200;
    for (int a : stations) {
        client::LineModule m;
        m.name = QStringLiteral("M%1").arg(a);
        m.address = a;
        m.channels[0].tag = QStringLiteral("炉温-%1").arg(a * 100 + 1);
        line.modules << m;
    }
    return line;
}

// Rounds of the window's polling until `rounds` are done (5 s each at most).
bool pollRounds(LineWindow &w, int rounds)
{
    QSignalSpy done(&w, &LineWindow::roundDone);
    w.startPolling();
    while (done.size() < rounds) {
        if (!done.wait(5000))
            break;
    }
    w.stopPolling();
    return done.size() >= rounds;
}

LineMqttSetting publishingTo(const Broker &broker, int queueBound = 10000)
{
    LineMqttSetting s;
    s.enabled = true;
    s.broker = broker.url();
    s.queueBound = queueBound;
    return s;
}

// The last message of a topic.
std::optional<Message> lastOf(const QList<Message> &got, const QString &topic)
{
    for (auto m = got.rbegin(); m != got.rend(); ++m)
        if (m->topic == topic)
            return *m;
    return std::nullopt;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every row of a recording, as read back.
QList<client::WatchRow> rowsOf(const QString &path, client::RecordingSummary *summary = nullptr)
{
    QList<client::WatchRow> rows;
    const auto read = client::ReadRecording(
            path, [&](const client::RecordingRow &r) { rows << r.toWatchRow(); });
    if (summary && read.ok())
        *summary = read.value;
    return read.ok() ? rows : QList<client::WatchRow>();
}

void shoot(QWidget &w, const QString &name)
{
    const QByteArray shots = qgetenv("TQM_SCREENSHOTS");
    if (shots.isEmpty())
        return;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.grab().save(QDir(QString::fromLocal8Bit(shots)).filePath(name));
}

} // namespace

class TestLinePlant : public QObject
{
    Q_OBJECT
    ScopedConfigHome config;
    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        QVERIFY2(BrokerInstalled(),
                 "mosquitto and mosquitto-clients are missing; scripts/setup "
                 "installs them");
    }

    // Each module's reading published as watch --line --mqtt publishes it,
    // retained with QoS 1; the line online while polled, offline once stopped;
    // the window says the broker is there.
    void mqttSettingPublishesEachModule()
    {
        Broker broker(Broker::Open);
        QVERIFY2(broker.start(), broker.log().constData());
        SimProcess sim({ QStringLiteral("--no-line-timing"), QStringLiteral("--freeze"),
                         QStringLiteral("--stations"), QStringLiteral("1,2") });
        QVERIFY2(sim.started(), sim.standardError().constData());
        QVERIFY(sim.stationCommand(2, QStringLiteral("fail 3")).startsWith(QLatin1String("ok")));
        FakeDialogs answers;
        LineWindow w(answers.make());
        const client::Line line = lineOn(QStringLiteral("二号炉"), sim.link(), { 1, 2 });
        w.setLine(line);
        w.mqtt()->setSetting(publishingTo(broker));
        QCOMPARE(LineMqttSetting::stored(), publishingTo(broker));

        Subscriber live(broker);
        QSignalSpy ended(w.mqtt(), &LineWindowMqtt::ended);
        QVERIFY(pollRounds(w, 2));
        QVERIFY2(answers.told.isEmpty(), qPrintable(answers.told.join('\n')));
        const QString status = QStringLiteral("plant/二号炉/status");
        const QString m1 = QStringLiteral("plant/二号炉/M1"),
                      m2 = QStringLiteral("plant/二号炉/M2");
        QVERIFY2(live.waitFor([&](const QList<Message> &got) {
            const auto s = lastOf(got, status);
            return s && s->payload == "offline" && lastOf(got, m1) && lastOf(got, m2);
        }),
                 broker.log().constData());
        int polls = 0;
        for (const Message &m : live.messages) {
            QCOMPARE(m.qos, 1);
            polls += m.topic != status;
        }
        QCOMPARE(polls, 4);
        QCOMPARE(live.messages.first().topic, status);
        QCOMPARE(live.messages.first().payload, QByteArray("online"));
        const QJsonObject a = QJsonDocument::fromJson(lastOf(live.messages, m1)->payload).object();
        QCOMPARE(a["module"].toString(), QStringLiteral("M1"));
        QCOMPARE(a["status"].toString(), QStringLiteral("ok"));
        const QJsonObject seventh = a["channels"].toArray()[6].toObject();
        QCOMPARE(qRound(seventh["celsius"].toDouble() * 10), simTenths(sim, 1, 7));
        QCOMPARE(a["channels"].toArray()[0].toObject()["tag"].toString(),
                 QStringLiteral("炉温-101"));
        const QJsonObject b = QJsonDocument::fromJson(lastOf(live.messages, m2)->payload).object();
        QCOMPARE(b["status"].toString(), QStringLiteral("sensor failed: 3"));
        QCOMPARE(b["channels"].toArray()[2].toObject()["celsius"], QJsonValue());
        QVERIFY(ended.size() == 1 || ended.wait(5000));
        QVERIFY2(w.mqtt()->stateText().contains(QStringLiteral("已停止发布")),
                 qPrintable(w.mqtt()->stateText()));

        // Stopped and started again at once: the goodbye of the first goes before
        // the second's hello, so the line reads online while it is polled.
        live.messages.clear();
        ended.clear();
        QSignalSpy rounds(&w, &LineWindow::roundDone);
        w.startPolling();
        QVERIFY(rounds.wait(5000));
        w.stopPolling();
        w.startPolling();
        QVERIFY(w.polling());
        QVERIFY(ended.wait(5000));
        const bool online = live.waitFor([&](const QList<Message> &got) {
            const auto s = lastOf(got, status);
            return s && s->payload == "online" && got.size() >= 3;
        });
        QStringList seen;
        for (const Message &m : live.messages)
            seen << m.topic + QLatin1Char('=') + QString::fromUtf8(m.payload.left(12));
        QVERIFY2(online, qPrintable(seen.join(' ') + w.mqtt()->stateText()));
        QVERIFY(w.mqtt()->publishing());
        QTest::qWait(200);
        QCOMPARE(lastOf(live.messages, status)->payload, QByteArray("online"));

        // The line renamed while it is polled: its readings stay on the topics its
        // status went out on.
        client::Line renamed = w.line();
        renamed.name = QStringLiteral("三号炉");
        w.changeLine(renamed, QStringLiteral("rename"));
        QCOMPARE(w.line().name, renamed.name);
        const auto count = [&](const QList<Message> &got) {
            return std::count_if(got.begin(), got.end(),
                                 [&](const Message &m) { return m.topic == m1; });
        };
        // Two more: the first may have been on its way before the rename.
        const qsizetype before = count(live.messages);
        QVERIFY(live.waitFor([&](const QList<Message> &got) { return count(got) > before + 1; }));
        for (const Message &m : live.messages)
            QVERIFY2(!m.topic.contains(QStringLiteral("三号炉")), qPrintable(m.topic));
        w.stopPolling();
    }

    // A broker that goes away is said in the window; the polls go on, the
    // queue keeps its bound (the oldest dropped and counted), and what it keeps
    // goes out when the broker is back.
    void brokerAwayAndBack()
    {
        constexpr int Bound = 3;
        Broker broker(Broker::Open);
        QVERIFY2(broker.start(), broker.log().constData());
        SimProcess sim({ QStringLiteral("--no-line-timing"), QStringLiteral("--freeze"),
                         QStringLiteral("--stations"), QStringLiteral("1,2") });
        QVERIFY(sim.started());
        FakeDialogs answers;
        LineWindow w(answers.make());
        w.setLine(lineOn(QStringLiteral("Kiln"), sim.link(), { 1, 2 }));
        w.mqtt()->setSetting(publishingTo(broker, Bound));
        QSignalSpy rounds(&w, &LineWindow::roundDone);
        w.startPolling();
        QVERIFY(rounds.wait(5000));
        QVERIFY(QTest::qWaitFor(
                [&] { return w.mqtt()->stateText().contains(QStringLiteral("已连接")); }));

        broker.stop();
        const QDateTime gone = QDateTime::currentDateTime();
        QVERIFY(QTest::qWaitFor(
                [&] { return w.mqtt()->stateText().contains(QStringLiteral("不可达")); }));
        // Rounds go on while it is away: four of them hold eight readings.
        rounds.clear();
        while (rounds.size() < 4)
            QVERIFY(rounds.wait(5000));
        const client::LineMqtt *mqtt = w.mqtt()->publisher();
        QVERIFY(mqtt);
        QCOMPARE(mqtt->queued(), Bound);
        QVERIFY(mqtt->dropped() >= 8 - Bound);
        QVERIFY2(w.mqtt()->stateText().contains(QStringLiteral("排队 %1 条").arg(Bound)),
                 qPrintable(w.mqtt()->stateText()));
        QVERIFY(w.mqtt()->stateText().contains(QStringLiteral("丢弃 %1 条").arg(mqtt->dropped())));
        QVERIFY(w.statusText().contains(QStringLiteral("127.0.0.1:%1").arg(broker.port())));
        shoot(w, QStringLiteral("line-mqtt-away.png"));

        const qint64 acknowledged = mqtt->acknowledged();
        QVERIFY2(broker.start(), broker.log().constData());
        QVERIFY(QTest::qWaitFor(
                [&] { return w.mqtt()->stateText().contains(QStringLiteral("已连接")); }, 15000));
        // What the queue kept goes out after the line's status.
        QVERIFY(QTest::qWaitFor([&] { return mqtt->acknowledged() >= acknowledged + 1 + Bound; }));
        w.stopPolling();
        QSignalSpy ended(w.mqtt(), &LineWindowMqtt::ended);
        QVERIFY(ended.wait(5000));
        // What a reader coming later is given: the last of each, sent after the return.
        Subscriber later(broker, { "-W", "5", "-C", "3" });
        QVERIFY(later.waitFor([](const QList<Message> &got) { return got.size() == 3; }));
        const auto m1 = lastOf(later.messages, QStringLiteral("plant/Kiln/M1"));
        QVERIFY(m1 && m1->retained);
        const QDateTime sent = QDateTime::fromString(
                QJsonDocument::fromJson(m1->payload).object()["time"].toString(),
                Qt::ISODateWithMs);
        QVERIFY(sent.isValid());
        QCOMPARE(lastOf(later.messages, QStringLiteral("plant/Kiln/status"))->payload,
                 QByteArray("offline"));
        QVERIFY(sent > gone);
    }

    // The user name and password from a file or from environment variables the
    // setting names; the settings store never holds the password.
    void credentialsFromAFileOrTheEnvironment_data()
    {
        QTest::addColumn<int>("source");
        QTest::newRow("file") << int(LineMqttSetting::Credentials::File);
        QTest::newRow("environment") << int(LineMqttSetting::Credentials::Environment);
    }
    void credentialsFromAFileOrTheEnvironment()
    {
        QFETCH(int, source);
        Broker broker(Broker::WithPassword);
        QVERIFY2(broker.start(), broker.log().constData());
        SimProcess sim({ QStringLiteral("--no-line-timing"), QStringLiteral("--freeze") });
        QVERIFY(sim.started());
        LineMqttSetting s = publishingTo(broker);
        s.credentials = LineMqttSetting::Credentials(source);
        const QString file = dir.filePath(QStringLiteral("mqtt-login"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("kiln\ns3cret pass\n");
        f.close();
        s.credentialsFile = file;
        s.userVariable = QStringLiteral("KILN_MQTT_USER");
        s.passwordVariable = QStringLiteral("KILN_MQTT_SECRET");
        qputenv("KILN_MQTT_USER", "kiln");
        qputenv("KILN_MQTT_SECRET", "s3cret pass");
        const auto unset = qScopeGuard([] {
            qunsetenv("KILN_MQTT_USER");
            qunsetenv("KILN_MQTT_SECRET");
        });
        FakeDialogs answers;
        LineWindow w(answers.make());
        w.setLine(lineOn(QStringLiteral("Kiln"), sim.link(), { 1 }));
        w.mqtt()->setSetting(s);
        Subscriber live(broker, { "-u", "kiln", "-P", "s3cret pass" });
        QSignalSpy rounds(&w, &LineWindow::roundDone);
        w.startPolling();
        QVERIFY2(live.waitFor([](const QList<Message> &got) {
            return lastOf(got, QStringLiteral("plant/Kiln/M1")).has_value();
        }),
                 qPrintable(w.mqtt()->stateText() + answers.told.join('\n')
                            + QString::fromUtf8(broker.log())
                            + QString::fromUtf8(live.process().readAllStandardError())));
        w.stopPolling();
        QSettings().sync();
        const QByteArray stored = fileBytes(QSettings().fileName());
        QVERIFY(stored.contains("LineMqtt"));
        QVERIFY(!stored.contains("s3cret"));
    }

    // A setting that cannot publish is said at once; the polls go on without it.
    void aBadSettingIsSaidAndThePollsGoOn()
    {
        SimProcess sim({ QStringLiteral("--no-line-timing"), QStringLiteral("--freeze") });
        QVERIFY(sim.started());
        FakeDialogs answers;
        LineWindow w(answers.make());
        w.setLine(lineOn(QStringLiteral("Kiln"), sim.link(), { 1 }));
        LineMqttSetting s;
        s.enabled = true;
        s.broker = QStringLiteral("mqtt://kiln:s3cret@127.0.0.1/plant");
        w.mqtt()->setSetting(s);
        QVERIFY(pollRounds(w, 1));
        QCOMPARE(answers.told.size(), 1);
        QVERIFY2(answers.told.first().contains(QStringLiteral("MQTT")),
                 qPrintable(answers.told.first()));
        QVERIFY(!w.mqtt()->publishing());
        QVERIFY(w.statusText().contains(QStringLiteral("轮询 1 次")));
    }

    // The line's recording for a spreadsheet: the byte order mark, one header
    // row naming module, channel and tag, local time as a spreadsheet reads it,
    // no "#" lines; read back with the rows recorded.
    void exportOfTheRecording()
    {
        SimProcess sim({ QStringLiteral("--no-line-timing"), QStringLiteral("--freeze"),
                         QStringLiteral("--stations"), QStringLiteral("1,2") });
        QVERIFY(sim.started());
        FakeDialogs answers;
        LineWindow w(answers.make());
        w.setLine(lineOn(QStringLiteral("二号炉"), sim.link(), { 1, 2 }));
        const QString rec = dir.filePath(QStringLiteral("kiln.csv"));
        QVERIFY(w.startRecordingTo(rec, client::Rotation::None));
        QVERIFY(pollRounds(w, 2));
        const QString sheet = dir.filePath(QStringLiteral("kiln-sheet.csv"));
        answers.savePath = sheet;
        // While it records: the recording under way, no question which.
        QVERIFY(w.sheet()->exportRecording());
        QVERIFY2(answers.proposed.endsWith(QLatin1String(".csv")), qPrintable(answers.proposed));
        QVERIFY(w.statusText().contains(sheet));

        const QByteArray bytes = fileBytes(sheet);
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QStringList lines = QString::fromUtf8(bytes.mid(3)).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5);
        const QStringList header = lines.first().split(',');
        QCOMPARE(header.mid(0, 4), QStringList({ "time", "module", "station", "M1 CH1 炉温-101" }));
        QCOMPARE(header.value(23), QStringLiteral("M2 CH1 炉温-201"));
        QCOMPARE(header.size(), 3 + 2 * client::Channels + 1);
        static const QRegularExpression time(
                QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3},"));
        for (const QString &l : lines.mid(1)) {
            QVERIFY2(time.match(l).hasMatch(), qPrintable(l));
            QVERIFY(!l.startsWith('#'));
        }
        client::RecordingSummary summary;
        const QList<client::WatchRow> read = rowsOf(sheet, &summary);
        const QList<client::WatchRow> recorded = rowsOf(rec);
        QCOMPARE(read.size(), 4);
        QCOMPARE(recorded.size(), 4);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(read[i].module, recorded[i].module);
            QCOMPARE(read[i].values, recorded[i].values);
            QCOMPARE(read[i].status(), recorded[i].status());
            QCOMPARE(read[i].time.toMSecsSinceEpoch(), recorded[i].time.toMSecsSinceEpoch());
        }
        QCOMPARE(read[0].values[6], std::optional<qint16>(simTenths(sim, 1, 7)));
        QCOMPARE(summary.info.tags, client::RecordingInfoOf(w.line(), {}).tags);
    }

    // Where no file of ours can go, or onto the recording itself: refused at
    // once, nothing written.
    void exportRefusesWhatIsNoFile()
    {
        SimProcess sim({ QStringLiteral("--no-line-timing"), QStringLiteral("--freeze") });
        QVERIFY(sim.started());
        FakeDialogs answers;
        LineWindow w(answers.make());
        w.setLine(lineOn(QStringLiteral("Kiln"), sim.link(), { 1 }));
        const QString rec = dir.filePath(QStringLiteral("refuse.csv"));
        QVERIFY(w.startRecordingTo(rec, client::Rotation::None));
        QVERIFY(pollRounds(w, 1));
        const QByteArray before = fileBytes(rec);
        const QString fifo = dir.filePath(QStringLiteral("fifo.csv"));
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        for (const QString &target : { fifo, rec, QStringLiteral("/dev/null") }) {
            answers.told.clear();
            QVERIFY(!w.sheet()->exportRecording(rec, target));
            QCOMPARE(answers.told.size(), 1);
        }
        QCOMPARE(fileBytes(rec), before);
        w.stopRecording();
        // A recording that is not one: said, nothing made.
        const QString other = dir.filePath(QStringLiteral("not-a-recording.csv"));
        QFile f(other);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("hello\n");
        f.close();
        answers.told.clear();
        answers.openPath = other;
        answers.savePath = dir.filePath(QStringLiteral("never.csv"));
        QVERIFY(!w.sheet()->exportRecording());
        QCOMPARE(answers.told.size(), 1);
        QVERIFY(!QFile::exists(answers.savePath));
    }

    // The watch window's polls as the chart holds them, a refused one with its
    // status (the chart holds only that it got no values), for a spreadsheet.
    void watchWindowExportsItsPolls()
    {
        SimProcess sim({ QStringLiteral("--no-line-timing"), QStringLiteral("--freeze") });
        QVERIFY(sim.started());
        FakeDialogs answers;
        WatchWindow w(nullptr, answers.make());
        client::LineSettings s;
        s.port = sim.link();
        s.address = 1;
        s.timeoutMs = 200;
        w.setSettings(s);
        w.setInterval(0.2);
        QSignalSpy polled(&w, &WatchWindow::polled);
        w.start();
        QVERIFY(polled.wait(5000));
        QVERIFY(sim.stationCommand(1, QStringLiteral("exception 4"))
                        .startsWith(QLatin1String("ok")));
        QVERIFY(polled.wait(5000));
        QVERIFY(sim.stationCommand(1, QStringLiteral("exception 0"))
                        .startsWith(QLatin1String("ok")));
        QVERIFY(polled.wait(5000));
        w.stop();
        const QString sheet = dir.filePath(QStringLiteral("watch-sheet.csv"));
        QVERIFY(w.exportSpreadsheet(sheet).ok());
        const QByteArray bytes = fileBytes(sheet);
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF" + client::CsvHeader().toUtf8() + "\n"));
        const QList<client::WatchRow> read = rowsOf(sheet);
        QCOMPARE(read.size(), w.data().size());
        QCOMPARE(read.size(), polled.size());
        QStringList statuses;
        for (int i = 0; i < read.size(); ++i) {
            statuses << read[i].status();
            QCOMPARE(read[i].time.toMSecsSinceEpoch(), w.data().time(i));
            QCOMPARE(read[i].status(), polled[i].at(0).value<client::WatchRow>().status());
        }
        QVERIFY2(statuses.contains(QStringLiteral("exception 04")), qPrintable(statuses.join(',')));
        QCOMPARE(read[0].values[6], std::optional<qint16>(simTenths(sim, 1, 7)));
    }

    // A line's recording shown in the watch window: its export is that module's
    // rows as the file holds them, a crossed limit kept (the chart alone holds
    // only values).
    void watchWindowExportsTheRecordingItShows()
    {
        client::Line line = lineOn(QStringLiteral("二号炉"), QStringLiteral("COM3"), { 1, 2 });
        const QString rec = dir.filePath(QStringLiteral("shown.csv"));
        client::WatchRecorder recorder;
        QVERIFY(recorder.open(rec, client::Rotation::None, {}, client::RecordingInfoOf(line, {}))
                        .ok());
        const QDateTime t0 = QDateTime::currentDateTime().addSecs(-60);
        for (int i = 0; i < 6; ++i) {
            client::ChannelValues v {};
            for (int c = 0; c < client::Channels; ++c)
                v[c] = qint16(200 + 10 * i + c);
            client::ChannelAlarms alarms {};
            if (i == 3)
                alarms[0] = client::Alarm::High;
            client::WatchRow row(t0.addSecs(i), client::PollOutcome::answered(v, alarms));
            row.module = line.modules[i % 2].name;
            row.station = line.modules[i % 2].address;
            QVERIFY(recorder.append(row).ok());
        }
        recorder.close();
        FakeDialogs answers;
        answers.texts = { QStringLiteral("M2") };
        WatchWindow w(nullptr, answers.make());
        QVERIFY(w.openCsv(rec).ok());
        QCOMPARE(w.data().size(), 3);
        const QString sheet = dir.filePath(QStringLiteral("shown-sheet.csv"));
        QVERIFY(w.exportSpreadsheet(sheet).ok());
        QVERIFY(fileBytes(sheet).startsWith("\xEF\xBB\xBF" + client::CsvHeader().toUtf8() + "\n"));
        const QList<client::WatchRow> read = rowsOf(sheet);
        QCOMPARE(read.size(), 3);
        QCOMPARE(read[1].status(), QStringLiteral("alarm: 1 high"));
        QCOMPARE(read[1].values[0], std::optional<qint16>(230));
        QCOMPARE(read[2].time.toMSecsSinceEpoch(), t0.addSecs(5).toMSecsSinceEpoch());
    }

    // Two lines from the menu, each window on its own port: one line whose
    // module keeps every request waiting holds the other's rounds not at all.
    void twoLineWindowsPollAtOnce()
    {
        SimProcess fast({ QStringLiteral("--no-line-timing"), QStringLiteral("--freeze"),
                          QStringLiteral("--stations"), QStringLiteral("1,2") });
        SimProcess slow({ QStringLiteral("--no-line-timing"), QStringLiteral("--freeze") });
        QVERIFY(fast.started() && slow.started());
        FakeDialogs answers;
        QWidget main;
        CommissionTools tools(&main, answers.make());
        LineWindow *a = tools.lineWindow();
        LineWindow *b = tools.newLineWindow();
        QVERIFY(a && b && a != b);
        QCOMPARE(tools.lineWindows().size(), 2);
        client::Line slowLine = lineOn(QStringLiteral("Slow"), slow.link(), { 7 });
        slowLine.link.timeoutMs = 3000;
        a->setLine(slowLine);
        b->setLine(lineOn(QStringLiteral("Fast"), fast.link(), { 1, 2 }));
        QSignalSpy slowRounds(a, &LineWindow::roundDone);
        QSignalSpy fastRounds(b, &LineWindow::roundDone);
        a->startPolling();
        b->startPolling();
        while (fastRounds.size() < 3)
            QVERIFY(fastRounds.wait(5000));
        // The slow line's first round is still waiting for its module.
        QCOMPARE(slowRounds.size(), 0);
        QVERIFY(a->polling() && b->polling());
        // CH7 of its module: the channels follow the last poll, last answer and state.
        QCOMPARE(b->table()->item(0, 6 + 6)->text(),
                 client::DegreesText(qint16(simTenths(fast, 1, 7))));
        a->stopPolling();
        b->stopPolling();
    }

    // Two windows on one port: the second takes it, the first stops its polling
    // and says so, rather than taking it back at its next round.
    void aPortHasOneOwner()
    {
        SimProcess sim({ QStringLiteral("--no-line-timing"), QStringLiteral("--freeze") });
        QVERIFY(sim.started());
        FakeDialogs answers;
        QWidget main;
        CommissionTools tools(&main, answers.make());
        LineWindow *a = tools.lineWindow();
        LineWindow *b = tools.newLineWindow();
        a->setLine(lineOn(QStringLiteral("A"), sim.link(), { 1 }));
        b->setLine(lineOn(QStringLiteral("B"), sim.device(), { 1 }));
        QSignalSpy aRounds(a, &LineWindow::roundDone);
        QSignalSpy bRounds(b, &LineWindow::roundDone);
        a->startPolling();
        QVERIFY(aRounds.wait(5000));
        b->startPolling();
        while (bRounds.size() < 3)
            QVERIFY(bRounds.wait(5000));
        QVERIFY(!a->polling());
        QVERIFY2(a->statusText().contains(QStringLiteral("轮询已停止")),
                 qPrintable(a->statusText()));
        QVERIFY(b->polling());
        QVERIFY(b->statusText().contains(QStringLiteral("未应答 0 次")));
        b->stopPolling();
    }

    // For a look: the line window with its MQTT state and the setting's dialog,
    // in both languages (TQM_SCREENSHOTS=DIR).
    void pictures()
    {
        if (qEnvironmentVariableIsEmpty("TQM_SCREENSHOTS"))
            QSKIP("TQM_SCREENSHOTS not set");
        for (const Language language : { Language::Chinese, Language::English }) {
            QVERIFY(InstallTranslations(language) > 0);
            const QString suffix
                    = language == Language::English ? QStringLiteral("-en") : QString();
            FakeDialogs answers;
            LineWindow w(answers.make());
            w.setLine(lineOn(QStringLiteral("二号炉"), QStringLiteral("COM3"), { 1, 2, 3 }));
            LineMqttSetting s;
            s.enabled = true;
            s.broker = QStringLiteral("mqtts://broker.plant:8883/plant");
            s.credentials = LineMqttSetting::Credentials::File;
            s.credentialsFile = QStringLiteral("/home/engineer/mqtt-login");
            w.mqtt()->setSetting(s);
            w.resize(1366, 740);
            shoot(w, QStringLiteral("line-plant%1.png").arg(suffix));
            std::unique_ptr<QDialog> dialog(w.mqtt()->makeDialog());
            shoot(*dialog, QStringLiteral("line-mqtt%1.png").arg(suffix));
        }
        InstallTranslations(Language::Chinese);
    }
};

QTEST_MAIN(TestLinePlant)
#include "tst_lineplant.moc"
