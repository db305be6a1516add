// The report as the manager hands it over: a summary with the journal's
// state, then for each display its sign, the prices it showed, the exchanges
// that failed and the checks of the declared prices.
#include <algorithm>

#include "declaration/paris_time.h"
#include "pdf_page.h"
#include "report.h"
#include "report_facts.h"
#include "sign_drawing.h"

namespace totem::report {

namespace {

using declaration::FormatParis;

// Wide enough for "01/12/2026 06:00" on one line.
constexpr double kTime = 92;

// "0 constat", "1 constat", "2 constats", as French counts.
std::string Count(std::size_t n, const char* one, const char* many) {
    // French keeps the singular for 0 as well as 1.
    return std::to_string(n) + " " + (n < 2 ? one : many);
}

// An open span runs to the end of the period, which the table says in words instead of giving a
// date.
std::string Until(const std::optional<Instant>& to) {
    return to ? FormatParis(*to) : "fin de période";
}

void Summary(PdfPages& pages, const ReportData& data) {
    pages.Title("Rapport d'affichage des prix");
    // Said when the settings give none: a blank would read as an omission.
    pages.Paragraph("Station : " + (data.station.empty() ? "non nommée" : data.station) +
                    (data.pdvId.empty() ? "" : " (identifiant national " + data.pdvId + ")"));
    pages.Paragraph("Période : du " + FormatParis(data.from) + " au " + FormatParis(data.to) +
                    " (heure de Paris)");
    pages.Paragraph("Établi le " + FormatParis(data.generatedAt) +
                    ", à partir du journal de la station.");
    pages.Subheading("Journal");
    const ChainStatus& c = data.chain;
    // The opening words appear only for a verified chain, since the row count alone does not prove
    // that the whole journal was checked. Otherwise the detail says what was altered or could not
    // be checked.
    pages.Paragraph((c.verified ? "Journal vérifié en entier : " : "") + std::to_string(c.rows) +
                    " lignes ; chaîne de contrôle : " +
                    (c.verified  ? "vérifiée, aucune ligne modifiée ni retirée."
                     : c.altered ? "ALTÉRÉE. " + c.detail
                                 : "non vérifiée en entier : " + c.detail));
    // In the monospaced font, where the characters of a long hash are easier to compare.
    pages.Paragraph("Tête de chaîne : " + (c.headHash.empty() ? "—" : c.headHash), true);
}

void SignAndCounts(PdfPages& pages, const ReportData& data, const DisplayReport& d) {
    constexpr double kSignWidth = 150;
    // One price that is not empty is enough; with none, the text says that no price was
    // acknowledged.
    const bool acknowledged =
        std::any_of(d.shownAtEnd.begin(), d.shownAtEnd.end(), [](auto& t) { return !t.empty(); });
    const DisplayFacts facts = FactsOf(data, d);
    std::string counts = Count(d.sets.size(), "jeu de prix affiché", "jeux de prix affichés") +
                         " sur la période.\n" +
                         Count(d.failures.size(), "échange en échec", "échanges en échec");
    // The time wrong is given only when there were failures. It is the joined total from FactsOf,
    // so it can be less than the sum of the durations in the failures table.
    if (!d.failures.empty()) {
        counts += " : afficheur faux pendant " + FormatDuration(facts.wrongTotal) + " au total";
    }
    counts +=
        ".\n" + Count(facts.findings, "constat", "constats") + " sur la déclaration des prix.\n\n";
    counts += acknowledged ? "Ci-contre, l'afficheur à la fin de la période."
                           : "L'afficheur n'a acquitté aucun prix.";
    // The sign and the text stand side by side in 250 points kept on one page. The text starts at
    // 42 + 150 + 20 = 212 and has 511.28 - 170 = 341.28 points of width. DrawText leaves the
    // cursor alone, and Block moves it once for both. The lambda may hold references to locals
    // because Block calls it before returning.
    pages.Block(250, [&](cairo_t* cr, double top) {
        DrawSign(cr, d.shownAtEnd, PdfPages::kMargin, top + 4, kSignWidth);
        pages.DrawText(counts, Font{Face::Sans, 10}, PdfPages::kMargin + kSignWidth + 20, top + 8,
                       PdfPages::kTextWidth - kSignWidth - 20);
    });
}

void Sets(PdfPages& pages, const DisplayReport& d) {
    pages.Subheading("Prix affichés (un jeu par ligne, à partir de son acquittement)");
    if (d.sets.empty()) {
        pages.Paragraph("Aucun jeu de prix acquitté sur la période.");
        return;
    }
    std::vector<Column> columns{{"Affiché du (acquitté)", kTime}, {"au", kTime}};
    for (const Product& p : kProducts) columns.push_back({p.label, 40});
    columns.push_back({"Jeu", 42});
    // The origin takes what is left of the line: 511.28 - 184 - 240 - 42 = 45.28 points. The 6 and
    // the 40 stand for the product columns added above and must change with them.
    columns.push_back({"Origine", PdfPages::kTextWidth - 2 * kTime - 6 * 40 - 42});
    std::vector<Row> rows;
    for (const ShownSet& s : d.sets) {
        Row r;
        // The cells go in the order of the columns: two times, the prices, the set, the origin.
        r.cells = {FormatParis(s.from), Until(s.to)};
        // An empty price means the product was not sent; the dash shows that the cell was not
        // forgotten.
        for (const std::string& price : s.prices) r.cells.push_back(price.empty() ? "—" : price);
        r.cells.push_back("n° " + std::to_string(s.setId));
        r.cells.push_back(s.origin);
        rows.push_back(std::move(r));
    }
    pages.Table(columns, rows);
}

void Failures(PdfPages& pages, const DisplayReport& d) {
    pages.Subheading("Échanges en échec");
    if (d.failures.empty()) {
        pages.Paragraph("Aucun échange en échec sur la période.");
        return;
    }
    std::vector<Row> rows;
    for (const FailedExchange& f : d.failures) {
        // Each failure has its own row and its own duration, even when several ended with the same
        // acknowledgement: failures at 10:00 and 10:01 made good at 10:05 show 5 min and 4 min.
        // The false keeps the row out of bold.
        rows.push_back(
            {{FormatParis(f.at), f.setId ? "n° " + std::to_string(*f.setId) : "—", f.reason,
              f.wrongFor ? FormatDuration(*f.wrongFor) : "jusqu'à la fin de la période"},
             false});
    }
    // The reason has the width left by the other columns, 511.28 - 92 - 42 - 110 = 267.28 points,
    // and wraps within it.
    pages.Table({{"Date", kTime},
                 {"Jeu", 42},
                 {"Raison", PdfPages::kTextWidth - kTime - 42 - 110},
                 {"Afficheur faux pendant", 110}},
                rows);
}

void Checks(PdfPages& pages, const ReportData& data, const DisplayReport& d) {
    pages.Subheading("Contrôles de la déclaration des prix");
    if (d.checks.empty()) {
        // An empty list has two readings: without a national id the report gives that as the
        // reason, otherwise the period simply holds no check.
        pages.Paragraph(data.pdvId.empty() ? "Aucun contrôle : la station n'a pas donné son "
                                             "identifiant national."
                                           : "Aucun contrôle sur la période.");
        return;
    }
    std::vector<Row> rows;
    for (const DeclarationSpan& c : d.checks) {
        // The row is bold by the same IsFinding test that FactsOf counts with, so the bold rows
        // match the number of findings given beside the sign.
        rows.push_back({{c.product.empty() ? "—" : c.product, c.fuel.empty() ? "—" : c.fuel,
                         declaration::StateLabel(c.state), c.shown.empty() ? "—" : c.shown,
                         c.declared.empty() ? "—" : c.declared, FormatParis(c.from), Until(c.to)},
                        declaration::IsFinding(c.state)});
    }
    // The state has the longest text, so it takes the remaining width: 511.28 - 50 - 55 - 96 - 184
    // = 126.28 points.
    pages.Table({{"Produit", 50},
                 {"Carburant", 55},
                 {"État", PdfPages::kTextWidth - 50 - 55 - 48 - 48 - 2 * kTime},
                 {"Affiché", 48},
                 {"Déclaré", 48},
                 {"Du", kTime},
                 {"Au", kTime}},
                rows);
    pages.Paragraph(
        "En gras : les constats (écart, déclaration ancienne, non déclaré, rupture "
        "déclarée). « En attente » : le prix venait de changer sur l'afficheur, la "
        "déclaration avait encore le temps de suivre.");
}

}  // namespace

Result<void> RenderReportPdf(const ReportData& data, const std::filesystem::path& file) {
    // The footer's text is fixed here, before anything is drawn, because pages are turned, and
    // their footers drawn, while the sections are being laid out.
    PdfPages pages(file, "Station " + data.station + " — prix affichés du " +
                             FormatParis(data.from) + " au " + FormatParis(data.to));
    Summary(pages, data);
    // Said right after the summary. The loop still runs, so any display listed gets its section,
    // with a sentence in place of each empty table.
    if (const auto nothing = NothingToReport(data))
        pages.Paragraph("Rien à rapporter : " + *nothing + ".");
    for (const DisplayReport& d : data.displays) {
        // Each display starts with a heading, not a new page: its section follows on wherever the
        // one before it ended. The port is left out when no exchange in the period gave one.
        pages.Heading("Afficheur « " + d.id + " »" + (d.port.empty() ? "" : " (" + d.port + ")"));
        SignAndCounts(pages, data, d);
        Sets(pages, d);
        Failures(pages, d);
        Checks(pages, data, d);
    }
    // The drawing calls return no error, so missing fonts or a file that cannot be written are
    // reported here, once everything has been drawn.
    return pages.Finish();
}

}  // namespace totem::report
