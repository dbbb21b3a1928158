/*
 * Checks the three transport pictures pixel by pixel, as images drawn in memory. Most checks
 * compare single pixels with the two kinds of lists below: one for the frame and marks that the
 * pictures share, one for each picture's own symbol. The lists pick pixels on both sides of an
 * edge, so a shape that is shifted or resized by one pixel fails. The last two tests scan whole
 * rows, to hold the triangle and the ellipse to their outlines between the listed points.
 */
#include "pictures.h"

#include <gtest/gtest.h>

namespace {

const QColor black(0, 0, 0);
const QColor grey(128, 128, 128);
const QColor face(192, 192, 192);
const QColor green(0, 128, 0);
const QColor navy(0, 0, 128);
const QColor red(255, 0, 0);

// Column and row, counted from 0 at the top left.
struct Pixel
{
    int x, y;
    QColor colour;
};

void expectPixels(const QImage &picture, const std::vector<Pixel> &pixels, const char *name)
{
    for (const Pixel &p : pixels)
        EXPECT_EQ(picture.pixelColor(p.x, p.y), p.colour)
            << name << " at column " << p.x << ", row " << p.y;
}

// Frame corners and edges and the three marks, the same in every picture.
const std::vector<Pixel> framePixels = {
    {0, 0, black},  {16, 0, black},  {15, 1, black}, {16, 1, grey},  {0, 2, black},  {1, 2, black},
    {2, 2, face},   {16, 2, grey},   {1, 23, black}, {15, 23, face}, {16, 23, grey}, {0, 24, black},
    {1, 24, grey},  {16, 24, grey},  {4, 19, face},  {4, 20, grey},  {3, 20, face},  {5, 20, face},
    {3, 21, grey},  {4, 21, grey},   {5, 21, grey},  {3, 22, black}, {4, 22, grey},  {5, 22, face},
    {8, 20, grey},  {7, 21, grey},   {9, 21, grey},  {7, 22, black}, {8, 22, grey},  {12, 20, grey},
    {13, 21, grey}, {11, 22, black}, {12, 22, grey}, {13, 22, face}, {8, 23, face},
};

// One picture: the function that draws it, called anew by each test, and the pixels that belong to
// its symbol alone.
struct PictureCase
{
    const char *name;
    QImage (*draw)();
    std::vector<Pixel> symbol;
};

const PictureCase pictures[] = {
    {"Play",
     playPicture,
     {{4, 3, face},
      {4, 4, green},
      {5, 4, face},
      {5, 5, green},
      {6, 5, face},
      {10, 10, green},
      {11, 10, face},
      {3, 10, face},
      {9, 11, green},
      {10, 11, grey},
      {4, 16, green},
      {5, 16, grey},
      {4, 17, grey},
      {5, 17, face},
      {4, 18, face}}},
    {"Stop",
     stopPicture,
     {{3, 3, face},
      {4, 3, face},
      {3, 4, grey},
      {4, 4, navy},
      {13, 4, navy},
      {14, 4, face},
      {4, 16, navy},
      {13, 16, navy},
      {14, 16, face},
      {3, 17, grey},
      {13, 17, grey},
      {14, 17, face},
      {3, 18, face}}},
    {"Record",
     recordPicture,
     {{8, 3, face},
      {6, 4, grey},
      {7, 4, red},
      {9, 4, red},
      {10, 4, face},
      {3, 10, grey},
      {4, 10, red},
      {12, 10, red},
      {13, 10, face},
      {6, 17, grey},
      {7, 17, red},
      {9, 17, red},
      {10, 17, face},
      {8, 18, face}}},
};

} // namespace

TEST(TransportPictures, AreSeventeenByTwentyFiveTrueColour)
{
    for (const PictureCase &picture : pictures) {
        const QImage image = picture.draw();
        // Columns run from 0 to 16 and rows from 0 to 24, the range that the pixel lists and the
        // scans below rely on.
        EXPECT_EQ(image.size(), QSize(17, 25)) << picture.name;
        EXPECT_EQ(image.format(), QImage::Format_RGB888) << picture.name;
    }
}

TEST(TransportPictures, ShareTheFrameAndMarks)
{
    for (const PictureCase &picture : pictures)
        expectPixels(picture.draw(), framePixels, picture.name);
}

TEST(TransportPictures, DrawTheirSymbols)
{
    for (const PictureCase &picture : pictures)
        expectPixels(picture.draw(), picture.symbol, picture.name);
}

// The width in row r is r - 3 down to row 10 and 17 - r after it: 1 in row 4, 7 in row 10, 6 in
// row 11 and 1 again in row 16.
TEST(TransportPictures, PlayTriangleWidensToSevenPixelsAndNarrowsAgain)
{
    const QImage play = playPicture();
    for (int row = 4; row <= 16; ++row) {
        int width = 0;
        // The whole row is counted, so a green pixel outside the triangle fails as well.
        for (int column = 0; column < 17; ++column)
            width += play.pixelColor(column, row) == green;
        EXPECT_EQ(width, row <= 10 ? row - 3 : 17 - row) << "row " << row;
    }
}

TEST(TransportPictures, RecordEllipseIsSymmetricAndThreeWideAtItsEnds)
{
    const QImage record = recordPicture();
    // The red columns of a row in rising order, so front and back are the ellipse's edges.
    const auto redColumns = [&](int row) {
        std::vector<int> columns;
        for (int column = 0; column < 17; ++column)
            if (record.pixelColor(column, row) == red)
                columns.push_back(column);
        return columns;
    };
    EXPECT_EQ(redColumns(4), (std::vector<int> {7, 8, 9}));
    EXPECT_EQ(redColumns(17), (std::vector<int> {7, 8, 9}));
    for (int row = 4; row <= 17; ++row) {
        const std::vector<int> columns = redColumns(row);
        // Fatal, because front and back below need at least one column.
        ASSERT_FALSE(columns.empty()) << "row " << row;
        // A sum of 16 centres the row on column 8: row 10 runs from 4 to 12.
        EXPECT_EQ(columns.front() + columns.back(), 16) << "row " << row;
        // The count equals the span only if no column between the edges is missing.
        EXPECT_EQ(int(columns.size()), columns.back() - columns.front() + 1) << "row " << row;
        // Row r mirrors row 21 - r: 4 pairs with 17, and 10 with 11.
        EXPECT_EQ(columns, redColumns(21 - row)) << "row " << row;
        EXPECT_EQ(record.pixelColor(columns.front() - 1, row), grey) << "row " << row;
    }
}
