#include "ui/GroupFrame.h"

#include <QStyleOptionGroupBox>
#include <QStylePainter>

GroupFrame::GroupFrame(QWidget *parent)
    : QGroupBox(parent)
{
}

void GroupFrame::setHighlightCaption(bool on)
{
    m_highlight = on;
    update();
}

void GroupFrame::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    if (m_highlight) {
        // Only the caption: a palette on the whole box would recolour the
        // children's texts as well.
        const QColor colour = palette().color(QPalette::Highlight);
        option.textColor = colour;
        option.palette.setColor(QPalette::WindowText, colour);
    }
    painter.drawComplexControl(QStyle::CC_GroupBox, option);
}
