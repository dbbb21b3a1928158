#pragma once

#include <QImage>

// The transport pictures, 17 x 25 pixels, drawn pixel by pixel: a raised
// light grey button with three small marks near its bottom and the symbol.
QImage playPicture();
QImage stopPicture();
QImage recordPicture();
