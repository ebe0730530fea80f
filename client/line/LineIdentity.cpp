// Implements client/line/LineIdentity.h: which module answers at a planned station.
#include "client/line/LineIdentity.h"

#include "client/base/Items.h"

#include <QCoreApplication>

namespace client {

// Marks positions in line.modules, not station addresses, so the marks only make sense against the
// same module order. A module without a hardware id in the file is not marked and is read straight
// away.
void LineIdentity::opened(const Line &line)
{
    for (int i = 0; i < line.modules.size(); ++i) {
        if (line.modules.at(i).hardwareId)
            m_pending.insert(i);
    }
}

void LineIdentity::update(const Line &line, const ModuleReading &reading)
{
    // A cancelled request says nothing about the module, and after OtherModule the mark is still
    // set because shown() did not remove it. The range test guards at() below against the default
    // position -1.
    if (reading.error.ok() || reading.error.kind == ErrorKind::Cancelled
        || reading.error.kind == ErrorKind::OtherModule || reading.module < 0
        || reading.module >= line.modules.size())
        return;
    if (line.modules.at(reading.module).hardwareId)
        m_pending.insert(reading.module);
}

Error LineIdentity::shown(const Line &line, int module, quint16 id)
{
    const LineModule &m = line.modules.at(module);
    // With no planned id there is nothing to compare, so any id passes.
    if (!m.hardwareId || *m.hardwareId == id) {
        m_pending.remove(module);
        return {};
    }
    return Error(ErrorKind::OtherModule,
                 QCoreApplication::translate("client::LineIdentity",
                                             "another module is at station %1: hardware id "
                                             "%2, the line file names %3 for %4")
                         .arg(QString::number(m.address), FormatValue(Item::HardwareId, id),
                              FormatValue(Item::HardwareId, *m.hardwareId), m.name));
}

} // namespace client
