#include "ui/frmMain.h"
#include "ui/frmMainLayout.h"

#include "detect/cAutoComm.h"
#include "protocol/Catalogue.h"
#include "serial/PortInfo.h"
#include "serial/PortMap.h"
#include "serial/PortOwnership.h"
#include "serial/cComm.h"
#include "ui/AppIcon.h"
#include "ui/MainMenu.h"
#include "ui/MonitorBox.h"
#include "ui/PortComboBox.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

using frmMainLayout::px;
using frmMainLayout::songFont;

namespace {

// The PC has no line speed for 43000 and 56000; the module list keeps 9600 instead.
constexpr int Bt43000 = 8;
constexpr int Bt56000 = 9;
constexpr int Bt9600 = 5;

const QString ComPortKey = QStringLiteral("Config/ComPort");
const QString BaudrateKey = QStringLiteral("Config/Baudrate");

// A stored list position: absent gives 0; text that is not a whole number gives none.
std::optional<int> storedPosition(const QSettings &settings, const QString &key)
{
    const QVariant value = settings.value(key);
    if (!value.isValid())
        return 0;
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    bool ok = false;
    const int position = value.toString().trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(position) : std::nullopt;
}

void selectStored(QComboBox *list, const QSettings &settings, const QString &key)
{
    const std::optional<int> position = storedPosition(settings, key);
    list->setCurrentIndex(position && *position >= 0 && *position < list->count() ? *position : -1);
}

} // namespace

QString frmMain::caption()
{
    const QString host = QUrl(QStringLiteral(TQM_MAKER_URL)).host().toUpper();
    return tr("TQM2410 调试软件 %1 V1.0").arg(host);
}

frmMain::frmMain(PComm &library, MessageBoxFn messageBox, QWidget *parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                      | Qt::MSWindowsFixedSizeDialogHint)
    , m_library(library)
    , m_messageBox(std::move(messageBox))
    , m_link(
              *this,
              [this](const QString &text, QMessageBox::Icon icon, const QString &title) {
                  showMessage(text, icon, title);
              },
              QString::fromLatin1(AppTitle))
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(caption());
    setWindowIcon(tqmAppIcon());
    setFont(songFont(frmMainLayout::DefaultPoints));
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("clientArea"));
    m_client->setFixedSize(px(8925), px(11115));

    // The poll timer is set up by the serial object at load; a started timer of
    // interval 0 would fire on every pass of the event loop.
    m_timerPCComm = new QTimer(this);
    m_timerPCComm->setObjectName(QStringLiteral("timerPCComm"));
    m_Timer1 = new QTimer(this);
    m_Timer1->setObjectName(QStringLiteral("Timer1"));
    m_Timer1->setInterval(300);

    buildControls();
    connectControls();

    MainMenu::Detection detection;
    detection.available = [this] { return oComm && !oComm->PortOpen() && !m_detecting; };
    detection.start = [this] { Command1_Click(); };
    m_menu = new MainMenu(
            this, [this] { return monitorText(); }, std::move(detection),
            [this](const QString &text, QMessageBox::Icon icon, const QString &title) {
                showMessage(text, icon, title);
            },
            QString::fromLatin1(AppTitle));
    // The menu bar above the client area; the window takes the size of both and
    // keeps it.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(m_menu->bar());
    const QScreen *screen = QGuiApplication::primaryScreen();
    // The window manager's frame and title bar are outside the widget.
    const QSize room = screen ? screen->availableSize() - QSize(16, 48) : QSize();
    const QSize wanted = m_client->size() + QSize(0, m_menu->bar()->sizeHint().height());
    if (screen && screen->devicePixelRatio() > 1
        && (wanted.width() > room.width() || wanted.height() > room.height())) {
        // A scale (150 %, 200 %) at which the fixed layout does not fit the
        // screen: the layout scrolls in a window that does; at 100 % the
        // window is exactly its layout, whatever the screen.
        auto *scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("clientScroll"));
        scroll->setWidget(m_client);
        scroll->setWidgetResizable(false);
        scroll->setFrameShape(QFrame::NoFrame);
        layout->addWidget(scroll);
        const int bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        resize((wanted + QSize(bar + 2, bar + 2)).boundedTo(room.expandedTo(QSize(320, 240))));
    } else {
        layout->addWidget(m_client);
        layout->setSizeConstraint(QLayout::SetFixedSize);
    }
}

frmMain::~frmMain()
{
    Form_Unload();
}

void frmMain::connectControls()
{
    // Every catalogue button hands its click to the protocol layer, by name.
    for (const protocol::Request &request : protocol::Catalogue()) {
        const QString name
                = QString::fromLatin1(request.control.data(), qsizetype(request.control.size()));
        if (auto *button = qobject_cast<QPushButton *>(m_controls.value(name)))
            connect(button, &QPushButton::clicked, this,
                    [this, name] { m_link.clickCommand(name); });
    }
    connect(ComboPort, &PortComboBox::aboutToShowPopup, this, &frmMain::ComboPort_DropDown);
    connect(cmdOpenPort, &QPushButton::clicked, this, &frmMain::cmdOpenPort_Click);
    connect(cmdClosePort, &QPushButton::clicked, this, &frmMain::cmdClosePort_Click);
    connect(Command23, &QPushButton::clicked, this, &frmMain::Command23_Click);
    connect(Command1, &QPushButton::clicked, this, &frmMain::Command1_Click);
    connect(bt, &QComboBox::currentIndexChanged, this, &frmMain::bt_Click);
    bt->installEventFilter(this);
}

void frmMain::showMessage(const QString &text, QMessageBox::Icon icon, const QString &title)
{
    if (m_messageBox) {
        m_messageBox(text, icon, title);
        return;
    }
    QMessageBox box(icon, title, text, QMessageBox::Ok, this);
    box.exec();
}

void frmMain::setVisible(bool visible)
{
    const bool first = visible && !m_loaded;
    if (first) {
        m_loaded = true;
        Form_Load();
        // The menu bar's height is known once the layout has run.
        layout()->activate();
        if (const QScreen *screen = this->screen())
            move(screen->availableGeometry().center() - rect().center());
    }
    QWidget::setVisible(visible);
    if (first)
        txtMonitor->setFocus();
}

struct frmMain::PortListing
{
    int count = 0;
    std::vector<std::pair<int, DeviceInfo>> refused; // port number, its device
};

void frmMain::Form_Load()
{
    m_link.AllowMonitor = true;
    createDetector();
    oComm = std::make_unique<cComm>(m_library);
    connect(oComm.get(), &cComm::PortLost, this, &frmMain::oComm_PortLost);
    m_link.attach(oComm.get(), m_Timer1);
    oComm->InitObject(*m_timerPCComm);
    StopBit->setCurrentIndex(0);
    Parity->setCurrentIndex(0);
    SetButtonState();

    // One reading of the settings file serves the port list and the selections.
    const std::unique_ptr<QSettings> settings = OpenSettings();
    const PortListing listing = fillPortList(*settings);
    // Devices that are there but closed to this user are named, with the way in:
    // in a warning when no port at all can be opened, else in one line of the
    // monitor (a user with one usable adapter is not stopped at every start by
    // the legacy ports). "未发现串口!" is for a machine without any.
    if (!listing.refused.empty() && listing.count <= 0)
        showMessage(permissionMessage(listing), QMessageBox::Warning, tr("警告"));
    else if (!listing.refused.empty())
        m_link.AppendMonitor(permissionLine(listing));
    else if (listing.count <= 0)
        showMessage(tr("未发现串口!"), QMessageBox::Information, tr("警告"));
    if (listing.count > 0)
        selectStored(ComboPort, *settings, ComPortKey);
    selectStored(Combt, *settings, BaudrateKey);
}

frmMain::PortListing frmMain::fillPortList(const QSettings &settings)
{
    PortListing listing;
    const PortMapScope portMap(settings);
    std::vector<std::int32_t> ports;
    const std::int32_t count = oComm->GetComPortList(ports);
    std::set<int> listed(ports.begin(), ports.begin() + std::max(count, 0));

    QStringList devices;
    for (int n = PortMap::FirstPort; n <= PortMap::LastPort; ++n)
        devices << DeviceForPort(n);
    const std::vector<DeviceInfo> infos = DescribeDevices(devices);
    std::set<QString> named;
    for (int n = PortMap::FirstPort; n <= PortMap::LastPort; ++n) {
        const DeviceInfo &info = infos[std::size_t(n - PortMap::FirstPort)];
        if (listed.count(n) || info.device.isEmpty())
            continue;
        // Held by another window of the tool: it does not open twice, but opening
        // it here takes it over.
        const void *owner = PortOwnership::OwnerOf(info.device);
        if (owner && owner != this)
            listed.insert(n);
        else if (info.exists && !info.accessible && named.insert(info.device).second)
            listing.refused.emplace_back(n, info);
    }

    ComboPort->clear();
    for (int n : listed) {
        const DeviceInfo &info = infos[std::size_t(n - PortMap::FirstPort)];
        ComboPort->addItem(QStringLiteral("COM%1").arg(n));
        QString tip = info.device;
        if (!info.description.isEmpty())
            tip += QStringLiteral(" (") + info.description + QLatin1Char(')');
        ComboPort->setItemData(ComboPort->count() - 1, tip, Qt::ToolTipRole);
    }
    listing.count = ComboPort->count();
    return listing;
}

QString frmMain::permissionMessage(const PortListing &listing) const
{
    QStringList lines { tr("当前用户无权打开以下串口设备:") };
    // One piece of advice per owning group, given with its first device.
    std::map<QString, const DeviceInfo *> groups;
    for (const auto &[port, info] : listing.refused) {
        lines << QStringLiteral("    COM%1: %2").arg(port).arg(info.device);
        groups.try_emplace(info.group, &info);
    }
    lines << QString();
    for (const auto &[group, info] : groups)
        lines << PermissionAdvice(*info);
    return lines.join(QLatin1Char('\n'));
}

QString frmMain::permissionLine(const PortListing &listing) const
{
    QStringList ports;
    std::map<QString, const DeviceInfo *> groups;
    for (const auto &[port, info] : listing.refused) {
        ports << QStringLiteral("COM%1 (%2)").arg(port).arg(info.device);
        groups.try_emplace(info.group, &info);
    }
    QStringList advice;
    for (const auto &[group, info] : groups)
        advice << PermissionAdvice(*info).simplified();
    return tr("当前用户无权打开以下串口设备: %1。%2")
            .arg(ports.join(QStringLiteral(", ")), advice.join(QLatin1Char(' ')));
}

void frmMain::ComboPort_DropDown()
{
    // Listing opens every port number: not while the port is open (the list is
    // disabled then) nor while a detection probe holds it.
    if (!oComm || oComm->PortOpen())
        return;
    const QString selected = ComboPort->currentText();
    const std::unique_ptr<QSettings> settings = OpenSettings();
    fillPortList(*settings);
    ComboPort->setCurrentIndex(selected.isEmpty() ? -1 : ComboPort->findText(selected));
}

void frmMain::Form_Unload()
{
    if (!oComm)
        return;
    oComm->CloseComm();
    PortOwnership::Release(this);
    releaseDetector();
    m_link.attach(nullptr, nullptr);
    // An engine released in the middle of a scan may have left Timer1 armed, and
    // nothing is subscribed to it any more.
    m_Timer1->stop();
    oComm.reset();
}

void frmMain::closeEvent(QCloseEvent *event)
{
    Form_Unload();
    event->accept();
}

void frmMain::SetButtonState()
{
    const auto open = [this] { return oComm && oComm->PortOpen(); };
    ComboPort->setEnabled(!open());
    cmdOpenPort->setEnabled(!open());
    cmdClosePort->setEnabled(open());
    if (m_menu)
        m_menu->updateDetection();
}

void frmMain::cmdOpenPort_Click()
{
    const QString entry = ComboPort->currentText();
    if (entry.isEmpty() || !oComm)
        return;
    // "COM" and the port number, one to three digits.
    const int port = entry.mid(3).toInt();
    const auto open = [&] {
        switch (oComm->OpenComm(port, Combt->currentText().toInt(), StopBit->currentIndex(),
                                Parity->currentIndex())) {
        case cComm::Opened:
            return PortOwnership::OpenResult::Opened;
        case cComm::NotOpened:
            return PortOwnership::OpenResult::Busy;
        default:
            return PortOwnership::OpenResult::Failed;
        }
    };
    // Claimed once open: a rate the PC cannot set leaves another window's use
    // of the port as it was.
    const QString device = DeviceForPort(port);
    if (device.isEmpty()) {
        open();
    } else {
        m_ownedPort = port;
        PortOwnership::OpenAndClaim(this, device, open, [this] { portTakenOver(); });
    }
    SetButtonState();
    {
        // A list left without a selection (its stored value was out of range) keeps
        // the stored value until the user chooses.
        const std::unique_ptr<QSettings> settings = OpenSettings();
        if (ComboPort->currentIndex() >= 0)
            settings->setValue(ComPortKey, QString::number(ComboPort->currentIndex()));
        if (Combt->currentIndex() >= 0)
            settings->setValue(BaudrateKey, QString::number(Combt->currentIndex()));
    }
    Command1->setEnabled(false);
}

void frmMain::cmdClosePort_Click()
{
    if (!oComm)
        return;
    oComm->CloseComm();
    PortOwnership::Release(this);
    SetButtonState();
    Command1->setEnabled(true);
}

void frmMain::claimPort(int port)
{
    const QString device = DeviceForPort(port);
    if (device.isEmpty())
        return;
    m_ownedPort = port;
    PortOwnership::Claim(this, device, [this] { portTakenOver(); });
}

// Another window opened the device: the port closes here as with "关闭".
void frmMain::portTakenOver()
{
    if (!oComm || !oComm->PortOpen())
        return;
    oComm->CloseComm();
    SetButtonState();
    Command1->setEnabled(true);
    m_link.AppendMonitor(tr("串口 COM%1 已由其他窗口打开，本窗口已关闭该串口").arg(m_ownedPort));
}

void frmMain::addToolsActions(const QList<QAction *> &actions)
{
    m_menu->addToolsActions(actions);
}

frmMain::LineFields frmMain::lineFields() const
{
    LineFields fields;
    fields.port = ComboPort->currentText();
    fields.baud = Combt->currentText().toInt();
    fields.parity = std::max(0, Parity->currentIndex());
    fields.stopBits = StopBit->currentIndex() == 1 ? 2 : 1;
    bool ok = false;
    const int address = Slaveaddr->text().trimmed().toInt(&ok, 10);
    if (ok && address >= 0 && address <= 255)
        fields.address = address;
    return fields;
}

void frmMain::setLineFields(const LineFields &fields)
{
    const int port = ComboPort->findText(fields.port);
    if (port >= 0 && ComboPort->isEnabled())
        ComboPort->setCurrentIndex(port);
    const int rate = Combt->findText(QString::number(fields.baud));
    if (rate >= 0)
        Combt->setCurrentIndex(rate);
    if (fields.parity >= 0 && fields.parity < Parity->count())
        Parity->setCurrentIndex(fields.parity);
    StopBit->setCurrentIndex(fields.stopBits == 2 ? 1 : 0);
    if (fields.address)
        Slaveaddr->setText(QString::number(*fields.address));
}

void frmMain::oComm_PortLost()
{
    // Only the port that the user opened with 打开; a detection run opens and
    // closes ports of its own through the same serial object.
    if (!oComm || !oComm->PortOpen() || !cmdClosePort->isEnabled())
        return;
    const QString port = QStringLiteral("COM%1").arg(oComm->settings().Port);
    cmdClosePort_Click();
    // Raised inside the serial object's poll: the modal box waits until that has
    // returned, so that nothing shown there can release the serial object under it.
    QMetaObject::invokeMethod(
            this,
            [this, port] {
                showMessage(tr("串口 %1 已断开（设备已拔出或对端已关闭），已关闭该串口").arg(port),
                            QMessageBox::Warning, QString::fromLatin1(AppTitle));
            },
            Qt::QueuedConnection);
}

void frmMain::Command23_Click()
{
    txtMonitor->setText(QStringLiteral(" "));
}

void frmMain::bt_Click()
{
    if (m_selectingFromModule)
        return;
    const int position = bt->currentIndex();
    if (position == Bt43000 || position == Bt56000)
        bt->setCurrentIndex(Bt9600);
}

bool frmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == bt && event->type() == QEvent::FocusOut)
        bt_Click();
    return QWidget::eventFilter(watched, event);
}

void frmMain::createDetector()
{
    // Never initialised: it is attached to nothing and only waits to be replaced
    // by the first run's engine.
    oAC = new cAutoComm(this);
    connectDetector();
}

// Also safe while the engine is inside one of its yields (the window closed, or a
// new run started, from an event processed there) or raising one of its events:
// after each of those points its tick finds itself gone and touches nothing.
void frmMain::releaseDetector()
{
    delete std::exchange(oAC, nullptr);
}

void frmMain::connectDetector()
{
    connect(oAC, &cAutoComm::StartDetect, this, &frmMain::oAC_StartDetect);
    connect(oAC, &cAutoComm::EndDetect, this, &frmMain::oAC_EndDetect);
    connect(oAC, &cAutoComm::RecvData, this, &frmMain::oAC_RecvData);
    connect(oAC, &cAutoComm::AllOK, this, &frmMain::oAC_AllOK);
}

void frmMain::Command1_Click()
{
    // Before the load and after the unload there is no serial object to lend.
    if (!oComm)
        return;
    bt->setCurrentIndex(0);
    fhGPRSaddr->setText(QStringLiteral(" "));

    // Station 0, read holding registers from 0, five of them: 00 03 00 00 00 05 84 18.
    ByteArray probe = cAutoComm::GetByteArrForHexString("00 03 00 00 00 05", " ").value();
    const auto dataLength = static_cast<std::int16_t>(probe.size());
    std::uint8_t crcL = 0;
    std::uint8_t crcH = 0;
    cAutoComm::GetCRC(probe, dataLength, crcL, crcH);
    probe.push_back(crcL);
    probe.push_back(crcH);

    Command1->setEnabled(false);
    // Replies are neither decoded nor logged by the window while the engine runs,
    // and after the run until the next catalogue request.
    m_link.RequestKind = -1;
    releaseDetector();
    oAC = new cAutoComm(this);
    connectDetector();
    // The window subscribed to Timer1 at load, before the engine does here, so its
    // tick handler (which stops Timer1) runs first and the engine's re-arm stands;
    // the engine also restores a re-armed timer that someone else stopped.
    oAC->InitComm(*oComm, *m_Timer1, probe);
    m_detecting = true;
    m_menu->updateDetection();
    oAC->StartAutoDetect();
}

void frmMain::oAC_StartDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate)
{
    // The engine opens this port next: it becomes the window's.
    claimPort(CurCommPort);
    m_link.AppendMonitor(tr("开始检测: COM-%1, 波特率 = %2").arg(CurCommPort).arg(CurBaudrate));
}

void frmMain::oAC_EndDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate, bool isOK)
{
    m_link.AppendMonitor(tr("完成检测: COM-%1, 波特率 = %2, %3")
                                 .arg(CurCommPort)
                                 .arg(CurBaudrate)
                                 .arg(isOK ? tr("通讯正常") : tr("通讯超时")));
}

void frmMain::oAC_RecvData(std::vector<std::uint8_t> &outData, bool &isContinue)
{
    m_link.AppendMonitor(tr("收到: ") + QStringLiteral("\r\n    ")
                         + QString::fromStdString(cAutoComm::GetHEXString(outData)));
    isContinue = false;
    if (!oAC)
        return;

    // The port list holds "COMn" for the ports that opened at load; a port that
    // did not leaves the selection as it is.
    const int port = ComboPort->findText(QStringLiteral("COM%1").arg(oAC->ComPort()));
    if (port >= 0)
        ComboPort->setCurrentIndex(port);

    const std::int32_t rate = oAC->Baudrate();
    for (int i = 0; i < Combt->count(); ++i) {
        bool ok = false;
        if (Combt->itemText(i).toInt(&ok) == rate && ok) {
            Combt->setCurrentIndex(i);
            break;
        }
    }
}

void frmMain::oAC_AllOK()
{
    m_link.AppendMonitor(tr("检测完成!"));
    if (oComm && !oComm->PortOpen())
        PortOwnership::Release(this);
    // AllOK is raised inside the engine's own tick. Its subscriptions end here, so
    // that nothing reaches it any more; the object goes once that tick has returned.
    if (cAutoComm *ended = std::exchange(oAC, nullptr)) {
        disconnect(ended, nullptr, this, nullptr);
        if (oComm)
            disconnect(oComm.get(), nullptr, ended, nullptr);
        disconnect(m_Timer1, nullptr, ended, nullptr);
        ended->deleteLater();
    }
    Command1->setEnabled(true);
    m_detecting = false;
    m_menu->updateDetection();
}

QString frmMain::fieldText(const QString &control) const
{
    if (control == QLatin1String("txtMonitor"))
        return monitorText();
    const auto *edit = qobject_cast<const QLineEdit *>(m_controls.value(control));
    return edit ? edit->text() : QString();
}

void frmMain::setFieldText(const QString &control, const QString &text)
{
    if (control == QLatin1String("txtMonitor")) {
        setMonitorText(text);
        return;
    }
    if (auto *edit = qobject_cast<QLineEdit *>(m_controls.value(control)))
        edit->setText(text);
}

int frmMain::listPosition(const QString &control) const
{
    const auto *list = qobject_cast<const QComboBox *>(m_controls.value(control));
    return list ? list->currentIndex() : -1;
}

void frmMain::setListPosition(const QString &control, int position)
{
    auto *list = qobject_cast<QComboBox *>(m_controls.value(control));
    // A position the list does not have leaves the selection as it is.
    if (!list || position < -1 || position >= list->count())
        return;
    // The baud list's guard is for what the user picks: a decoded reply shows the
    // module's real rate, even one this PC cannot use.
    const QScopedValueRollback<bool> fromModule(m_selectingFromModule, true);
    list->setCurrentIndex(position);
}

QString frmMain::monitorText() const
{
    return txtMonitor->text();
}

void frmMain::setMonitorText(const QString &text)
{
    txtMonitor->setText(text);
}

void frmMain::appendToMonitor(const QString &text)
{
    txtMonitor->append(text);
}
