#pragma once
// The report's text: DejaVu fonts carried in the program, drawn with cairo's
// own text functions, and lines wrapped at spaces (inside a word when it is
// wider than the line), as a page lays them out.
#include <cairo.h>

#include <string>
#include <vector>

namespace totem::report {

enum class Face { Sans, SansBold, Mono };

struct Font {
    Face face = Face::Sans;
    double size = 9;  // points
};

// Selects the font on `cr`; its line height, in points.
double UseFont(cairo_t* cr, Font font);

// The lines `text` takes in `width` points: one per line of the text at
// least, a word alone on a line cut where it overflows.
std::vector<std::string> WrapLines(cairo_t* cr, Font font, const std::string& text, double width);

// Whether the fonts carried in the program could be opened.
bool FontsLoaded();

// The width of one line of text, in points.
double TextWidth(cairo_t* cr, Font font, const std::string& text);

// Draws the lines from (x, top) down, in the current colour; their height.
double DrawLines(cairo_t* cr, Font font, const std::vector<std::string>& lines, double x,
                 double top);

}  // namespace totem::report
