// The main window as built: every control by name, what is hidden, where the
// focus is, the initial texts, geometry inside the group boxes, fonts and colours.
#include "UiRig.h"
#include "protocol/Catalogue.h"
#include "ui/GroupFrame.h"
#include "ui/MonitorBox.h"

#include <QApplication>
#include <QFontInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>
#include <QUrl>

namespace {

// Checks the built main window against fixed expectations, with a fresh UiRig window in nearly
// every test so that no test sees another's clicks or texts. Controls are found by object name;
// the name lists at the top drive the checks on type, uniqueness and visibility, while positions,
// fonts and highlighted captions come from data tables. The names, captions and groups of the
// request buttons are taken from protocol::Catalogue(), so a new request is covered without a
// change here. The window has to be started before anything is looked up, and exposed or active
// before visibility or focus is compared.
const QStringList Groups { "StopBits", "Frame4",  "Frame15", "Frame5", "Frame20",
                           "Frame7",   "Frame24", "Frame23", "Frame1", "Frame12",
                           "Frame16",  "Frame10", "Frame11" };
// Each of these has to be a combo box that cannot be typed into; the tests elsewhere select by
// index and rely on that.
const QStringList Lists { "ComboPort", "Combt",      "StopBit",  "Parity", "CHx",
                          "bt",        "usart_stop", "usart_PS", "IN_Type" };
// Six fixed names and PT_T1 to PT_T20, 26 in all. A text box added to the window belongs here to
// get the checks on type, uniqueness, visibility and centring.
QStringList textBoxes()
{
    QStringList names { "Slaveaddr",  "fhGPRSaddr", "TM_User_revise",
                        "ERRoutdata", "random_ID",  "device_Temp" };
    for (int n = 1; n <= 20; ++n)
        names << QStringLiteral("PT_T%1").arg(n);
    return names;
}
// Buttons looked up by name apart from the catalogue's own. Being in this list brings a button
// into the uniqueness and visibility checks even when no request names it.
const QStringList OtherButtons { "cmdOpenPort", "cmdClosePort", "Command1", "Command23",
                                 "Command26" };
// isVisible() is also false for a child of a hidden parent, so any named control placed inside
// Frame16 has to be listed here too, even if it is not hidden itself.
const QStringList HiddenControls { "Frame16", "device_Temp", "Command37", "Command1" };

// A string_view need not end in a zero byte, so the length is passed along; the bytes are read as
// UTF-8, which keeps Chinese captions intact.
QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The 53 names of the four lists, the title label, the monitor and one button for each catalogue
// request. A name that is in two sources is merely checked twice, since the tests count widgets
// and not entries.
QStringList allWidgetNames()
{
    QStringList names = Groups + Lists + textBoxes() + OtherButtons;
    names << "Label5"
          << "txtMonitor";
    for (const auto &request : protocol::Catalogue())
        names << qs(request.control);
    return names;
}

// Pixels of image whose colour is within tolerance of colour.
int pixelsNear(const QImage &image, const QColor &colour, int tolerance)
{
    // The tolerance holds for each channel by itself and includes its limits: with a red of 48 and
    // a tolerance of 40, a red from 8 to 88 passes, and green and blue must pass too. A tolerance
    // of 0 counts exact matches only.
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance
                && std::abs(c.green() - colour.green()) <= tolerance
                && std::abs(c.blue() - colour.blue()) <= tolerance)
                ++count;
        }
    return count;
}

} // namespace

// Qt Test runs the private slots in the order they are declared; a slot ending in _data supplies
// the rows for the slot of the same name without the ending, and the two must stay paired.
class tst_Layout : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test function and every data row, so a stored setting cannot change the
    // texts or selections expected below.
    void init() { SettingsFile::remove(); }

    void controlsByName()
    {
        UiRig rig;
        rig.start();
        for (const QString &name : Groups)
            QVERIFY2(rig.window->findChild<QGroupBox *>(name), qPrintable(name));
        for (const QString &name : Lists) {
            auto *list = rig.window->findChild<QComboBox *>(name);
            // QVERIFY2 leaves the slot when it fails, so the next line never uses a null pointer.
            QVERIFY2(list, qPrintable(name));
            QVERIFY2(!list->isEditable(), qPrintable(name));
        }
        for (const QString &name : textBoxes())
            QVERIFY2(rig.window->findChild<QLineEdit *>(name), qPrintable(name));
        for (const QString &name : OtherButtons)
            QVERIFY2(rig.window->findChild<QPushButton *>(name), qPrintable(name));
        QVERIFY(rig.window->findChild<QLabel *>("Label5"));
        QVERIFY(rig.window->findChild<QPlainTextEdit *>("txtMonitor"));
        // Comparing addresses shows that the timer found by name is the very one the accessor
        // hands out, and not a second timer of the same name.
        QCOMPARE(rig.window->findChild<QTimer *>("timerPCComm"), &rig.window->timerPCComm());
        QCOMPARE(rig.window->findChild<QTimer *>("Timer1"), &rig.window->timer1());
        // Each name exactly once.
        for (const QString &name : allWidgetNames())
            QCOMPARE(rig.window->findChildren<QWidget *>(name).size(), 1);
    }

    // Each request of the catalogue has its button, with the caption and in the
    // group the catalogue gives.
    void catalogueButtonsInTheirGroups()
    {
        UiRig rig;
        rig.start();
        for (const auto &request : protocol::Catalogue()) {
            const QString name = qs(request.control);
            auto *button = rig.window->findChild<QPushButton *>(name);
            QVERIFY2(button, qPrintable(name));
            QCOMPARE(button->text(), qs(request.caption));
            // The cast gives null when the parent is no group box, as with the client area; the
            // check below therefore tests the pointer before it reads the title.
            auto *group = qobject_cast<QGroupBox *>(button->parentWidget());
            // An empty group in the catalogue stands for a button lying directly on the client
            // area.
            if (request.group.empty())
                QCOMPARE(button->parentWidget(), rig.window->clientArea());
            else
                QVERIFY2(group && group->title() == qs(request.group), qPrintable(name));
        }
    }

    void hiddenControlsStayHidden()
    {
        UiRig rig;
        rig.start();
        // A control counts as visible only when all its ancestors are shown, so the comparison
        // means nothing before the window is up.
        QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
        for (const QString &name : allWidgetNames()) {
            auto *control = rig.window->findChild<QWidget *>(name);
            // Compared in both directions: a listed control that shows fails just as an unlisted
            // one that is hidden.
            QCOMPARE(control->isVisible(), !HiddenControls.contains(name));
        }
        // Opening and closing the port changes Command1's enabled state, not its visibility.
        rig.button("cmdOpenPort")->click();
        // click() has no effect on a disabled button, so this step needs the port to have been
        // opened by the one before.
        rig.button("cmdClosePort")->click();
        QVERIFY(!rig.button("Command1")->isVisible());
    }

    void monitorHasTheFocus()
    {
        UiRig rig;
        rig.start();
        // focusWidget() is null while no window of the application is active, hence the wait;
        // QTRY_COMPARE then allows for focus events that arrive late.
        QVERIFY(QTest::qWaitForWindowActive(rig.window.get()));
        auto *monitor = rig.get("txtMonitor");
        QTRY_COMPARE(QApplication::focusWidget(), monitor);
        // First in the tab order: going backwards from the next control comes back to it.
        QWidget *next = monitor->nextInFocusChain();
        // The chain is a ring of all the window's widgets, labels and hidden ones included, so
        // whatever Tab would pass over is skipped. If nothing else could take the focus the walk
        // would end at the monitor again, which the next check rules out.
        while (!(next->focusPolicy() & Qt::TabFocus) || !next->isVisible())
            next = next->nextInFocusChain();
        QVERIFY(next != monitor);
        QCOMPARE(next->objectName(), QStringLiteral("ComboPort"));
    }

    void initialTexts()
    {
        UiRig rig;
        rig.start();
        QCOMPARE(rig.window->monitorText(), QStringLiteral("本软件不支持43000波特率\r\n"));
        // Read straight after the start, so these are the window's own defaults and not the result
        // of a reply.
        for (int n = 1; n <= 20; ++n)
            QCOMPARE(rig.edit(qPrintable(QStringLiteral("PT_T%1").arg(n)))->text(), "0");
        QCOMPARE(rig.edit("Slaveaddr")->text(), "0");
        QCOMPARE(rig.edit("fhGPRSaddr")->text(), "1");
        QCOMPARE(rig.edit("TM_User_revise")->text(), "1");
        QCOMPARE(rig.edit("ERRoutdata")->text(), "0");
        QCOMPARE(rig.edit("random_ID")->text(), "");
        // The module-side lists start without a selection.
        for (const char *name : { "CHx", "bt", "usart_stop", "usart_PS", "IN_Type" })
            QCOMPARE(rig.list(name)->currentIndex(), -1);
        // Unlike the module-side lists, these two begin with a usable choice, because the port can
        // be opened without choosing anything first.
        QCOMPARE(rig.list("StopBit")->currentText(), "1");
        QCOMPARE(rig.list("Parity")->currentText(), "None");
        QCOMPARE(rig.list("CHx")->count(), 20);
        // Indices count from 0, so the last of the 20 channels is at 19.
        QCOMPARE(rig.list("CHx")->itemText(19), "CH20");
        // The rate that the monitor's first line calls unsupported still has its place in the
        // module's list, and code that selects by position depends on it being at 8.
        QCOMPARE(rig.list("bt")->itemText(8), "43000");
        for (const QString &name : textBoxes())
            QVERIFY2(rig.window->findChild<QLineEdit *>(name)->alignment() & Qt::AlignHCenter,
                     qPrintable(name));
    }

    // Each rectangle is x, y, width and height within the named parent, not within the window.
    // PT_T11 at y 24 and PT_T20 at y 312 are nine rows apart, which fixes a row pitch of 32 pixels
    // for the whole column.
    void geometry_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("rect");
        QTest::newRow("bt in Frame7") << "bt"
                                      << "Frame7" << QRect(64, 24, 81, 22);
        QTest::newRow("PT_T11 in Frame20") << "PT_T11"
                                           << "Frame20" << QRect(176, 24, 80, 27);
        QTest::newRow("PT_T1 in Frame20") << "PT_T1"
                                          << "Frame20" << QRect(7, 24, 80, 27);
        QTest::newRow("PT_T20 in Frame20") << "PT_T20"
                                           << "Frame20" << QRect(176, 312, 80, 27);
        QTest::newRow("ComboPort in StopBits") << "ComboPort"
                                               << "StopBits" << QRect(8, 16, 65, 20);
        QTest::newRow("Command26 on Frame10's edge") << "Command26"
                                                     << "Frame10" << QRect(144, 0, 52, 22);
        QTest::newRow("Frame20") << "Frame20"
                                 << "clientArea" << QRect(240, 144, 345, 377);
        QTest::newRow("Label5") << "Label5"
                                << "clientArea" << QRect(16, 8, 528, 41);
        QTest::newRow("txtMonitor") << "txtMonitor"
                                    << "clientArea" << QRect(16, 624, 566, 107);
        // The button covers rows 616 to 637 and the monitor begins at 624, so the two overlap by
        // 14 rows; the stacking order decides which of them is drawn and clicked there.
        QTest::newRow("CLR") << "Command23"
                             << "clientArea" << QRect(504, 616, 55, 22);
    }

    void geometry()
    {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, rect);
        UiRig rig;
        rig.start();
        auto *control = rig.window->findChild<QWidget *>(name);
        QVERIFY(control);
        // The parent is checked first, since the same coordinates in another parent would be
        // another place on the screen.
        QCOMPARE(control->parentWidget()->objectName(), parent);
        QCOMPARE(control->geometry(), rect);
    }

    void window()
    {
        UiRig rig;
        frmMain &w = rig.start();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The controls' client area is 595 x 741 below the menu bar; the window is
        // both, and fixed.
        QWidget *client = w.clientArea();
        QCOMPARE(client->parentWidget(), &w);
        QCOMPARE(client->size(), QSize(595, 741));
        auto *bar = w.findChild<QMenuBar *>("menuBar");
        QVERIFY(bar);
        QVERIFY(bar->height() > 0);
        // The bar's height depends on style and font, so it is measured and the client area's
        // offset and the window's height are derived from it instead of being written as numbers.
        QCOMPARE(bar->geometry(), QRect(0, 0, 595, bar->height()));
        QCOMPARE(client->pos(), QPoint(0, bar->height()));
        QCOMPARE(w.size(), QSize(595, 741 + bar->height()));
        // Equal minimum and maximum sizes are what keeps the user from resizing the window.
        QCOMPARE(w.minimumSize(), w.maximumSize());
        const Qt::WindowFlags flags = w.windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        // The title carries only the host part of the build's address, in capitals, so the
        // expected text is derived the same way and holds for whatever address was built in.
        QCOMPARE(w.windowTitle(),
                 QStringLiteral("TQM2410 调试软件 ")
                         + QUrl(QStringLiteral(TQM_MAKER_URL)).host().toUpper()
                         + QStringLiteral(" V1.0"));
        QVERIFY(!w.windowIcon().isNull());
        const QPoint centre = w.screen()->availableGeometry().center();
        // Within the window frame's margins, which are unknown before the first show.
        const int margin = std::max(w.frameGeometry().width() - w.width(),
                                    w.frameGeometry().height() - w.height())
                + 2;
        QVERIFY(std::abs(w.geometry().center().x() - centre.x()) <= margin);
        QVERIFY(std::abs(w.geometry().center().y() - centre.y()) <= margin);
    }

    void captionWithDefaultAddress()
    {
        // The text expected below is a literal, so it can only be compared when the build kept the
        // default address; the test of the whole window covers the others.
        if (QStringLiteral(TQM_MAKER_URL) != QLatin1String("http://www.velmora.com"))
            QSKIP("built with another maker address");
        QCOMPARE(frmMain::caption(), QStringLiteral("TQM2410 调试软件 WWW.VELMORA.COM V1.0"));
    }

    // The sizes are fractions of a point because each is a whole number of pixels at 96 dpi: 27.75
    // points are 37 pixels, 14.25 are 19, 10.5 are 14 and 9 are 12.
    void fonts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("points");
        QTest::addColumn<bool>("bold");
        QTest::newRow("Label5") << "Label5" << 27.75 << true;
        QTest::newRow("txtMonitor") << "txtMonitor" << 9.0 << false;
        QTest::newRow("StopBits") << "StopBits" << 9.0 << false;
        QTest::newRow("bt") << "bt" << 10.5 << false;
        QTest::newRow("Command7") << "Command7" << 14.25 << false;
        QTest::newRow("Command41") << "Command41" << 10.5 << false;
        QTest::newRow("PT_T1") << "PT_T1" << 14.25 << false;
        QTest::newRow("Command26") << "Command26" << 9.0 << false;
    }

    void fonts()
    {
        QFETCH(QString, name);
        QFETCH(double, points);
        QFETCH(bool, bold);
        UiRig rig;
        rig.start();
        const QFont font = rig.window->findChild<QWidget *>(name)->font();
        // family() gives the name that was asked for, whether or not such a face is installed, so
        // this comparison holds on every machine.
        QCOMPARE(font.family(), QStringLiteral("宋体"));
        QCOMPARE(font.pointSizeF(), points);
        QCOMPARE(font.bold(), bold);
        // The Song face asked for is drawn by an installed Chinese face.
        const QString drawnBy = QFontInfo(font).family();
        // Reached only after family, size and weight have passed, so a machine without these faces
        // still checks the request and skips just the question of what draws it.
        if (!QStringList { "AR PL UMing CN", "AR PL UMing TW", "WenQuanYi Micro Hei" }.contains(
                    drawnBy))
            QSKIP(qPrintable("no substitute face installed; drawn by " + drawnBy));
    }

    void titleIsPureBlue()
    {
        UiRig rig;
        rig.start();
        const QImage image = rig.get("Label5")->grab().toImage();
        // With no tolerance, the blended pixels at the edges of antialiased letters are not
        // counted; more than 50 pure ones can only come from the strokes themselves.
        QVERIFY(pixelsNear(image, QColor(0, 0, 255), 0) > 50);
    }

    // The rows marked false matter as much as the others: they show that the highlight has not
    // spread to ordinary groups.
    void highlightCaptions_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<bool>("highlighted");
        QTest::newRow("Frame4") << "Frame4" << true;
        QTest::newRow("Frame1") << "Frame1" << true;
        QTest::newRow("Frame12") << "Frame12" << true;
        QTest::newRow("Frame10") << "Frame10" << true;
        QTest::newRow("Frame15") << "Frame15" << false;
        QTest::newRow("Frame7") << "Frame7" << false;
        QTest::newRow("StopBits") << "StopBits" << false;
    }

    // The caption band is drawn in the palette's highlight colour, the rest of
    // the group in its usual colours.
    void highlightCaptions()
    {
        QFETCH(QString, group);
        QFETCH(bool, highlighted);
        UiRig rig;
        rig.start();
        auto *box = rig.window->findChild<QGroupBox *>(group);
        const QColor highlight = box->palette().color(QPalette::Highlight);
        // One line of text in the group's own font, measured from the top edge, where the caption
        // is drawn.
        const int band = box->fontMetrics().height();
        // grab() draws the children too, so a control reaching into this strip, as Command26 does
        // in Frame10, adds its pixels to the count.
        const QImage caption = box->grab(QRect(0, 0, box->width(), band)).toImage();
        // The wide tolerance takes in the blended edges of thin letters. Up to 3 such pixels count
        // as chance, so a plain group has to stay at 3 or fewer and a highlighted one has to have
        // at least 4.
        QCOMPARE(pixelsNear(caption, highlight, 40) > 3, highlighted);
        // The children keep their own text colour.
        for (auto *edit : box->findChildren<QLineEdit *>())
            QVERIFY(edit->palette().color(QPalette::Text) != highlight);
    }
};

// The result is that of qExec, 0 when every test passed, so callers can add up the results of
// several classes.
int runLayoutTests(int argc, char **argv)
{
    tst_Layout t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_layout.moc"
