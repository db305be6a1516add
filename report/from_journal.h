#pragma once
// The inspection report's facts, read from the journal: for each display,
// the sets its sign showed in the period (the one it showed at the start
// included), the exchanges that failed and until when the sign stayed wrong,
// the states of the declaration check, and the chain's head as its check
// finds it.
#include <optional>
#include <string>
#include <string_view>

#include "journal/journal.h"
#include "report.h"

namespace totem::report {

struct ReportRequest {
    Instant from{};  // the period, [from, to)
    Instant to{};
    std::string display;  // empty: every display of the journal
    std::string station;
    std::string pdvId;
};

ReportData ReportFromJournal(journal::Journal& journal, const ReportRequest& request,
                             Instant generatedAt);

// "2026-12-01" to "2026-12-31": from the first day's midnight to the one
// after the last day, in Paris time. None: not two days in order.
std::optional<std::pair<Instant, Instant>> ParisDays(std::string_view first, std::string_view last);

}  // namespace totem::report
