// The bus scan window and the module window against tqm2410-sim with stations 1
// and 5 on one pseudo-terminal (COM7), the real main window beside them. Every
// dialog goes through a recording Dialogs, so no modal loop runs; every wait is
// on a window's own signal or state.
#include "FakeDialogs.h"
#include "HangingListener.h"
#include "TestApp.h"
#include "ToolRig.h"
#include "WidgetTexts.h"
#include "protocol/RegisterMap.h"
#include "serial/PortMap.h"
#include "ui/Language.h"
#include "ui/MainMenu.h"
#include "windows/CommissionTools.h"
#include "windows/module/ModuleWindow.h"
#include "windows/scan/ScanWindow.h"
#include "windows/shared/FrameMonitor.h"
#include "windows/watch/WatchWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSerialPort>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <deque>
#include <optional>

using client::Item;

namespace {

// An upper bound in milliseconds, not a delay: QSignalSpy::wait and the QTRY macros return as soon
// as the signal or state arrives, so only a failing test spends the full 30 seconds.
constexpr int Wait = 30000;

// The options shared by nearly all the tests. --log has to stay among them, because simWrites and
// simRequests count lines in the simulator's log and have nothing to count without it.
const QStringList TwoStations { QStringLiteral("--stations"), QStringLiteral("1,5"),
                                QStringLiteral("--no-line-timing"), QStringLiteral("--freeze"),
                                QStringLiteral("--log") };

// Puts the fixed options first and a test's own after them, in the order given, so an option and
// its value stay next to each other, as in { "--baud", "43000" }.
QStringList twoStations(QStringList more = {})
{
    return TwoStations + more;
}

// Requests of function 06 that reached the simulator, from its log.
int simWrites(SimProcess &sim)
{
    // Matches the log's receive marker, a two-digit station address in hex, then function 06. "]
    // rx 01 06 " counts and "] rx 01 03 " does not, and the address may be that of either station.
    // The log grows from the simulator's start, so the result is a running total: a test that may
    // have written earlier takes the difference of two calls.
    static const QRegularExpression write(QStringLiteral("\\] rx [0-9A-F]{2} 06 "));
    return int(QString::fromLatin1(sim.standardError()).count(write));
}

// Counts the received requests of every function and station, the probes to address 0 included.
// Like simWrites this is a running total, so a caller compares two calls.
int simRequests(SimProcess &sim)
{
    static const QRegularExpression request(QStringLiteral("\\] rx "));
    return int(QString::fromLatin1(sim.standardError()).count(request));
}

// Builds the settings a test expects or sets. Only port, rate and address are filled in; parity,
// stop bits and the rest keep the defaults of LineSettings. Targets are compared as whole structs,
// so a test on another format must set that field too, as the 8E1 test does.
client::LineSettings com7(int address, qint32 baud = 9600)
{
    client::LineSettings s;
    s.port = QStringLiteral("COM7");
    s.baud = baud;
    s.address = address;
    return s;
}

// The main window and the simulator, with a module window on COM7.
struct Rig
{
    ToolRig tool;
    FakeDialogs dialogs;
    // Declared after tool and dialogs, so it is destroyed before them: the module window is handed
    // the main window and a Dialogs made from the fake one, and both must outlive it. It is null
    // until start has succeeded.
    std::unique_ptr<ModuleWindow> module;
    // The function 06 frames sent by the module window's client, counted on the sending side.
    // Writes a test sends straight through that client count too. simWrites gives the same figure
    // from the receiving side.
    int framesOf06 = 0;
    // A directory of this rig's own, deleted with it, so a file saved by one test can never be
    // found by another.
    QTemporaryDir dir;

    explicit Rig(const QStringList &simArgs = twoStations())
        : tool(simArgs)
    {
    }

    // Must succeed before anything else in the rig is used: on failure module stays null, and the
    // accessors below dereference it. It returns a bool instead of checking itself because QVERIFY
    // leaves only the function it stands in, which here would be this helper and not the test.
    bool start(int station = 1)
    {
        if (!tool.start())
            return false;
        // Only after tool.start(), since the module window is constructed on the main window.
        module = std::make_unique<ModuleWindow>(&tool.window(), dialogs.make());
        module->setTarget(com7(station));
        // Connected before any operation runs, so no frame escapes the count. The lambda keeps a
        // pointer to this rig, which therefore has to stay where it was built.
        QObject::connect(&module->client(), &client::ModuleClient::frameSent,
                         [this](const QByteArray &adu) {
                             // Byte 0 of the frame is the station address and byte 1 the function
                             // code; the size is tested first so that a shorter frame is not
                             // indexed past its end.
                             if (adu.size() > 1 && adu[1] == 0x06)
                                 ++framesOf06;
                         });
        return true;
    }

    SimProcess &sim() { return tool.sim(); }
    QString path(const QString &name) const { return dir.filePath(name); }

    // Shows the module window; opening, it takes the main window's connection,
    // so the target is set again after.
    bool show(int station = 1)
    {
        // Needed by the tests that type keys or close the window; the others work on the window
        // without showing it.
        module->show();
        if (!QTest::qWaitForWindowExposed(module.get()))
            return false;
        return module->setTarget(com7(station));
    }

    // Runs one operation of the module window to its end.
    bool run(void (ModuleWindow::*operation)())
    {
        // The spy has to exist before the operation starts, because the operation may end, and
        // emit its signal, before the call even returns.
        QSignalSpy done(module.get(), &ModuleWindow::operationFinished);
        (module.get()->*operation)();
        // An end already recorded counts as done; wait alone would sit out the timeout for a
        // second signal. True says that the operation ended, not that it succeeded: reading a
        // silent module also returns true, so the caller still checks the status text or the cell
        // states.
        return done.count() > 0 || done.wait(Wait);
    }

    QString cellText(Item item, int channel)
    {
        // Channels run from 1 to 20; 0 is passed for the values that belong to the module as a
        // whole, such as Item::Address and Item::Baud. A cell that holds nothing gives an empty
        // string.
        const QModelIndex index = module->indexOf(item, channel);
        return index.data().toString();
    }
    // Channels count from 1 and grid rows from 0, so CH1 is row 0. Column 3 holds the measured
    // temperature, which is a reading and no Item.
    QString readingText(int channel) { return module->grid()->item(channel - 1, 3)->text(); }
    QString tooltip(Item item, int channel)
    {
        return module->indexOf(item, channel).data(Qt::ToolTipRole).toString();
    }
    void edit(Item item, int channel, quint16 raw)
    {
        // Hands the raw register value to the window, past the text editor and its parsing.
        // Offsets and error outputs are in tenths, and a negative one is passed as its 16-bit
        // pattern: quint16(qint16(-35)) is 65501 and is shown as -3.5.
        module->applyEdit({ module->indexOf(item, channel) }, raw);
    }
};

quint16 registerOf(Item item, int channel)
{
    return client::RegisterOf(item, channel);
}

// Unticks every rate but the given ones and every format but the given ones.
void narrowScan(ScanWindow &w, const QStringList &rates, const QStringList &formats, int first,
                int last)
{
    // The items are matched by their whole visible text. Everything not named is unticked
    // explicitly, because the window starts with all rates ticked. A name that is not in the list
    // ticks nothing, so a misspelt rate would leave the scan without any.
    auto *bauds = w.findChild<QListWidget *>(QStringLiteral("bauds"));
    for (int i = 0; i < bauds->count(); ++i)
        bauds->item(i)->setCheckState(rates.contains(bauds->item(i)->text()) ? Qt::Checked
                                                                             : Qt::Unchecked);
    auto *fmts = w.findChild<QListWidget *>(QStringLiteral("formats"));
    for (int i = 0; i < fmts->count(); ++i)
        fmts->item(i)->setCheckState(formats.contains(fmts->item(i)->text()) ? Qt::Checked
                                                                             : Qt::Unchecked);
    // The two boxes bound the addresses asked one by one. Keeping the range just wide enough for
    // the stations keeps a test short, since each address nobody answers costs a timeout.
    w.findChild<QSpinBox *>(QStringLiteral("firstAddress"))->setValue(first);
    w.findChild<QSpinBox *>(QStringLiteral("lastAddress"))->setValue(last);
}

bool runScan(ScanWindow &w)
{
    // Listens before the click, for the same reason as Rig::run. If the window refuses to start,
    // no signal comes, and this returns false only after the full timeout; a test that expects a
    // refusal clicks the button itself.
    QSignalSpy finished(&w.scanner(), &client::Scanner::finished);
    w.findChild<QPushButton *>(QStringLiteral("start"))->click();
    return finished.count() > 0 || finished.wait(Wait);
}

QString pdfText(const QString &path)
{
    QProcess p;
    // -layout keeps the cells of one table row on one line of text, which the search for channel
    // rows depends on, and "-" sends the text to standard output.
    p.start(QStringLiteral("pdftotext"), { QStringLiteral("-layout"), path, QStringLiteral("-") });
    // Also false when pdftotext could not be started. The empty text returned then fails the
    // caller's first search, so a missing tool shows up as a failed test, not as a passed one.
    if (!p.waitForFinished(30000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// Qt Test runs the private slots in the order declared, with init before each, and takes a slot
// ending in _data as the table of rows for the test of the same name. Each test builds its own Rig
// and so gets its own simulator and windows; what could carry over is the stored settings and the
// installed translation, and a test that changes those puts them back.
class CommissionTest : public QObject
{
    Q_OBJECT

private slots:
    // Each test starts with windows never used: none remembers a connection.
    void init() { OpenSettings()->remove(QStringLiteral("Windows")); }

    void scanListsBothStationsWithTheirIds();
    void scanShowsACollision();
    void scanSaysWhereItAskedAndTakesAddresses();
    void useOnARateTheMainWindowCannotOpen();
    void useFillsTheMainWindowsFieldsAndTheModuleWindow();
    void cancelStopsAScanWithinOneRequest();
    void scanMonitorShowsTheProbeAndItsReply();

    void readAllFillsTheGridWithTheModulesRegisters();
    void noAnswerClearsTheGridAndSaysSo();
    void threeEditsSendExactlyThreeWritesEachReadBack();
    void writeRefreshesTheReadingsAndSaysWhatChanged();
    void disconnectReleasesThePort();
    void typedValuesAreCheckedAndApplyToEverySelectedCell();
    void failedWriteColoursTheCellAndSaysWhy_data();
    void failedWriteColoursTheCellAndSaysWhy();
    void readBackOfAnotherValueColoursTheCell();
    void backupCompareAndRestore();
    void restoreRefusedHalfWayColoursOnlyWhatItSent();
    void backupRefusesAValueRestoreWouldRefuse();
    void badFilesWriteNothing_data();
    void badFilesWriteNothing();
    void fileOfAnotherModuleAsksBeforeWriting();
    void reportPdfHoldsTheIdAndTwentyRows();
    void restartAsksThenReconnectsAtTheNewSettings();
    void restartDoesNotGuessASettingNoPortOpensAt();
    void leavingWithUnwrittenChangesAsks();
    void f5ReadsAll();

    void englishWindowsHoldNoChinese();
    void toolsMenuOpensTheWindowsAndUseReachesTheModuleWindow();
    void windowsStopAndCloseWhileALinkConnects();
};

// --- Bus scan ---------------------------------------------------------------------

void CommissionTest::scanListsBothStationsWithTheirIds()
{
    Rig rig;
    QVERIFY2(rig.start(), "the simulator did not start");
    ScanWindow scan(&rig.tool.window(), rig.dialogs.make());
    // Every port that exists (COM7 alone here) is ticked by default, every rate in the
    // command line's order, 8N1.
    const client::ScanPlan defaults = scan.plan();
    // The rig is the only source of ports here, so the default selection can be compared exactly.
    // This has to be checked before narrowScan changes the ticks.
    QCOMPARE(defaults.ports, QStringList { QStringLiteral("COM7") });
    QCOMPARE(defaults.bauds, client::ScanRateOrder()); // 9600 first, as the command line
    QCOMPARE(defaults.marginMs, client::DefaultScanMarginMs);
    QCOMPARE(defaults.formats, QList<client::Format> { client::Format {} });
    QCOMPARE(defaults.firstAddress, 1);
    QCOMPARE(defaults.lastAddress, 247);

    narrowScan(scan, { QStringLiteral("9600") }, { QStringLiteral("8N1") }, 1, 8);
    QVERIFY(runScan(scan));
    // A map keeps its keys sorted, so the comparison with { 1, 5 } holds in whatever order the
    // scan found the two.
    QMap<int, quint16> ids;
    for (const client::FoundModule &m : scan.foundModules()) {
        QVERIFY(!m.collision);
        // The id is optional: this check has to come before the dereference below.
        QVERIFY(m.hardwareId);
        ids.insert(m.address, *m.hardwareId);
        QCOMPARE(m.baud, 9600);
    }
    QVERIFY2(ids.keys() == (QList<int> { 1, 5 }),
             qPrintable(scan.findChild<QLabel *>(QStringLiteral("status"))->text()));
    // The expected ids are read from the simulator's own registers, so the test does not depend on
    // which ids it gives its stations.
    QCOMPARE(ids[1], *simReg(rig.sim(), 1, regmap::HardwareId));
    QCOMPARE(ids[5], *simReg(rig.sim(), 5, regmap::HardwareId));

    // The table shows them, and the CSV is the command line's.
    auto *table = scan.findChild<QTableWidget *>(QStringLiteral("found"));
    QCOMPARE(table->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        // Only the start is compared, since the cell may name the device behind the port as well.
        QVERIFY(table->item(row, 0)->text().startsWith(QStringLiteral("COM7")));
        // Column 3 is the address and column 4 the hardware id. Each row looks its id up by its
        // own address, so the order of the rows does not matter.
        QCOMPARE(table->item(row, 4)->text(),
                 QString::number(ids[table->item(row, 3)->text().toInt()]));
    }
    rig.dialogs.savePath = rig.path(QStringLiteral("found.csv"));
    scan.saveCsv();
    QFile csv(rig.dialogs.savePath);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(csv.readAll()), client::ScanCsv(scan.foundModules()));
}

// Works with no main window, and with a simulator that answers nothing. The scan must still come
// to its end and report, which is why runScan succeeds although no module is found.
void CommissionTest::scanSaysWhereItAskedAndTakesAddresses()
{
    // Nothing answers address 0: the window says where it asked and how a
    // standard slave is found.
    Rig rig(twoStations({ QStringLiteral("--silent") }));
    QVERIFY2(rig.start(), "the simulator did not start");
    ScanWindow scan(nullptr, rig.dialogs.make());
    narrowScan(scan, { QStringLiteral("9600"), QStringLiteral("19200") }, { QStringLiteral("8N1") },
               1, 2);
    QVERIFY(runScan(scan));
    auto *status = scan.findChild<QLabel *>(QStringLiteral("status"));
    // Both combinations are named, in the order asked and joined by the Chinese list comma.
    QVERIFY2(status->text().contains(QStringLiteral("9600 8N1、19200 8N1")), qPrintable(status->text()));
    QVERIFY2(status->text().contains(QStringLiteral("每个波特率都询问的地址")),
             qPrintable(status->text()));

    // Named addresses go into the plan, asked at every rate; others are refused.
    auto *addresses = scan.findChild<QLineEdit *>(QStringLiteral("addresses"));
    QVERIFY(addresses);
    addresses->setText(QStringLiteral("7, 3-4"));
    // The range is expanded and the result sorted: "7, 3-4" becomes 3, 4, 7.
    QCOMPARE(scan.plan().addresses, (QList<int> { 3, 4, 7 }));
    // One address in the list is valid and the other, 300, lies above the limit of 247. The whole
    // entry is refused: no scan starts with the valid part, and the status line names the
    // permitted range.
    addresses->setText(QStringLiteral("3,300"));
    scan.findChild<QPushButton *>(QStringLiteral("start"))->click();
    QVERIFY(!scan.scanning());
    QVERIFY2(status->text().contains(QStringLiteral("1 到 247")), qPrintable(status->text()));
}

void CommissionTest::scanShowsACollision()
{
    // A second module is put on address 5, so three modules share the line but only two addresses
    // are in use.
    Rig rig(twoStations({ QStringLiteral("--duplicate-address"), QStringLiteral("5") }));
    QVERIFY2(rig.start(), "the simulator did not start");
    ScanWindow scan(nullptr, rig.dialogs.make());
    narrowScan(scan, { QStringLiteral("9600") }, { QStringLiteral("8N1") }, 1, 6);
    QVERIFY(runScan(scan));
    auto *table = scan.findChild<QTableWidget *>(QStringLiteral("found"));
    bool collision = false;
    // Column 3 is the address, 5 the note and 6 the button that uses the module. The button is
    // disabled on a collision, because a request to that address would be answered by two modules
    // at once.
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 3)->text() == QStringLiteral("5")) {
            QCOMPARE(table->item(row, 5)->text(), client::CollisionText(5));
            QCOMPARE(table->item(row, 5)->toolTip(), client::CollisionText(5)); // shown whole
            QVERIFY(!table->cellWidget(row, 6)->isEnabled());
            collision = true;
        }
    }
    // Without this flag the loop would pass without checking anything if the table had no row for
    // address 5.
    QVERIFY(collision);
    // Modules and the address they share, told apart.
    const QString status = scan.findChild<QLabel *>(QStringLiteral("status"))->text();
    // Modules are counted, not rows: station 1 plus the two sharing address 5 make 3.
    QVERIFY2(status.startsWith(QStringLiteral("扫描完成，找到 3 个模块，其中 2 个在地址 5（")),
             qPrintable(status));

    // The port's long device name (the simulator's link) takes no room from the
    // notes and the use buttons: no row scrolls sideways, every note is there whole.
    scan.resize(760, 620);
    scan.show();
    QVERIFY(QTest::qWaitForWindowExposed(&scan));
    // Lets the event loop run so that column widths and row heights have settled before they are
    // measured below.
    QTest::qWait(50);
    // A scroll range of 0 means that the columns fit the viewport together.
    QCOMPARE(table->horizontalScrollBar()->maximum(), 0);
    const int right = table->viewport()->width();
    for (int row = 0; row < table->rowCount(); ++row) {
        QVERIFY(table->cellWidget(row, 6)->geometry().right() <= right);
        const QRect cell = table->visualRect(table->model()->index(row, 5));
        QVERIFY(cell.right() <= right);
        const QString note = table->item(row, 5)->text();
        // Measures how large the wrapped note would be in a column 8 pixels narrower than the
        // cell, which leaves room for its margins, with a height of 10000 standing for no limit.
        // Width is checked as well as height, because a single long word cannot be wrapped and
        // would stick out sideways.
        const QRect needed = table->fontMetrics().boundingRect(
                QRect(0, 0, cell.width() - 8, 10000), Qt::TextWordWrap, note);
        QVERIFY2(needed.width() <= cell.width() && needed.height() <= cell.height(),
                 qPrintable(note));
    }
}

// 43000 is a rate the scan offers but the main window's list does not. A module found there can
// still be used in the module window, while the main window's fields must stay as they were.
void CommissionTest::useOnARateTheMainWindowCannotOpen()
{
    Rig rig(twoStations({ QStringLiteral("--baud"), QStringLiteral("43000") }));
    QVERIFY2(rig.start(), "the simulator did not start");
    frmMain &w = rig.tool.window();
    auto *rate = w.findChild<QComboBox *>(QStringLiteral("Combt"));
    const QString before = rate->currentText();
    // Guards the later comparison: if the field already showed 43000, an unchanged field would
    // prove nothing.
    QVERIFY(before != QStringLiteral("43000"));
    ScanWindow scan(&w, rig.dialogs.make());
    // The rig's own module window is wired up by hand here, since this test builds the scan window
    // directly and not through CommissionTools, which otherwise passes the choice on.
    QObject::connect(&scan, &ScanWindow::used, rig.module.get(), &ModuleWindow::setTarget);
    narrowScan(scan, { QStringLiteral("43000") }, { QStringLiteral("8N1") }, 1, 6);
    QVERIFY(runScan(scan));
    QVERIFY(!scan.foundModules().isEmpty());
    QCOMPARE(scan.foundModules()[0].baud, 43000);
    // The buttons are named "use" plus the row, and the row is the index into foundModules(), so
    // use0 belongs to the entry checked just above.
    scan.findChild<QPushButton *>(QStringLiteral("use0"))->click();
    // Said, not filled into the main window; the module window takes it.
    const QString status = scan.findChild<QLabel *>(QStringLiteral("status"))->text();
    QVERIFY2(status.contains(QStringLiteral("不支持 43000")), qPrintable(status));
    QCOMPARE(rate->currentText(), before);
    QCOMPARE(rig.module->target().baud, 43000);
}

void CommissionTest::useFillsTheMainWindowsFieldsAndTheModuleWindow()
{
    // Both stations run at 19200 8E1, away from the defaults, so that each field the choice fills
    // in has to change or be right for this module.
    Rig rig(twoStations({ QStringLiteral("--baud"), QStringLiteral("19200"),
                          QStringLiteral("--parity"), QStringLiteral("even") }));
    QVERIFY2(rig.start(), "the simulator did not start");
    ScanWindow scan(&rig.tool.window(), rig.dialogs.make());
    QObject::connect(&scan, &ScanWindow::used, rig.module.get(), &ModuleWindow::setTarget);
    narrowScan(scan, { QStringLiteral("9600"), QStringLiteral("19200") }, { QStringLiteral("8E1") },
               1, 6);
    QVERIFY(runScan(scan));
    // The position of station 5 in the list is looked up, not assumed. The -1 left by a failed
    // search is caught before it could become part of a button name.
    int row = -1;
    for (int i = 0; i < scan.foundModules().size(); ++i) {
        if (scan.foundModules()[i].address == 5)
            row = i;
    }
    QVERIFY(row >= 0);
    scan.findChild<QPushButton *>(QStringLiteral("use%1").arg(row))->click();

    frmMain &w = rig.tool.window();
    QCOMPARE(w.findChild<QComboBox *>(QStringLiteral("ComboPort"))->currentText(),
             QStringLiteral("COM7"));
    QCOMPARE(w.findChild<QComboBox *>(QStringLiteral("Combt"))->currentText(),
             QStringLiteral("19200"));
    // Selected by position: index 2 is even parity, and index 0 of the next box is one stop bit.
    QCOMPARE(w.findChild<QComboBox *>(QStringLiteral("Parity"))->currentIndex(), 2);
    QCOMPARE(w.findChild<QComboBox *>(QStringLiteral("StopBit"))->currentIndex(), 0);
    QCOMPARE(w.findChild<QLineEdit *>(QStringLiteral("Slaveaddr"))->text(), QStringLiteral("5"));

    client::LineSettings expected = com7(5, 19200);
    expected.parity = client::Parity::Even;
    QCOMPARE(rig.module->target(), expected);
    // And the module window reaches station 5 there.
    QVERIFY(rig.run(&ModuleWindow::readAll));
    QCOMPARE(rig.module->findChild<QLabel *>(QStringLiteral("hardwareId"))->text(),
             QString::number(*simReg(rig.sim(), 5, regmap::HardwareId)));
}

// The scan's frames in the window's monitor: the probe to address 0 and the
// module's reply, each with the port, rate and format it was on, and saved.
void CommissionTest::scanMonitorShowsTheProbeAndItsReply()
{
    // A single station, so that the probe to address 0 gets one readable reply. With stations 1
    // and 5 the two replies would collide and the first two rows would not be this pair.
    Rig rig({ QStringLiteral("--stations"), QStringLiteral("1"), QStringLiteral("--no-line-timing"),
              QStringLiteral("--freeze") });
    QVERIFY2(rig.start(), "the simulator did not start");
    ScanWindow scan(nullptr, rig.dialogs.make());
    scan.show();
    FrameMonitor *monitor = scan.monitor();
    // Asks whether the monitor would be visible within the window. It is hidden until its button
    // is pressed.
    QVERIFY(!monitor->isVisibleTo(&scan));
    scan.findChild<QPushButton *>(QStringLiteral("scanMonitorButton"))->click();
    QVERIFY(monitor->isVisibleTo(&scan));
    narrowScan(scan, { QStringLiteral("9600") }, { QStringLiteral("8N1") }, 1, 4);
    QVERIFY(runScan(scan));
    QCOMPARE(scan.foundModules().size(), 1);

    QTableWidget *t = monitor->table();
    // Column 1 is the direction, 2 the station with port, rate and format, 3 the bytes in hex and
    // 4 the frame in words.
    const auto text = [t](int row, int column) { return t->item(row, column)->text(); };
    const QString where = QStringLiteral("COM7 9600 8N1");
    QVERIFY(t->rowCount() >= 2);
    // The probe first: a read of address 0, and the reply of station 1 to it.
    QCOMPARE(text(0, 1), QStringLiteral("发送"));
    QCOMPARE(text(0, 2), QStringLiteral("0 · ") + where);
    // Byte 00 is the probe's address and 03 the function that reads registers. The reply below
    // begins with 01, and that is how the scan learns the address of the module that answered.
    QVERIFY2(text(0, 3).startsWith(QStringLiteral("00 03 ")), qPrintable(text(0, 3)));
    QVERIFY2(text(0, 4).startsWith(QStringLiteral("读 ")), qPrintable(text(0, 4)));
    QCOMPARE(text(1, 1), QStringLiteral("接收"));
    QCOMPARE(text(1, 2), QStringLiteral("COM7 (1) · ") + where);
    QVERIFY2(text(1, 3).startsWith(QStringLiteral("01 03 ")), qPrintable(text(1, 3)));
    QVERIFY2(text(1, 4).contains(QStringLiteral("个寄存器的值")), qPrintable(text(1, 4)));
    for (int row = 0; row < t->rowCount(); ++row)
        QVERIFY2(text(row, 2).endsWith(where), qPrintable(text(row, 2)));

    // One module's frames: station 1's alone, the probe left out.
    monitor->setStation(1);
    QVERIFY(t->rowCount() >= 2);
    for (int row = 0; row < t->rowCount(); ++row)
        QVERIFY2(text(row, 3).startsWith(QStringLiteral("01 ")), qPrintable(text(row, 3)));
    // The filter is taken off before saving, so that the table and the file checked next both
    // cover the probe again.
    monitor->setStation(0);

    const QString path = rig.path(QStringLiteral("frames.csv"));
    QVERIFY(monitor->saveTo(path));
    QFile csv(path);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    // Every line ends in a newline, so splitting gives one empty piece at the end. Two frames give
    // four pieces (header, two frames, empty tail), and 4 - 2 = 2. A line missing its newline
    // would break this sum.
    QCOMPARE(lines.size() - 2, monitor->framesKept()); // the header, the empty tail
    QVERIFY2(lines.at(1).contains(",tx,0,COM7 9600 8N1,00 03 "), lines.at(1).constData());
}

void CommissionTest::cancelStopsAScanWithinOneRequest()
{
    // Stations 1 and 5 collide at address 0, so the scan asks address after
    // address, most of which nobody answers.
    Rig rig;
    QVERIFY2(rig.start(), "the simulator did not start");
    ScanWindow scan(nullptr, rig.dialogs.make());
    // The full range gives the scan far more work than the ten steps waited for below, so it is
    // certainly still running when the cancel comes.
    narrowScan(scan, { QStringLiteral("9600") }, { QStringLiteral("8N1") }, 1, 247);
    QSignalSpy progress(&scan.scanner(), &client::Scanner::progress);
    QSignalSpy finished(&scan.scanner(), &client::Scanner::finished);
    // Started directly and not through runScan, which would block until the scan had ended.
    scan.startScan();
    QTRY_VERIFY_WITH_TIMEOUT(progress.count() >= 10, Wait);

    // Taken just before the click with no event loop in between, so whatever is counted above
    // these numbers came after the cancel.
    const int requestsBefore = simRequests(rig.sim());
    const int stepsBefore = int(progress.count());
    scan.findChild<QPushButton *>(QStringLiteral("cancel"))->click();
    QVERIFY(finished.count() > 0 || finished.wait(Wait));
    // The signal carries the summary as its first argument. Reading it back from the spy relies on
    // the type being registered, which main does.
    QVERIFY(finished.first().first().value<client::ScanSummary>().cancelled);
    QVERIFY(!scan.scanning());
    // Let anything still queued show itself on the line.
    QTest::qWait(2 * client::DefaultTimeoutMs(9600, client::Parity::None, 1));
    // One request is allowed, not none: it may have been on its way when the button was pressed
    // and reach the simulator's log only afterwards.
    QVERIFY2(simRequests(rig.sim()) - requestsBefore <= 1,
             qPrintable(QStringLiteral("%1 requests after the cancel")
                                .arg(simRequests(rig.sim()) - requestsBefore)));
    QVERIFY(progress.count() - stepsBefore <= 1);
    QVERIFY(scan.findChild<QPushButton *>(QStringLiteral("start"))->isEnabled());
}

// --- Module window ------------------------------------------------------------------

void CommissionTest::readAllFillsTheGridWithTheModulesRegisters()
{
    Rig rig;
    // Station 5 and not the default 1, which also shows that the window reads the station it is
    // set to.
    QVERIFY2(rig.start(5), "the simulator did not start");
    QVERIFY(rig.run(&ModuleWindow::readAll));
    for (int ch = 1; ch <= client::Channels; ++ch) {
        for (Item item : { Item::InputType, Item::Offset, Item::ErrorOutput }) {
            // The expected value comes from the simulator's register and goes through the same
            // ValueText as the grid, so both raw value and formatting are compared without fixed
            // numbers in the test.
            const std::optional<quint16> raw = simReg(rig.sim(), 5, registerOf(item, ch));
            QVERIFY(raw);
            QCOMPARE(rig.cellText(item, ch), ModuleWindow::ValueText(item, *raw));
            QCOMPARE(rig.module->state(item, ch), CellState::Read);
            // As the module holds it: the view's own background.
            QVERIFY(!rig.module->indexOf(item, ch).data(Qt::BackgroundRole).isValid());
        }
        const std::optional<quint16> t = simReg(rig.sim(), 5, registerOf(Item::Temperature, ch));
        QVERIFY(t);
        // Empty when the register holds no valid temperature; the grid then shows the word for an
        // error. Otherwise the value is in tenths with one decimal: 235 gives "23.5".
        const std::optional<qint16> tenths = client::TemperatureTenths(*t);
        QCOMPARE(rig.readingText(ch),
                 tenths ? QString::number(*tenths / 10.0, 'f', 1) : QStringLiteral("错误"));
    }
    for (Item item : { Item::Address, Item::Baud, Item::StopBits, Item::Parity })
        QCOMPARE(rig.cellText(item, 0),
                 ModuleWindow::ValueText(item, *simReg(rig.sim(), 5, registerOf(item, 0))));
    QCOMPARE(rig.cellText(Item::Address, 0), QStringLiteral("5"));
    QCOMPARE(rig.module->findChild<QLabel *>(QStringLiteral("hardwareId"))->text(),
             QString::number(*simReg(rig.sim(), 5, regmap::HardwareId)));
    QVERIFY(!rig.module->findChild<QLabel *>(QStringLiteral("deviceTemperature"))
                     ->text()
                     .isEmpty());
    // Reading must not change the module, so not one function 06 frame may have been sent.
    QCOMPARE(rig.framesOf06, 0);
}

void CommissionTest::noAnswerClearsTheGridAndSaysSo()
{
    Rig rig;
    QVERIFY2(rig.start(), "the simulator did not start");
    QVERIFY(rig.run(&ModuleWindow::readAll));
    // Makes sure there was something to clear; on a grid that never filled, the checks for empty
    // cells below would pass for no reason.
    QVERIFY(!rig.cellText(Item::Offset, 1).isEmpty());

    // The simulator is silenced only after the first read, so that the second read fails on a grid
    // full of values. Its console answers "ok" when it took the command.
    QCOMPARE(rig.sim().command(QStringLiteral("silent on")).left(2), QStringLiteral("ok"));
    QVERIFY(rig.run(&ModuleWindow::readAll));
    const client::Error timeout(client::ErrorKind::Timeout);
    QVERIFY(!rig.module->statusText().isEmpty());
    for (int ch = 1; ch <= client::Channels; ++ch) {
        for (Item item : { Item::InputType, Item::Offset, Item::ErrorOutput })
            QVERIFY(rig.cellText(item, ch).isEmpty());
        QVERIFY(rig.readingText(ch).isEmpty());
    }
    QVERIFY(rig.module->findChild<QLabel *>(QStringLiteral("hardwareId"))->text().isEmpty());
    // Nothing to edit without the module's values.
    QVERIFY(!(rig.module->grid()->item(0, 1)->flags() & Qt::ItemIsEditable));
}

void CommissionTest::threeEditsSendExactlyThreeWritesEachReadBack()
{
    Rig rig;
    QVERIFY2(rig.start(), "the simulator did not start");
    QVERIFY(rig.run(&ModuleWindow::readAll));
    const int writesBefore = simWrites(rig.sim());

    // Picks a type that differs from the module's present one, 1 if it is 0 and 0 otherwise.
    // Setting the same value again would be no change, and only two writes would go out.
    const quint16 type20 = *simReg(rig.sim(), 1, registerOf(Item::InputType, 20)) == 0 ? 1 : 0;
    rig.edit(Item::Offset, 2, quint16(qint16(-35)));
    rig.edit(Item::ErrorOutput, 7, 1234);
    rig.edit(Item::InputType, 20, type20);
    // An edit back to the module's own value is no change.
    rig.edit(Item::Offset, 9, *simReg(rig.sim(), 1, registerOf(Item::Offset, 9)));
    QCOMPARE(rig.module->state(Item::Offset, 2), CellState::Changed);
    QCOMPARE(rig.module->state(Item::Offset, 9), CellState::Read);
    QCOMPARE(rig.cellText(Item::Offset, 2), QStringLiteral("-3.5"));
    QVERIFY(rig.module->hasUnwrittenChanges());
    // Nothing goes to the module before the button.
    QCOMPARE(rig.framesOf06, 0);

    QVERIFY(rig.run(&ModuleWindow::writeChanges));
    // Counted at both ends: as frames sent by the client and as requests in the simulator's log.
    // Equal numbers of 3 rule out repeats and frames lost on the way.
    QCOMPARE(rig.framesOf06, 3);
    QCOMPARE(simWrites(rig.sim()) - writesBefore, 3);
    QCOMPARE(*simReg(rig.sim(), 1, registerOf(Item::Offset, 2)), quint16(qint16(-35)));
    QCOMPARE(*simReg(rig.sim(), 1, registerOf(Item::ErrorOutput, 7)), quint16(1234));
    QCOMPARE(*simReg(rig.sim(), 1, registerOf(Item::InputType, 20)), type20);
    // Confirmed is reached only when the value read back equals the one written, so this covers
    // the read after each write as well.
    for (auto [item, ch] :
         { std::pair { Item::Offset, 2 }, { Item::ErrorOutput, 7 }, { Item::InputType, 20 } })
        QCOMPARE(rig.module->state(item, ch), CellState::Confirmed);
    QCOMPARE(rig.cellText(Item::ErrorOutput, 7), QStringLiteral("123.4"));
    QVERIFY(!rig.module->hasUnwrittenChanges());
    // Station 5 was not touched.
    QVERIFY(*simReg(rig.sim(), 5, registerOf(Item::ErrorOutput, 7)) != 1234);

    // A second press has nothing to write.
    rig.module->writeChanges();
    // Checked straight after the call, without Rig::run, because with nothing changed there is no
    // operation whose end could be waited for.
    QCOMPARE(rig.framesOf06, 3);
}

// An offset trim shows in the reading at once, and the state column says what
// the write changed under the column's name.
void CommissionTest::writeRefreshesTheReadingsAndSaysWhatChanged()
{
    Rig rig;
    QVERIFY2(rig.start(), "the simulator did not start");
    QVERIFY(rig.run(&ModuleWindow::readAll));
    const double before = rig.readingText(2).toDouble();
    const QString offsetBefore = rig.cellText(Item::Offset, 2);
    // Turns the shown offset back into the raw tenths and adds 77, which is 7.7 degrees: from
    // "0.0" it becomes 77, from "-3.5" it becomes -35 + 77 = 42.
    rig.edit(Item::Offset, 2, quint16(qint16(rig.cellText(Item::Offset, 2).toDouble() * 10) + 77));
    QVERIFY(rig.run(&ModuleWindow::writeChanges));
    QCOMPARE(rig.module->state(Item::Offset, 2), CellState::Confirmed);
    // The module adds the offset to what it measures, so the reading moves by the same 7.7.
    // QCOMPARE compares doubles with a tolerance, which absorbs the rounding of the decimal
    // fractions.
    QCOMPARE(rig.readingText(2).toDouble(), before + 7.7);
    // Row 1 is CH2.
    const QString state = rig.module->grid()->item(1, ModuleGrid::StateColumn)->text();
    QVERIFY2(state.contains(ModuleGrid::ItemTitle(Item::Offset))
                     && state.contains(QStringLiteral("%1 → %2").arg(
                             offsetBefore, rig.cellText(Item::Offset, 2))),
             qPrintable(state));
    // Other rows were read again, not only the written one.
    QCOMPARE(rig.module->state(Item::Offset, 3), CellState::Read);
}

// The port is held from the first operation (or 连接) until 断开: another
// program can open it only then. The window's connection settings are kept for
// the next window.
void CommissionTest::disconnectReleasesThePort()
{
    Rig rig;
    QVERIFY2(rig.start(5), "the simulator did not start");
    // Plays the other program on the same device. ResolveDevice gives the real path behind the
    // name COM7, which QSerialPort needs.
    QSerialPort other(client::ResolveDevice(QStringLiteral("COM7")));
    QVERIFY(rig.run(&ModuleWindow::readAll));
    QVERIFY(rig.module->connected());
    auto *button = rig.module->findChild<QPushButton *>(QStringLiteral("connect"));
    QCOMPARE(button->text(), QCoreApplication::translate("ModuleWindow", "断开"));
    // The failure to open is the expected result here: the module window still holds the port
    // after its read has ended.
    QVERIFY(!other.open(QIODevice::ReadWrite));

    button->click();
    QVERIFY(!rig.module->connected());
    QCOMPARE(button->text(), QCoreApplication::translate("ModuleWindow", "连接"));
    QVERIFY2(other.open(QIODevice::ReadWrite), qPrintable(other.errorString()));
    // Must be released before the next click, or the window could not take the port back.
    other.close();

    // 连接 takes it again, and the next module window opens with these settings.
    button->click();
    QVERIFY(rig.module->connected());
    QVERIFY(!other.open(QIODevice::ReadWrite));
    // Built without a main window, so the target can only come from the stored settings. init
    // cleared those before the test, so they were put there by the first module window.
    ModuleWindow next(nullptr, rig.dialogs.make());
    next.show();
    QCOMPARE(next.target(), com7(5));
}

void CommissionTest::typedValuesAreCheckedAndApplyToEverySelectedCell()
{
    Rig rig;
    QVERIFY2(rig.start(), "the simulator did not start");
    // Keys reach the grid's editor only in a window that is shown.
    QVERIFY(rig.show());
    QVERIFY(rig.run(&ModuleWindow::readAll));
    QTableWidget *grid = rig.module->grid();
    // The editor that a key opens in the grid.
    const auto editor = [grid] { return grid->viewport()->findChild<QLineEdit *>(); };

    // Select the offsets of CH3 to CH5, type, Enter.
    grid->setCurrentCell(2, 1);
    // Rows 2 to 4 are CH3 to CH5 and column 1 is the offset. The range is selected after the
    // current cell is set, because setting the current cell replaces the selection.
    grid->setRangeSelected(QTableWidgetSelectionRange(2, 1, 4, 1), true);
    // The first key both opens the editor and becomes its first character, so "1" and the ".5"
    // typed into the editor make 1.5.
    QTest::keyClick(grid, Qt::Key_1);
    QVERIFY(editor());
    QTest::keyClicks(editor(), QStringLiteral(".5"));
    QTest::keyClick(editor(), Qt::Key_Return);
    // The delegate commits from the event loop.
    QTRY_VERIFY(!editor());
    for (int ch = 3; ch <= 5; ++ch) {
        QCOMPARE(rig.cellText(Item::Offset, ch), QStringLiteral("1.5"));
        QCOMPARE(rig.module->state(Item::Offset, ch), CellState::Changed);
    }
    // CH6 lies just below the selection and must not have been touched.
    QCOMPARE(rig.module->state(Item::Offset, 6), CellState::Read);

    // Out of the main window's limits: its message, nothing changed.
    const QString before = rig.cellText(Item::Offset, 8);
    // A typed value goes to every selected cell, so the old range is dropped before moving to CH8
    // in row 7.
    grid->clearSelection();
    grid->setCurrentCell(7, 1);
    QTRY_VERIFY(!editor());
    // This key and the three zeros that follow make "5000", which ParseValue rejects for an
    // offset. Its problem text is the message expected below.
    QTest::keyClick(grid, Qt::Key_5);
    QVERIFY(editor());
    QTest::keyClicks(editor(), QStringLiteral("000"));
    QTest::keyClick(editor(), Qt::Key_Return);
    QTRY_VERIFY(!editor());
    QCOMPARE(rig.dialogs.told, QStringList { client::ParseValue(Item::Offset, "5000").problem });
    QCOMPARE(rig.cellText(Item::Offset, 8), before);
    QCOMPARE(rig.module->state(Item::Offset, 8), CellState::Read);
    QCOMPARE(rig.framesOf06, 0);
    // CH3 to CH5 still hold unwritten changes, so closing asks, and the yes is queued beforehand.
    rig.dialogs.answers = { true };
    rig.module->close();
}

void CommissionTest::failedWriteColoursTheCellAndSaysWhy_data()
{
    QTest::addColumn<QString>("fault");
    // The state travels as an int, so CellState needs no metatype of its own; the test casts both
    // sides the same way.
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("words");
    QTest::newRow("exception 03") << QStringLiteral("exception 3") << int(CellState::Refused)
                                  << client::ExceptionName(3);
    // A module that does not answer gives no exception to name, so the words stay empty and the
    // test skips that check.
    QTest::newRow("silent") << QStringLiteral("silent on") << int(CellState::NoAnswer) << QString();
}

void CommissionTest::failedWriteColoursTheCellAndSaysWhy()
{
    QFETCH(QString, fault);
    QFETCH(int, state);
    QFETCH(QString, words);
    Rig rig;
    QVERIFY2(rig.start(), "the simulator did not start");
    QVERIFY(rig.run(&ModuleWindow::readAll));
    const quint16 before = *simReg(rig.sim(), 1, registerOf(Item::ErrorOutput, 4));
    // Ten more in tenths, so 1.0 above the present value: certainly a change, whatever the module
    // held.
    rig.edit(Item::ErrorOutput, 4, quint16(before + 10));
    // Armed after the read and the edit. Earlier, the read itself would have failed and there
    // would be no values to edit.
    QVERIFY(rig.sim().command(fault).startsWith(QStringLiteral("ok")));
    QVERIFY(rig.run(&ModuleWindow::writeChanges));

    QCOMPARE(int(rig.module->state(Item::ErrorOutput, 4)), state);
    const QModelIndex index = rig.module->indexOf(Item::ErrorOutput, 4);
    QVERIFY(index.data(Qt::BackgroundRole).value<QBrush>().color().isValid());
    // Has to come before the checks that look for the tooltip in other texts: every string
    // contains the empty string, so with an empty tooltip they would pass without meaning
    // anything.
    QVERIFY(!rig.tooltip(Item::ErrorOutput, 4).isEmpty());
    QVERIFY(rig.module->statusText().contains(rig.tooltip(Item::ErrorOutput, 4)));
    if (!words.isEmpty())
        QVERIFY2(rig.tooltip(Item::ErrorOutput, 4).contains(words),
                 qPrintable(rig.tooltip(Item::ErrorOutput, 4)));
    // The row's state says it too, and the edit is still there to try again.
    QVERIFY(rig.module->grid()->item(3, 4)->text().contains(rig.tooltip(Item::ErrorOutput, 4)));
    QVERIFY(rig.module->hasUnwrittenChanges());
    // The module still holds the old value, which is why the edit counts as unwritten.
    QCOMPARE(*simReg(rig.sim(), 1, registerOf(Item::ErrorOutput, 4)), before);
}

// The module acknowledges the write but reads back another value: the cell says
// so in its own colour, naming both values.
void CommissionTest::readBackOfAnotherValueColoursTheCell()
{
    Rig rig;
    QVERIFY2(rig.start(), "the simulator did not start");
    QVERIFY(rig.run(&ModuleWindow::readAll));
    const quint16 reg = registerOf(Item::Offset, 3);
    // Makes three different values, so that none can be mistaken for another. From an offset of 0
    // the register is held at 5 (0.5) while the window writes 10 (1.0).
    const quint16 kept = quint16(*simReg(rig.sim(), 1, reg) + 5);
    const quint16 wanted = quint16(kept + 5);
    // From here the register reads as the held value whatever is written, while the write itself
    // is still acknowledged. That separates this case from a refused write.
    QVERIFY(rig.sim()
                    .stationCommand(1,
                                    QStringLiteral("hold 0x%1 %2 stuck").arg(reg, 0, 16).arg(kept))
                    .startsWith(QStringLiteral("ok")));
    rig.edit(Item::Offset, 3, wanted);
    QVERIFY(rig.run(&ModuleWindow::writeChanges));

    QCOMPARE(rig.module->state(Item::Offset, 3), CellState::Mismatch);
    const QColor shown
            = rig.module->indexOf(Item::Offset, 3).data(Qt::BackgroundRole).value<QBrush>().color();
    QCOMPARE(shown, QColor(0xe4, 0xc0, 0xf0));
    const QString why = rig.tooltip(Item::Offset, 3);
    QVERIFY2(why.contains(ModuleWindow::ValueText(Item::Offset, wanted))
                     && why.contains(ModuleWindow::ValueText(Item::Offset, kept)),
             qPrintable(why));
}

void CommissionTest::backupCompareAndRestore()
{
    Rig rig;
    QVERIFY2(rig.start(), "the simulator did not start");
    rig.dialogs.savePath = rig.path(QStringLiteral("station1.json"));
    QVERIFY(rig.run(&ModuleWindow::backup));
    QVERIFY2(QFile::exists(rig.dialogs.savePath), qPrintable(rig.module->statusText()));
    const client::Result<client::Backup> saved = client::ReadBackupFile(rig.dialogs.savePath);
    QVERIFY(saved.ok());
    QCOMPARE(saved.value.config.hardwareId, *simReg(rig.sim(), 1, regmap::HardwareId));
    // A backup only reads.
    QCOMPARE(rig.framesOf06, 0);
    // The module read, the next dialog proposes its hardware id and the date.
    QVERIFY(rig.run(&ModuleWindow::backup));
    QCOMPARE(rig.dialogs.proposed,
             QStringLiteral("TQM2410-%1-%2.json")
                     .arg(QString::number(saved.value.config.hardwareId),
                          QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))));

    // The module changes behind the window's back.
    const auto changeOnModule = [&](Item item, int channel, quint16 raw) {
        // Writes through the module window's own client, because that one holds the port. Await
        // turns the callback into a result the test can use at once. The grid is bypassed, so it
        // goes on showing the old values until the comparison reads the module again.
        const client::Result<client::Done> r = client::Await<client::Done>([&](auto done) {
            rig.module->client().writeRegister(registerOf(item, channel), raw, done);
        });
        return r.ok();
    };
    // The channel array counts from 0, so index 10 is CH11.
    const quint16 type11 = saved.value.config.channels[10].inputType == 0 ? 1 : 0;
    QVERIFY(changeOnModule(Item::Offset, 3, 77));
    QVERIFY(changeOnModule(Item::Offset, 8, quint16(qint16(-77))));
    QVERIFY(changeOnModule(Item::InputType, 11, type11));
    // The three writes above went through the counted client too, so later checks measure from
    // here.
    const int writesOutside = rig.framesOf06;

    rig.dialogs.openPath = rig.dialogs.savePath;
    QVERIFY(rig.run(&ModuleWindow::compareWithFile));
    for (int ch = 1; ch <= client::Channels; ++ch) {
        for (Item item : { Item::InputType, Item::Offset, Item::ErrorOutput }) {
            // Exactly these three cells may be marked; comparing for all 60 also catches a cell
            // marked without reason.
            const bool changed = (item == Item::Offset && (ch == 3 || ch == 8))
                    || (item == Item::InputType && ch == 11);
            QCOMPARE(rig.module->state(item, ch) == CellState::Differs, changed);
        }
    }
    // The cell shows what the module now holds and its tooltip what the file holds, 7.7 against
    // the saved offset of CH3.
    QCOMPARE(rig.cellText(Item::Offset, 3), QStringLiteral("7.7"));
    QVERIFY(rig.tooltip(Item::Offset, 3)
                    .contains(ModuleWindow::ValueText(
                            Item::Offset, quint16(saved.value.config.channels[2].offset))));

    // Restore: the differences shown, a no writes nothing, a yes writes them.
    rig.dialogs.answers = { false };
    QVERIFY(rig.run(&ModuleWindow::restore));
    QCOMPARE(rig.dialogs.questions.size(), 1);
    // One arrow for each difference listed in the question.
    QCOMPARE(rig.dialogs.questions[0].count(QStringLiteral("→")), 3);
    QCOMPARE(rig.framesOf06, writesOutside);

    rig.dialogs.answers = { true };
    QVERIFY(rig.run(&ModuleWindow::restore));
    QCOMPARE(rig.framesOf06 - writesOutside, 3);
    for (int ch = 1; ch <= client::Channels; ++ch) {
        const client::ChannelConfig &want = saved.value.config.channels[std::size_t(ch - 1)];
        QCOMPARE(*simReg(rig.sim(), 1, registerOf(Item::InputType, ch)), want.inputType);
        QCOMPARE(*simReg(rig.sim(), 1, registerOf(Item::Offset, ch)), quint16(want.offset));
        QCOMPARE(*simReg(rig.sim(), 1, registerOf(Item::ErrorOutput, ch)),
                 quint16(want.errorOutput));
    }
    QCOMPARE(rig.module->state(Item::Offset, 3), CellState::Confirmed);
    // CH4 already agreed with the file, so it was not written and stays as read.
    QCOMPARE(rig.module->state(Item::Offset, 4), CellState::Read);
}

void CommissionTest::restoreRefusedHalfWayColoursOnlyWhatItSent()
{
    Rig rig;
    QVERIFY2(rig.start(), "the simulator did not start");
    rig.dialogs.savePath = rig.path(QStringLiteral("station1.json"));
    QVERIFY(rig.run(&ModuleWindow::backup));
    client::Result<client::Backup> file = client::ReadBackupFile(rig.dialogs.savePath);
    QVERIFY(file.ok());
    // A file that differs in all 60 channel values.
    for (client::ChannelConfig &ch : file.value.config.channels) {
        // Every value is moved away from what the module holds, so the restore has 20 x 3 = 60
        // registers to write and the place where it stops can be counted.
        ch.inputType = ch.inputType == 0 ? 1 : 0;
        ch.offset = qint16(ch.offset + 11);
        ch.errorOutput = qint16(ch.errorOutput - 7);
    }
    rig.dialogs.openPath = rig.path(QStringLiteral("other.json"));
    QVERIFY(client::WriteBackupFile(file.value, rig.dialogs.openPath).ok());
    const client::ModuleConfig &want = file.value.config;
    // Channel by channel, input type, offset, error output: the 20th is CH7's offset.
    const quint16 refused = registerOf(Item::Offset, 7);
    // Only this one register is refused, with exception 4; the others go on accepting writes.
    QVERIFY(rig.sim().command(QStringLiteral("refuse %1 4").arg(refused)).startsWith("ok"));

    QVERIFY(rig.run(&ModuleWindow::restore));
    // Six whole channels are 18 writes, CH7's input type is the 19th and its refused offset the
    // 20th. The restore stops there. The backup wrote nothing, so the running total can be
    // compared directly.
    QCOMPARE(simWrites(rig.sim()), 20);
    int confirmed = 0, differs = 0;
    for (int ch = 1; ch <= client::Channels; ++ch) {
        for (Item item : { Item::InputType, Item::Offset, Item::ErrorOutput }) {
            const CellState state = rig.module->state(item, ch);
            // Everything up to and including the refused register: channels 1 to 6 and the first
            // two values of CH7.
            const bool sent = ch < 7 || (ch == 7 && item != Item::ErrorOutput);
            if (ch == 7 && item == Item::Offset) {
                QCOMPARE(state, CellState::Refused);
                QVERIFY(rig.tooltip(item, ch).contains(client::ExceptionName(4)));
            } else if (sent) {
                QCOMPARE(state, CellState::Confirmed);
                ++confirmed;
            } else {
                QCOMPARE(state, CellState::Differs);
                ++differs;
            }
        }
    }
    // Of the 20 sent, 19 were confirmed. Left over are CH7's error output and three values for
    // each of CH8 to CH20, 1 + 13 x 3 = 40.
    QCOMPARE(confirmed, 19);
    QCOMPARE(differs, 40);
    QVERIFY2(rig.module->statusText().contains(QStringLiteral("19"))
                     && rig.module->statusText().contains(QStringLiteral("40")),
             qPrintable(rig.module->statusText()));
    QCOMPARE(*simReg(rig.sim(), 1, registerOf(Item::InputType, 7)), want.channels[6].inputType);
    QVERIFY(*simReg(rig.sim(), 1, refused) != quint16(want.channels[6].offset));

    // Run again once the module takes it: the 41 left are written.
    QVERIFY(rig.sim().command(QStringLiteral("refuse %1 0").arg(refused)).startsWith("ok"));
    QVERIFY(rig.run(&ModuleWindow::restore));
    // The 40 never sent plus the refused one. The 19 already confirmed agree with the file and are
    // not written again, so the total is 61.
    QCOMPARE(simWrites(rig.sim()), 20 + 41);
    for (int ch = 1; ch <= client::Channels; ++ch) {
        const client::ChannelConfig &w = want.channels[std::size_t(ch - 1)];
        QCOMPARE(*simReg(rig.sim(), 1, registerOf(Item::InputType, ch)), w.inputType);
        QCOMPARE(*simReg(rig.sim(), 1, registerOf(Item::Offset, ch)), quint16(w.offset));
        QCOMPARE(*simReg(rig.sim(), 1, registerOf(Item::ErrorOutput, ch)), quint16(w.errorOutput));
    }
}

void CommissionTest::backupRefusesAValueRestoreWouldRefuse()
{
    Rig rig;
    QVERIFY2(rig.start(), "the simulator did not start");
    // Makes the module report a parity code that a restore could not accept. Refusing at the
    // backup keeps a file from being made that would be useless when it is needed.
    QVERIFY(rig.sim().command(QStringLiteral("hold %1 3").arg(regmap::Parity)).startsWith("ok"));
    rig.dialogs.savePath = rig.path(QStringLiteral("held.json"));
    QVERIFY(rig.run(&ModuleWindow::backup));
    QVERIFY(!QFile::exists(rig.dialogs.savePath));
    // Told once, with the offending code in the message, and the same sentence stays in the status
    // line.
    QCOMPARE(rig.dialogs.told.size(), 1);
    QVERIFY2(rig.dialogs.told[0].contains(QStringLiteral("parity code 3")),
             qPrintable(rig.dialogs.told[0]));
    QCOMPARE(rig.module->statusText(), rig.dialogs.told[0]);
}

void CommissionTest::badFilesWriteNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("damaged") << QByteArray("{\"schema\": 1, \"channels\": [");
    QTest::newRow("foreign") << QByteArray("{\"name\": \"a shopping list\", \"items\": [1, 2]}");
    // The length is given because the bytes contain zeros; without it the array would end at the
    // first one.
    QTest::newRow("not json") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 11);
    QTest::newRow("other schema") << QByteArray(); // made from a real backup below
}

void CommissionTest::badFilesWriteNothing()
{
    QFETCH(QByteArray, content);
    Rig rig;
    QVERIFY2(rig.start(), "the simulator did not start");
    QVERIFY(rig.run(&ModuleWindow::readAll));
    // An empty content marks the row whose file is built here, since it has to follow the real
    // format.
    if (content.isEmpty()) {
        // A real backup whose schema version is one the tool does not know.
        client::Backup b;
        b.time = QDateTime::currentDateTime();
        QJsonObject json = client::ToJson(b);
        bool bumped = false;
        // The key is found by the word "schema" in its name, so the test does not fix its
        // spelling. The flag fails the test if no key matched, for otherwise a file with the valid
        // version would go through.
        for (auto it = json.begin(); it != json.end(); ++it) {
            if (it.key().contains(QStringLiteral("schema"), Qt::CaseInsensitive)) {
                *it = client::BackupSchemaVersion + 1;
                bumped = true;
            }
        }
        QVERIFY2(bumped, "the backup file names its schema version");
        content = QJsonDocument(json).toJson();
    }
    const QString path = rig.path(QStringLiteral("bad.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    rig.dialogs.openPath = path;
    // The reader's own message is what the window must pass on. Its not being empty matters, since
    // the check with contains would accept an empty text in any message.
    const QString expected = client::ReadBackupFile(path).error.message();
    QVERIFY(!expected.isEmpty());

    rig.module->restore();
    // Waits on the window's state and not on operationFinished, so it holds whether the bad file
    // ends the operation at once or later.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.module->busy(), Wait);
    QCOMPARE(rig.dialogs.told.size(), 1);
    QVERIFY(rig.dialogs.told[0].contains(expected));
    // A file that cannot be read must stop things before the question about overwriting values.
    QVERIFY(rig.dialogs.questions.isEmpty());

    rig.module->compareWithFile();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.module->busy(), Wait);
    // The messages pile up over the test: one from the restore, one from the comparison.
    QCOMPARE(rig.dialogs.told.size(), 2);
    QCOMPARE(rig.framesOf06, 0);
    QCOMPARE(rig.module->state(Item::Offset, 1), CellState::Read);
}

void CommissionTest::fileOfAnotherModuleAsksBeforeWriting()
{
    Rig rig;
    QVERIFY2(rig.start(1), "the simulator did not start");
    rig.dialogs.savePath = rig.path(QStringLiteral("station1.json"));
    QVERIFY(rig.run(&ModuleWindow::backup));
    const quint16 id1 = *simReg(rig.sim(), 1, regmap::HardwareId);
    const quint16 id5 = *simReg(rig.sim(), 5, regmap::HardwareId);
    // The question is raised because the ids differ, so the test needs two stations with different
    // ones.
    QVERIFY(id1 != id5);

    QVERIFY(rig.module->setTarget(com7(5)));
    rig.dialogs.openPath = rig.dialogs.savePath;
    rig.dialogs.answers = { false };
    QVERIFY(rig.run(&ModuleWindow::restore));
    // A no to the first question ends the restore, so the one about the differences is never put.
    QCOMPARE(rig.dialogs.questions.size(), 1);
    QVERIFY(rig.dialogs.questions[0].contains(QString::number(id1)));
    QVERIFY(rig.dialogs.questions[0].contains(QString::number(id5)));
    QCOMPARE(rig.framesOf06, 0);

    // Confirmed twice (the other module, then the differences), it is written.
    rig.dialogs.answers = { true, true };
    QVERIFY(rig.run(&ModuleWindow::restore));
    // One from the declined attempt and two from this one.
    QCOMPARE(rig.dialogs.questions.size(), 3);
    QVERIFY(rig.framesOf06 > 0);
    const client::Result<client::Backup> file = client::ReadBackupFile(rig.dialogs.openPath);
    for (int ch = 1; ch <= client::Channels; ++ch)
        QCOMPARE(*simReg(rig.sim(), 5, registerOf(Item::Offset, ch)),
                 quint16(file.value.config.channels[std::size_t(ch - 1)].offset));
}

void CommissionTest::reportPdfHoldsTheIdAndTwentyRows()
{
    Rig rig;
    QVERIFY2(rig.start(5), "the simulator did not start");
    // Operator, project and location, each asked once.
    rig.dialogs.texts = { QStringLiteral("Li Wei"), QStringLiteral("Boiler house 2"),
                          QStringLiteral("Cabinet K3") };
    rig.dialogs.savePath = rig.path(QStringLiteral("station5.pdf"));
    QVERIFY(rig.run(&ModuleWindow::report));
    QVERIFY2(QFile::exists(rig.dialogs.savePath), qPrintable(rig.module->statusText()));
    // One prompt each for operator, project and location.
    QCOMPARE(rig.dialogs.textLabels.size(), 3);
    QCOMPARE(OpenSettings()->value(QStringLiteral("Config/Operator")).toString(),
             QStringLiteral("Li Wei"));
    QCOMPARE(OpenSettings()->value(QStringLiteral("Config/Location")).toString(),
             QStringLiteral("Cabinet K3"));

    const QString text = pdfText(rig.dialogs.savePath);
    QVERIFY2(text.contains(QString::number(*simReg(rig.sim(), 5, regmap::HardwareId))),
             qPrintable(text));
    for (const char *name : { "Li Wei", "Boiler house 2", "Cabinet K3" })
        QVERIFY2(text.contains(QLatin1String(name)), name);
    // One row per channel: each channel number starts a line of the table.
    for (int ch = 1; ch <= client::Channels; ++ch) {
        // An optional CH, the number, then a space at the start of a line. The space keeps channel
        // 1 from matching the rows of 10 to 19, and the multiline option lets ^ match at every
        // line and not only at the start of the text.
        const QRegularExpression row(QStringLiteral("^\\s*(CH)?%1\\s").arg(ch),
                                     QRegularExpression::MultilineOption);
        QVERIFY2(text.contains(row), qPrintable(QStringLiteral("no row for channel %1").arg(ch)));
    }

    // Asked once: the second report takes the remembered names.
    rig.dialogs.savePath = rig.path(QStringLiteral("station5.html"));
    QVERIFY(rig.run(&ModuleWindow::report));
    QCOMPARE(rig.dialogs.textLabels.size(), 3);
    QFile html(rig.dialogs.savePath);
    QVERIFY(html.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(html.readAll()).contains(QStringLiteral("Li Wei")));

    // No answer: no report, and the status line says why.
    QVERIFY(rig.sim()
                    .command(QStringLiteral("station 5 silent on"))
                    .startsWith(QStringLiteral("ok")));
    rig.dialogs.savePath = rig.path(QStringLiteral("silent.pdf"));
    QVERIFY(rig.run(&ModuleWindow::report));
    QVERIFY(!QFile::exists(rig.dialogs.savePath));
    QVERIFY(!rig.module->statusText().isEmpty());
    QVERIFY(rig.cellText(Item::Offset, 1).isEmpty());
    // init clears only the Windows group, so these names would stay stored and a later report
    // would not ask for them.
    for (const char *key : { "Config/Operator", "Config/Project", "Config/Location" })
        OpenSettings()->remove(QLatin1String(key));
}

void CommissionTest::restartAsksThenReconnectsAtTheNewSettings()
{
    Rig rig;
    QVERIFY2(rig.start(1), "the simulator did not start");
    QVERIFY(rig.run(&ModuleWindow::readAll));
    // Kept to show afterwards that the module found at the new address is the same one.
    const quint16 id = *simReg(rig.sim(), 1, regmap::HardwareId);
    // Station 1 is to come back as station 9 at 19200 bit/s.
    rig.edit(Item::Address, 0, 9);
    // Baud code 6 is 19200; the 9600 that both stations start with is code 5, as the last check on
    // station 5 shows.
    rig.edit(Item::Baud, 0, 6);
    QVERIFY(rig.run(&ModuleWindow::writeChanges));
    // The new address and rate were read back at the old ones: the module stores them at once but
    // goes on answering as before until it is restarted.
    QCOMPARE(rig.module->state(Item::Address, 0), CellState::Confirmed);
    QCOMPARE(rig.module->state(Item::Baud, 0), CellState::Confirmed);

    // Declined: no restart goes out.
    int restarts = 0;
    QObject::connect(&rig.module->client(), &client::ModuleClient::frameSent,
                     [&](const QByteArray &adu) {
                         // Byte 3 is the low byte of the register number in a function 06 frame,
                         // so this picks the restart out from other writes. The cast to char
                         // matches the type that QByteArray gives.
                         if (adu.size() > 3 && adu[1] == 0x06 && adu[3] == char(regmap::Restart))
                             ++restarts;
                     });
    rig.dialogs.answers = { false };
    QVERIFY(rig.run(&ModuleWindow::restartModule));
    QCOMPARE(rig.dialogs.questions.size(), 1);
    QCOMPARE(restarts, 0);
    // Declining leaves the window on the old settings although the new ones are already stored in
    // the module.
    QCOMPARE(rig.module->target(), com7(1));

    rig.dialogs.answers = { true };
    QVERIFY(rig.run(&ModuleWindow::restartModule));
    QCOMPARE(rig.dialogs.questions.size(), 2);
    const QString question = rig.dialogs.questions[1];
    QVERIFY2(question.contains(QStringLiteral("重启站 1")), qPrintable(question));
    QVERIFY2(question.contains(QStringLiteral("站地址 9")), qPrintable(question));
    QVERIFY2(question.contains(QStringLiteral("19200")), qPrintable(question));
    QCOMPARE(restarts, 1);

    // The window moves to the new address and rate by itself and finds the module there; the
    // hardware id in the status line tells that it is the same one. The main window's fields
    // follow.
    QCOMPARE(rig.module->target(), com7(9, 19200));
    QVERIFY2(rig.module->statusText().contains(QString::number(id)),
             qPrintable(rig.module->statusText()));
    QCOMPARE(rig.tool.window().findChild<QLineEdit *>(QStringLiteral("Slaveaddr"))->text(),
             QStringLiteral("9"));
    QCOMPARE(rig.tool.window().findChild<QComboBox *>(QStringLiteral("Combt"))->currentText(),
             QStringLiteral("19200"));
    // And the window works at the new settings; station 5 stayed where it was.
    QVERIFY(rig.run(&ModuleWindow::readAll));
    QCOMPARE(rig.cellText(Item::Address, 0), QStringLiteral("9"));
    QCOMPARE(rig.cellText(Item::Baud, 0), QStringLiteral("19200"));
    QCOMPARE(*simReg(rig.sim(), 5, regmap::BaudCode), quint16(5));
}

void CommissionTest::restartDoesNotGuessASettingNoPortOpensAt()
{
    Rig rig;
    QVERIFY2(rig.start(1), "the simulator did not start");
    // Parity code 3 is no parity: the window must not take it for "none".
    QVERIFY(rig.sim().stationCommand(1, QStringLiteral("hold 0x23 3")).startsWith("ok"));
    int restarts = 0;
    QObject::connect(&rig.module->client(), &client::ModuleClient::frameSent,
                     [&](const QByteArray &adu) {
                         if (adu.size() > 3 && adu[1] == 0x06 && adu[3] == char(regmap::Restart))
                             ++restarts;
                     });
    rig.dialogs.answers = { true };
    QVERIFY(rig.run(&ModuleWindow::restartModule));
    // The restart itself is still sent; it is the reconnecting that cannot be done with a parity
    // no port offers.
    QCOMPARE(restarts, 1);
    QVERIFY2(rig.module->statusText().contains(QStringLiteral("本机不能重新连接")),
             qPrintable(rig.module->statusText()));
    QVERIFY2(rig.module->statusText().contains(QStringLiteral("3")),
             qPrintable(rig.module->statusText()));
    // The old target is kept and the connection closed, so the window does not claim settings it
    // could not work out.
    QCOMPARE(rig.module->target(), com7(1));
    QVERIFY(!rig.module->client().isOpen());
}

void CommissionTest::leavingWithUnwrittenChangesAsks()
{
    Rig rig;
    QVERIFY2(rig.start(), "the simulator did not start");
    QVERIFY(rig.show());
    QVERIFY(rig.run(&ModuleWindow::readAll));
    rig.edit(Item::Offset, 1, 42);

    rig.dialogs.answers = { false };
    // close() returns false when the window turned the request down.
    QVERIFY(!rig.module->close());
    QVERIFY(rig.module->isVisible());
    QCOMPARE(rig.dialogs.questions.size(), 1);
    QVERIFY(rig.module->hasUnwrittenChanges());
    // Reading again would lose them too.
    rig.dialogs.answers = { false };
    // Called without Rig::run, because a declined question starts no read and no end would be
    // signalled.
    rig.module->readAll();
    QCOMPARE(rig.dialogs.questions.size(), 2);
    QVERIFY(rig.module->hasUnwrittenChanges());

    rig.dialogs.answers = { true };
    QVERIFY(rig.module->close());
    QCOMPARE(rig.dialogs.questions.size(), 3);
    // Saying yes discards the edits; it does not write them, as the frame count below confirms.
    QVERIFY(!rig.module->hasUnwrittenChanges());
    QCOMPARE(rig.framesOf06, 0);
}

// F5 reads the module, as 读取全部 does; not while an operation runs.
void CommissionTest::f5ReadsAll()
{
    Rig rig;
    QVERIFY2(rig.start(), "the simulator did not start");
    QVERIFY(rig.show());
    // A keyboard shortcut works only in the active window, so being shown is not enough.
    rig.module->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(rig.module.get()));
    // Set up by hand, because the operation is started by a key and not by a call that Rig::run
    // could make.
    QSignalSpy done(rig.module.get(), &ModuleWindow::operationFinished);
    auto *readAll = rig.module->findChild<QPushButton *>(QStringLiteral("readAll"));
    QTest::keyClick(rig.module.get(), Qt::Key_F5);
    QVERIFY(!readAll->isEnabled()); // busy: a second F5 does nothing
    QTest::keyClick(rig.module.get(), Qt::Key_F5);
    QVERIFY(done.wait(Wait));
    // Only one read ended although the key was pressed twice.
    QCOMPARE(done.size(), 1);
    const std::optional<quint16> raw = simReg(rig.sim(), 1, registerOf(Item::Offset, 1));
    QVERIFY(raw);
    QCOMPARE(rig.cellText(Item::Offset, 1), ModuleWindow::ValueText(Item::Offset, *raw));
    QVERIFY(readAll->toolTip().contains(QStringLiteral("F5")));
}

// In English every text of both windows, after a scan and after reads, writes
// and a comparison have filled the grid's states and notes, is free of Chinese.
void CommissionTest::englishWindowsHoldNoChinese()
{
    // Before any window is built, since a window takes its texts when it is constructed.
    QVERIFY(InstallTranslations(Language::English) > 0);
    // Runs on every way out, including a QVERIFY that returns early, because other tests compare
    // Chinese texts. Declared before the rig, it acts only after the windows are gone.
    const auto restoreChinese = qScopeGuard([] { InstallTranslations(Language::Chinese); });
    // A channel with a failed reading brings the error text into the grid, so that it is checked
    // as well.
    Rig rig(twoStations({ QStringLiteral("--failed-channel"), QStringLiteral("3") }));
    QVERIFY2(rig.start(), "the simulator did not start");
    CommissionTools tools(&rig.tool.window(), rig.dialogs.make());
    for (QAction *action : tools.actions())
        QVERIFY2(!hasCjk(action->text()), qPrintable(action->text()));

    ScanWindow &scan = *tools.scanWindow();
    narrowScan(scan, { QStringLiteral("9600") }, { QStringLiteral("8N1") }, 1, 6);
    QVERIFY(runScan(scan));
    QCOMPARE(scan.foundModules().size(), 2);
    // The helper returns the offending texts and not a yes or no, so a failure prints which ones
    // they are.
    QCOMPARE(chineseTexts(&scan), QStringList());
    scan.useModule(0);
    QCOMPARE(chineseTexts(&scan), QStringList());

    // The rig's module window was built after the translations went in.
    QCOMPARE(chineseTexts(rig.module.get()), QStringList());
    QVERIFY(rig.run(&ModuleWindow::readAll));
    QCOMPARE(chineseTexts(rig.module.get()), QStringList());
    rig.dialogs.savePath = rig.path(QStringLiteral("en.json"));
    // Taken before the edits, so that the file differs from the module once they are written and
    // the comparison further down has something to mark.
    QVERIFY(rig.run(&ModuleWindow::backup));
    rig.edit(Item::Offset, 1, 11);
    rig.edit(Item::Offset, 2, 12);
    rig.edit(Item::Address, 0, 7);
    QCOMPARE(chineseTexts(rig.module.get()), QStringList());
    // The steps from here bring up one kind of state text after another: refused, then confirmed,
    // then different from the file. Code 0 later turns the exception off again.
    QVERIFY(rig.sim().command(QStringLiteral("exception 2")).startsWith(QStringLiteral("ok")));
    QVERIFY(rig.run(&ModuleWindow::writeChanges));
    QCOMPARE(rig.module->state(Item::Offset, 1), CellState::Refused);
    QCOMPARE(chineseTexts(rig.module.get()), QStringList());
    QVERIFY(rig.sim().command(QStringLiteral("exception 0")).startsWith(QStringLiteral("ok")));
    QVERIFY(rig.run(&ModuleWindow::writeChanges));
    rig.dialogs.openPath = rig.dialogs.savePath;
    QVERIFY(rig.run(&ModuleWindow::compareWithFile));
    QCOMPARE(rig.module->state(Item::Offset, 1), CellState::Differs);
    QCOMPARE(chineseTexts(rig.module.get()), QStringList());
    // Both questions are declined: the test wants their wording, not their effect.
    rig.dialogs.answers = { false };
    QVERIFY(rig.run(&ModuleWindow::restore));
    rig.dialogs.answers = { false };
    QVERIFY(rig.run(&ModuleWindow::restartModule));
    QCOMPARE(chineseTexts(rig.module.get()), QStringList());
    // What was asked and told, too.
    for (const QString &text : rig.dialogs.questions + rig.dialogs.told)
        QVERIFY2(!hasCjk(text), qPrintable(text));
    QCOMPARE(rig.dialogs.questions.size(), 2);
}

void CommissionTest::toolsMenuOpensTheWindowsAndUseReachesTheModuleWindow()
{
    Rig rig;
    QVERIFY2(rig.start(), "the simulator did not start");
    frmMain &w = rig.tool.window();
    auto *tools = new CommissionTools(&w, rig.dialogs.make());
    w.addToolsActions(tools->actions());
    const QList<QAction *> entries = w.menu().toolsMenu()->actions();
    // The new entries stand at the end of the menu in the order given. Their positions matter
    // below, where entry 1 opens the scan and entry 2 the module window.
    QCOMPARE(entries.mid(entries.size() - tools->actions().size()), tools->actions());
    QAction *scanEntry = tools->actions().at(1);
    scanEntry->trigger();
    QVERIFY(tools->scanWindow()->isVisible());
    tools->actions().at(2)->trigger();
    ModuleWindow *module = tools->moduleWindow();
    QVERIFY(module->isVisible());

    narrowScan(*tools->scanWindow(), { QStringLiteral("9600") }, { QStringLiteral("8N1") }, 1, 6);
    QVERIFY(runScan(*tools->scanWindow()));
    // The scan found both stations, so if the first is not station 5 the second must be.
    const int row = tools->scanWindow()->foundModules().at(0).address == 5 ? 0 : 1;
    WatchWindow &watch = *tools->watchWindow();
    watch.show();
    // One choice has to reach three places: the module window, the watch window and the main
    // window's fields.
    tools->scanWindow()->useModule(row);
    QCOMPARE(module->target(), com7(5));
    QCOMPARE(watch.settings().address, 5);
    QCOMPARE(watch.settings().port, QStringLiteral("COM7"));
    QCOMPARE(w.findChild<QLineEdit *>(QStringLiteral("Slaveaddr"))->text(), QStringLiteral("5"));
    // Reopened, the module window keeps what it was last set to, not the main
    // window's fields.
    module->close();
    // Set to another address on purpose, so that a module window filled from the main window would
    // show 1 and be told apart from one that kept its 5.
    w.findChild<QLineEdit *>(QStringLiteral("Slaveaddr"))->setText(QStringLiteral("1"));
    tools->actions().at(2)->trigger();
    QCOMPARE(module->target().address, 5);

    // The main window's close closes them too, asking first about changes.
    QSignalSpy readDone(module, &ModuleWindow::operationFinished);
    module->readAll();
    QVERIFY(readDone.count() > 0 || readDone.wait(Wait));
    module->applyEdit({ module->indexOf(Item::Offset, 1) }, 5);
    QVERIFY(module->hasUnwrittenChanges());
    rig.dialogs.answers = { false };
    // A no in the module window keeps the main window open as well, so the edit cannot be lost by
    // closing the program.
    QVERIFY(!w.close());
    QVERIFY(w.isVisible());
    QVERIFY(module->isVisible());
    rig.dialogs.answers = { true };
    QVERIFY(w.close());
    QVERIFY(!module->isVisible());
    QVERIFY(!tools->scanWindow()->isVisible());
    QVERIFY(!watch.isVisible());
}

// A link whose gateway is slow to accept: the module window says it connects,
// then why it did not; 断开 while it connects, and the main window closed while
// the module and watch windows connect, leave nothing behind.
void CommissionTest::windowsStopAndCloseWhileALinkConnects()
{
    // Declared before the rig, so it is still there while the windows that connect to it are
    // destroyed.
    HangingListener hanging;
    QVERIFY(hanging.ready());
    Rig rig;
    QVERIFY2(rig.start(), "the simulator did not start");
    frmMain &w = rig.tool.window();
    auto *tools = new CommissionTools(&w, rig.dialogs.make());
    w.addToolsActions(tools->actions());
    tools->actions().at(2)->trigger();
    ModuleWindow *module = tools->moduleWindow();
    client::LineSettings link;
    link.port = hanging.link(QStringLiteral("rtu+tcp"));
    QVERIFY(module->setTarget(link));
    auto *button = module->findChild<QPushButton *>(QStringLiteral("connect"));
    // The translated text up to its placeholder, so that only the fixed beginning of "connected"
    // is compared, without the name of the link.
    const QString connected
            = QCoreApplication::translate("ModuleWindow", "已连接：%1").section(u'%', 0, 0);
    button->click();
    // Checked right after the click, while the attempt is still open: the window may not report a
    // connection that has not been made.
    QVERIFY2(!module->statusText().startsWith(connected), qPrintable(module->statusText()));
    const QString noConnection = client::Error(client::ErrorKind::NoConnection).message();
    QTRY_VERIFY_WITH_TIMEOUT(module->statusText().contains(noConnection), 5000);
    QVERIFY(!module->connected());
    QCOMPARE(button->text(), QCoreApplication::translate("ModuleWindow", "连接"));

    // 读取 on the link that does not connect: said so, and not left connected.
    module->readAll();
    // Both conditions are awaited together, because the message may still be there from the
    // attempt before.
    QTRY_VERIFY_WITH_TIMEOUT(module->statusText().contains(noConnection) && !module->connected(),
                             5000);

    // 连接, then 断开 while it connects.
    button->click();
    // The window counts as connected while it is still trying, which is why a second click on the
    // same button disconnects instead of starting again.
    QVERIFY(module->connected());
    button->click();
    QVERIFY(!module->connected());
    // Gives events from the abandoned attempt time to arrive, where they would do harm if
    // something still referred to it.
    QTest::qWait(50);

    button->click();
    WatchWindow &watch = *tools->watchWindow();
    watch.show();
    watch.findChild<QComboBox *>(QStringLiteral("port"))->setCurrentText(hanging.link());
    watch.start();
    // Lets both attempts get under way, so that closing really falls in the middle of them.
    QTest::qWait(30);
    QVERIFY(w.close());
    // Late events of the two attempts are handled here, with the windows already closed.
    QTest::qWait(100);
    QVERIFY(!module->isVisible());
    QVERIFY(!watch.isVisible());
}

int main(int argc, char **argv)
{
    // The application object has to exist before any window or settings are used. If it could not
    // be set up, the run ends with 1 before a single test starts.
    TestApp app(argc, argv);
    if (!app.isValid())
        return 1;
    // Lets QSignalSpy store the summary that the scanner's finished signal carries; the cancel
    // test reads it back.
    qRegisterMetaType<client::ScanSummary>();
    CommissionTest test;
    // Returns the number of failed tests, so an exit code of 0 means that all passed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_commission.moc"
