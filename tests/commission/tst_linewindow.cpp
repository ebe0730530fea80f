// The line window against tqm2410-sim's stations: every module polled in turn
// with its values, failed sensors and crossed limits coloured, a silent module
// greyed while the others go on, the line recorded, backed up and reported, and
// a new module given its place; the trend of chosen channels of several modules.
#include "FakeDialogs.h"
#include "HangingListener.h"
#include "windows/CommissionTools.h"
#include "windows/line/LineWindow.h"
#include "windows/line/LineWindowTrend.h"
#include "windows/module/ModuleWindow.h"
#include "windows/shared/FrameMonitor.h"
#include "windows/shared/TrendView.h"

#include "SimHarness.h"
#include "TestSettings.h"
#include "WidgetTexts.h"
#include "client/line/LineFile.h"
#include "client/line/Record.h"
#include "client/module/ModuleConfig.h"
#include "client/records/LineRecording.h"
#include "client/records/WatchCsv.h"
#include "modbus/ModbusFrame.h"
#include "protocol/RegisterMap.h"
#include "serial/PortOwnership.h"
#include "ui/Language.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QUndoStack>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTcpServer>
#include <QTreeWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

enum { LastPoll = 3, LastAnswer = 4, State = 5, FirstChannel = 6 };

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

// A line written to dir/name.json, as a line file on disk.
QString lineFile(const QTemporaryDir &dir, const client::Line &line,
                 const QString &name = QStringLiteral("line"))
{
    const QString path = dir.filePath(name + QStringLiteral(".json"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(client::LineFileBytes(line)) < 0)
        return {};
    return path;
}

client::Line readLine(const QString &path)
{
    const auto read = client::ReadLineFile(path);
    return read.ok() ? read.value : client::Line {};
}

// Enter in a cell's editor: the table takes the text once the key is handled.
void enter(QWidget *editor)
{
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
}

// Rows of tab-separated cells.
QList<QStringList> Cells(const QString &text)
{
    QList<QStringList> rows;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        rows << QString(line).remove(QLatin1Char('\r')).split(QLatin1Char('\t'));
    return rows;
}

QList<int> columnWidths(const QTableWidget &t)
{
    QList<int> widths;
    for (int c = 0; c < t.columnCount(); ++c)
        widths << t.columnWidth(c);
    return widths;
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

        // A tag given while recording: the rows after it come with it.
        w.setChannelPlan(0, 2, QStringLiteral("TT-102"), std::nullopt, std::nullopt);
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
        QCOMPARE(read.value.rows[4].status(), QStringLiteral("timeout"));
        QCOMPARE(read.value.rows[5].status(), QStringLiteral("alarm: 1 high"));
        // Read again as answered: the alarm is no gap.
        QVERIFY(read.value.rows[5].isAnswered());
        QCOMPARE(read.value.rows[5].alarms[0], client::Alarm::High);
        // The tags of every module, as watch --line writes them for the same line.
        QCOMPARE(read.value.info.tags,
                 QList<QStringList>({ { "M1", "1=TT-101", "2=TT-102" },
                                      { "M2", "1=TT-201" },
                                      { "M5", "1=TT-501" } }));
        QCOMPARE(read.value.info.tags, client::RecordingInfoOf(w.line(), { 0, 1, 2 }).tags);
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
        // Project, location and operator are asked before the first report.
        answers.texts = { QStringLiteral("Kiln rebuild"), QStringLiteral("Plant 3"),
                          QStringLiteral("Li Wei") };
        w.writeReport(html);
        QVERIFY(reports.wait(5000));
        QCOMPARE(answers.textLabels.size(), 3);
        QFile f(html);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        QVERIFY(text.contains(QStringLiteral("TT-201")));
        QVERIFY(text.contains(QStringLiteral("M2")));
        for (const char *given : { "Kiln rebuild", "Plant 3", "Li Wei" })
            QVERIFY2(text.contains(QLatin1String(given)), given);
        QCOMPARE(w.line().project, QStringLiteral("Kiln rebuild"));
        QCOMPARE(w.line().operatorName, QStringLiteral("Li Wei"));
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
        client::Line line = lineOn(sim.link(), { 1, 2, 7 });
        line.modules[0].channels[1].high = -100; // above its high limit
        line.modules[0].channels[3].low = 1000; // below its low limit
        w.setLine(line);
        QCOMPARE(chineseTexts(&w), QStringList());
        QSignalSpy rounds(&w, &LineWindow::roundDone);
        w.startPolling();
        QVERIFY(rounds.wait(5000));
        QCOMPARE(chineseTexts(&w), QStringList());
        // Modules stay while the line is polled, said so.
        w.addModule();
        QCOMPARE(chineseTexts(&w), QStringList());
        w.stopPolling();
        QCOMPARE(chineseTexts(&w), QStringList());

        // Every view of the channels, every edit's word and every refusal.
        using V = LineWindow::CellView;
        for (V view : { V::Tags, V::Lows, V::Highs, V::Values }) {
            w.setCellView(view);
            QCOMPARE(chineseTexts(&w), QStringList());
        }
        const QStringList refused { QStringLiteral("A\tB"), QStringLiteral("M9 CH1\tx"),
                                    QStringLiteral("1\tx\t9\t1") };
        for (const QString &text : refused) {
            QVERIFY(!w.pasteText(text));
            QCOMPARE(chineseTexts(&w), QStringList());
        }
        w.setCellView(V::Lows);
        w.table()->setCurrentCell(0, FirstChannel + 18);
        QVERIFY(!w.pasteText(QStringLiteral("x")));
        QCOMPARE(chineseTexts(&w), QStringList());
        QVERIFY(!w.pasteText(QStringLiteral("1\t2\t3")));
        QCOMPARE(chineseTexts(&w), QStringList());
        w.table()->item(0, FirstChannel)->setText(QStringLiteral("warm"));
        QCOMPARE(chineseTexts(&w), QStringList());
        w.table()->item(0, 1)->setText(QStringLiteral("2"));
        QCOMPARE(chineseTexts(&w), QStringList());
        w.table()->item(0, 1)->setText(QStringLiteral("300"));
        QCOMPARE(chineseTexts(&w), QStringList());
        w.table()->item(0, 0)->setText(QString());
        QCOMPARE(chineseTexts(&w), QStringList());
        w.table()->item(0, 0)->setText(QStringLiteral("m2"));
        QCOMPARE(chineseTexts(&w), QStringList());
        QVERIFY(w.pasteText(QStringLiteral("1")));
        w.table()->setCurrentCell(0, 0);
        w.moveModule(1);
        w.addModule();
        w.removeModules();
        QCOMPARE(chineseTexts(&w), QStringList());
        w.setCellView(V::Values);
        QStringList undoTexts;
        for (int i = 0; i < w.undoStack()->count(); ++i)
            undoTexts << w.undoStack()->text(i);
        QVERIFY2(!hasCjk(undoTexts.join(' ')), qPrintable(undoTexts.join(' ')));
        answers.saveAnswers.push_back(QMessageBox::Cancel);
        QVERIFY(!w.close());
        QCOMPARE(answers.saveQuestions.size(), 1);
        QVERIFY2(!hasCjk(answers.saveQuestions.first()), qPrintable(answers.saveQuestions.first()));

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

        // Markers in the legend, the module window's refusal, the assign's
        // question and its refusal, the monitor paused and saved.
        const qint64 first = trend->data().time(0, 0);
        trend->chartView().setMarker(0, first);
        trend->chartView().setMarker(1, first + 60000);
        QCOMPARE(chineseTexts(trend), QStringList());
        w.table()->setCurrentCell(-1, -1);
        w.openModuleWindow();
        QCOMPARE(chineseTexts(&w), QStringList());
        answers.text = QStringLiteral("1 9600");
        w.assignNext();
        QStringList asked = answers.textLabels + answers.told;
        QVERIFY2(!hasCjk(asked.join(' ')), qPrintable(asked.join('\n')));
        w.monitor()->setPaused(true);
        QVERIFY(pollRound(w));
        QVERIFY(w.monitor()->saveTo(dir.filePath(QStringLiteral("frames.csv"))));
        QCOMPARE(chineseTexts(&w), QStringList());
    }

    // Closing with a tag edited and not saved asks; each answer does what it says.
    void closeAsksAboutUnsavedChanges_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("savedTag");
        QTest::newRow("save") << int(QMessageBox::Save) << true << QStringLiteral("TT-9");
        QTest::newRow("discard") << int(QMessageBox::Discard) << true << QStringLiteral("TT-101");
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << false << QStringLiteral("TT-101");
    }
    void closeAsksAboutUnsavedChanges()
    {
        QFETCH(int, answer);
        QFETCH(bool, closes);
        QFETCH(QString, savedTag);
        QTemporaryDir dir;
        const QString path = lineFile(dir, lineOn(QStringLiteral("COM7"), { 1, 2 }));
        FakeDialogs answers;
        LineWindow w(answers.make());
        QVERIFY(w.openLine(path));
        w.show();
        // Nothing changed: closes without a word.
        QVERIFY(w.close());
        QVERIFY(answers.saveQuestions.isEmpty());
        w.show();
        w.setChannelPlan(0, 1, QStringLiteral("TT-9"), std::nullopt, std::nullopt);
        QVERIFY(w.modified());
        QVERIFY(w.isWindowModified());
        answers.saveAnswers.push_back(QMessageBox::StandardButton(answer));
        QCOMPARE(w.close(), closes);
        QCOMPARE(answers.saveQuestions.size(), 1);
        QCOMPARE(w.isVisible(), !closes);
        QCOMPARE(readLine(path).modules[0].channels[0].tag, savedTag);
        QCOMPARE(w.line().modules[0].channels[0].tag, QStringLiteral("TT-9"));
    }

    // Opening another line with changes not saved asks first; cancel keeps the
    // line and its changes.
    void openingAnotherLineAsks()
    {
        QTemporaryDir dir;
        const QString first = lineFile(dir, lineOn(QStringLiteral("COM7"), { 1, 2 }), "a");
        const QString second = lineFile(dir, lineOn(QStringLiteral("COM8"), { 3 }), "b");
        FakeDialogs answers;
        LineWindow w(answers.make());
        QVERIFY(w.openLine(first));
        w.setChannelPlan(1, 4, QStringLiteral("TT-24"), 0, 80);
        answers.openPath = second;
        auto *open = w.findChild<QPushButton *>(QStringLiteral("openLineButton"));
        answers.saveAnswers.push_back(QMessageBox::Cancel);
        open->click();
        QCOMPARE(answers.saveQuestions.size(), 1);
        QCOMPARE(w.linePath(), first);
        QCOMPARE(w.line().modules[1].channels[3].tag, QStringLiteral("TT-24"));
        answers.saveAnswers.push_back(QMessageBox::Discard);
        open->click();
        QCOMPARE(answers.saveQuestions.size(), 2);
        QCOMPARE(w.linePath(), second);
        QVERIFY(!w.modified());
    }

    // Ctrl+S writes the line to the file it came from, without a dialog.
    void ctrlSSavesToItsFile()
    {
        QTemporaryDir dir;
        const QString path = lineFile(dir, lineOn(QStringLiteral("COM7"), { 1, 2 }));
        FakeDialogs answers;
        LineWindow w(answers.make());
        QVERIFY(w.openLine(path));
        w.setChannelPlan(1, 20, QStringLiteral("TT-220"), -10, 90.5);
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(answers.proposed, QString()); // no save dialog
        const client::LineChannel ch = readLine(path).modules[1].channels[19];
        QCOMPARE(ch.tag, QStringLiteral("TT-220"));
        QCOMPARE(ch.low, std::optional<double>(-10));
        QCOMPARE(ch.high, std::optional<double>(90.5));
        QVERIFY(!w.modified());
        QVERIFY(!w.isWindowModified());
    }

    // The line file opened last is opened again by the next line window (the
    // next start); one that is gone leaves the window empty.
    void reopensTheLastLine()
    {
        QTemporaryDir dir;
        const client::Line line = lineOn(QStringLiteral("COM7"), { 3, 4 });
        const QString path = lineFile(dir, line);
        FakeDialogs answers;
        {
            LineWindow first(answers.make());
            QVERIFY(first.openLine(path));
        }
        LineWindow next(answers.make());
        QVERIFY(next.reopenLastLine());
        QCOMPARE(next.linePath(), QFileInfo(path).absoluteFilePath());
        QCOMPARE(next.line().modules, line.modules);
        QCOMPARE(next.table()->rowCount(), 2);
        QVERIFY(QFile::remove(path));
        LineWindow afterRemoval(answers.make());
        QVERIFY(!afterRemoval.reopenLastLine());
        QCOMPARE(afterRemoval.table()->rowCount(), 0);
        QVERIFY(answers.told.isEmpty());
    }

    // A line file given to the tool opens in the line window, not the one used
    // last; without one the window opens the last again.
    void opensTheLineFileGiven()
    {
        QTemporaryDir dir;
        const QString last = lineFile(dir, lineOn(QStringLiteral("COM7"), { 1 }), "last");
        const QString given = lineFile(dir, lineOn(QStringLiteral("COM8"), { 4, 5 }), "given");
        FakeDialogs answers;
        {
            LineWindow before(answers.make());
            QVERIFY(before.openLine(last));
        }
        QWidget main;
        CommissionTools tools(&main, answers.make());
        tools.openLineFile(given);
        LineWindow *w = tools.lineWindow();
        QCOMPARE(w->linePath(), given);
        QCOMPARE(w->table()->rowCount(), 2);
        QVERIFY(w->isVisible());
        QWidget otherMain;
        CommissionTools nextStart(&otherMain, answers.make());
        QCOMPARE(nextStart.lineWindow()->linePath(), QFileInfo(given).absoluteFilePath());
        QVERIFY(answers.told.isEmpty());
    }

    // The frequent actions from the keyboard; the module window from a row,
    // the line's polling stopped for it.
    void shortcutsAndTheModuleWindow()
    {
        SimProcess sim({ QStringLiteral("--no-line-timing"), QStringLiteral("--stations"),
                         QStringLiteral("1,2") });
        QVERIFY2(sim.started(), sim.standardError().constData());
        QTemporaryDir dir;
        FakeDialogs answers;
        answers.savePath = dir.filePath(QStringLiteral("line.csv"));
        QWidget main;
        CommissionTools tools(&main, answers.make());
        LineWindow *w = tools.lineWindow();
        w->setLine(lineOn(sim.link(), { 1, 2 }));
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QSignalSpy rounds(w, &LineWindow::roundDone);
        QTest::keyClick(w, Qt::Key_F5);
        QVERIFY(w->polling());
        QVERIFY(rounds.wait(5000));
        QTest::keyClick(w, Qt::Key_R, Qt::ControlModifier);
        QVERIFY(w->recording());
        QTest::keyClick(w, Qt::Key_R, Qt::ControlModifier);
        QVERIFY(!w->recording());
        QTest::keyClick(w, Qt::Key_F5, Qt::ShiftModifier);
        QVERIFY(!w->polling());
        QTest::keyClick(w, Qt::Key_T, Qt::ControlModifier);
        QVERIFY(w->trend() && w->trend()->isVisible());
        for (const char *name : { "linePollButton", "lineRecordButton", "lineTrendButton",
                                  "lineSaveButton", "lineModuleWindowButton" })
            QVERIFY2(w->findChild<QPushButton *>(QLatin1String(name))->toolTip().contains(
                             QStringLiteral("Ctrl+"))
                             || QLatin1String(name) == QLatin1String("linePollButton"),
                     name);

        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->startPolling();
        w->table()->setCurrentCell(1, 0);
        QTest::keyClick(w, Qt::Key_M, Qt::ControlModifier);
        QVERIFY(!w->polling());
        ModuleWindow *module = tools.moduleWindow();
        QVERIFY(module->isVisible());
        QCOMPARE(module->target().address, 2);
        QCOMPARE(module->target().port, sim.link());
    }

    // A long state (a module that does not answer, failed sensors and limits)
    // neither widens nor narrows a column: the cells stay under the mouse; the
    // state is elided and whole in its tooltip.
    void columnsStandStillAcrossPolls()
    {
        SimProcess sim({ QStringLiteral("--no-line-timing"), QStringLiteral("--freeze"),
                         QStringLiteral("--stations"), QStringLiteral("1,2") });
        QVERIFY2(sim.started(), sim.standardError().constData());
        for (int ch = 1; ch <= 5; ++ch)
            QVERIFY(sim.stationCommand(2, QStringLiteral("fail %1").arg(ch)).startsWith("ok"));
        FakeDialogs answers;
        LineWindow w(answers.make());
        client::Line line = lineOn(sim.link(), { 1, 2, 9 }); // nothing answers at 9
        for (int ch = 0; ch < 20; ++ch)
            line.modules[1].channels[ch].high = -100;
        w.setLine(line);
        w.resize(1600, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QList<int> before = columnWidths(*w.table());
        QVERIFY(pollRound(w));
        QCOMPARE(columnWidths(*w.table()), before);
        QTableWidgetItem *silent = w.table()->item(2, State);
        QVERIFY(!silent->text().isEmpty());
        QCOMPARE(silent->toolTip(), silent->text());
        QVERIFY(w.table()->fontMetrics().horizontalAdvance(silent->text())
                > w.table()->columnWidth(State));
        QVERIFY(w.table()->item(1, State)->text().contains(QStringLiteral("传感器故障")));
        // The module answers again: its state shortens, nothing moves.
        QVERIFY(pollRound(w));
        QCOMPARE(columnWidths(*w.table()), before);
    }

    // Modules added, renamed in place, moved and removed, the line's own fields
    // typed in: saved as edited, each step undone on its own.
    void editModulesAndSave()
    {
        QTemporaryDir dir;
        const QString path = lineFile(dir, lineOn(QStringLiteral("COM7"), { 1, 2 }));
        FakeDialogs answers;
        LineWindow w(answers.make());
        QVERIFY(w.openLine(path));
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTableWidget *t = w.table();
        const auto click = [&](const char *name) {
            auto *b = w.findChild<QPushButton *>(QLatin1String(name));
            QVERIFY(b && b->isEnabled());
            b->click();
        };
        const auto names = [&] {
            QStringList n;
            for (const client::LineModule &m : w.line().modules)
                n << QStringLiteral("%1@%2").arg(m.name).arg(m.address);
            return n;
        };
        t->setCurrentCell(0, 0);
        click("lineAddModule"); // after M1, at the next free station
        QCOMPARE(names(), QStringList({ "M1@1", "M3@3", "M2@2" }));
        QCOMPARE(t->rowCount(), 3);
        QCOMPARE(t->currentRow(), 1);
        // Renamed with the keyboard: F2, the name, Enter.
        t->setFocus();
        QTest::keyClick(t, Qt::Key_F2);
        QWidget *editor = QApplication::focusWidget();
        QVERIFY(editor && editor != t);
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, QStringLiteral("K2-C"));
        enter(editor);
        QCOMPARE(names(), QStringList({ "M1@1", "K2-C@3", "M2@2" }));
        QCOMPARE(t->currentRow(), 2); // Enter went on to the row below
        // A name of another module, whatever its case, is refused.
        t->item(1, 0)->setText(QStringLiteral("m2"));
        QCOMPARE(names(), QStringList({ "M1@1", "K2-C@3", "M2@2" }));
        QCOMPARE(t->item(1, 0)->text(), QStringLiteral("K2-C"));
        QVERIFY(w.statusText().contains(QStringLiteral("M2")));
        // A station taken by another module is refused too.
        t->item(1, 1)->setText(QStringLiteral("2"));
        QCOMPARE(names(), QStringList({ "M1@1", "K2-C@3", "M2@2" }));
        t->setCurrentCell(1, 0);
        click("lineModuleDown");
        QCOMPARE(names(), QStringList({ "M1@1", "M2@2", "K2-C@3" }));
        QCOMPARE(t->currentRow(), 2);
        t->setCurrentCell(0, 0);
        click("lineRemoveModule");
        QCOMPARE(names(), QStringList({ "M2@2", "K2-C@3" }));
        auto *name = w.findChild<QLineEdit *>(QStringLiteral("lineName"));
        auto *project = w.findChild<QLineEdit *>(QStringLiteral("lineProject"));
        auto *op = w.findChild<QLineEdit *>(QStringLiteral("lineOperator"));
        auto *location = w.findChild<QLineEdit *>(QStringLiteral("lineLocation"));
        for (auto [edit, text] : { std::pair(name, "Kiln 3"), std::pair(project, "P-7"),
                                   std::pair(op, "Wang"), std::pair(location, "Hall C") }) {
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, QLatin1String(text));
            QTest::keyClick(edit, Qt::Key_Return);
        }
        QVERIFY(w.modified());
        QVERIFY(w.save());
        const client::Line saved = readLine(path);
        QCOMPARE(saved.name, QStringLiteral("Kiln 3"));
        QCOMPARE(saved.project, QStringLiteral("P-7"));
        QCOMPARE(saved.operatorName, QStringLiteral("Wang"));
        QCOMPARE(saved.location, QStringLiteral("Hall C"));
        QCOMPARE(saved.modules.size(), 2);
        QCOMPARE(saved.modules[1].name, QStringLiteral("K2-C"));
        QCOMPARE(saved.modules[1].address, 3);
        QCOMPARE(saved.modules[0].channels[0].tag, QStringLiteral("TT-201"));
        // Undone step by step: the fields, then the removal, the move, the rename.
        for (int i = 0; i < 4; ++i)
            w.undoStack()->undo();
        QCOMPARE(name->text(), QStringLiteral("Kiln"));
        QCOMPARE(location->text(), QString());
        w.undoStack()->undo();
        QCOMPARE(names(), QStringList({ "M1@1", "M2@2", "K2-C@3" }));
        w.undoStack()->undo();
        w.undoStack()->undo();
        QCOMPARE(names(), QStringList({ "M1@1", "M3@3", "M2@2" }));
        QCOMPARE(t->item(1, 0)->text(), QStringLiteral("M3"));
        QVERIFY(w.modified());
        // Not while the line is polled.
        w.startPolling();
        QVERIFY(!w.findChild<QPushButton *>(QStringLiteral("lineAddModule"))->isEnabled());
        w.addModule();
        QCOMPARE(w.line().modules.size(), 3);
        // Nor undone: the undo of the addition waits; a tag's edit is undone.
        w.setChannelPlan(0, 2, QStringLiteral("TT-X"), std::nullopt, std::nullopt);
        w.undoOrRedo(true);
        QCOMPARE(w.line().modules[0].channels[1].tag, QString());
        w.undoOrRedo(true);
        QCOMPARE(w.line().modules.size(), 3);
        w.stopPolling();
        w.undoOrRedo(true);
        QCOMPARE(w.line().modules.size(), 2);
    }

    // Text from a spreadsheet, in the table's views: rows of channel, tag and
    // limits (a header row above them skipped), or a block of cells from the
    // current one; one undo step; a cell that does not fit refuses all.
    void pasteTagsAndLimits_data()
    {
        QTest::addColumn<int>("view");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("channel"); // 0: the module's name cell
        QTest::addColumn<QString>("text");
        // "row/channel/tag/low/high" of each channel changed; none when refused.
        QTest::addColumn<QStringList>("changed");
        using V = LineWindow::CellView;
        QTest::newRow("rows of the current module")
                << int(V::Values) << 1 << 0
                << QStringLiteral("通道\t标签\t下限\t上限\r\n1\tTT-A\t0\t80\r\n3\tTT-C\t\t120.5\r\n")
                << QStringList { "1/1/TT-A/0/80", "1/3/TT-C//120.5" };
        QTest::newRow("rows naming their modules")
                << int(V::Tags) << 0 << 5
                << QStringLiteral("M1 CH20\tTT-X\t-5\t5\nm2/ch2\tTT-Y")
                << QStringList { "0/20/TT-X/-5/5", "1/2/TT-Y//" };
        QTest::newRow("a block of tags") << int(V::Tags) << 0 << 2
                                         << QStringLiteral("A\tB\nC\tD\n")
                                         << QStringList { "0/2/A//", "0/3/B//", "1/2/C//",
                                                          "1/3/D//" };
        QTest::newRow("a block of high limits") << int(V::Highs) << 0 << 19
                                                << QStringLiteral("90\t95\n\t100")
                                                << QStringList { "0/19/TT-101/80/90", "0/20///95",
                                                                 "1/19///", "1/20///100" };
        QTest::newRow("a block beyond the table")
                << int(V::Tags) << 1 << 19 << QStringLiteral("A\tB\tC") << QStringList();
        QTest::newRow("a word among limits")
                << int(V::Lows) << 0 << 1 << QStringLiteral("10\tten") << QStringList();
        QTest::newRow("low above high") << int(V::Values) << 0 << 0
                                        << QStringLiteral("2\tTT-2\t90\t10") << QStringList();
        QTest::newRow("a module not on the line")
                << int(V::Values) << 0 << 0 << QStringLiteral("M9 CH2\tTT-2") << QStringList();
        QTest::newRow("a block in the values view")
                << int(V::Values) << 0 << 3 << QStringLiteral("A\tB") << QStringList();
    }
    void pasteTagsAndLimits()
    {
        QFETCH(int, view);
        QFETCH(int, row);
        QFETCH(int, channel);
        QFETCH(QString, text);
        QFETCH(QStringList, changed);
        FakeDialogs answers;
        LineWindow w(answers.make());
        client::Line line = lineOn(QStringLiteral("COM7"), { 1, 2 });
        line.modules[0].channels[18].tag = QStringLiteral("TT-101"); // CH19
        line.modules[0].channels[18].low = 80;
        w.setLine(line);
        w.setCellView(LineWindow::CellView(view));
        w.table()->setCurrentCell(row, channel ? FirstChannel + channel - 1 : 0);
        QCOMPARE(w.pasteText(text), !changed.isEmpty());
        client::Line expected = line;
        for (const QString &c : changed) {
            const QStringList p = c.split(QLatin1Char('/'));
            QCOMPARE(p.size(), 5);
            client::LineChannel &ch = expected.modules[p[0].toInt()].channels[p[1].toInt() - 1];
            ch.tag = p[2];
            ch.low = p[3].isEmpty() ? std::nullopt : std::optional<double>(p[3].toDouble());
            ch.high = p[4].isEmpty() ? std::nullopt : std::optional<double>(p[4].toDouble());
        }
        QCOMPARE(w.line(), expected);
        if (changed.isEmpty()) {
            QVERIFY(!w.modified());
            QVERIFY(!w.statusText().isEmpty());
            return;
        }
        // What the view shows is what the line holds now.
        if (view == int(LineWindow::CellView::Tags))
            QCOMPARE(w.table()->item(0, FirstChannel + 1)->text(),
                     expected.modules[0].channels[1].tag);
        QCOMPARE(w.undoStack()->count(), 1);
        // What is copied from a view goes back as it was: the block the paste
        // changed, copied, undone and pasted again.
        if (QByteArray(QTest::currentDataTag()).startsWith("a block of")) {
            QTableWidget *t = w.table();
            const QTableWidgetSelectionRange block(row, t->currentColumn(),
                                                   row + int(Cells(text).size()) - 1,
                                                   t->currentColumn() + int(Cells(text).first().size()) - 1);
            t->clearSelection();
            t->setRangeSelected(block, true);
            const QString copied = w.selectedText();
            w.undoStack()->undo();
            QCOMPARE(w.line(), line);
            t->setCurrentCell(block.topRow(), block.leftColumn(), QItemSelectionModel::NoUpdate);
            QVERIFY(w.pasteText(copied));
            QCOMPARE(w.line(), expected);
        }
        w.undoStack()->undo();
        QCOMPARE(w.line(), line);
    }

    // Tags and limits typed into the table with the keyboard alone: Enter or F2
    // opens a cell, Tab goes on to the next, Enter to the one below, arrows move;
    // the views show them.
    void editTagsInPlace()
    {
        FakeDialogs answers;
        LineWindow w(answers.make());
        w.setLine(lineOn(QStringLiteral("COM7"), { 1, 2 }));
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTableWidget *t = w.table();
        auto *views = w.findChild<QComboBox *>(QStringLiteral("lineCellView"));
        views->setCurrentIndex(views->findData(int(LineWindow::CellView::Tags)));
        QCOMPARE(w.cellView(), LineWindow::CellView::Tags);
        QCOMPARE(t->item(1, FirstChannel)->text(), QStringLiteral("TT-201"));
        t->setFocus();
        t->setCurrentCell(0, FirstChannel + 1);
        QTest::keyClick(t, Qt::Key_Return);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("TT-102"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); // on to CH3, editing it
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("TT-103"));
        enter(QApplication::focusWidget());
        QCOMPARE(w.line().modules[0].channels[1].tag, QStringLiteral("TT-102"));
        QCOMPARE(w.line().modules[0].channels[2].tag, QStringLiteral("TT-103"));
        // Enter went on to the cell below, as in a spreadsheet (M2 CH3).
        QCOMPARE(t->currentRow(), 1);
        QCOMPARE(t->currentColumn(), FirstChannel + 2);
        // Arrows move; typing starts the cell's edit.
        QTest::keyClick(t, Qt::Key_Up);
        QCOMPARE(t->currentRow(), 0);
        QTest::keyClick(t, Qt::Key_Down);
        QTest::keyClick(t, 'T'); // opens the cell's editor
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("T-203"));
        enter(QApplication::focusWidget());
        QCOMPARE(w.line().modules[1].channels[2].tag, QStringLiteral("TT-203"));
        // Enter on the last row stays there.
        QCOMPARE(t->currentRow(), 1);
        QCOMPARE(t->currentColumn(), FirstChannel + 2);
        // Limits in their view; a word is refused and the cell shows the limit again.
        w.setCellView(LineWindow::CellView::Lows);
        t->setCurrentCell(0, FirstChannel);
        QTest::keyClick(t, Qt::Key_F2);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12.5"));
        enter(QApplication::focusWidget());
        QCOMPARE(w.line().modules[0].channels[0].low, std::optional<double>(12.5));
        QCOMPARE(t->currentRow(), 1);
        QTest::keyClick(t, Qt::Key_Up);
        QTest::keyClick(t, Qt::Key_F2);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("warm"));
        enter(QApplication::focusWidget());
        QCOMPARE(w.line().modules[0].channels[0].low, std::optional<double>(12.5));
        QCOMPARE(t->item(0, FirstChannel)->text(), QLocale().toString(12.5, 'f', 1));
        // Delete empties the selected cells.
        QTest::keyClick(t, Qt::Key_Up);
        QTest::keyClick(t, Qt::Key_Delete);
        QCOMPARE(w.line().modules[0].channels[0].low, std::nullopt);
        // Back to the values: not editable there.
        w.setCellView(LineWindow::CellView::Values);
        QVERIFY(!(t->item(0, FirstChannel)->flags() & Qt::ItemIsEditable));
        QCOMPARE(w.undoStack()->count(), 5);
    }

    // A round's frames in the monitor: each request and reply with its module
    // and meaning, a silent module's request alone; one module's frames by the
    // filter; paused, kept and shown on resume; saved whole. The port is let go
    // once the window stops polling.
    void monitorShowsAPollsFrames()
    {
        SimProcess sim({ QStringLiteral("--no-line-timing"), QStringLiteral("--stations"),
                         QStringLiteral("1,2") });
        QVERIFY2(sim.started(), sim.standardError().constData());
        FakeDialogs answers;
        LineWindow w(answers.make());
        w.setLine(lineOn(sim.link(), { 1, 2, 9 }));
        FrameMonitor *monitor = w.monitor();
        QVERIFY(!monitor->isVisibleTo(&w));
        w.findChild<QPushButton *>(QStringLiteral("lineMonitorButton"))->click();
        QVERIFY(monitor->isVisibleTo(&w));
        QSignalSpy rounds(&w, &LineWindow::roundDone);
        w.startPolling();
        QVERIFY(rounds.wait(5000));
        QVERIFY(PortOwnership::OwnerOf(sim.link())); // held while polled
        w.stopPolling();
        QCOMPARE(PortOwnership::OwnerOf(sim.link()), nullptr);
        QTableWidget *t = monitor->table();
        QStringList rows;
        for (int r = 0; r < t->rowCount(); ++r)
            rows << QStringLiteral("%1 %2 %3").arg(t->item(r, 1)->text(), t->item(r, 2)->text(),
                                                  t->item(r, 4)->text());
        const QString read = QStringLiteral("读 20 个寄存器，从 0x0028 (CH1 温度) 起");
        QCOMPARE(rows.mid(0, 2),
                 QStringList({ QStringLiteral("发送 M1 (1) ") + read,
                               QStringLiteral("接收 M1 (1) 20 个寄存器的值：%1 %2 %3 %4 …")
                                       .arg(simTenths(sim, 1, 1))
                                       .arg(simTenths(sim, 1, 2))
                                       .arg(simTenths(sim, 1, 3))
                                       .arg(simTenths(sim, 1, 4)) }));
        QVERIFY(rows.at(2).startsWith(QStringLiteral("发送 M2 (2) ")));
        QVERIFY(rows.at(3).startsWith(QStringLiteral("接收 M2 (2) ")));
        // M9 does not answer: its request, asked again as the line's retries say.
        for (int r = 4; r < rows.size(); ++r)
            QCOMPARE(rows.at(r), QStringLiteral("发送 M9 (9) ") + read);
        QVERIFY(rows.size() >= 5);
        QCOMPARE(t->item(0, 3)->text(), QStringLiteral("01 03 00 28 00 14 C5 CD"));
        QVERIFY(QTime::fromString(t->item(0, 0)->text(), QStringLiteral("HH:mm:ss.zzz")).isValid());
        const int frames = monitor->framesKept();
        QCOMPARE(frames, rows.size());

        monitor->setStation(2);
        QCOMPARE(t->rowCount(), 2);
        monitor->setPaused(true);
        QVERIFY(pollRound(w));
        QCOMPARE(t->rowCount(), 2);
        QCOMPARE(monitor->framesKept(), 2 * frames);
        monitor->setPaused(false);
        QCOMPARE(t->rowCount(), 4);
        monitor->setStation(0);
        QCOMPARE(t->rowCount(), 2 * frames);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("frames.csv"));
        QVERIFY(monitor->saveTo(path));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray csv = f.readAll();
        QVERIFY(csv.startsWith("\xEF\xBB\xBF" "time,direction,station,module,frame,meaning\r\n"));
        QCOMPARE(csv.count('\n'), 2 * frames + 1);
        QVERIFY(csv.contains(",tx,1,M1,01 03 00 28 00 14 C5 CD,"));
    }

    // What each frame says: requests and replies of every function the tool
    // uses, an exception by its name, a damaged frame.
    void monitorMeaning_data()
    {
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("meaning");
        QTest::newRow("read offset") << true << "05 03 02 FA 00 01" << "读 1 个寄存器，从 0x02FA (CH3 偏移值) 起";
        QTest::newRow("reply") << false << "05 03 04 00 07 FF FE" << "2 个寄存器的值：7 -2";
        QTest::newRow("write station") << true << "01 06 00 1E 00 09" << "写 0x001E (站地址) = 9";
        QTest::newRow("echo") << false << "01 06 00 1E 00 09" << "确认写入 0x001E (站地址) = 9";
        QTest::newRow("restart") << true << "01 06 00 25 55 AA" << "写 0x0025 (重启) = 21930";
        QTest::newRow("write many") << true << "01 10 00 DC 00 02 04 00 01 00 01"
                                    << "写 2 个寄存器，从 0x00DC (CH1 输入类型) 起";
        QTest::newRow("exception") << false << "01 83 02"
                                   << "异常应答：" + client::ExceptionName(2);
        QTest::newRow("unknown register") << true << "01 03 01 00 00 01"
                                          << "读 1 个寄存器，从 0x0100 起";
        QTest::newRow("damaged") << false << "01 03 02 00 07 00 00" << "损坏的帧（CRC 不符）";
    }
    void monitorMeaning()
    {
        QFETCH(bool, sent);
        QFETCH(QString, frame);
        QFETCH(QString, meaning);
        const QByteArray bytes = QByteArray::fromHex(frame.toLatin1());
        QByteArray sealed = bytes;
        if (!QTest::currentDataTag() || QByteArray(QTest::currentDataTag()) != "damaged") {
            const auto withCrc = modbus::SealFrame(frame.toStdString());
            QVERIFY(withCrc);
            sealed = QByteArray(reinterpret_cast<const char *>(withCrc->data()),
                                qsizetype(withCrc->size()));
        }
        FakeDialogs answers;
        FrameMonitor monitor(answers.make());
        QCOMPARE(monitor.meaning(sent, sealed), meaning);
        // The same request over Modbus TCP: its header, no CRC.
        if (QByteArray(QTest::currentDataTag()) == "read offset") {
            monitor.setTcp(true);
            QCOMPARE(monitor.meaning(sent, QByteArray::fromHex("000100000006") + bytes), meaning);
        }
    }

    // The live trend spans what it holds (ten seconds at least) and grows to
    // the chosen span; 显示全部 while following goes on following with all of
    // it in sight.
    // Settings of the new module that are none are refused before the line is touched.
    void assignRefusesSettingsThatAreNone_data()
    {
        QTest::addColumn<QString>("current");
        QTest::newRow("no format") << QStringLiteral("1 9600");
        QTest::newRow("station 0") << QStringLiteral("0 9600 8N1");
        QTest::newRow("a rate the module lacks") << QStringLiteral("1 14400 8N1");
        QTest::newRow("seven data bits") << QStringLiteral("1 9600 7E1");
    }
    void assignRefusesSettingsThatAreNone()
    {
        QFETCH(QString, current);
        FakeDialogs answers;
        answers.text = current;
        LineWindow w(answers.make());
        w.setLine(lineOn(QStringLiteral("COM7"), { 4 }));
        QSignalSpy assigned(&w, &LineWindow::assignDone);
        w.assignNext();
        QCOMPARE(answers.told.size(), 1);
        QVERIFY(answers.told.first().contains(current));
        QCOMPARE(assigned.size(), 0);
        QCOMPARE(PortOwnership::OwnerOf(QStringLiteral("COM7")), nullptr);
    }

    void trendSpanGrowsToTheChosenSpan()
    {
        FakeDialogs answers;
        LineWindow w(answers.make());
        w.setLine(lineOn(QStringLiteral("COM7"), { 1 }));
        LineTrend *trend = w.openTrend();
        QVERIFY(trend->choose({ { 0, 0 } }));
        TrendView &view = trend->chartView();
        const qint64 chosen = view.followSpan();
        QCOMPARE(chosen, qint64(300000)); // 300 polls at the window's 1 s
        w.findChild<QDoubleSpinBox *>(QStringLiteral("lineInterval"))->setValue(2);
        QCOMPARE(view.followSpan(), qint64(600000));
        w.findChild<QDoubleSpinBox *>(QStringLiteral("lineInterval"))->setValue(0.2);
        QCOMPARE(view.followSpan(), qint64(60000)); // a minute at least
        w.findChild<QDoubleSpinBox *>(QStringLiteral("lineInterval"))->setValue(1);
        const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
        const auto poll = [&](qint64 at) {
            client::ModuleReading r;
            r.module = 0;
            r.time = QDateTime::fromMSecsSinceEpoch(at);
            r.values[0] = qint16(250);
            trend->take(r);
            trend->refresh();
        };
        const auto span = [&] { return view.rangeEnd() - view.rangeStart(); };
        poll(t0);
        poll(t0 + 2000);
        QVERIFY(view.following());
        QCOMPARE(span(), qint64(10000));
        QVERIFY(view.rangeStart() <= t0 && view.rangeEnd() > t0 + 2000);
        poll(t0 + 100000);
        QCOMPARE(span(), qint64(104000)); // what it holds and a little
        QVERIFY(view.rangeStart() <= t0);
        poll(t0 + 600000);
        QCOMPARE(span(), chosen);
        QVERIFY(view.rangeStart() > t0);
        // All of it, and following on.
        trend->findChild<QPushButton *>(QStringLiteral("trendShowAll"))->click();
        QVERIFY(view.following());
        QVERIFY(view.followingAll());
        QVERIFY(trend->findChild<QCheckBox *>(QStringLiteral("trendFollow"))->isChecked());
        poll(t0 + 900000);
        QVERIFY(view.rangeStart() <= t0);
        QVERIFY(view.rangeEnd() > t0 + 900000);
        // A zoom of the user's ends both.
        view.setTimeRange(t0, t0 + 1000);
        QVERIFY(!view.following());
        QVERIFY(!trend->findChild<QCheckBox *>(QStringLiteral("trendFollow"))->isChecked());
    }

    // The legend: each series' lowest and highest value held, its value at
    // the markers; its limits drawn as lines.
    void trendLegendLimitsAndMarkers()
    {
        FakeDialogs answers;
        LineWindow w(answers.make());
        client::Line line = lineOn(QStringLiteral("COM7"), { 1, 2 });
        line.modules[1].channels[2].low = 10;
        line.modules[1].channels[2].high = 40.5;
        w.setLine(line);
        LineTrend *trend = w.openTrend();
        QVERIFY(trend->choose({ { 0, 0 }, { 1, 2 } }));
        const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
        const int values[] = { 250, 200, 300, 260 };
        for (int i = 0; i < 4; ++i) {
            for (int m = 0; m < 2; ++m) {
                client::ModuleReading r;
                r.module = m;
                r.time = QDateTime::fromMSecsSinceEpoch(t0 + i * 1000 + m * 100);
                r.values[0] = qint16(values[i]);
                r.values[2] = qint16(values[3 - i] - 100);
                trend->take(r);
            }
        }
        // A failed sensor is no lowest value.
        client::ModuleReading failed;
        failed.module = 1;
        failed.time = QDateTime::fromMSecsSinceEpoch(t0 + 4100);
        trend->take(failed);
        trend->refresh();
        QTableWidget *legend = trend->legend();
        QCOMPARE(legend->item(0, 2)->text(), client::DegreesText(200));
        QCOMPARE(legend->item(0, 3)->text(), client::DegreesText(300));
        QCOMPARE(legend->item(1, 2)->text(), client::DegreesText(100));
        QCOMPARE(legend->item(1, 3)->text(), client::DegreesText(200));
        QCOMPARE(legend->item(1, 1)->text(), QStringLiteral("错误"));
        using Limits = std::pair<std::optional<double>, std::optional<double>>;
        QCOMPARE(trend->chartView().limits(1), Limits(10, 40.5));
        QCOMPARE(trend->chartView().limits(0), Limits());
        QVERIFY(legend->item(1, 0)->toolTip().contains(QStringLiteral("40.5")));
        // Markers at the second and near the third poll; none where no poll is.
        QVERIFY(legend->isColumnHidden(4));
        trend->chartView().setMarker(0, t0 + 1000);
        trend->chartView().setMarker(1, t0 + 2300);
        QVERIFY(!legend->isColumnHidden(4));
        QCOMPARE(legend->item(0, 4)->text(), client::DegreesText(200));
        QCOMPARE(legend->item(0, 5)->text(), client::DegreesText(300));
        QCOMPARE(legend->item(1, 4)->text(), client::DegreesText(200));
        QVERIFY(trend->markerText().contains(QStringLiteral("B − A = 1.3")));
        trend->chartView().setMarker(1, t0 + 60000);
        QCOMPARE(legend->item(0, 5)->text(), QString());
    }

    // The lowest and highest of what a series holds, also once the oldest
    // polls leave it.
    void trendExtremesOfWhatIsHeld()
    {
        LineTrendData data(3);
        QVERIFY(data.setSeries({ { 0, 0 } }));
        QCOMPARE(data.extremes(0), std::nullopt);
        const auto poll = [&](qint64 at, std::optional<qint16> v, bool answered = true) {
            client::Temperatures t {};
            t[0] = v;
            data.append(0, at, t, answered);
        };
        using E = std::optional<std::pair<qint16, qint16>>;
        poll(1, 100);
        poll(2, 300);
        poll(3, 200);
        QCOMPARE(data.extremes(0), E({ 100, 300 }));
        poll(4, 250); // 100 leaves
        QCOMPARE(data.extremes(0), E({ 200, 300 }));
        poll(5, std::nullopt); // a failed sensor; 300 leaves
        QCOMPARE(data.extremes(0), E({ 200, 250 }));
        poll(6, 0, false); // a missed poll; 200 leaves
        QCOMPARE(data.extremes(0), E({ 250, 250 }));
        poll(7, std::nullopt);
        QCOMPARE(data.extremes(0), E());
        poll(8, -50);
        QCOMPARE(data.extremes(0), E({ -50, -50 }));
    }

    // A line named "线路 A" (or "Line A") is not "线路 线路 A" in titles.
    void lineTitleSaysLineOnce()
    {
        QCOMPARE(LineTrend::lineTitle(QStringLiteral("Kiln 2")), QStringLiteral("线路 Kiln 2"));
        QCOMPARE(LineTrend::lineTitle(QStringLiteral("线路 A")), QStringLiteral("线路 A"));
        QCOMPARE(LineTrend::lineTitle(QString()), QStringLiteral("线路"));
        QVERIFY(InstallTranslations(Language::English) > 0);
        const auto restoreChinese = qScopeGuard([] { InstallTranslations(Language::Chinese); });
        QCOMPARE(LineTrend::lineTitle(QStringLiteral("Line A")), QStringLiteral("Line A"));
        QCOMPARE(LineTrend::lineTitle(QStringLiteral("Kiln 2")), QStringLiteral("Line Kiln 2"));
        QCOMPARE(LineTrend::lineTitle(QStringLiteral("Linear kiln")),
                 QStringLiteral("Line Linear kiln"));
    }

    // A new module at the factory's settings, and one used before at settings
    // of its own that the window is told.
    void assignTheNextModule_data()
    {
        QTest::addColumn<QStringList>("simulator");
        QTest::addColumn<QString>("current");
        QTest::newRow("factory") << QStringList() << QStringLiteral("1 9600 8N1");
        QTest::newRow("used before")
                << QStringList { "--address", "7", "--baud", "38400", "--parity", "even" }
                << QStringLiteral("7, 38400, 8E1");
    }
    void assignTheNextModule()
    {
        QFETCH(QStringList, simulator);
        QFETCH(QString, current);
        SimProcess sim(QStringList { QStringLiteral("--no-line-timing"),
                                     QStringLiteral("--hardware-id"), QStringLiteral("321") }
                       + simulator);
        QVERIFY2(sim.started(), sim.standardError().constData());
        FakeDialogs answers;
        answers.text = current;
        LineWindow w(answers.make());
        client::Line line = lineOn(sim.link(), { 4, 9, 12 });
        line.link.baud = 19200;
        line.modules[0].hardwareId = 77; // assigned before: the next is M9, not M12
        line.modules[1].channels[5].offset = 12;
        QTemporaryDir dir;
        const QString path = lineFile(dir, line);
        QVERIFY(w.openLine(path));
        client::Line expected = w.line();
        expected.modules[1].hardwareId = 321;
        QSignalSpy assigned(&w, &LineWindow::assignDone);
        w.assignNext();
        QVERIFY(assigned.wait(20000));
        QVERIFY2(assigned.first().first().toBool(),
                 qPrintable(answers.told.join(QLatin1Char('\n'))));
        QCOMPARE(answers.textLabels.size(), 1);
        QVERIFY(answers.textLabels.first().contains(QStringLiteral("M9")));
        QCOMPARE(w.line().modules[1].hardwareId, std::optional<quint16>(321));
        QCOMPARE(w.line().modules[2].hardwareId, std::nullopt);
        // Kept in the line's file at once, nothing else of it changed.
        QVERIFY(!w.modified());
        QCOMPARE(readLine(path), expected);
        QCOMPARE(sim.command(QStringLiteral("get %1").arg(regmap::StationAddress))
                         .section(QLatin1Char(' '), -1),
                 QStringLiteral("9"));
        QCOMPARE(sim.command(QStringLiteral("get %1").arg(regmap::Offset1 + 5))
                         .section(QLatin1Char(' '), -1),
                 QStringLiteral("12"));
        // The line's record keeps the assignment and what it wrote, as assign does.
        const auto record = client::ReadRecordFile(client::RecordPathFor(path));
        QVERIFY(record.ok());
        QStringList events;
        for (const client::RecordEvent &e : record.value.events)
            events << QStringLiteral("%1 %2 CH%3 %4 %5").arg(e.module, e.kind).arg(e.channel).arg(e.item, e.to);
        QVERIFY2(events.contains(QStringLiteral("M9 assigned CH0 hardware-id 321")), qPrintable(events.join(u'\n')));
        QVERIFY2(events.contains(QStringLiteral("M9 configuration written CH6 offset 1.2")),
                 qPrintable(events.join(u'\n')));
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
