#include "ttrackbar.h"

#include "dialogs.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>
#include <algorithm>
#include <cmath>

// The stored Position is the bar's truth. QSlider's own value is only what is
// painted: it follows Position when the thumb's pixel changes, so a bar moved
// every millisecond repaints a few times a second. QSlider's own input handling
// is never used, so it cannot fire OnChange or move the value behind our back.
// The tick marks, a line per pixel, are drawn once into a picture and reused.

TTrackBar::TTrackBar(QWidget *parent)
    : QSlider(Qt::Horizontal, parent)
{
    setTickPosition(QSlider::TicksBelow);
    setRange(0, 0);
    setFocusPolicy(Qt::StrongFocus);
}

int TTrackBar::Min() const
{
    return 0;
}

int TTrackBar::Max() const
{
    return m_max;
}

int TTrackBar::Position() const
{
    return m_position;
}

void TTrackBar::setMax(int value)
{
    if (value < Min())
        return;
    m_max = value;
    setRange(Min(), m_max);
    updateTicks();
    if (m_position > m_max) {
        store(m_max);
        if (OnChange)
            OnChange();
        return;
    }
    syncThumb();
}

void TTrackBar::setPosition(int value)
{
    const int clamped = std::clamp(value, Min(), m_max);
    if (clamped == m_position)
        return;
    store(clamped);
    // Called directly: the program's handlers catch failures around the setters.
    if (OnChange)
        OnChange();
}

void TTrackBar::userMove(int value)
{
    store(std::clamp(value, Min(), m_max));
    if (OnChange)
        runGuarded(OnChange);
}

void TTrackBar::keyPressEvent(QKeyEvent *event)
{
    // Steps start from the exact stored position, not the painted one.
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        step(-1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        step(1);
        break;
    case Qt::Key_PageUp:
        step(-2);
        break;
    case Qt::Key_PageDown:
        step(2);
        break;
    case Qt::Key_Home:
        userMove(Min());
        break;
    case Qt::Key_End:
        userMove(m_max);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void TTrackBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const int x = event->position().toPoint().x();
    const QRect thumb = thumbRect();
    m_pressed = true;
    if (thumb.contains(event->position().toPoint())) {
        m_dragging = true;
        m_dragOffset = x - thumb.x();
        return;
    }
    // A click on the channel puts the thumb's centre there; a drag may follow.
    m_dragging = false;
    m_dragOffset = thumb.width() / 2;
    userMove(valueAtPixel(x - m_dragOffset));
}

void TTrackBar::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    m_dragging = true;
    const int value = valueAtPixel(event->position().toPoint().x() - m_dragOffset);
    // Each step of the drag is one notification.
    if (value != m_position)
        userMove(value);
}

void TTrackBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    // The end of a drag is a notification of its own; a plain click on the
    // channel was one already.
    if (m_dragging) {
        m_dragging = false;
        userMove(m_position);
    }
}

void TTrackBar::wheelEvent(QWheelEvent *event)
{
    // A wheel notch steps like an arrow key.
    const int notches = event->angleDelta().y() / QWheelEvent::DefaultDeltasPerStep;
    for (int i = 0; i < std::abs(notches); ++i)
        step(notches > 0 ? -1 : 1);
    event->accept();
}

void TTrackBar::paintEvent(QPaintEvent *)
{
    // QSlider's painting in its order (groove, tick marks, handle), with the tick
    // marks taken from the picture: the style draws them line by line.
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_SliderGroove;
    if (!m_waveform.empty())
        paintWaveform(painter, option);
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
    if (tickPosition() != NoTicks)
        painter.drawPixmap(0, 0, tickMarks(option));
    option.subControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
    m_paintedThumb
        = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

namespace {

// A peak's height on a scale of decibels over the bottom 48 dB: a bar a few
// pixels high shows a quiet voice as well as a loud one.
float loudness(float peak)
{
    constexpr float rangeDb = 48;
    if (peak <= 0)
        return 0;
    return std::clamp((20 * std::log10(std::min(peak, 1.0f)) + rangeDb) / rangeDb, 0.0f, 1.0f);
}

} // namespace

void TTrackBar::setWaveform(std::vector<float> peaks)
{
    if (peaks == m_waveform)
        return;
    m_waveform = std::move(peaks);
    update();
}

int TTrackBar::waveformColumns() const
{
    return thumbSpan() + 1;
}

void TTrackBar::paintWaveform(QPainter &painter, const QStyleOptionSlider &option)
{
    // Centred on the groove, reaching up to the bar's top and as far down, in a
    // shade of what lies behind the bar, so the groove and the thumb drawn
    // over it stay clear.
    const QRect groove
        = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect thumb
        = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const int columns = std::min(int(m_waveform.size()), waveformColumns());
    const int centre = groove.center().y();
    const int reach = std::max(thumb.height() / 2, centre - 1);
    const int left = m_spanStart + thumb.width() / 2;
    const QColor shade(0, 0, 0, 120);
    for (int column = 0; column < columns; ++column) {
        const int half = int(loudness(m_waveform[size_t(column)]) * float(reach) + 0.5f);
        if (half > 0)
            painter.fillRect(left + column, centre - half, 1, 2 * half, shade);
    }
}

void TTrackBar::sliderChange(SliderChange change)
{
    if (change != SliderValueChange || m_paintedThumb.isNull()) {
        QSlider::sliderChange(change);
        return;
    }
    // A moved thumb changes the strip from its old to its new place (the groove
    // is filled up to the thumb), not the whole bar and the panel behind it.
    const QRect strip = m_paintedThumb.united(thumbRect());
    update(strip.left() - 1, 0, strip.width() + 2, height());
}

void TTrackBar::resizeEvent(QResizeEvent *event)
{
    QSlider::resizeEvent(event);
    updateTicks();
    syncThumb();
}

void TTrackBar::changeEvent(QEvent *event)
{
    QSlider::changeEvent(event);
    if (event->type() == QEvent::StyleChange) {
        m_spanWidth = -1;
        m_tickMarks = QPixmap();
        updateTicks();
        syncThumb();
    }
}

void TTrackBar::step(int delta)
{
    // In 64 bits, so a step at the ends of the int range cannot overflow.
    userMove(int(std::clamp<qint64>(qint64(m_position) + delta, Min(), m_max)));
}

void TTrackBar::store(int value)
{
    m_position = value;
    syncThumb();
}

void TTrackBar::syncThumb()
{
    if (value() == m_position)
        return;
    const int span = thumbSpan();
    if (QStyle::sliderPositionFromValue(Min(), m_max, value(), span)
        != QStyle::sliderPositionFromValue(Min(), m_max, m_position, span))
        setValue(m_position);
}

void TTrackBar::updateTicks()
{
    // A tick at every unit, but never more than one a pixel.
    const qint64 range = qint64(m_max) - Min();
    const qint64 pixels = std::max(1, thumbSpan());
    setTickInterval(int(std::max<qint64>(1, (range + pixels - 1) / pixels)));
}

QRect TTrackBar::thumbRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

int TTrackBar::thumbSpan() const
{
    // Cached per width: the style is asked on a resize, not on every position.
    if (m_spanWidth != width()) {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect groove
            = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        const QRect thumb
            = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        m_spanStart = groove.x();
        m_span = std::max(0, groove.width() - thumb.width());
        m_spanWidth = width();
    }
    return m_span;
}

int TTrackBar::valueAtPixel(int x) const
{
    const int span = thumbSpan();
    return QStyle::sliderValueFromPosition(Min(), m_max, std::clamp(x - m_spanStart, 0, span),
                                           span);
}

const QPixmap &TTrackBar::tickMarks(const QStyleOptionSlider &option)
{
    const TickMarksLook look {size(),
                              devicePixelRatioF(),
                              option.minimum,
                              option.maximum,
                              option.tickInterval,
                              option.singleStep,
                              option.pageStep,
                              int(option.tickPosition),
                              option.upsideDown,
                              option.state,
                              option.palette.currentColorGroup(),
                              option.palette.cacheKey()};
    if (m_tickMarks.isNull() || look != m_tickMarksLook) {
        m_tickMarks = QPixmap(size() * look.pixelRatio);
        m_tickMarks.setDevicePixelRatio(look.pixelRatio);
        m_tickMarks.fill(Qt::transparent);
        QPainter painter(&m_tickMarks);
        QStyleOptionSlider marks = option;
        marks.subControls = QStyle::SC_SliderTickmarks;
        style()->drawComplexControl(QStyle::CC_Slider, &marks, &painter, this);
        m_tickMarksLook = look;
    }
    return m_tickMarks;
}
