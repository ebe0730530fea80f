// The start-up: the splash timeline on real timers, the application's end, the
// activation rule, the picture click, the link's hover colours and what it opens.
#include "app/ModOpenFile.h"
#include "app/ProgramInfo.h"
#include "app/Startup.h"
#include "app/frmSplash.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

constexpr int Generous = 15000; // ms; a 2 s timeline on a loaded sanitizer build

// Looks the timer up by object name and gives null when there is none; layout() checks for that,
// the other tests rely on it.
QTimer *timerOf(frmSplash *splash)
{
    return splash->findChild<QTimer *>(QStringLiteral("Timer1"));
}

template<typename T> T *child(frmSplash *splash, const char *name)
{
    return splash->findChild<T *>(QString::fromLatin1(name));
}

// Runs fn after the splash's own handler at every tick, with the tick count.
void afterEachTick(frmSplash *splash, std::function<void(int)> fn)
{
    // Qt calls slots in the order they were connected, so this one, added after the splash was
    // built, sees the count already updated. With the splash as context, the connection ends when
    // the splash is deleted.
    QObject::connect(timerOf(splash), &QTimer::timeout, splash,
                     [splash, fn] { fn(splash->splashTicks()); });
}

// Runs the real event loop until the application quits; 99 when it never does.
int execUntilQuit()
{
    // Local, so that it dies on return and cannot end the event loop of a later test. An exit code
    // of 99 fails the callers' comparison with 0.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(Generous);
    return QApplication::exec();
}

void clickPicture(frmSplash *splash)
{
    // The point lies on the picture, which ends at row 640, well above the band that starts at
    // 642.
    QTest::mouseClick(splash, Qt::LeftButton, {}, QPoint(100, 100));
}

} // namespace

// Qt Test runs init and cleanup around each test and each data row, and the functions ending in
// _data supply those rows. The tests share process-wide state, namely StartingUp, the shell opener
// and the open top-level windows, which is why both have to put it back.
class tst_app : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void layout();
    void timelineWithoutUserAction();
    void applicationEndsWhenSplashClosesAfterMainWindow();
    void messageBoxDuringMainWindowLoad();
    void clickOnPictureBeforeMainWindowEndsApplication_data();
    void clickOnPictureBeforeMainWindowEndsApplication();
    void clickOnPictureAfterMainWindowKeepsIt_data();
    void clickOnPictureAfterMainWindowKeepsIt();
    void clickOnBandDoesNotClose();
    void activationAfterMainWindowStopsTimer();
    void linkHoverColours_data();
    void linkHoverColours();
    void linkClickOpensMakerAddress();
    void shellOpenOnlyWebAddresses_data();
    void shellOpenOnlyWebAddresses();
    void lineFileArgument_data();
    void lineFileArgument();

private:
    // Addresses the code under test asked to open, in order, caught in place of a real browser.
    QList<QUrl> opened;
    ShellOpener previousOpener;
};

void tst_app::init()
{
    // A test may end before the main window is due, leaving the flag set for the next one.
    StartingUp = false;
    opened.clear();
    // Keeps the opener that was in place, so that cleanup can restore it. The lambda holds `this`,
    // so it must not stay installed beyond the test.
    previousOpener = SetShellOpener([this](const QUrl &url) { opened << url; });
}

void tst_app::cleanup()
{
    SetShellOpener(previousOpener);
    // Deletes the windows a test made with new or left open; those on the test's stack are gone by
    // now. A failed check returns early from a test, so this cannot be left to the test bodies.
    qDeleteAll(QApplication::topLevelWidgets());
    // No event loop is running here, so objects waiting on deleteLater are deleted by sending
    // those events explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void tst_app::layout()
{
    // Built directly, not through StartApplication, so the timer is expected to exist but not to
    // run yet.
    frmSplash splash({});
    QTimer *timer = timerOf(&splash);
    QVERIFY(timer);
    // At 100 ms a tick, the main window is due at tick 15 after 1.5 s and the splash closes at
    // tick 20 after 2 s.
    QCOMPARE(timer->interval(), 100);
    QVERIFY(!timer->isActive());

    QVERIFY(splash.windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(splash.windowType(), Qt::Tool); // kept out of the task bar
    QCOMPARE(splash.size(), QSize(801, 712));

    auto *frame = child<QGroupBox>(&splash, "Frame1");
    auto *label = child<QLabel>(&splash, "Label1");
    auto *link = child<QLabel>(&splash, "labURL");
    QVERIFY(frame && label && link);
    QCOMPARE(frame->title(), QStringLiteral("版权信息"));
    QCOMPARE(frame->geometry(), QRect(0, 642, 802, 67));
    QCOMPARE(label->parentWidget(), frame);
    QCOMPARE(label->geometry(), QRect(9, 18, 484, 19));
    QCOMPARE(label->text(), QStringLiteral("TQM2410 温度变送模块调试软件 Velmora V1.0"));
    QCOMPARE(label->font().pointSizeF(), 9.0);
    QCOMPARE(link->parentWidget(), frame);
    QCOMPARE(link->text(), MakerUrl());
    QVERIFY(link->alignment().testFlag(Qt::AlignRight));
    QCOMPARE(link->font().pointSizeF(), 9.0);
    // Sized to its text, right edge where the layout puts it.
    QCOMPARE(link->size(), link->sizeHint());
    // QRect::right() is x + width - 1, so 1 is added to get the edge itself: 346 + 144 = 490,
    // measured within the frame.
    QCOMPARE(link->geometry().right() + 1, 346 + 144);
    QCOMPARE(link->y(), 36);

    splash.show();
    QVERIFY(QTest::qWaitForWindowExposed(&splash));
    // The centre of the full screen counts here, not that of the area left free by a task bar.
    QCOMPARE(splash.geometry().center(), splash.screen()->geometry().center());

    // The picture is drawn unscaled from the top-left corner, the band below it.
    const QImage picture(QStringLiteral(":/app/splash.jpg"));
    QCOMPARE(picture.size(), QSize(800, 641));
    // Both images need the same pixel format, or equal colours could compare as different values.
    const QImage shot = splash.grab().toImage().convertToFormat(picture.format());
    // Keeps the rendering for viewing; the test fails if the directory does not exist or cannot be
    // written.
    QVERIFY(shot.save(QStringLiteral(TQM_RENDER_DIR "/frmSplash.png")));
    // The four corners and a middle point. The last pixel of an 800 by 641 picture is (799, 640),
    // so scaling or an offset would show up at the edges.
    for (const QPoint p :
         { QPoint(0, 0), QPoint(799, 0), QPoint(400, 320), QPoint(0, 640), QPoint(799, 640) })
        QCOMPARE(shot.pixel(p), picture.pixel(p));
    // Row 690 lies in the band, so it must differ from the picture's bottom row; equal pixels
    // would suggest the picture was stretched over it.
    QVERIFY(shot.pixel(400, 690) != picture.pixel(400, 640));
}

void tst_app::timelineWithoutUserAction()
{
    QList<int> ticks;
    int mainShownAt = -1;
    // This and the next flag start at the opposite of what is expected, so a callback that does
    // not run cannot pass the checks.
    bool startingUpAtMain = true;
    bool splashVisibleAtMain = false;
    QWidget mainWindow;
    // Declared before the assignment because the callback uses it. That works since the callback
    // runs at tick 15, after StartApplication has returned and the pointer is set.
    QPointer<frmSplash> splash;
    splash = StartApplication([&] {
        mainShownAt = splash->splashTicks();
        startingUpAtMain = StartingUp;
        splashVisibleAtMain = splash->isVisible();
        mainWindow.show();
    });
    // Watches that closing the splash does not count as closing the last window while the main
    // window is up.
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    afterEachTick(splash, [&](int n) { ticks << n; });

    // The start routine returns before the first tick.
    QVERIFY(StartingUp);
    QVERIFY(splash->isVisible());
    QVERIFY(timerOf(splash)->isActive());
    QCOMPARE(mainShownAt, -1);

    // Runs the event loop until the splash is deleted, at which point the QPointer becomes null.
    QTRY_VERIFY_WITH_TIMEOUT(splash.isNull(), Generous);
    QCOMPARE(mainShownAt, 15);
    QVERIFY(!startingUpAtMain);
    QVERIFY(splashVisibleAtMain);
    QList<int> expected;
    for (int n = 1; n < 20; ++n)
        expected << n;
    expected << 0; // the 20th tick resets the count and closes the splash
    // Twenty entries, 1 to 19 and then 0. The last can be recorded because the splash closes in
    // its own handler but is deleted only later, so this connection still fires.
    QCOMPARE(ticks, expected);
    QVERIFY(mainWindow.isVisible());
    QCOMPARE(lastClosed.count(), 0);
}

void tst_app::applicationEndsWhenSplashClosesAfterMainWindow()
{
    // The main window closes while the splash is still up: the application lives
    // until the splash closes by itself at the 20th tick.
    int lastTick = 0;
    QList<int> lastWindowClosedAfter; // the tick before, and the count then
    auto *mainWindow = new QWidget;
    QPointer<frmSplash> splash = StartApplication([&] { mainWindow->show(); });
    // On the 20th tick the splash's own handler comes first: it resets the count and closes the
    // window, which emits lastWindowClosed before this lambda runs. lastTick is therefore still 19
    // while the count is already 0, the pair expected below.
    afterEachTick(splash, [&](int n) {
        lastTick = n;
        if (n == 16)
            mainWindow->close();
    });
    connect(qApp, &QGuiApplication::lastWindowClosed, splash,
            [&] { lastWindowClosedAfter << lastTick << splash->splashTicks(); });

    // 0 means the application ended by itself; the guard would have given 99.
    QCOMPARE(execUntilQuit(), 0);
    QVERIFY(!mainWindow->isVisible());
    QCOMPARE(lastWindowClosedAfter, (QList<int> { 19, 0 }));
}

void tst_app::messageBoxDuringMainWindowLoad()
{
    // The main window's load shows a modal box ("no serial port") parented to the
    // window it is loading. While the user reads it the splash stays and the
    // application does not end; once answered, the timeline goes on to tick 20.
    QStringList log;
    // Context for the lastWindowClosed connection, as the splash is already gone when that signal
    // comes. Declared after `log`, it is destroyed first, so the lambda cannot run on a dead list
    // during cleanup.
    QObject scope;
    auto *mainWindow = new QWidget;
    QPointer<frmSplash> splash;
    splash = StartApplication([&] {
        QMessageBox box(QMessageBox::Information, QStringLiteral("警告"),
                        QStringLiteral("未发现串口!"), QMessageBox::Ok, mainWindow);
        // 600 ms is longer than the five ticks, 500 ms, left before tick 20. A count that went on
        // behind the box would have closed the splash by then, whereas the log must show 15 and
        // "up".
        QTimer::singleShot(600, &box, [&] {
            log << QStringLiteral("answered at %1, splash %2")
                            .arg(splash->splashTicks())
                            .arg(splash->isVisible() ? "up" : "gone");
            box.accept();
        });
        // Runs a nested event loop inside the tick's handler, so other timers and window events
        // are still served while the box is open.
        box.exec();
        mainWindow->show();
    });
    afterEachTick(splash, [&](int n) {
        if (n == 0) {
            log << QStringLiteral("splash closed");
            // The delay separates the two closings, so that the log shows the application
            // outliving the splash until the main window goes too.
            QTimer::singleShot(200, mainWindow, [&] { mainWindow->close(); });
        }
    });
    connect(qApp, &QGuiApplication::lastWindowClosed, &scope, [&] {
        log << QStringLiteral("last window closed, main %1").arg(mainWindow->isVisible());
    });

    QCOMPARE(execUntilQuit(), 0);
    QCOMPARE(log,
             (QStringList { "answered at 15, splash up", "splash closed",
                            "last window closed, main 0" }));
}

// The rows cover the span before the main window, from the first tick to 14, the last one before
// it is due at 15.
void tst_app::clickOnPictureBeforeMainWindowEndsApplication_data()
{
    QTest::addColumn<int>("clickAt");
    QTest::newRow("first tick") << 1;
    QTest::newRow("tick 5") << 5;
    QTest::newRow("tick 14") << 14;
}

void tst_app::clickOnPictureBeforeMainWindowEndsApplication()
{
    QFETCH(int, clickAt);
    int ticks = 0;
    bool mainShown = false;
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    QPointer<frmSplash> splash = StartApplication([&] { mainShown = true; });
    afterEachTick(splash, [&](int n) {
        ticks = n;
        // Queued, so the click arrives from the event loop as a user's would, after the timer's
        // handlers have returned, and not in the middle of a tick.
        if (n == clickAt)
            QTimer::singleShot(0, splash, [&] { clickPicture(splash); });
    });

    QCOMPARE(execUntilQuit(), 0);
    // No tick followed the click, so the timeline stopped with it.
    QCOMPARE(ticks, clickAt);
    QVERIFY(!mainShown);
    QCOMPARE(lastClosed.count(), 1);
    // The event loop has ended, so the splash's deletion may still be waiting and is carried out
    // by hand before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(splash.isNull());
}

// From the tick that shows the main window, 15, to 19, the last one before the splash closes by
// itself.
void tst_app::clickOnPictureAfterMainWindowKeepsIt_data()
{
    QTest::addColumn<int>("clickAt");
    QTest::newRow("tick 15") << 15;
    QTest::newRow("tick 17") << 17;
    QTest::newRow("tick 19") << 19;
}

void tst_app::clickOnPictureAfterMainWindowKeepsIt()
{
    QFETCH(int, clickAt);
    int lastTick = 0;
    // A count, not a flag, so that loading the main window twice would be noticed.
    int mainShown = 0;
    QWidget mainWindow;
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    QPointer<frmSplash> splash = StartApplication([&] {
        ++mainShown;
        mainWindow.show();
    });
    // The click is made directly inside the tick. At 15 this is already after the splash's own
    // handler has shown the main window, so the splash may close without ending the application.
    afterEachTick(splash, [&](int n) {
        lastTick = n;
        if (n == clickAt)
            clickPicture(splash);
    });

    QTRY_VERIFY_WITH_TIMEOUT(splash.isNull(), Generous);
    // Separates closing by the click from closing by the timeline, which would have left 0 here.
    QCOMPARE(lastTick, clickAt);
    QCOMPARE(mainShown, 1);
    QVERIFY(mainWindow.isVisible());
    QCOMPARE(lastClosed.count(), 0);
}

void tst_app::clickOnBandDoesNotClose()
{
    QPointer<frmSplash> splash = StartApplication({});
    auto *frame = child<QGroupBox>(splash, "Frame1");
    // The points are in each widget's own coordinates, and the clicks go straight to that widget.
    // Closing would hide the splash at once, so the checks below need no event loop.
    for (QWidget *w :
         { static_cast<QWidget *>(frame), static_cast<QWidget *>(child<QLabel>(splash, "Label1")) })
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(20, 10));
    QVERIFY(splash);
    QVERIFY(splash->isVisible());
    QVERIFY(timerOf(splash)->isActive());
}

void tst_app::activationAfterMainWindowStopsTimer()
{
    QWidget mainWindow;
    QPointer<frmSplash> splash;
    splash = StartApplication([&] {
        mainWindow.show();
        // The user clicks the splash while the main window is up.
        splash->activateWindow();
    });
    QTRY_VERIFY_WITH_TIMEOUT(!StartingUp, Generous);
    // The window system delivers activation later, so it has to be waited for.
    QTRY_VERIFY(splash && splash->isActiveWindow());
    QVERIFY(!timerOf(splash)->isActive());
    // How many ticks pass before the activation arrives varies, so any count from 15 to 19 is
    // accepted, and this exact value must then stay.
    const int stoppedAt = splash->splashTicks();
    QVERIFY(stoppedAt >= 15 && stoppedAt < 20);

    // Well past tick 20, the splash is still there.
    QTest::qWait(800);
    QVERIFY(splash);
    QVERIFY(splash->isVisible());
    QCOMPARE(splash->splashTicks(), stoppedAt);

    // Activating it again keeps it stopped; a click on the picture closes it.
    mainWindow.activateWindow();
    // The splash has to lose the activation first; activating a window that is already active
    // would be no change and test nothing.
    QTRY_VERIFY(mainWindow.isActiveWindow());
    splash->activateWindow();
    QTRY_VERIFY(splash->isActiveWindow());
    QVERIFY(!timerOf(splash)->isActive());
    clickPicture(splash);
    // With the timer stopped, only the click can have closed it. Deletion comes later, hence the
    // wait.
    QTRY_VERIFY(splash.isNull());
    QVERIFY(mainWindow.isVisible());
}

// Each row is a path of the mouse and the colour it must end in. The link turns blue and the band
// black, while Label1 and the picture leave the colour as it was, so after those two the result
// depends on the place before them.
void tst_app::linkHoverColours_data()
{
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<QString>("colour"); // "initial" is the palette's button text

    QTest::newRow("not touched") << QStringList { "picture" } << "initial";
    QTest::newRow("onto the link") << QStringList { "band", "labURL" } << "blue";
    QTest::newRow("onto the band") << QStringList { "band" } << "black";
    QTest::newRow("link, then band") << QStringList { "labURL", "band" } << "black";
    QTest::newRow("link, then Label1") << QStringList { "labURL", "Label1" } << "blue";
    QTest::newRow("link, then picture") << QStringList { "labURL", "picture" } << "blue";
    QTest::newRow("only Label1") << QStringList { "picture", "Label1" } << "initial";
    QTest::newRow("link, Label1, band") << QStringList { "labURL", "Label1", "band" } << "black";
    QTest::newRow("band, then link") << QStringList { "band", "labURL" } << "blue";
}

void tst_app::linkHoverColours()
{
    QFETCH(QStringList, path);
    QFETCH(QString, colour);

    // The timer is not started here, so the splash cannot close in the middle of the path.
    frmSplash splash({});
    splash.show();
    QVERIFY(QTest::qWaitForWindowExposed(&splash));
    auto *frame = child<QGroupBox>(&splash, "Frame1");
    auto *label = child<QLabel>(&splash, "Label1");
    auto *link = child<QLabel>(&splash, "labURL");
    // Read before the mouse moves, as the reference for the rows that expect no change.
    const QColor initial = link->palette().color(QPalette::WindowText);
    QCOMPARE(initial, QApplication::palette(link).color(QPalette::ButtonText));

    // Points well inside each place; Label1's left part is far from the link.
    const QHash<QString, QPoint> at {
        { "picture", QPoint(200, 300) },
        { "band", frame->mapTo(&splash, QPoint(650, 45)) },
        { "Label1", label->mapTo(&splash, QPoint(30, 8)) },
        { "labURL", link->mapTo(&splash, link->rect().center()) },
    };
    // Confirms that each point hits the widget it is named after, so a shifted layout fails here
    // and not as a puzzling colour.
    QCOMPARE(splash.childAt(at["band"]), frame);
    QCOMPARE(splash.childAt(at["Label1"]), label);
    QCOMPARE(splash.childAt(at["labURL"]), link);

    // Sent to the window and not to a widget, so that Qt works out itself which child the mouse
    // enters or leaves.
    for (const QString &place : path)
        QTest::mouseMove(splash.windowHandle(), at[place]);
    QCoreApplication::processEvents();

    const QColor expected = colour == "blue" ? QColor(0, 0, 255)
            : colour == "black"              ? QColor(0, 0, 0)
                                             : initial;
    QCOMPARE(link->palette().color(QPalette::WindowText), expected);
}

void tst_app::linkClickOpensMakerAddress()
{
    QPointer<frmSplash> splash = StartApplication({});
    QVERIFY(QTest::qWaitForWindowExposed(splash));
    auto *link = child<QLabel>(splash, "labURL");
    QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
    // Comparing the whole list also shows that one click opens the address just once.
    QCOMPARE(opened, QList<QUrl> { QUrl(MakerUrl()) });
    QVERIFY(splash);
    QVERIFY(splash->isVisible());
    QVERIFY(timerOf(splash)->isActive());

    // A press that leaves the link before its release is no click.
    QTest::mousePress(link, Qt::LeftButton, {}, link->rect().center());
    // Five pixels beyond the link's corner; the count must stay at the 1 left by the first click.
    QTest::mouseRelease(link, Qt::LeftButton, {}, link->rect().bottomRight() + QPoint(5, 5));
    QCOMPARE(opened.size(), 1);
}

// An address opens only with the scheme http or https, in any case, and with a host. The refused
// rows each break one part of this or, like the last, hold a space.
void tst_app::shellOpenOnlyWebAddresses_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("opens");

    QTest::newRow("http") << "http://www.velmora.com" << true;
    QTest::newRow("https with path and port") << "https://www.velmora.com:8443/tqm2410?x=1" << true;
    QTest::newRow("scheme in capitals") << "HTTP://WWW.VELMORA.COM" << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("mailto") << "mailto:info@velmora.com" << false;
    QTest::newRow("ftp") << "ftp://www.velmora.com" << false;
    QTest::newRow("no scheme") << "www.velmora.com" << false;
    QTest::newRow("scheme-relative") << "//www.velmora.com" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("http without host") << "http://" << false;
    QTest::newRow("http, path only") << "http:///etc/passwd" << false;
    QTest::newRow("windows path") << "C:\\Windows\\notepad.exe" << false;
    QTest::newRow("local program") << "/usr/bin/xterm" << false;
    QTest::newRow("space inside") << "http://www.velmora.com/a b" << false;
}

void tst_app::shellOpenOnlyWebAddresses()
{
    QFETCH(QString, target);
    QFETCH(bool, opens);
    ShellOpen(target);
    if (opens) {
        QCOMPARE(opened.size(), 1);
        // Both sides are QUrl values, which hold the scheme and host in lower case, so the row in
        // capitals compares equal.
        QCOMPARE(opened.first(), QUrl(target));
    } else {
        QCOMPARE(opened, QList<QUrl> {});
    }
}

// The first argument is the program's own name and is skipped even if it looks like a file, as is
// an option such as --list-texts. A file address becomes a plain path, with %20 decoded to a
// space.
void tst_app::lineFileArgument_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file");
    QTest::newRow("none") << QStringList { "tqm2410" } << QString();
    QTest::newRow("a path") << QStringList { "tqm2410", "/home/li/kiln 2.json" }
                            << "/home/li/kiln 2.json";
    QTest::newRow("after an option") << QStringList { "tqm2410", "--list-texts", "line.json" }
                                     << "line.json";
    QTest::newRow("a file address") << QStringList { "tqm2410", "file:///tmp/kiln%202.json" }
                                    << "/tmp/kiln 2.json";
    QTest::newRow("the program's name is no file") << QStringList { "line.json" } << QString();
}

// The line file a double-click passes, however the desktop passes it.
void tst_app::lineFileArgument()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);
    // QString treats null and empty as equal, so the rows without a file accept either.
    QCOMPARE(LineFileArgument(arguments), file);
}

// Supplies main() with the QApplication that the widgets and qApp need. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_app)
#include "tst_app.moc"
