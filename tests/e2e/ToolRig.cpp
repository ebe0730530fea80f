/*
 * Drives the tool's main window from a test through its named controls and checks it against a
 * simulator process of its own. start() points the port number at the simulator's link and then
 * builds the window, so the accessors that go through the window need it to have run. Clicks and
 * texts reach the simulator by way of the window, while reg() and the settings accessors ask the
 * simulator directly, which gives a test a second source to compare the window with.
 */
#include "ToolRig.h"

#include "serial/cComm.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// The line break belongs to the marker, so what follows a match is already the hex of the entry.
const QString Received = QStringLiteral("接收: \r\n");

// "ok status: <in force>; pending: <pending>; delay ..."
QStringList statusParts(SimProcess &sim)
{
    const QString status = sim.command(QStringLiteral("status"));
    const QString prefix = QStringLiteral("ok status: ");
    // Any other answer gives an empty list, which both settings accessors turn into an empty
    // string.
    if (!status.startsWith(prefix))
        return {};
    return status.mid(prefix.size()).split(QStringLiteral("; "));
}

} // namespace

ToolRig::ToolRig(const QStringList &simArgs)
    : m_sim(std::make_unique<SimProcess>(simArgs))
{
}

ToolRig::~ToolRig()
{
    // The window's unload closes the port before the simulator goes.
    m_window.reset();
}

bool ToolRig::start()
{
    if (!simStarted())
        return false;
    mapOnlyPort(ComPort, m_sim->link(), m_sim->dirPath());
    // Messages are recorded instead of shown, so no dialog waits for a click; the callback holds
    // this, which is why the window is destroyed before m_messages.
    m_window = std::make_unique<frmMain>(
            m_library, [this](const QString &text, QMessageBox::Icon icon, const QString &title) {
                m_messages.push_back({ text, icon, title });
            });
    m_window->show();
    return true;
}

bool ToolRig::open(const QString &baud, int stopBit, int parity)
{
    auto *port = qobject_cast<QComboBox *>(control(QStringLiteral("ComboPort")));
    auto *rate = qobject_cast<QComboBox *>(control(QStringLiteral("Combt")));
    if (!port || !rate)
        return false;
    // findText() gives -1 for an unknown entry, which leaves the list without a selection.
    port->setCurrentIndex(port->findText(ComEntry));
    rate->setCurrentIndex(rate->findText(baud));
    select(QStringLiteral("StopBit"), stopBit);
    select(QStringLiteral("Parity"), parity);
    click(QStringLiteral("cmdOpenPort"));
    return m_window->comm() && m_window->comm()->PortOpen();
}

void ToolRig::close()
{
    click(QStringLiteral("cmdClosePort"));
}

QWidget *ToolRig::control(const QString &name) const
{
    return m_window ? m_window->findChild<QWidget *>(name) : nullptr;
}

void ToolRig::click(const QString &button)
{
    auto *b = qobject_cast<QPushButton *>(control(button));
    // A wrong button name is a mistake in the test, so the run is aborted.
    if (!b)
        qFatal("no button %s", qPrintable(button));
    QTest::mouseClick(b, Qt::LeftButton);
}

QString ToolRig::text(const QString &control) const
{
    return m_window->fieldText(control);
}

void ToolRig::setText(const QString &name, const QString &text)
{
    if (auto *edit = qobject_cast<QLineEdit *>(control(name)))
        edit->setText(text);
}

int ToolRig::position(const QString &control) const
{
    return m_window->listPosition(control);
}

void ToolRig::select(const QString &name, int position)
{
    if (auto *list = qobject_cast<QComboBox *>(control(name)))
        list->setCurrentIndex(position);
}

QString ToolRig::monitor() const
{
    return m_window->monitorText();
}

int ToolRig::receivedCount() const
{
    return int(monitor().count(Received));
}

QString ToolRig::lastReceived() const
{
    const QString log = monitor();
    const qsizetype at = log.lastIndexOf(Received);
    if (at < 0)
        return {};
    const qsizetype from = at + Received.size();
    return log.mid(from, log.indexOf(QStringLiteral("\r\n"), from) - from);
}

std::optional<int> ToolRig::reg(std::uint16_t reg)
{
    // toUpper() also turns the x into X, so the answer is upper-cased too before the comparison:
    // register 0x28 is matched as "0X0028".
    const QString hex = QStringLiteral("0x%1").arg(reg, 4, 16, QLatin1Char('0')).toUpper();
    const QStringList answer
            = m_sim->command(QStringLiteral("get 0x%1").arg(reg, 4, 16, QLatin1Char('0')))
                      .split(QLatin1Char(' '));
    bool ok = false;
    const int value = answer.size() == 2 && answer[0].toUpper() == hex ? answer[1].toInt(&ok) : 0;
    return ok ? std::optional<int>(value) : std::nullopt;
}

QString ToolRig::activeSettings()
{
    const QStringList parts = statusParts(*m_sim);
    return parts.value(0);
}

QString ToolRig::pendingSettings()
{
    const QStringList parts = statusParts(*m_sim);
    const QString prefix = QStringLiteral("pending: ");
    return parts.size() > 1 && parts[1].startsWith(prefix) ? parts[1].mid(prefix.size())
                                                           : QString();
}

QString temperatureText(int tenths, const QString &decimalPoint)
{
    // -2048 marks a failed sensor and is not shown as -204.8.
    if (tenths == -2048)
        return QStringLiteral("错误");
    // Dividing as floating point keeps the sign of small values: -5 gives "-0.5", and 250 gives
    // "25.0".
    return QString::number(tenths / 10.0, 'f', 1).replace(QLatin1Char('.'), decimalPoint);
}

QString tenthsText(int tenths, const QString &decimalPoint)
{
    // Whole values lose the decimals: 120 gives "12", while -128 gives "-12.8".
    if (tenths % 10 == 0)
        return QString::number(tenths / 10);
    return QString::number(tenths / 10.0, 'f', 1).replace(QLatin1Char('.'), decimalPoint);
}
