// The line window's export for a spreadsheet program: the line's recording (the
// one being written, else one asked for) written again as a spreadsheet opens
// it by a double-click, in a file of its own, whole or not at all
// (client::ExportRecording, the writer of --spreadsheet).
#pragma once

#include "windows/shared/Dialogs.h"

#include <QObject>
#include <QString>

#include <functional>

class QPushButton;

class LineWindowSheet : public QObject
{
    Q_OBJECT
public:
    // `recording`: the file the window records to now (empty when none);
    // `note`: what came of it, for the status.
    LineWindowSheet(QWidget *window, Dialogs dialogs, std::function<QString()> recording,
                    std::function<void(const QString &)> note);

    QPushButton *button() const { return m_button; }
    // Asks for what is not given: the recording (when none is being written)
    // and where to write. False when nothing was written (told why, or cancelled).
    bool exportRecording(const QString &source = {}, const QString &target = {});

private:
    QWidget *m_window;
    Dialogs m_dialogs;
    std::function<QString()> m_recording;
    std::function<void(const QString &)> m_note;
    QPushButton *m_button;
};
