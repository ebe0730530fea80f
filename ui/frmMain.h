// The tool's main window: the title, the connection panel, the module settings
// groups, the channel temperature grid, the hardware identifier and the monitor
// box, under a menu bar (MainMenu.cpp). The controls are built from one layout
// table (frmMainLayout.cpp) on the client area below the menu bar; each
// is reachable by its name, as a member and as its objectName. Requests and the decoding of replies
// are the protocol layer's (ModuleLink), which sees the window as a ModuleView.
#pragma once

#include "protocol/ModuleLink.h"
#include "protocol/ModuleView.h"

#include <QHash>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class GroupFrame;
class MainMenu;
class QAction;
class MonitorBox;
class PComm;
class PortComboBox;
class QComboBox;
class QSettings;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class cAutoComm;
class cComm;

class frmMain : public QWidget, public ModuleView
{
    Q_OBJECT
public:
    // The title of the window's message boxes.
    static constexpr const char *AppTitle = "TQM2410";
    // "TQM2410 调试软件 WWW.VELMORA.COM V1.0", the host name taken from the
    // maker's address.
    static QString caption();

    // library: the serial library of the one serial object, created at load; it
    // must outlive the window. messageBox: how message boxes are shown; empty
    // means a real modal QMessageBox.
    explicit frmMain(PComm &library, MessageBoxFn messageBox = {}, QWidget *parent = nullptr);
    ~frmMain() override;

    // The serial object: null before the load and after the unload.
    cComm *comm() { return oComm.get(); }
    // The detector: the one created at load, then the one of the running run;
    // null after a run has ended and after the unload.
    cAutoComm *detector() const { return oAC; }
    ModuleLink &link() { return m_link; }
    QTimer &timer1() { return *m_Timer1; }
    QTimer &timerPCComm() { return *m_timerPCComm; }

    // The area below the menu bar that holds the controls: 595 x 741 pixels; the
    // window is that and the menu bar's height, and cannot be resized.
    QWidget *clientArea() const { return m_client; }
    MainMenu &menu() const { return *m_menu; }
    // For the other windows: their entries in the 工具 menu, after the detection
    // entry (see MainMenu::addToolsActions). The window takes no ownership.
    void addToolsActions(const QList<QAction *> &actions);

    // What a new window takes over from the connection panel and the address
    // field, and what it can put back there ("use this module").
    struct LineFields
    {
        QString port; // the entry of ComboPort, "COM3"; empty when none is selected
        int baud = 0; // the rate shown in Combt; 0 when none is selected
        int parity = 0; // 0 none, 1 odd, 2 even
        int stopBits = 1; // 1 or 2
        std::optional<int> address; // Slaveaddr, when it holds a whole number 0..255
    };
    LineFields lineFields() const;
    // Selects the port entry (if listed), the rate (if listed), parity and stop
    // bits, and writes the address; it opens nothing.
    void setLineFields(const LineFields &fields);

    // The load runs once, before the window first becomes visible.
    void setVisible(bool visible) override;

    void SetButtonState();

    // ModuleView: fields and lists by control name, the monitor box.
    QString fieldText(const QString &control) const override;
    void setFieldText(const QString &control, const QString &text) override;
    int listPosition(const QString &control) const override;
    void setListPosition(const QString &control, int position) override;
    QString monitorText() const override;
    void setMonitorText(const QString &text) override;
    void appendToMonitor(const QString &text) override;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct ControlRow;

    void buildControls();
    void connectControls();
    void showMessage(const QString &text, QMessageBox::Icon icon, const QString &title);
    // The port's one owner: the device of a port number is claimed before the
    // serial object opens it; a claim by another window closes it here.
    void claimPort(int port);
    void portTakenOver();

    void Form_Load();
    void Form_Unload();
    void cmdOpenPort_Click();
    void cmdClosePort_Click();
    // The open port's device went away: closed as by 关闭, and the user told.
    void oComm_PortLost();

    // The port list: what opens now, and what another window of the tool holds;
    // each entry's tooltip names its device. Returns how many entries it has and
    // the devices that exist but this user may not open.
    struct PortListing;
    PortListing fillPortList(const QSettings &settings);
    // Before the port list opens: listed anew, the selected port kept by name.
    void ComboPort_DropDown();
    QString permissionMessage(const PortListing &listing) const;
    // The same in one line of the monitor, for when another port can be opened.
    QString permissionLine(const PortListing &listing) const;
    void Command23_Click();
    void bt_Click();

    // Detection: the engine is created at load and released at unload; a click
    // on Command1 starts a run.
    void createDetector();
    void releaseDetector();
    void connectDetector();
    void Command1_Click();
    void oAC_StartDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate);
    void oAC_EndDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate, bool isOK);
    void oAC_RecvData(std::vector<std::uint8_t> &outData, bool &isContinue);
    void oAC_AllOK();

    PComm &m_library;
    MessageBoxFn m_messageBox;
    ModuleLink m_link;
    std::unique_ptr<cComm> oComm;
    // A child of the window, so that one whose deletion was deferred never
    // outlives it.
    cAutoComm *oAC = nullptr;
    bool m_loaded = false;
    bool m_detecting = false; // from the start of a detection to its AllOK
    bool m_selectingFromModule = false; // a decoded reply sets a list's position
    QHash<QString, QWidget *> m_controls;
    QWidget *m_client = nullptr;
    MainMenu *m_menu = nullptr;
    int m_ownedPort = 0; // the port number last claimed

    QTimer *m_timerPCComm = nullptr;
    QTimer *m_Timer1 = nullptr;

    // The controls, named as in the layout table.
    QLabel *Label5 = nullptr;

    GroupFrame *StopBits = nullptr;
    PortComboBox *ComboPort = nullptr;
    QComboBox *Combt = nullptr;
    QComboBox *StopBit = nullptr;
    QComboBox *Parity = nullptr;
    QPushButton *cmdClosePort = nullptr;
    QPushButton *cmdOpenPort = nullptr;
    QPushButton *Command1 = nullptr;

    GroupFrame *Frame4 = nullptr;
    QComboBox *CHx = nullptr;
    GroupFrame *Frame15 = nullptr;
    QLineEdit *Slaveaddr = nullptr;
    QPushButton *Command38 = nullptr;

    GroupFrame *Frame5 = nullptr;
    QPushButton *Command21 = nullptr;
    QLineEdit *fhGPRSaddr = nullptr;
    QPushButton *Command20 = nullptr;
    GroupFrame *Frame7 = nullptr;
    QPushButton *Command6 = nullptr;
    QComboBox *bt = nullptr;
    QPushButton *Command7 = nullptr;
    GroupFrame *Frame24 = nullptr;
    QPushButton *Command64 = nullptr;
    QComboBox *usart_stop = nullptr;
    QPushButton *Command65 = nullptr;
    GroupFrame *Frame23 = nullptr;
    QPushButton *Command60 = nullptr;
    QComboBox *usart_PS = nullptr;
    QPushButton *Command55 = nullptr;
    GroupFrame *Frame1 = nullptr;
    QPushButton *Command10 = nullptr;
    QLineEdit *TM_User_revise = nullptr;
    QPushButton *Command11 = nullptr;
    GroupFrame *Frame12 = nullptr;
    QPushButton *Command31 = nullptr;
    QComboBox *IN_Type = nullptr;
    QPushButton *Command30 = nullptr;
    GroupFrame *Frame10 = nullptr;
    QPushButton *Command27 = nullptr;
    QLineEdit *ERRoutdata = nullptr;
    QPushButton *Command28 = nullptr;
    QPushButton *Command26 = nullptr;

    GroupFrame *Frame20 = nullptr;
    QLineEdit *PT_T1 = nullptr, *PT_T2 = nullptr, *PT_T3 = nullptr, *PT_T4 = nullptr,
              *PT_T5 = nullptr, *PT_T6 = nullptr, *PT_T7 = nullptr, *PT_T8 = nullptr,
              *PT_T9 = nullptr, *PT_T10 = nullptr, *PT_T11 = nullptr, *PT_T12 = nullptr,
              *PT_T13 = nullptr, *PT_T14 = nullptr, *PT_T15 = nullptr, *PT_T16 = nullptr,
              *PT_T17 = nullptr, *PT_T18 = nullptr, *PT_T19 = nullptr, *PT_T20 = nullptr;
    QPushButton *Command41 = nullptr, *Command43 = nullptr, *Command2 = nullptr,
                *Command3 = nullptr, *Command8 = nullptr, *Command9 = nullptr, *Command12 = nullptr,
                *Command13 = nullptr, *Command14 = nullptr, *Command32 = nullptr,
                *Command25 = nullptr, *Command24 = nullptr, *Command22 = nullptr,
                *Command19 = nullptr, *Command18 = nullptr, *Command17 = nullptr,
                *Command16 = nullptr, *Command15 = nullptr, *Command33 = nullptr,
                *Command34 = nullptr;
    QPushButton *Command45 = nullptr;

    GroupFrame *Frame16 = nullptr;
    QLineEdit *device_Temp = nullptr;
    QPushButton *Command37 = nullptr;
    GroupFrame *Frame11 = nullptr;
    QLineEdit *random_ID = nullptr;
    QPushButton *Command29 = nullptr;

    QPushButton *Command23 = nullptr;
    MonitorBox *txtMonitor = nullptr;
};
