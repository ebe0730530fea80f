// The watch window offscreen against tqm2410-sim: polls drawn and recorded (the
// CSV parsed back), a recording opened again, the PNG export, a failed sensor, a
// silent module, a module unplugged and plugged in again, a recording that cannot
// be written, markers, the port's one owner with the main window, and the window
// built in English.
#include "FakeDialogs.h"
#include "FakePComm.h"
#include "HangingListener.h"
#include "HostileFile.h"
#include "SimHarness.h"
#include "SmallDisk.h"
#include "TestSettings.h"
#include "WidgetTexts.h"
#include "serial/PortMap.h"
#include "serial/PortOwnership.h"
#include "serial/QtSerialBackend.h"
#include "serial/cComm.h"
#include "ui/Language.h"
#include "ui/MainMenu.h"
#include "ui/frmMain.h"
#include "windows/CommissionTools.h"
#include "windows/line/LineWindow.h"
#include "windows/module/ModuleWindow.h"
#include "windows/scan/ScanWindow.h"
#include "windows/shared/TrendExport.h"
#include "windows/shared/TrendView.h"
#include "windows/watch/WatchWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace client;

namespace {

LineSettings lineTo(const QString &device)
{
    LineSettings s;
    s.port = device;
    s.address = 1;
    return s;
}

// The window aimed at a device, polling at the fastest interval once started.
void aim(WatchWindow &w, const QString &device)
{
    w.setSettings(lineTo(device));
    w.setInterval(0.2);
}

// Polls until `count` more have come, or the time is out.
bool waitPolls(WatchWindow &w, int count, int timeoutMs = 20000)
{
    const int target = w.polls() + count;
    QElapsedTimer clock;
    clock.start();
    while (w.polls() < target && clock.elapsed() < timeoutMs) {
        QSignalSpy spy(&w, &WatchWindow::polled);
        spy.wait(std::max<qint64>(1, timeoutMs - clock.elapsed()));
    }
    return w.polls() >= target;
}

// Waits for a poll whose status is `status`.
bool waitStatus(WatchWindow &w, const QString &status, int timeoutMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    QString last;
    while (clock.elapsed() < timeoutMs) {
        QSignalSpy spy(&w, &WatchWindow::polled);
        if (!spy.wait(std::max<qint64>(1, timeoutMs - clock.elapsed())))
            break;
        last = spy.takeFirst().at(0).value<WatchRow>().status();
        if (last == status)
            return true;
    }
    qWarning("last status: %s", qPrintable(last));
    return false;
}

QTableWidget *legend(WatchWindow &w)
{
    return w.findChild<QTableWidget *>("legend");
}

// A recording of station 5, hardware id 0xBEEF, at `port`: a poll every 5 s over
// the last `seconds`, each channel at its own level.
bool writeModuleRecording(const QString &path, const QString &port, int seconds)
{
    WatchRecorder rec;
    RecordingInfo info;
    info.station = 5;
    info.hardwareId = quint16(0xBEEF);
    info.port = port;
    if (!rec.open(path, Rotation::None, {}, info).ok())
        return false;
    const QDateTime t0 = QDateTime::currentDateTime().addSecs(-seconds);
    for (int i = 0; i < seconds; i += 5) {
        WatchRow row;
        row.time = t0.addSecs(i);
        for (int c = 0; c < 20; ++c)
            row.values[std::size_t(c)] = qint16(200 + 10 * c + i % 7);
        if (!rec.append(row).ok())
            return false;
    }
    return true;
}

} // namespace

Q_DECLARE_METATYPE(client::WatchRow)

class tst_Watch : public QObject
{
    Q_OBJECT

private slots:
    // Each test starts with windows never used: none remembers a connection.
    void init() { OpenSettings()->remove(QStringLiteral("Windows")); }

    void initTestCase() { qRegisterMetaType<client::WatchRow>(); }

    // N polls give N points on every shown channel and N rows in the file; a
    // failed sensor is a gap, an empty cell and a marked row; the file opened
    // again gives the same points.
    void pollsDrawnAndRecorded()
    {
        SimProcess sim(simArgs({ "--failed-channel", "3", "--hardware-id", "4660" }));
        QVERIFY(sim.started());
        QTemporaryDir dir;
        FakeDialogs told;
        WatchWindow w(nullptr, told.make());
        aim(w, sim.link());
        const QString csv = dir.filePath("cabinet.csv");
        QVERIFY(w.startRecording(csv).ok());
        w.start();
        QVERIFY(waitPolls(w, 5));
        w.stop();
        QVERIFY(!w.polling());
        const int n = w.polls();
        QCOMPARE(w.misses(), 0);
        // The status bar says it in words: read, and which sensor failed.
        QVERIFY2(w.lastPollText().contains(QStringLiteral("通道 3 的传感器故障")),
                 qPrintable(w.lastPollText()));
        QCOMPARE(w.data().size(), n);
        QCOMPARE(w.recorder().rowsWritten(), qint64(n));
        QVERIFY(w.findChild<QLabel *>("recordStatus")->text().contains("cabinet.csv"));
        QVERIFY(w.findChild<QLabel *>("recordStatus")->text().contains(QString::number(n)));
        w.stopRecording();

        for (int c = 0; c < 20; ++c) {
            int points = 0;
            for (int i = 0; i < n; ++i)
                points += w.data().value(c, i).has_value();
            QCOMPARE(points, c == 2 ? 0 : n);
        }
        // Drawn: channel 3 has no line; the others one line each.
        std::vector<std::vector<QPointF>> lines;
        TrendView &view = w.chartView();
        w.data().lines(2, view.rangeStart(), view.rangeEnd(), 500, lines);
        QVERIFY(lines.empty());
        w.data().lines(0, view.rangeStart(), view.rangeEnd(), 500, lines);
        QCOMPARE(lines.size(), std::size_t(1));
        QCOMPARE(int(lines[0].size()), n);
        // The legend marks the failed sensor's row.
        QTableWidget *table = legend(w);
        QCOMPARE(table->item(2, 1)->text(), QStringLiteral("错误"));
        QVERIFY(table->item(2, 0)->background() != table->item(0, 0)->background());
        QVERIFY(!table->item(0, 1)->text().isEmpty());
        QVERIFY(!table->item(0, 2)->text().isEmpty());
        // Lowest and highest say that they leave the failed polls out.
        for (int col : { 2, 3 }) {
            QVERIFY2(
                    table->item(2, col)->toolTip().contains(QStringLiteral("（%1 次轮询）").arg(n)),
                    qPrintable(table->item(2, col)->toolTip()));
            QVERIFY(table->item(2, col)->text().endsWith(u'*'));
            QVERIFY(table->item(0, col)->toolTip().isEmpty());
        }

        const Result<WatchFile> file = ReadWatchCsv(csv);
        QVERIFY(file.ok());
        QCOMPARE(file.value.rows.size(), n);
        QCOMPARE(file.value.skippedLines, 0);
        // The file says which module: learned at the first opening of the port.
        QCOMPARE(file.value.info.station, std::optional<int>(1));
        QCOMPARE(file.value.info.hardwareId, std::optional<quint16>(4660));
        QVERIFY2(file.value.info.port.startsWith(sim.link()), qPrintable(file.value.info.port));
        QCOMPARE(w.moduleInfo().hardwareId, std::optional<quint16>(4660));
        for (int i = 0; i < n; ++i) {
            const WatchRow &row = file.value.rows[i];
            QCOMPARE(row.status(), "sensor failed: 3");
            QVERIFY(!row.values[2]);
            for (int c = 0; c < 20; ++c)
                QCOMPARE(row.values[std::size_t(c)], w.data().value(c, i));
            QCOMPARE(row.time.toMSecsSinceEpoch(), w.data().time(i));
        }

        WatchWindow again(nullptr, told.make());
        QVERIFY(again.openCsv(csv).ok());
        QCOMPARE(again.data().size(), n);
        for (int i = 0; i < n; ++i) {
            QCOMPARE(again.data().time(i), w.data().time(i));
            for (int c = 0; c < 20; ++c)
                QCOMPARE(again.data().value(c, i), w.data().value(c, i));
            QVERIFY(again.data().failed(2, i));
        }
        QVERIFY(told.told.isEmpty());
        // The whole recording is in view.
        QVERIFY(again.chartView().rangeStart() <= w.data().time(0));
        QVERIFY(again.chartView().rangeEnd() >= w.data().time(n - 1));
    }

    // A line's recording opens as the module asked for: its rows alone, at its
    // station; a name the recording does not hold is told and nothing changes.
    void opensOneModuleOfALineRecording()
    {
        QTemporaryDir dir;
        const QString csv = dir.filePath("line.csv");
        {
            WatchRecorder rec;
            RecordingInfo info;
            info.line = true;
            info.lineName = QStringLiteral("Kiln");
            QVERIFY(rec.open(csv, Rotation::None, {}, info).ok());
            const QDateTime t0 = QDateTime::currentDateTime().addSecs(-60);
            for (int i = 0; i < 9; ++i) {
                WatchRow row;
                row.time = t0.addMSecs(i * 300);
                row.module = QStringLiteral("M%1").arg(i % 3 + 1);
                row.station = 10 + i % 3;
                for (int c = 0; c < 20; ++c)
                    row.values[c] = qint16(100 * (i % 3) + c);
                QVERIFY(rec.append(row).ok());
            }
        }
        FakeDialogs told;
        Dialogs d = told.make();
        QStringList asked;
        QString answer = QStringLiteral("M2");
        d.askText = [&](QWidget *, const QString &label, const QString &) {
            asked << label;
            return std::optional<QString>(answer);
        };
        WatchWindow w(nullptr, d);
        QVERIFY(w.openCsv(csv).ok());
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].contains("M1") && asked[0].contains("M3"), qPrintable(asked[0]));
        QCOMPARE(w.data().size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(w.data().value(0, i), std::optional<qint16>(100));
        QCOMPARE(w.moduleInfo().station, std::optional<int>(11));

        answer = QStringLiteral("M9");
        WatchWindow other(nullptr, d);
        QVERIFY(!other.openCsv(csv).ok());
        QCOMPARE(other.data().size(), 0);
        QVERIFY(!told.told.isEmpty());
    }

    // One module of a line's recording larger than a whole-file reading takes:
    // its rows alone, a failed sensor told from a missed poll.
    void opensOneModuleOfALargeLineRecording()
    {
        QTemporaryDir dir;
        const QString csv = dir.filePath("big-line.csv");
        const QDateTime t0 = QDateTime::currentDateTime().addSecs(-3600);
        {
            QFile file(csv);
            QVERIFY(file.open(QIODevice::WriteOnly));
            RecordingInfo info;
            info.line = true;
            file.write((InfoLines(info) + CsvHeader(true) + '\n').toUtf8());
            // Other modules' rows, past the whole-file limit.
            QByteArray block;
            WatchRow other;
            other.time = t0;
            other.module = QStringLiteral("K2-A");
            other.station = 1;
            for (int c = 0; c < 20; ++c)
                other.values[c] = qint16(-100 - c);
            while (block.size() < (1 << 20))
                block += CsvLine(other).toUtf8() + '\n';
            while (file.size() <= MaxWatchCsvBytes)
                QCOMPARE(file.write(block), block.size());
            for (int i = 0; i < 3; ++i) {
                WatchRow row;
                row.time = t0.addSecs(i);
                row.module = QStringLiteral("K2-B");
                row.station = 2;
                if (i != 2) {
                    for (int c = 0; c < 20; ++c)
                        if (i != 1 || c != 3)
                            row.values[c] = qint16(200 + c);
                } else {
                    row.error = client::Error(client::ErrorKind::Timeout);
                }
                file.write(CsvLine(row).toUtf8() + '\n');
            }
        }
        QVERIFY(!ReadWatchCsv(csv).ok()); // too large to hold whole
        FakeDialogs told;
        Dialogs d = told.make();
        d.askText = [&](QWidget *, const QString &, const QString &) {
            return std::optional<QString>(QStringLiteral("K2-B"));
        };
        WatchWindow w(nullptr, d);
        QVERIFY(w.openCsv(csv).ok());
        QVERIFY(told.told.isEmpty());
        QCOMPARE(w.data().size(), 3);
        QCOMPARE(w.data().time(0), t0.toMSecsSinceEpoch());
        QCOMPARE(w.data().value(0, 0), std::optional<qint16>(200));
        QVERIFY(w.data().answered(1));
        QVERIFY(w.data().failed(3, 1)); // the sensor failed
        QCOMPARE(w.data().value(4, 1), std::optional<qint16>(204));
        QVERIFY(!w.data().answered(2)); // no answer
        QVERIFY(!w.data().failed(0, 2));
        QCOMPARE(w.moduleInfo().station, std::optional<int>(2));
    }

    // The PNG stands alone: a title above the chart (module, station, hardware id,
    // time range, °C) and a legend below it of the channels shown, in their colours.
    void pngStandsAlone()
    {
        QTemporaryDir dir;
        const QString csv = dir.filePath("cabinet.csv");
        QVERIFY(writeModuleRecording(csv, QStringLiteral("COM7, 19200 bit/s 8E1"), 600));
        FakeDialogs told;
        WatchWindow w(nullptr, told.make());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.openCsv(csv).ok());
        QCOMPARE(w.moduleInfo().station, std::optional<int>(5));
        w.setChannelShown(4, false);
        QTest::qWait(50);

        const QStringList title
                = TrendTitle(w.moduleInfo(), w.chartView().rangeStart(), w.chartView().rangeEnd());
        QCOMPARE(title.size(), 2);
        QVERIFY2(title[0].contains("TQM2410") && title[0].contains("站地址 5")
                         && title[0].contains("硬件编号 48879 (0xBEEF)"),
                 qPrintable(title[0]));
        const QRegularExpression range("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d 至 "
                                       ".*\\d\\d:\\d\\d:\\d\\d UTC[+-]\\d\\d:\\d\\d.*°C");
        QVERIFY2(range.match(title[1]).hasMatch(), qPrintable(title[1]));

        const QString path = dir.filePath("chart.png");
        QVERIFY(w.exportPng(path));
        const QImage image = QImage(path).convertToFormat(QImage::Format_RGB32);
        const QImage chart = w.chartView().grab().toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY(image.width() > chart.width() && image.height() > chart.height());
        // Where the chart sits in the image: a title above it, the legend below.
        const int x = (image.width() - chart.width()) / 2;
        int top = -1;
        for (int y = 0; y + chart.height() <= image.height() && top < 0; ++y)
            if (image.copy(x, y, chart.width(), chart.height()) == chart)
                top = y;
        QVERIFY(top > 20);
        const auto coloursIn = [&](int y0, int y1) {
            QSet<QRgb> colours;
            for (int y = y0; y < y1; ++y)
                for (int xx = 0; xx < image.width(); ++xx)
                    colours << (image.pixel(xx, y) & 0xFFFFFF);
            return colours;
        };
        QVERIFY(coloursIn(0, top).contains(0x000000)); // the title's text
        const QSet<QRgb> legend = coloursIn(top + chart.height(), image.height());
        for (int c = 0; c < 20; ++c)
            QVERIFY2(legend.contains(TrendView::channelColour(c).rgb() & 0xFFFFFF) == (c != 4),
                     qPrintable(QString("CH%1").arg(c + 1)));

        QVERIFY(!w.exportPng(dir.filePath("no/such/dir/chart.png")));
        QCOMPARE(told.told.size(), 1);
    }

    // A chart narrower than its words: the image is as wide as its title and its
    // legend of ten columns need, the chart in the middle of it.
    void pngOfANarrowChartKeepsItsWords()
    {
        QTemporaryDir dir;
        const QString csv = dir.filePath("narrow.csv");
        QVERIFY(writeModuleRecording(
                csv,
                QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3D9Q-if00-port0, "
                               "19200 bit/s 8E1"),
                60));
        FakeDialogs told;
        WatchWindow w(nullptr, told.make());
        w.resize(400, 500);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.openCsv(csv).ok());
        QTest::qWait(50);
        const QImage image = w.exportImage().convertToFormat(QImage::Format_RGB32);
        const QImage chart = w.chartView().grab().toImage().convertToFormat(QImage::Format_RGB32);
        QFont bold = w.chartView().font();
        bold.setBold(true);
        bold.setPointSizeF(bold.pointSizeF() * 1.2);
        const QStringList title
                = TrendTitle(w.moduleInfo(), w.chartView().rangeStart(), w.chartView().rangeEnd());
        const int titleWidth = QFontMetrics(bold).horizontalAdvance(title[0]);
        QVERIFY2(titleWidth > chart.width(), "the title is not longer than the chart");
        QVERIFY(image.width() >= titleWidth);
        const int legendWidth = 10 * QFontMetrics(w.chartView().font()).horizontalAdvance("CH20");
        QVERIFY(image.width() >= legendWidth);
        const int x = (image.width() - chart.width()) / 2;
        bool found = false;
        for (int y = 0; y + chart.height() <= image.height() && !found; ++y)
            found = image.copy(x, y, chart.width(), chart.height()) == chart;
        QVERIFY(found);
    }

    // The legend shows all 20 channels as the window opens, and scrolls to each in
    // a lower window.
    void legendReachesEveryChannel_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("as it opens") << QSize();
        QTest::newRow("low") << QSize(1000, 420);
        QTest::newRow("high") << QSize(1400, 1000);
    }

    void legendReachesEveryChannel()
    {
        QFETCH(QSize, size);
        FakeDialogs told;
        WatchWindow w(nullptr, told.make());
        if (size.isValid())
            w.resize(size);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTableWidget *table = legend(w);
        QCOMPARE(table->rowCount(), 20);
        // As it opens, all 20 at once.
        if (!size.isValid())
            QVERIFY(table->viewport()->rect().contains(table->visualItemRect(table->item(19, 0))));
        for (int row : { 0, 19 }) {
            table->scrollToItem(table->item(row, 0));
            QApplication::processEvents();
            const QRect cell = table->visualItemRect(table->item(row, 0));
            QVERIFY2(table->viewport()->rect().contains(cell),
                     qPrintable(QString("CH%1 at %2,%3 %4x%5 in a viewport %6 high")
                                        .arg(row + 1)
                                        .arg(cell.x())
                                        .arg(cell.y())
                                        .arg(cell.width())
                                        .arg(cell.height())
                                        .arg(table->viewport()->height())));
        }
    }

    // A module that stops answering: "no answer" in words, timeout rows, misses
    // counted, and the polls go on until it answers again.
    void silentModule()
    {
        SimProcess sim(simArgs());
        QVERIFY(sim.started());
        QTemporaryDir dir;
        FakeDialogs told;
        WatchWindow w(nullptr, told.make());
        aim(w, sim.link());
        const QString csv = dir.filePath("silent.csv");
        QVERIFY(w.startRecording(csv).ok());
        w.start();
        QVERIFY(waitStatus(w, "ok"));
        QVERIFY(sim.command("silent on").startsWith("ok"));
        QVERIFY(waitStatus(w, "timeout"));
        QCOMPARE(w.lastError().kind, ErrorKind::Timeout);
        QVERIFY(w.lastPollText().contains(w.lastError().message()));
        QVERIFY(w.misses() >= 1);
        const QString counts = w.findChild<QLabel *>("pollCounts")->text();
        QVERIFY2(counts.contains(QString::number(w.misses())), qPrintable(counts));
        QVERIFY(sim.command("silent off").startsWith("ok"));
        QVERIFY(waitStatus(w, "ok"));
        QVERIFY(w.polling());
        w.stop();
        w.stopRecording();

        const Result<WatchFile> file = ReadWatchCsv(csv);
        QVERIFY(file.ok());
        QCOMPARE(file.value.rows.size(), w.polls());
        int timeouts = 0;
        for (const WatchRow &row : file.value.rows) {
            if (row.status() == "timeout") {
                ++timeouts;
                for (const auto &cell : row.values)
                    QVERIFY(!cell);
            }
        }
        QCOMPARE(timeouts, w.misses());
        QCOMPARE(file.value.rows.last().status(), "ok");
    }

    // The frequent actions from the keyboard: F5 polls, Ctrl+R records (and
    // stops), Shift+F5 stops.
    void keys()
    {
        SimProcess sim(simArgs());
        QVERIFY(sim.started());
        QTemporaryDir dir;
        FakeDialogs told;
        told.savePath = dir.filePath("keys.csv");
        WatchWindow w(nullptr, told.make());
        aim(w, sim.link());
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_F5);
        QVERIFY(w.polling());
        QTest::keyClick(&w, Qt::Key_R, Qt::ControlModifier);
        QVERIFY(w.recording());
        QTest::keyClick(&w, Qt::Key_R, Qt::ControlModifier);
        QVERIFY(!w.recording());
        QTest::keyClick(&w, Qt::Key_F5, Qt::ShiftModifier);
        QVERIFY(!w.polling());
        QVERIFY(w.findChild<QPushButton *>("start")->toolTip().contains("F5"));
    }

    // The module's line goes away (the simulator killed) and comes back at the
    // same path: the window opens it again and polls on.
    void portComesBack()
    {
        QTemporaryDir dir;
        const QString link = dir.filePath("tty");
        auto sim = std::make_unique<SimProcess>(simArgs({ "--link", link }));
        QVERIFY(sim->started());
        FakeDialogs told;
        WatchWindow w(nullptr, told.make());
        aim(w, link);
        w.start();
        QVERIFY(waitStatus(w, "ok"));
        ::kill(pid_t(sim->pid()), SIGKILL);
        sim->waitForExit();
        QFile::remove(link); // what the killed simulator could not remove
        QVERIFY(waitPolls(w, 3));
        QVERIFY(w.lastError().kind != ErrorKind::None);
        QVERIFY(!w.client().isOpen());
        sim = std::make_unique<SimProcess>(simArgs({ "--link", link }));
        QVERIFY(sim->started());
        QVERIFY(waitStatus(w, "ok"));
        QVERIFY(w.client().isOpen());
        QVERIFY(w.polling());
    }

    // A path that cannot be written: said, and nothing records; a file that fails
    // in the middle (the file size limit) stops the recording while polling and
    // the chart go on.
    void recordingThatCannotBeWritten()
    {
        SimProcess sim(simArgs());
        QVERIFY(sim.started());
        QTemporaryDir dir;
        FakeDialogs told;
        WatchWindow w(nullptr, told.make());
        aim(w, sim.link());
        QVERIFY(!w.startRecording(dir.path()).ok());
        QVERIFY(!w.recording());
        QCOMPARE(told.told.size(), 1);
        QVERIFY(!w.startRecording("/dev/full").ok());
        QCOMPARE(told.told.size(), 2);

        const QString csv = dir.filePath("limited.csv");
        QVERIFY(w.startRecording(csv).ok());
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old {};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit limited = old;
        limited.rlim_cur = rlim_t(QFileInfo(csv).size() + 300); // about two rows
        setrlimit(RLIMIT_FSIZE, &limited);
        QSignalSpy stopped(&w, &WatchWindow::recordingStopped);
        w.start();
        const bool stoppedInTime = stopped.wait(20000);
        setrlimit(RLIMIT_FSIZE, &old);
        QVERIFY(stoppedInTime);
        QVERIFY(!w.recording());
        QCOMPARE(told.told.size(), 3);
        const int polled = w.polls();
        QVERIFY(waitPolls(w, 2));
        QVERIFY(w.polling());
        QCOMPARE(w.data().size(), polled + 2);
        const Result<WatchFile> file = ReadWatchCsv(csv);
        QVERIFY(file.ok());
        QVERIFY(file.value.rows.size() < w.polls());
        w.stop();
    }

    // A FIFO, a folder or a device as the recording: refused at once with a
    // message, the node as it was; nothing blocks on it.
    void recordingToWhatIsNotAFile_data()
    {
        QTest::addColumn<int>("kind"); // HostileKind, or -1 for a device node
        QTest::newRow("a FIFO") << int(HostileKind::Fifo);
        QTest::newRow("a folder") << int(HostileKind::Directory);
        QTest::newRow("a device") << -1;
    }

    void recordingToWhatIsNotAFile()
    {
        QFETCH(int, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath("rec.csv");
        if (kind < 0) {
            if (!MakeNullDevice(path))
                QSKIP("cannot make a device node here (not root?)");
        } else {
            QVERIFY(MakeHostile(HostileKind(kind), path));
        }
        const QString before = NodeKind(path);
        std::unique_ptr<FifoWatch> fifo;
        if (kind == int(HostileKind::Fifo))
            fifo = std::make_unique<FifoWatch>(path);
        FakeDialogs told;
        WatchWindow w(nullptr, told.make());
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!w.startRecording(path).ok());
        QVERIFY(clock.elapsed() < 2000);
        QVERIFY(!w.recording());
        QCOMPARE(told.told.size(), 1);
        QVERIFY2(told.told[0].contains(path), qPrintable(told.told[0]));
        QCOMPARE(NodeKind(path), before);
        if (fifo)
            QVERIFY(!fifo->opened());
    }

    // A full disk under an earlier recording: the row that does not fit stops
    // the recording with the system's reason; the file is as it was.
    void recordingOnAFullDisk()
    {
        SmallDisk disk;
        if (!disk.skipReason().isEmpty())
            QSKIP(qPrintable(disk.skipReason()));
        const QString csv = disk.filePath("rec.csv");
        {
            WatchRecorder recorder;
            QVERIFY(recorder.open(csv).ok());
            WatchRow row;
            row.time = QDateTime::currentDateTime().addSecs(-60);
            QVERIFY(recorder.append(row).ok());
        }
        // Empty lines (which readers skip) fill the file's last page.
        {
            QFile f(csv);
            QVERIFY(f.open(QIODevice::Append));
            f.write(QByteArray(4096 - f.size() % 4096, '\n'));
        }
        QVERIFY(disk.fill());
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray earlier = f.readAll();
        f.close();

        SimProcess sim(simArgs());
        QVERIFY(sim.started());
        FakeDialogs told;
        WatchWindow w(nullptr, told.make());
        aim(w, sim.link());
        // Refused at the start (the lines naming the module do not fit) or at the
        // first row: either way said, and nothing of it in the file.
        QSignalSpy stopped(&w, &WatchWindow::recordingStopped);
        const bool started = w.startRecording(csv).ok();
        w.start();
        if (started)
            QVERIFY(stopped.wait(20000));
        QVERIFY(!w.recording());
        QCOMPARE(told.told.size(), 1);
        QVERIFY2(told.told[0].contains(csv) && told.told[0].contains("No space left on device"),
                 qPrintable(told.told[0]));
        QVERIFY(waitPolls(w, 2)); // polling goes on
        w.stop();
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), earlier);
    }

    void intervalBounds_data()
    {
        QTest::addColumn<double>("asked");
        QTest::addColumn<double>("kept");
        QTest::newRow("below 0.2 s") << 0.05 << 0.2;
        QTest::newRow("0.2 s") << 0.2 << 0.2;
        QTest::newRow("1 s") << 1.0 << 1.0;
        QTest::newRow("an hour") << 3600.0 << 3600.0;
        QTest::newRow("beyond an hour") << 7200.0 << 3600.0;
    }

    void intervalBounds()
    {
        QFETCH(double, asked);
        QFETCH(double, kept);
        FakeDialogs told;
        WatchWindow w(nullptr, told.make());
        w.setInterval(asked);
        QCOMPARE(w.interval(), kept);
    }

    // Two markers: the time between them and each shown channel's value at both.
    void markers()
    {
        QTemporaryDir dir;
        const QString csv = dir.filePath("known.csv");
        {
            WatchRecorder recorder;
            QVERIFY(recorder.open(csv).ok());
            const QDateTime t0 = QDateTime::currentDateTime().addSecs(-60);
            for (int i = 0; i < 10; ++i) {
                WatchRow row;
                row.time = t0.addMSecs(i * 1000);
                for (int c = 0; c < 20; ++c)
                    row.values[std::size_t(c)] = qint16(200 + 10 * i + c);
                QVERIFY(recorder.append(row).ok());
            }
        }
        FakeDialogs told;
        WatchWindow w(nullptr, told.make());
        QVERIFY(w.openCsv(csv).ok());
        w.chartView().setMarker(0, w.data().time(2));
        w.chartView().setMarker(1, w.data().time(7) + 100); // nearest: poll 7
        QVERIFY2(w.markerText().contains("5.1"), qPrintable(w.markerText()));
        QTableWidget *table = legend(w);
        QCOMPARE(table->item(0, 4)->text(), "22.0"); // 200 + 20 tenths
        QCOMPARE(table->item(0, 5)->text(), "27.0");
        QCOMPARE(table->item(19, 5)->text(), "28.9");
        QCOMPARE(table->item(19, 2)->text(), "21.9"); // lowest
        QCOMPARE(table->item(19, 3)->text(), "30.9"); // highest
    }

    // A marker where no poll lies within half an interval of it (before the first
    // poll, after the last, in a gap of the recording) shows no values.
    void markerWithoutAPoll_data()
    {
        QTest::addColumn<int>("offsetMs"); // from poll 0 (polls at 0, 1, 2 s, then 10, 11 s)
        QTest::addColumn<bool>("onAPoll");
        QTest::addColumn<QString>("value"); // CH1 in the legend's A column
        QTest::newRow("before the first poll") << -5000 << false << "";
        QTest::newRow("just before the first poll") << -400 << true << "20.0";
        QTest::newRow("in the gap") << 6000 << false << "";
        QTest::newRow("near a poll after the gap") << 10300 << true << "20.3";
        QTest::newRow("after the last poll") << 30000 << false << "";
    }

    void markerWithoutAPoll()
    {
        QFETCH(int, offsetMs);
        QFETCH(bool, onAPoll);
        QFETCH(QString, value);
        QTemporaryDir dir;
        const QString csv = dir.filePath("gap.csv");
        const QDateTime t0 = QDateTime::currentDateTime().addSecs(-120);
        {
            WatchRecorder recorder;
            QVERIFY(recorder.open(csv).ok());
            int k = 0;
            for (int s : { 0, 1, 2, 10, 11 }) {
                WatchRow row;
                row.time = t0.addSecs(s);
                row.values[0] = qint16(200 + k++);
                QVERIFY(recorder.append(row).ok());
            }
        }
        FakeDialogs told;
        WatchWindow w(nullptr, told.make());
        QVERIFY(w.openCsv(csv).ok());
        w.chartView().setMarker(0, w.data().time(0) + offsetMs);
        QCOMPARE(legend(w)->item(0, 4)->text(), value);
        QCOMPARE(w.markerText().contains(QStringLiteral("此处无轮询")), !onAPoll);
    }

    // A recording opened while the window polls and records: it opens in a window
    // of its own; the polls and the rows go on, and the status bar still names
    // the file being recorded.
    void openingACsvWhileRecording()
    {
        QTemporaryDir dir;
        const QString earlier = dir.filePath("earlier.csv");
        {
            WatchRecorder recorder;
            QVERIFY(recorder.open(earlier).ok());
            for (int i = 0; i < 4; ++i) {
                WatchRow row;
                row.time = QDateTime::currentDateTime().addSecs(-100 + i);
                QVERIFY(recorder.append(row).ok());
            }
        }
        SimProcess sim(simArgs());
        QVERIFY(sim.started());
        FakeDialogs told;
        WatchWindow w(nullptr, told.make());
        aim(w, sim.link());
        QVERIFY(w.startRecording(dir.filePath("rec2.csv")).ok());
        w.start();
        QVERIFY(waitPolls(w, 3));
        const int held = w.data().size();
        const qint64 rows = w.recorder().rowsWritten();

        QVERIFY(w.openCsv(earlier).ok());
        QVERIFY(w.polling());
        QVERIFY(w.recording());
        QCOMPARE(w.fileViews().size(), 1);
        WatchWindow *view = w.fileViews().first();
        QCOMPARE(view->data().size(), 4);
        QVERIFY(!view->polling());
        QVERIFY(!view->findChild<QPushButton *>("start")->isEnabled());

        QVERIFY(waitPolls(w, 3));
        QVERIFY(w.data().size() >= held + 3); // the live history is all there
        QVERIFY(w.recorder().rowsWritten() >= rows + 3);
        QVERIFY(w.findChild<QLabel *>("recordStatus")->text().contains("rec2.csv"));
        QVERIFY(told.told.isEmpty());
        // No hole in the recording: the rows come at the interval throughout.
        w.stop();
        w.stopRecording();
        const Result<WatchFile> file = ReadWatchCsv(dir.filePath("rec2.csv"));
        QVERIFY(file.ok());
        for (int i = 1; i < file.value.rows.size(); ++i)
            QVERIFY2(file.value.rows[i - 1].time.msecsTo(file.value.rows[i].time) < 2000,
                     qPrintable(file.value.rows[i].time.toString(Qt::ISODateWithMs)));
    }

    void hidingAChannel()
    {
        FakeDialogs told;
        WatchWindow w(nullptr, told.make());
        QVERIFY(w.chartView().channelShown(4));
        legend(w)->item(4, 0)->setCheckState(Qt::Unchecked);
        QVERIFY(!w.chartView().channelShown(4));
        w.setChannelShown(4, true);
        QVERIFY(w.chartView().channelShown(4));
    }

    // Opening in the watch window closes the main window's port (its 打开 and
    // 关闭 follow); opening in the main window stops the watch window's polls.
    // The watch window takes the main window's fields when it opens.
    void portOwnershipWithTheMainWindow()
    {
        SimProcess sim(simArgs());
        QVERIFY(sim.started());
        QTemporaryDir absent;
        mapOnlyPort(1, sim.link(), absent.path());
        FakePComm lib;
        lib.openablePorts = { 1 };
        frmMain main(lib, [](const QString &, QMessageBox::Icon, const QString &) {});
        main.show();
        auto *open = main.findChild<QPushButton *>("cmdOpenPort");
        auto *close = main.findChild<QPushButton *>("cmdClosePort");
        main.findChild<QComboBox *>("Combt")->setCurrentText("9600");
        main.findChild<QLineEdit *>("Slaveaddr")->setText("1");
        open->click();
        QVERIFY(main.comm()->PortOpen());

        FakeDialogs told;
        WatchWindow w(&main, told.make());
        const LineSettings taken = w.settings();
        QCOMPARE(taken.port, "COM1");
        QCOMPARE(taken.baud, 9600);
        QCOMPARE(taken.parity, Parity::None);
        QCOMPARE(taken.stopBits, 1);
        QCOMPARE(taken.address, 1);
        w.setInterval(0.2);
        w.start();
        QVERIFY(waitStatus(w, "ok"));
        QVERIFY(!main.comm()->PortOpen());
        QVERIFY(open->isEnabled());
        QVERIFY(!close->isEnabled());
        QVERIFY(main.monitorText().contains("COM1"));
        QCOMPARE(PortOwnership::OwnerOf(sim.link()), &w.client());

        open->click();
        QVERIFY(main.comm()->PortOpen());
        QVERIFY(!open->isEnabled());
        QVERIFY(close->isEnabled());
        QTRY_VERIFY(!w.polling());
        // Polls that were due meanwhile never took the port back.
        QTest::qWait(500);
        QVERIFY(main.comm()->PortOpen());
        QVERIFY(!w.client().isOpen());
        QCOMPARE(PortOwnership::OwnerOf(sim.link()), &main);
        QVERIFY(!w.lastPollText().isEmpty());
        // And back: the watch window starts again, the main window closes.
        w.start();
        QVERIFY(waitStatus(w, "ok"));
        QVERIFY(!main.comm()->PortOpen());
        w.stop();
        QCOMPARE(PortOwnership::OwnerOf(sim.link()), nullptr);
    }

    // The main window claims the port only once it has opened it: 打开 at a rate
    // the PC cannot set leaves the watch window polling; 打开 that opens takes
    // the port (the real serial layer, first finding the device busy).
    void failedOpenLeavesTheWatchWindowPolling()
    {
        SimProcess sim(simArgs());
        QVERIFY(sim.started());
        QTemporaryDir absent;
        mapOnlyPort(1, sim.link(), absent.path());
        QtSerialBackend lib;
        frmMain main(lib, [](const QString &, QMessageBox::Icon, const QString &) {});
        main.show();
        auto *open = main.findChild<QPushButton *>("cmdOpenPort");
        auto *rates = main.findChild<QComboBox *>("Combt");
        rates->setCurrentText("9600");
        main.findChild<QLineEdit *>("Slaveaddr")->setText("1");
        FakeDialogs told;
        WatchWindow w(&main, told.make());
        w.setInterval(0.2);
        w.start();
        QVERIFY(waitStatus(w, "ok"));

        rates->setCurrentText("43000");
        QCOMPARE(rates->currentText(), QStringLiteral("43000"));
        open->click();
        QVERIFY(!main.comm()->PortOpen());
        QVERIFY(w.polling());
        QVERIFY(w.client().isOpen());
        QCOMPARE(PortOwnership::OwnerOf(sim.link()), &w.client());
        QVERIFY(waitStatus(w, "ok"));

        rates->setCurrentText("9600");
        open->click();
        QVERIFY(main.comm()->PortOpen());
        QTRY_VERIFY(!w.polling());
        QCOMPARE(PortOwnership::OwnerOf(sim.link()), &main);
    }

    // The record button asks for a file; with a new file each hour the start
    // time is in its name, which the status bar shows.
    // Each entry of the rotation list records with its own rotation.
    void rotationEntries_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<int>("rotation");
        QTest::newRow("one file") << 0 << int(client::Rotation::None);
        QTest::newRow("hourly") << 1 << int(client::Rotation::Hourly);
        QTest::newRow("daily") << 2 << int(client::Rotation::Daily);
    }

    void rotationEntries()
    {
        QFETCH(int, entry);
        QFETCH(int, rotation);
        QTemporaryDir dir;
        FakeDialogs told;
        Dialogs dialogs = told.make();
        dialogs.saveFile = [&](QWidget *, const QString &, const QString &, const QString &) {
            return dir.filePath("cabinet.csv");
        };
        WatchWindow w(nullptr, dialogs);
        w.findChild<QComboBox *>("rotation")->setCurrentIndex(entry);
        w.findChild<QPushButton *>("record")->click();
        QVERIFY(w.recording());
        QCOMPARE(int(w.recorder().rotation()), rotation);
        w.findChild<QPushButton *>("record")->click();
        QVERIFY(!w.recording());
    }

    void recordButtonWithRotation()
    {
        QTemporaryDir dir;
        FakeDialogs told;
        Dialogs dialogs = told.make();
        QString proposed;
        dialogs.saveFile
                = [&](QWidget *, const QString &, const QString &filter, const QString &name) {
                      [&] { QVERIFY(filter.contains("*.csv")); }();
                      proposed = name;
                      return dir.filePath("cabinet.csv");
                  };
        WatchWindow w(nullptr, dialogs);
        w.findChild<QComboBox *>("rotation")->setCurrentIndex(1); // hourly
        auto *record = w.findChild<QPushButton *>("record");
        const QDateTime before = QDateTime::currentDateTime();
        record->click();
        QVERIFY(w.recording());
        const QString name = QFileInfo(w.recorder().currentPath()).fileName();
        const QRegularExpression stamped(QStringLiteral("^cabinet-(\\d{8}-\\d{4})\\.csv$"));
        const QRegularExpressionMatch m = stamped.match(name);
        QVERIFY2(m.hasMatch(), qPrintable(name));
        const QDateTime start
                = QDateTime::fromString(m.captured(1), QStringLiteral("yyyyMMdd-HHmm"));
        QVERIFY(std::abs(start.secsTo(before)) < 120);
        QVERIFY(w.findChild<QLabel *>("recordStatus")->text().contains(name));
        QVERIFY(!w.findChild<QComboBox *>("rotation")->isEnabled());
        record->click();
        QVERIFY(!w.recording());
        QVERIFY(told.told.isEmpty());
        // The dialog proposed the station and the date.
        QVERIFY2(proposed.contains("station1-" + before.toString("yyyyMMdd"))
                         && proposed.endsWith(".csv"),
                 qPrintable(proposed));
    }

    // The menu entry opens one window, first with the main window's fields,
    // later with the settings it last polled with; closing the main window
    // closes it, its recording closed.
    void menuEntryAndClosing()
    {
        QTemporaryDir dir;
        FakePComm lib;
        QPointer<WatchWindow> alive;
        {
            frmMain main(lib, [](const QString &, QMessageBox::Icon, const QString &) {});
            Dialogs quiet;
            quiet.tell = [](QWidget *, const QString &, QMessageBox::Icon) {};
            auto *tools = new CommissionTools(&main, quiet);
            QAction *entry = tools->actions().at(0);
            QCOMPARE(entry->objectName(), "actionWatch");
            main.addToolsActions(tools->actions());
            main.show();
            main.findChild<QComboBox *>("Combt")->setCurrentText("19200");
            entry->trigger();
            const auto windows = [] {
                QList<WatchWindow *> found;
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *watch = qobject_cast<WatchWindow *>(w); watch && watch->isVisible())
                        found << watch;
                return found;
            };
            QCOMPARE(windows().size(), 1);
            WatchWindow *watch = windows().first();
            QCOMPARE(tools->watchWindow(), watch);
            QCOMPARE(watch->settings().baud, 19200);
            entry->trigger();
            QCOMPARE(windows().size(), 1);
            QVERIFY(watch->startRecording(dir.filePath("r.csv")).ok());
            alive = watch;
            // What it polls with is kept for the next window.
            client::LineSettings used = watch->settings();
            used.port = "COM9";
            used.baud = 38400;
            used.address = 17;
            watch->setSettings(used);
            watch->start();
            watch->stop();
            main.close();
            QTRY_VERIFY(!alive || !alive->isVisible());
            if (alive)
                QVERIFY(!alive->recording());
        }
        // It went with the main window.
        QVERIFY(!alive);
        WatchWindow next(nullptr, Dialogs {});
        QCOMPARE(next.settings().port, "COM9");
        QCOMPARE(next.settings().baud, 38400);
        QCOMPARE(next.settings().address, 17);
    }

    // Built in English, with polls and a failed sensor shown: no Chinese text.
    void builtInEnglish()
    {
        QVERIFY(InstallTranslations(Language::English) > 0);
        SimProcess sim(simArgs({ "--failed-channel", "2" }));
        QVERIFY(sim.started());
        FakeDialogs told;
        WatchWindow w(nullptr, told.make());
        aim(w, sim.link());
        w.start();
        QVERIFY(waitPolls(w, 2));
        w.stop();
        w.chartView().setMarker(0, w.data().time(0));
        w.chartView().setMarker(1, w.data().time(1));
        QStringList found = chineseTexts(&w);
        found << (hasCjk(w.lastPollText()) ? w.lastPollText() : QString());
        found.removeAll(QString());
        InstallTranslations(Language::Chinese);
        QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
        QCOMPARE(legend(w)->item(1, 1)->text(), "Error");
    }

    // Every window of the tool built in English, reached as the user reaches
    // them: the main window with the entries of the others in its menu, the
    // about box, the watch window, the bus scan, module and line windows.
    void everyWindowBuiltInEnglish()
    {
        QVERIFY(InstallTranslations(Language::English) > 0);
        FakePComm lib;
        frmMain main(lib, [](const QString &, QMessageBox::Icon, const QString &) {});
        Dialogs quiet;
        quiet.tell = [](QWidget *, const QString &, QMessageBox::Icon) {};
        CommissionTools commission(&main, quiet);
        main.addToolsActions(commission.actions());
        main.show();
        std::unique_ptr<QDialog> about(main.menu().makeAboutDialog());
        QStringList found;
        for (QWidget *window : std::initializer_list<QWidget *> {
                     &main, about.get(), commission.watchWindow(), commission.scanWindow(),
                     commission.moduleWindow(), commission.lineWindow(),
                     commission.newLineWindow() }) {
            QVERIFY(window);
            found << chineseTexts(window);
        }
        InstallTranslations(Language::Chinese);
        QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
        // Each tools entry was walked.
        QCOMPARE(main.menu().toolsMenu()->actions().size() - 1, 6); // one separator
    }

    // A link typed into the port field: the window polls a module behind a
    // gateway or a device server on 127.0.0.1, and a connection that drops is
    // reopened as a port that comes back.
    void networkLinkInThePortField_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("Modbus TCP") << "--tcp";
        QTest::newRow("RTU over TCP") << "--rtu-tcp";
    }

    void networkLinkInThePortField()
    {
        QFETCH(QString, mode);
        SimProcess sim(simArgs({ mode, "0", "--stations", "4" }));
        QVERIFY2(sim.started(), sim.standardError().constData());
        FakeDialogs told;
        WatchWindow w(nullptr, told.make());
        w.findChild<QComboBox *>("port")->setCurrentText(sim.device());
        w.findChild<QSpinBox *>("address")->setValue(4);
        w.setInterval(0.2);
        w.start();
        QVERIFY(waitStatus(w, "ok"));
        QCOMPARE(w.client().settings().port, sim.device());
        QTemporaryDir dir;
        const QString csv = dir.filePath("link.csv");
        QVERIFY(w.startRecording(csv, Rotation::None).ok());
        QSignalSpy lost(&w.client(), &ModuleClient::portLost);
        QCOMPARE(sim.command("drop"), QString("ok drop"));
        QVERIFY(lost.wait(10000));
        QCOMPARE(lost.first().at(0).value<Error>().kind, ErrorKind::ConnectionLost);
        // The status line said so; the next poll opens the link again.
        QVERIFY2(w.lastPollText().contains("connection", Qt::CaseInsensitive)
                         || w.lastPollText().contains(QString::fromUtf8("连接")),
                 qPrintable(w.lastPollText()));
        QVERIFY(waitStatus(w, "ok"));
        QVERIFY(w.client().isOpen());
        QVERIFY(w.polling());
        QVERIFY(waitStatus(w, "ok"));
        w.stopRecording();
        QVERIFY2(told.told.isEmpty(), qPrintable(told.told.join('\n')));
        // The recording names the link as a link, once: the drop and the reopen
        // changed nothing about the module.
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray content = f.readAll();
        const QByteArray linkLine = "# link: " + sim.device().toUtf8()
                + (mode == "--tcp" ? ", Modbus TCP\n" : ", RTU over TCP at 9600 bit/s 8N1\n");
        QVERIFY2(content.startsWith("# station: 4\n# hardware id: "), content.constData());
        QCOMPARE(content.count(linkLine), 1);
        QCOMPARE(content.count("# "), 3);
        QVERIFY(!content.contains("# port:"));
        const Result<WatchFile> file = ReadWatchCsv(csv);
        QVERIFY(file.ok());
        QCOMPARE(file.value.info.port, QString::fromUtf8(linkLine.mid(8).trimmed()));
        QVERIFY2(file.value.rows.size() >= 2, content.constData());
    }

    // A link whose connection hangs (a gateway slow to accept): each poll says
    // so once, in a link's words, and the next poll tries again, also when the
    // interval is the connection's timeout; 停止 and closing the window while it
    // connects are safe.
    void hangingLinkTriedAgain_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<double>("interval");
        QTest::addColumn<int>("polls");
        // Modbus TCP waits 1 s for a connection, as long as the interval.
        QTest::newRow("tcp at 1 s") << "tcp" << 1.0 << 2;
        QTest::newRow("rtu+tcp at 0.2 s") << "rtu+tcp" << 0.2 << 3;
    }

    void hangingLinkTriedAgain()
    {
        QFETCH(QString, scheme);
        QFETCH(double, interval);
        QFETCH(int, polls);
        HangingListener hanging;
        QVERIFY(hanging.ready());
        const QString link = hanging.link(scheme);
        FakeDialogs told;
        {
            WatchWindow w(nullptr, told.make());
            w.findChild<QComboBox *>("port")->setCurrentText(link);
            w.setInterval(interval);
            w.start();
            QVERIFY(waitPolls(w, polls, int(interval * 1000) * (2 * polls + 2) + 2000));
            QVERIFY(w.polling());
            const QString text = w.lastPollText();
            QVERIFY2(text.count(link) == 1, qPrintable(text));
            QVERIFY2(!text.contains(QString::fromUtf8("串口")), qPrintable(text));
            // 停止 while it connects.
            w.stop();
            w.start();
            QTest::qWait(50);
            w.stop();
            QVERIFY(!w.client().isOpen());
            w.start();
            QTest::qWait(50);
            // The window closes while it connects.
        }
        QTest::qWait(100);
        QVERIFY2(told.told.isEmpty(), qPrintable(told.told.join('\n')));
    }

    // A gateway that is not there yet: refused at each poll, then its module
    // answers and the window knows it by its hardware id.
    void linkThatComesLaterIsKnownByItsId()
    {
        quint16 port = 0;
        {
            QTcpServer s;
            QVERIFY(s.listen(QHostAddress::LocalHost, 0));
            port = s.serverPort();
        }
        FakeDialogs told;
        WatchWindow w(nullptr, told.make());
        w.findChild<QComboBox *>("port")->setCurrentText(
                QStringLiteral("tcp://127.0.0.1:%1").arg(port));
        w.setInterval(0.2);
        w.start();
        QVERIFY(waitStatus(w, "connection refused"));
        SimProcess sim(simArgs(
                { "--tcp", QStringLiteral("127.0.0.1:%1").arg(port), "--hardware-id", "4660" }));
        QVERIFY2(sim.started(), sim.standardError().constData());
        QVERIFY(waitStatus(w, "ok"));
        QTRY_COMPARE_WITH_TIMEOUT(w.moduleInfo().hardwareId, std::optional<quint16>(4660), 5000);
        QVERIFY2(told.told.isEmpty(), qPrintable(told.told.join('\n')));
    }
};

int main(int argc, char **argv)
{
    ScopedConfigHome config;
    if (!config.isValid())
        return 1;
    QApplication app(argc, argv);
    tst_Watch t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_watch.moc"
