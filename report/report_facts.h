#pragma once
// Figures the report derives from its data, shared by the PDF and the CSV.
#include <chrono>
#include <optional>
#include <string>

#include "report.h"

namespace totem::report {

struct DisplayFacts {
    // How long the sign was wrong in all: the failures' spans joined, so a
    // set retried five times before it got through counts once.
    std::chrono::seconds wrongTotal{0};
    int findings = 0;  // declaration spans an inspector would hold against the station
};

DisplayFacts FactsOf(const ReportData& data, const DisplayReport& display);

// Why the period has nothing to report (no display in the journal, or no set
// shown, failed exchange nor check in the period), in French; nullopt when
// it has something.
std::optional<std::string> NothingToReport(const ReportData& data);

}  // namespace totem::report
