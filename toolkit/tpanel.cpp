#include "tpanel.h"

#include <QPainter>

TPanel::TPanel(Bevel bevel, QWidget *parent)
    : QFrame(parent)
    , m_bevel(bevel)
{
    // Children are placed over the whole panel, bevels included.
    setFrameStyle(QFrame::NoFrame);
    setAutoFillBackground(true);
}

namespace {

// One pixel wide: lit on the top and left edges, shaded on the bottom and right ones.
void drawBevel(QPainter &painter, const QRect &rect, const QColor &lit, const QColor &shaded)
{
    painter.setPen(lit);
    painter.drawLine(rect.topLeft(), rect.topRight());
    painter.drawLine(rect.topLeft(), rect.bottomLeft());
    painter.setPen(shaded);
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    painter.drawLine(rect.topRight(), rect.bottomRight());
}

} // namespace

void TPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor light = palette().color(QPalette::Light);
    const QColor dark = palette().color(QPalette::Dark);
    drawBevel(painter, rect(), light, dark);
    if (m_bevel == Bevel::RaisedAndLowered)
        drawBevel(painter, rect().adjusted(1, 1, -1, -1), dark, light);
}
