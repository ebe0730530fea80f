// The line window against tqm2410-sim's stations: every module polled in turn
// with its values, failed sensors and crossed limits coloured, a silent module
// greyed while the others go on, the line recorded, backed up and reported, and
// a new module given its place.
#include "FakeDialogs.h"
#include "LineWindow.h"

#include "Language.h"
#include "LineFile.h"
#include "ModuleConfig.h"
#include "RegisterMap.h"
#include "SimHarness.h"
#include "TestSettings.h"
#include "WatchCsv.h"
#include "WidgetTexts.h"

#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

enum { State = 4, FirstChannel = 5 };

int simTenths(SimProcess &sim, int station, int channel)
{
    const QString answer = sim.stationCommand(
            station, QStringLiteral("get %1").arg(regmap::Temperature1 + channel - 1));
    return answer.section(QLatin1Char(' '), -1).toInt();
}

client::Line lineOn(const QString &port, QList<int> stations)
{
    client::Line line;
    line.name = QStringLiteral("Kiln");
    line.link.port = port;
    line.link.timeoutMs = 100;
    for (int a : stations) {
        client::LineModule m;
        m.name = QStringLiteral("M%1").arg(a);
        m.address = a;
        m.channels[0].tag = QStringLiteral("TT-%1").arg(a * 100 + 1);
        line.modules << m;
    }
    return line;
}

} // namespace

class TestLineWindow : public QObject
{
    Q_OBJECT
    ScopedConfigHome config;

private slots:
    void pollsEveryModuleAndColoursWhatNeedsALook()
    {
        SimProcess sim({ QStringLiteral("--no-line-timing"), QStringLiteral("--freeze"),
                         QStringLiteral("--stations"), QStringLiteral("1,2,5") });
        QVERIFY2(sim.started(), sim.standardError().constData());
        QVERIFY(sim.stationCommand(2, QStringLiteral("fail 3")).startsWith(QLatin1String("ok")));
        FakeDialogs answers;
        LineWindow w(answers.make());
        client::Line line = lineOn(sim.link(), { 1, 2, 5 });
        w.setLine(line);
        // M5's channel 1 just above its high limit, set as the window's editor does.
        w.setChannelPlan(2, 1, QStringLiteral("TT-501"), std::nullopt,
                         (simTenths(sim, 5, 1) - 1) / 10.0);
        QTableWidget *t = w.table();
        QVERIFY(t->item(2, FirstChannel)->toolTip().contains(QStringLiteral("TT-501")));

        QSignalSpy rounds(&w, &LineWindow::roundDone);
        QTemporaryDir dir;
        const QString rec = dir.filePath(QStringLiteral("line.csv"));
        QVERIFY(w.startRecordingTo(rec, client::Rotation::None));
        w.startPolling();
        QVERIFY(rounds.wait(5000));
        w.stopPolling();
        // For a look at the window: TQM_SCREENSHOTS=DIR keeps a picture of it.
        if (const QByteArray shots = qgetenv("TQM_SCREENSHOTS"); !shots.isEmpty()) {
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            w.grab().save(QDir(QString::fromLocal8Bit(shots)).filePath(QStringLiteral("line.png")));
        }

        QCOMPARE(t->item(0, FirstChannel + 6)->text(),
                 client::DegreesText(qint16(simTenths(sim, 1, 7))));
        QCOMPARE(t->item(1, FirstChannel + 2)->text(), QStringLiteral("错误"));
        QVERIFY(t->item(1, FirstChannel + 2)->background().color().red() > 200);
        QVERIFY(t->item(1, FirstChannel + 3)->background() == QBrush());
        const QColor alarm = t->item(2, FirstChannel)->background().color();
        QVERIFY(alarm.isValid() && alarm.green() > 200 && alarm.blue() < 160);
        QVERIFY(t->item(0, State)->text().contains(QStringLiteral("正常")));

        // One module falls silent: its row is greyed and empty, the others read on.
        QVERIFY(sim.stationCommand(2, QStringLiteral("silent on")).startsWith(QLatin1String("ok")));
        rounds.clear();
        w.startPolling();
        QVERIFY(rounds.wait(5000));
        w.stopPolling();
        QVERIFY(t->item(1, FirstChannel)->text().isEmpty());
        QCOMPARE(t->item(1, FirstChannel)->background().color(), QColor(215, 215, 215));
        QCOMPARE(t->item(2, FirstChannel + 4)->text(),
                 client::DegreesText(qint16(simTenths(sim, 5, 5))));
        w.stopRecording();

        const auto read = client::ReadWatchCsv(rec);
        QVERIFY(read.ok());
        QVERIFY(read.value.info.line);
        QCOMPARE(read.value.rows.size(), 6);
        QCOMPARE(read.value.rows[4].module, QStringLiteral("M2"));
        QCOMPARE(read.value.rows[4].status, QStringLiteral("timeout"));
        QCOMPARE(read.value.rows[5].status, QStringLiteral("alarm: 1 high"));
    }

    void backupAndReportOfEveryModule()
    {
        SimProcess sim({ QStringLiteral("--no-line-timing"), QStringLiteral("--stations"),
                         QStringLiteral("1,2") });
        QVERIFY2(sim.started(), sim.standardError().constData());
        FakeDialogs answers;
        LineWindow w(answers.make());
        w.setLine(lineOn(sim.link(), { 1, 2 }));
        QTemporaryDir dir;
        QSignalSpy backups(&w, &LineWindow::backupDone);
        w.backupAll(dir.path());
        QVERIFY(backups.wait(5000));
        for (int a : { 1, 2 }) {
            const auto b = client::ReadBackupFile(dir.filePath(QStringLiteral("M%1.json").arg(a)));
            QVERIFY2(b.ok(), qPrintable(b.error.detail));
            QCOMPARE(int(b.value.config.address), a);
        }
        QSignalSpy reports(&w, &LineWindow::reportDone);
        const QString html = dir.filePath(QStringLiteral("line.html"));
        w.writeReport(html);
        QVERIFY(reports.wait(5000));
        QFile f(html);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        QVERIFY(text.contains(QStringLiteral("TT-201")));
        QVERIFY(text.contains(QStringLiteral("M2")));
        QVERIFY2(w.statusText().contains(QStringLiteral("line.html")), qPrintable(w.statusText()));
    }

    void englishHoldsNoChinese()
    {
        QVERIFY(InstallTranslations(Language::English) > 0);
        const auto restoreChinese = qScopeGuard([] { InstallTranslations(Language::Chinese); });
        SimProcess sim({ QStringLiteral("--no-line-timing"), QStringLiteral("--stations"),
                         QStringLiteral("1,2"), QStringLiteral("--failed-channel"),
                         QStringLiteral("3") });
        QVERIFY2(sim.started(), sim.standardError().constData());
        FakeDialogs answers;
        LineWindow w(answers.make());
        w.setLine(lineOn(sim.link(), { 1, 2, 7 }));
        QCOMPARE(chineseTexts(&w), QStringList());
        QSignalSpy rounds(&w, &LineWindow::roundDone);
        w.startPolling();
        QVERIFY(rounds.wait(5000));
        QCOMPARE(chineseTexts(&w), QStringList());
        w.stopPolling();
        QCOMPARE(chineseTexts(&w), QStringList());
    }

    void assignTheNextModule()
    {
        SimProcess sim({ QStringLiteral("--no-line-timing"), QStringLiteral("--hardware-id"),
                         QStringLiteral("321") });
        QVERIFY2(sim.started(), sim.standardError().constData());
        FakeDialogs answers;
        LineWindow w(answers.make());
        client::Line line = lineOn(sim.link(), { 4, 9 });
        line.link.baud = 19200;
        line.modules[0].hardwareId = 77; // assigned before: the next is M9
        line.modules[1].channels[5].offset = 12;
        w.setLine(line);
        QSignalSpy assigned(&w, &LineWindow::assignDone);
        w.assignNext();
        QVERIFY(assigned.wait(20000));
        QVERIFY2(assigned.first().first().toBool(),
                 qPrintable(answers.told.join(QLatin1Char('\n'))));
        QCOMPARE(w.line().modules[1].hardwareId, std::optional<quint16>(321));
        QCOMPARE(sim.command(QStringLiteral("get %1").arg(regmap::StationAddress))
                         .section(QLatin1Char(' '), -1),
                 QStringLiteral("9"));
        QCOMPARE(sim.command(QStringLiteral("get %1").arg(regmap::Offset1 + 5))
                         .section(QLatin1Char(' '), -1),
                 QStringLiteral("12"));
        // Polling finds it at its new place.
        QSignalSpy rounds(&w, &LineWindow::roundDone);
        w.startPolling();
        QVERIFY(rounds.wait(5000));
        w.stopPolling();
        QVERIFY(!w.table()->item(1, FirstChannel)->text().isEmpty());
    }
};

QTEST_MAIN(TestLineWindow)
#include "tst_linewindow.moc"
