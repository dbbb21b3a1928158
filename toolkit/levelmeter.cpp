#include "levelmeter.h"

#include <QAccessible>
#include <QPainter>
#include <algorithm>

namespace {

constexpr int clipWidth = 30;
constexpr int gap = 3;

// Green for a safe level, yellow near the top, red in the last 6 dB.
struct Zone
{
    float fromDb;
    QColor colour;
};
const Zone zones[] = {
    {LevelMeter::floorDb, QColor(0, 190, 0)},
    {-18, QColor(230, 210, 0)},
    {-6, QColor(230, 30, 0)},
};

float clampedDb(float db)
{
    return std::clamp(db, LevelMeter::floorDb, 0.0f);
}

} // namespace

LevelMeter::LevelMeter(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void LevelMeter::setLevels(float peakDb, float rmsDb, float holdDb, bool clipped)
{
    const bool newlyClipped = clipped && !m_clipped;
    m_peakDb = clampedDb(peakDb);
    m_rmsDb = clampedDb(rmsDb);
    m_holdDb = clampedDb(holdDb);
    m_clipped = clipped;
    if (drawnNow() != m_drawn)
        update();
    if (newlyClipped) {
        QAccessibleEvent event(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    }
}

QRect LevelMeter::scaleRect() const
{
    return QRect(0, 0, std::max(0, width() - clipWidth - gap), height());
}

QRect LevelMeter::clipRect() const
{
    return QRect(width() - clipWidth, 0, clipWidth, height());
}

int LevelMeter::extent(float db) const
{
    const int pixels = scaleRect().width() - 2;
    return int((clampedDb(db) - floorDb) / -floorDb * float(pixels) + 0.5f);
}

LevelMeter::Drawn LevelMeter::drawnNow() const
{
    return {extent(m_peakDb), extent(m_rmsDb), extent(m_holdDb), m_clipped};
}

void LevelMeter::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    update();
}

void LevelMeter::paintEvent(QPaintEvent *)
{
    m_drawn = drawnNow();
    QPainter painter(this);
    const QRect scale = scaleRect();
    painter.fillRect(scale, QColor(24, 24, 24));
    const QRect inside = scale.adjusted(1, 1, -1, -1);
    const auto bar = [&](int pixels, int alpha) {
        for (size_t zone = 0; zone < std::size(zones); ++zone) {
            const int from = extent(zones[zone].fromDb);
            const int to = zone + 1 < std::size(zones) ? extent(zones[zone + 1].fromDb) : pixels;
            const int end = std::min(to, pixels);
            if (end <= from)
                break;
            QColor colour = zones[zone].colour;
            colour.setAlpha(alpha);
            painter.fillRect(inside.left() + from, inside.top(), end - from, inside.height(),
                             colour);
        }
    };
    bar(m_drawn.peak, 110);
    bar(m_drawn.rms, 255);
    // Marks every 12 dB along the bottom edge.
    painter.setPen(QColor(150, 150, 150));
    for (int db = -48; db < 0; db += 12) {
        const int x = inside.left() + extent(float(db));
        painter.drawLine(x, inside.bottom() - 2, x, inside.bottom());
    }
    if (m_drawn.hold > 0) {
        painter.fillRect(inside.left() + std::min(m_drawn.hold, inside.width() - 2), inside.top(),
                         2, inside.height(), Qt::white);
    }

    const QRect light = clipRect();
    painter.fillRect(light, m_clipped ? QColor(255, 0, 0) : QColor(80, 0, 0));
    painter.setPen(m_clipped ? Qt::white : QColor(150, 90, 90));
    QFont font = this->font();
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(light, Qt::AlignCenter, QStringLiteral("CLIP"));
}
