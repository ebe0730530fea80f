// The main window at the screen's scale: at 100 % exactly its fixed layout,
// whatever the screen; at a scale where that layout does not fit the screen's
// available area (150 % or 200 % on a 1080p laptop), a window that fits, its
// layout scrolling whole. Run twice by CTest: as is, and with QT_SCALE_FACTOR=2.
#include "UiRig.h"

#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

class tst_Scale : public QObject
{
    Q_OBJECT

private slots:
    void init() { SettingsFile::remove(); }

    void fitsTheScreen()
    {
        UiRig rig;
        frmMain &w = rig.start();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QScreen *screen = w.screen();
        QWidget *client = w.clientArea();
        const QSize layout = client->size();
        // The layout itself never changes with the scale.
        QCOMPARE(layout, QSize(595, 741));
        auto *scroll = w.findChild<QScrollArea *>(QStringLiteral("clientScroll"));
        const QSize room = screen->availableSize();
        const int menu = w.findChild<QMenuBar *>()->height();
        // The second run is at 200 %.
        QCOMPARE(screen->devicePixelRatio() > 1, qEnvironmentVariableIsSet("QT_SCALE_FACTOR"));
        if (screen->devicePixelRatio() == 1) {
            QVERIFY(!scroll);
            QCOMPARE(client->parentWidget(), &w);
            QCOMPARE(client->pos(), QPoint(0, menu));
            QCOMPARE(w.size(), layout + QSize(0, menu));
            return;
        }
        QVERIFY2(layout.height() + menu > room.height(), "this screen leaves nothing to fit");
        QVERIFY(scroll);
        QCOMPARE(scroll->widget(), client);
        QVERIFY(w.frameGeometry().width() <= room.width());
        QVERIFY(w.frameGeometry().height() <= room.height());
        // Every part of the layout can be scrolled to.
        QScrollBar *down = scroll->verticalScrollBar();
        down->setValue(down->maximum());
        QCOMPARE(client->mapTo(scroll->viewport(), QPoint(0, layout.height())).y(),
                 scroll->viewport()->height());
    }
};

QTEST_MAIN(tst_Scale)
#include "tst_scale.moc"
