// Implements windows/shared/Shortcuts.h: the commissioning windows' keys for their
// frequent actions.
#include "windows/shared/Shortcuts.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QPointer>
#include <QShortcut>
#include <QWidget>

void AddShortcut(QWidget *window, const QKeySequence &keys, QAbstractButton *button,
                 std::function<void()> action)
{
    // A shortcut of its own: the button's would act only after its click
    // animation. What the button may not do now, its keys do not do either.
    QPointer<QAbstractButton> guard(button);
    QObject::connect(new QShortcut(keys, window), &QShortcut::activated, window,
                     [guard, button, action = std::move(action)] {
                         if (button && (!guard || !guard->isEnabled()))
                             return;
                         action();
                     });
    if (!button)
        return;
    const QString key = keys.toString(QKeySequence::NativeText);
    const QString tip = button->toolTip();
    button->setToolTip(tip.isEmpty()
                               ? key
                               : QCoreApplication::translate("Shortcuts", "%1 (%2)").arg(tip, key));
}
