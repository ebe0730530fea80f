#include "Report.h"

#include "Items.h"
#include "Texts.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>

namespace client {

namespace {

QString Esc(const QString &text)
{
    return text.toHtmlEscaped();
}

QString Row(const QString &label, const QString &value)
{
    return QStringLiteral("<tr><th align=\"left\">%1</th><td>%2</td></tr>\n")
            .arg(Esc(label), Esc(value));
}

QString InputTypeText(quint16 code)
{
    switch (code) {
    case 0:
        return QStringLiteral("PT100");
    case 1:
        return QStringLiteral("PT1000");
    default:
        return QCoreApplication::translate("client::Report", "code %1").arg(code);
    }
}

Error FileError(const QString &path, const QString &why)
{
    return Error(
            ErrorKind::BadInput,
            QCoreApplication::translate("client::Report", "cannot write %1: %2").arg(path, why));
}

} // namespace

QString ReportHtml(const ReportData &data)
{
    const ModuleConfig &c = data.config;
    const QString id
            = QStringLiteral("%1 (0x%2)")
                      .arg(c.hardwareId)
                      .arg(QString::number(c.hardwareId, 16).toUpper().rightJustified(4, u'0'));
    QString html;
    html += QStringLiteral("<html><head><meta charset=\"utf-8\"><title>%1</title>"
                           "<style>table { border-collapse: collapse; } "
                           "td, th { padding: 2px 8px; } "
                           ".failed { color: #b00000; font-weight: bold; }</style>"
                           "</head><body>\n")
                    .arg(Esc(QCoreApplication::translate("client::Report",
                                                         "TQM2410 commissioning report")));
    html += QStringLiteral("<h1>%1</h1>\n")
                    .arg(Esc(QCoreApplication::translate("client::Report",
                                                         "TQM2410 commissioning report")));

    html += QStringLiteral("<h2>%1</h2>\n<table>\n")
                    .arg(Esc(QCoreApplication::translate("client::Report", "Module")));
    html += Row(QCoreApplication::translate("client::Report", "Hardware id"), id);
    html += Row(QCoreApplication::translate("client::Report", "Station address"),
                QString::number(c.address));
    html += Row(QCoreApplication::translate("client::Report", "Baud rate"),
                FormatValue(Item::Baud, c.baudCode));
    html += Row(QCoreApplication::translate("client::Report", "Parity"),
                FormatValue(Item::Parity, c.parityCode));
    html += Row(QCoreApplication::translate("client::Report", "Stop bits"),
                FormatValue(Item::StopBits, c.stopBitsCode));
    html += Row(QCoreApplication::translate("client::Report", "Reached at"),
                QCoreApplication::translate("client::Report", "%1, %2 bit/s %3, station %4")
                        .arg(data.line.port)
                        .arg(data.line.baud)
                        .arg(FormatText(data.line))
                        .arg(data.line.address));
    html += QStringLiteral("</table>\n");

    html += QStringLiteral("<h2>%1</h2>\n")
                    .arg(Esc(QCoreApplication::translate("client::Report", "Channels")));
    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">\n<tr>");
    for (const QString &head : { QCoreApplication::translate("client::Report", "Channel"),
                                 QCoreApplication::translate("client::Report", "Input type"),
                                 QCoreApplication::translate("client::Report", "Offset (°C)"),
                                 QCoreApplication::translate("client::Report", "Error output (°C)"),
                                 QCoreApplication::translate("client::Report", "Reading (°C)") })
        html += QStringLiteral("<th>%1</th>").arg(Esc(head));
    html += QStringLiteral("</tr>\n");
    int failed = 0;
    for (int i = 0; i < Channels; ++i) {
        const ChannelConfig &ch = c.channels[i];
        const auto &reading = data.readings[i];
        if (!reading)
            ++failed;
        const QString readingCell = reading
                ? Esc(DegreesText(*reading))
                : QStringLiteral("<span class=\"failed\">%1</span>")
                          .arg(Esc(QCoreApplication::translate("client::Report", "sensor failed")));
        html += QStringLiteral("<tr><td align=\"right\">CH%1</td><td>%2</td><td align=\"right\">%3"
                               "</td><td align=\"right\">%4</td><td align=\"right\">%5</td></tr>\n")
                        .arg(i + 1)
                        .arg(Esc(InputTypeText(ch.inputType)), Esc(DegreesText(ch.offset)),
                             Esc(DegreesText(ch.errorOutput)), readingCell);
    }
    html += QStringLiteral("</table>\n");
    if (failed > 0)
        html += QStringLiteral("<p class=\"failed\">%1</p>\n")
                        .arg(Esc(QCoreApplication::translate(
                                "client::Report", "%n sensor(s) failed.", nullptr, failed)));

    html += QStringLiteral("<h2>%1</h2>\n<table>\n")
                    .arg(Esc(QCoreApplication::translate("client::Report", "Commissioning")));
    html += Row(QCoreApplication::translate("client::Report", "Time"), LocalIsoTime(data.time));
    html += Row(QCoreApplication::translate("client::Report", "Operator"), data.operatorName);
    html += Row(QCoreApplication::translate("client::Report", "Tool version"),
                data.toolVersion.isEmpty() ? QStringLiteral(TQM_VERSION) : data.toolVersion);
    html += QStringLiteral("</table>\n");
    html += QStringLiteral("<p>%1</p>\n")
                    .arg(Esc(QCoreApplication::translate("client::Report", "Signature:")));
    html += QStringLiteral("</body></html>\n");
    return html;
}

Error WriteReport(const ReportData &data, const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    const bool pdf = suffix == QLatin1String("pdf");
    if (!pdf && suffix != QLatin1String("html") && suffix != QLatin1String("htm"))
        return Error(ErrorKind::BadInput,
                     QCoreApplication::translate("client::Report",
                                                 "%1: a report is written as .pdf, .html or .htm")
                             .arg(path));
    // Text layout needs fonts, which only a GUI application has (the offscreen
    // platform will do).
    if (pdf && !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return Error(ErrorKind::BadInput,
                     QCoreApplication::translate("client::Report",
                                                 "%1: a PDF needs a graphical application")
                             .arg(path));

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return FileError(path, file.errorString());
    const QString html = ReportHtml(data);
    if (pdf) {
        QTextDocument doc;
        doc.setHtml(html);
        QPdfWriter writer(&file);
        writer.setTitle(
                QCoreApplication::translate("client::Report", "TQM2410 commissioning report"));
        writer.setCreator(QStringLiteral("tqm2410 " TQM_VERSION));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
        doc.print(&writer); // ends the PDF: its painter is done at return
    } else {
        file.write(html.toUtf8());
    }
    if (!file.commit())
        return FileError(path, file.errorString());
    return {};
}

} // namespace client
