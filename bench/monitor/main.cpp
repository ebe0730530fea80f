// How the monitor box's appends and the user's typing scale with the length of
// the log: prints the time per append for each stretch of a long session, and
// the time of one keystroke at the end of the log.
#include "ui/MonitorBox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    MonitorBox box;
    box.resize(566, 107);
    box.show();
    box.setText(QStringLiteral("本软件不支持43000波特率\r\n"));

    const QString sent = QStringLiteral("发送: \r\n01 03 00 28 00 14 C5 CD\r\n");
    const QString received = QStringLiteral(
            "接收: \r\n01 03 28 00 FA 00 FB 00 FC 00 FD 00 FE 00 FF 01 00 01 01 01 02 01 03 01 04 "
            "01 05 01 06 01 07 01 08 01 09 01 0A 01 0B 01 0C 01 0D 9C 5B\r\n");

    std::printf("%10s %12s %14s %12s\n", "entries", "text chars", "us per append", "keystroke us");
    int entries = 0;
    for (int stretch : { 1000, 9000, 40000, 50000 }) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < stretch; ++i) {
            box.append(i % 2 ? received : sent);
            if (i % 100 == 0)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        const double perAppend = double(timer.nsecsElapsed()) / 1000.0 / stretch;
        entries += stretch;

        timer.restart();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QCoreApplication::sendEvent(&box, &press);
        const double keystroke = double(timer.nsecsElapsed()) / 1000.0;
        if (!box.text().endsWith(QLatin1Char('x')))
            std::printf("the keystroke did not reach the text\n");

        std::printf("%10d %12lld %14.1f %12.1f\n", entries,
                    static_cast<long long>(box.text().size()), perAppend, keystroke);
    }
    return 0;
}
