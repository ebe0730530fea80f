// The commissioning report of one module, as HTML or as PDF (Qt's own PDF writer
// on the same HTML).
#pragma once

#include "client/base/ClientError.h"
#include "client/base/LineSettings.h"
#include "client/line/Check.h"
#include "client/line/LineFile.h"
#include "client/line/Record.h"
#include "client/module/ModuleConfig.h"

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
// A report's HTML made beforehand (in another language, say) written the same way.
Error WriteReportDocument(const QString &html, const QString &title, const QString &path);
QString ReportTitle();
QString LineReportTitle();

// One module of a line's report: what was read of it, or why nothing was.
struct LineReportModule
{
    int module = -1; // position in the line's modules
    Error error; // ok: data holds the module's answers
    ReportData data; // its plan from the line file's channels
};

// The commissioning report of a whole line: a summary of every module (name,
// station, hardware id, settings, failed channels, channels outside their
// limits, pass or fail), then one section per module with its tags.
struct LineReportData
{
    Line line;
    QList<LineReportModule> modules;
    QDateTime time;
    QString project; // empty: the line file's
    QString location; // empty: the line file's
    QString operatorName; // empty: the line file's
    QString toolVersion;
    // What was checked, calibrated and loop-checked, and what happened; the report
    // is the line's commissioning record with it.
    Record record;
};

// A module of a line's record against its whole plan: answered, as planned, no
// failed sensor, within its limits, and calibrated and loop-checked (with a pass,
// the record's latest) where the line file asks it. A failed sensor is a failed
// sensor only, never also a crossed limit.
struct ModuleVerdict
{
    bool answered = false;
    QList<PlanDifference> differences;
    QList<int> failed, outside; // channels 1..20
    QList<int> calibrated, loopChecked; // channels with a pass in the record
    QList<int> notCalibrated, notLoopChecked; // asked, and no pass in the record
    QList<int> calibrationFailed, loopCheckFailed; // the record's latest failed

    bool passed() const;
};
ModuleVerdict LineVerdictOf(const LineReportData &data, const LineReportModule &m);

// A crossed limit in plain words: "CH1 above its high limit (85.3 °C, limit 80.0 °C)".
QString AlarmSentence(int channel, const LineChannel &plan, qint16 tenths);
QString LineReportHtml(const LineReportData &data);
Error WriteLineReport(const LineReportData &data, const QString &path);

} // namespace client
