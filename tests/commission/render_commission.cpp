// Renders the commissioning windows and the tool's dialogs to PNGs for a look:
// `render_commission PREFIX [en]` writes PREFIX-module.png (after a read of a
// simulated module and an offset written), PREFIX-scan.png (a scan of six
// modules, two of them at one address, one answering late), PREFIX-restore.png
// (the restore's question), PREFIX-line.png (a line polled), PREFIX-about.png,
// the real message boxes, question, text question and file dialogs
// (PREFIX-tell.png, -confirm.png, -ask.png, -open.png, -folder.png, -save.png),
// the line window's channel editor (PREFIX-channel.png), a text
// field's menu (PREFIX-menu.png), and the module's report (PREFIX-report.pdf).
// Each line of stdout gives a window's size beside the screen's available area
// (run with QT_SCALE_FACTOR=1.5 or 2, under xvfb-run, to see a window fit a
// small screen).
#include "SimHarness.h"
#include "TestApp.h"
#include "client/line/LineFile.h"
#include "serial/PortMap.h"
#include "ui/Fonts.h"
#include "ui/Language.h"
#include "ui/MainMenu.h"
#include "windows/line/LineWindow.h"
#include "windows/line/LineWindowTrend.h"
#include "windows/module/ModuleWindow.h"
#include "windows/scan/ScanWindow.h"
#include "windows/shared/TrendView.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <memory>

namespace {

// Runs a real dialog (modal, in a loop of its own) and keeps a picture of it.
bool grabModal(const QString &path, const std::function<void()> &openDialog)
{
    // Written by the callbacks while openDialog() blocks. It stays false when the dialog returns
    // without having been seen, or when its PNG can't be written.
    bool saved = false;
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Null while no modal widget is up, or when the one on top isn't a QDialog; the timer then
        // tries again 100 ms later.
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped first, so that only one picture is scheduled for a dialog.
        poll.stop();
        // The 300 ms let the dialog finish painting. With the dialog as context object, the call
        // is dropped if the dialog is destroyed in the meantime.
        QTimer::singleShot(300, dialog, [&, dialog] {
            QTextStream(stdout) << path << ": " << dialog->frameGeometry().width() << "x"
                                << dialog->frameGeometry().height() << '\n';
            saved = dialog->grab().save(path, "PNG");
            // Rejecting ends the dialog's own loop, and only then does openDialog() return. The
            // picture has to be taken before this.
            dialog->reject();
        });
    });
    // Started before openDialog(), which doesn't return until the dialog is closed; the timer
    // fires from the dialog's event loop.
    poll.start();
    openDialog();
    return saved;
}

// Lets the event loop run for 150 ms so that layout and painting settle, then prints the framed
// size and saves the widget without its frame. False when the PNG can't be written.
bool save(QWidget *w, const QString &path)
{
    QTest::qWait(150);
    QTextStream(stdout) << path << ": " << w->frameGeometry().width() << "x"
                        << w->frameGeometry().height() << " in "
                        << w->screen()->availableSize().width() << "x"
                        << w->screen()->availableSize().height() << '\n';
    return w->grab().save(path, "PNG");
}

// Runs one of the window's operations and waits up to 20 s for its end. The spy is connected
// first, since an operation may finish before the call returns. True says that it finished, not
// how it went.
bool run(ModuleWindow &w, void (ModuleWindow::*operation)())
{
    QSignalSpy done(&w, &ModuleWindow::operationFinished);
    (w.*operation)();
    return done.count() > 0 || done.wait(20000);
}

} // namespace

int main(int argc, char **argv)
{
    TestApp app(argc, argv);
    if (!app.isValid())
        return 1;
    const QString prefix
            = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("commission");
    InstallTranslations(argc > 2 && QByteArray(argv[2]) == "en" ? Language::English
                                                                : Language::Chinese);
    registerFontSubstitutions();

    // Stations 1 and 5 serve twice: station 1 is read and written in the module window, and both
    // answer in the line of 32 modules further down.
    SimProcess sim({ QStringLiteral("--stations"), QStringLiteral("1,5"),
                     QStringLiteral("--failed-channel"), QStringLiteral("3"),
                     QStringLiteral("--no-line-timing"), QStringLiteral("--freeze") });
    if (!sim.started())
        return 1;
    QTemporaryDir dir;
    Dialogs dialogs;
    dialogs.tell = [](QWidget *, const QString &, QMessageBox::Icon) {};
    dialogs.confirm = [](QWidget *, const QString &) { return true; };
    dialogs.askText = [](QWidget *, const QString &, const QString &) {
        return std::optional<QString>(QStringLiteral("Li Wei"));
    };
    const QString file = dir.filePath(QStringLiteral("module.json"));
    const QString report = prefix + QStringLiteral("-report.pdf");
    // One answer serves both kinds of saving: a filter that names pdf gets the report's path, any
    // other gets module.json in the temporary folder, the same file that openFile offers. The
    // paths are captured by value, as the windows keep these functions.
    dialogs.saveFile = [file, report](QWidget *, const QString &, const QString &filter,
                                      const QString &) {
        return filter.contains(QLatin1String("pdf")) ? report : file;
    };
    dialogs.openFile = [file](QWidget *, const QString &, const QString &) { return file; };

    ModuleWindow module(nullptr, dialogs);
    module.show();
    if (!QTest::qWaitForWindowExposed(&module, 5000))
        return 1;
    client::LineSettings s;
    s.port = sim.link();
    module.setTarget(s);
    // The module is read before anything is edited, and each operation must finish before the next
    // one starts.
    if (!run(module, &ModuleWindow::readAll) || !run(module, &ModuleWindow::backup))
        return 1;
    // Registers take raw values, and an offset counts in tenths of a degree: 77 stands for 7.7.
    module.applyEdit({ module.indexOf(client::Item::Offset, 2) }, 77);
    module.applyEdit({ module.indexOf(client::Item::ErrorOutput, 4) }, 1234);
    if (!run(module, &ModuleWindow::writeChanges))
        return 1;
    // Made after the write, so the picture shows one edit still pending beside the written ones.
    // The signed offset goes into an unsigned register: -15, that is -1.5 degrees, becomes 65521.
    module.applyEdit({ module.indexOf(client::Item::Offset, 6) }, quint16(qint16(-15)));
    if (!save(&module, prefix + QStringLiteral("-module.png")))
        return 1;

    if (!run(module, &ModuleWindow::report))
        return 1;

    // Six modules on COM7: 1 to 5 and a second at address 2; the one at 4 answers late.
    SimProcess bus({ QStringLiteral("--stations"), QStringLiteral("1,2,3,4,5"),
                     QStringLiteral("--duplicate-address"), QStringLiteral("2"),
                     QStringLiteral("--no-line-timing") });
    // The delay must be confirmed before the scan starts, otherwise the module at address 4 would
    // answer like the others.
    if (!bus.started() || !bus.stationCommand(4, QStringLiteral("delay 60")).startsWith("ok"))
        return 1;
    // Mapped before the scan window exists, so port 7 already leads to the second simulator
    // whenever the window looks for it.
    mapOnlyPort(7, bus.link(), dir.filePath(QStringLiteral("absent")));
    ScanWindow scan(nullptr, dialogs);
    scan.show();
    if (!QTest::qWaitForWindowExposed(&scan, 5000))
        return 1;
    // Item 0 of each list keeps its state and the others are unticked, so at most one baud rate
    // and one format are tried instead of each combination.
    for (const char *name : { "bauds", "formats" }) {
        auto *list = scan.findChild<QListWidget *>(QLatin1String(name));
        for (int i = 1; i < list->count(); ++i)
            list->item(i)->setCheckState(Qt::Unchecked);
    }
    // One address beyond the last station, so the scan also passes an address where nothing
    // answers.
    scan.findChild<QSpinBox *>(QStringLiteral("lastAddress"))->setValue(6);
    QSignalSpy scanned(&scan.scanner(), &client::Scanner::finished);
    scan.startScan();
    // The scan may have finished before the spy is asked, hence the look at isEmpty() before
    // waiting up to 60 s.
    if ((scanned.isEmpty() && !scanned.wait(60000))
        || !save(&scan, prefix + QStringLiteral("-scan.png")))
        return 1;

    // A line of 32 modules, two of them on the simulator, the others silent
    // (their long state elided); the frame monitor open; then the tags view and
    // the trend of two channels.
    LineWindow lineWindow(dialogs);
    client::Line line;
    line.name = QStringLiteral("Kiln 2");
    line.location = QStringLiteral("Hall B");
    line.project = QStringLiteral("Kiln rebuild"); // nothing to ask before the report
    line.operatorName = QStringLiteral("Li Wei");
    line.link.port = sim.link();
    // Thirty of the 32 modules never answer. At 30 ms for an unanswered request and no retries
    // they cost about 0.9 s a round; a longer timeout or retries would multiply that.
    line.link.timeoutMs = 30;
    line.link.retries = 0;
    for (int a = 1; a <= 32; ++a) {
        client::LineModule m;
        m.name = QStringLiteral("K2-%1").arg(a);
        m.address = a;
        // Tags every third channel and leaves the rest without one, so the tags view shows both
        // cases. The number is the module times 100 plus the channel: module 5 with c = 3 gives
        // TT-504.
        for (int c = 0; c < 20; c += 3)
            m.channels[c].tag = QStringLiteral("TT-%1").arg(a * 100 + c + 1);
        m.channels[0].high = 20;
        m.channels[1].low = 15;
        line.modules << m;
    }
    // Handed over in memory, so this line needs no file of its own.
    lineWindow.setLine(line);
    lineWindow.show();
    if (!QTest::qWaitForWindowExposed(&lineWindow, 5000))
        return 1;
    lineWindow.findChild<QPushButton *>(QStringLiteral("lineMonitorButton"))->click();
    LineTrend *trend = lineWindow.openTrend();
    // The indexes count from 0: modules 0 and 4 are stations 1 and 5, the two that answer, so both
    // curves get values. Chosen before polling starts, so that the trend is set up when the first
    // round arrives.
    trend->choose({ { 0, 0 }, { 4, 1 } });
    QSignalSpy round(&lineWindow, &LineWindow::roundDone);
    lineWindow.startPolling();
    bool polled = round.wait(20000);
    // Two rounds are wanted. The second may already have been counted when the first wait returns;
    // only otherwise is it waited for.
    polled = polled && (round.size() > 1 || round.wait(20000));
    // Nothing changes in the window from here on while its pictures are taken.
    lineWindow.stopPolling();
    lineWindow.table()->setCurrentCell(4, 0);
    if (!polled || !save(&lineWindow, prefix + QStringLiteral("-line.png")))
        return 1;
    lineWindow.setCellView(LineWindow::CellView::Tags);
    if (!save(&lineWindow, prefix + QStringLiteral("-line-tags.png")))
        return 1;
    lineWindow.setCellView(LineWindow::CellView::Values);
    trend->refresh();
    // The marker's time comes from the trend's own samples, so this has to follow the polling.
    trend->chartView().setMarker(0, trend->data().time(0, 0));
    if (!save(trend, prefix + QStringLiteral("-line-trend.png")))
        return 1;
    // The chart as it is exported, on its own.
    if (!trend->exportPng(prefix + QStringLiteral("-line-trend-export.png")))
        return 1;
    trend->close();
    QSignalSpy reported(&lineWindow, &LineWindow::reportDone);
    lineWindow.writeReport(prefix + QStringLiteral("-line-report.pdf"));
    // The report may be done before writeReport() returns, so the spy is looked at before waiting.
    if (reported.isEmpty() && !reported.wait(20000))
        return 1;

    // The real dialogs, as the windows show them.
    OpenSettings()->setValue(QStringLiteral("Config/LastFolder"), dir.path());
    // Gives the file and folder dialogs a subfolder to list.
    QDir(dir.path()).mkdir(QStringLiteral("backups"));
    // Up to here the questions were answered by the functions above; these open real boxes, so
    // each one needs grabModal() to close it.
    const Dialogs real = Dialogs::real();
    // The context and the Chinese source text must match those in the translation files exactly,
    // or the question stays Chinese in an English run. The arg() call with five values fills all
    // the places in one pass.
    const QString restartQuestion
            = QCoreApplication::translate(
                      "ModuleWindow",
                      "重启站 %1 吗？\n重启后模块为：站地址 %2，%3 bit/s，%4 位停止位，校验 %5。")
                      .arg(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("9600"),
                           QStringLiteral("1"),
                           ModuleGrid::ValueText(client::Item::Parity, 2));
    // The chain stops at the first dialog that gives no picture. What the dialogs return is
    // ignored, as each is rejected. The channel editor is opened by emitting the table's own
    // double-click signal at row 0, column 6, which is CH1.
    if (!grabModal(prefix + QStringLiteral("-tell.png"),
                   [&] { real.tell(&module, module.statusText(), QMessageBox::Warning); })
        || !grabModal(prefix + QStringLiteral("-confirm.png"),
                      [&] { real.confirm(&module, restartQuestion); })
        || !grabModal(prefix + QStringLiteral("-ask.png"),
                      [&] {
                          real.askText(&module,
                                       QCoreApplication::translate(
                                               "ModuleWindow",
                                               "操作员姓名（写入报告，之后不再询问）："),
                                       QString());
                      })
        || !grabModal(prefix + QStringLiteral("-open.png"),
                      [&] {
                          real.openFile(&module,
                                        QCoreApplication::translate("ModuleWindow", "与文件比较"),
                                        QCoreApplication::translate("ModuleWindow", "配置文件 (*.json)"));
                      })
        || !grabModal(prefix + QStringLiteral("-channel.png"),
                      [&] { emit lineWindow.table()->cellDoubleClicked(0, 6); })
        || !grabModal(prefix + QStringLiteral("-folder.png"),
                      [&] {
                          ChooseFolder(&lineWindow,
                                       QCoreApplication::translate("LineWindow", "备份到文件夹"));
                      })
        || !grabModal(prefix + QStringLiteral("-save.png"), [&] {
               real.saveFile(&module, QCoreApplication::translate("ModuleWindow", "保存调试报告"),
                             QCoreApplication::translate("ModuleWindow",
                                                         "PDF 文件 (*.pdf);;HTML 文件 (*.html)"),
                             QStringLiteral("report-38447.pdf"));
           }))
        return 1;

    // Never shown; it only serves as the menu's parent. Declared before the menu, it is destroyed
    // after it.
    QWidget host;
    MainMenu menu(
            &host, [] { return QString(); }, {},
            [](const QString &, QMessageBox::Icon, const QString &) {}, QStringLiteral("TQM2410"));
    // The caller owns the dialog. It is shown with show(), which returns at once, so the plain
    // save() is enough here.
    const std::unique_ptr<QDialog> about(menu.makeAboutDialog());
    about->show();
    if (!QTest::qWaitForWindowExposed(about.get(), 5000)
        || !save(about.get(), prefix + QStringLiteral("-about.png")))
        return 1;

    QLineEdit edit(QStringLiteral("TT-101"));
    edit.show();
    if (!QTest::qWaitForWindowExposed(&edit, 5000))
        return 1;
    // createStandardContextMenu() hands the menu to the caller. Declared after the line edit, it
    // is deleted before it.
    const std::unique_ptr<QMenu> context(edit.createStandardContextMenu());
    // popup() returns at once, where exec() would block until the menu is closed.
    context->popup(edit.mapToGlobal(QPoint(4, 4)));
    if (!QTest::qWaitForWindowExposed(context.get(), 5000)
        || !save(context.get(), prefix + QStringLiteral("-menu.png")))
        return 1;

    // Two differences for each channel make a list long enough to show how the question copes with
    // many lines.
    QStringList lines;
    for (int ch = 1; ch <= client::Channels; ++ch)
        for (client::Item item : { client::Item::InputType, client::Item::Offset })
            lines << ModuleGrid::DifferenceLine(
                    { QString::fromLatin1(client::Info(item).name), ch, 0, 0, quint16(ch), false });
    // The first arg() fills %1 with the number of lines and the second fills %2 with station 1.
    const std::unique_ptr<QDialog> question(Dialogs::makeListQuestion(
            &module,
            QCoreApplication::translate("ModuleWindow", "将把以下 %1 处不同写入站 %2。写入吗？")
                    .arg(lines.size())
                    .arg(1),
            lines));
    question->show();
    if (!QTest::qWaitForWindowExposed(question.get(), 5000)
        || !save(question.get(), prefix + QStringLiteral("-restore.png")))
        return 1;
    return 0;
}
