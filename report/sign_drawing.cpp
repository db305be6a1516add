/*
 * Turns price texts into a picture of a station sign, using vector shapes on a cairo context. Each
 * text first becomes a list of digit cells, and the longest list sets the board's width for all
 * rows. The drawing is then laid out in fixed units, and one scale factor fits it to the width the
 * caller asked for. Mast, board, plates, labels and digits are painted in that order, since later
 * shapes cover earlier ones.
 */
#include "sign_drawing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include "report/fonts.h"

namespace totem::report {

namespace {

// The page's units (sign.js): one digit cell, its segments, the rows.
constexpr double kW = 34, kH = 60, kT = 7, kGap = 1.2, kStep = kW + 14;
constexpr double kRowH = 84, kLabelW = 128, kPad = 18, kMast = 40;
// A floor, not a limit: a price of five cells widens the board from 356 to 404 units, and the
// whole sign is then scaled down further to keep the requested width.
constexpr std::size_t kMinCells = 4;

// Indexed by digit value; the letters must match the names given in Segments().
constexpr const char* kDigits[10] = {"abcdef", "bc",     "abdeg", "abcdg",   "bcfg",
                                     "acdfg",  "acdefg", "abc",   "abcdefg", "abcdfg"};

struct Rgb {
    double r, g, b;
};
constexpr Rgb Hex(unsigned v) {
    return {((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0};
}
void Fill(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// The plates' colours and their text, product by product (kProducts order).
constexpr std::array<std::pair<unsigned, unsigned>, 6> kPlates{{
    {0x2e8b57, 0xffffff},  // SP98
    {0x3cb371, 0xffffff},  // SP95
    {0xc0392b, 0xffffff},  // SUPER
    {0xf1c40f, 0x14161a},  // GO
    {0x2f6fb3, 0xffffff},  // GPL
    {0x8ecae6, 0x14161a},  // GO froid
}};
constexpr Rgb kLed = Hex(0xff4a1c), kLedOff = Hex(0x2b1410);

using Polygon = std::array<std::pair<double, double>, 6>;

// A six-sided bar with its points at x0 and x1, centred on y and kT thick.
Polygon Horizontal(double y, double x0, double x1) {
    const double h = kT / 2;
    return {{{x0, y}, {x0 + h, y - h}, {x1 - h, y - h}, {x1, y}, {x1 - h, y + h}, {x0 + h, y + h}}};
}
Polygon Vertical(double x, double y0, double y1) {
    const double h = kT / 2;
    return {{{x, y0}, {x + h, y0 + h}, {x + h, y1 - h}, {x, y1}, {x - h, y1 - h}, {x - h, y0 + h}}};
}

std::array<std::pair<char, Polygon>, 7> Segments() {
    constexpr double l = kT / 2, r = kW - kT / 2, top = kT / 2, mid = kH / 2, bot = kH - kT / 2;
    return {{{'a', Horizontal(top, l + kGap, r - kGap)},
             {'b', Vertical(r, top + kGap, mid - kGap)},
             {'c', Vertical(r, mid + kGap, bot - kGap)},
             {'d', Horizontal(bot, l + kGap, r - kGap)},
             {'e', Vertical(l, mid + kGap, bot - kGap)},
             {'f', Vertical(l, top + kGap, mid - kGap)},
             {'g', Horizontal(mid, l + kGap, r - kGap)}}};
}

// A null cell draws a digit place with everything dark, so unused places still show their unlit
// segments.
void DrawCell(cairo_t* cr, double x, double y, const SignCell* cell) {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_matrix_t skew;
    // Shifts x by about -0.105 times y: the top edge stays put and the foot, at y = 60, moves some
    // 6.3 units left, so the digits lean right.
    cairo_matrix_init(&skew, 1, 0, std::tan(-6 * std::numbers::pi / 180), 1, 0, 0);
    cairo_transform(cr, &skew);
    for (const auto& [name, points] : Segments()) {
        cairo_move_to(cr, points[0].first, points[0].second);
        for (std::size_t i = 1; i < points.size(); ++i) {
            cairo_line_to(cr, points[i].first, points[i].second);
        }
        cairo_close_path(cr);
        const bool on = cell != nullptr && cell->lit.find(name) != std::string::npos;
        Fill(cr, on ? kLed : kLedOff);
        cairo_fill(cr);
    }
    cairo_arc(cr, kW + 6, kH - kT / 2, kT / 2 + 0.5, 0, 2 * std::numbers::pi);
    Fill(cr, cell != nullptr && cell->point ? kLed : kLedOff);
    cairo_fill(cr);
    cairo_restore(cr);
}

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // Without a new sub-path, cairo would join any current point to the first arc with a line. The
    // arcs themselves rely on that joining for the straight sides.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -std::numbers::pi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, std::numbers::pi / 2);
    cairo_arc(cr, x + r, y + h - r, r, std::numbers::pi / 2, std::numbers::pi);
    cairo_arc(cr, x + r, y + r, r, std::numbers::pi, 3 * std::numbers::pi / 2);
    cairo_close_path(cr);
}

void DrawLabel(cairo_t* cr, const char* text, double cx, double cy, Rgb colour) {
    // The page's 22 units, 19 for the longer "GO froid".
    const Font font{Face::SansBold, std::string_view(text).size() > 5 ? 19.0 : 22.0};
    const double height = UseFont(cr, font);
    Fill(cr, colour);
    DrawLines(cr, font, {text}, cx - TextWidth(cr, font, text) / 2, cy - height / 2);
}

}  // namespace

std::vector<SignCell> CellsOf(std::string_view text) {
    std::vector<SignCell> cells;
    for (const char ch : text) {
        // A point belongs to the digit before it and takes no cell. A leading one, or a second in
        // a row, has no free digit to attach to and becomes a middle bar: "1,,8" gives three
        // cells.
        if ((ch == ',' || ch == '.') && !cells.empty() && !cells.back().point) {
            cells.back().point = true;
        } else if (ch != ' ') {
            cells.push_back({ch >= '0' && ch <= '9' ? kDigits[ch - '0'] : "g", false});
        }
    }
    return cells;
}

double DrawSign(cairo_t* cr, const PriceTexts& prices, double x, double y, double width) {
    std::array<std::vector<SignCell>, kProducts.size()> rows;
    std::size_t cellCount = kMinCells;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i] = CellsOf(prices[i]);
        cellCount = std::max(cellCount, rows[i].size());
    }
    // Four cells give 36 + 128 + 4 * 48 = 356 units; at a width of 178 the scale is 0.5.
    const double w = kPad * 2 + kLabelW + static_cast<double>(cellCount) * kStep;
    const double h = kPad * 2 + static_cast<double>(rows.size()) * kRowH;
    const double scale = width / w;

    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, scale, scale);
    Fill(cr, Hex(0x8a9099));  // the mast
    // Starts 4 units above the board's lower edge, so the board painted next hides the joint.
    cairo_rectangle(cr, w / 2 - 14, h - 4, 28, kMast + 4);
    cairo_fill(cr);
    RoundedRect(cr, 0, 0, w, h, 14);
    Fill(cr, Hex(0x14161a));
    // Keeps the path, which the stroke below reuses for the border.
    cairo_fill_preserve(cr);
    Fill(cr, Hex(0x3e4349));
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const double top = kPad + static_cast<double>(i) * kRowH;
        RoundedRect(cr, kPad, top + 8, kLabelW - 16, kRowH - 16, 6);
        // The plates are indexed by product, so kPlates needs an entry for each one in kProducts,
        // in the same order.
        Fill(cr, Hex(kPlates[i].first));
        cairo_fill(cr);
        DrawLabel(cr, kProducts[i].label, kPad + (kLabelW - 16) / 2, top + kRowH / 2,
                  Hex(kPlates[i].second));
        // Prices are right-aligned, as the display's fixed digit places are.
        const std::size_t blank = cellCount - rows[i].size();
        for (std::size_t c = 0; c < cellCount; ++c) {
            DrawCell(cr, kPad + kLabelW + static_cast<double>(c) * kStep, top + (kRowH - kH) / 2,
                     c < blank ? nullptr : &rows[i][c - blank]);
        }
    }
    cairo_restore(cr);
    // Back in the caller's units, mast included.
    return (h + kMast) * scale;
}

}  // namespace totem::report
