// The line window's work on the line: polling, recording, backup, report, assign.
#include "windows/line/LineWindow.h"

#include "windows/line/LineWindowParts.h"
#include "windows/line/LineWindowRecord.h"

#include "client/base/Items.h"
#include "client/base/SafeFile.h"
#include "client/base/Texts.h"
#include "client/line/Assign.h"
#include "client/line/LineBackup.h"
#include "client/link/Link.h"
#include "client/module/ModuleClient.h"
#include "client/records/LineRecording.h"
#include "client/records/LineReportRead.h"
#include "client/records/Report.h"
#include "client/scan/Scanner.h"
#include "windows/line/LineWindowMqtt.h"
#include "windows/line/LineWindowTrend.h"
#include "windows/shared/CalibrationDialog.h"
#include "windows/shared/FrameMonitor.h"
#include "windows/shared/ScreenFit.h"
#include "windows/shared/Shortcuts.h"

#include <QAbstractItemDelegate>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QUndoStack>
#include <QVBoxLayout>

#include <cmath>

using namespace linewindow;

// Runs the line window's jobs on one shared port: polling rounds, backup, report and assigning a
// new module. Each job checks that nothing else runs, opens the client, sets m_busy and keeps the
// started work's cancel function in m_cancel; the completion callback clears both and then lets
// the port go. Polling differs in that m_pacer decides when the next round comes, and the port may
// stay open between rounds. Every reading, including one made up for a port that won't open,
// passes through showReading, which feeds the table, tally, trend, MQTT, recording and event
// record. m_busy must be changed through setBusy so that the buttons follow it.
client::ModuleClient &LineWindow::lineClient()
{
    if (!m_client) {
        m_client = std::make_unique<client::ModuleClient>();
        connect(m_client.get(), &client::ModuleClient::portLost, this,
                [this](const client::Error &e) {
                    m_lastMessage = e.message();
                    // Another window took the port: it is that window's now, not
                    // taken back at the next round.
                    if (e.kind == client::ErrorKind::PortBusy && polling()) {
                        // Stopping the pacer keeps the next round from opening the port again.
                        // Other port losses leave polling on, and poll() opens the port in a later
                        // round.
                        stopPolling();
                        m_lastMessage = tr("轮询已停止：%1").arg(e.message());
                    }
                    updateStatus();
                });
        // Done once, when the client is made: the client object outlives each closing of the port,
        // so the monitor stays attached through later openings.
        m_monitor->watch(m_client.get());
    }
    // Worked out on each call because the port text can change while the client object stays.
    // Callers therefore set m_line.link.port before they call lineClient(). Text that doesn't
    // parse counts as not TCP.
    const client::Result<client::Link> link = client::ParseLink(m_line.link.port);
    m_monitor->setTcp(link.ok() && link.value.kind == client::LinkKind::ModbusTcp);
    return *m_client;
}

// Closes the port only when no job and no polling needs it. Callers must have updated m_busy
// first: called while a job still runs, this does nothing, and that job's completion has to call
// it again.
void LineWindow::releasePort()
{
    if (m_client && !m_busy && !polling())
        m_client->close();
}

// Rebuilds the whole address-to-name map from the line. When two modules share an address, the
// later one's name replaces the earlier one's.
void LineWindow::updateMonitorModules()
{
    QMap<int, QString> names;
    for (const client::LineModule &m : m_line.modules)
        names.insert(m.address, m.name);
    m_monitor->setModules(names);
}

// Opens the port at the line's own settings, taking the port name from the edit field first. On
// false, m_openError holds the reason, which poll() puts in every module's row.
bool LineWindow::openClient()
{
    m_line.link.port = m_port->text().trimmed();
    if (m_line.link.port.isEmpty()) {
        m_openError = client::Error(client::ErrorKind::PortNotFound);
        m_dialogs.tell(this, tr("请先填写线路的端口。"), QMessageBox::Warning);
        return false;
    }
    // Called for its side effect: it creates m_client if needed, so the pointer can be used below.
    lineClient();
    // Between polling rounds the port is normally still open, so recordPortOpened() below runs
    // only for a real opening, not once a round.
    if (m_client->isOpen())
        return true;
    // An open that fails gives only a status text, no dialog, since poll() may come here again and
    // again. backupAll and writeReport show m_lastMessage in a dialog themselves.
    const client::Error e = m_client->open(m_line.link);
    if (!e.ok()) {
        m_openError = e;
        m_lastMessage = e.message();
        updateStatus();
        return false;
    }
    recordPortOpened();
    return true;
}

// Sets the flag and derives the buttons from it together with polling(): with busy false but the
// pacer running, idle is still false and the buttons stay off. They must stay off while a job runs
// because its callbacks refer to modules by row number.
void LineWindow::setBusy(bool busy)
{
    m_busy = busy;
    const bool idle = !busy && !polling();
    for (QPushButton *b : m_structureButtons)
        b->setEnabled(idle);
    m_backupButton->setEnabled(idle);
    m_reportButton->setEnabled(idle);
    m_assignButton->setEnabled(idle);
    setRecordIdle(idle);
}

void LineWindow::startPolling()
{
    if (m_line.modules.isEmpty()) {
        m_dialogs.tell(this, tr("线路中没有模块：请先打开线路文件或使用扫描结果。"),
                       QMessageBox::Information);
        return;
    }
    // A backup, report or assignment holds the client; polling doesn't start on top of it.
    if (m_busy)
        return;
    m_pollButton->setText(tr("停止轮询"));
    // Before the pacer starts, so that the publisher has the line when the first round's readings
    // reach showReading.
    m_mqtt->start(m_line);
    client::PollPacer::Plan plan;
    // The field is in seconds and the plan in microseconds: 0.5 becomes 500000. Rounding rather
    // than truncating keeps a product just under a whole number from losing a microsecond.
    plan.intervalUs = std::llround(m_interval->value() * 1e6);
    plan.firstWithinStart = true;
    m_pacer->start(plan);
    // The flag itself doesn't change; the call recomputes the buttons now that polling() has.
    setBusy(m_busy);
}

// Ends polling, and also the job in progress if there is one. The recording isn't touched: it
// stays open and goes on when polling starts again.
void LineWindow::stopPolling()
{
    // First, because setBusy and releasePort below both ask polling(), which reads the pacer.
    m_pacer->stop();
    m_pollButton->setText(tr("开始轮询"));
    // m_cancel only asks the work to end; the completion callback is what clears m_busy. If that
    // comes later, releasePort() below leaves the port open and the callback's own call closes it.
    if (m_cancel && m_busy)
        m_cancel();
    setBusy(m_busy);
    releasePort();
    m_mqtt->stop();
}

// The pacer is the only holder of this state, so no second flag can disagree with it.
bool LineWindow::polling() const
{
    return m_pacer->running();
}

// One round over the line, started only when no other job is using the client. Each way out
// reports back to m_pacer, which needs the outcome to time the next round.
void LineWindow::poll()
{
    if (m_busy) {
        m_pacer->polled();
        return;
    }
    if (!openClient()) {
        // Each module's row says that the port is not there; the next round
        // tries again, at the reopen pace.
        for (int row = 0; row < m_line.modules.size(); ++row) {
            // A reading with only row, time and error. Sent through showReading, it is tallied,
            // published and recorded just as a module's failed answer would be, so the outage
            // shows up in the recording too.
            client::ModuleReading r;
            r.module = row;
            r.time = QDateTime::currentDateTime();
            r.error = m_openError;
            showReading(r);
        }
        flushRecordEvents();
        updateStatus();
        m_pacer->portMissing(m_openError);
        emit roundDone();
        return;
    }
    setBusy(true);
    m_cancel = client::ReadLine(
            *m_client, m_line, {},
            [this](const client::ModuleReading &r) {
                // Modules cut off by a cancel keep their last shown state. They weren't really
                // polled, so they must not count as misses or enter the recording.
                if (r.error.kind != client::ErrorKind::Cancelled)
                    showReading(r);
            },
            [this](QList<client::ModuleReading> all) {
                // Cleared before anything else, so that a stopPolling() reached from the calls
                // below can't cancel a round that is already over.
                m_cancel = nullptr;
                // Separates a fault of the port from a module that merely didn't answer. One port
                // error in the round is enough to close the port, while missed answers leave it
                // open.
                const bool portFault = std::any_of(all.begin(), all.end(), [](const auto &r) {
                    return r.error.isPortError();
                });
                if (portFault && m_client)
                    m_client->close(); // opened again by a later round
                flushRecordEvents();
                // Must come before releasePort(), which does nothing while m_busy is set. While
                // polling goes on, the port stays open anyway; it closes here when polling was
                // stopped during the round.
                setBusy(false);
                releasePort();
                updateStatus();
                emit roundDone();
                m_pacer->polled(portFault);
            },
            lineIdentity());
}

void LineWindow::showReading(const client::ModuleReading &reading)
{
    const int row = reading.module;
    if (row < 0 || row >= m_table->rowCount())
        return;
    // After the row check, so a reading that has no row is left out of the count.
    m_tally.add(reading);
    // Holds back the table's own signals, such as itemChanged, so these writes aren't taken for
    // edits by the user.
    const QSignalBlocker quiet(m_table);
    m_table->item(row, LastPoll)->setText(reading.time.toString(QStringLiteral("HH:mm:ss")));
    QTableWidgetItem *state = m_table->item(row, State);
    if (reading.error.ok()) {
        const QList<int> failed = reading.failedChannels();
        const QList<int> alarms = reading.alarmChannels();
        QStringList words;
        if (!failed.isEmpty())
            words << tr("传感器故障 %n 路", nullptr, int(failed.size()));
        if (!alarms.isEmpty())
            words << tr("超限 %n 路", nullptr, int(alarms.size()));
        // Both kinds can appear together, but the colour shows the worse one. With channel 2
        // failed and channels 4 and 5 beyond limits the text is 传感器故障 1 路，超限 2 路, in FailedColour;
        // the tooltip then names CH2 and splits 4 and 5 into low and high.
        state->setText(words.isEmpty() ? tr("正常") : words.join(tr("，")));
        state->setBackground(!failed.isEmpty() ? FailedColour
                                     : !alarms.isEmpty() ? AlarmColour
                                                         : QBrush());
        // The whole state in the window's language, channel by channel.
        QStringList tip { state->text() };
        const auto channels = [](const QList<int> &list) {
            QStringList names;
            for (int c : list)
                names << QStringLiteral("CH%1").arg(c);
            return names.join(QStringLiteral(", "));
        };
        if (!failed.isEmpty())
            tip << tr("传感器故障：%1").arg(channels(failed));
        QList<int> lows, highs;
        // Channel numbers count from 1 and the alarms list from 0, so CH1 is alarms[0]. Anything
        // that isn't Low goes to highs, which holds because only channels in alarm are walked.
        for (int c : alarms)
            (reading.alarms[c - 1] == client::Alarm::Low ? lows : highs) << c;
        if (!lows.isEmpty())
            tip << tr("低于下限：%1").arg(channels(lows));
        if (!highs.isEmpty())
            tip << tr("高于上限：%1").arg(channels(highs));
        state->setToolTip(tip.join(QLatin1Char('\n')));
    } else {
        state->setText(reading.error.message());
        // Replaces the tooltip as well, or the channel details of the last good reading would
        // remain over a module that failed.
        state->setToolTip(reading.error.message());
        state->setBackground(MissedColour);
    }
    // Stored before painting, since paintChannels is given only the row and not the reading.
    m_readings[row] = reading;
    paintChannels(row);
    if (m_trend)
        m_trend->take(reading);
    m_mqtt->publish(m_line, reading);
    // Failed readings are appended too, so a missed poll still has its row in the file.
    if (m_recorder.isOpen()) {
        const client::Error e = m_recorder.append(client::RowOf(m_line, reading));
        if (!e.ok()) {
            // Closing makes isOpen() false, so the following readings skip this block and the
            // message appears once instead of for every module. Polling carries on without the
            // recording.
            m_recorder.close();
            m_recordButton->setText(tr("开始记录…"));
            m_dialogs.tell(this, tr("记录已停止：%1").arg(e.message()), QMessageBox::Warning);
        }
    }
    // Outside the block above: it is called whether or not a CSV recording is open.
    recordReading(reading);
}

// Asks for the file, with the line's name and the current minute in the proposal. A cancelled
// dialog gives an empty path and nothing starts.
void LineWindow::startRecording()
{
    const QString name = FileNameOf({ QStringLiteral("line"), m_line.name,
                                      QDateTime::currentDateTime().toString(
                                              QStringLiteral("yyyyMMdd-HHmm")) },
                                    QStringLiteral("csv"));
    const QString path = m_dialogs.saveFile(this, tr("记录线路"), tr("CSV 文件 (*.csv)"), name);
    if (!path.isEmpty())
        startRecordingTo(path, client::Rotation(m_rotation->currentData().toInt()));
}

// Opens the recording only; rows come from showReading, so nothing is written until polling runs.
// On false the button still offers to start.
bool LineWindow::startRecordingTo(const QString &path, client::Rotation rotation)
{
    const client::Error e = m_recorder.open(path, rotation, {},
                                            client::RecordingInfoOf(m_line, {}));
    if (!e.ok()) {
        m_dialogs.tell(this, e.message(), QMessageBox::Warning);
        return false;
    }
    RememberFolder(path);
    m_recordButton->setText(tr("停止记录"));
    updateStatus();
    return true;
}

void LineWindow::stopRecording()
{
    m_recorder.close();
    m_recordButton->setText(tr("开始记录…"));
    updateStatus();
}

bool LineWindow::recording() const
{
    return m_recorder.isOpen();
}

// Backs up every module into one folder, asking for it when dirGiven is empty. Returns without a
// message when busy, polling or without modules; backupDone is emitted only when a backup really
// ran.
void LineWindow::backupAll(const QString &dirGiven)
{
    if (m_busy || polling() || m_line.modules.isEmpty())
        return;
    QString dir = dirGiven;
    if (dir.isEmpty()) {
        dir = ChooseFolder(this, tr("备份到文件夹"));
        if (dir.isEmpty())
            return;
    }
    if (!openClient()) {
        m_dialogs.tell(this, m_lastMessage, QMessageBox::Warning);
        return;
    }
    // Set only after the port has opened, so the early returns above have nothing to undo.
    setBusy(true);
    m_cancel = client::BackupLine(*m_client, m_line, {}, dir, {},
                                  [this, dir](QList<client::ModuleBackup> all) {
                                      m_cancel = nullptr;
                                      setBusy(false);
                                      releasePort();
                                      QStringList lines;
                                      int written = 0;
                                      for (const client::ModuleBackup &b : all) {
                                          // b.module is an index into the line, still valid here
                                          // because setBusy has kept the structure buttons off
                                          // since the start.
                                          const QString &name = m_line.modules.at(b.module).name;
                                          if (b.error.ok())
                                              ++written;
                                          else
                                              lines << tr("%1：%2").arg(name, b.error.message());
                                      }
                                      // Built last, when the count is known, but put first. With 5
                                      // modules and one failure it reads 5 and 4, the failed
                                      // module's line follows, and the dialog becomes a warning.
                                      // The arguments go in with one arg() call so that a percent
                                      // sign and digit in the folder's name isn't taken for a
                                      // placeholder.
                                      lines.prepend(tr("%1 个模块中 %2 个已备份到 %3")
                                                            .arg(QString::number(all.size()),
                                                                 QString::number(written), dir));
                                      m_lastMessage = lines.first();
                                      updateStatus();
                                      m_dialogs.tell(this, lines.join(QLatin1Char('\n')),
                                                     written == all.size()
                                                             ? QMessageBox::Information
                                                             : QMessageBox::Warning);
                                      emit backupDone();
                                  });
}

// Reads all modules and writes one report. askReportHeads() stands last in the condition so that
// the user is asked only when a report can start; the file and the record are also settled before
// the port is opened.
void LineWindow::writeReport(const QString &pathGiven)
{
    if (m_busy || polling() || m_line.modules.isEmpty() || !askReportHeads())
        return;
    QString path = pathGiven;
    if (path.isEmpty()) {
        const QString name = FileNameOf({ QStringLiteral("report"), m_line.name,
                                          QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) },
                                        QStringLiteral("pdf"));
        path = m_dialogs.saveFile(this, tr("线路报告"), tr("PDF 文件 (*.pdf);;HTML 文件 (*.html)"),
                                  name);
        if (path.isEmpty())
            return;
    }
    const std::optional<client::Record> record = reportRecord();
    if (!record)
        return;
    if (!openClient()) {
        m_dialogs.tell(this, m_lastMessage, QMessageBox::Warning);
        return;
    }
    client::LineReportData data;
    // A copy: the report describes the line as it was when reading began.
    data.line = m_line;
    data.record = *record;
    data.time = QDateTime::currentDateTime();
    // The line's own operator, else the one the reports named last.
    if (m_line.operatorName.isEmpty())
        data.operatorName = QSettings().value(QStringLiteral("Config/Operator")).toString();
    data.toolVersion = QStringLiteral(TQM_VERSION);
    setBusy(true);
    m_cancel = client::ReadLineReport(*m_client, data, {}, [this, path](client::LineReportData read) {
        m_cancel = nullptr;
        setBusy(false);
        releasePort();
        // Before writing, so the values read are taken over even when the file can't be written.
        takeReport(read);
        const client::Error e = client::WriteLineReport(read, path);
        if (!e.ok()) {
            m_dialogs.tell(this, e.message(), QMessageBox::Warning);
        } else {
            RememberFolder(path);
            // Counts the modules whose verdict passes, for the status text only; a module that
            // fails doesn't make the report itself fail.
            int passed = 0;
            for (const client::LineReportModule &m : read.modules)
                passed += client::LineVerdictOf(read, m).passed() ? 1 : 0;
            m_lastMessage = tr("报告已写入 %1：%2 个模块中 %3 个合格")
                                    .arg(path, QString::number(read.modules.size()),
                                         QString::number(passed));
            updateStatus();
        }
        emit reportDone();
    });
}

// Gives the first module without a hardware id its planned settings, one new module per call. The
// new module is addressed at the settings it has now, typed by the user, which usually differ from
// the line's.
void LineWindow::assignNext()
{
    if (m_busy || polling())
        return;
    int row = -1;
    for (int i = 0; i < m_line.modules.size(); ++i) {
        // A hardware id of zero means not yet assigned, so calling this repeatedly works through
        // the line in table order.
        if (!m_line.modules.at(i).hardwareId) {
            row = i;
            break;
        }
    }
    if (row < 0) {
        m_dialogs.tell(this, tr("线路中每个模块都已分配（都有硬件编号）。"), QMessageBox::Information);
        return;
    }
    const client::LineModule planned = m_line.modules.at(row);
    // The new module's settings now: the factory's unless told otherwise (a
    // module used before), the last ones given proposed.
    const QString key = QStringLiteral("Config/NewModuleSettings");
    const std::optional<QString> given = m_dialogs.askText(
            this,
            tr("只把一个新模块接到线路上。它将成为 %1：站号 %2，%3 bit/s %4。\n"
               "新模块现在的站号、波特率和格式（出厂为 1 9600 8N1）：")
                    .arg(planned.name, QString::number(planned.address),
                         QString::number(m_line.link.baud), client::FormatText(m_line.link)),
            QSettings().value(key, QStringLiteral("1 9600 8N1")).toString());
    if (!given)
        return;
    // Starts from the line's link, so whatever the user isn't asked for stays as the line has it.
    client::LineSettings current = m_line.link;
    {
        // Splits at anything but letters and digits: "1, 9600, 8N1" gives the same three parts as
        // "1 9600 8N1", while "1 9600 8-N-1" gives five and is refused below.
        const QStringList parts = given->split(QRegularExpression(QStringLiteral("[^0-9A-Za-z]+")),
                                               Qt::SkipEmptyParts);
        bool stationOk = false, baudOk = false;
        // value() returns an empty string for a missing part, so short input fails the conversion
        // instead of reading past the list.
        const int station = parts.value(0).toInt(&stationOk);
        const int baud = parts.value(1).toInt(&baudOk);
        const std::optional<client::Format> format = client::ParseFormat(parts.value(2));
        if (parts.size() != 3 || !stationOk || station < 1 || station > 247 || !baudOk
            || !client::ModuleBaudRates().contains(baud) || !format) {
            m_dialogs.tell(this, tr("「%1」不是站号、波特率和格式，例如 1 9600 8N1。").arg(*given),
                           QMessageBox::Warning);
            return;
        }
        current.address = station;
        current.baud = baud;
        current.parity = format->parity;
        current.stopBits = format->stopBits;
        // Remembered only after the checks, so a mistyped answer is never proposed next time.
        QSettings().setValue(key, given->trimmed());
    }
    // openClient() isn't used here because it opens at the line's settings. Any open connection is
    // closed first so that the port comes up at the new module's.
    if (m_client)
        m_client->close();
    m_line.link.port = m_port->text().trimmed();
    current.port = m_line.link.port;
    const client::Error e = lineClient().open(current);
    if (!e.ok()) {
        m_dialogs.tell(this, e.message(), QMessageBox::Warning);
        emit assignDone(false);
        return;
    }
    setBusy(true);
    m_table->item(row, State)->setText(tr("正在分配…"));
    m_cancel = client::AssignModule(*m_client, m_line, planned, [this, row](client::Result<client::Assigned> r) {
        m_cancel = nullptr;
        setBusy(false);
        // Polling goes on at the line's own settings.
        if (m_client)
            m_client->close();
        QTableWidgetItem *state = m_table->item(row, State);
        if (!r.ok()) {
            state->setText(r.error.message());
            state->setBackground(FailedColour);
            m_dialogs.tell(this, tr("%1 未分配：%2").arg(m_line.modules.at(row).name, r.error.message()),
                           QMessageBox::Warning);
            emit assignDone(false);
            return;
        }
        // Only the hardware id is taken over from the result; it also makes the next call pass
        // over this row.
        m_line.modules[row].hardwareId = r.value.config.hardwareId;
        m_table->item(row, HardwareId)
                ->setText(client::FormatValue(client::Item::HardwareId, r.value.config.hardwareId));
        state->setText(tr("已分配并确认"));
        state->setToolTip(state->text());
        state->setBackground(QColor(190, 240, 190));
        // The module's hardware id is on the line now: kept in the line's file at
        // once (written whole), not left to a save the user may forget.
        m_unsaved = true;
        const QString name = m_line.modules.at(row).name;
        // A failed save doesn't undo the assignment, since the module has already changed: the
        // event is still added, assignDone(true) is still emitted, and only the message differs.
        const bool saved = save();
        addToRecord(client::AssignedEvents(m_line.modules.at(row), r.value,
                                           QDateTime::currentDateTime()));
        if (saved)
            m_lastMessage = tr("%1 已确认：在新设置下应答，硬件编号已保存到 %2").arg(name, m_path);
        else
            m_lastMessage = tr("%1 已确认：在新设置下应答；硬件编号尚未保存").arg(name);
        updateTitle();
        updateStatus();
        emit assignDone(true);
    });
}

// Hands the selected module to whoever listens to moduleWanted. Polling gives way to it, but a
// backup, report or assignment doesn't, as stopping one of those would leave it half done.
void LineWindow::openModuleWindow()
{
    const int row = m_table->currentRow();
    if (row < 0 || row >= m_line.modules.size()) {
        refuse(tr("请先选择一个模块行"));
        return;
    }
    if (polling()) {
        // The round on the line ends as cancelled; the module window takes the port.
        stopPolling();
        m_lastMessage = tr("轮询已停止：%1 在模块窗口中").arg(m_line.modules.at(row).name);
        updateStatus();
    } else if (m_busy) {
        refuse(tr("备份、报告或分配进行时不能打开模块窗口"));
        return;
    }
    client::LineSettings settings = m_line.settingsFor(m_line.modules.at(row));
    // The edit field is used because m_line.link.port takes its text only when a job opens the
    // port, and may be older.
    settings.port = m_port->text().trimmed();
    emit moduleWanted(settings);
}

QString LineWindow::statusText() const
{
    return m_status->text();
}

// Rebuilds the whole text from the current state, so it can be called after any change. The port
// part is left out while no port is set, and m_lastMessage stays until something replaces it.
void LineWindow::updateStatus()
{
    QStringList parts;
    parts << tr("%n 个模块", nullptr, int(m_line.modules.size()));
    if (!m_line.link.port.isEmpty())
        parts << tr("%1，%2 bit/s %3")
                         .arg(m_line.link.port, QString::number(m_line.link.baud),
                              client::FormatText(m_line.link));
    parts << tr("轮询 %1 次，未应答 %2 次").arg(QString::number(m_tally.polls), QString::number(m_tally.misses));
    if (m_recorder.isOpen())
        parts << tr("记录到 %1（%2 行）")
                         .arg(m_recorder.currentPath(), QString::number(m_recorder.rowsWritten()));
    if (!m_lastMessage.isEmpty())
        parts << m_lastMessage;
    m_status->setText(parts.join(tr("；")));
}

// Questions that can keep the window open come first: until both have agreed, polling and
// recording go on untouched.
void LineWindow::closeEvent(QCloseEvent *event)
{
    if (!CalibrationDialog::closeAllOver(this)) {
        event->ignore();
        return;
    }
    if (!maybeSave()) {
        event->ignore();
        return;
    }
    stopPolling();
    if (m_cancel)
        m_cancel();
    m_recorder.close();
    if (m_trend)
        m_trend->close();
    if (m_client)
        m_client->close(); // the port is free for others
    QWidget::closeEvent(event);
}
