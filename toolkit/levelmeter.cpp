#include "levelmeter.h"

#include <QAccessible>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

// Redrawn 30 times a second while a take records, so a redraw paints only the
// strip between the old and new ends of the bars, over a picture of the
// still parts (scale, marks, the clip light both ways) made once a size.

namespace {

constexpr int clipWidth = 30;
constexpr int gap = 3;
const QColor scaleColour(24, 24, 24);

// Green for a safe level, yellow near the top, red in the last 6 dB; the
// peak beyond the RMS bar in the same colours, paler.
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

QColor paler(const QColor &colour)
{
    // The colour at 43 % over the scale's background.
    const auto mix = [](int over, int under) { return (over * 110 + under * 145) / 255; };
    return QColor(mix(colour.red(), scaleColour.red()), mix(colour.green(), scaleColour.green()),
                  mix(colour.blue(), scaleColour.blue()));
}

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
    const Drawn now = drawnNow();
    QRegion changed;
    if (now.clipped != m_drawn.clipped)
        changed += clipRect();
    const auto [low, high]
        = std::minmax({now.peak, now.rms, now.hold, m_drawn.peak, m_drawn.rms, m_drawn.hold});
    if (now.peak != m_drawn.peak || now.rms != m_drawn.rms || now.hold != m_drawn.hold)
        changed += QRect(1 + low, 0, high - low + 2, height());
    // Painted at once rather than on a posted update: the redraw then takes
    // one wake-up of the event loop, not two, and whatever else waits to be
    // painted goes to the screen with it.
    if (!changed.isEmpty())
        repaint(changed);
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
    m_stillParts = QPixmap();
    update();
}

void LevelMeter::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        m_stillParts = QPixmap();
}

// The empty scale with its marks, then the clip light unlit and lit below it.
void LevelMeter::drawStillParts()
{
    const qreal ratio = devicePixelRatioF();
    m_stillParts = QPixmap(QSize(width(), 2 * height()) * ratio);
    m_stillParts.setDevicePixelRatio(ratio);
    m_stillParts.fill(Qt::transparent);
    QPainter painter(&m_stillParts);
    const QRect scale = scaleRect();
    painter.fillRect(scale, scaleColour);
    const QRect inside = scale.adjusted(1, 1, -1, -1);
    painter.setPen(QColor(150, 150, 150));
    for (int db = -48; db < 0; db += 12) {
        const int x = inside.left() + extent(float(db));
        painter.drawLine(x, inside.bottom() - 2, x, inside.bottom());
    }
    QFont font = this->font();
    font.setBold(true);
    painter.setFont(font);
    for (const bool lit : {false, true}) {
        const QRect light = clipRect().translated(0, lit ? height() : 0);
        painter.fillRect(light, lit ? QColor(255, 0, 0) : QColor(80, 0, 0));
        painter.setPen(lit ? QColor(Qt::white) : QColor(150, 90, 90));
        painter.drawText(light, Qt::AlignCenter, QStringLiteral("CLIP"));
    }
}

void LevelMeter::paintEvent(QPaintEvent *event)
{
    m_drawn = drawnNow();
    if (m_stillParts.isNull())
        drawStillParts();
    QPainter painter(this);
    const QRect area = event->rect();
    painter.drawPixmap(area, m_stillParts,
                       QRectF(area.topLeft() * m_stillParts.devicePixelRatio(),
                              area.size() * m_stillParts.devicePixelRatio()));
    const QRect light = clipRect();
    if (m_drawn.clipped && area.intersects(light))
        painter.drawPixmap(
            light.topLeft(), m_stillParts,
            QRect(light.translated(0, height()).topLeft() * m_stillParts.devicePixelRatio(),
                  light.size() * m_stillParts.devicePixelRatio()));

    const QRect inside = scaleRect().adjusted(1, 1, -1, -1);
    const auto bar = [&](int from, int to, bool pale) {
        for (size_t zone = 0; zone < std::size(zones); ++zone) {
            const int start = std::max(from, extent(zones[zone].fromDb));
            const int end = std::min(
                to, zone + 1 < std::size(zones) ? extent(zones[zone + 1].fromDb) : inside.width());
            if (end > start)
                painter.fillRect(inside.left() + start, inside.top(), end - start,
                                 inside.height() - 3,
                                 pale ? paler(zones[zone].colour) : zones[zone].colour);
        }
    };
    bar(0, m_drawn.rms, false);
    bar(m_drawn.rms, m_drawn.peak, true);
    if (m_drawn.hold > 0)
        painter.fillRect(inside.left() + std::min(m_drawn.hold, inside.width() - 2), inside.top(),
                         2, inside.height(), Qt::white);
}
