// The watch window's export for a spreadsheet program: the polls the chart holds
// (or the recording it shows, read again) in a file of its own, whole or not at
// all, as --spreadsheet writes a recording (client::SpreadsheetWriter).
#include "windows/watch/WatchWindow.h"

#include "client/records/SpreadsheetExport.h"

#include <QFileInfo>

// Misses are noted as polls fail, and the export later walks m_missed beside m_data, matching the
// two on the poll's time in milliseconds. A recording that is shown bypasses both and is converted
// from its source file. The dialog method picks the path, runs the export and reports the outcome.
void WatchWindow::noteMiss(const client::WatchRow &row)
{
    // Only what the chart cannot say again: why a poll got no answer.
    if (!row.isAnswered()) {
        client::Error e(row.error.kind, {}, row.error.exceptionCode);
        e.damage = row.error.damage;
        m_missed.push_back({ row.time.toMSecsSinceEpoch(), e });
    }
    // Keeps the list from outgrowing the chart: if the chart now starts at 5000, a miss at 4999
    // goes and one at 5000 stays. An empty chart has no first time to compare with, so nothing is
    // dropped.
    while (!m_missed.empty() && m_data.size() > 0 && m_missed.front().first < m_data.time(0))
        m_missed.pop_front();
}

client::Error WatchWindow::exportSpreadsheet(const QString &path)
{
    if (m_fromFile && !m_sheetSource.isEmpty()) {
        const auto done = client::ExportRecording(m_sheetSource, path, m_sheetModule);
        return done.error;
    }
    client::SpreadsheetWriter writer;
    if (const client::Error e = writer.open(path, liveInfo()); !e.ok())
        return e;
    // One cursor serves the whole loop and only moves forward, which relies on both sequences
    // being in ascending time.
    auto miss = m_missed.cbegin();
    for (int i = 0; i < m_data.size(); ++i) {
        const qint64 msecs = m_data.time(i);
        client::PollOutcome outcome;
        if (m_data.answered(i)) {
            client::ChannelValues values {};
            for (int c = 0; c < client::Channels; ++c)
                values[c] = m_data.value(c, i);
            outcome = client::PollOutcome::answered(values);
        } else {
            // With misses at 1000 and 3000, an unanswered poll at 2000 skips the first, finds no
            // equal time and is written as a timeout; the cursor waits at 3000 for that poll.
            while (miss != m_missed.cend() && miss->first < msecs)
                ++miss;
            outcome = client::PollOutcome::missed(
                    miss != m_missed.cend() && miss->first == msecs
                            ? miss->second
                            : client::Error(client::ErrorKind::Timeout));
        }
        if (const client::Error e
            = writer.append(client::WatchRow(QDateTime::fromMSecsSinceEpoch(msecs), outcome));
            !e.ok())
            return e;
    }
    // Reached only when every row was appended; the earlier returns leave without committing.
    return writer.commit();
}

void WatchWindow::askExportSpreadsheet()
{
    if (!m_dialogs.saveFile)
        return;
    // Tests the same condition as exportSpreadsheet, so the proposed name fits the source
    // exported.
    const QString name = m_fromFile && !m_sheetSource.isEmpty()
            ? FileNameOf({ QFileInfo(m_sheetSource).completeBaseName(),
                           m_sheetModule.value_or(QString()), QStringLiteral("sheet") },
                         QStringLiteral("csv"))
            : proposedName(QStringLiteral("csv"));
    const QString path
            = m_dialogs.saveFile(this, tr("导出为电子表格"), tr("CSV 文件 (*.csv)"), name);
    if (path.isEmpty())
        return;
    const client::Error e = exportSpreadsheet(path);
    if (!e.ok()) {
        if (m_dialogs.tell)
            m_dialogs.tell(this, tr("未导出：%1").arg(e.message()), QMessageBox::Warning);
        return;
    }
    RememberFolder(path);
    setLastPoll(tr("已导出到 %1").arg(path), true);
}
