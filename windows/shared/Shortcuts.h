// The commissioning windows' keys for their frequent actions: F5 polls,
// Shift+F5 stops, Ctrl+R records, Ctrl+S saves, Ctrl+T opens the trend.
#pragma once

#include <QKeySequence>

#include <functional>

class QAbstractButton;
class QWidget;

// keys anywhere in window run action while the button is enabled; the button's
// tooltip names the keys.
void AddShortcut(QWidget *window, const QKeySequence &keys, QAbstractButton *button,
                 std::function<void()> action);
