// The line window's commissioning dialogs: the calibration of a row's channel and
// the loop check of a row's module, each on the line's own client while the line
// is quiet (polling stops first; nothing else goes on the line until it closes).
#include "windows/line/LineWindow.h"

#include "windows/line/LineWindowParts.h"
#include "windows/line/LoopCheckDialog.h"
#include "windows/shared/CalibrationDialog.h"

#include "client/module/ModuleClient.h"

#include <QAction>
#include <QBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

using linewindow::FirstChannel;

// Puts calibration and loop check on buttons and table menu entries, and lends the line's client
// to the dialog they open. Either command captures the current cell and passes a dialog factory to
// lineQuietFor, which refuses, builds the dialog now, or waits for the running round to end.
// takeLineFor then keeps the window busy until the dialog finishes, and only afterwards is the
// port released.
void LineWindow::addCommissioningActions(QBoxLayout *actions)
{
    const auto add = [this, actions](const QString &text, const char *name, const QString &tip,
                                     auto open) {
        auto *button = new QPushButton(text, this);
        button->setObjectName(QLatin1String(name));
        button->setToolTip(tip);
        connect(button, &QPushButton::clicked, this, open);
        // With three buttons and the stretch the count is 4, so the new button goes in at 3 and
        // the stretch moves to 4.
        actions->insertWidget(actions->count() - 1, button); // before the row's stretch
        // The same from the table's menu, at the cell clicked.
        auto *action = new QAction(text, m_table);
        action->setObjectName(QLatin1String(name) + QStringLiteral("Action"));
        action->setToolTip(tip);
        connect(action, &QAction::triggered, this, open);
        m_table->addAction(action);
    };
    add(tr("校准…"), "lineCalibrateButton",
        tr("当前单元格的通道对照参考仪器校准：校准前读数、写入偏移、校准后读数，"
           "记入线路的记录（停止轮询）"),
        [this] { calibrate(); });
    add(tr("回路检查…"), "lineLoopCheckButton",
        tr("当前行的模块：加热一个传感器，看哪一路通道变化，是否为预期通道，"
           "记入线路的记录（停止轮询）"),
        [this] { loopCheck(); });
    m_table->setContextMenuPolicy(Qt::ActionsContextMenu);
}

void LineWindow::takeLineFor(QDialog *dialog)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    setBusy(true);
    // The dialog deletes itself on close, so the cancel callback holds a guarded pointer that
    // turns null instead of dangling.
    const QPointer<QDialog> held(dialog);
    m_cancel = [held] {
        if (held)
            held->reject();
    };
    // finished comes after accept and reject alike, so this one handler gives the line back
    // however the dialog ends.
    connect(dialog, &QDialog::finished, this, [this] {
        m_cancel = nullptr;
        reloadRecordEvents();
        setBusy(false);
        releasePort();
        updateStatus();
    });
    dialog->show();
}

// Null means refused, no client, or merely postponed until the round ends; a caller cannot tell
// these apart from the result.
QDialog *LineWindow::lineQuietFor(const std::function<QDialog *()> &make)
{
    const int row = m_table->currentRow();
    if (row < 0 || row >= m_line.modules.size()) {
        refuse(tr("请先选择一个模块行"));
        return nullptr;
    }
    if (polling()) {
        stopPolling();
        m_lastMessage
                = tr("轮询已停止：线路用于 %1 的校准或回路检查").arg(m_line.modules.at(row).name);
        updateStatus();
        // The round on the line ends first (cancelled), then the dialog opens.
        if (m_busy) {
            // The handler needs its own connection to disconnect it, and that exists only once
            // connect returns, hence the shared holder. Left connected, it would open another
            // dialog after each later round.
            auto once = std::make_shared<QMetaObject::Connection>();
            *once = connect(this, &LineWindow::roundDone, this, [this, once, make] {
                disconnect(*once);
                if (!m_busy && openClient())
                    takeLineFor(make());
            });
            return nullptr;
        }
    } else if (m_busy) {
        refuse(tr("备份、报告、分配或另一个校准进行时不能校准或做回路检查"));
        return nullptr;
    }
    if (!openClient())
        return nullptr;
    QDialog *dialog = make();
    takeLineFor(dialog);
    return dialog;
}

CalibrationDialog *LineWindow::calibrate()
{
    // Captured now, so a selection moved while the round ends does not change the target. A row of
    // -1 is refused before the factory runs.
    const int row = m_table->currentRow();
    // Column FirstChannel + 2 gives channel 3; a column left of the channels gives 1.
    const int channel = std::max(1, m_table->currentColumn() - FirstChannel + 1);
    return qobject_cast<CalibrationDialog *>(lineQuietFor([this, row, channel]() -> QDialog * {
        return new CalibrationDialog(*m_client, m_line.modules.at(row), channel,
                                     { m_path, m_line.name, m_line.operatorName }, m_dialogs, this);
    }));
}

LoopCheckDialog *LineWindow::loopCheck()
{
    const int row = m_table->currentRow();
    // Unlike in calibrate, a cell left of the channels gives 0 here, which keeps it distinct from
    // channel 1.
    const int channel = std::max(0, m_table->currentColumn() - FirstChannel + 1);
    return qobject_cast<LoopCheckDialog *>(lineQuietFor([this, row, channel]() -> QDialog * {
        return new LoopCheckDialog(*m_client, m_line, m_path, row, channel, m_dialogs, this);
    }));
}
