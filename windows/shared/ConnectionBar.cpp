// Implements windows/shared/ConnectionBar.h: the connection fields every window of the
// menu bar shows.
#include "windows/shared/ConnectionBar.h"

#include "client/link/PortList.h"
#include "serial/PortMap.h"
#include "windows/shared/LineChoices.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSettings>
#include <QSpinBox>

#include <algorithm>

// Four fields in a row serve as the only store of the connection shown, and the code translates
// between them and client::LineSettings. settings() reads the fields and setSettings() fills them,
// while remember() writes what settings() returns under this window's key prefix and remembered()
// reads it back. remembered() leaves the fields alone, so its result has to be passed to
// setSettings() to be seen. Edits to the fields are reported through changed().
ConnectionBar::ConnectionBar(const QString &name, QWidget *parent)
    : QWidget(parent)
    , m_key(QStringLiteral("Windows/%1/").arg(name))
{
    setObjectName(QStringLiteral("connectionBar"));
    m_port = new QComboBox(this);
    m_port->setObjectName(QStringLiteral("port"));
    m_port->setEditable(true);
    m_port->setMinimumContentsLength(10);
    m_port->setToolTip(tr("COM 号、设备路径，或网络连接：tcp://主机[:端口]（Modbus TCP 网关，"
                          "站地址即单元标识）、rtu+tcp://主机:端口（串口服务器，按其端口自身的"
                          "速率）、rfc2217://主机:端口（串口服务器，由本工具设置其端口的速率、"
                          "校验与停止位）"));
    m_baud = new QComboBox(this);
    m_baud->setObjectName(QStringLiteral("baud"));
    // The rate is kept as item data besides the text, which is what findData() searches here and
    // in setSettings().
    for (qint32 rate : client::ModuleBaudRates())
        m_baud->addItem(QString::number(rate), rate);
    m_baud->setCurrentIndex(m_baud->findData(9600));
    m_format = new QComboBox(this);
    m_format->setObjectName(QStringLiteral("format"));
    // Items follow the order of OfferedFormats(), so a row number is also an index into that list;
    // settings() and setSettings() both depend on this.
    for (const client::Format &f : OfferedFormats())
        m_format->addItem(client::FormatText(f));
    m_address = new QSpinBox(this);
    m_address->setObjectName(QStringLiteral("address"));
    m_address->setRange(1, 247);
    m_address->setValue(1);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(tr("串口"), this));
    layout->addWidget(m_port, 1);
    layout->addWidget(new QLabel(tr("波特率"), this));
    layout->addWidget(m_baud);
    layout->addWidget(new QLabel(tr("格式"), this));
    layout->addWidget(m_format);
    layout->addWidget(new QLabel(tr("站地址"), this));
    layout->addWidget(m_address);
    // Filled before the connections below are made, so building the bar does not emit changed().
    listPorts();

    connect(m_port, &QComboBox::currentTextChanged, this, &ConnectionBar::changed);
    connect(m_baud, &QComboBox::currentIndexChanged, this, &ConnectionBar::changed);
    connect(m_format, &QComboBox::currentIndexChanged, this, &ConnectionBar::changed);
    connect(m_address, &QSpinBox::valueChanged, this, &ConnectionBar::changed);
}

client::LineSettings ConnectionBar::settings() const
{
    client::LineSettings s;
    s.port = m_port->currentText().trimmed();
    s.baud = m_baud->currentText().toInt();
    // With nothing selected the index is -1, which max() turns into 0, the first offered format.
    const client::Format f = OfferedFormats().value(std::max(0, m_format->currentIndex()));
    s.parity = f.parity;
    s.stopBits = f.stopBits;
    s.address = m_address->value();
    return s;
}

void ConnectionBar::setSettings(const client::LineSettings &s)
{
    // MatchFixedString ignores case, so "com3" is not added beside a listed "COM3". The field
    // still shows the text as given.
    if (!s.port.isEmpty() && m_port->findText(s.port, Qt::MatchFixedString) < 0)
        m_port->addItem(s.port);
    m_port->setCurrentText(s.port);
    int rate = m_baud->findData(s.baud);
    // A rate missing from the list is appended and selected: after eight entries it lands at row
    // 8, count() - 1. A rate of 0 or less leaves the selection as it is.
    if (rate < 0 && s.baud > 0) {
        m_baud->addItem(QString::number(s.baud), s.baud);
        rate = m_baud->count() - 1;
    }
    if (rate >= 0)
        m_baud->setCurrentIndex(rate);
    // A parity and stop bit pair that is not offered gives -1, and the format shown stays.
    const int format = int(OfferedFormats().indexOf({ s.parity, s.stopBits }));
    if (format >= 0)
        m_format->setCurrentIndex(format);
    if (s.address >= 1 && s.address <= 247)
        m_address->setValue(s.address);
}

void ConnectionBar::listPorts(const QStringList &more)
{
    // Adapters come and go between two openings of a window.
    const QString current = m_port->currentText();
    // Clearing and refilling would otherwise emit changed() for a port that ends up the same.
    const QSignalBlocker quiet(m_port);
    m_port->clear();
    for (const client::PortEntry &p : client::ListPorts())
        m_port->addItem(p.name, p.device);
    for (const QString &port : more) {
        if (m_port->findText(port, Qt::MatchFixedString) < 0)
            m_port->addItem(port);
    }
    m_port->setCurrentText(current);
}

std::optional<client::LineSettings> ConnectionBar::remembered() const
{
    const std::unique_ptr<QSettings> store = OpenSettings();
    const QString port = store->value(m_key + QLatin1String("Port")).toString();
    // An empty port counts as never used, whether the key is missing or was stored empty.
    if (port.isEmpty())
        return std::nullopt;
    client::LineSettings s;
    s.port = port;
    s.baud = store->value(m_key + QLatin1String("Baud"), s.baud).toInt();
    // Text that does not parse leaves the parity and stop bits at the defaults of LineSettings.
    if (const auto f
        = client::ParseFormat(store->value(m_key + QLatin1String("Format")).toString())) {
        s.parity = f->parity;
        s.stopBits = f->stopBits;
    }
    s.address = store->value(m_key + QLatin1String("Address"), s.address).toInt();
    return s;
}

void ConnectionBar::remember() const
{
    const client::LineSettings s = settings();
    const std::unique_ptr<QSettings> store = OpenSettings();
    store->setValue(m_key + QLatin1String("Port"), s.port);
    store->setValue(m_key + QLatin1String("Baud"), s.baud);
    // Stored as text, which remembered() hands to ParseFormat().
    store->setValue(m_key + QLatin1String("Format"), client::FormatText(s));
    store->setValue(m_key + QLatin1String("Address"), s.address);
}

void ConnectionBar::setFieldsEnabled(bool enabled)
{
    for (QWidget *w : std::initializer_list<QWidget *> { m_port, m_baud, m_format, m_address })
        w->setEnabled(enabled);
}
