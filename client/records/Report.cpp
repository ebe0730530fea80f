// Implements client/records/Report.h: the commissioning report of one module, as HTML or
// as PDF (Qt's own PDF writer on the same HTML).
#include "client/records/Report.h"

#include "client/base/Items.h"
#include "client/base/SafeFile.h"
#include "client/base/Texts.h"
#include "client/line/Calibration.h"
#include "client/records/PdfModule.h"
#include "client/records/ReportWords.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace client {

namespace {

// The report's texts, in the "client::Report" context of the translations.
struct R
{
    Q_DECLARE_TR_FUNCTIONS(client::Report)
};

// For plain text on its way into the HTML: names, tags and places come from users and may hold '<'
// or '&'. Escape once only; a second pass would show "&amp;" on the page.
QString Esc(const QString &text)
{
    return text.toHtmlEscaped();
}

// Single rules: collapsed borders and no spacing between the cells, which
// QTextDocument otherwise draws as two lines around each cell.
const QString TableOpen
        = QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\" "
                         "style=\"border-collapse: collapse; border-color: #808080;\">\n");

// Takes plain text for both cells and escapes it here. Both go in with one arg call, so a "%2"
// typed into a project name stays text and is not taken for a placeholder.
QString Row(const QString &label, const QString &value)
{
    return QStringLiteral("<tr><th align=\"left\" width=\"30%\">%1</th><td>%2</td></tr>\n")
            .arg(Esc(label), Esc(value));
}

// The link in words, for instance "COM3, 9600 bit/s, even parity, 1 stop bit". A parity that is
// neither even nor odd reads as none, and a stop bit count other than 2 reads as one.
QString FormatWords(const LineSettings &line)
{
    const QString parity = line.parity == Parity::Even ? R::tr("even parity")
            : line.parity == Parity::Odd               ? R::tr("odd parity")
                                                       : R::tr("no parity");
    const QString stop = line.stopBits == 2 ? R::tr("2 stop bits") : R::tr("1 stop bit");
    return R::tr("%1, %2 bit/s, %3, %4").arg(line.port, QString::number(line.baud), parity, stop);
}

// A limit of 80 reads "80.0"; one that is not set reads as a dash, so it can't be mistaken for a
// limit of 0.0.
QString LimitText(const std::optional<double> &celsius)
{
    return celsius ? QString::number(*celsius, 'f', 1) : QStringLiteral("—");
}

// Asks whether a limit is set, not what it is: a low limit of 0.0 counts. One of the two is
// enough.
bool HasLimits(const LineChannel &channel)
{
    return channel.low || channel.high;
}

// Takes positions from 0, as Verdict holds them: 0 and 4 give "CH1, CH5". ChannelNames further
// down takes channel numbers from 1; mixing the two shifts each name by one.
QString ChannelList(const QList<int> &channels)
{
    QStringList names;
    for (int c : channels)
        names << QStringLiteral("CH%1").arg(c + 1);
    return names.join(R::tr(", "));
}

// Takes plain text and returns HTML: the escaping is done here, so the result goes into a cell or
// paragraph without Esc. Passed works the same way.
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

// The only value filled in is the operator's name, under "Commissioned by". The customer's column
// and both dates stay empty, to be completed on paper.
QString SignatureBlock(const ReportData &data)
{
    QString html = QStringLiteral("<h2>%1</h2>\n").arg(Esc(R::tr("Signatures")));
    html += TableOpen;
    html += QStringLiteral("<tr><th width=\"20%\"></th><th width=\"40%\">%1</th>"
                           "<th width=\"40%\">%2</th></tr>\n")
                    .arg(Esc(R::tr("Commissioned by")), Esc(R::tr("Accepted by (customer)")));
    html += QStringLiteral("<tr><th align=\"left\">%1</th><td>%2</td><td></td></tr>\n")
                    .arg(Esc(R::tr("Name")), Esc(data.operatorName));
    html += QStringLiteral("<tr><th align=\"left\">%1<br></th><td></td><td></td></tr>\n")
                    .arg(Esc(R::tr("Date")));
    // Room for a hand-written signature.
    html += QStringLiteral("<tr><th align=\"left\" height=\"60\">%1<br><br><br></th><td></td>"
                           "<td></td></tr>\n")
                    .arg(Esc(R::tr("Signature")));
    html += QStringLiteral("</table>\n");
    return html;
}

// Opens html and body and leaves them open; the caller has to append the closing tags after its
// last section. The title goes in twice, as the document's title and as the top heading.
QString DocumentOpen(const QString &title)
{
    return QStringLiteral("<html><head><meta charset=\"utf-8\"><title>%1</title>"
                          "<style>th { background-color: #eeeeee; }"
                          "</style></head><body style=\"font-size: 9pt; font-family: %2;\">\n"
                          "<h1>%1</h1>\n")
            .arg(Esc(title),
                 // One family for the whole report, the language's own: the window's
                 // report and the command line's look the same.
                 Esc(R::tr("'Liberation Sans', 'DejaVu Sans', Arial",
                           "CSS font families of the report: a Latin sans face for English, "
                           "a Song face for Chinese")));
}

// Decimal, then at least four hex digits: 43 gives "43 (0x002B)". Only the digits are put in upper
// case, so the "0x" stays as it is.
QString HardwareIdText(quint16 id)
{
    return QStringLiteral("%1 (0x%2)")
            .arg(QString::number(id), QString::number(id, 16).toUpper().rightJustified(4, u'0'));
}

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
    // Data without a tool version gets the version of the program that writes the report.
    html += Row(R::tr("Tool version"),
                data.toolVersion.isEmpty() ? QStringLiteral(TQM_VERSION) : data.toolVersion);
    html += QStringLiteral("</table>\n");
    return html;
}

// What a module's channels came to: failed sensors, channels outside their
// limits, channels within them (positions 0..19).
struct Verdict
{
    QList<int> failed, outside, passed;
    bool judged = false; // some channel has limits

    bool ok() const { return failed.isEmpty() && outside.isEmpty(); }
};

// Sorts the channels by their reading and limits. No reading: failed, limits or not. A reading and
// a limit: passed or outside. A reading without limits: in none of the lists, so the three sizes
// need not add up to the number of channels.
Verdict VerdictOf(const ReportData &data)
{
    Verdict v;
    // Taken from the plan alone: the limit columns appear even when the sensors of all the limited
    // channels failed.
    v.judged = std::any_of(data.plan.begin(), data.plan.end(), HasLimits);
    for (int i = 0; i < Channels; ++i) {
        const auto &reading = data.readings[i];
        if (!reading)
            v.failed << i;
        const LineChannel &plan = data.plan[i];
        // A failed sensor is a failed sensor, not also a crossed limit.
        if (!HasLimits(plan) || !reading)
            continue;
        if (AlarmOf(plan, reading) == Alarm::None)
            v.passed << i;
        else
            v.outside << i;
    }
    return v;
}

// The module's settings and its channels, under headings of level `level`.
QString ModuleSection(const ReportData &data, int level, bool compact = false)
{
    const ModuleConfig &c = data.config;
    // Both tags take the level from the same %1. It is 2 in the report of one module and 3 in a
    // line's, where the sections stand under the module's own h2 heading.
    const QString h = QStringLiteral("<h%1>%2</h%1>\n");
    QString html = h.arg(QString::number(level), Esc(R::tr("Module")));
    // The link and station used to reach the module, printed beside the address and baud rate from
    // its configuration, so a difference between the two can be seen.
    const QString reached = R::tr("%1, station %2")
                                    .arg(FormatWords(data.line), QString::number(data.line.address));
    html += TableOpen;
    // Both branches print the same six facts, in three rows here and in six below. A fact added to
    // one belongs in the other too.
    if (compact) {
        // Two facts a row: a line of many modules takes fewer pages.
        const auto pair = [](const QString &l1, const QString &v1, const QString &l2,
                             const QString &v2) {
            return QStringLiteral("<tr><th align=\"left\" width=\"18%\">%1</th><td width=\"32%\">%2</td>"
                                  "<th align=\"left\" width=\"18%\">%3</th><td width=\"32%\">%4</td></tr>\n")
                    .arg(Esc(l1), Esc(v1), Esc(l2), Esc(v2));
        };
        html += pair(R::tr("Hardware id"), HardwareIdText(c.hardwareId), R::tr("Station address"),
                     QString::number(c.address));
        html += pair(R::tr("Baud rate"), ValueTitle(Item::Baud, c.baudCode), R::tr("Parity"),
                     ValueTitle(Item::Parity, c.parityCode));
        html += pair(R::tr("Stop bits"), ValueTitle(Item::StopBits, c.stopBitsCode),
                     R::tr("Reached at"), reached);
    } else {
        html += Row(R::tr("Hardware id"), HardwareIdText(c.hardwareId));
        html += Row(R::tr("Station address"), QString::number(c.address));
        html += Row(R::tr("Baud rate"), ValueTitle(Item::Baud, c.baudCode));
        html += Row(R::tr("Parity"), ValueTitle(Item::Parity, c.parityCode));
        html += Row(R::tr("Stop bits"), ValueTitle(Item::StopBits, c.stopBitsCode));
        html += Row(R::tr("Reached at"), reached);
    }
    html += QStringLiteral("</table>\n");

    // Worked out once, before the table: its `judged` decides on the limit columns, and its lists
    // give both the result cells and the sentences under the table.
    const Verdict v = VerdictOf(data);
    // One tag in the plan is enough for the tag column; without any the column is left out.
    const bool tagged = std::any_of(data.plan.begin(), data.plan.end(),
                                    [](const LineChannel &ch) { return !ch.tag.isEmpty(); });
    html += h.arg(QString::number(level), Esc(R::tr("Channels")));
    html += TableOpen + QStringLiteral("<thead><tr>");
    // The headings have to match the cells of the loop below in number and order. `tagged` and
    // `v.judged` add columns in both places, so a change to one needs the same change in the
    // other.
    QStringList heads { R::tr("Channel") };
    if (tagged)
        heads << R::tr("Tag");
    heads << R::tr("Input type") << R::tr("Offset (°C)") << R::tr("Error output (°C)")
          << R::tr("Reading (°C)");
    if (v.judged)
        heads << R::tr("Low limit (°C)") << R::tr("High limit (°C)") << R::tr("Result");
    for (const QString &head : heads)
        html += QStringLiteral("<th>%1</th>").arg(Esc(head));
    html += QStringLiteral("</tr></thead>\n");
    for (int i = 0; i < Channels; ++i) {
        const ChannelConfig &ch = c.channels[i];
        const auto &reading = data.readings[i];
        html += QStringLiteral("<tr><td align=\"right\">CH%1</td>").arg(i + 1);
        if (tagged)
            html += QStringLiteral("<td>%1</td>").arg(Esc(data.plan[i].tag));
        // The fourth cell takes either escaped text or the red HTML from Failed, so Esc is applied
        // to each text by itself and not to the row as a whole.
        html += QStringLiteral("<td>%1</td><td align=\"right\">%2</td><td align=\"right\">%3</td>"
                               "<td align=\"right\">%4</td>")
                        .arg(Esc(ValueTitle(Item::InputType, ch.inputType)),
                             Esc(DegreesText(ch.offset)), Esc(DegreesText(ch.errorOutput)),
                             reading ? Esc(DegreesText(*reading)) : Failed(R::tr("sensor failed")));
        if (v.judged) {
            const LineChannel &plan = data.plan[i];
            // A failed sensor on a channel with limits is in `failed` and not in `outside`, so it
            // needs its own test to show as a fail. A channel without limits gets a dash, even
            // when its sensor failed.
            const QString result = v.passed.contains(i) ? Passed(R::tr("pass"))
                    : v.outside.contains(i) || (HasLimits(plan) && !reading)
                    ? Failed(R::tr("fail"))
                    : QStringLiteral("—");
            html += QStringLiteral("<td align=\"right\">%1</td><td align=\"right\">%2</td>"
                                   "<td align=\"center\">%3</td>")
                            .arg(Esc(LimitText(plan.low)), Esc(LimitText(plan.high)), result);
        }
        html += QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</table>\n");

    // The entries are finished HTML, from Esc, Passed or Failed, which is why the loop that prints
    // them does not escape.
    QStringList summary;
    if (v.failed.isEmpty())
        summary << Esc(R::tr("Every sensor gave a reading."));
    else
        summary << Failed(v.failed.size() == 1
                                  ? R::tr("Failed sensor: %1.").arg(ChannelList(v.failed))
                                  : R::tr("Failed sensors: %1.").arg(ChannelList(v.failed)));
    if (v.judged) {
        // Tells the two cases without a crossed limit apart. With limits on CH1 to CH3, all within
        // them, the line reads "passed (3 of 3)". If CH2's sensor failed instead, only the plainer
        // sentence with "(2)" appears, not in green, since CH2 was never judged.
        const bool failedWithLimits = std::any_of(v.failed.begin(), v.failed.end(),
                                                  [&](int i) { return HasLimits(data.plan[i]); });
        if (v.outside.isEmpty() && !failedWithLimits)
            summary << Passed(R::tr("Every channel with limits passed (%1 of %1).")
                                      .arg(QString::number(v.passed.size())));
        else if (v.outside.isEmpty())
            summary << Esc(R::tr("Every channel with limits that gave a reading is within them "
                                 "(%1).")
                                   .arg(QString::number(v.passed.size())));
        // The reading can be taken without a test: VerdictOf puts a channel in `outside` only when
        // it has one. The sentence wants the channel number, hence i + 1.
        for (int i : v.outside)
            summary << Failed(AlarmSentence(i + 1, data.plan[i], *data.readings[i]) + u'.');
    }
    for (const QString &line : summary)
        html += QStringLiteral("<p>%1</p>\n").arg(line);
    return html;
}

} // namespace

// The HTML as the file the path's suffix asks for.
Error WriteReportDocument(const QString &html, const QString &title, const QString &path)
{
    // The suffix alone chooses the format, in any case: "Report.PDF" is a PDF. Anything but pdf,
    // html and htm is refused before a file is written.
    const QString suffix = QFileInfo(path).suffix().toLower();
    const bool pdf = suffix == QLatin1String("pdf");
    if (!pdf && suffix != QLatin1String("html") && suffix != QLatin1String("htm"))
        return Error(ErrorKind::BadInput,
                     QCoreApplication::translate("client::Report",
                                                 "%1: a report is written as .pdf, .html or .htm")
                             .arg(path));
    // UTF-8, as the meta tag written by DocumentOpen declares. An HTML report needs neither the
    // PDF module nor a graphical application, so it leaves before those checks.
    if (!pdf)
        return WriteWholeFile(path, html.toUtf8());
    QString why;
    // Null when there is no module to use; `why` then goes into the message.
    const PdfModule *module = LoadPdfModule(&why);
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
    // A failed render returns here, before the path is written to, so a report already there is
    // not replaced by a broken one.
    if (!module->render(html, title, QStringLiteral("tqm2410 " TQM_VERSION), bytes))
        return Error(ErrorKind::WriteFailed,
                     QCoreApplication::translate("client::Report", "%1: no PDF came of the report")
                             .arg(path));
    // Both formats end in WriteWholeFile, so its error is the caller's answer to whether the
    // report was written.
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
    // The same words as ReportTitle, which WriteReport passes on as the document's title; a change
    // belongs in both.
    QString html = DocumentOpen(R::tr("TQM2410 commissioning report"));
    html += CommissioningTable(data);
    html += ModuleSection(data, 2);
    html += SignatureBlock(data);
    html += QStringLiteral("</body></html>\n");
    return html;
}

Error WriteReport(const ReportData &data, const QString &path)
{
    // The HTML is the one source for all formats: the PDF is drawn from the same string that an
    // .html file would hold.
    return WriteReportDocument(ReportHtml(data), ReportTitle(), path);
}

namespace {

// Two decimals, for means and spreads: these are averages of several readings and fall between the
// tenths of a single one.
QString Celsius2(double celsius)
{
    return QString::number(celsius, 'f', 2);
}

QString Signed2(double celsius)
{
    return SignedDegreesText(celsius, 2);
}

// Takes plain headings and escapes them. The thead element marks the row as the table's header,
// which lets a table that runs over several pages repeat it.
QString HeadRow(const QStringList &heads)
{
    QString html = QStringLiteral("<thead><tr>");
    for (const QString &head : heads)
        html += QStringLiteral("<th>%1</th>").arg(Esc(head));
    return html + QStringLiteral("</tr></thead>\n");
}

// Takes HTML, not text: the caller passes plain text through Esc first, or hands over what Passed
// or Failed made. Without an alignment the attribute is left out.
QString Cell(const QString &html, const char *align = nullptr)
{
    return align ? QStringLiteral("<td align=\"%1\">%2</td>").arg(QLatin1String(align), html)
                 : QStringLiteral("<td>%1</td>").arg(html);
}

// The counterpart of ChannelList for channel numbers, as ModuleVerdict and the record use them: 1
// and 5 give "CH1, CH5".
QString ChannelNames(const QList<int> &channels) // 1..20
{
    QStringList names;
    for (int c : channels)
        names << QStringLiteral("CH%1").arg(c);
    return names.join(R::tr(", "));
}

// The span of the work, from the times of checks, calibrations, loop checks and events together.
// Sign-offs are not counted, so a signature given a week later does not stretch it.
QString Dates(const Record &record)
{
    QList<QDateTime> times;
    for (const RecordCheck &c : record.checks)
        times << c.time;
    for (const Calibration &c : record.calibrations)
        times << c.time;
    for (const LoopCheck &l : record.loopChecks)
        times << l.time;
    for (const RecordEvent &e : record.events)
        times << e.time;
    if (times.isEmpty())
        return QStringLiteral("—");
    // Needs at least one time, which the return above sees to: on an empty list both iterators
    // would be the end and could not be read.
    const auto [first, last] = std::minmax_element(times.begin(), times.end());
    const QString a = first->date().toString(Qt::ISODate);
    const QString b = last->date().toString(Qt::ISODate);
    // The dates are compared, not the times: work from 08:00 to 17:00 on one day gives a single
    // date, and work over three days something like "2026-03-02 to 2026-03-04".
    return a == b ? a : R::tr("%1 to %2").arg(a, b);
}

// Only the parts that are filled in, so a missing serial number leaves no gap or stray comma.
// CalibrationSection also compares these texts to name each instrument once.
QString ReferenceText(const ReferenceInstrument &i)
{
    QStringList parts;
    if (!i.name.isEmpty())
        parts << i.name;
    if (!i.serial.isEmpty())
        parts << R::tr("serial number %1").arg(i.serial);
    if (i.certificateDue.isValid())
        parts << R::tr("certificate due %1").arg(i.certificateDue.toString(Qt::ISODate));
    return parts.isEmpty() ? QStringLiteral("—") : parts.join(R::tr(", "));
}

// For a module that answered only. LineVerdictOf leaves `differences` empty when there was no
// answer, and that would read here as a module that matches its plan.
QString PlanSection(const ModuleVerdict &v)
{
    QString html = QStringLiteral("<h3>%1</h3>\n").arg(Esc(R::tr("Plan against the module")));
    if (v.differences.isEmpty())
        return html
                + QStringLiteral("<p>%1</p>\n")
                          .arg(Passed(R::tr("Every planned value is as the module holds it.")));
    html += TableOpen
            + HeadRow({ R::tr("Channel"), R::tr("Item"), R::tr("Planned"), R::tr("Found") });
    // A difference with channel 0 belongs to no single channel and gets a dash. Only the value
    // found is in red; the planned one is what it is held against.
    for (const PlanDifference &d : v.differences)
        html += QStringLiteral("<tr>") + Cell(d.channel ? QStringLiteral("CH%1").arg(d.channel)
                                                         : QStringLiteral("—"),
                                              "right")
                + Cell(Esc(PlanItemTitle(d.item))) + Cell(Esc(PlanValueText(d.item, d.planned)))
                + Cell(Failed(PlanValueText(d.item, d.found))) + QStringLiteral("</tr>\n");
    return html + QStringLiteral("</table>\n");
}

QString CalibrationSection(const Record &record, const LineModule &m)
{
    QString html = QStringLiteral("<h3>%1</h3>\n").arg(Esc(R::tr("Calibration")));
    // The latest calibration of each channel, in channel order; earlier attempts are not shown.
    // The pointers come from the record's own lookup, so the record must stay unchanged while they
    // are in use.
    QList<const Calibration *> latest;
    for (int c = 1; c <= Channels; ++c) {
        if (const Calibration *cal = record.lastCalibration(m.name, c))
            latest << cal;
    }
    if (latest.isEmpty())
        return html + QStringLiteral("<p>%1</p>\n").arg(Esc(R::tr("No channel was calibrated.")));
    html += TableOpen
            + HeadRow({ R::tr("Channel"), R::tr("Tag"), R::tr("Reference (°C)"),
                        R::tr("As found (°C)"), R::tr("Error (°C)"), R::tr("Offset (°C)"),
                        R::tr("As left (°C)"), R::tr("Result") });
    QStringList notes;
    for (const Calibration *c : latest) {
        // One table row for each reference point. A calibration without points gets a single row
        // instead, whose colspan of 5 stands for the columns from reference to as left: 2 + 5 + 1
        // makes the 8 of the heading.
        const int rows = static_cast<int>(c->points.size());
        // Ended before a reading (a failed sensor, no answer): said, and failed.
        if (rows == 0)
            html += QStringLiteral("<tr>") + Cell(QStringLiteral("CH%1").arg(c->channel), "right")
                    + Cell(Esc(c->tag))
                    + QStringLiteral("<td colspan=\"5\">%1</td>").arg(Esc(R::tr("no reading")))
                    + Cell(Failed(R::tr("fail")), "center") + QStringLiteral("</tr>\n");
        for (int i = 0; i < rows; ++i) {
            const CalibrationPoint &p = c->points[i];
            // The channel's own cells on its first point only (no row spans: a row
            // stays whole on its page).
            const bool first = i == 0;
            // With an offset written, the old and new one with an arrow between them; without,
            // just the one the channel had, so an arrow in the table means the module was changed.
            const QString offset = c->written ? R::tr("%1 → %2").arg(DegreesText(c->offsetBefore),
                                                                      DegreesText(c->offsetAfter))
                                              : DegreesText(c->offsetBefore);
            // The as-left reading belongs to the whole calibration, not to a point, so it stands
            // once, on the last row. With a single point, first and last are the same row.
            const bool last = i == rows - 1;
            const QString asLeft = c->asLeftMean && last
                    ? R::tr("%1 ± %2 (error %3)")
                              .arg(Celsius2(*c->asLeftMean), Celsius2(c->asLeftSpread.value_or(0)),
                                   Signed2(c->finalError()))
                    : QStringLiteral("—");
            // The residual is shown only with several points. Channel, tag, offset and result are
            // blank from the second row on, but their cells are still written, to keep the columns
            // in line.
            html += QStringLiteral("<tr>")
                    + Cell(first ? QStringLiteral("CH%1").arg(c->channel) : QString(), "right")
                    + Cell(first ? Esc(c->tag) : QString())
                    + Cell(Esc(QString::number(p.reference, 'f', 1)), "right")
                    + Cell(Esc(R::tr("%1 ± %2").arg(Celsius2(p.asFoundMean),
                                                    Celsius2(p.asFoundSpread))),
                           "right")
                    + Cell(Esc(rows > 1 ? R::tr("%1 (residual %2)")
                                                  .arg(Signed2(p.error()), Signed2(p.residual))
                                        : Signed2(p.error())),
                           "right")
                    + Cell(first ? Esc(offset) : QString(), "right") + Cell(Esc(asLeft), "right")
                    + Cell(first ? (c->passed ? Passed(R::tr("pass")) : Failed(R::tr("fail")))
                                 : QString(),
                           "center")
                    + QStringLiteral("</tr>\n");
        }
        // Added for calibrations without a reading too, so time, operator and tolerance are on
        // paper for a failed attempt as well. The notes are plain text and are escaped when
        // printed.
        notes << R::tr("CH%1: %2, %3; tolerance ± %4 °C, %5 readings per point.")
                         .arg(QString::number(c->channel), ReadableLocalTime(c->time),
                              c->operatorName.isEmpty() ? QStringLiteral("—") : c->operatorName,
                              Celsius2(c->tolerance), QString::number(c->samples));
    }
    html += QStringLiteral("</table>\n");
    for (const QString &note : notes)
        html += QStringLiteral("<p>%1</p>\n").arg(Esc(note));
    // Each instrument once, in the order of first use: twenty channels calibrated against one
    // instrument give one name. Calibrations that differ only in the certificate's date count as
    // two.
    QStringList instruments;
    for (const Calibration *c : latest) {
        const QString text = ReferenceText(c->instrument);
        if (!instruments.contains(text))
            instruments << text;
    }
    html += QStringLiteral("<p>%1</p>\n")
                    .arg(Esc(R::tr("Reference instrument: %1.")
                                     .arg(instruments.join(QStringLiteral("; ")))));
    return html;
}

QString LoopCheckSection(const Record &record, const LineModule &m)
{
    QString html = QStringLiteral("<h3>%1</h3>\n").arg(Esc(R::tr("Loop check")));
    QList<const LoopCheck *> latest;
    for (const LoopCheck &l : record.loopChecks) {
        if (l.module != m.name)
            continue;
        // The latest of each expected channel (or each seen one, where none was expected).
        const int key = l.expected.value_or(l.seen.value_or(0));
        // Compares addresses, not contents: `l` has to be a reference into the record's list,
        // since a copy would never equal the pointer lastLoopCheck returns. Of two checks of CH4
        // only the later one gets into the table.
        if (record.lastLoopCheck(m.name, key) == &l)
            latest << &l;
    }
    if (latest.isEmpty())
        return html + QStringLiteral("<p>%1</p>\n").arg(Esc(R::tr("No channel was loop-checked.")));
    // By the same key as above, the expected channel or else the one seen, so the table follows
    // the channels and not the order in which they were checked.
    std::sort(latest.begin(), latest.end(), [](const LoopCheck *a, const LoopCheck *b) {
        return a->expected.value_or(a->seen.value_or(0)) < b->expected.value_or(b->seen.value_or(0));
    });
    html += TableOpen
            + HeadRow({ R::tr("Expected"), R::tr("Tag"), R::tr("Seen"), R::tr("Change (°C)"),
                        R::tr("Input type as planned"), R::tr("Within its limits"),
                        R::tr("Result"), R::tr("Time") });
    // Three answers: not known gives a dash, which is no failure; "no" is in red. The result is
    // HTML and goes into a cell as it is.
    const auto yesNo = [](const std::optional<bool> &b) {
        return !b ? QStringLiteral("—") : *b ? Esc(R::tr("yes")) : Failed(R::tr("no"));
    };
    for (const LoopCheck *l : latest) {
        // The tag is that of the expected channel, even when another one moved. The number starts
        // at 1, hence the - 1; a check without an expected channel has no tag to show.
        const QString tag = l->expected ? m.channels[*l->expected - 1].tag : QString();
        // The seen channel is red when it is not the expected one: CH4 expected and CH5 seen
        // points to swapped wires. No channel seen is a red "none", and its change is a dash
        // because there is none to give.
        html += QStringLiteral("<tr>")
                + Cell(l->expected ? QStringLiteral("CH%1").arg(*l->expected) : QStringLiteral("—"),
                       "right")
                + Cell(Esc(tag))
                + Cell(l->seen ? (l->expected && l->seen != l->expected
                                          ? Failed(QStringLiteral("CH%1").arg(*l->seen))
                                          : QStringLiteral("CH%1").arg(*l->seen))
                               : Failed(R::tr("none")),
                       "right")
                + Cell(l->seen ? Esc(QString::number(l->change, 'f', 1)) : QStringLiteral("—"),
                       "right")
                + Cell(yesNo(l->typeAsPlanned), "center") + Cell(yesNo(l->withinRange), "center")
                + Cell(l->passed ? Passed(R::tr("pass")) : Failed(R::tr("fail")), "center")
                + Cell(Esc(ReadableLocalTime(l->time))) + QStringLiteral("</tr>\n");
    }
    return html + QStringLiteral("</table>\n");
}

QString EventSection(const Record &record)
{
    QString html = QStringLiteral("<h2>%1</h2>\n").arg(Esc(R::tr("Events")));
    if (record.events.isEmpty())
        return html + QStringLiteral("<p>%1</p>\n").arg(Esc(R::tr("No events were recorded.")));
    html += TableOpen + HeadRow({ R::tr("Time"), R::tr("Module"), R::tr("Event") });
    // In the record's own order, for the whole line. An event that names no module has a dash
    // there.
    for (const RecordEvent &e : record.events)
        html += QStringLiteral("<tr>") + Cell(Esc(ReadableLocalTime(e.time)))
                + Cell(Esc(e.module.isEmpty() ? QStringLiteral("—") : e.module))
                + Cell(Esc(EventText(e))) + QStringLiteral("</tr>\n");
    return html + QStringLiteral("</table>\n");
}

// The record's sign-offs come first, if it has any. The empty signature block follows in either
// case, so the printed report can still be signed by hand; from `head` it takes the operator's
// name.
QString SignOffSection(const Record &record, const ReportData &head)
{
    QString html;
    if (!record.signOffs.isEmpty()) {
        html += QStringLiteral("<h2>%1</h2>\n").arg(Esc(R::tr("Signed off")));
        html += TableOpen + HeadRow({ R::tr("Name"), R::tr("Role"), R::tr("Date and time") });
        for (const SignOff &s : record.signOffs)
            html += QStringLiteral("<tr>") + Cell(Esc(s.name)) + Cell(Esc(s.role))
                    + Cell(Esc(ReadableLocalTime(s.time))) + QStringLiteral("</tr>\n");
        html += QStringLiteral("</table>\n");
    }
    return html + SignatureBlock(head);
}

// "2 of 3" for what the record holds against what the plan asks; the channels
// that lack it in red.
QString AskedCell(const QList<int> &done, const QList<int> &missing, const QList<int> &failed)
{
    // Nothing done and nothing asked for gives a dash, which is not a failure. Otherwise the parts
    // follow one another, as in "CH1, CH2 failed: CH3 missing: CH4", the last two in red.
    if (done.isEmpty() && missing.isEmpty() && failed.isEmpty())
        return QStringLiteral("—");
    QString text = ChannelNames(done);
    if (!failed.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral(" "))
                + Failed(R::tr("failed: %1").arg(ChannelNames(failed)));
    if (!missing.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral(" "))
                + Failed(R::tr("missing: %1").arg(ChannelNames(missing)));
    return text.isEmpty() ? QStringLiteral("—") : text;
}

} // namespace

// Plain text without a full stop, so a caller can add its own ending and must escape it. Empty
// when the reading is within the limits.
QString AlarmSentence(int channel, const LineChannel &plan, qint16 tenths)
{
    // The same AlarmOf as in VerdictOf, so the sentence and the verdict on a channel can't
    // disagree for the same reading.
    const Alarm alarm = AlarmOf(plan, tenths);
    if (alarm == Alarm::Low)
        return R::tr("CH%1 below its low limit (%2 °C, limit %3 °C)")
                .arg(QString::number(channel), DegreesText(tenths), LimitText(plan.low));
    if (alarm == Alarm::High)
        return R::tr("CH%1 above its high limit (%2 °C, limit %3 °C)")
                .arg(QString::number(channel), DegreesText(tenths), LimitText(plan.high));
    return {};
}

// `answered` has to be tested by itself: a module that did not answer has no differences, failed
// sensors or crossed limits, and would otherwise pass. A failed sensor counts even on a channel
// without limits.
bool ModuleVerdict::passed() const
{
    return answered && differences.isEmpty() && failed.isEmpty() && outside.isEmpty()
            && notCalibrated.isEmpty() && notLoopChecked.isEmpty() && calibrationFailed.isEmpty()
            && loopCheckFailed.isEmpty();
}

// Joins two sources: what the module gave now (differences, sensors, limits) and what the record
// holds of it (calibrations, loop checks), looked up by the planned name. All channel lists in the
// result count from 1.
ModuleVerdict LineVerdictOf(const LineReportData &data, const LineReportModule &m)
{
    ModuleVerdict v;
    // `m.module` is a position in the line's list of modules and has to be a valid one: at() does
    // not return a default for a wrong index.
    const LineModule &planned = data.line.modules.at(m.module);
    v.answered = m.error.ok();
    if (v.answered) {
        // The verdict counts what WithoutCalibratedOffsets leaves of the comparison, so the record
        // has a say in which differences remain.
        v.differences = WithoutCalibratedOffsets(ComparePlan(data.line.link, planned, m.data.config),
                                                 data.record, planned.name, m.data.config);
        // Positions 0..19 become channel numbers 1..20 here; the lists must not be copied over as
        // they are.
        const Verdict live = VerdictOf(m.data);
        for (int i : live.failed)
            v.failed << i + 1;
        for (int i : live.outside)
            v.outside << i + 1;
    }
    // Done for a module without an answer too, since the record does not depend on it being
    // reached now.
    for (int c = 1; c <= Channels; ++c) {
        const LineChannel &plan = planned.channels[c - 1];
        // The latest calibration decides: a failure after a pass counts as failed. It counts
        // whether or not the plan asked for it. Without one, the channel is missing only if the
        // plan asks; otherwise it is in none of the lists. Loop checks below follow the same rule.
        if (const Calibration *cal = data.record.lastCalibration(planned.name, c))
            (cal->passed ? v.calibrated : v.calibrationFailed) << c;
        else if (plan.calibrate)
            v.notCalibrated << c;
        if (const LoopCheck *l = data.record.lastLoopCheck(planned.name, c))
            (l->passed ? v.loopChecked : v.loopCheckFailed) << c;
        else if (plan.loopCheck)
            v.notLoopChecked << c;
    }
    return v;
}

QString LineReportHtml(const LineReportData &data)
{
    const QString title = LineReportTitle();
    QString html = DocumentOpen(title);
    ReportData head;
    head.time = data.time;
    // What is given for this report goes before what the line's own data says; the same holds for
    // location and operator. The result is used both on the cover and in the signature block.
    head.project = data.project.isEmpty() ? data.line.project : data.project;
    head.location = data.location.isEmpty() ? data.line.location : data.location;
    head.operatorName = data.operatorName.isEmpty() ? data.line.operatorName : data.operatorName;
    head.toolVersion = data.toolVersion;

    // The cover.
    html += QStringLiteral("<h2>%1</h2>\n").arg(Esc(R::tr("Commissioning")));
    html += TableOpen;
    html += Row(R::tr("Project"), head.project);
    html += Row(R::tr("Line"), data.line.name);
    html += Row(R::tr("Location"), head.location);
    html += Row(R::tr("Operator"), head.operatorName);
    // The days of the work, taken from the record, as against the day this report was made in the
    // row below.
    html += Row(R::tr("Commissioned"), Dates(data.record));
    html += Row(R::tr("Report made"), ReadableLocalTime(data.time));
    html += Row(R::tr("Connection"), FormatWords(data.line.link));
    html += Row(R::tr("Tool version"),
                data.toolVersion.isEmpty() ? QStringLiteral(TQM_VERSION) : data.toolVersion);
    html += QStringLiteral("</table>\n");

    html += QStringLiteral("<h2>%1</h2>\n").arg(Esc(R::tr("Line summary")));
    html += TableOpen + QStringLiteral("<thead><tr>");
    // Widths in percent, adding up to 100. Each entry stands for one cell of the rows below, in
    // the same order, so a new column needs a heading, a cell and room taken from the others.
    const std::pair<QString, int> heads[] = {
        { R::tr("Module"), 10 },        { R::tr("Station"), 8 },     { R::tr("Hardware id"), 10 },
        { R::tr("As planned"), 10 },    { R::tr("Calibrated"), 13 }, { R::tr("Loop-checked"), 13 },
        { R::tr("Failed sensors"), 12 }, { R::tr("Outside the limits"), 14 }, { R::tr("Result"), 10 },
    };
    // In "%1%" the second sign is the percent sign itself: 10 gives width="10%".
    for (const auto &[head, width] : heads)
        html += QStringLiteral("<th width=\"%1%\">%2</th>").arg(QString::number(width), Esc(head));
    html += QStringLiteral("</tr></thead>\n");
    int passed = 0;
    // In step with data.modules, one verdict for each, so the sections below can use verdicts[k]
    // without comparing again.
    QList<ModuleVerdict> verdicts;
    for (const LineReportModule &m : data.modules) {
        const LineModule &planned = data.line.modules.at(m.module);
        const ModuleVerdict v = LineVerdictOf(data, m);
        verdicts << v;
        passed += v.passed() ? 1 : 0;
        html += QStringLiteral("<tr>") + Cell(Esc(planned.name))
                + Cell(QString::number(planned.address), "right");
        // Both branches write two cells, hardware id and "As planned". Without an answer the id is
        // the planned one, if the plan has it; with one it is the id the module gave.
        if (!v.answered) {
            html += Cell(planned.hardwareId
                                 ? Esc(FormatValue(Item::HardwareId, *planned.hardwareId))
                                 : QStringLiteral("—"))
                    + Cell(Failed(R::tr("no answer")));
        } else {
            html += Cell(Esc(FormatValue(Item::HardwareId, m.data.config.hardwareId)))
                    + Cell(v.differences.isEmpty()
                                   ? Esc(R::tr("yes"))
                                   : Failed(R::tr("no (%1)")
                                                    .arg(QString::number(v.differences.size()))));
        }
        // The same for both cases. A module without an answer has dashes for sensors and limits,
        // as neither was read, and fails all the same.
        html += Cell(AskedCell(v.calibrated, v.notCalibrated, v.calibrationFailed))
                + Cell(AskedCell(v.loopChecked, v.notLoopChecked, v.loopCheckFailed))
                + Cell(v.failed.isEmpty() ? QStringLiteral("—") : Failed(ChannelNames(v.failed)))
                + Cell(v.outside.isEmpty() ? QStringLiteral("—") : Failed(ChannelNames(v.outside)))
                + Cell(v.passed() ? Passed(R::tr("pass")) : Failed(R::tr("fail")), "center")
                + QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</table>\n");
    const QString verdict
            = R::tr("%1 of %2 modules passed.")
                      .arg(QString::number(passed), QString::number(data.modules.size()));
    // One module short of the total turns the whole sentence red.
    html += QStringLiteral("<p>%1</p>\n")
                    .arg(passed == data.modules.size() ? Passed(verdict) : Failed(verdict));

    // A section for each module, in the order of the summary table.
    for (int k = 0; k < data.modules.size(); ++k) {
        const LineReportModule &m = data.modules[k];
        const LineModule &planned = data.line.modules.at(m.module);
        // The location in the heading: a line under it could be left alone at a page's foot.
        const QString heading
                = R::tr("%1, station %2").arg(planned.name, QString::number(planned.address));
        html += QStringLiteral("<h2>%1</h2>\n")
                        .arg(Esc(planned.location.isEmpty()
                                         ? heading
                                         : R::tr("%1 (%2)").arg(heading, planned.location)));
        // Without an answer there is no configuration or reading to print, so the error takes the
        // place of those two sections. Calibration and loop check come from the record and follow
        // either way.
        if (!m.error.ok()) {
            html += QStringLiteral("<p>%1</p>\n").arg(Failed(m.error.message()));
        } else {
            html += PlanSection(verdicts[k]);
            // Level 3 puts it under the module's heading, in the compact form with two facts a
            // row.
            html += ModuleSection(m.data, 3, true);
        }
        html += CalibrationSection(data.record, planned);
        html += LoopCheckSection(data.record, planned);
    }
    html += EventSection(data.record);
    html += SignOffSection(data.record, head);
    html += QStringLiteral("</body></html>\n");
    return html;
}

Error WriteLineReport(const LineReportData &data, const QString &path)
{
    // The same route to the file as a single module's report, with the same rules for the suffix
    // and the same errors.
    return WriteReportDocument(LineReportHtml(data), LineReportTitle(), path);
}

} // namespace client
