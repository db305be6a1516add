// The report's facts as one table: a row per shown set, failed exchange and
// declaration span, with a column saying which; times in UTC (RFC 3339).
#include <array>
#include <chrono>

#include "border/csv.h"
#include "platform/utc_time.h"
#include "report.h"

namespace totem::report {

namespace {

std::string Utc(Instant t) {
    return platform::FormatRfc3339(t, std::chrono::seconds(0), platform::Precision::Seconds);
}

// A span still open when the period ends gives an empty cell.
std::string Utc(const std::optional<Instant>& t) { return t ? Utc(*t) : std::string(); }

// The positions of the cells, shared by the header and the rows. kPrices is 5 and the prices take
// 5 to 10, so kOrigin is 11 and kColumns 19. A new column needs its title set in RenderReportCsv
// as well.
enum Col {
    kDisplay,
    kKind,
    kFrom,
    kTo,
    kSet,
    kPrices,
    kOrigin = kPrices + 6,
    kReason,
    kWrong,
    kProduct,
    kFuel,
    kState,
    kShown,
    kDeclared,
    kColumns
};
// The loops below write at kPrices + i for each product: a seventh would land on kOrigin.
static_assert(kProducts.size() == 6);

using Line = std::array<std::string, kColumns>;

// Writes all the cells, empty ones included, so a row of any kind has the same 19 columns.
void Add(std::string& out, const Line& line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (i > 0) out += ',';
        out += border::CsvCell(line[i]);
    }
    out += "\r\n";
}

}  // namespace

std::string RenderReportCsv(const ReportData& data) {
    // The first cells are given by position and must follow the order of Col; the others start
    // empty and are set by name.
    Line head{"display", "kind", "from", "to", "set"};
    for (std::size_t i = 0; i < kProducts.size(); ++i) head[kPrices + i] = kProducts[i].key;
    head[kOrigin] = "origin";
    head[kReason] = "reason";
    head[kWrong] = "wrong_s";
    head[kProduct] = "product";
    head[kFuel] = "fuel";
    head[kState] = "state";
    head[kShown] = "shown";
    head[kDeclared] = "declared";
    std::string out;
    Add(out, head);
    for (const DisplayReport& d : data.displays) {
        for (const ShownSet& s : d.sets) {
            Line l{d.id, "shown", Utc(s.from), Utc(s.to), std::to_string(s.setId)};
            for (std::size_t i = 0; i < kProducts.size(); ++i) l[kPrices + i] = s.prices[i];
            l[kOrigin] = s.origin;
            Add(out, l);
        }
        for (const FailedExchange& f : d.failures) {
            Line l{d.id, "failed", Utc(f.at)};
            // A failure from 10:00:00 made good after 300 s gets 10:05:00 in "to" and 300 in
            // "wrong_s". Both stay empty when the sign was still wrong at the end of the period.
            if (f.wrongFor) {
                l[kTo] = Utc(f.at + *f.wrongFor);
                l[kWrong] = std::to_string(f.wrongFor->count());
            }
            if (f.setId) l[kSet] = std::to_string(*f.setId);
            l[kReason] = f.reason;
            Add(out, l);
        }
        for (const DeclarationSpan& c : d.checks) {
            Line l{d.id, "declaration", Utc(c.from), Utc(c.to)};
            l[kProduct] = c.product;
            l[kFuel] = c.fuel;
            l[kState] = declaration::StateCode(c.state);
            l[kShown] = c.shown;
            l[kDeclared] = c.declared;
            Add(out, l);
        }
    }
    // The last row is about the journal and not a display, so its first cell is empty. It borrows
    // columns from the other kinds: the finding goes in "reason", the verdict in "state" and the
    // head hash in "shown".
    Line chain{"", "journal", Utc(data.from), Utc(data.to)};
    if (data.chain.verified) {
        chain[kReason] = "journal vérifié en entier : " + std::to_string(data.chain.rows) +
                         " lignes, chaîne intacte";
    } else {
        chain[kReason] =
            (data.chain.altered ? "chaîne altérée : " : "chaîne non vérifiée en entier : ") +
            data.chain.detail;
    }
    // "altered" and "unchecked" are told apart only when the chain is not verified, as in the
    // sentence above.
    chain[kState] = data.chain.verified ? "verified" : data.chain.altered ? "altered" : "unchecked";
    chain[kShown] = data.chain.headHash;
    Add(out, chain);
    return out;
}

}  // namespace totem::report
