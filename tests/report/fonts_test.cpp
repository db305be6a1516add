// The report's own text layout: lines wrapped at spaces, a word wider than
// the line cut between two characters (never inside one), the text's own
// line breaks kept; and the fonts carried in the program drawing French
// text, read back from the PDF with poppler's tools.
#include "report/fonts.h"

#include <cairo-pdf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/report/text_lines.h"

namespace totem::report {
namespace {

class Text : public ::testing::Test {
protected:
    // A page to measure on; nothing is written.
    cairo_surface_t* m_surface = cairo_pdf_surface_create_for_stream(
        [](void*, const unsigned char*, unsigned int) { return CAIRO_STATUS_SUCCESS; }, nullptr,
        595, 842);
    cairo_t* m_cr = cairo_create(m_surface);
    ~Text() override {
        cairo_destroy(m_cr);
        cairo_surface_destroy(m_surface);
    }
    double Width(const std::string& text) { return TextWidth(m_cr, kBody, text); }
    static constexpr Font kBody{Face::Sans, 9};
};

TEST_F(Text, LinesBreakAtSpacesAndInsideAWordOnlyWhenItIsWiderThanTheLine) {
    ASSERT_TRUE(FontsLoaded());
    const double hash = Width("3f9a0c1e5b7d2468");
    struct Case {
        std::string text;
        double width;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases{
        {"Aucun échange en échec.", 400, {"Aucun échange en échec."}},
        {"Aucun échange en échec.", Width("Aucun échange en"), {"Aucun échange en", "échec."}},
        // Not one word fits beside another.
        {"jeu de prix", Width("prix"), {"jeu", "de", "prix"}},
        // A hash wider than its column, cut where the column ends.
        {"3f9a0c1e5b7d24683f9a0c1e5b7d2468", hash, {"3f9a0c1e5b7d2468", "3f9a0c1e5b7d2468"}},
        // Two-byte characters are cut between characters, never inside one.
        {"ééééé", Width("éé"), {"éé", "éé", "é"}},
        {"constats.\n\nCi-contre", 400, {"constats.", "", "Ci-contre"}},
        {"fin\n", 400, {"fin", ""}},
        {"", 400, {""}},
        // Narrower than any character: one character a line, no endless loop.
        {"abc", 0.5, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WrapLines(m_cr, kBody, c.text, c.width), c.lines) << c.text << " in " << c.width;
    }
}

TEST_F(Text, WiderFontsMeasureWider) {
    // Bold is wider than regular, a larger size wider still: the faces are
    // the three files, not one face under three names.
    const std::string text = "Rapport d'affichage des prix";
    EXPECT_LT(TextWidth(m_cr, {Face::Sans, 9}, text), TextWidth(m_cr, {Face::SansBold, 9}, text));
    EXPECT_LT(TextWidth(m_cr, {Face::Sans, 9}, "iiii"), TextWidth(m_cr, {Face::Mono, 9}, "iiii"));
    // Twice the size, twice the width, give or take each glyph's rounding.
    EXPECT_NEAR(2 * TextWidth(m_cr, {Face::Sans, 9}, text), TextWidth(m_cr, {Face::Sans, 18}, text),
                static_cast<double>(text.size()));
}

TEST_F(Text, AdvancesAreWholePointsSoTheTablesTextFitsItsColumns) {
    // The widths the report's tables give, less their cells' padding: with
    // each glyph's own fractional advance these took two lines.
    const Font bold{Face::SansBold, 9};
    for (const auto& [text, width] : std::vector<std::pair<std::string, double>>{
             {"Carburant", 55 - 6}, {"05/01/2027 02:41", 92 - 6}}) {
        const double w = TextWidth(m_cr, bold, text);
        EXPECT_EQ(w, std::round(w)) << text;
        EXPECT_EQ(WrapLines(m_cr, bold, text, width), std::vector<std::string>{text}) << text;
    }
}

TEST(PdfText, FrenchTextDrawsInTheFontsCarriedInTheProgram) {
    const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) /
                                       ("texte-" + std::to_string(getpid()) + ".pdf");
    const std::string line = "Prix à 1,859 € « SP98 » — déclaré, œuvre, ÉTÉ";
    cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), 595, 842);
    cairo_t* cr = cairo_create(surface);
    for (const Face face : {Face::Sans, Face::SansBold, Face::Mono}) {
        DrawLines(cr, {face, 10}, {line}, 40, 40 + 20 * static_cast<int>(face));
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);

    const std::string text = Output(std::string(PDFTOTEXT) + " '" + file.string() + "' -");
    std::size_t found = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
        ++found;
    }
    EXPECT_EQ(found, 3u) << text;
    // Each face embedded: the reader needs no font of its own.
    const std::string fonts = Output(std::string(PDFFONTS) + " '" + file.string() + "'");
    for (const char* name : {"DejaVuSans ", "DejaVuSans-Bold ", "DejaVuSansMono "}) {
        const auto at = fonts.find(std::string("+") + name);
        ASSERT_NE(at, std::string::npos) << name << "\n" << fonts;
        const std::string row = fonts.substr(at, fonts.find('\n', at) - at);
        EXPECT_NE(row.find(" yes yes yes "), std::string::npos) << row;
    }
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace totem::report
