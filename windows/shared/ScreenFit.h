// Window sizes that fit the screen: at a large scale factor a window's wanted
// size can exceed the screen's available area, where its title bar or buttons
// would fall off. The windows scroll their content instead.
#pragma once

#include <QSize>

class QWidget;

// wanted, bounded by the available area of the screen the window is on (the
// primary screen before it is shown), less room for the frame.
QSize FittedSize(const QWidget *window, QSize wanted);
