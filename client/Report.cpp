/*
 * Builds commissioning reports as HTML and writes them to disk, either for one module or for a
 * whole line of modules. Small helpers turn values into escaped cells, tables and coloured words,
 * and the larger builders append these to one string in page order: title, commissioning data,
 * results, signatures. The judgement of a module's channels is computed in one place and used for
 * the tables, the summaries and the pass count, so these agree with each other. The finished HTML
 * goes to a common writer, which picks plain HTML or PDF by the path's suffix and reports failure
 * through the returned Error.
 */
#include "Report.h"

#include "Items.h"
#include "PdfModule.h"
#include "SafeFile.h"
#include "Texts.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

namespace client {

namespace {

// The report's texts, in the "client::Report" context of the translations.
struct R
{
    // Gives the free functions below a tr() of their own, in the same context that
    // WriteReportDocument names by hand in its translate() calls.
    Q_DECLARE_TR_FUNCTIONS(client::Report)
};

// Plain text becomes markup here, once. Row, Failed and Passed call it on their arguments, so they
// must be given unescaped text: escaping "&" twice would show "&amp;" on the page.
QString Esc(const QString &text)
{
    return text.toHtmlEscaped();
}

// Single rules: collapsed borders and no spacing between the cells, which
// QTextDocument otherwise draws as two lines around each cell.
const QString TableOpen
        = QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\" "
                         "style=\"border-collapse: collapse; border-color: #808080;\">\n");

// Both values go in through one arg() call, so a "%1" typed into a project name or location stays
// as text and is not taken for a placeholder.
QString Row(const QString &label, const QString &value)
{
    return QStringLiteral("<tr><th align=\"left\" width=\"30%\">%1</th><td>%2</td></tr>\n")
            .arg(Esc(label), Esc(value));
}

QString FormatWords(const LineSettings &line)
{
    // Anything but Even or Odd reads as no parity, and below any stop bit count but 2 reads as
    // one.
    const QString parity = line.parity == Parity::Even ? R::tr("even parity")
            : line.parity == Parity::Odd               ? R::tr("odd parity")
                                                       : R::tr("no parity");
    const QString stop = line.stopBits == 2 ? R::tr("2 stop bits") : R::tr("1 stop bit");
    return R::tr("%1, %2 bit/s, %3, %4").arg(line.port, QString::number(line.baud), parity, stop);
}

// An absent limit gives a dash, a present one has one decimal: 4 becomes "4.0".
QString LimitText(const std::optional<double> &celsius)
{
    return celsius ? QString::number(*celsius, 'f', 1) : QStringLiteral("—");
}

// One bound is enough: a channel with only a low or only a high limit is judged too.
bool HasLimits(const LineChannel &channel)
{
    return channel.low || channel.high;
}

// Positions count from 0 but labels from 1, so positions 0 and 4 give "CH1, CH5".
QString ChannelList(const QList<int> &channels)
{
    QStringList names;
    for (int c : channels)
        names << QStringLiteral("CH%1").arg(c + 1);
    return names.join(R::tr(", "));
}

// Takes plain text and returns finished markup, which callers insert without escaping it again.
QString Failed(const QString &text)
{
    return QStringLiteral("<span style=\"color: #b00000; font-weight: bold;\">%1</span>")
            .arg(Esc(text));
}

QString Passed(const QString &text)
{
    return QStringLiteral("<span style=\"color: #006000; font-weight: bold;\">%1</span>")
            .arg(Esc(text));
}

// Only the commissioning side's name is filled in; the customer's column and both dates stay blank
// for writing by hand.
QString SignatureBlock(const ReportData &data)
{
    QString html = QStringLiteral("<h2>%1</h2>\n").arg(Esc(R::tr("Signatures")));
    html += TableOpen;
    html += QStringLiteral("<tr><th width=\"20%\"></th><th width=\"40%\">%1</th>"
                           "<th width=\"40%\">%2</th></tr>\n")
                    .arg(Esc(R::tr("Commissioned by")), Esc(R::tr("Accepted by (customer)")));
    html += QStringLiteral("<tr><th align=\"left\">%1</th><td>%2</td><td></td></tr>\n")
                    .arg(Esc(R::tr("Name")), Esc(data.operatorName));
    // The line break only makes the row taller, to leave space for writing.
    html += QStringLiteral("<tr><th align=\"left\">%1<br></th><td></td><td></td></tr>\n")
                    .arg(Esc(R::tr("Date")));
    // Room for a hand-written signature.
    html += QStringLiteral("<tr><th align=\"left\" height=\"60\">%1<br><br><br></th><td></td>"
                           "<td></td></tr>\n")
                    .arg(Esc(R::tr("Signature")));
    html += QStringLiteral("</table>\n");
    return html;
}

// Leaves the body and html elements open, so each caller has to append the closing tags itself.
// The single argument fills both places marked %1, the title element and the visible heading.
QString DocumentOpen(const QString &title)
{
    return QStringLiteral("<html><head><meta charset=\"utf-8\"><title>%1</title>"
                          "<style>th { background-color: #eeeeee; }"
                          "</style></head><body style=\"font-size: 9pt;\">\n<h1>%1</h1>\n")
            .arg(Esc(title));
}

// Decimal first, then at least four upper-case hex digits padded with zeros: 2410 gives "2410
// (0x096A)". Only the digits are upper-cased, as the "0x" belongs to the template.
QString HardwareIdText(quint16 id)
{
    return QStringLiteral("%1 (0x%2)")
            .arg(QString::number(id), QString::number(id, 16).toUpper().rightJustified(4, u'0'));
}

// The line row appears only when a name is passed, which the single-module report does not do.
QString CommissioningTable(const ReportData &data, const QString &lineName = {})
{
    QString html = QStringLiteral("<h2>%1</h2>\n").arg(Esc(R::tr("Commissioning")));
    html += TableOpen;
    html += Row(R::tr("Project"), data.project);
    if (!lineName.isEmpty())
        html += Row(R::tr("Line"), lineName);
    html += Row(R::tr("Location"), data.location);
    html += Row(R::tr("Operator"), data.operatorName);
    html += Row(R::tr("Date and time"), ReadableLocalTime(data.time));
    // A version carried in the data wins; without one, the version this program was built with is
    // shown.
    html += Row(R::tr("Tool version"),
                data.toolVersion.isEmpty() ? QStringLiteral(TQM_VERSION) : data.toolVersion);
    html += QStringLiteral("</table>\n");
    return html;
}

// What a module's channels came to: failed sensors, channels outside their
// limits, channels within them (positions 0..19).
struct Verdict
{
    // The lists overlap: a channel with limits whose sensor failed is in both failed and outside.
    // A channel that gave a reading but has no limits is in none of them.
    QList<int> failed, outside, passed;
    bool judged = false; // some channel has limits

    // Needs no limits to be set: a module without any is ok as long as each sensor gave a reading.
    bool ok() const { return failed.isEmpty() && outside.isEmpty(); }
};

// Looks at every channel twice over, first for a missing reading and then against its limits. If
// CH4 has limits but no reading, position 3 goes into failed and also into outside; without limits
// it goes into failed alone. Readings and plan must both cover all positions below Channels.
Verdict VerdictOf(const ReportData &data)
{
    Verdict v;
    v.judged = std::any_of(data.plan.begin(), data.plan.end(), HasLimits);
    for (int i = 0; i < Channels; ++i) {
        const auto &reading = data.readings[i];
        if (!reading)
            v.failed << i;
        const LineChannel &plan = data.plan[i];
        // A failed sensor fails its limits: nothing shows that it holds them.
        if (HasLimits(plan) && reading && AlarmOf(plan, reading) == Alarm::None)
            v.passed << i;
        else if (HasLimits(plan))
            v.outside << i;
    }
    return v;
}

// The module's settings and its channels, under headings of level `level`.
QString ModuleSection(const ReportData &data, int level)
{
    const ModuleConfig &c = data.config;
    // The level fills both tags, so level 2 with "Module" gives <h2>Module</h2>.
    const QString h = QStringLiteral("<h%1>%2</h%1>\n");
    QString html = h.arg(QString::number(level), Esc(R::tr("Module")));
    html += TableOpen;
    html += Row(R::tr("Hardware id"), HardwareIdText(c.hardwareId));
    html += Row(R::tr("Station address"), QString::number(c.address));
    // These three rows show the codes held in the module's configuration, while "Reached at" below
    // shows the line settings and station it was addressed with. The two can differ.
    html += Row(R::tr("Baud rate"), ValueTitle(Item::Baud, c.baudCode));
    html += Row(R::tr("Parity"), ValueTitle(Item::Parity, c.parityCode));
    html += Row(R::tr("Stop bits"), ValueTitle(Item::StopBits, c.stopBitsCode));
    html += Row(R::tr("Reached at"),
                R::tr("%1, station %2")
                        .arg(FormatWords(data.line), QString::number(data.line.address)));
    html += QStringLiteral("</table>\n");

    const Verdict v = VerdictOf(data);
    // Decides on the tag column for the whole table. The heading row and each channel row test the
    // same flag, otherwise the cells would shift against their headings.
    const bool tagged = std::any_of(data.plan.begin(), data.plan.end(),
                                    [](const LineChannel &ch) { return !ch.tag.isEmpty(); });
    html += h.arg(QString::number(level), Esc(R::tr("Channels")));
    html += TableOpen + QStringLiteral("<tr>");
    QStringList heads { R::tr("Channel") };
    if (tagged)
        heads << R::tr("Tag");
    heads << R::tr("Input type") << R::tr("Offset (°C)") << R::tr("Error output (°C)")
          << R::tr("Reading (°C)");
    // The three limit columns follow the same pattern: this test and the one in the row loop must
    // stay alike.
    if (v.judged)
        heads << R::tr("Low limit (°C)") << R::tr("High limit (°C)") << R::tr("Result");
    for (const QString &head : heads)
        html += QStringLiteral("<th>%1</th>").arg(Esc(head));
    html += QStringLiteral("</tr>\n");
    for (int i = 0; i < Channels; ++i) {
        const ChannelConfig &ch = c.channels[i];
        const auto &reading = data.readings[i];
        html += QStringLiteral("<tr><td align=\"right\">CH%1</td>").arg(i + 1);
        if (tagged)
            html += QStringLiteral("<td>%1</td>").arg(Esc(data.plan[i].tag));
        // The reading cell is escaped text or the markup from Failed, so escaping is done on each
        // argument and not on the joined row.
        html += QStringLiteral("<td>%1</td><td align=\"right\">%2</td><td align=\"right\">%3</td>"
                               "<td align=\"right\">%4</td>")
                        .arg(Esc(ValueTitle(Item::InputType, ch.inputType)),
                             Esc(DegreesText(ch.offset)), Esc(DegreesText(ch.errorOutput)),
                             reading ? Esc(DegreesText(*reading)) : Failed(R::tr("sensor failed")));
        if (v.judged) {
            const LineChannel &plan = data.plan[i];
            // The dash means that the channel has no limits. A failed sensor without limits
            // therefore shows "sensor failed" as its reading and a dash as its result, while one
            // with limits shows "fail".
            const QString result = v.passed.contains(i) ? Passed(R::tr("pass"))
                    : v.outside.contains(i)             ? Failed(R::tr("fail"))
                                                        : QStringLiteral("—");
            html += QStringLiteral("<td align=\"right\">%1</td><td align=\"right\">%2</td>"
                                   "<td align=\"center\">%3</td>")
                            .arg(Esc(LimitText(plan.low)), Esc(LimitText(plan.high)), result);
        }
        html += QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</table>\n");

    // Holds finished markup, so the loop that prints it adds the paragraphs without escaping.
    QStringList summary;
    if (v.failed.isEmpty())
        summary << Esc(R::tr("Every sensor gave a reading."));
    else
        summary << Failed(v.failed.size() == 1
                                  ? R::tr("Failed sensor: %1.").arg(ChannelList(v.failed))
                                  : R::tr("Failed sensors: %1.").arg(ChannelList(v.failed)));
    if (v.judged) {
        // Each channel with limits is in either passed or outside. With outside empty, the size of
        // passed is also the total, which is why one number fills both places: 12 such channels
        // give "12 of 12".
        if (v.outside.isEmpty())
            summary << Passed(R::tr("Every channel with limits passed (%1 of %1).")
                                      .arg(QString::number(v.passed.size())));
        else
            summary << Failed(R::tr("Failed the limits: %1.").arg(ChannelList(v.outside)));
    }
    for (const QString &line : summary)
        html += QStringLiteral("<p>%1</p>\n").arg(line);
    return html;
}

} // namespace

// The HTML as the file the path's suffix asks for.
Error WriteReportDocument(const QString &html, const QString &title, const QString &path)
{
    // Lower-cased, so "Report.PDF" is accepted as a PDF. An unknown suffix is refused before
    // anything is written.
    const QString suffix = QFileInfo(path).suffix().toLower();
    const bool pdf = suffix == QLatin1String("pdf");
    if (!pdf && suffix != QLatin1String("html") && suffix != QLatin1String("htm"))
        return Error(ErrorKind::BadInput,
                     QCoreApplication::translate("client::Report",
                                                 "%1: a report is written as .pdf, .html or .htm")
                             .arg(path));
    // HTML output ends here and needs neither the PDF module nor a graphical application.
    if (!pdf)
        return WriteWholeFile(path, html.toUtf8());
    QString why;
    const PdfModule *module = LoadPdfModule(&why);
    // The loader's own explanation in why becomes part of the message.
    if (!module)
        return Error(ErrorKind::WriteFailed,
                     QCoreApplication::translate("client::Report", "%1: no PDF writer: %2")
                             .arg(path, why));
    // Text layout needs fonts, which only a GUI application has (the offscreen
    // platform will do).
    if (!QCoreApplication::instance() || !QCoreApplication::instance()->inherits("QGuiApplication"))
        return Error(ErrorKind::BadInput,
                     QCoreApplication::translate("client::Report",
                                                 "%1: a PDF needs a graphical application")
                             .arg(path));
    // Made in memory first: the PDF writer lets a failed write pass unseen.
    QByteArray bytes;
    // On failure the function returns before the path is touched, so a file already there stays as
    // it was.
    if (!module->render(html, title, QStringLiteral("tqm2410 " TQM_VERSION), bytes))
        return Error(ErrorKind::WriteFailed,
                     QCoreApplication::translate("client::Report", "%1: no PDF came of the report")
                             .arg(path));
    return WriteWholeFile(path, bytes);
}

QString ReportTitle()
{
    return R::tr("TQM2410 commissioning report");
}

QString LineReportTitle()
{
    return R::tr("TQM2410 line commissioning report");
}

QString ReportHtml(const ReportData &data)
{
    // The same wording as ReportTitle(), which titles the PDF; change both together.
    QString html = DocumentOpen(R::tr("TQM2410 commissioning report"));
    html += CommissioningTable(data);
    html += ModuleSection(data, 2);
    html += SignatureBlock(data);
    html += QStringLiteral("</body></html>\n");
    return html;
}

Error WriteReport(const ReportData &data, const QString &path)
{
    return WriteReportDocument(ReportHtml(data), ReportTitle(), path);
}

// The error is tested first, so a module that could not be handled fails whatever its data holds.
// Otherwise one failed sensor is enough to fail it, even without limits.
bool LineReportModule::passed() const
{
    return error.ok() && VerdictOf(data).ok();
}

QString LineReportHtml(const LineReportData &data)
{
    const QString title = LineReportTitle();
    QString html = DocumentOpen(title);
    // Carries only the heading values for the commissioning table and the signatures. Its plan,
    // readings and configuration stay unset and must not be passed to ModuleSection.
    ReportData head;
    head.time = data.time;
    // For project, location and operator, a value given for this report wins, and an empty one
    // falls back to the line's plan.
    head.project = data.project.isEmpty() ? data.line.project : data.project;
    head.location = data.location.isEmpty() ? data.line.location : data.location;
    head.operatorName = data.operatorName.isEmpty() ? data.line.operatorName : data.operatorName;
    head.toolVersion = data.toolVersion;
    html += CommissioningTable(head, data.line.name);

    html += QStringLiteral("<h2>%1</h2>\n").arg(Esc(R::tr("Line summary")));
    html += TableOpen + QStringLiteral("<tr>");
    // Inside this loop head is a column title and hides the ReportData of the same name, which is
    // used again for the signatures.
    for (const QString &head :
         { R::tr("Module"), R::tr("Station"), R::tr("Hardware id"), R::tr("Settings"),
           R::tr("Failed sensors"), R::tr("Outside the limits"), R::tr("Result") })
        html += QStringLiteral("<th>%1</th>").arg(Esc(head));
    html += QStringLiteral("</tr>\n");
    int passed = 0;
    for (const LineReportModule &m : data.modules) {
        // m.module is an index into the planned modules and must be within their range. Rows
        // follow the order of data.modules, not that of the plan.
        const LineModule &planned = data.line.modules.at(m.module);
        html += QStringLiteral("<tr><td>%1</td><td align=\"right\">%2</td>")
                        .arg(Esc(planned.name), QString::number(planned.address));
        if (!m.error.ok()) {
            // The message spans the four columns from hardware id to outside limits: two cells
            // before it, four under it and one for the result make up the seven headings.
            html += QStringLiteral("<td colspan=\"4\">%1</td><td align=\"center\">%2</td></tr>\n")
                            .arg(Esc(m.error.message()), Failed(R::tr("fail")));
            continue;
        }
        const ModuleConfig &c = m.data.config;
        // Judged again from the same data as in the module's own section further down, so the
        // summary and the details match.
        const Verdict v = VerdictOf(m.data);
        // What the module holds, which a restart makes its line settings.
        const QString parity = c.parityCode == 1 ? QStringLiteral("O")
                : c.parityCode == 2              ? QStringLiteral("E")
                : c.parityCode == 0              ? QStringLiteral("N")
                                                 : QStringLiteral("?");
        // Data bits are fixed at 8, followed by the parity letter and the stop bits title; parity
        // code 2 gives "8E" and then that title.
        const QString settings = R::tr("%1 bit/s, %2")
                                         .arg(ValueTitle(Item::Baud, c.baudCode),
                                              QStringLiteral("8") + parity
                                                      + ValueTitle(Item::StopBits, c.stopBitsCode));
        html += QStringLiteral(
                        "<td>%1</td><td>%2</td><td>%3</td><td>%4</td><td align=\"center\">%5</td>"
                        "</tr>\n")
                        .arg(Esc(HardwareIdText(c.hardwareId)), Esc(settings),
                             v.failed.isEmpty() ? QStringLiteral("—")
                                                : Failed(ChannelList(v.failed)),
                             v.outside.isEmpty() ? QStringLiteral("—")
                                                 : Failed(ChannelList(v.outside)),
                             m.passed() ? Passed(R::tr("pass")) : Failed(R::tr("fail")));
        // Modules with an error have already left the loop, so they count only in the total: one
        // error among three modules gives at most "2 of 3", shown as failed.
        passed += m.passed() ? 1 : 0;
    }
    html += QStringLiteral("</table>\n");
    const QString verdict
            = R::tr("%1 of %2 modules passed.")
                      .arg(QString::number(passed), QString::number(data.modules.size()));
    html += QStringLiteral("<p>%1</p>\n")
                    .arg(passed == data.modules.size() ? Passed(verdict) : Failed(verdict));

    for (const LineReportModule &m : data.modules) {
        const LineModule &planned = data.line.modules.at(m.module);
        html += QStringLiteral("<h2>%1</h2>\n")
                        .arg(Esc(R::tr("%1, station %2")
                                         .arg(planned.name, QString::number(planned.address))));
        if (!planned.location.isEmpty())
            html += QStringLiteral("<p>%1</p>\n")
                            .arg(Esc(R::tr("Location: %1").arg(planned.location)));
        // Without usable data, the error text stands in place of the settings and channel tables.
        if (!m.error.ok()) {
            html += QStringLiteral("<p>%1</p>\n").arg(Failed(m.error.message()));
            continue;
        }
        // Level 3 puts the section's headings beneath the module's own level 2 heading.
        html += ModuleSection(m.data, 3);
    }
    // Uses head because the fallback for the operator's name was settled there.
    html += SignatureBlock(head);
    html += QStringLiteral("</body></html>\n");
    return html;
}

Error WriteLineReport(const LineReportData &data, const QString &path)
{
    return WriteReportDocument(LineReportHtml(data), LineReportTitle(), path);
}

} // namespace client
