// Implements windows/line/LineWindowSheet.h.
#include "windows/line/LineWindowSheet.h"

#include "client/records/SpreadsheetExport.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPushButton>

// Exports a line recording as a CSV file for a spreadsheet, from a button or by a direct call. The
// two callbacks tie it to the window: one is asked at export time for the file being recorded, the
// other receives the result. The button and this object are children of the window, which deletes
// both.
LineWindowSheet::LineWindowSheet(QWidget *window, Dialogs dialogs,
                                 std::function<QString()> recording,
                                 std::function<void(const QString &)> note)
    : QObject(window)
    , m_window(window)
    , m_dialogs(std::move(dialogs))
    , m_recording(std::move(recording))
    , m_note(std::move(note))
{
    m_button = new QPushButton(tr("导出表格…"), window);
    m_button->setObjectName(QStringLiteral("lineSheetButton"));
    m_button->setToolTip(tr("线路的记录（正在记录的，或选择一个）写成电子表格双击即可打开的 CSV："
                            "UTF-8 带 BOM，一行表头（模块、通道和标签），本地时间"));
    connect(m_button, &QPushButton::clicked, this, [this] { exportRecording(); });
}

// A path passed in skips its dialog. Cancelling a dialog returns false without a message; a failed
// export is told first.
bool LineWindowSheet::exportRecording(const QString &sourceGiven, const QString &targetGiven)
{
    QString source = sourceGiven.isEmpty() ? m_recording() : sourceGiven;
    if (source.isEmpty()) {
        source = m_dialogs.openFile(m_window, tr("导出哪个线路记录"), tr("CSV 文件 (*.csv)"));
        if (source.isEmpty())
            return false;
    }
    QString target = targetGiven;
    if (target.isEmpty()) {
        // The proposed name is built from the recording's own name and "sheet", so it differs from
        // the source.
        const QFileInfo from(source);
        target = m_dialogs.saveFile(m_window, tr("导出为电子表格"), tr("CSV 文件 (*.csv)"),
                                    FileNameOf({ from.completeBaseName(), QStringLiteral("sheet") },
                                               QStringLiteral("csv")));
        if (target.isEmpty())
            return false;
    }
    const client::Result<client::SpreadsheetExported> done
            = client::ExportRecording(source, target);
    if (!done.ok()) {
        m_dialogs.tell(m_window, tr("未导出：%1").arg(done.error.message()), QMessageBox::Warning);
        return false;
    }
    // Reached only after a successful export, so a failed target's folder is not remembered.
    RememberFolder(target);
    QString said = tr("已导出 %1 行到 %2").arg(QString::number(done.value.rows), target);
    if (done.value.skippedLines > 0)
        said += tr("（记录中 %1 行无法读取，未导出）")
                        .arg(QString::number(done.value.skippedLines));
    m_note(said);
    return true;
}
