/*
 * Turns measured exchanges into text: a line for one exchange, a line for a run and a table over
 * several runs. Column gathers one figure per exchange and All pools the per-reply series;
 * SpreadOf reduces either to count, minimum, median and maximum, and Triple prints the last three.
 * Empty series show as "-", so missing data is not mistaken for a measured zero. Nothing is kept
 * between calls.
 */
#include "bench_stats.h"

#include <algorithm>
#include <cstdio>

namespace totem::bench {

namespace {

std::string Format(const char* format, double a, double b, double c) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

std::vector<double> Column(const Run& run, double (*pick)(const ExchangeCost&)) {
    std::vector<double> values;
    for (const auto& e : run.exchanges) values.push_back(pick(e));
    return values;
}

using Series = std::vector<double> ExchangeCost::*;

// Every value of one per-reply series, over all exchanges.
std::vector<double> All(const Run& run, Series series) {
    std::vector<double> values;
    for (const auto& e : run.exchanges)
        values.insert(values.end(), (e.*series).begin(), (e.*series).end());
    return values;
}

std::string List(const std::vector<double>& values) {
    std::string text;
    for (double v : values) {
        if (!text.empty()) text += ',';
        // Rounds to the nearest whole for values from 0 up: 12.4 gives 12 and 12.6 gives 13. The
        // cast alone would cut both to 12.
        text += std::to_string(static_cast<long long>(v + 0.5));
    }
    return text.empty() ? "-" : text;
}

// "k/n": how many of the reactions missed the 1 ms target.
std::string OverOneMs(const Run& run) {
    const auto all = All(run, &ExchangeCost::reactionsUs);
    if (all.empty()) return "-";
    // Strictly over: reactions of 800, 1000 and 1500 us give "1/3".
    const auto late = std::count_if(all.begin(), all.end(), [](double us) { return us > 1000; });
    return std::to_string(late) + "/" + std::to_string(all.size());
}

// Looks at the whole run, so the lines of one run have the same fields even when a single exchange
// has no wake times.
bool HasBreakdown(const Run& run) { return !All(run, &ExchangeCost::wakeUs).empty(); }

double Wall(const ExchangeCost& e) { return e.wallUs; }
double Cpu(const ExchangeCost& e) { return e.cpuUs; }
double CpuPercent(const ExchangeCost& e) { return e.CpuPercent(); }
double Sleeps(const ExchangeCost& e) { return e.sleeps; }

// Counts acknowledgements, not successes: in the silence scenario, which must end without one, 0
// is the expected figure.
std::size_t Acknowledged(const Run& run) {
    return static_cast<std::size_t>(std::count_if(run.exchanges.begin(), run.exchanges.end(),
                                                  [](const auto& e) { return e.acknowledged; }));
}

// "min/median/max" with the given format for each figure, or "-" when empty.
std::string Triple(const Spread& s, const char* one) {
    if (s.count == 0) return "-";
    // "%.0f" becomes "%.0f/%.0f/%.0f", the three conversions Format needs.
    const std::string format = std::string(one) + "/" + one + "/" + one;
    return Format(format.c_str(), s.min, s.median, s.max);
}

}  // namespace

// Takes its values by copy, so the sort does not disturb the caller's order.
Spread SpreadOf(std::vector<double> values) {
    Spread s;
    s.count = values.size();
    // front and back are undefined on an empty vector; count 0 tells Triple to print "-".
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    s.min = values.front();
    s.max = values.back();
    // 4, 1, 3, 2 sort to 1, 2, 3, 4 with mid 2, so the median is (2 + 3) / 2 = 2.5; 5, 1, 3 have
    // mid 1 and median 3.
    s.median = values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
    return s;
}

std::string ExchangeLine(const Run& run, std::size_t index) {
    // The index is not checked; it must be below the number of exchanges.
    const ExchangeCost& e = run.exchanges[index];
    // Holds the figures only; names and lists, whose length varies, are appended as strings.
    char text[160];
    std::snprintf(text, sizeof text,
                  "i=%zu ok=%d wall_us=%.0f cpu_us=%.0f cpu_pct=%.3f sleeps=%.0f", index,
                  e.acknowledged ? 1 : 0, e.wallUs, e.cpuUs, e.CpuPercent(), e.sleeps);
    std::string line = "exchange scenario=" + run.scenario + " sender=" + run.sender + " " + text +
                       " reaction_us=" + List(e.reactionsUs);
    if (HasBreakdown(run))
        line += " wake_us=" + List(e.wakeUs) + " turnaround_us=" + List(e.turnaroundUs);
    return line;
}

std::string SummaryLine(const Run& run) {
    // Reactions are pooled before the spread is taken: two exchanges with three replies each give
    // one median over six values, not a median of medians.
    std::string line =
        "summary scenario=" + run.scenario + " sender=" + run.sender +
        " n=" + std::to_string(run.exchanges.size()) + " ok=" + std::to_string(Acknowledged(run)) +
        " wall_us=" + Triple(SpreadOf(Column(run, Wall)), "%.0f") +
        " cpu_us=" + Triple(SpreadOf(Column(run, Cpu)), "%.0f") +
        " cpu_pct=" + Triple(SpreadOf(Column(run, CpuPercent)), "%.3f") +
        " sleeps=" + Triple(SpreadOf(Column(run, Sleeps)), "%.0f") +
        " reaction_us=" + Triple(SpreadOf(All(run, &ExchangeCost::reactionsUs)), "%.0f") +
        " reactions_over_1ms=" + OverOneMs(run);
    if (HasBreakdown(run))
        line += " wake_us=" + Triple(SpreadOf(All(run, &ExchangeCost::wakeUs)), "%.0f") +
                " turnaround_us=" + Triple(SpreadOf(All(run, &ExchangeCost::turnaroundUs)), "%.0f");
    return line;
}

std::string SummaryTable(const std::vector<Run>& runs) {
    char line[256];
    // Headings and data share this row so that they line up; the widths are minimums, and a longer
    // name shifts the rest of its line.
    const char* row = "%-13s %-9s %4s %4s  %-19s %-17s %-17s %-11s %-17s %s\n";
    std::string table;
    std::snprintf(line, sizeof line, row, "scenario", "sender", "n", "ok", "wall ms", "cpu ms",
                  "cpu % of wall", "sleeps", "reaction us", "reactions");
    table += line;
    std::snprintf(line, sizeof line, row, "", "", "", "", "min/median/max", "min/median/max",
                  "min/median/max", "min/med/max", "min/median/max", "over 1 ms");
    table += line;
    for (const Run& run : runs) {
        auto ms = [](std::vector<double> us) {
            for (double& v : us) v /= 1000;
            return us;
        };
        // The temporary strings live until the call ends, so their c_str pointers hold while the
        // row is written.
        std::snprintf(line, sizeof line, row, run.scenario.c_str(), run.sender.c_str(),
                      std::to_string(run.exchanges.size()).c_str(),
                      std::to_string(Acknowledged(run)).c_str(),
                      Triple(SpreadOf(ms(Column(run, Wall))), "%.1f").c_str(),
                      Triple(SpreadOf(ms(Column(run, Cpu))), "%.2f").c_str(),
                      Triple(SpreadOf(Column(run, CpuPercent)), "%.2f").c_str(),
                      Triple(SpreadOf(Column(run, Sleeps)), "%.0f").c_str(),
                      Triple(SpreadOf(All(run, &ExchangeCost::reactionsUs)), "%.0f").c_str(),
                      OverOneMs(run).c_str());
        table += line;
    }
    bool breakdown = false;
    for (const Run& run : runs) breakdown = breakdown || HasBreakdown(run);
    if (!breakdown) return table;
    const char* part = "%-13s %-9s  %-17s %-17s\n";
    table += "\nthe sender's part of the reaction, seen from its trace:\n";
    std::snprintf(line, sizeof line, part, "scenario", "sender", "wake us", "turnaround us");
    table += line;
    std::snprintf(line, sizeof line, part, "", "", "min/median/max", "min/median/max");
    table += line;
    for (const Run& run : runs) {
        if (!HasBreakdown(run)) continue;
        std::snprintf(line, sizeof line, part, run.scenario.c_str(), run.sender.c_str(),
                      Triple(SpreadOf(All(run, &ExchangeCost::wakeUs)), "%.0f").c_str(),
                      Triple(SpreadOf(All(run, &ExchangeCost::turnaroundUs)), "%.0f").c_str());
        table += line;
    }
    return table;
}

}  // namespace totem::bench
