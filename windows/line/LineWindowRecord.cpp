// The line window's part of the line's commissioning record: each module against
// its plan (checked, coloured, a swapped one adopted), which module answers at a
// planned station, the events of the polls in the window's list and the record,
// and the record and the report's heads for the line's report.
#include "windows/line/LineWindow.h"

#include "windows/line/LineWindowEvents.h"
#include "windows/line/LineWindowParts.h"
#include "windows/line/LineWindowRecord.h"

#include "client/base/Items.h"
#include "client/base/SafeFile.h"
#include "client/module/ModuleClient.h"
#include "client/records/Report.h"
#include "client/records/ReportWords.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTableWidget>

using namespace linewindow;

namespace {

// The state cell as the last reading left it, before the plan's words join it.
constexpr int BaseText = Qt::UserRole + 1;
// paintPlan stores the reading's tooltip and brush under these roles along with its text, and
// reads all three back on a later repaint. The plan's words are thus joined to the reading's own
// state, not to words an earlier repaint already added.
constexpr int BaseTip = Qt::UserRole + 2;
constexpr int BaseBrush = Qt::UserRole + 3;

// The operator last entered for a report. askReportHeads offers it when the line names none, and
// writes it back when one is entered.
const QString OperatorKey = QStringLiteral("Config/Operator");

// Time of day without the date. recordReading puts the full date in the tooltip.
QString TimeText(const QDateTime &t)
{
    return t.toString(QStringLiteral("HH:mm:ss"));
}

// True when the hardware id is the sole difference. An id and a baud rate that both differ make
// two entries, so that module counts as not as planned rather than as swapped.
bool Swapped(const QList<client::PlanDifference> &differences)
{
    return differences.size() == 1 && differences.first().item == QLatin1String("hardware-id");
}

} // namespace

// Creates m_record, which most methods here use without a test, so it has to run before a line is
// read or checked. The calibration and loop-check buttons must already be children of the window,
// since they are looked up by object name.
void LineWindow::buildRecordParts(QBoxLayout *window, QBoxLayout *actions, QSplitter *split)
{
    m_record = std::make_unique<LineRecordParts>();
    LineRecordParts &r = *m_record;
    r.checkButton = new QPushButton(tr("对照计划"), this);
    r.checkButton->setObjectName(QStringLiteral("lineCheckButton"));
    r.checkButton->setToolTip(tr("读取每个模块的设置，与线路文件的计划对照（站号、波特率、格式、硬件编号，"
                                 "各通道的输入类型、偏移和错误输出）：不符的模块着色，状态和提示中列出"
                                 "不同之处；结果记入线路的记录"));
    connect(r.checkButton, &QPushButton::clicked, this, &LineWindow::checkPlan);
    r.adoptButton = new QPushButton(tr("采用模块…"), this);
    r.adoptButton->setObjectName(QStringLiteral("lineAdoptButton"));
    r.adoptButton->setToolTip(tr("当前行的站号上换了一个模块，而它的设置都与计划相符：询问后把它的硬件编号"
                                 "写入线路文件，并记入线路的记录"));
    connect(r.adoptButton, &QPushButton::clicked, this, &LineWindow::adoptModule);
    r.eventsButton = new QPushButton(tr("事件"), this);
    r.eventsButton->setObjectName(QStringLiteral("lineEventsButton"));
    r.eventsButton->setCheckable(true);
    r.eventsButton->setToolTip(tr("在表格下方显示线路的事件：模块失联与恢复、传感器故障与修复、超限与恢复、"
                                  "写入的配置、分配、检查、校准和采用，可按模块筛选"));
    r.list = new LineEventList(this);
    // Hidden to match the unchecked button. From here on the toggle alone sets the list's
    // visibility.
    r.list->hide();
    connect(r.eventsButton, &QPushButton::toggled, r.list, &QWidget::setVisible);
    split->addWidget(r.list);
    split->setStretchFactor(split->indexOf(r.list), 1);

    // The commissioning of the line's modules in a row of its own under the line's
    // other work (one row of them all is wider than a 1366 px screen): checked
    // against the plan, adopted, calibrated, loop-checked, and what happened.
    auto *row = new QHBoxLayout;
    row->addWidget(r.checkButton);
    row->addWidget(r.adoptButton);
    // removeWidget takes a button out of the old layout but does not delete it, so its connections
    // and object name stay. A button that is not found is skipped.
    for (const char *name : { "lineCalibrateButton", "lineLoopCheckButton" }) {
        if (auto *button = findChild<QPushButton *>(QLatin1String(name))) {
            actions->removeWidget(button);
            row->addWidget(button);
        }
    }
    row->addSpacing(12);
    row->addWidget(r.eventsButton);
    row->addStretch(1);
    // The index after that of `actions` puts the new row directly below it.
    window->insertLayout(window->indexOf(actions) + 1, row);
}

LineEventList *LineWindow::eventList() const
{
    return m_record->list;
}

// Points into m_record. recordLineChanged assigns a fresh identity in place, so the pointer stays
// good for as long as m_record lives.
client::LineIdentity *LineWindow::lineIdentity()
{
    return &m_record->identity;
}

// Can be called before buildRecordParts has run. The events button is left alone, since showing
// the list does not touch the port.
void LineWindow::setRecordIdle(bool idle)
{
    if (!m_record)
        return;
    m_record->checkButton->setEnabled(idle);
    m_record->adoptButton->setEnabled(idle);
}

// Call it once m_line holds the new line, as sizes, names and comparisons are all taken from it.
// With sameRows the results of each row are kept and only compared again; without it they are
// dropped, because a row number now stands for another module. newFile also starts the event list
// and the write state anew.
void LineWindow::recordLineChanged(bool sameRows, bool newFile)
{
    if (!m_record)
        return;
    LineRecordParts &r = *m_record;
    if (!sameRows) {
        // Rows are the modules' places: new places start afresh.
        r.rows = QList<LineRecordParts::Row>(m_line.modules.size());
        // Identity, event state and pending events go together with the rows: they were gathered
        // for the old places and would be credited to the wrong modules.
        r.identity = {};
        r.events = {};
        r.pending.clear();
        r.portSeen = false;
        if (m_client && m_client->isOpen())
            r.identity.opened(m_line);
    } else {
        // What a module held, against the plan as edited.
        const client::Record record = recordNow();
        // Compares the stored configuration with the edited plan without reading a module. If a
        // module held 9600 baud and the plan is changed to 9600, that difference goes away at
        // once. A row with nothing found has nothing to compare.
        for (int row = 0; row < r.rows.size(); ++row) {
            LineRecordParts::Row &rr = r.rows[row];
            if (rr.found)
                rr.differences = planDifferences(row, *rr.found, record);
        }
    }
    // `unrecorded` must be cleared before reloadRecordEvents, which returns at once while it is
    // set.
    if (newFile) {
        r.headsAsked = false;
        r.unrecorded.clear();
        r.list->setEvents({});
        reloadRecordEvents();
    }
    // Sent even when the rows are the same, since a rename changes the names the list works with.
    QStringList names;
    for (const client::LineModule &m : m_line.modules)
        names << m.name;
    r.list->setModules(names);
}

// Reads the file again at each call, so a loop should call it once and pass the result on. A read
// error is not reported here; reloadRecordEvents and reportRecord look at it.
client::Record LineWindow::recordNow() const
{
    if (m_path.isEmpty())
        return {};
    return client::ReadRecordFile(client::RecordPathFor(m_path)).value;
}

// ComparePlan lists what differs, then WithoutCalibratedOffsets filters that list using the record
// and the module's name. `row` must be a valid index into m_line.modules. The record is a
// parameter so that callers going through many rows read the file once.
QList<client::PlanDifference> LineWindow::planDifferences(int row, const client::ModuleConfig &found,
                                                          const client::Record &record) const
{
    // As check --line: an offset a passed calibration left is the module as commissioned.
    const client::LineModule &m = m_line.modules.at(row);
    return client::WithoutCalibratedOffsets(client::ComparePlan(m_line.link, m, found), record,
                                            m.name, found);
}

// Fills the list from the line's record. On a read error the reason is kept in `unrecorded`, which
// also keeps addToRecord from writing to that file. The message is left in m_lastMessage without a
// call to updateStatus.
void LineWindow::reloadRecordEvents()
{
    LineRecordParts &r = *m_record;
    if (m_path.isEmpty() || !r.unrecorded.isEmpty())
        return;
    const auto read = client::ReadRecordFile(client::RecordPathFor(m_path));
    if (read.ok()) {
        r.list->setEvents(read.value.events);
    } else {
        r.unrecorded = read.error.message();
        m_lastMessage = tr("线路的记录未能读取，事件不写入记录：%1").arg(r.unrecorded);
    }
}

// From this call on recordReading hands its readings to the event tracker; before it, a failed
// reading brings no event.
void LineWindow::recordPortOpened()
{
    m_record->portSeen = true;
    m_record->identity.opened(m_line);
}

// Takes one module's reading; reading.module is used as the row. The state cell must already show
// this reading, because paintPlan(row, true) at the end saves the cell's content as the new base.
// Events are only queued here and reach the record through flushRecordEvents.
void LineWindow::recordReading(const client::ModuleReading &reading)
{
    const int row = reading.module;
    if (row < 0 || row >= m_record->rows.size())
        return;
    LineRecordParts::Row &r = m_record->rows[row];
    // A good answer shows that the expected module is back, so `other` is cleared. A failure that
    // names no other module, such as a missed poll, leaves the last one seen in place.
    if (reading.error.ok()) {
        r.lastAnswered = reading.time;
        r.other.reset();
    } else if (reading.otherModule) {
        r.other = reading.otherModule;
    }
    {
        // Setting an item's text or tooltip makes a QTableWidget emit the same change signals as
        // an edit by the user. They are blocked while the cell is written.
        const QSignalBlocker quiet(m_table);
        QTableWidgetItem *answered = m_table->item(row, LastAnswer);
        answered->setText(r.lastAnswered.isValid() ? TimeText(r.lastAnswered) : QString());
        answered->setToolTip(r.lastAnswered.isValid()
                                     ? tr("最后一次应答：%1")
                                               .arg(r.lastAnswered.toString(
                                                       QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                                     : tr("本次打开线路后还没有应答"));
    }
    // A port not there before the first round is no module lost.
    if (m_record->portSeen)
        m_record->pending << m_record->events.update(m_line, reading);
    // true: the state cell now holds a new reading, to be saved before the plan's words are added.
    paintPlan(row, true);
}

// std::exchange empties the queue as it hands it over, so an event is not added twice. Writing the
// whole queue at once costs one file update instead of one per module.
void LineWindow::flushRecordEvents()
{
    addToRecord(std::exchange(m_record->pending, {}));
}

// Events go into the window's list first, whether or not they can be stored; checks go to the
// record alone. The first failed write sets `unrecorded`, and later calls then stop after the list
// until recordLineChanged is told of a new file.
void LineWindow::addToRecord(const QList<client::RecordEvent> &events,
                             const QList<client::RecordCheck> &checks)
{
    if (events.isEmpty() && checks.isEmpty())
        return;
    LineRecordParts &r = *m_record;
    r.list->addEvents(events);
    // A line without a file has no record yet; a record that cannot take them is
    // said once, and the work goes on without it.
    if (m_path.isEmpty() || !r.unrecorded.isEmpty())
        return;
    const QString path = client::RecordPathFor(m_path);
    // A path that cannot be written is turned into an error of the same type AddToRecord returns,
    // so both failures take the one branch below.
    client::Error e;
    if (const QString problem = client::OutputPathProblem(path); !problem.isEmpty())
        e = client::Error(client::ErrorKind::WriteFailed, problem);
    else
        e = client::AddToRecord(path, m_line.name, [&](client::Record &record) {
            // Checks and events are appended in one update of the record, so a check and the event
            // made from it are written together.
            record.checks << checks;
            record.events << events;
        });
    if (!e.ok()) {
        r.unrecorded = e.message();
        m_lastMessage = tr("线路的事件不再写入记录：%1").arg(r.unrecorded);
        updateStatus();
    }
}

// Lays the plan's findings over a row. With newState the state cell is taken as the latest reading
// left it and saved as the base; without it the saved base is used again, so repainting after a
// check or an edit does not pile up words. A row that the record or the table does not have is
// skipped.
void LineWindow::paintPlan(int row, bool newState)
{
    if (!m_record || row < 0 || row >= m_record->rows.size() || row >= m_table->rowCount())
        return;
    const QSignalBlocker quiet(m_table);
    const LineRecordParts::Row &r = m_record->rows.at(row);
    const client::LineModule &m = m_line.modules.at(row);
    const bool differs = !r.differences.isEmpty();
    // Another module than the line file names (not one adopted since).
    const bool other = r.other && (!m.hardwareId || *r.other != *m.hardwareId);

    // The module's own cells say that it is not the planned one, or not as planned.
    const QBrush mark = differs || other ? QBrush(PlanColour) : QBrush();
    // An empty brush is written as well, which takes the colour off again once the module matches.
    for (int column : { Name, Station, HardwareId })
        m_table->item(row, column)->setBackground(mark);
    QTableWidgetItem *id = m_table->item(row, HardwareId);
    // The id that answered at the station, -1 when none was seen.
    const int foundId = r.other ? int(*r.other) : r.found ? int(r.found->hardwareId) : -1;
    // The answering id gets a line of its own only where it adds something: planned 100 and found
    // 100 give one line, planned 100 and found 200 give two. An id seen by a poll goes before the
    // one from the last check.
    QStringList idTip;
    if (m.hardwareId)
        idTip << tr("线路文件中的硬件编号：%1")
                         .arg(client::FormatValue(client::Item::HardwareId, *m.hardwareId));
    if (foundId >= 0 && (!m.hardwareId || foundId != int(*m.hardwareId)))
        idTip << tr("站号 %1 上应答的模块：%2")
                         .arg(QString::number(m.address),
                              client::FormatValue(client::Item::HardwareId, quint16(foundId)));
    id->setToolTip(idTip.join(QLatin1Char('\n')));

    QTableWidgetItem *state = m_table->item(row, State);
    if (newState) {
        // Saved before setText below. Saved afterwards, the plan's words would become part of the
        // base and be added once more at the next repaint.
        state->setData(BaseText, state->text());
        state->setData(BaseTip, state->toolTip());
        state->setData(BaseBrush, state->background());
    } else if (!r.checked.isValid()) {
        return; // nothing of the plan to say: the cell stays as it is
    }
    // Cells fresh from buildRows carry no saved data. They give empty texts and a brush without a
    // style, so the plan's words then stand alone.
    const QString baseText = state->data(BaseText).toString();
    const QString baseTip = state->data(BaseTip).toString();
    const QBrush baseBrush = state->data(BaseBrush).value<QBrush>();

    QStringList words, tip;
    if (differs) {
        // `differs` guarantees a first entry. When the module is swapped that entry is the
        // hardware id, so `found` is the id to show.
        const client::PlanDifference &first = r.differences.first();
        words << (Swapped(r.differences) ? tr("另一模块（硬件编号 %1）").arg(first.found)
                                         : tr("与计划不符 %n 项", nullptr, int(r.differences.size())));
        tip << (Swapped(r.differences)
                        ? tr("%1：站号 %2 上换了一个模块，其余计划值都相符（可采用）")
                                  .arg(m.name, QString::number(m.address))
                        : tr("%1 与计划不符（%2 对照）：").arg(m.name, TimeText(r.checked)));
        // Channel 0 marks an item of the whole module and gets no CH prefix; 3 gives "CH3 " before
        // the title.
        for (const client::PlanDifference &d : r.differences)
            tip << tr("%1%2：计划 %3，实际 %4")
                           .arg(d.channel ? QStringLiteral("CH%1 ").arg(d.channel) : QString(),
                                client::PlanItemTitle(d.item),
                                client::PlanValueText(d.item, d.planned),
                                client::PlanValueText(d.item, d.found));
    } else if (r.checked.isValid() && r.checkError.ok()) {
        // A match changes neither text nor colour and just adds a line with the time to the
        // tooltip.
        tip << tr("%1 与计划相符（%2 对照）").arg(m.name, TimeText(r.checked));
    }
    // The plan's words replace an empty or normal state but go in front of anything else. With two
    // differences, a normal cell shows just the plan's words, while a sensor fault stays readable
    // after them. The comparison needs the same translated word that the reading put in the cell.
    QString text = baseText;
    if (!words.isEmpty())
        text = baseText.isEmpty() || baseText == tr("正常")
                ? words.join(tr("，"))
                : words.join(tr("，")) + tr("，") + baseText;
    state->setText(text);
    if (!baseTip.isEmpty())
        tip << baseTip;
    state->setToolTip(tip.join(QLatin1Char('\n')));
    // A colour the reading set wins over the plan's, so an alarm or fault stays visible. The
    // plan's colour still shows in the name, station and id cells.
    state->setBackground(baseBrush.style() != Qt::NoBrush ? baseBrush
                                 : differs ? QBrush(PlanColour)
                                           : QBrush());
}

// Stores one check and repaints its row. A check that brought no configuration updates the time
// and error but keeps what was found earlier. The differences are taken as given, so callers
// replace them with those of planDifferences first.
void LineWindow::takeCheck(const client::ModuleCheck &check, const QDateTime &time)
{
    if (check.module < 0 || check.module >= m_record->rows.size())
        return;
    LineRecordParts::Row &r = m_record->rows[check.module];
    r.checked = time;
    r.checkError = check.error;
    if (check.found) {
        r.found = check.found;
        r.differences = check.differences;
    }
    paintPlan(check.module, false);
}

// Starts a check of all modules and returns; the results arrive in the callback, and checkDone is
// emitted after they are stored. It needs the port to itself, hence the tests for other work and
// polling.
void LineWindow::checkPlan()
{
    if (m_busy || polling() || m_line.modules.isEmpty())
        return;
    if (!openClient()) {
        m_dialogs.tell(this, m_lastMessage, QMessageBox::Warning);
        return;
    }
    setBusy(true);
    QList<int> all;
    for (int i = 0; i < m_line.modules.size(); ++i)
        all << i;
    // m_cancel is held while the check runs and cleared first in the callback, so a finished check
    // cannot be cancelled.
    m_cancel = client::CheckModules(*m_client, m_line, all, [this](QList<client::ModuleCheck> checks) {
        m_cancel = nullptr;
        setBusy(false);
        releasePort();
        const QDateTime now = QDateTime::currentDateTime();
        QList<client::RecordCheck> recorded;
        QList<client::RecordEvent> events;
        int asPlanned = 0, differ = 0, silent = 0;
        // Read once for the whole round; planDifferences needs it for every module that answered.
        const client::Record record = recordNow();
        // A cancelled module is neither stored nor counted. For the others the differences are
        // replaced before anything else uses `c`, so that the cell, the record, the event and the
        // count all agree on calibrated offsets.
        for (client::ModuleCheck &c : checks) {
            if (c.error.kind == client::ErrorKind::Cancelled)
                continue;
            if (c.found)
                c.differences = planDifferences(c.module, *c.found, record);
            takeCheck(c, now);
            recorded << client::RecordCheckOf(m_line.modules.at(c.module), c, now,
                                              m_line.operatorName);
            events << client::CheckedEvent(recorded.last());
            // The conditional picks which counter to raise, so a module is counted once: as
            // planned, else differing if it answered, else silent. One of each gives 1, 1 and 1.
            ++(c.asPlanned() ? asPlanned : c.error.ok() ? differ : silent);
        }
        addToRecord(events, recorded);
        m_lastMessage = tr("对照计划：%1 个模块相符，%2 个不符，%3 个未应答")
                                .arg(QString::number(asPlanned), QString::number(differ),
                                     QString::number(silent));
        updateStatus();
        emit checkDone();
    });
}

// Checks the current row's module afresh, then refuses, or asks and writes its hardware id into
// the line. Once the check has started, each way out emits adoptDone, with true only when the id
// was adopted and the line file saved. The refusals before that emit nothing.
void LineWindow::adoptModule()
{
    // Taken once and captured by value below, because the current row may move while the check
    // runs.
    const int row = m_table->currentRow();
    if (m_busy || polling()) {
        refuse(tr("轮询或其他操作进行时不能采用模块"));
        return;
    }
    if (row < 0 || row >= m_line.modules.size()) {
        refuse(tr("请先选择一个模块行"));
        return;
    }
    if (!openClient()) {
        m_dialogs.tell(this, m_lastMessage, QMessageBox::Warning);
        return;
    }
    setBusy(true);
    // What is adopted is what the module holds now, not what an older check saw.
    m_cancel = client::CheckModules(*m_client, m_line, { row }, [this, row](QList<client::ModuleCheck> checks) {
        m_cancel = nullptr;
        setBusy(false);
        releasePort();
        // Without a result there is nothing to record, so this way out leaves the record and the
        // row's state as they were.
        if (checks.isEmpty() || checks.first().error.kind == client::ErrorKind::Cancelled) {
            emit adoptDone(false);
            return;
        }
        client::ModuleCheck c = checks.first();
        if (c.found)
            c.differences = planDifferences(row, *c.found, recordNow());
        // A copy, not a reference: changeLine replaces the plan further down, while the messages
        // and the adoption event still need the module as it was planned.
        const client::LineModule planned = m_line.modules.at(row);
        const QDateTime now = QDateTime::currentDateTime();
        takeCheck(c, now);
        // Prepared before the decision because the check took place whatever comes of it; refusal,
        // a declined question and adoption all store it.
        QList<client::RecordCheck> recorded {
            client::RecordCheckOf(planned, c, now, m_line.operatorName)
        };
        QList<client::RecordEvent> events { client::CheckedEvent(recorded.first()) };
        QString refusal;
        // Two cases pass without a refusal: the id alone differs, or everything matches and the
        // plan has no id yet. With id 100 planned and 100 found there is nothing to adopt; with
        // 200 found and another baud rate, the module is turned down and the items are named.
        if (!c.error.ok()) {
            refusal = tr("%1 未应答：%2").arg(planned.name, c.error.message());
        } else if (c.asPlanned() && planned.hardwareId) {
            refusal = tr("%1 与计划相符，硬件编号也是线路文件中的：无需采用。").arg(planned.name);
        } else if (!c.swapped() && !c.asPlanned()) {
            QStringList items;
            for (const client::PlanDifference &d : c.differences)
                items << (d.channel ? QStringLiteral("CH%1 ").arg(d.channel) : QString())
                                + client::PlanItemTitle(d.item);
            refusal = tr("%1 与计划不符（%2）：未采用。只有其余设置都与计划相符的模块才能采用；"
                         "请先检查模块的设置，或修改计划。")
                              .arg(planned.name, items.join(tr("、")));
        }
        if (!refusal.isEmpty()) {
            addToRecord(events, recorded);
            m_lastMessage = refusal;
            updateStatus();
            m_dialogs.tell(this, refusal, QMessageBox::Information);
            emit adoptDone(false);
            return;
        }
        const QString found = client::FormatValue(client::Item::HardwareId, c.found->hardwareId);
        // arg with several arguments replaces all places in one pass, by number. The second text
        // can therefore start with %3, and a module name that contains "%1" is not filled in
        // again.
        const QString question
                = planned.hardwareId
                ? tr("站号 %1 上换了一个模块：它的硬件编号是 %2，线路文件中 %3 的是 %4；"
                     "其余计划值都相符。\n把硬件编号 %2 写入线路文件，作为 %3？")
                          .arg(QString::number(planned.address), found, planned.name,
                               client::FormatValue(client::Item::HardwareId, *planned.hardwareId))
                : tr("%3（站号 %1）与计划相符，线路文件中还没有它的硬件编号。\n把硬件编号 %2 写入线路文件？")
                          .arg(QString::number(planned.address), found, planned.name);
        if (!m_dialogs.confirm(this, question)) {
            addToRecord(events, recorded);
            m_lastMessage = tr("%1 未采用：线路文件未改动").arg(planned.name);
            updateStatus();
            emit adoptDone(false);
            return;
        }
        client::Line after = m_line;
        after.modules[row].hardwareId = c.found->hardwareId;
        changeLine(after, tr("采用 %1 的硬件编号").arg(planned.name));
        // Given the module as planned before the change, together with the new id. The time is
        // read again because the question may have stood open for a while.
        events << client::AdoptedEvent(planned, c.found->hardwareId, QDateTime::currentDateTime());
        // The id is the line's now: kept in its file at once, as an assignment's.
        const bool saved = save();
        // Runs after save(), so that it uses m_path as the save left it.
        addToRecord(events, recorded);
        m_lastMessage = saved ? tr("已采用 %1 的硬件编号 %2，已保存到 %3").arg(planned.name, found, m_path)
                              : tr("已采用 %1 的硬件编号 %2；线路文件尚未保存").arg(planned.name, found);
        updateStatus();
        emit adoptDone(saved);
    });
}

// Returns whether the report may go on. It asks when one of the three fields is empty and they
// were not asked for yet for this file. Cancelling returns false and leaves headsAsked unset, so
// the next report asks again; accepting with blanks counts as asked.
bool LineWindow::askReportHeads()
{
    LineRecordParts &r = *m_record;
    if (r.headsAsked
        || (!m_line.project.isEmpty() && !m_line.location.isEmpty()
            && !m_line.operatorName.isEmpty()))
        return true;
    const QString lastOperator = QSettings().value(OperatorKey).toString();
    const std::optional<QStringList> given = AskFields(
            m_dialogs, this, tr("线路报告"),
            { tr("项目"), tr("地点"), tr("操作员") },
            { m_line.project, m_line.location,
              m_line.operatorName.isEmpty() ? lastOperator : m_line.operatorName });
    if (!given)
        return false;
    r.headsAsked = true;
    client::Line after = m_line;
    // value() gives an empty string for an index the list does not have, where at() would assert.
    after.project = given->value(0).trimmed();
    after.location = given->value(1).trimmed();
    after.operatorName = given->value(2).trimmed();
    // An empty name does not overwrite the operator remembered from before.
    if (!after.operatorName.isEmpty())
        QSettings().setValue(OperatorKey, after.operatorName);
    // Accepting the fields unchanged makes no edit and no save.
    if (after != m_line) {
        changeLine(after, tr("项目、地点和操作员"));
        // Kept in the line's file for the next report, and for the command line's.
        if (!m_path.isEmpty())
            save();
    }
    return true;
}

// A line without a file gets an empty record and its report goes on. A record that cannot be read
// is told to the user and gives nullopt, unlike recordNow, so the report is not written without
// it.
std::optional<client::Record> LineWindow::reportRecord()
{
    if (m_path.isEmpty())
        return client::Record {};
    const auto read = client::ReadRecordFile(client::RecordPathFor(m_path));
    if (!read.ok()) {
        m_dialogs.tell(this, tr("线路的记录未能读取，报告未写：%1").arg(read.error.message()),
                       QMessageBox::Warning);
        return std::nullopt;
    }
    return read.value;
}

// Uses the configurations read for a report as if they came from a check, so the table shows the
// same state. Modules that failed are passed over, except those with an OtherModule error, whose
// configuration is taken.
void LineWindow::takeReport(const client::LineReportData &read)
{
    for (const client::LineReportModule &m : read.modules) {
        if (m.module < 0 || m.module >= m_record->rows.size()
            || (!m.error.ok() && m.error.kind != client::ErrorKind::OtherModule))
            continue;
        LineRecordParts::Row &r = m_record->rows[m.module];
        r.found = m.data.config;
        // Compared against the record that came with the report's data, not a new read of the
        // file, so that the table and the report rest on the same calibrations.
        r.differences = planDifferences(m.module, m.data.config, read.record);
        r.checkError = {};
        r.checked = read.time;
        paintPlan(m.module, false);
    }
}
