/*
 * Draws the picture with vector calls at whatever size is asked, and builds the icon by drawing it
 * afresh at five sizes instead of scaling one bitmap.
 */
#include "ui/AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

// A thermometer on a blue tile: the module measures temperatures.
QImage tqmAppIconImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Everything below is laid out on a 32 by 32 grid: at size 16 the scale is 0.5, so the 30-unit
    // tile covers 15 pixels.
    p.scale(size / 32.0, size / 32.0);

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 64, 160));
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);

    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(13, 4, 6, 19), 3, 3);
    p.drawEllipse(QPointF(16, 24), 5.5, 5.5);

    p.setBrush(QColor(220, 30, 30));
    p.drawRect(QRectF(14.5, 11, 3, 12));
    p.drawEllipse(QPointF(16, 24), 3.8, 3.8);

    p.setPen(QPen(Qt::white, 1.2));
    for (int y = 7; y <= 19; y += 4)
        p.drawLine(QPointF(21, y), QPointF(24, y));
    p.end();
    return image;
}

QIcon tqmAppIcon()
{
    QIcon icon;
    for (int size : { 16, 24, 32, 48, 64 })
        icon.addPixmap(QPixmap::fromImage(tqmAppIconImage(size)));
    return icon;
}
