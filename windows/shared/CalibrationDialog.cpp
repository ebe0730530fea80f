// Implements windows/shared/CalibrationDialog.h: the calibration of a channel against a reference.
#include "windows/shared/CalibrationDialog.h"

#include "windows/shared/ScreenFit.h"

#include "client/base/Items.h"
#include "client/line/Calibration.h"
#include "client/module/ModuleClient.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The instrument given at the first calibration of this run of the tool.
client::ReferenceInstrument SessionInstrument;
// Tells an instrument that was given from an empty one. Both variables are shared by every dialog
// of this process and are not stored by this code, so a new run starts without them.
bool SessionInstrumentKnown = false;

// Plain text with two decimals unless told otherwise, for means, spreads and tolerances. Offsets
// go through client::DegreesText instead, since they are held as qint16 register values.
QString Degrees(double celsius, int decimals = 2)
{
    return QString::number(celsius, 'f', decimals);
}

// For errors and residuals, where the direction of the deviation matters as much as its size.
QString Signed(double celsius, int decimals = 2)
{
    return client::SignedDegreesText(celsius, decimals);
}

// Background of table cells that stand outside the tolerance.
const QColor ProblemColour(255, 190, 190);

// Column order of the points table. The header labels in the constructor and the texts in
// showPoints() are listed in this same order, so a new column has to go into all three.
// PointColumns comes last and thereby equals the number of columns, 5.
enum PointColumn { Reference, Mean, Spread, Error, Residual, PointColumns };

} // namespace

// Returns an empty instrument until instrumentGiven() has accepted one in this run, and again
// after 更换仪器 or forgetSessionInstrument().
client::ReferenceInstrument CalibrationDialog::sessionInstrument()
{
    return SessionInstrumentKnown ? SessionInstrument : client::ReferenceInstrument {};
}

void CalibrationDialog::forgetSessionInstrument()
{
    SessionInstrument = {};
    SessionInstrumentKnown = false;
}

// Closes the visible calibration dialogs found at any depth below owner, and stops at the first
// that refuses, which closeEvent() does while an offset is being written. Dialogs closed before
// that one stay closed. On false the caller has to keep owner alive, as a write is still awaiting
// its answer.
bool CalibrationDialog::closeAllOver(QWidget *owner)
{
    for (CalibrationDialog *d : owner->findChildren<CalibrationDialog *>()) {
        if (d->isVisible() && !d->close())
            return false;
    }
    return true;
}

// Builds the widgets and settles where the calibration is recorded. The last steps depend on the
// earlier ones: showInstrument() fills the fields from the session or from the record's proposal,
// and startAfresh() touches the labels, the table and, through setPhase(), every button, so all of
// them must exist by then.
CalibrationDialog::CalibrationDialog(client::ModuleClient &client, const client::LineModule &module,
                                     int channel, const CalibrationRecordPlace &place,
                                     Dialogs dialogs, QWidget *parent)
    : QDialog(parent)
    , m_client(client)
    , m_module(module)
    , m_place(place)
    , m_dialogs(std::move(dialogs))
{
    setObjectName(QStringLiteral("CalibrationDialog"));
    setWindowTitle(tr("校准 %1").arg(m_module.name));

    m_channel = new QComboBox(this);
    m_channel->setObjectName(QStringLiteral("calibrationChannel"));
    // The channel number, counted from 1, travels as the item's data and is what where() and
    // readPoint() use; the module's channel array is counted from 0, hence c - 1.
    for (int c = 1; c <= client::Channels; ++c) {
        const QString tag = m_module.channels[c - 1].tag;
        m_channel->addItem(tag.isEmpty() ? QStringLiteral("CH%1").arg(c)
                                         : QStringLiteral("CH%1  %2").arg(QString::number(c), tag),
                           c);
    }
    // Clamped to a channel that exists: 0 selects CH1. The selection is made before the signal is
    // connected, because the handler calls startAfresh(), which needs widgets that are not created
    // yet.
    m_channel->setCurrentIndex(std::clamp(channel, 1, client::Channels) - 1);
    connect(m_channel, &QComboBox::currentIndexChanged, this, [this] {
        // The offset known so far belongs to the channel just left. The flag is cleared before
        // startAfresh(), which would otherwise show that offset for the new channel; the next
        // readPoint() then asks the module again.
        m_offsetKnown = false;
        startAfresh();
        setWindowTitle(tr("校准 %1").arg(where()));
    });
    m_recordLine = new QLabel(this);
    m_recordLine->setObjectName(QStringLiteral("calibrationRecordPlace"));
    m_recordLine->setWordWrap(true);
    m_recordLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (m_place.linePath.isEmpty()) {
        m_recordLine->setText(
                tr("不记录：没有线路文件。校准只记入线路文件旁的记录（.record.json）；"
                   "要记录，请保存线路，并从线路窗口的模块行（或由它打开的模块窗口）校准。"));
    } else {
        const QString path = recordPath();
        const auto read = client::ReadRecordFile(path);
        // A record that exists but cannot be read blocks calibrating altogether: m_recordProblem
        // keeps the read button disabled in setPhase() and makes readPoint() refuse. Without a
        // line file, by contrast, calibrating works and merely leaves no record.
        if (!read.ok()) {
            m_recordProblem = tr("记录 %1 不能读取：%2。修复或移走它之前不能校准。")
                                      .arg(path, read.error.message());
            m_recordLine->setText(m_recordProblem);
        } else {
            m_recordLine->setText(tr("记入 %1（模块 %2）").arg(path, m_module.name));
            // The instrument of the record's last calibration is proposed.
            if (!SessionInstrumentKnown && !read.value.calibrations.isEmpty())
                m_cal.instrument = read.value.calibrations.last().instrument;
        }
    }
    auto *moduleLabel = new QLabel(
            tr("%1（站 %2）").arg(m_module.name, QString::number(m_module.address)), this);
    auto *head = new QFormLayout;
    head->addRow(tr("模块"), moduleLabel);
    head->addRow(tr("通道"), m_channel);
    head->addRow(tr("记录"), m_recordLine);

    // The reference instrument, once per session.
    auto *instrument = new QGroupBox(tr("参考仪器"), this);
    m_instrumentName = new QLineEdit(instrument);
    m_instrumentName->setObjectName(QStringLiteral("instrumentName"));
    m_instrumentName->setPlaceholderText(tr("如：干井炉 DB-35、电阻箱"));
    m_instrumentSerial = new QLineEdit(instrument);
    m_instrumentSerial->setObjectName(QStringLiteral("instrumentSerial"));
    m_certificateDue = new QLineEdit(instrument);
    m_certificateDue->setObjectName(QStringLiteral("certificateDue"));
    m_certificateDue->setPlaceholderText(tr("YYYY-MM-DD"));
    m_instrumentNote = new QLabel(instrument);
    m_instrumentNote->setObjectName(QStringLiteral("instrumentNote"));
    m_instrumentNote->setWordWrap(true);
    m_changeInstrument = new QPushButton(tr("更换仪器"), instrument);
    m_changeInstrument->setObjectName(QStringLiteral("changeInstrument"));
    // Only the flag is dropped, so the fields become editable and show the instrument held in
    // m_cal. The new one counts for the session once instrumentGiven() accepts it at the next
    // first point.
    connect(m_changeInstrument, &QPushButton::clicked, this, [this] {
        SessionInstrumentKnown = false;
        showInstrument();
        m_instrumentName->setFocus();
    });
    auto *instrumentForm = new QFormLayout(instrument);
    instrumentForm->addRow(tr("名称"), m_instrumentName);
    instrumentForm->addRow(tr("编号"), m_instrumentSerial);
    instrumentForm->addRow(tr("证书有效期至"), m_certificateDue);
    auto *noteLine = new QHBoxLayout;
    noteLine->addWidget(m_instrumentNote, 1);
    noteLine->addWidget(m_changeInstrument);
    instrumentForm->addRow(noteLine);

    auto *settings = new QGroupBox(tr("测试点"), this);
    m_reference = new QDoubleSpinBox(settings);
    m_reference->setObjectName(QStringLiteral("referenceTemperature"));
    m_reference->setRange(-273.15, 3276.7);
    m_reference->setDecimals(2);
    m_reference->setSuffix(QStringLiteral(" °C"));
    m_reference->setToolTip(tr("参考（恒温槽、干井炉或代替传感器的电阻箱）此时的温度"));
    m_tolerance = new QDoubleSpinBox(settings);
    m_tolerance->setObjectName(QStringLiteral("tolerance"));
    m_tolerance->setRange(0.01, 100);
    m_tolerance->setDecimals(2);
    m_tolerance->setSingleStep(0.05);
    m_tolerance->setValue(client::DefaultCalibrationTolerance);
    m_tolerance->setPrefix(QStringLiteral("± "));
    m_tolerance->setSuffix(QStringLiteral(" °C"));
    m_samples = new QSpinBox(settings);
    m_samples->setObjectName(QStringLiteral("samples"));
    // At least two readings, as a single one cannot show any spread.
    m_samples->setRange(2, 1000);
    m_samples->setValue(client::DefaultCalibrationSamples);
    m_interval = new QDoubleSpinBox(settings);
    m_interval->setObjectName(QStringLiteral("sampleInterval"));
    m_interval->setRange(0, 60);
    m_interval->setDecimals(2);
    m_interval->setValue(client::DefaultCalibrationIntervalS);
    m_interval->setSuffix(tr(" 秒"));
    m_operator = new QLineEdit(m_place.operatorName, settings);
    m_operator->setObjectName(QStringLiteral("calibrationOperator"));
    // Puts a field and a note with its default value side by side; the note takes the spare width.
    // The form layout adopts the returned row.
    const auto withDefault = [settings](QWidget *field, const QString &note) {
        auto *row = new QHBoxLayout;
        row->addWidget(field);
        row->addWidget(new QLabel(note, settings), 1);
        return row;
    };
    auto *settingsForm = new QFormLayout(settings);
    settingsForm->addRow(tr("参考温度"), m_reference);
    settingsForm->addRow(
            tr("容差"),
            withDefault(m_tolerance,
                        tr("默认 ±%1 °C").arg(Degrees(client::DefaultCalibrationTolerance))));
    settingsForm->addRow(
            tr("读数次数"),
            withDefault(m_samples,
                        tr("默认 %1 次，取平均值和分散").arg(client::DefaultCalibrationSamples)));
    settingsForm->addRow(
            tr("读数间隔"),
            withDefault(m_interval, tr("默认 %1 秒").arg(client::DefaultCalibrationIntervalS)));
    settingsForm->addRow(tr("操作员"), m_operator);

    m_points = new QTableWidget(0, PointColumns, this);
    m_points->setObjectName(QStringLiteral("calibrationPoints"));
    m_points->setHorizontalHeaderLabels({ tr("参考 (°C)"), tr("实测平均 (°C)"), tr("分散 (±°C)"),
                                          tr("误差 (°C)"), tr("残差 (°C)") });
    m_points->horizontalHeaderItem(Residual)->setToolTip(
            tr("新偏移写入后此点剩下的误差：它的误差减去各点的平均误差"));
    m_points->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_points->verticalHeader()->setVisible(false);
    // The columns share the table's width, so no horizontal scrolling is needed to reach the
    // residuals.
    m_points->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Room for about four rows' height, header included, even when the dialog is squeezed; beyond
    // that the table takes the spare height through its stretch of 1 in the layout.
    m_points->setMinimumHeight(4 * m_points->verticalHeader()->defaultSectionSize());

    m_offsetLine = new QLabel(this);
    m_offsetLine->setObjectName(QStringLiteral("offsetProposal"));
    m_offsetLine->setWordWrap(true);
    m_asLeft = new QLabel(this);
    m_asLeft->setObjectName(QStringLiteral("asLeft"));
    m_verdict = new QLabel(this);
    m_verdict->setObjectName(QStringLiteral("calibrationVerdict"));
    m_verdict->setWordWrap(true);
    QFont bold = m_verdict->font();
    bold.setBold(true);
    m_verdict->setFont(bold);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("calibrationStatus"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // Makes the buttons of the bottom row. Auto-default is switched off because QDialog would
    // otherwise let Enter in a text field press one of them.
    const auto button = [this](const QString &text, const char *name, const QString &tip) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(tip);
        b->setAutoDefault(false);
        return b;
    };
    m_read = button(tr("读取测试点"), "readPoint",
                    tr("在参考温度下读取通道若干次：实测平均、分散和误差"));
    m_write = button(tr("写入偏移…"), "writeOffset",
                     tr("确认后把建议的偏移写入模块，然后再次读取（校准后）"));
    m_noWrite = button(tr("不写入，结束"), "finishWithoutWriting",
                       tr("偏移不变：记录校准前的值和结论"));
    m_cancel = button(tr("取消读取"), "cancelReading", tr("停止正在进行的读取，这次读数不采用"));
    m_close = button(tr("关闭"), "closeCalibration", QString());
    connect(m_read, &QPushButton::clicked, this, &CalibrationDialog::readPoint);
    connect(m_write, &QPushButton::clicked, this, &CalibrationDialog::writeOffset);
    connect(m_noWrite, &QPushButton::clicked, this, &CalibrationDialog::finishWithoutWriting);
    connect(m_cancel, &QPushButton::clicked, this, &CalibrationDialog::cancelReading);
    connect(m_close, &QPushButton::clicked, this, &CalibrationDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_read);
    buttons->addWidget(m_write);
    buttons->addWidget(m_noWrite);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_close);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addWidget(instrument);
    layout->addWidget(settings);
    layout->addWidget(m_points, 1);
    layout->addWidget(m_offsetLine);
    layout->addWidget(m_asLeft);
    layout->addWidget(m_verdict);
    layout->addWidget(m_status);
    layout->addLayout(buttons);

    setWindowTitle(tr("校准 %1").arg(where()));
    showInstrument();
    startAfresh();
    // On a laptop's 768 pixels the whole hint does not fit; the points table gives way.
    resize(FittedSize(this, sizeHint().expandedTo(QSize(620, 0))));
}

// Ends a sampling run still under way, so it sends no further requests. Callbacks that arrive
// later find their QPointer null and return without touching the dialog.
CalibrationDialog::~CalibrationDialog()
{
    if (m_stop)
        m_stop();
}

// Empty without a line file; record() and end() check the line path themselves before they use
// this.
QString CalibrationDialog::recordPath() const
{
    return m_place.linePath.isEmpty() ? QString() : client::RecordPathFor(m_place.linePath);
}

QString CalibrationDialog::statusText() const
{
    return m_status->text();
}

// True while a request or a series of readings is under way. Open waits for the user with a
// calibration that may already have points; Ended has its verdict.
bool CalibrationDialog::working() const
{
    return m_phase != Phase::Open && m_phase != Phase::Ended;
}

// Names the channel selected in the combo box, not m_cal.channel. The two agree during a
// calibration because setPhase() locks the combo box from the first point until the end.
QString CalibrationDialog::where() const
{
    const int channel = m_channel->currentData().toInt();
    const QString tag = m_module.channels[channel - 1].tag;
    return tag.isEmpty() ? tr("%1 CH%2").arg(m_module.name, QString::number(channel))
                         : tr("%1 CH%2（%3）").arg(m_module.name, QString::number(channel), tag);
}

// The colour is set on every call, not just for problems, as the label would otherwise stay red
// after the first one. The normal colour is taken from the dialog's own palette.
void CalibrationDialog::say(const QString &text, bool problem)
{
    m_status->setText(text);
    QPalette p = m_status->palette();
    p.setColor(QPalette::WindowText,
               problem ? QColor(170, 0, 0) : palette().color(QPalette::WindowText));
    m_status->setPalette(p);
}

void CalibrationDialog::showInstrument()
{
    // The session's instrument is shown read-only, to be altered only through 更换仪器. Otherwise the
    // fields hold m_cal.instrument, which may be the one proposed from the record, and can be
    // edited.
    const bool known = SessionInstrumentKnown;
    const client::ReferenceInstrument shown = known ? SessionInstrument : m_cal.instrument;
    m_instrumentName->setText(shown.name);
    m_instrumentSerial->setText(shown.serial);
    m_certificateDue->setText(shown.certificateDue.isValid()
                                      ? shown.certificateDue.toString(Qt::ISODate)
                                      : QString());
    for (QLineEdit *e : { m_instrumentName, m_instrumentSerial, m_certificateDue })
        e->setReadOnly(known);
    m_changeInstrument->setVisible(known);
    QString note = known ? tr("本次使用中已填写，之后的校准沿用它。")
                         : tr("每次使用填写一次：名称、编号和校准证书的有效期，之后的校准沿用。");
    // A certificate is still good on its due date: one due today gives no warning, one due
    // yesterday does. Expiry is only pointed out here and does not stop a calibration.
    if (shown.certificateDue.isValid() && shown.certificateDue < QDate::currentDate())
        note += QLatin1Char(' ')
                + tr("证书已于 %1 过期。").arg(shown.certificateDue.toString(Qt::ISODate));
    m_instrumentNote->setText(note);
}

// Called by readPoint() before a calibration's first point. Copies the session's instrument into
// m_cal, or checks the fields and makes them the session's. On bad input it says why, puts the
// cursor in the field concerned and returns false with the session and m_cal unchanged.
bool CalibrationDialog::instrumentGiven()
{
    if (SessionInstrumentKnown) {
        m_cal.instrument = SessionInstrument;
        return true;
    }
    client::ReferenceInstrument given;
    given.name = m_instrumentName->text().trimmed();
    given.serial = m_instrumentSerial->text().trimmed();
    const QString due = m_certificateDue->text().trimmed();
    if (given.name.isEmpty() || given.serial.isEmpty()) {
        say(tr("请填写参考仪器的名称和编号：记录中的每次校准都注明它对照的仪器。"), true);
        (given.name.isEmpty() ? m_instrumentName : m_instrumentSerial)->setFocus();
        return false;
    }
    // The due date may be left empty and then stays an invalid QDate, which showInstrument()
    // displays as blank. Text that is given must be a real date: 2025-02-30 is refused.
    if (!due.isEmpty()) {
        given.certificateDue = QDate::fromString(due, Qt::ISODate);
        if (!given.certificateDue.isValid()) {
            say(tr("证书有效期「%1」不是 YYYY-MM-DD 格式的日期。").arg(due), true);
            m_certificateDue->setFocus();
            return false;
        }
    }
    SessionInstrument = given;
    SessionInstrumentKnown = true;
    m_cal.instrument = given;
    // Shows the trimmed values and turns the fields read-only, now that the session has its
    // instrument.
    showInstrument();
    return true;
}

// The one place that enables the controls. It reads m_cal and m_recordProblem as well as the
// phase, so change the points, the offset or the written flag first and call this afterwards.
void CalibrationDialog::setPhase(Phase phase)
{
    // Stored before anything else, because proposedOffset(), used below for the write button,
    // looks at m_phase.
    m_phase = phase;
    const bool idle = phase == Phase::Open || phase == Phase::Ended;
    // True as long as no point belongs to a running calibration. Channel, instrument, tolerance,
    // number of readings and operator are taken into m_cal with the first point and apply to all
    // its points, so they are locked from then on; reference temperature and interval may differ
    // from point to point.
    const bool fresh = m_cal.points.isEmpty() || phase == Phase::Ended;
    m_channel->setEnabled(idle && fresh);
    m_instrumentName->setEnabled(idle && fresh);
    m_instrumentSerial->setEnabled(idle && fresh);
    m_certificateDue->setEnabled(idle && fresh);
    m_changeInstrument->setEnabled(idle && fresh);
    m_tolerance->setEnabled(idle && fresh);
    m_samples->setEnabled(idle && fresh);
    m_operator->setEnabled(idle && fresh);
    m_reference->setEnabled(idle);
    m_interval->setEnabled(idle);
    m_read->setEnabled(idle && m_recordProblem.isEmpty());
    m_read->setText(phase == Phase::Ended            ? tr("重新校准")
                            : m_cal.points.isEmpty() ? tr("读取测试点")
                                                     : tr("再加一个测试点"));
    m_write->setEnabled(phase == Phase::Open && proposedOffset().has_value());
    m_noWrite->setEnabled(phase == Phase::Open && !m_cal.points.isEmpty());
    // A write cannot be cancelled, only the readings before and after it can.
    m_cancel->setEnabled(phase == Phase::ReadingOffset || phase == Phase::Sampling
                         || phase == Phase::AsLeft);
    // While a write is on its way it is unknown what the module holds, so the dialog must stay to
    // hear the answer; reject() and closeEvent() keep to the same rule.
    m_close->setEnabled(phase != Phase::Writing);
}

// The offset that may be written now, or nothing: when the calibration has ended, has no points or
// was already written, when the module's offset is unknown, or when the proposal has a problem or
// equals the present offset. It is worked out anew on each call, so the button and writeOffset()
// follow the same points.
std::optional<qint16> CalibrationDialog::proposedOffset() const
{
    if (m_phase == Phase::Ended || m_cal.points.isEmpty() || m_cal.written || !m_offsetKnown)
        return std::nullopt;
    const client::OffsetProposal p = client::ProposeOffset(m_cal.offsetBefore, m_cal.points,
                                                            m_cal.tolerance);
    if (!p.problem.isEmpty() || p.offset == m_cal.offsetBefore)
        return std::nullopt;
    return p.offset;
}

void CalibrationDialog::startAfresh()
{
    const client::ReferenceInstrument instrument = m_cal.instrument;
    const qint16 offset = m_cal.offsetAfter;
    m_cal = {};
    m_cal.instrument = instrument;
    m_cal.offsetBefore = m_cal.offsetAfter = offset;
    m_events.clear();
    m_recorded = false;
    m_asLeft->clear();
    m_verdict->clear();
    m_offsetLine->setText(m_offsetKnown
                                  ? tr("偏移：模块中为 %1 °C。").arg(client::DegreesText(offset))
                                  : QString());
    // Empties the table, as m_cal has no points now, before setPhase() opens the dialog for the
    // first reading.
    showPoints();
    setPhase(Phase::Open);
}

// Takes one test point in up to two stages: the module's offset, if not yet known, then the
// samples, which end in takePoint(). After an ended calibration it first starts a new one. Both
// stages answer through callbacks, so this returns while the reading is still going on.
void CalibrationDialog::readPoint()
{
    if (working())
        return;
    if (!m_recordProblem.isEmpty()) {
        say(m_recordProblem, true);
        return;
    }
    if (m_phase == Phase::Ended)
        startAfresh();
    const int channel = m_channel->currentData().toInt();
    // The first point fixes the calibration's head data. Later points skip this and are averaged
    // with the earlier ones under the same tolerance and number of readings.
    if (m_cal.points.isEmpty()) {
        if (!instrumentGiven())
            return;
        m_cal.module = m_module.name;
        m_cal.channel = channel;
        m_cal.tag = m_module.channels[channel - 1].tag;
        m_cal.operatorName = m_operator->text().trimmed();
        m_cal.tolerance = m_tolerance->value();
        m_cal.samples = m_samples->value();
    }
    // The phase must be set before sample(), which remembers it to decide how a failure is
    // handled. In the second use below it runs inside the offset's callback, after the check that
    // the dialog still exists.
    const auto sampleNow = [this] {
        setPhase(Phase::Sampling);
        say(tr("正在读取 %1：%2 次，每 %3 秒一次…")
                    .arg(where(), QString::number(m_cal.samples),
                         QString::number(m_interval->value())));
        sample([this](const QList<qint16> &readings) { takePoint(readings); });
    };
    if (m_offsetKnown) {
        sampleNow();
        return;
    }
    // The offset the module holds now is the calibration's "before".
    setPhase(Phase::ReadingOffset);
    say(tr("正在读取 %1 的偏移…").arg(where()));
    m_client.setAddress(m_module.address);
    const QPointer<CalibrationDialog> self(this);
    // Each request or series gets its own number. cancelReading() raises m_run, so an answer that
    // comes after a cancel no longer matches and is dropped instead of continuing into the
    // sampling.
    const int run = ++m_run;
    m_client.read(client::Item::Offset, channel, [self, run, sampleNow](client::Result<quint16> r) {
        if (!self || self->m_run != run)
            return;
        // Nothing has been sampled yet, so a failure simply returns to Open and the user can try
        // again. A cancel is reported without the red of a problem.
        if (!r.ok()) {
            self->setPhase(Phase::Open);
            self->say(r.error.kind == client::ErrorKind::Cancelled
                              ? tr("已取消。")
                              : tr("%1：%2").arg(self->where(), r.error.message()),
                      r.error.kind != client::ErrorKind::Cancelled);
            return;
        }
        self->m_offsetKnown = true;
        // The register travels as an unsigned 16-bit word and holds a signed offset: 65533 becomes
        // -3. Before and after are set alike, as nothing has been written yet.
        self->m_cal.offsetBefore = self->m_cal.offsetAfter = static_cast<qint16>(r.value);
        self->m_offsetLine->setText(
                tr("偏移：模块中为 %1 °C。").arg(client::DegreesText(self->m_cal.offsetBefore)));
        sampleNow();
    });
}

// Reads the channel m_cal.samples times and hands the readings to done, which is takePoint() for a
// test point and takeAsLeft() after a write. The caller must have set the phase already; on
// failure done is not called, and the phase at the start decides what is kept.
void CalibrationDialog::sample(std::function<void(const QList<qint16> &)> done)
{
    const Phase phase = m_phase;
    m_client.setAddress(m_module.address);
    const QPointer<CalibrationDialog> self(this);
    const int run = ++m_run;
    // The interval is given in seconds and passed on in milliseconds: 0.25 becomes 250. The
    // returned function stops the series; cancelReading() and the destructor call it.
    m_stop = client::SampleChannel(
            m_client, m_cal.channel, m_cal.samples, qRound(m_interval->value() * 1000),
            [self, run, phase, done](client::Result<QList<qint16>> r) {
                if (!self || self->m_run != run)
                    return;
                // The series is over, so its stop function is dropped before done moves the dialog
                // on to its next phase.
                self->m_stop = nullptr;
                if (r.ok()) {
                    done(r.value);
                    return;
                }
                const bool cancelled = r.error.kind == client::ErrorKind::Cancelled;
                if (phase == Phase::AsLeft) {
                    // The offset is in the module: what there is goes into the record.
                    self->record();
                    self->end(cancelled
                                      ? tr("偏移已写入，校准后的读取已取消。")
                                      : tr("偏移已写入，校准后读取时：%1").arg(r.error.message()));
                    return;
                }
                // A failed or cancelled series adds no point, but points taken earlier remain and
                // the calibration can go on from them.
                self->setPhase(Phase::Open);
                self->say(cancelled ? tr("已取消：这次的读数不采用。")
                                    : tr("%1：%2。这次的读数不采用。")
                                              .arg(self->where(), r.error.message()),
                          !cancelled);
                emit self->stepDone();
            });
}

// Does nothing unless a reading is under way, so reject() can call it in any phase.
void CalibrationDialog::cancelReading()
{
    if (m_phase != Phase::ReadingOffset && m_phase != Phase::Sampling && m_phase != Phase::AsLeft)
        return;
    // No further request goes out; the answer to the one on the line is let go.
    if (m_stop)
        m_stop();
    m_stop = nullptr;
    // Makes the callbacks of the cancelled request fail their comparison with m_run, so a late
    // answer cannot add a point or change the phase.
    ++m_run;
    if (m_phase == Phase::AsLeft) {
        // The offset is in the module: recorded without its as-left reading.
        record();
        end(tr("偏移已写入，校准后的读取已取消。"));
        return;
    }
    setPhase(Phase::Open);
    say(tr("已取消：这次的读数不采用。"));
    emit stepDone();
}

// Adds the readings as a point and judges them. Unsteady readings end the whole calibration as
// failed, even if earlier points were steady; steady ones return to Open, where the user may add a
// point, write the proposal or finish without writing.
void CalibrationDialog::takePoint(const QList<qint16> &readings)
{
    const client::SampleStats stats = client::StatsOf(readings);
    client::CalibrationPoint point;
    point.reference = m_reference->value();
    point.asFoundMean = stats.mean;
    point.asFoundSpread = stats.spread;
    m_cal.points << point;
    // All residuals are redone, because a new point shifts the mean error. With errors of +0.30
    // and +0.10 the mean is +0.20 and the residuals are +0.10 and -0.10.
    client::SetResiduals(m_cal.points);
    showPoints();
    if (!client::Steady(stats, m_cal.tolerance)) {
        // Not calibrated on: recorded as it stands, as a failed calibration.
        m_cal.passed = false;
        record();
        end(tr("%1 读数不稳定：%2 次读数分散 ±%3 °C，大于容差 ±%4 °C。不以此校准；"
               "待参考稳定后重新校准。")
                    .arg(where(), QString::number(stats.count), Degrees(stats.spread),
                         Degrees(m_cal.tolerance)));
        return;
    }
    // Gives the reason in words for each outcome, whereas proposedOffset() only says whether there
    // is something to write. Same inputs, so the text and the write button agree. A mean error of
    // +0.20 °C leads to an offset 0.2 °C lower.
    const client::OffsetProposal p = client::ProposeOffset(m_cal.offsetBefore, m_cal.points,
                                                            m_cal.tolerance);
    const QString before = client::DegreesText(m_cal.offsetBefore);
    if (!p.problem.isEmpty())
        m_offsetLine->setText(tr("偏移：模块中为 %1 °C；%2，不能写入。").arg(before, p.problem));
    else if (p.offset == m_cal.offsetBefore)
        m_offsetLine->setText(
                tr("偏移：保持 %1 °C，没有一个 0.1 °C 的步长使读数更接近参考。").arg(before));
    else
        m_offsetLine->setText(tr("偏移：模块中为 %1 °C，建议 %2 °C（%3 个测试点平均误差的反向，"
                                 "步长 0.1 °C）。")
                                      .arg(before, client::DegreesText(p.offset),
                                           QString::number(m_cal.points.size())));
    setPhase(Phase::Open);
    say(tr("测试点 %1：参考 %2 °C，实测 %3 ± %4 °C（%5 次），误差 %6 °C。")
                .arg(QString::number(m_cal.points.size()), Degrees(point.reference),
                     Degrees(stats.mean), Degrees(stats.spread), QString::number(stats.count),
                     Signed(point.error())));
    emit stepDone();
}

// Writes the proposed offset after the user has confirmed it, then takes the as-left readings by
// itself. The proposal is fetched again here, so nothing is written if it no longer holds.
void CalibrationDialog::writeOffset()
{
    const std::optional<qint16> offset = proposedOffset();
    if (m_phase != Phase::Open || !offset)
        return;
    const QString from = client::DegreesText(m_cal.offsetBefore);
    const QString to = client::DegreesText(*offset);
    if (!m_dialogs.confirm(
                this, tr("把 %1 的偏移从 %2 °C 改为 %3 °C，写入模块吗？").arg(where(), from, to)))
        return;
    setPhase(Phase::Writing);
    say(tr("正在写入偏移 %1 °C…").arg(to));
    m_client.setAddress(m_module.address);
    const QPointer<CalibrationDialog> self(this);
    const qint16 wanted = *offset;
    m_client.write(
            client::Item::Offset, m_cal.channel, static_cast<quint16>(wanted),
            [self, wanted](client::Result<client::Done> r) {
                // The phase serves as the check here instead of m_run: cancelling, closing and new
                // readings are all refused during Writing, so no other step can have taken over.
                if (!self || self->m_phase != Phase::Writing)
                    return;
                if (!r.ok()) {
                    // What the module holds now is read again before the next point.
                    self->m_offsetKnown = false;
                    // A failed write also ends the calibration and is recorded with its points;
                    // with m_offsetKnown cleared, the next readPoint() starts by reading the
                    // offset.
                    self->record();
                    self->end(tr("偏移未写入：%1").arg(r.error.message()));
                    return;
                }
                // written and offsetAfter are set before the event is made, since it is built from
                // m_cal. From here on proposedOffset() returns nothing, so a calibration writes
                // its offset at most once.
                self->m_cal.written = true;
                self->m_cal.offsetAfter = wanted;
                self->m_events << client::OffsetWrittenEvent(self->m_cal);
                emit self->offsetWritten(self->m_cal.channel, wanted);
                self->m_offsetLine->setText(
                        tr("偏移：%1 → %2 °C，已写入并读回确认。")
                                .arg(client::DegreesText(self->m_cal.offsetBefore),
                                     client::DegreesText(wanted)));
                // Must precede sample(): with AsLeft remembered, a failure there still records the
                // written offset instead of discarding the calibration.
                self->setPhase(Phase::AsLeft);
                self->say(tr("正在读取校准后的值：%1 次…").arg(self->m_cal.samples));
                self->sample([self](const QList<qint16> &readings) { self->takeAsLeft(readings); });
            });
}

// Completes a calibration whose offset was written. The new mean is compared with the last point's
// reference, the temperature most recently set: after points at 0 and 100 °C the as-left error is
// counted from 100.
void CalibrationDialog::takeAsLeft(const QList<qint16> &readings)
{
    const client::SampleStats left = client::StatsOf(readings);
    m_cal.asLeftMean = left.mean;
    m_cal.asLeftSpread = left.spread;
    m_asLeft->setText(tr("校准后：%1 ± %2 °C，误差 %3 °C（参考 %4 °C）。")
                              .arg(Degrees(left.mean), Degrees(left.spread),
                                   Signed(left.mean - m_cal.points.last().reference),
                                   Degrees(m_cal.points.last().reference)));
    // Judged only after the as-left mean and spread are in m_cal; the event and the record that
    // follow take over the verdict.
    m_cal.passed = client::CalibrationPassed(m_cal);
    m_events << client::CalibratedEvent(m_cal);
    record();
    // No words of its own: the status line then only tells where the calibration was recorded.
    end({});
}

// Ends the calibration on its as-found values. Also used by reject(), so closing the dialog with
// points taken leaves the same record as the button does.
void CalibrationDialog::finishWithoutWriting()
{
    if (m_phase != Phase::Open || m_cal.points.isEmpty())
        return;
    m_cal.passed = client::CalibrationPassed(m_cal);
    m_events << client::CalibratedEvent(m_cal);
    record();
    end(tr("偏移未改变，仍为 %1 °C。").arg(client::DegreesText(m_cal.offsetBefore)));
}

void CalibrationDialog::end(const QString &words)
{
    setPhase(Phase::Ended);
    const QString tolerance = Degrees(m_cal.tolerance);
    // Unsteady readings end a calibration at once, so looking at the last point is enough. In that
    // case no error is quoted in the verdict, because the mean cannot be relied on.
    const bool unsteady = !m_cal.points.isEmpty() && !steady(m_cal.points.last());
    if (m_cal.passed)
        m_verdict->setText(tr("%1：合格（误差 %2 °C，容差 ±%3 °C）")
                                   .arg(where(), Signed(m_cal.finalError()), tolerance));
    else if (unsteady || m_cal.points.isEmpty())
        m_verdict->setText(tr("%1：不合格（未校准）").arg(where()));
    else
        m_verdict->setText(tr("%1：不合格（误差 %2 °C，容差 ±%3 °C）")
                                   .arg(where(), Signed(m_cal.finalError()), tolerance));
    QPalette p = m_verdict->palette();
    p.setColor(QPalette::WindowText, m_cal.passed ? QColor(0, 120, 0) : QColor(170, 0, 0));
    m_verdict->setPalette(p);
    QStringList lines;
    if (!words.isEmpty())
        lines << words;
    // Three outcomes: no line file to record beside, recorded, or a record that could not be
    // written, which record() has already reported in a message.
    lines << (m_place.linePath.isEmpty() ? tr("未记录（没有线路文件）。")
                      : m_recorded       ? tr("已记入 %1。").arg(recordPath())
                                         : tr("未能记录。"));
    say(lines.join(QLatin1Char(' ')), !m_cal.passed);
    emit stepDone();
}

// Adds the calibration and its events to the line's record at most once per calibration;
// startAfresh() clears the flag. On failure the flag stays false, so end() says that nothing was
// recorded.
void CalibrationDialog::record()
{
    if (m_recorded || m_place.linePath.isEmpty())
        return;
    // Stamped at the moment of recording, before the copy is made that goes into the file.
    m_cal.time = QDateTime::currentDateTime();
    const client::Calibration cal = m_cal;
    const QList<client::RecordEvent> events = m_events;
    const client::Error e
            = client::AddToRecord(recordPath(), m_place.lineName, [&](client::Record &r) {
                  r.calibrations << cal;
                  r.events << events;
              });
    if (!e.ok()) {
        m_dialogs.tell(this, tr("校准未能记录：%1").arg(e.message()), QMessageBox::Warning);
        return;
    }
    m_recorded = true;
}

// Judges a stored point by the same rule as fresh readings, from its mean and spread. The 1 merely
// fills the place of the number of readings.
bool CalibrationDialog::steady(const client::CalibrationPoint &p) const
{
    return client::Steady({ p.asFoundMean, p.asFoundSpread, 1 }, m_cal.tolerance);
}

// Rebuilds the whole table from m_cal.points, since one more point changes the residuals in every
// row.
void CalibrationDialog::showPoints()
{
    m_points->setRowCount(int(m_cal.points.size()));
    // With a single point the mean error is its own error and the residual would be zero by
    // definition, so a dash is shown instead.
    const bool several = m_cal.points.size() > 1;
    for (int row = 0; row < m_cal.points.size(); ++row) {
        const client::CalibrationPoint &p = m_cal.points.at(row);
        const bool unsteady = !steady(p);
        const QStringList texts { Degrees(p.reference), Degrees(p.asFoundMean),
                                  Degrees(p.asFoundSpread), Signed(p.error()),
                                  several ? Signed(p.residual) : QStringLiteral("—") };
        for (int c = 0; c < PointColumns; ++c) {
            auto *item = new QTableWidgetItem(texts.at(c));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (unsteady && c == Spread) {
                item->setBackground(ProblemColour);
                item->setToolTip(tr("不稳定：分散大于容差"));
            }
            // The small margin absorbs rounding in floating point: a residual computed as
            // 0.30000000000000004 against a tolerance of 0.3 is not marked.
            if (several && c == Residual && std::fabs(p.residual) > m_cal.tolerance + 1e-9)
                item->setBackground(ProblemColour);
            // The table owns the item and deletes the one it replaces.
            m_points->setItem(row, c, item);
        }
    }
}

// The way out for the close button, Escape and, through QDialog::closeEvent(), the window's own
// close button.
void CalibrationDialog::reject()
{
    if (m_phase == Phase::Writing)
        return; // the write's answer decides what the module holds
    // Comes before the test below because it settles the phase: a cancelled test reading leads
    // back to Open, so earlier points are still recorded there, while a cancelled as-left reading
    // is recorded at once and ends in Ended.
    cancelReading();
    // Closed before a decision: as found, the offset as it was.
    if (m_phase == Phase::Open && !m_cal.points.isEmpty())
        finishWithoutWriting();
    QDialog::reject();
}

void CalibrationDialog::closeEvent(QCloseEvent *event)
{
    if (m_phase == Phase::Writing) {
        // Makes close() return false, which is how closeAllOver() learns that this dialog has to
        // stay.
        event->ignore();
        return;
    }
    // Calls reject() for a visible dialog, so closing the window cancels and records just as the
    // close button does.
    QDialog::closeEvent(event);
}
