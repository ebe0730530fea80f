// The connection fields every window of the menu bar shows: port (a COM number
// or a device path), rate, format (8 data bits with the parity and stop bits
// offered) and station address. Each window keeps the settings it last used
// under its own name in the settings store and opens with them.
#pragma once

#include "client/base/LineSettings.h"

#include <QStringList>
#include <QWidget>

#include <optional>

class QComboBox;
class QSpinBox;

class ConnectionBar : public QWidget
{
    Q_OBJECT
public:
    // name: the window's key in the settings store ("Module", "Watch").
    ConnectionBar(const QString &name, QWidget *parent = nullptr);

    client::LineSettings settings() const;
    // An address outside 1 to 247 (0, the broadcast, gets no answer a master can
    // wait for) keeps the address shown.
    void setSettings(const client::LineSettings &settings);

    // Lists the system's ports again and the given ones after them; the port
    // shown stays.
    void listPorts(const QStringList &more = {});

    // What this window used last, if it was used before.
    std::optional<client::LineSettings> remembered() const;
    void remember() const;

    void setFieldsEnabled(bool enabled);

signals:
    void changed();

private:
    QString m_key;
    QComboBox *m_port;
    QComboBox *m_baud;
    QComboBox *m_format;
    QSpinBox *m_address;
};
