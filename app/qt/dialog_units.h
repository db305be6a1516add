#pragma once
// Dialog units: the template's coordinates, which follow the dialog's font so
// that the window keeps its proportions at any font size.
#include <QFont>
#include <QRect>

namespace totem::qt {

struct DialogUnits {
    int baseX = 0;  // average character width of the font, in pixels
    int baseY = 0;  // font height, in pixels

    // The average width comes from the 52 letters, rounded as the dialog
    // manager rounds it, not from the font's own average, which varies more
    // between fonts.
    static DialogUnits FromFont(const QFont& font);

    int ToPixelsX(int dlu) const;  // dlu * baseX / 4, rounded
    int ToPixelsY(int dlu) const;  // dlu * baseY / 8, rounded
    QRect ToPixels(int x, int y, int width, int height) const;
};

}  // namespace totem::qt
