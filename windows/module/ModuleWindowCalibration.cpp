// The module window's calibration: the dialog on the window's own client, kept in
// the record of the line the module belongs to (the owner says which), the
// module read again once it closes.
#include "windows/module/ModuleWindow.h"

#include "windows/shared/CalibrationDialog.h"

#include <QSettings>
#include <QTableWidget>

CalibrationDialog *ModuleWindow::calibrate()
{
    if (m_busy)
        return nullptr;
    const client::Error opened = ensureOpen();
    if (!opened.ok()) {
        setStatus(opened.message());
        return nullptr;
    }
    const client::LineSettings at = target();
    const std::optional<LineModulePlace> known = m_lineSource ? m_lineSource(at) : std::nullopt;
    client::LineModule module;
    CalibrationRecordPlace place;
    if (known) {
        module = known->module;
        place = known->place;
    } else {
        module.name = tr("站 %1").arg(at.address);
        module.address = at.address;
        place.operatorName = QSettings().value(QStringLiteral("Config/Operator")).toString();
    }
    const int row = grid()->currentRow();
    auto *d = new CalibrationDialog(*m_client, module, row >= 0 ? row + 1 : 1, place, m_dialogs,
                                    this);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setWindowModality(Qt::WindowModal);
    auto written = std::make_shared<bool>(false);
    connect(d, &CalibrationDialog::offsetWritten, this, [written] { *written = true; });
    connect(d, &QDialog::finished, this, [this, written] {
        if (m_dying)
            return;
        if (!*written) {
            finish(tr("校准窗口已关闭。"));
            return;
        }
        // The offset written changes what the module reads: shown as it is now.
        readModule([this](const client::ModuleConfig &config, const client::Temperatures &t) {
            setModuleConfig(config, Keep::Edits);
            setReadings(t);
            finish(tr("校准已写入偏移；已重新读取模块。"));
        });
    });
    setBusy(true);
    setStatus(tr("正在校准 %1…").arg(module.name));
    d->show();
    return d;
}
