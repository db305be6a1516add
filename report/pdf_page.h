#pragma once
// The pages of a PDF as the report fills them: text that wraps, tables whose
// rows never split across pages and whose header comes back on each new page,
// and a footer on every page.
#include <cairo.h>

#include <filesystem>
#include <functional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "report/error.h"
#include "report/fonts.h"

namespace totem::report {

struct Column {
    std::string title;
    double width;  // in points
};

struct Row {
    std::vector<std::string> cells;
    bool emphasis = false;  // drawn in bold: a finding
};

class PdfPages {
public:
    // A4 portrait, in points.
    static constexpr double kWidth = 595.28, kHeight = 841.89, kMargin = 42;
    static constexpr double kTextWidth = kWidth - 2 * kMargin;

    PdfPages(const std::filesystem::path& file, std::string footer);
    ~PdfPages();
    PdfPages(const PdfPages&) = delete;
    PdfPages& operator=(const PdfPages&) = delete;

    void Title(const std::string& text);
    void Heading(const std::string& text);
    void Subheading(const std::string& text);
    void Paragraph(const std::string& text, bool monospace = false);
    void Table(const std::vector<Column>& columns, const std::vector<Row>& rows);
    // Keeps `height` points together on one page, then hands (cairo, top) to draw.
    void Block(double height, const std::function<void(cairo_t*, double)>& draw);
    void Space(double points) { m_y += points; }
    void NewPage();

    // Text at a place of the caller's choosing (inside a Block); its height.
    double DrawText(const std::string& text, Font font, double x, double y, double width);

    // Writes the file out, or says why it cannot.
    Result<void> Finish();

private:
    double TextHeight(const std::string& text, Font font, double width) const;
    void EnsureSpace(double height);
    void Footer();

    cairo_surface_t* m_surface = nullptr;
    cairo_t* m_cr = nullptr;
    std::string m_footer;
    double m_y = kMargin;
    int m_page = 1;
    bool m_finished = false;
};

}  // namespace totem::report
