// Implements windows/shared/ScreenFit.h: window sizes that fit the screen.
#include "windows/shared/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

QSize FittedSize(const QWidget *window, QSize wanted)
{
    const QScreen *screen
            = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return wanted;
    // The window manager's frame and title bar are outside the widget's size.
    const QSize room = screen->availableSize() - QSize(16, 48);
    return wanted.boundedTo(room.expandedTo(QSize(320, 240)));
}
