// What the request and reply handling needs of the main window: its fields by
// control name, its lists by selected position, the monitor box and message
// boxes. The main window implements it; tests use a small in-memory one.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class ModuleView
{
public:
    virtual ~ModuleView() = default;

    virtual QString fieldText(const QString &control) const = 0;
    virtual void setFieldText(const QString &control, const QString &text) = 0;
    // -1 means no selection. Setting a position shows what the module holds: the
    // baud list's guard against rates this PC lacks is for the user's picks only.
    virtual int listPosition(const QString &control) const = 0;
    virtual void setListPosition(const QString &control, int position) = 0;

    // The monitor box: its whole text, exactly as set (CR LF kept).
    virtual QString monitorText() const = 0;
    virtual void setMonitorText(const QString &text) = 0;
    // Appends text at the end and puts the caret after it.
    virtual void appendToMonitor(const QString &text) = 0;
};

// Shows a modal message box; tests replace it to see text, icon and title.
using MessageBoxFn
        = std::function<void(const QString &text, QMessageBox::Icon icon, const QString &title)>;
