#include "pictures.h"

namespace {

constexpr int pictureWidth = 17;
constexpr int pictureHeight = 25;

const QColor black(0, 0, 0);
const QColor darkGrey(128, 128, 128);
const QColor face(192, 192, 192);
const QColor green(0, 128, 0);
const QColor navy(0, 0, 128);
const QColor red(255, 0, 0);

// The face with its frame and the three marks, shared by every picture.
QImage blankButton()
{
    QImage image(pictureWidth, pictureHeight, QImage::Format_RGB888);
    image.fill(face);
    const int last = pictureWidth - 1;
    for (int x = 0; x < pictureWidth; ++x) {
        image.setPixelColor(x, 0, black);
        image.setPixelColor(x, 1, x == last ? darkGrey : black);
        image.setPixelColor(x, pictureHeight - 1, x == 0 ? black : darkGrey);
    }
    for (int y = 2; y < pictureHeight - 1; ++y) {
        image.setPixelColor(0, y, black);
        image.setPixelColor(1, y, black);
        image.setPixelColor(last, y, darkGrey);
    }
    for (int centre : {4, 8, 12}) {
        image.setPixelColor(centre, 20, darkGrey);
        for (int x = centre - 1; x <= centre + 1; ++x)
            image.setPixelColor(x, 21, darkGrey);
        image.setPixelColor(centre - 1, 22, black);
        image.setPixelColor(centre, 22, darkGrey);
    }
    return image;
}

} // namespace

QImage playPicture()
{
    QImage image = blankButton();
    // Rows 4 to 16: one pixel wide at either end, seven in row 10.
    for (int y = 4; y <= 16; ++y) {
        const int width = y <= 10 ? y - 3 : 17 - y;
        for (int x = 4; x < 4 + width; ++x)
            image.setPixelColor(x, y, green);
    }
    // The shadow just below the lower slanted edge.
    for (int y = 11; y <= 17; ++y)
        image.setPixelColor(21 - y, y, darkGrey);
    return image;
}

QImage stopPicture()
{
    QImage image = blankButton();
    for (int y = 4; y <= 16; ++y)
        for (int x = 4; x <= 13; ++x)
            image.setPixelColor(x, y, navy);
    for (int y = 4; y <= 17; ++y)
        image.setPixelColor(3, y, darkGrey);
    for (int x = 3; x <= 13; ++x)
        image.setPixelColor(x, 17, darkGrey);
    return image;
}

QImage recordPicture()
{
    QImage image = blankButton();
    // A pixel belongs to the ellipse when its centre lies inside the ellipse
    // spanning columns 4 to 12 and rows 4 to 17; that gives three pixels in the
    // top and bottom rows.
    const double centreX = 8.5, centreY = 11.0, radiusX = 4.5, radiusY = 7.0;
    for (int y = 4; y <= 17; ++y) {
        int leftmost = -1;
        for (int x = 4; x <= 12; ++x) {
            const double dx = (x + 0.5 - centreX) / radiusX;
            const double dy = (y + 0.5 - centreY) / radiusY;
            if (dx * dx + dy * dy > 1.0)
                continue;
            image.setPixelColor(x, y, red);
            if (leftmost < 0)
                leftmost = x;
        }
        image.setPixelColor(leftmost - 1, y, darkGrey);
    }
    return image;
}
