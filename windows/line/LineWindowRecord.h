// What the line window keeps of the line's commissioning record while it works:
// which module answers at each planned station, the events its polls bring, and
// each module's last check against its plan.
#pragma once

#include "client/base/ClientError.h"
#include "client/line/Check.h"
#include "client/line/LineEvents.h"
#include "client/line/LineIdentity.h"
#include "client/line/Record.h"
#include "client/module/ModuleConfig.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class LineEventList;
class QPushButton;

struct LineRecordParts
{
    // One row's module against its plan.
    struct Row
    {
        // What the module held at the last check (or report), its differences
        // from the plan as the line holds it now.
        std::optional<client::ModuleConfig> found;
        QList<client::PlanDifference> differences;
        client::Error checkError; // the check found no answer
        QDateTime checked;
        // Another module answered at this one's station (its hardware id).
        std::optional<quint16> other;
        QDateTime lastAnswered;
    };

    client::LineIdentity identity;
    client::LineEvents events;
    QList<Row> rows;
    // The round's events, written into the record when it ends.
    QList<client::RecordEvent> pending;
    // Why the line's events are not recorded (no line file yet, a damaged record).
    QString unrecorded;
    // A round has been read since the line was set: a port missing before it is
    // no module lost.
    bool portSeen = false;
    // Project, location and operator are asked once, before the first report.
    bool headsAsked = false;

    LineEventList *list = nullptr;
    QPushButton *checkButton = nullptr;
    QPushButton *adoptButton = nullptr;
    QPushButton *eventsButton = nullptr;
};
