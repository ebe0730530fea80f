// The commissioning report of one module, as HTML or as PDF (Qt's own PDF writer
// on the same HTML).
#pragma once

#include "ClientError.h"
#include "LineFile.h"
#include "LineSettings.h"
#include "ModuleConfig.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <optional>

namespace client {

struct ReportData
{
    LineSettings line; // port, rate, format and station the module was reached at
    ModuleConfig config;
    std::array<std::optional<qint16>, Channels> readings {}; // empty: failed sensor
    // Tags and limits of the channels, as a line file gives them; a channel with
    // a limit gets pass or fail, one without none.
    std::array<LineChannel, Channels> plan {};
    QDateTime time;
    QString project;
    QString location;
    QString operatorName;
    QString toolVersion;
};

// The report's HTML, in the application's language (its texts go through the
// "client::Report" translations); every text from the module or the user is escaped.
QString ReportHtml(const ReportData &data);
// By the path's suffix: ".pdf" or ".html"/".htm"; another suffix is BadInput.
Error WriteReport(const ReportData &data, const QString &path);

} // namespace client
