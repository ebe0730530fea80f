// Implements windows/shared/TrendExport.h: A trend chart as an image that stands alone.
#include "windows/shared/TrendExport.h"

#include "client/base/SafeFile.h"
#include "client/base/Texts.h"
#include "windows/shared/TrendView.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {

// Turns a chart on screen into a picture that can be read on its own, and stores it as PNG. The
// overload of TrendImage for a recording derives title and legend from the view and hands them to
// the general one, which grabs the widget and paints title, chart and legend onto a white image.
// AskExportTrendPng obtains a path, has the image made and passes both to ExportTrendPng, which
// reports a failure of SaveTrendPng through the dialogs.
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(TrendView)
};

constexpr int Margin = 12;
constexpr int LegendColumns = 10;

} // namespace

QStringList TrendTitle(const client::RecordingInfo &info, qint64 t0, qint64 t1)
{
    QStringList module { QStringLiteral("TQM2410") };
    if (info.station)
        module << Texts::tr("站地址 %1").arg(*info.station);
    // Decimal first, then hex padded to four digits: 171 reads "171 (0x00AB)".
    if (info.hardwareId)
        module << Texts::tr("硬件编号 %1 (0x%2)")
                          .arg(QString::number(*info.hardwareId),
                               QString::number(*info.hardwareId, 16)
                                       .toUpper()
                                       .rightJustified(4, QLatin1Char('0')));
    if (!info.port.isEmpty())
        module << info.port;
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(t0);
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(t1);
    // The end's date only when it is another day.
    const QString end = from.date() == to.date() ? to.toString(QStringLiteral("HH:mm:ss"))
                    + client::ReadableLocalTime(to).mid(19) // " UTC+01:00"
                                                 : client::ReadableLocalTime(to);
    // The start is cut to its first 19 characters, date and time, so that the UTC offset stands
    // once, after the end.
    return { module.join(QStringLiteral(" – ")),
             Texts::tr("%1 至 %2，温度 °C").arg(client::ReadableLocalTime(from).left(19), end) };
}

QImage TrendImage(TrendView &view, const client::RecordingInfo &info)
{
    QList<TrendLegendEntry> legend;
    for (int c = 0; c < client::Channels; ++c)
        if (view.channelShown(c))
            legend.append({ TrendView::channelColour(c), QStringLiteral("CH%1").arg(c + 1) });
    return TrendImage(view, TrendTitle(info, view.rangeStart(), view.rangeEnd()), legend,
                      LegendColumns);
}

QImage TrendImage(TrendView &view, const QStringList &title,
                  const QList<TrendLegendEntry> &legend, int columns)
{
    // The row and cell sums below divide by columns, so zero must not get through.
    columns = std::max(1, columns);
    const QPixmap chart = view.grab();
    const qreal ratio = chart.devicePixelRatio();
    // The layout counts in logical pixels: at a ratio of 2, a grab of 1600 x 800 device pixels is
    // laid out as 800 x 400.
    const QSize chartSize = chart.deviceIndependentSize().toSize();

    QFont titleFont = view.font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    const QFont font = view.font();
    const QFontMetrics titleMetrics(titleFont), metrics(font);
    const int titleHeight = titleMetrics.height() + metrics.height() + Margin;

    // Rounds up: 21 entries in 10 columns take (21 + 9) / 10 = 3 rows. No entries give 0 rows, and
    // then no margin either.
    const int legendRows = (int(legend.size()) + columns - 1) / columns;
    const int rowHeight = metrics.height() + 6;
    const int legendHeight = legendRows * rowHeight + (legendRows ? Margin : 0);
    const int swatch = metrics.horizontalAdvance(QLatin1Char('M')) * 2;

    // A narrow chart does not cut the title short nor the legend's names: the
    // image is as wide as they need, the chart in its middle.
    int widest = 0;
    for (const TrendLegendEntry &e : legend)
        widest = std::max(widest, metrics.horizontalAdvance(e.name));
    // value() yields an empty string for a title line that is not there. A row needs no more cells
    // than there are entries: 3 entries in 10 columns ask for 3.
    const int width = std::max({ chartSize.width(), titleMetrics.horizontalAdvance(title.value(0)),
                                 metrics.horizontalAdvance(title.value(1)),
                                 int(std::min<qsizetype>(columns, legend.size()))
                                         * (swatch + 12 + widest) });
    const QSize size(width + 2 * Margin,
                     Margin + titleHeight + chartSize.height() + legendHeight + Margin);
    // Allocated in device pixels; with the ratio set, the painter takes logical coordinates and
    // the grabbed chart keeps its full resolution.
    QImage image(size * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::black);
    int y = Margin;
    p.setFont(titleFont);
    p.drawText(QRect(Margin, y, width, titleMetrics.height()), Qt::AlignLeft, title.value(0));
    y += titleMetrics.height();
    p.setFont(font);
    p.drawText(QRect(Margin, y, width, metrics.height()), Qt::AlignLeft, title.value(1));
    y += metrics.height() + Margin;
    p.drawPixmap(Margin + (width - chartSize.width()) / 2, y, chart);
    y += chartSize.height() + Margin;

    // The width above has room for a row of cells at their least size, so a row ends within the
    // image whichever of the two is chosen.
    const int cell = std::max(width / columns, swatch + 12 + widest);
    for (int i = 0; i < legend.size(); ++i) {
        const int x = Margin + (i % columns) * cell;
        const int top = y + (i / columns) * rowHeight;
        const int mid = top + rowHeight / 2;
        p.setPen(QPen(QBrush(legend[i].colour), 3, legend[i].style));
        p.drawLine(x, mid, x + swatch, mid);
        p.setPen(Qt::black);
        p.drawText(QRect(x + swatch + 4, top, cell - swatch - 4, rowHeight), Qt::AlignVCenter,
                   metrics.elidedText(legend[i].name, Qt::ElideRight, cell - swatch - 8));
    }
    return image;
}

client::Error SaveTrendPng(const QImage &image, const QString &path)
{
    // Encoded in memory first: if that fails, the file at path has not been touched.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return client::Error(client::ErrorKind::WriteFailed, path);
    return client::WriteWholeFile(path, png);
}

bool ExportTrendPng(QWidget *window, const Dialogs &dialogs, const QImage &image,
                    const QString &path)
{
    const client::Error saved = SaveTrendPng(image, path);
    // Without a tell dialog the failure shows in the return value alone.
    if (!saved.ok() && dialogs.tell)
        dialogs.tell(window, Texts::tr("无法保存图像：%1").arg(saved.message()),
                     QMessageBox::Warning);
    return saved.ok();
}

bool AskExportTrendPng(QWidget *window, const Dialogs &dialogs, const QString &name,
                       const std::function<QImage()> &image)
{
    if (!dialogs.saveFile)
        return false;
    const QString path
            = dialogs.saveFile(window, Texts::tr("导出图像"), Texts::tr("PNG 图像 (*.png)"), name);
    // The order matters: image() runs after a path was chosen, so a cancelled dialog renders
    // nothing, and the picture shows the chart as it is once the dialog has closed.
    return !path.isEmpty() && ExportTrendPng(window, dialogs, image(), path);
}
