/*
 * Works out what the report says beyond its raw facts: durations as text, whether there is
 * anything to tell, and each display's total time wrong and number of findings. The functions only
 * read the data and keep no state.
 */
#include "report_facts.h"

#include <algorithm>
#include <vector>

namespace totem::report {

std::string FormatDuration(std::chrono::seconds d) {
    using namespace std::chrono;
    const auto two = [](long long v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    // A negative duration is written as "0 s".
    const long long s = d.count() < 0 ? 0 : d.count();
    if (s < 60) return std::to_string(s) + " s";
    if (s < 3600) return std::to_string(s / 60) + " min" + (s % 60 ? " " + two(s % 60) + " s" : "");
    // The two largest units are kept and the rest is dropped, not rounded: 7500 s gives "2 h 05
    // min" and 3659 s gives "1 h".
    if (s < 86400) {
        return std::to_string(s / 3600) + " h" +
               (s % 3600 / 60 ? " " + two(s % 3600 / 60) + " min" : "");
    }
    return std::to_string(s / 86400) + " j" +
           (s % 86400 / 3600 ? " " + std::to_string(s % 86400 / 3600) + " h" : "");
}

std::optional<std::string> NothingToReport(const ReportData& data) {
    if (data.displays.empty()) return "aucun afficheur dans ce journal";
    const bool any = std::any_of(data.displays.begin(), data.displays.end(), [](auto& d) {
        return !d.sets.empty() || !d.failures.empty() || !d.checks.empty();
    });
    if (any) return std::nullopt;
    return "aucun jeu de prix affiché, aucun échange en échec ni contrôle des prix déclarés sur "
           "la période";
}

DisplayFacts FactsOf(const ReportData& data, const DisplayReport& display) {
    DisplayFacts facts;
    std::vector<std::pair<Instant, Instant>> spans;
    for (const FailedExchange& f : display.failures) {
        // A failure never made good runs to the end of the period; std::max keeps its end from
        // falling before its start.
        const Instant end = f.wrongFor ? f.at + *f.wrongFor : std::max(f.at, data.to);
        spans.emplace_back(f.at, std::min(end, std::max(f.at, data.to)));
    }
    // In order of start, one pass is enough to join the spans.
    std::sort(spans.begin(), spans.end());
    std::optional<std::pair<Instant, Instant>> open;
    for (const auto& span : spans) {
        // Spans that overlap or touch become one: 10:00 to 10:05 and 10:01 to 10:05 count 300 s,
        // not 540.
        if (open && span.first <= open->second) {
            open->second = std::max(open->second, span.second);
            continue;
        }
        if (open) facts.wrongTotal += open->second - open->first;
        open = span;
    }
    // The loop adds a span when the next one starts, so the last is still to be added.
    if (open) facts.wrongTotal += open->second - open->first;
    for (const DeclarationSpan& c : display.checks) {
        if (declaration::IsFinding(c.state)) ++facts.findings;
    }
    return facts;
}

}  // namespace totem::report
