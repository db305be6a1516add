#pragma once
// The sign as the station page draws it (web/sign.js): one row per
// product, each price in seven-segment digits as the display lights them.
#include <cairo.h>

#include <string>
#include <string_view>
#include <vector>

#include "link/price_block.h"

namespace totem::report {

// One digit place: the segments lit ("abcdefg" as on a seven-segment
// display) and whether the point after it is lit.
struct SignCell {
    std::string lit;
    bool point = false;
};

// "1,859" -> cells of '1' (point lit), '8', '5', '9'; a character the display
// has no digit for lights the middle bar only.
std::vector<SignCell> CellsOf(std::string_view text);

// Draws the sign at (x, y), `width` points wide, and returns its height.
double DrawSign(cairo_t* cr, const PriceTexts& prices, double x, double y, double width);

}  // namespace totem::report
