// Implements windows/shared/LineChoices.h: the line formats the windows offer (8 data
// bits always).
#include "windows/shared/LineChoices.h"

#include <QCoreApplication>

// Supplies the line formats to choose from and a translated one-line text for a connection. The
// list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const QList<client::Format> &OfferedFormats()
{
    using client::Parity;
    static const QList<client::Format> formats {
        { Parity::None, 1 }, { Parity::Even, 1 }, { Parity::Odd, 1 },
        { Parity::None, 2 }, { Parity::Even, 2 }, { Parity::Odd, 2 },
    };
    return formats;
}

QString ConnectionText(const client::LineSettings &s)
{
    return QCoreApplication::translate("LineChoices", "%1，%2 bit/s，%3，站地址 %4")
            .arg(s.port, QString::number(s.baud), client::FormatText(s),
                 QString::number(s.address));
}
