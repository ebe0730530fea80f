// Renders the watch window to a PNG: `render_watch [out.png] [en]`: two hours
// of a recording at 1 s (one sensor failing for a while, a few polls without an
// answer) opened into the window, two markers placed; and the window's own PNG
// export of its chart beside it (out-export.png).
#include "TestApp.h"
#include "ui/Language.h"
#include "windows/shared/TrendView.h"
#include "windows/watch/WatchWindow.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdio>

int main(int argc, char **argv)
{
    TestApp app(argc, argv);
    if (!app.isValid())
        return 1;
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("watch.png");
    InstallTranslations(argc > 2 && QByteArray(argv[2]) == "en" ? Language::English
                                                                : Language::Chinese);

    QTemporaryDir dir;
    const QString csv = dir.filePath("cabinet.csv");
    {
        client::WatchRecorder recorder;
        client::RecordingInfo info;
        info.station = 5;
        info.hardwareId = quint16(2410);
        info.port = QStringLiteral("COM3, 9600 bit/s 8N1");
        if (!recorder.open(csv, client::Rotation::None, {}, info).ok())
            return 1;
        const QDateTime t0 = QDateTime::currentDateTime().addSecs(-7200);
        for (int i = 0; i < 7200; ++i) {
            client::WatchRow row;
            row.time = t0.addSecs(i);
            if (i >= 3000 && i < 3040) {
                row.error = client::Error(client::ErrorKind::Timeout);
            } else {
                for (int c = 0; c < 20; ++c) {
                    const double v = 200 + 15 * c + 40 * std::sin(i / (300.0 + 20 * c))
                            + 3 * std::sin(i * 0.7 + c);
                    row.values[std::size_t(c)] = qint16(std::lround(v));
                }
                if (i > 5000 && i < 5600)
                    row.values[6] = std::nullopt; // a failed sensor
            }
            recorder.append(row);
        }
    }
    WatchWindow window(nullptr, Dialogs {});
    window.show();
    if (!QTest::qWaitForWindowExposed(&window, 5000))
        return 1;
    window.openCsv(csv);
    window.chartView().setMarker(0, window.data().time(1800));
    window.chartView().setMarker(1, window.data().time(4200));
    QTest::qWait(200);
    const QPixmap picture = window.grab();
    if (picture.isNull() || !picture.save(out))
        return 1;
    std::printf("%s: %dx%d\n", qPrintable(out), picture.width(), picture.height());
    QString exported = out;
    exported.insert(exported.endsWith(QLatin1String(".png")) ? exported.size() - 4
                                                             : exported.size(),
                    QStringLiteral("-export"));
    if (!window.exportPng(exported))
        return 1;
    return 0;
}
