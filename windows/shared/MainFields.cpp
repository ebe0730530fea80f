// Implements windows/shared/MainFields.h: the main window's connection as its fields hold
// it.
#include "windows/shared/MainFields.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QWidget>

#include <algorithm>

namespace {

// Reads and sets the connection fields of the main window, looking them up by object name on each
// call instead of holding them. field gives null when the window is null or has no child of that
// name and type, and its callers test for that. Read starts from the defaults of LineSettings and
// replaces what it can; Apply goes the other way and falls back on canonical when a port's text is
// not in the list.
template<typename T> T *field(const QWidget *mainWindow, const char *name)
{
    return mainWindow ? mainWindow->findChild<T *>(QLatin1String(name)) : nullptr;
}

// Resolves links, so that two names of one device compare equal. canonicalFilePath is empty for a
// path that does not exist; the device name is used as it is then.
QString canonical(const QString &port)
{
    const QString device = client::ResolveDevice(port);
    const QString path = QFileInfo(device).canonicalFilePath();
    return path.isEmpty() ? device : path;
}

} // namespace

namespace MainFields {

client::LineSettings Read(const QWidget *mainWindow)
{
    client::LineSettings s;
    if (auto *port = field<QComboBox>(mainWindow, "ComboPort"))
        s.port = port->currentText();
    if (auto *baud = field<QComboBox>(mainWindow, "Combt")) {
        bool ok = false;
        const int rate = baud->currentText().toInt(&ok);
        if (ok && rate > 0)
            s.baud = rate;
    }
    // The main window lists the parities in the order of the module's codes.
    if (auto *parity = field<QComboBox>(mainWindow, "Parity"))
        s.parity = client::ParityOfCode(quint16(std::max(0, parity->currentIndex())));
    // No selection, index -1, counts as one stop bit.
    if (auto *stop = field<QComboBox>(mainWindow, "StopBit"))
        s.stopBits = stop->currentIndex() == 1 ? 2 : 1;
    if (auto *address = field<QLineEdit>(mainWindow, "Slaveaddr")) {
        bool ok = false;
        const int n = address->text().trimmed().toInt(&ok);
        // Text such as "abc" or "300" gives 0.
        s.address = ok && n >= 0 && n <= 255 ? n : 0;
    }
    return s;
}

bool Apply(QWidget *mainWindow, const client::LineSettings &settings)
{
    bool all = true;
    if (auto *port = field<QComboBox>(mainWindow, "ComboPort")) {
        // MatchFixedString ignores case: "com7" finds "COM7".
        int found = port->findText(settings.port, Qt::MatchFixedString);
        if (found < 0) {
            // A device path: the COM number that stands for it.
            const QString wanted = canonical(settings.port);
            for (int i = 0; i < port->count() && found < 0; ++i) {
                // An empty name is kept from matching an entry that also resolves to nothing.
                if (!wanted.isEmpty() && canonical(port->itemText(i)) == wanted)
                    found = i;
            }
        }
        // While the main window's port is open its list stands still: it names
        // the port in use.
        if (found >= 0 && port->isEnabled())
            port->setCurrentIndex(found);
        else if (found < 0 || port->currentIndex() != found)
            all = false;
    } else {
        all = false;
    }
    if (auto *baud = field<QComboBox>(mainWindow, "Combt")) {
        // Matched as text, so 9600 needs an entry reading exactly "9600".
        const int found = baud->findText(QString::number(settings.baud));
        if (found >= 0)
            baud->setCurrentIndex(found);
        else
            all = false;
    }
    if (auto *parity = field<QComboBox>(mainWindow, "Parity"))
        parity->setCurrentIndex(client::ParityCode(settings.parity));
    if (auto *stop = field<QComboBox>(mainWindow, "StopBit"))
        stop->setCurrentIndex(settings.stopBits == 2 ? 1 : 0);
    if (auto *address = field<QLineEdit>(mainWindow, "Slaveaddr"))
        address->setText(QString::number(settings.address));
    return all;
}

QStringList Ports(const QWidget *mainWindow)
{
    QStringList ports;
    if (auto *port = field<QComboBox>(mainWindow, "ComboPort")) {
        for (int i = 0; i < port->count(); ++i)
            ports << port->itemText(i);
    }
    return ports;
}

} // namespace MainFields
