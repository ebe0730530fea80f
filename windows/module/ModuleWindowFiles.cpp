// The module window's work with configuration files: backup, compare with a
// file, and restore from one.
#include "windows/module/ModuleWindow.h"

#include "client/base/SafeFile.h"
#include "windows/module/ModuleGrid.h"
#include "windows/shared/ReportNames.h"

#include <QDateTime>
#include <QFileInfo>

using client::Item;

// Carries module settings between the line and configuration files. Backup, compare and restore
// share one shape: refuse while busy, settle the path (compare and restore also parse the file)
// before the line is used, mark the window busy, then read the module with readModule and carry on
// in its callback. Those callbacks end the operation through finish, apart from the early return
// when m_dying is set. Restore goes further: it asks for confirmation, sends the differences with
// writeConfig, then reads the module a second time so that cell colours rest on what it holds now.
void ModuleWindow::backup()
{
    if (m_busy)
        return;
    QString path = m_dialogs.saveFile(this, tr("备份模块配置"), tr("配置文件 (*.json)"),
                                      proposedName({}, QStringLiteral("json")));
    // An empty path ends the operation here, before the window is marked busy, so there is nothing
    // to undo.
    if (path.isEmpty())
        return;
    // "pump" becomes "pump.json", while "pump.txt" keeps its own suffix. This comes before
    // pathAccepted, so the path checked is the one written.
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1String(".json");
    if (!pathAccepted(path))
        return;
    setBusy(true);
    setStatus(tr("正在读取模块配置…"));
    // The callback may run after backup() has returned, so path is captured by value.
    readModule([this, path](const client::ModuleConfig &config, const client::Temperatures &t) {
        // Edits not yet written stay in the grid, but the backup is built from config as just
        // read, so it never contains them.
        setModuleConfig(config, Keep::Edits);
        setReadings(t);
        // A file that restore would refuse is no backup.
        if (const QStringList bad = client::Unrestorable(config); !bad.isEmpty()) {
            const QString text
                    = tr("没有备份：模块中有恢复时会被拒绝的值：%1。请先将其改为有效值。")
                              .arg(bad.join(tr("；")));
            m_dialogs.tell(this, text, QMessageBox::Warning);
            finish(text);
            return;
        }
        client::Backup b;
        b.config = config;
        b.readings = t;
        b.time = QDateTime::currentDateTime();
        b.toolVersion = QStringLiteral(TQM_VERSION);
        const client::Error written = client::WriteBackupFile(b, path);
        if (!written.ok()) {
            m_dialogs.tell(this, written.message(), QMessageBox::Warning);
            finish(written.message());
            return;
        }
        finish(tr("模块配置已备份到 %1").arg(path));
    });
}

// The module's hardware id once read (its station before), and today's date.
QString ModuleWindow::proposedName(const QString &kind, const QString &suffix) const
{
    // Empty until the module has been read. With hardware id 1234 the middle part is "1234";
    // before that, a target at address 5 gives "station5".
    const auto &config = m_grid->config();
    const QString module = config ? QString::number(config->hardwareId)
                                  : QStringLiteral("station%1").arg(target().address);
    return FileNameOf({ QStringLiteral("TQM2410"), module,
                        QDate::currentDate().toString(QStringLiteral("yyyyMMdd")), kind },
                      suffix);
}

// Before the module is read: a path that cannot take the file is said now.
bool ModuleWindow::pathAccepted(const QString &path)
{
    // Shows the error itself, so a caller only has to return when the result is false.
    const client::Error e = client::CheckOutputPath(path);
    if (!e.ok())
        m_dialogs.tell(this, e.message(), QMessageBox::Warning);
    return e.ok();
}

void ModuleWindow::compareWithFile()
{
    if (m_busy)
        return;
    const QString path = m_dialogs.openFile(this, tr("与文件比较"), tr("配置文件 (*.json)"));
    if (path.isEmpty())
        return;
    // The file is parsed before the module is read: a bad file costs no traffic on the line and
    // leaves the grid as it was.
    const client::Result<client::Backup> file = client::ReadBackupFile(path);
    if (!file.ok()) {
        setStatus(file.error.message());
        m_dialogs.tell(this, file.error.message(), QMessageBox::Warning);
        return;
    }
    setBusy(true);
    setStatus(tr("正在读取模块配置…"));
    readModule([this, file, path](const client::ModuleConfig &config,
                                  const client::Temperatures &t) {
        setModuleConfig(config, Keep::Edits);
        setReadings(t);
        // Compares the file with the module's own values, not with unwritten edits kept in the
        // grid.
        const QList<client::Difference> differences = client::Compare(config, file.value.config);
        markDifferences(differences);
        // Path and count go into a single arg() call, which fills both places in one pass. With
        // chained calls, a path containing "%2" would have that text replaced by the count.
        QString status = differences.isEmpty()
                ? tr("模块与文件 %1 相同。").arg(path)
                : tr("模块与文件 %1 有 %2 处不同（蓝色）。")
                          .arg(path, QString::number(differences.size()));
        // A different hardware id is only mentioned here, since comparing changes nothing in the
        // module; restore asks before it goes on.
        if (file.value.config.hardwareId != config.hardwareId)
            status += QLatin1Char(' ')
                    + tr("文件属于硬件编号 %1 的模块，此模块为 %2。")
                              .arg(QString::number(file.value.config.hardwareId),
                                   QString::number(config.hardwareId));
        finish(status);
    });
}

void ModuleWindow::restore()
{
    // The busy test comes first, so a running operation never brings up the question about
    // dropping changes.
    if (m_busy || !askToDropChanges())
        return;
    const QString path = m_dialogs.openFile(this, tr("从文件恢复"), tr("配置文件 (*.json)"));
    if (path.isEmpty())
        return;
    const client::Result<client::Backup> file = client::ReadBackupFile(path);
    // The message says explicitly that nothing was written, because the user had asked for a
    // write.
    if (!file.ok()) {
        const QString text = tr("%1\n没有写入任何内容。").arg(file.error.message());
        setStatus(text);
        m_dialogs.tell(this, text, QMessageBox::Warning);
        return;
    }
    setBusy(true);
    setStatus(tr("正在读取模块配置…"));
    readModule([this, file, path](const client::ModuleConfig &current,
                                  const client::Temperatures &t) {
        // The user has already agreed to drop unwritten changes, so the grid restarts from the
        // module's values alone.
        setModuleConfig(current, Keep::Nothing);
        setReadings(t);
        client::ModuleConfig wanted = file.value.config;
        if (wanted.hardwareId != current.hardwareId) {
            const QString text
                    = tr("文件 %1 属于硬件编号 %2 的模块，而此模块的硬件编号是 %3。仍要写入吗？")
                              .arg(path, QString::number(wanted.hardwareId),
                                   QString::number(current.hardwareId));
            if (!m_dialogs.confirm(this, text)) {
                finish(tr("没有写入任何内容。"));
                return;
            }
        }
        // Once the user has accepted a foreign file, the ids are made equal, so the hardware id
        // cannot turn up among the differences to be written.
        wanted.hardwareId = current.hardwareId;
        // Only settings that differ go any further; this list is what the user confirms and what
        // the outcome is later matched against by index.
        const QList<client::Difference> differences = client::Compare(current, wanted);
        if (differences.isEmpty()) {
            markDifferences({});
            finish(tr("模块与文件相同，无需写入。"));
            return;
        }
        markDifferences(differences);
        QStringList lines;
        for (const client::Difference &d : differences)
            lines << ModuleGrid::DifferenceLine(d);
        // A long list scrolls in its own dialog, its buttons on screen.
        const QString count = QString::number(differences.size());
        const QString station = QString::number(target().address);
        // confirmList is optional. Without it the same lines are joined into the text of the plain
        // question.
        const bool yes = m_dialogs.confirmList
                ? m_dialogs.confirmList(
                        this, tr("将把以下 %1 处不同写入站 %2。写入吗？").arg(count, station),
                        lines)
                : m_dialogs.confirm(this,
                                    tr("将把以下 %1 处不同写入站 %2：\n%3\n写入吗？")
                                            .arg(count, station, lines.join(QLatin1Char('\n'))));
        // Declining leaves the differences marked in the grid, so the user can still look at them.
        if (!yes) {
            finish(tr("没有写入任何内容。"));
            return;
        }
        setStatus(tr("正在写入 %1 处…").arg(differences.size()));
        // Both configurations are passed, the one just read and the one wanted. The result brings
        // a list of confirmed writes even when an error stopped the work part way.
        m_client->writeConfig(
                current, wanted, [this, differences](client::Result<QList<client::Difference>> r) {
                    // A result arriving while m_dying is set must not touch the window or start
                    // another read.
                    if (m_dying)
                        return;
                    // Taken out of r because the next callback needs them after this one has
                    // returned.
                    const QList<client::Difference> written = r.value;
                    const client::Error error = r.error;
                    // Show what the module holds now, whatever happened.
                    readModule([this, written, error,
                                differences](const client::ModuleConfig &config,
                                             const client::Temperatures &t) {
                        setModuleConfig(config, Keep::Nothing);
                        setReadings(t);
                        // Colours only what was sent: the writes confirmed, then the
                        // one that failed; the rest were never sent and still differ.
                        const qsizetype failed = error.ok()
                                        || error.kind == client::ErrorKind::Cancelled
                                        || error.kind == client::ErrorKind::BadInput
                                ? -1
                                : written.size();
                        bool restartNeeded = false;
                        for (qsizetype i = 0; i < differences.size(); ++i) {
                            const client::Difference &d = differences.at(i);
                            const std::optional<Item> item = client::ItemByName(d.field);
                            Cell *c = item ? cell(*item, d.channel) : nullptr;
                            // A difference without a cell, or whose cell holds no module value,
                            // gets no colour. It still counts in the totals below, which come from
                            // the list sizes.
                            if (!c || !c->module)
                                continue;
                            if (i < written.size()) {
                                c->state = CellState::Confirmed;
                                c->note = tr("已写入并确认");
                                // Only confirmed writes count: a setting that never reached the
                                // module needs no restart.
                                restartNeeded |= d.needsRestart;
                            } else if (i == failed) {
                                // The colour tells the kinds of failure apart: an exception reply
                                // is Refused, a failed verification is Mismatch, and other errors
                                // show as NoAnswer.
                                c->state = error.kind == client::ErrorKind::Exception
                                        ? CellState::Refused
                                        : error.kind == client::ErrorKind::VerifyFailed
                                        ? CellState::Mismatch
                                        : CellState::NoAnswer;
                                c->note = error.message();
                            } else if (*c->module != d.to) {
                                c->state = CellState::Differs;
                                c->note = tr("未发送（文件中为 %1）").arg(ValueText(*item, d.to));
                            }
                        }
                        // The loop changed states and notes directly in the cells, so the display
                        // is brought up to date once at the end.
                        refreshAll();
                        // Of 5 differences with 2 confirmed and one failed, 5 - 2 - 1 = 2 were not
                        // sent. After a cancel failed is -1, nothing is taken off for it, and the
                        // same case gives 3.
                        const qsizetype unsent
                                = differences.size() - written.size() - (failed >= 0 ? 1 : 0);
                        QString status;
                        if (error.ok())
                            status = tr("已从文件恢复 %1 处。").arg(written.size());
                        else if (failed >= 0)
                            status = tr("恢复中断：已写入并确认 %1 处；%2 未写入：%3；其余 %4 "
                                        "处未发送。")
                                             .arg(QString::number(written.size()),
                                                  ModuleGrid::DifferenceLine(
                                                          differences.at(failed)),
                                                  error.message(), QString::number(unsent));
                        else
                            status = tr("恢复中断：已写入并确认 %1 处，其余 %2 处未发送。")
                                             .arg(QString::number(written.size()),
                                                  QString::number(unsent));
                        if (restartNeeded)
                            status += QLatin1Char(' ') + tr("站地址和串口设置在模块重启后生效。");
                        finish(status);
                    });
                });
    });
}
