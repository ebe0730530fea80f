// Renders the main window to a PNG: `render_ui [out.png] [en]` (en: built in
// English). On the offscreen
// platform the window paints itself into the image; on a real display (for
// example under xvfb-run) the window is shown and grabbed from the screen, so
// the picture is what the window system shows.
#include "FakePComm.h"
#include "TestApp.h"
#include "ui/Language.h"
#include "ui/frmMain.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    TestApp app(argc, argv);
    if (!app.isValid())
        return 1;
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("frmMain.png");
    if (argc > 2 && QByteArray(argv[2]) == "en")
        InstallTranslations(Language::English);

    FakePComm library;
    library.openablePorts = { 1, 3 };
    frmMain window(library, [](const QString &, QMessageBox::Icon, const QString &) {});
    window.show();
    if (!QTest::qWaitForWindowExposed(&window, 5000)) {
        std::fprintf(stderr, "the window was not exposed\n");
        return 1;
    }
    QPixmap picture;
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        picture = window.grab(); // drawn here, for the picture
    } else {
        QTest::qWait(200); // let the window system finish drawing
        const QRect frame = window.frameGeometry();
        picture = window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(),
                                              frame.height());
    }
    if (picture.isNull() || !picture.save(out)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("%s: %dx%d (%s)\n", qPrintable(out), picture.width(), picture.height(),
                qPrintable(QGuiApplication::platformName()));
    return 0;
}
