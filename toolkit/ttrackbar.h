#pragma once

#include <QPalette>
#include <QPixmap>
#include <QSlider>
#include <QStyle>
#include <functional>
#include <vector>

class QStyleOptionSlider;

// A horizontal position bar. The stored Position and OnChange are exact and
// synchronous; the widget repaints only when the thumb's pixel moves.
class TTrackBar : public QSlider
{
    Q_OBJECT
public:
    explicit TTrackBar(QWidget *parent = nullptr);

    int Min() const;
    int Max() const;
    int Position() const;
    // Ignored below Min; otherwise clamps Position into the new range.
    void setMax(int value);
    // Stores the value clamped into [Min, Max].
    void setPosition(int value);

    // Runs inside setMax/setPosition when the stored position changed, and for
    // every notification of user input, changed or not.
    std::function<void()> OnChange;

    // One notification of user input that moves the thumb to value (a drag step,
    // a click on the channel); OnChange fires even when nothing moved.
    void userMove(int value);

    // A sound's peaks (0 to 1), one a pixel of the thumb's travel, drawn in
    // the groove behind the thumb; none draws the bar as it is.
    void setWaveform(std::vector<float> peaks);
    const std::vector<float> &waveform() const { return m_waveform; }
    // How many peaks the bar draws: one a pixel the thumb's centre can be at.
    int waveformColumns() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void sliderChange(SliderChange change) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void step(int delta);
    void store(int value);
    void syncThumb();
    void updateTicks();
    QRect thumbRect() const;
    // Pixels the thumb's left edge can travel, and where that travel starts.
    int thumbSpan() const;
    int valueAtPixel(int x) const;
    const QPixmap &tickMarks(const QStyleOptionSlider &option);
    void paintWaveform(QPainter &painter, const QStyleOptionSlider &option);

    // Everything the style's tick marks depend on; the thumb's place is not part of it.
    struct TickMarksLook
    {
        QSize size;
        qreal pixelRatio = 0;
        int minimum = 0, maximum = 0, interval = 0, singleStep = 0, pageStep = 0;
        int placement = 0;
        bool upsideDown = false;
        QStyle::State state;
        QPalette::ColorGroup colorGroup = QPalette::Active;
        qint64 palette = 0;
        bool operator==(const TickMarksLook &) const = default;
    };

    int m_max = 0;
    int m_position = 0;
    bool m_pressed = false;
    // The thumb was grabbed, or the mouse moved while pressed.
    bool m_dragging = false;
    int m_dragOffset = 0;
    mutable int m_spanWidth = -1;
    mutable int m_span = 0;
    mutable int m_spanStart = 0;
    // Where the last paint put the thumb.
    QRect m_paintedThumb;
    TickMarksLook m_tickMarksLook;
    QPixmap m_tickMarks;
    std::vector<float> m_waveform;
};
