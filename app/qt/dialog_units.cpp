#include "dialog_units.h"

#include <QFontMetrics>
#include <QString>

namespace totem::qt {

namespace {

// a * b / c rounded to the nearest, halves away from zero (for a, b, c >= 0).
int MulDiv(int a, int b, int c) { return (a * b * 2 + c) / (2 * c); }

}  // namespace

DialogUnits DialogUnits::FromFont(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(letters / 26 + 1) / 2, metrics.height()};
}

int DialogUnits::ToPixelsX(int dlu) const { return MulDiv(dlu, baseX, 4); }
int DialogUnits::ToPixelsY(int dlu) const { return MulDiv(dlu, baseY, 8); }

QRect DialogUnits::ToPixels(int x, int y, int width, int height) const {
    // Both corners are converted, so that neighbouring controls stay flush.
    const int left = ToPixelsX(x);
    const int top = ToPixelsY(y);
    return {left, top, ToPixelsX(x + width) - left, ToPixelsY(y + height) - top};
}

}  // namespace totem::qt
