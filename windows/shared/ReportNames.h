// The names a commissioning report carries that the module does not hold: who
// commissioned it, for which project, and where it is installed. Each is asked
// once and kept in the settings ([Config] Operator, Project, Location).
#pragma once

#include "windows/shared/Dialogs.h"

#include <QString>

#include <optional>

struct ReportNames
{
    QString operatorName;
    QString project;
    QString location;
};

// Empty when the user cancels a question.
std::optional<ReportNames> AskReportNames(const Dialogs &dialogs, QWidget *parent);
