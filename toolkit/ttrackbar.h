#pragma once

#include <QSlider>
#include <functional>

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

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void store(int value);
    void syncThumb();
    void updateTicks();
    int m_max = 0;
    int m_position = 0;
};
