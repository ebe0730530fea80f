// Implements windows/shared/FrameMonitor.h: the frames a window sends and receives on its
// line, one row each.
#include "windows/shared/FrameMonitor.h"

#include "client/base/ClientError.h"
#include "client/base/Items.h"
#include "client/base/SafeFile.h"
#include "client/base/Texts.h"
#include "client/module/ModuleClient.h"
#include "modbus/ModbusFrame.h"
#include "protocol/RegisterMap.h"
#include "windows/shared/ItemTitle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Keeps the frames in one list, m_frames, and shows a filtered, limited view of it in a table.
// addFrame stores a frame with its station, drops the oldest beyond MaxFrames and, unless paused,
// adds a row through appendRow, which asks meaning for the words. m_shown ties list and table
// together: it counts the frames at the front of the list already offered to the table, so a
// resume appends from there and rebuild redraws up to there. Saving reads the list, so filter,
// pause and row limit do not affect the file.
enum Column { Time, Direction, Module, Bytes, Meaning };

// Rows in the table at most; the oldest leave it first (all stay in the file saved).
constexpr int MaxRows = 5000;

// Joins two bytes, high byte first, as Modbus sends them: 0x01 0x2C gives 300. The caller must
// have checked that at + 1 is inside pdu. The quint8 casts keep a byte of 0x80 or more from
// turning negative and spoiling the high half.
quint16 Word(const QByteArray &pdu, int at)
{
    return quint16((quint8(pdu.at(at)) << 8) | quint8(pdu.at(at + 1)));
}

} // namespace

FrameMonitor::FrameMonitor(Dialogs dialogs, QWidget *parent)
    : QWidget(parent)
    , m_dialogs(std::move(dialogs))
{
    setObjectName(QStringLiteral("FrameMonitor"));
    m_pause = new QCheckBox(tr("暂停"), this);
    m_pause->setObjectName(QStringLiteral("monitorPause"));
    m_pause->setToolTip(tr("表格不再滚动；帧照常保留，继续时显示"));
    connect(m_pause, &QCheckBox::toggled, this, &FrameMonitor::setPaused);
    m_filter = new QComboBox(this);
    m_filter->setObjectName(QStringLiteral("monitorFilter"));
    m_filter->addItem(tr("全部模块"), 0);
    // Connected after the first entry is in: adding it to the empty box changes the current index,
    // and setStation would then reach m_table, which does not exist yet.
    connect(m_filter, &QComboBox::currentIndexChanged, this,
            [this](int index) { setStation(m_filter->itemData(index).toInt()); });
    auto *clearButton = new QPushButton(tr("清空"), this);
    clearButton->setObjectName(QStringLiteral("monitorClear"));
    connect(clearButton, &QPushButton::clicked, this, &FrameMonitor::clear);
    auto *save = new QPushButton(tr("保存帧…"), this);
    save->setObjectName(QStringLiteral("monitorSave"));
    save->setToolTip(tr("保留的全部帧写入 CSV 文件（所有模块，包括未显示的）"));
    connect(save, &QPushButton::clicked, this, [this] {
        const QString name = FileNameOf(
                { QStringLiteral("frames"),
                  QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) },
                QStringLiteral("csv"));
        const QString path =
                m_dialogs.saveFile(this, tr("保存帧"), tr("CSV 文件 (*.csv)"), name);
        if (!path.isEmpty())
            saveTo(path);
    });
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("monitorStatus"));

    m_table = new QTableWidget(0, 5, this);
    m_table->setObjectName(QStringLiteral("monitorTable"));
    m_table->setHorizontalHeaderLabels({ tr("时间"), tr("方向"), tr("模块"), tr("帧"), tr("含义") });
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->setVisible(false);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setWordWrap(false);
    const QFontMetrics fm(m_table->font());
    m_table->setColumnWidth(Time, fm.horizontalAdvance(QStringLiteral("00:00:00.000")) + 16);
    m_table->setColumnWidth(Direction, fm.horizontalAdvance(tr("接收")) + 24);
    m_table->setColumnWidth(Module, fm.horizontalAdvance(QStringLiteral("M247 (247)")) + 16);
    // Room for 16 bytes; a longer frame is cut off in the cell and read in full from its tooltip.
    m_table->setColumnWidth(Bytes, fm.horizontalAdvance(QStringLiteral("00 ").repeated(16)) + 16);

    auto *bar = new QHBoxLayout;
    bar->addWidget(m_pause);
    bar->addWidget(new QLabel(tr("模块"), this));
    bar->addWidget(m_filter);
    bar->addWidget(clearButton);
    bar->addWidget(save);
    bar->addWidget(m_status, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(bar);
    layout->addWidget(m_table, 1);
    updateStatus();
}

// Refills the filter and redraws the rows, since the module column shows the names. The chosen
// station stays chosen if it is still among the names.
void FrameMonitor::setModules(const QMap<int, QString> &names)
{
    m_names = names;
    const int chosen = m_station;
    // Clearing and refilling the box changes its index, which would call setStation and lose the
    // chosen station before it is looked up again.
    const QSignalBlocker quiet(m_filter);
    m_filter->clear();
    m_filter->addItem(tr("全部模块"), 0);
    for (auto it = names.begin(); it != names.end(); ++it)
        m_filter->addItem(QStringLiteral("%1 (%2)").arg(it.value(), QString::number(it.key())),
                          it.key());
    const int index = m_filter->findData(chosen);
    // findData gives -1 when the chosen station is gone; that becomes entry 0, all modules, and
    // m_station follows it.
    m_filter->setCurrentIndex(std::max(index, 0));
    m_station = m_filter->currentData().toInt();
    rebuild();
}

void FrameMonitor::watch(client::ModuleClient *client)
{
    // A second connection to the same client would list its frames twice. The pointers in
    // m_watched serve for this comparison alone and are not dereferenced.
    if (!client || m_watched.contains(client))
        return;
    m_watched << client;
    connect(client, &client::ModuleClient::frameSent, this,
            [this](const QByteArray &f) { addFrame(true, f, QDateTime::currentDateTime()); });
    connect(client, &client::ModuleClient::frameReceived, this,
            [this](const QByteArray &f) { addFrame(false, f, QDateTime::currentDateTime()); });
}

int FrameMonitor::stationOf(const QByteArray &frame) const
{
    // On TCP the unit id is the last of the seven header bytes, index 6; on a serial line the
    // station comes first. A frame too short to hold it gets -1.
    const int at = m_tcp ? 6 : 0;
    return frame.size() > at ? quint8(frame.at(at)) : -1;
}

QString FrameMonitor::moduleName(const Frame &frame) const
{
    // Station 5 named "M5" on line "COM7 9600 8N1" becomes "M5 (5) · COM7 9600 8N1"; without a
    // name or line it is just "5".
    const auto it = m_names.constFind(frame.station);
    const QString name = it != m_names.constEnd()
            ? QStringLiteral("%1 (%2)").arg(*it, QString::number(frame.station))
            : QString::number(frame.station);
    return frame.line.isEmpty() ? name : QStringLiteral("%1 · %2").arg(name, frame.line);
}

void FrameMonitor::addFrame(bool sent, const QByteArray &frame, const QDateTime &time,
                            const QString &line)
{
    m_frames.append(Frame { time, sent, stationOf(frame), frame, line });
    // Removing the first frame moves the others down one index, so m_shown must move too or a
    // resume would skip a frame. It stays at 0 if nothing had been shown before the pause.
    if (m_frames.size() > MaxFrames) {
        m_frames.removeFirst();
        m_shown = std::max(0, m_shown - 1);
    }
    if (!m_paused) {
        appendRow(m_frames.last());
        // Counted as shown even if the filter left it out of the table; rebuild finds it when the
        // filter changes.
        m_shown = int(m_frames.size());
    }
    updateStatus();
}

// Strips the transport's envelope down to function code and data, then words them by function. The
// sizes are checked before the bytes are read, because a frame may be cut short anywhere.
QString FrameMonitor::meaning(bool sent, const QByteArray &frame) const
{
    QByteArray pdu;
    if (m_tcp) {
        // Seven header bytes and at least a function code; a TCP frame carries no CRC.
        if (frame.size() < 8)
            return tr("不完整的帧");
        pdu = frame.mid(7);
    } else {
        const std::vector<std::uint8_t> bytes(frame.begin(), frame.end());
        // Station, function code and two CRC bytes are the least a serial frame can have. The size
        // is tested first, so CheckCRC does not see a shorter one.
        if (frame.size() < 4 || !modbus::CheckCRC(bytes, std::int16_t(bytes.size())))
            return tr("损坏的帧（CRC 不符）");
        // Drops the station in front and the CRC behind: of 8 bytes, the 5 from index 1 remain.
        pdu = frame.mid(1, frame.size() - 3);
    }
    if (pdu.isEmpty())
        return tr("不完整的帧");
    const int function = quint8(pdu.at(0));
    // Goes through all items and their channels for one whose register is reg, and lets the
    // restart register override the result. An unknown register is given by its number alone, such
    // as 0x00FA.
    const auto registerName = [](quint16 reg) {
        QString name;
        for (const client::ItemInfo &info : client::Items()) {
            for (int ch = 1; ch <= (info.perChannel ? client::Channels : 1); ++ch) {
                if (client::RegisterOf(info.item, ch) == reg)
                    name = info.perChannel
                            ? QStringLiteral("CH%1 %2").arg(QString::number(ch),
                                                            windows::ItemTitle(info.item))
                            : windows::ItemTitle(info.item);
            }
        }
        if (reg == regmap::Restart)
            name = tr("重启");
        const QString hex = QStringLiteral("0x")
                + QStringLiteral("%1").arg(reg, 4, 16, QLatin1Char('0')).toUpper();
        return name.isEmpty() ? hex : QStringLiteral("%1 (%2)").arg(hex, name);
    };
    // An exception reply repeats the request's function code with the top bit set, 0x83 for 0x03,
    // followed by the exception code.
    if (function & 0x80)
        return pdu.size() >= 2 ? tr("异常应答：%1").arg(client::ExceptionName(quint8(pdu.at(1))))
                               : tr("不完整的帧");
    switch (function) {
    case 0x03:
    case 0x04:
        // Function code, start register and count, two bytes each for the last two: 03 00 00 00 14
        // asks for 20 registers from 0x0000.
        if (sent && pdu.size() >= 5)
            return tr("读 %1 个寄存器，从 %2 起")
                    .arg(QString::number(Word(pdu, 3)), registerName(Word(pdu, 1)));
        // The reply gives a byte count, then the registers: 03 04 00 C8 FF 9C is 2 registers, 200
        // and -100 as signed numbers. At most four values are listed, and the loop also stops
        // where the data ends, as the byte count may promise more than arrived.
        if (!sent && pdu.size() >= 2) {
            const int count = quint8(pdu.at(1)) / 2;
            QStringList values;
            for (int i = 0; i < count && i < 4 && 2 + 2 * i + 1 < pdu.size(); ++i)
                values << QString::number(qint16(Word(pdu, 2 + 2 * i)));
            if (count > 4)
                values << QStringLiteral("…");
            return tr("%1 个寄存器的值：%2").arg(QString::number(count), values.join(QLatin1Char(' ')));
        }
        break;
    case 0x06:
        // The reply echoes the request's register and value, so one layout serves both and the
        // wording alone differs.
        if (pdu.size() >= 5)
            return (sent ? tr("写 %1 = %2") : tr("确认写入 %1 = %2"))
                    .arg(registerName(Word(pdu, 1)), QString::number(Word(pdu, 3)));
        break;
    case 0x10:
        // Request and reply both begin with the start register and the count; the values that
        // follow in a request are not shown.
        if (pdu.size() >= 5)
            return (sent ? tr("写 %1 个寄存器，从 %2 起") : tr("确认写入 %1 个寄存器，从 %2 起"))
                    .arg(QString::number(Word(pdu, 3)), registerName(Word(pdu, 1)));
        break;
    default:
        return tr("功能码 0x%1").arg(function, 2, 16, QLatin1Char('0'));
    }
    // Reached when a function code handled above has too few bytes for its layout.
    return tr("不完整的帧");
}

void FrameMonitor::appendRow(const Frame &frame)
{
    if (m_station && frame.station != m_station)
        return;
    QScrollBar *scroll = m_table->verticalScrollBar();
    // Read before the table changes, because a new row moves the maximum and the view would no
    // longer count as being at its end.
    const bool atEnd = scroll->value() == scroll->maximum();
    // Takes the oldest row away to make room; its frame stays in m_frames.
    if (m_table->rowCount() >= MaxRows)
        m_table->removeRow(0);
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    const auto set = [&](int column, const QString &text) {
        auto *item = new QTableWidgetItem(text);
        // The table owns the item from here on; it is returned so that a tooltip can be added.
        m_table->setItem(row, column, item);
        return item;
    };
    set(Time, frame.time.toString(QStringLiteral("HH:mm:ss.zzz")));
    set(Direction, frame.sent ? tr("发送") : tr("接收"));
    set(Module, moduleName(frame))->setToolTip(moduleName(frame));
    const std::vector<std::uint8_t> bytes(frame.bytes.begin(), frame.bytes.end());
    const QString hex = QString::fromStdString(modbus::GetHEXString(bytes));
    set(Bytes, hex)->setToolTip(hex);
    const QString words = meaning(frame.sent, frame.bytes);
    set(Meaning, words)->setToolTip(words);
    // Recognizes a damaged frame by the text meaning returns for it, so the two texts must stay
    // the same.
    if (!frame.sent && words.startsWith(tr("损坏的帧（CRC 不符）")))
        m_table->item(row, Meaning)->setForeground(QColor(170, 0, 0));
    // The newest stays in sight, unless the user scrolled back to read.
    if (atEnd)
        m_table->scrollToBottom();
}

// Redraws from m_frames up to m_shown, so changing the filter during a pause does not bring in the
// frames held back.
void FrameMonitor::rebuild()
{
    m_table->setRowCount(0);
    QList<int> shown;
    for (int i = 0; i < m_shown; ++i)
        if (!m_station || m_frames.at(i).station == m_station)
            shown << i;
    // The limit applies to the matching frames: with 7000 of them, drawing starts at the 2000th
    // index of shown.
    for (int i = std::max<int>(0, int(shown.size()) - MaxRows); i < shown.size(); ++i)
        appendRow(m_frames.at(shown.at(i)));
    updateStatus();
}

void FrameMonitor::setPaused(bool paused)
{
    // setChecked emits toggled, which calls this method again and does the work there; back here,
    // m_paused already matches and the next check returns.
    if (m_pause->isChecked() != paused)
        m_pause->setChecked(paused);
    if (m_paused == paused)
        return;
    m_paused = paused;
    if (!paused) {
        // Appends what arrived during the pause, in order and through the current filter.
        for (int i = m_shown; i < m_frames.size(); ++i)
            appendRow(m_frames.at(i));
        m_shown = int(m_frames.size());
    }
    updateStatus();
}

void FrameMonitor::setStation(int station)
{
    m_station = station;
    const int index = m_filter->findData(station);
    if (index >= 0 && m_filter->currentIndex() != index) {
        // Without the blocker the box would call setStation again and the table would be rebuilt
        // twice.
        const QSignalBlocker quiet(m_filter);
        m_filter->setCurrentIndex(index);
    }
    rebuild();
}

void FrameMonitor::clear()
{
    m_frames.clear();
    // Must go to 0 with the list, since rebuild reads m_frames at the indices below it.
    m_shown = 0;
    m_table->setRowCount(0);
    m_lastMessage.clear();
    updateStatus();
}

bool FrameMonitor::saveTo(const QString &path)
{
    QString text = client::CsvRecord({ QStringLiteral("time"), QStringLiteral("direction"),
                                       QStringLiteral("station"), QStringLiteral("module"),
                                       QStringLiteral("frame"), QStringLiteral("meaning") })
            + QStringLiteral("\r\n");
    for (const Frame &f : m_frames) {
        const std::vector<std::uint8_t> bytes(f.bytes.begin(), f.bytes.end());
        // A station without a name leaves the module empty, or just the line; trimmed removes the
        // space the missing name leaves in front.
        text += client::CsvRecord({ client::LocalIsoTime(f.time),
                                    f.sent ? QStringLiteral("tx") : QStringLiteral("rx"),
                                    QString::number(f.station),
                                    f.line.isEmpty() ? m_names.value(f.station)
                                                     : QStringLiteral("%1 %2").arg(
                                                               m_names.value(f.station), f.line)
                                                               .trimmed(),
                                    QString::fromStdString(modbus::GetHEXString(bytes)),
                                    meaning(f.sent, f.bytes) })
                + QStringLiteral("\r\n");
    }
    // UTF-8 with its mark, as a spreadsheet wants it.
    const client::Error e =
            client::WriteWholeFile(path, QByteArray("\xEF\xBB\xBF") + text.toUtf8());
    if (!e.ok()) {
        m_dialogs.tell(this, e.message(), QMessageBox::Warning);
        return false;
    }
    RememberFolder(path);
    // Stays in the status line until the next successful save or clear.
    m_lastMessage = tr("%n 帧已保存到 %1", nullptr, int(m_frames.size())).arg(path);
    updateStatus();
    return true;
}

QString FrameMonitor::statusText() const
{
    return m_status->text();
}

void FrameMonitor::updateStatus()
{
    QStringList parts { tr("%n 帧", nullptr, int(m_frames.size())) };
    // Counts the held frames of all stations, whatever the filter shows.
    if (m_paused && m_shown < m_frames.size())
        parts << tr("已暂停，%n 帧未显示", nullptr, int(m_frames.size() - m_shown));
    if (!m_lastMessage.isEmpty())
        parts << m_lastMessage;
    m_status->setText(parts.join(tr("；")));
}
