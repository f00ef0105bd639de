/*
 * Converts twips to whole pixels, for single lengths, widget rectangles and window sizes.
 */
#include "gui/controls/twips.h"

#include <QWidget>

namespace zembrit
{

int twipsToPixels(int twips, int dpi)
{
    // Adding half the divisor rounds lengths from zero up to the nearest pixel: 3450 twips at 120
    // dpi give 414720 / 1440 = 288, not 287.
    return (twips * dpi + twipsPerInch / 2) / twipsPerInch;
}

void placeInTwips(QWidget *widget, const TwipsRect &rect)
{
    const int dpi = widget->logicalDpiX();
    widget->setGeometry(twipsToPixels(rect.left, dpi), twipsToPixels(rect.top, dpi),
                        twipsToPixels(rect.width, dpi), twipsToPixels(rect.height, dpi));
}

QSize twipsSize(const QWidget *widget, int width, int height)
{
    const int dpi = widget->logicalDpiX();
    return QSize(twipsToPixels(width, dpi), twipsToPixels(height, dpi));
}

} // namespace zembrit
