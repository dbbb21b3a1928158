#pragma once

#include <QPixmap>
#include <QWidget>

// A horizontal level meter in dBFS on a -60..0 dB scale: the RMS level as a
// bar, the peak as a paler bar beyond it, the held peak as a line, and a clip
// light at the right end. Repaints only when one of them moves a pixel or
// the light changes. To screen readers it is a progress bar whose value is the
// peak in dBFS and whose description reads "clipped" once the light is on;
// the changing level itself is not announced.
class LevelMeter : public QWidget
{
    Q_OBJECT
public:
    static constexpr float floorDb = -60;

    explicit LevelMeter(QWidget *parent = nullptr);

    void setLevels(float peakDb, float rmsDb, float holdDb, bool clipped);
    float peakDb() const { return m_peakDb; }
    bool clipped() const { return m_clipped; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QRect scaleRect() const;
    QRect clipRect() const;
    // The pixels a level covers from the scale's left edge.
    int extent(float db) const;
    void drawStillParts();

    float m_peakDb = floorDb;
    float m_rmsDb = floorDb;
    float m_holdDb = floorDb;
    bool m_clipped = false;
    // What the last paint showed, in pixels.
    struct Drawn
    {
        int peak = 0, rms = 0, hold = 0;
        bool clipped = false;
        bool operator==(const Drawn &) const = default;
    };
    Drawn m_drawn;
    Drawn drawnNow() const;
    QPixmap m_stillParts;
};
