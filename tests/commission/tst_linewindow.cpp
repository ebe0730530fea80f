// The line window against tqm2410-sim's stations: every module polled in turn
// with its values, failed sensors and crossed limits coloured, a silent module
// greyed while the others go on, the line recorded, backed up and reported, and
// a new module given its place; the trend of chosen channels of several modules.
#include "FakeDialogs.h"
#include "HangingListener.h"
#include "LineWindow.h"
#include "LineWindowTrend.h"
#include "TrendView.h"

#include "Language.h"
#include "LineFile.h"
#include "ModuleConfig.h"
#include "RegisterMap.h"
#include "SimHarness.h"
#include "TestSettings.h"
#include "WatchCsv.h"
#include "WidgetTexts.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTcpServer>
#include <QTreeWidget>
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

// One round of the line window's polling.
bool pollRound(LineWindow &w)
{
    QSignalSpy rounds(&w, &LineWindow::roundDone);
    w.startPolling();
    const bool done = rounds.wait(5000);
    w.stopPolling();
    return done;
}

// The trend list's item of a channel (0..19) of the row'th module.
QTreeWidgetItem *channelItem(LineTrend &trend, int row, int channel)
{
    return trend.channelList()->topLevelItem(row)->child(channel);
}

// The colours of a widget's pixels.
QSet<QRgb> coloursOf(QWidget &widget)
{
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours << (image.pixel(x, y) & 0xFFFFFF);
    return colours;
}

using Series = LineTrendData::Series;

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

    // Two channels of two modules, one checked in the list and one taken from the
    // table's selection: the chart holds and draws exactly those, with the values
    // the modules gave, and the legend names module and tag.
    void trendShowsTheChosenChannels()
    {
        SimProcess sim({ QStringLiteral("--no-line-timing"), QStringLiteral("--freeze"),
                         QStringLiteral("--stations"), QStringLiteral("1,2,5") });
        QVERIFY2(sim.started(), sim.standardError().constData());
        FakeDialogs answers;
        LineWindow w(answers.make());
        w.setLine(lineOn(sim.link(), { 1, 2, 5 }));
        LineTrend *trend = w.openTrend();
        QVERIFY(trend && trend->isVisible());
        QCOMPARE(trend->channelList()->topLevelItemCount(), 3);
        channelItem(*trend, 0, 6)->setCheckState(0, Qt::Checked); // M1 CH7
        w.table()->setCurrentCell(2, FirstChannel); // M5 CH1, tagged TT-501
        QTest::mouseClick(trend->findChild<QPushButton *>(QStringLiteral("trendFromTable")),
                          Qt::LeftButton);
        QCOMPARE(trend->data().series(), (QList<Series> { { 0, 6 }, { 2, 0 } }));
        QCOMPARE(channelItem(*trend, 2, 0)->checkState(0), Qt::Checked);

        QVERIFY(pollRound(w));
        QVERIFY(pollRound(w));
        trend->refresh();
        const LineTrendData &data = trend->data();
        QCOMPARE(data.seriesCount(), 2);
        const int expected[2] = { simTenths(sim, 1, 7), simTenths(sim, 5, 1) };
        for (int s = 0; s < 2; ++s) {
            QCOMPARE(data.size(s), 2);
            for (int i = 0; i < 2; ++i)
                QCOMPARE(data.value(s, i), std::optional<qint16>(qint16(expected[s])));
        }
        QVERIFY(data.time(0, 1) > data.time(0, 0));
        QCOMPARE(trend->legend()->rowCount(), 2);
        QCOMPARE(trend->legend()->item(0, 0)->text(), QStringLiteral("M1 / CH7"));
        QCOMPARE(trend->legend()->item(1, 0)->text(), QStringLiteral("M5 / CH1 TT-501"));
        QCOMPARE(trend->legend()->item(1, 1)->text(), client::DegreesText(qint16(expected[1])));

        trend->chartView().showAll();
        QVERIFY(QTest::qWaitForWindowExposed(trend));
        const QSet<QRgb> drawn = coloursOf(trend->chartView());
        for (int s = 0; s < 20; ++s)
            QVERIFY2(drawn.contains(TrendView::channelColour(s).rgb() & 0xFFFFFF) == (s < 2),
                     qPrintable(QStringLiteral("series %1").arg(s)));
        if (const QByteArray shots = qgetenv("TQM_SCREENSHOTS"); !shots.isEmpty())
            trend->grab().save(
                    QDir(QString::fromLocal8Bit(shots)).filePath(QStringLiteral("line-trend.png")));
    }

    // A module that stops answering is a gap in its series while the others go
    // on; a failed sensor is a gap too, told apart in the legend.
    void trendGapWhereAModuleFallsSilent()
    {
        SimProcess sim({ QStringLiteral("--no-line-timing"), QStringLiteral("--freeze"),
                         QStringLiteral("--stations"), QStringLiteral("1,2") });
        QVERIFY2(sim.started(), sim.standardError().constData());
        QVERIFY(sim.stationCommand(2, QStringLiteral("fail 3")).startsWith(QLatin1String("ok")));
        FakeDialogs answers;
        LineWindow w(answers.make());
        w.setLine(lineOn(sim.link(), { 1, 2 }));
        LineTrend *trend = w.openTrend();
        QVERIFY(trend->choose({ { 0, 0 }, { 1, 0 }, { 1, 2 } }));
        QVERIFY(pollRound(w));
        QVERIFY(sim.stationCommand(2, QStringLiteral("silent on")).startsWith(QLatin1String("ok")));
        QVERIFY(pollRound(w));
        trend->refresh();
        QCOMPARE(trend->legend()->item(1, 1)->text(), QStringLiteral("未应答"));
        QCOMPARE(trend->legend()->item(2, 1)->text(), QStringLiteral("未应答"));
        QVERIFY(sim.stationCommand(2, QStringLiteral("silent off")).startsWith(QLatin1String("ok")));
        QVERIFY(pollRound(w));
        trend->refresh();

        const LineTrendData &data = trend->data();
        for (int s = 0; s < 3; ++s)
            QCOMPARE(data.size(s), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(data.value(0, i), std::optional<qint16>(qint16(simTenths(sim, 1, 1))));
        QVERIFY(data.value(1, 0) && data.value(1, 2));
        QVERIFY(!data.value(1, 1) && !data.failed(1, 1));
        for (int i = 0; i < 3; ++i)
            QVERIFY(!data.value(2, i));
        QVERIFY(data.failed(2, 0) && !data.failed(2, 1) && data.failed(2, 2));
        QCOMPARE(trend->legend()->item(2, 1)->text(), QStringLiteral("错误"));

        // Drawn: M1 one line through its three polls, M2's channel 1 broken at the
        // missed poll, its failed channel nothing.
        const auto [t0, t1] = *data.timeSpan();
        TrendSource::Lines lines[3];
        TrendSource::Lines *out[3] = { &lines[0], &lines[1], &lines[2] };
        data.seriesLines(t0 - 1000, t1 + 1000, 500, out);
        QCOMPARE(lines[0].size(), std::size_t(1));
        QCOMPARE(lines[0][0].size(), std::size_t(3));
        QCOMPARE(lines[1].size(), std::size_t(2));
        QVERIFY(lines[2].empty());
    }

    // At most LineTrendData::MaxSeries series: the check beyond is taken back and
    // the status says why; a channel chosen later keeps the others' polls.
    void trendBoundsTheChosenSeries()
    {
        FakeDialogs answers;
        LineWindow w(answers.make());
        w.setLine(lineOn(QStringLiteral("COM9"), { 1, 2 }));
        LineTrend *trend = w.openTrend();
        const int max = LineTrendData::MaxSeries;
        for (int i = 0; i < max; ++i)
            channelItem(*trend, i / 20, i % 20)->setCheckState(0, Qt::Checked);
        QCOMPARE(trend->data().seriesCount(), max);
        QVERIFY(!trend->statusText().contains(QStringLiteral("请先取消")));
        QTreeWidgetItem *beyond = channelItem(*trend, 1, 19);
        beyond->setCheckState(0, Qt::Checked);
        QCOMPARE(beyond->checkState(0), Qt::Unchecked);
        QCOMPARE(trend->data().seriesCount(), max);
        QVERIFY2(trend->statusText().contains(QStringLiteral("最多 %1 条曲线").arg(max)),
                 qPrintable(trend->statusText()));
        QList<Series> tooMany = trend->data().series();
        tooMany << Series { 1, 19 };
        QVERIFY(!trend->choose(tooMany));
        QVERIFY(!trend->add({ { 1, 19 } }));
        QCOMPARE(trend->data().seriesCount(), max);

        // Room again: the new channel's module was polled before, so it starts
        // with a gap there; the channels chosen before keep what they hold.
        client::ModuleReading r;
        r.module = 1;
        r.time = QDateTime::fromMSecsSinceEpoch(1767168000000);
        r.values.fill(qint16(215));
        w.showReading(r);
        channelItem(*trend, 0, 0)->setCheckState(0, Qt::Unchecked);
        beyond->setCheckState(0, Qt::Checked);
        QCOMPARE(beyond->checkState(0), Qt::Checked);
        const LineTrendData &data = trend->data();
        QCOMPARE(data.series().last(), (Series { 1, 19 }));
        const int kept = data.indexOf({ 1, 0 });
        QCOMPARE(data.value(kept, 0), std::optional<qint16>(215));
        QCOMPARE(data.size(max - 1), 1);
        QVERIFY(!data.value(max - 1, 0) && !data.failed(max - 1, 0));
        QCOMPARE(data.size(data.indexOf({ 0, 1 })), 0); // M1 was never polled
    }

    // The PNG stands alone: the chart under a title, a legend row for every four
    // series; a file that cannot be written is told and nothing is left there.
    void trendExportsAPng()
    {
        SimProcess sim({ QStringLiteral("--no-line-timing"), QStringLiteral("--freeze"),
                         QStringLiteral("--stations"), QStringLiteral("1,2") });
        QVERIFY2(sim.started(), sim.standardError().constData());
        FakeDialogs answers;
        LineWindow w(answers.make());
        w.setLine(lineOn(sim.link(), { 1, 2 }));
        LineTrend *trend = w.openTrend();
        QVERIFY(trend->choose({ { 0, 0 }, { 1, 0 } }));
        QVERIFY(pollRound(w));
        QVERIFY(pollRound(w));
        trend->refresh();
        trend->chartView().showAll();

        QTemporaryDir dir;
        const QString two = dir.filePath(QStringLiteral("two.png"));
        QVERIFY2(trend->exportPng(two), qPrintable(answers.told.join(QLatin1Char('\n'))));
        const QImage twoImage(two);
        QVERIFY(!twoImage.isNull());
        if (const QByteArray shots = qgetenv("TQM_SCREENSHOTS"); !shots.isEmpty())
            twoImage.save(QDir(QString::fromLocal8Bit(shots))
                                  .filePath(QStringLiteral("line-trend-export.png")));
        const QSize chart = trend->chartView().size();
        QVERIFY(twoImage.width() > chart.width() && twoImage.height() > chart.height());
        // Both series' colours are in the picture, and a fifth series takes a
        // second legend row.
        const QImage rgb = twoImage.convertToFormat(QImage::Format_RGB32);
        QSet<QRgb> colours;
        for (int y = 0; y < rgb.height(); ++y)
            for (int x = 0; x < rgb.width(); ++x)
                colours << (rgb.pixel(x, y) & 0xFFFFFF);
        for (int s = 0; s < 2; ++s)
            QVERIFY(colours.contains(TrendView::channelColour(s).rgb() & 0xFFFFFF));
        QVERIFY(trend->choose({ { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } }));
        const int fourHigh = trend->exportImage().height();
        QVERIFY(trend->choose({ { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 }, { 0, 2 } }));
        QVERIFY(trend->exportImage().height() > fourHigh);

        QVERIFY(!trend->exportPng(dir.path()));
        QCOMPARE(answers.told.size(), 1);
        QVERIFY(QFileInfo(dir.path()).isDir());
    }

    // The line's recording opened again in a trend window of its own: the chosen
    // channels hold what the live trend held, the missed poll's gap included, and
    // the live one goes on alone; a channel chosen there is read from the file; a
    // recording of one module is refused.
    void trendReopensTheLinesRecording()
    {
        SimProcess sim({ QStringLiteral("--no-line-timing"), QStringLiteral("--freeze"),
                         QStringLiteral("--stations"), QStringLiteral("1,2") });
        QVERIFY2(sim.started(), sim.standardError().constData());
        FakeDialogs answers;
        LineWindow w(answers.make());
        w.setLine(lineOn(sim.link(), { 1, 2 }));
        LineTrend *trend = w.openTrend();
        QVERIFY(trend->choose({ { 0, 6 }, { 1, 0 } }));
        QTemporaryDir dir;
        const QString rec = dir.filePath(QStringLiteral("line.csv"));
        QVERIFY(w.startRecordingTo(rec, client::Rotation::None));
        QVERIFY(pollRound(w));
        QVERIFY(sim.stationCommand(2, QStringLiteral("silent on")).startsWith(QLatin1String("ok")));
        QVERIFY(pollRound(w));
        QVERIFY(sim.stationCommand(2, QStringLiteral("silent off")).startsWith(QLatin1String("ok")));
        QVERIFY(pollRound(w));
        w.stopRecording();

        LineTrend *file = trend->openRecording(rec);
        QVERIFY2(file && file != trend, qPrintable(answers.told.join(QLatin1Char('\n'))));
        QVERIFY(file->fromFile() && !trend->fromFile());
        const LineTrendData &live = trend->data();
        const LineTrendData &read = file->data();
        QCOMPARE(read.series(), live.series());
        for (int s = 0; s < 2; ++s) {
            QCOMPARE(read.size(s), 3);
            QCOMPARE(live.size(s), 3);
            for (int i = 0; i < 3; ++i) {
                QCOMPARE(read.time(s, i), live.time(s, i));
                QCOMPARE(read.value(s, i), live.value(s, i));
                QCOMPARE(read.failed(s, i), live.failed(s, i));
            }
        }
        QVERIFY(!read.value(1, 1) && read.value(1, 0));
        QCOMPARE(file->legend()->item(1, 0)->text(), QStringLiteral("M2 / CH1 TT-201"));
        QVERIFY2(file->statusText().contains(QStringLiteral("line.csv")),
                 qPrintable(file->statusText()));

        QVERIFY(pollRound(w));
        QCOMPARE(live.size(0), 4);
        QCOMPARE(read.size(0), 3);

        QVERIFY(file->add({ { 1, 4 } }));
        const int added = read.indexOf({ 1, 4 });
        QCOMPARE(read.size(added), 3);
        QCOMPARE(read.value(added, 0), std::optional<qint16>(qint16(simTenths(sim, 2, 5))));
        QVERIFY(!read.value(added, 1));
        QCOMPARE(read.size(0), 3);

        client::WatchRecorder one;
        const QString single = dir.filePath(QStringLiteral("one.csv"));
        QVERIFY(one.open(single).ok());
        client::WatchRow row;
        row.time = QDateTime::currentDateTime();
        QVERIFY(one.append(row).ok());
        one.close();
        answers.told.clear();
        QVERIFY(!trend->openRecording(single));
        QCOMPARE(answers.told.size(), 1);
        QVERIFY2(answers.told.first().contains(QStringLiteral("不是线路的记录")),
                 qPrintable(answers.told.first()));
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

        // The trend, with a failed sensor, a module that never answers and the
        // bound's word.
        LineTrend *trend = w.openTrend();
        QVERIFY(trend->choose({ { 0, 2 }, { 1, 0 }, { 2, 0 } }));
        QTemporaryDir dir;
        const QString rec = dir.filePath(QStringLiteral("line.csv"));
        QVERIFY(w.startRecordingTo(rec, client::Rotation::None));
        QVERIFY(pollRound(w));
        w.stopRecording();
        trend->refresh();
        LineTrend *file = trend->openRecording(rec);
        QVERIFY(file);
        QCOMPARE(chineseTexts(file), QStringList());
        QList<Series> tooMany;
        for (int i = 0; i <= LineTrendData::MaxSeries; ++i)
            tooMany << Series { i / 20, i % 20 };
        QVERIFY(!trend->choose(tooMany));
        QVERIFY(!trend->statusText().isEmpty());
        QCOMPARE(trend->legend()->item(0, 1)->text(), QStringLiteral("Error"));
        QCOMPARE(chineseTexts(trend), QStringList());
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

    // A port or link that cannot be had: each module's row says why once, in
    // its own words (a link is no serial port), and the status counts the polls.
    void faultOfThePortSaidOnce_data()
    {
        QTest::addColumn<int>("where"); // 0 a pulled port, 1 a closed TCP port, 2 one that hangs
        QTest::addColumn<int>("kind");
        QTest::newRow("pulled port") << 0 << int(client::ErrorKind::PortNotFound);
        QTest::newRow("tcp refused") << 1 << int(client::ErrorKind::ConnectionRefused);
        QTest::newRow("tcp hangs") << 2 << int(client::ErrorKind::NoConnection);
    }

    void faultOfThePortSaidOnce()
    {
        QFETCH(int, where);
        QFETCH(int, kind);
        // The kind's own words, in the language of the moment.
        const QString words = client::Error(client::ErrorKind(kind)).message();
        const QString serialWords = client::Error(client::ErrorKind::PortNotFound).message();
        QTemporaryDir dir;
        HangingListener hanging;
        QVERIFY(hanging.ready());
        QString port = hanging.link();
        if (where == 0) {
            port = dir.filePath(QStringLiteral("ttyUSB7")); // unplugged: no such device
        } else if (where == 1) {
            QTcpServer s;
            QVERIFY(s.listen(QHostAddress::LocalHost, 0));
            port = QStringLiteral("tcp://127.0.0.1:%1").arg(s.serverPort());
        }
        FakeDialogs answers;
        LineWindow w(answers.make());
        w.setLine(lineOn(port, { 1, 2 }));
        // One round exactly, which may end before startPolling() returns.
        QSignalSpy rounds(&w, &LineWindow::roundDone);
        w.startPolling();
        QVERIFY(!rounds.isEmpty() || rounds.wait(5000));
        w.stopPolling();
        QCOMPARE(rounds.size(), 1);
        for (int row = 0; row < 2; ++row) {
            const QString text = w.table()->item(row, State)->text();
            QVERIFY2(text.count(words) == 1 && text.count(port) == 1, qPrintable(text));
            if (where != 0)
                QVERIFY2(!text.contains(serialWords), qPrintable(text));
        }
        QVERIFY2(w.statusText().contains(LineWindow::tr("轮询 %1 次，未应答 %2 次").arg(2).arg(2)),
                 qPrintable(w.statusText()));
        if (where == 2) {
            // 停止轮询 while the link connects, then the window closed while it connects.
            w.startPolling();
            QTest::qWait(30);
            w.stopPolling();
            w.startPolling();
            QTest::qWait(30);
            w.close();
            QTest::qWait(50);
            QVERIFY(answers.told.isEmpty());
        }
    }
};

QTEST_MAIN(TestLineWindow)
#include "tst_linewindow.moc"
