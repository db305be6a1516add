#pragma once
// The inspection report of a period: for each display, what its sign showed
// and from when to when, the exchanges that failed and how long the sign
// stayed wrong, the checks of the declared prices, and the state of the
// journal that all of it comes from. A plain value: the journal fills it,
// the renderers (PDF, CSV) only draw it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "declaration/compare.h"
#include "link/price_block.h"
#include "report/error.h"

namespace totem::report {

using Instant = std::chrono::sys_seconds;

// One price set the display showed: from its acknowledgement until the next
// set's (none: still shown when the period ends).
struct ShownSet {
    std::int64_t setId = 0;
    PriceTexts prices;  // empty text: product not sent
    Instant from{};     // when the display acknowledged it
    std::optional<Instant> to;
    std::string origin;  // "api", "web", "mqtt"...
};

// An exchange the display did not acknowledge.
struct FailedExchange {
    Instant at{};
    std::optional<std::int64_t> setId;
    std::string reason;  // French, as the journal gives it
    // How long the sign stayed wrong: until an exchange of that set (or a
    // newer one) was acknowledged. None: still wrong when the period ends.
    std::optional<std::chrono::seconds> wrongFor;
};

// One state of the declaration check, for one product, over a span.
struct DeclarationSpan {
    std::string product;  // the sign's label ("GO"), or empty for a fuel not shown
    std::string fuel;     // the feed's name ("Gazole"), or empty
    declaration::CheckState state = declaration::CheckState::Conforme;
    std::string shown;     // "1,739"
    std::string declared;  // "1,739"
    Instant from{};
    std::optional<Instant> to;
};

struct DisplayReport {
    std::string id;
    std::string port;
    std::vector<ShownSet> sets;  // in time order
    std::vector<FailedExchange> failures;
    std::vector<DeclarationSpan> checks;
    PriceTexts shownAtEnd;  // for the drawing of the sign; all empty: nothing acknowledged
};

// The journal's hash chain, as its check found it.
struct ChainStatus {
    std::string headHash;  // hex link of the last row
    std::uint64_t rows = 0;
    bool verified = false;
    // Not verified: altered (a row that does not follow, a journal that cannot
    // be read), or only not checked whole (the key could not be read). A
    // report never calls altered what it could not check.
    bool altered = false;
    std::string detail;  // French: what was found, or what could not be checked
};

struct ReportData {
    std::string station;  // the station's name, as the settings give it; empty: none
    std::string pdvId;    // its id in the national feed; empty when not checked
    Instant from{};       // the period, [from, to)
    Instant to{};
    Instant generatedAt{};
    std::vector<DisplayReport> displays;
    ChainStatus chain;
};

// A4, in French, one section per display.
Result<void> RenderReportPdf(const ReportData& data, const std::filesystem::path& file);

// The same facts, one row each, for a spreadsheet (UTF-8, comma, CRLF).
std::string RenderReportCsv(const ReportData& data);

// "2 h 05 min", "45 s", "3 j 4 h".
std::string FormatDuration(std::chrono::seconds d);

}  // namespace totem::report
