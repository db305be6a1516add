/*
 * Lays text, tables and drawings down the pages of a PDF through one cairo context. m_y is the
 * cursor that the drawing methods share: most of them ask EnsureSpace for room, draw at m_y, then
 * move it down by the height used. Turning a page draws the footer of the page being left, then
 * puts the cursor back at the top margin. Finish draws the last footer, closes the file and
 * reports cairo's errors, so it comes after all the drawing.
 */
#include "pdf_page.h"

#include <cairo-pdf.h>

#include <algorithm>

namespace totem::report {

namespace {

constexpr Font kBody{Face::Sans, 9};
constexpr Font kBold{Face::SansBold, 9};
constexpr Font kMono{Face::Mono, 8.5};
constexpr Font kFooter{Face::Sans, 7.5};
constexpr Font kTitle{Face::SansBold, 18};
constexpr Font kHeading{Face::SansBold, 14};
constexpr Font kSubheading{Face::SansBold, 11};
// Taken on both sides of a cell: its text has the column's width less 6 points, and its row 6
// points more than the text.
constexpr double kCellPad = 3;
// Content stops at 841.89 - 42 - 24 = 775.89, above the footer's line at 789.89.
constexpr double kFooterSpace = 24;

}  // namespace

// cairo takes a file name in UTF-8 on every system (on Windows it opens the
// file by its UTF-16 name): a journal's folder may be named in French.
PdfPages::PdfPages(const std::filesystem::path& file, std::string footer)
    : m_surface(cairo_pdf_surface_create(reinterpret_cast<const char*>(file.u8string().c_str()),
                                         kWidth, kHeight)),
      m_cr(cairo_create(m_surface)),
      m_footer(std::move(footer)) {}

// The context goes first, as it draws on the surface. Destroying the surface also closes a file
// that Finish did not.
PdfPages::~PdfPages() {
    cairo_destroy(m_cr);
    cairo_surface_destroy(m_surface);
}

// Wraps with the same font and width as DrawText, so the room asked for matches the lines drawn
// later.
double PdfPages::TextHeight(const std::string& text, Font font, double width) const {
    return UseFont(m_cr, font) * static_cast<double>(WrapLines(m_cr, font, text, width).size());
}

double PdfPages::DrawText(const std::string& text, Font font, double x, double y, double width) {
    // Set at each call because the footer and the table rules leave the context in grey.
    cairo_set_source_rgb(m_cr, 0, 0, 0);
    return DrawLines(m_cr, font, WrapLines(m_cr, font, text, width), x, y);
}

void PdfPages::EnsureSpace(double height) {
    // The second test keeps a page from being turned while the cursor is still at its top: a piece
    // taller than a page would otherwise leave a blank one behind it.
    if (m_y + height > kHeight - kMargin - kFooterSpace && m_y > kMargin) NewPage();
}

void PdfPages::Footer() {
    const std::string text = m_footer + " — page " + std::to_string(m_page);
    cairo_set_source_rgb(m_cr, 0.4, 0.4, 0.4);
    cairo_move_to(m_cr, kMargin, kHeight - kMargin - 10);
    cairo_line_to(m_cr, kWidth - kMargin, kHeight - kMargin - 10);
    cairo_set_line_width(m_cr, 0.5);
    cairo_stroke(m_cr);
    DrawText(text, kFooter, kMargin, kHeight - kMargin - 6, kTextWidth);
}

void PdfPages::NewPage() {
    // The footer must come before cairo_show_page, which ends the page, and before m_page grows,
    // so that it carries the number of the page being left.
    Footer();
    cairo_show_page(m_cr);
    ++m_page;
    m_y = kMargin;
}

void PdfPages::Title(const std::string& text) {
    // Asks for no room, unlike the other text methods: it is meant for the top of a page.
    m_y += DrawText(text, kTitle, kMargin, m_y, kTextWidth) + 6;
}

void PdfPages::Heading(const std::string& text) {
    // A heading alone at the foot of a page would lose its section.
    EnsureSpace(TextHeight(text, kHeading, kTextWidth) + 80);
    m_y += 8;
    m_y += DrawText(text, kHeading, kMargin, m_y, kTextWidth) + 2;
    cairo_set_source_rgb(m_cr, 0, 0, 0);
    cairo_move_to(m_cr, kMargin, m_y);
    cairo_line_to(m_cr, kWidth - kMargin, m_y);
    cairo_set_line_width(m_cr, 0.8);
    cairo_stroke(m_cr);
    m_y += 5;
}

void PdfPages::Subheading(const std::string& text) {
    // The 40 points beyond its own height keep some of what follows on the same page.
    EnsureSpace(TextHeight(text, kSubheading, kTextWidth) + 40);
    m_y += 4;
    m_y += DrawText(text, kSubheading, kMargin, m_y, kTextWidth) + 3;
}

void PdfPages::Paragraph(const std::string& text, bool monospace) {
    const Font font = monospace ? kMono : kBody;
    // A paragraph that does not fit in what is left of the page moves whole to the next one.
    EnsureSpace(TextHeight(text, font, kTextWidth));
    m_y += DrawText(text, font, kMargin, m_y, kTextWidth) + 3;
}

void PdfPages::Block(double height, const std::function<void(cairo_t*, double)>& draw) {
    EnsureSpace(height);
    // m_y is read after EnsureSpace, which may have turned the page. The cursor then moves by the
    // height asked for, whatever draw really used.
    draw(m_cr, m_y);
    m_y += height;
}

void PdfPages::Table(const std::vector<Column>& columns, const std::vector<Row>& rows) {
    // The tallest cell sets the row's height. Cells beyond the last column are ignored, here as in
    // drawRow.
    const auto heightOf = [&](const std::vector<std::string>& cells, Font font) {
        double h = 0;
        for (std::size_t i = 0; i < columns.size() && i < cells.size(); ++i) {
            h = std::max(h, TextHeight(cells[i], font, columns[i].width - 2 * kCellPad));
        }
        return h + 2 * kCellPad;
    };
    std::vector<std::string> titles;
    for (const Column& c : columns) titles.push_back(c.title);
    const double headerHeight = heightOf(titles, kBold);

    const auto drawRow = [&](const std::vector<std::string>& cells, Font font, double h,
                             bool shaded) {
        // The shading is painted first, or it would cover the text.
        if (shaded) {
            cairo_set_source_rgb(m_cr, 0.9, 0.9, 0.9);
            cairo_rectangle(m_cr, kMargin, m_y, kTextWidth, h);
            cairo_fill(m_cr);
        }
        double x = kMargin;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i < cells.size()) {
                DrawText(cells[i], font, x + kCellPad, m_y + kCellPad,
                         columns[i].width - 2 * kCellPad);
            }
            // Moves on even when the cell is missing, so the cells after it stay under their
            // titles.
            x += columns[i].width;
        }
        cairo_set_source_rgb(m_cr, 0.6, 0.6, 0.6);
        cairo_set_line_width(m_cr, 0.4);
        cairo_move_to(m_cr, kMargin, m_y + h);
        cairo_line_to(m_cr, kWidth - kMargin, m_y + h);
        cairo_stroke(m_cr);
        m_y += h;
    };

    // Keeps the header with the first row, so that a header is not left alone at the foot of a
    // page.
    EnsureSpace(headerHeight + (rows.empty() ? 0 : heightOf(rows[0].cells, kBody)));
    drawRow(titles, kBold, headerHeight, true);
    for (const Row& row : rows) {
        const Font font = row.emphasis ? kBold : kBody;
        const double h = heightOf(row.cells, font);
        // The page is turned here and not by EnsureSpace, because the header has to be drawn
        // again. The height h stays good, as it does not depend on the page.
        if (m_y + h > kHeight - kMargin - kFooterSpace) {
            NewPage();
            drawRow(titles, kBold, headerHeight, true);
        }
        drawRow(row.cells, font, h, false);
    }
    m_y += 6;
}

Result<void> PdfPages::Finish() {
    if (!FontsLoaded())
        return tl::unexpected(Error{Code::Fonts, "les polices du rapport manquent", {}});
    // A second call draws nothing more and gives the surface's status again.
    if (!m_finished) {
        Footer();
        cairo_show_page(m_cr);
        cairo_surface_finish(m_surface);
        m_finished = true;
    }
    // Read after cairo_surface_finish, which writes out the rest of the file: a full disk may show
    // only then.
    const cairo_status_t status = cairo_surface_status(m_surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        // cairo's text ends the sentence as it always has, so the words
        // people read do not change.
        return tl::unexpected(Error{
            Code::Write,
            std::string("le rapport ne peut pas être écrit : ") + cairo_status_to_string(status),
            {}});
    }
    return {};
}

}  // namespace totem::report
