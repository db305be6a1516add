#pragma once
// What one exchange cost, and the summary table over many of them.
#include <cstddef>
#include <string>
#include <vector>

namespace totem::bench {

struct ExchangeCost {
    bool acknowledged = false;
    double wallUs = 0;
    double cpuUs = 0;  // the sending thread only
    // Times the sending thread gave up the processor (voluntary context
    // switches): each wait that really sleeps counts one. A busy loop shows
    // none and 100 % CPU; a loop that sleeps a millisecond at a time shows
    // hundreds per window.
    double sleeps = 0;
    // From each reply the display wrote to the next byte it received.
    std::vector<double> reactionsUs;
    // With --breakdown, our sender only: from the display's write to the
    // sender's read returning with it, and from there to the sender's next
    // write having left.
    std::vector<double> wakeUs;
    std::vector<double> turnaroundUs;

    double CpuPercent() const { return wallUs > 0 ? 100.0 * cpuUs / wallUs : 0; }
};

struct Spread {
    std::size_t count = 0;
    double min = 0, median = 0, max = 0;
};
Spread SpreadOf(std::vector<double> values);

// One scenario as one sender ran it.
struct Run {
    std::string scenario;
    std::string sender;
    std::vector<ExchangeCost> exchanges;
};

// "exchange scenario=... sender=... i=... ok=... wall_us=..." for scripts.
std::string ExchangeLine(const Run& run, std::size_t index);
// "summary scenario=... sender=... n=... wall_us=MIN/MEDIAN/MAX ..." for scripts.
std::string SummaryLine(const Run& run);
// The readable table, one row per run.
std::string SummaryTable(const std::vector<Run>& runs);

}  // namespace totem::bench
