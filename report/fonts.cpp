#include "fonts.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cmath>
#include <cstddef>
#include <sstream>

// The font files, placed by font_data.cpp.
extern "C" const unsigned char totem_font_sans[], totem_font_sans_end[];
extern "C" const unsigned char totem_font_sans_bold[], totem_font_sans_bold_end[];
extern "C" const unsigned char totem_font_mono[], totem_font_mono_end[];

namespace totem::report {

namespace {

// Opened once for the process and kept: cairo keeps font faces in caches of
// its own past any one page, and locks a face while it uses it, so reports
// drawn on two threads share them.
class Fonts {
public:
    Fonts() {
        if (FT_Init_FreeType(&m_library) != 0) return;
        const std::array<std::pair<const unsigned char*, const unsigned char*>, 3> files{{
            {totem_font_sans, totem_font_sans_end},
            {totem_font_sans_bold, totem_font_sans_bold_end},
            {totem_font_mono, totem_font_mono_end},
        }};
        for (std::size_t i = 0; i < files.size(); ++i) {
            FT_Face face = nullptr;
            if (FT_New_Memory_Face(m_library, files[i].first,
                                   static_cast<FT_Long>(files[i].second - files[i].first), 0,
                                   &face) != 0) {
                return;
            }
            m_faces[i] = cairo_ft_font_face_create_for_ft_face(face, FT_LOAD_NO_HINTING);
        }
    }
    cairo_font_face_t* Get(Face face) const { return m_faces[static_cast<std::size_t>(face)]; }

private:
    FT_Library m_library = nullptr;
    std::array<cairo_font_face_t*, 3> m_faces{};
};

const Fonts& TheFonts() {
    static const Fonts fonts;
    return fonts;
}

// Where the next character starts: UTF-8 is never cut inside a character.
std::size_t NextChar(const std::string& text, std::size_t i) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    return i;
}

// One line of text as glyphs, each advance rounded to a whole point as the
// page lays text out (without it a column's title or a bold date would no
// longer fit the width the tables give it), with the clusters that keep the
// text readable from the PDF.
struct Line {
    std::vector<cairo_glyph_t> glyphs;
    std::vector<cairo_text_cluster_t> clusters;
    cairo_text_cluster_flags_t flags{};
    double width = 0;
};

Line Shape(cairo_t* cr, const std::string& text) {
    Line line;
    cairo_scaled_font_t* font = cairo_get_scaled_font(cr);
    cairo_glyph_t* glyphs = nullptr;
    int glyphCount = 0;
    cairo_text_cluster_t* clusters = nullptr;
    int clusterCount = 0;
    if (cairo_scaled_font_text_to_glyphs(font, 0, 0, text.data(), static_cast<int>(text.size()),
                                         &glyphs, &glyphCount, &clusters, &clusterCount,
                                         &line.flags) != CAIRO_STATUS_SUCCESS) {
        return line;
    }
    for (int i = 0; i < glyphCount; ++i) {
        cairo_text_extents_t extents;
        cairo_scaled_font_glyph_extents(font, &glyphs[i], 1, &extents);
        glyphs[i].x = line.width;
        glyphs[i].y = 0;
        line.width += std::round(extents.x_advance);
    }
    line.glyphs.assign(glyphs, glyphs + glyphCount);
    line.clusters.assign(clusters, clusters + clusterCount);
    cairo_glyph_free(glyphs);
    cairo_text_cluster_free(clusters);
    return line;
}

}  // namespace

bool FontsLoaded() {
    const Fonts& fonts = TheFonts();
    for (const Face face : {Face::Sans, Face::SansBold, Face::Mono}) {
        if (fonts.Get(face) == nullptr) return false;
    }
    return true;
}

double UseFont(cairo_t* cr, Font font) {
    if (cairo_font_face_t* face = TheFonts().Get(font.face)) cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, font.size);
    // The same widths on every surface: no metrics fitted to a pixel grid.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    cairo_font_extents_t extents;
    cairo_font_extents(cr, &extents);
    return extents.height;
}

double TextWidth(cairo_t* cr, Font font, const std::string& text) {
    UseFont(cr, font);
    return Shape(cr, text).width;
}

std::vector<std::string> WrapLines(cairo_t* cr, Font font, const std::string& text, double width) {
    UseFont(cr, font);
    const auto fits = [&](const std::string& line) { return Shape(cr, line).width <= width; };
    std::vector<std::string> lines;
    std::istringstream paragraphs(text);
    for (std::string paragraph; std::getline(paragraphs, paragraph);) {
        std::string line;
        std::istringstream words(paragraph);
        for (std::string word; std::getline(words, word, ' ');) {
            std::string longer = line.empty() ? word : line + " " + word;
            if (fits(longer)) {
                line = std::move(longer);
                continue;
            }
            if (!line.empty()) lines.push_back(line);
            line = word;
            // A word wider than the line: cut after the last character that fits.
            while (!fits(line)) {
                std::size_t cut = NextChar(line, 0);
                for (std::size_t next = NextChar(line, cut);
                     cut < line.size() && fits(line.substr(0, next)); next = NextChar(line, next)) {
                    cut = next;
                }
                if (cut >= line.size()) break;
                lines.push_back(line.substr(0, cut));
                line.erase(0, cut);
            }
        }
        lines.push_back(line);
    }
    // A text ending with a line break ends with an empty line, as it shows.
    if (text.empty() || text.back() == '\n') lines.emplace_back();
    return lines;
}

double DrawLines(cairo_t* cr, Font font, const std::vector<std::string>& lines, double x,
                 double top) {
    const double height = UseFont(cr, font);
    cairo_font_extents_t extents;
    cairo_font_extents(cr, &extents);
    double y = top + extents.ascent;
    for (const std::string& text : lines) {
        Line line = Shape(cr, text);
        for (cairo_glyph_t& g : line.glyphs) {
            g.x += x;
            g.y += y;
        }
        cairo_show_text_glyphs(cr, text.data(), static_cast<int>(text.size()), line.glyphs.data(),
                               static_cast<int>(line.glyphs.size()), line.clusters.data(),
                               static_cast<int>(line.clusters.size()), line.flags);
        y += height;
    }
    return height * static_cast<double>(lines.size());
}

}  // namespace totem::report
