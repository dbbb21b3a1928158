/*
 * Paints a picture stretched over the whole widget and turns left-button releases inside it into
 * guarded OnClick calls.
 */
#include "timage.h"

#include "dialogs.h"

#include <QMouseEvent>
#include <QPainter>
#include <utility>

TImage::TImage(QWidget *parent)
    : QWidget(parent)
{ }

void TImage::setPicture(const QImage &picture)
{
    m_picture = picture;
    update();
}

const QImage &TImage::picture() const
{
    return m_picture;
}

void TImage::userClick()
{
    // A hidden image, or one on a hidden panel, takes no clicks.
    if (isVisibleTo(window()) && isEnabled() && OnClick)
        runGuarded(OnClick);
}

void TImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawImage(rect(), m_picture);
}

void TImage::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt sends press, release, double-click, release: the first release has already clicked, so
    // the flag keeps the last from clicking again.
    m_releaseEndsDoubleClick = event->button() == Qt::LeftButton;
}

void TImage::mouseReleaseEvent(QMouseEvent *event)
{
    if (std::exchange(m_releaseEndsDoubleClick, false))
        return;
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        userClick();
}
