#pragma once
// Window layouts are given in twips (1/1440 inch); this turns them into pixels.
#include <QRect>

class QWidget;

namespace zembrit
{

constexpr int twipsPerInch = 1440;

int twipsToPixels(int twips, int dpi);

// One row of a layout table: a position and size in twips.
struct TwipsRect {
    int left, top, width, height;
};

// Places the widget at the rectangle, converted at the widget's logical DPI.
void placeInTwips(QWidget *widget, const TwipsRect &rect);

// The client size of a window, in pixels at its logical DPI.
QSize twipsSize(const QWidget *widget, int width, int height);

} // namespace zembrit
