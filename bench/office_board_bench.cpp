// The board's cost at head office's scale: N stations with two displays
// each, in every state, built into lines and queried as the page asks
// (default view, one state, a text, a deep page). Prints one line per
// measure for scripts: median, p99 and max over R runs, in milliseconds.
//   office-board-bench [N] [R]    (defaults: 10000 stations, 200 runs)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "office/board.h"

namespace {

using namespace totem::office;
using Clock = std::chrono::steady_clock;

// The fleet's times are counted back from this fixed instant, and BuildBoard gets it as the
// present, so ages on the board do not depend on when the bench runs.
const Instant kNow = FromUnixMs(1'798'092'000'000);  // 2026-12-24T06:00:00Z

// Two prices vary with a period of 200: 0 gives 1,800 and 1,600, 199 gives 1,999 and 1,799.
// Numbers 1 or 7 apart thus differ, which Fleet needs to show something other than what is wanted.
totem::PriceTexts Prices(int cents) {
    char sp98[16], go[16];
    std::snprintf(sp98, sizeof sp98, "1,%03d", 800 + cents % 200);
    std::snprintf(go, sizeof go, "1,%03d", 600 + cents % 200);
    return {sp98, "1,859", "", go, "", ""};
}

// A fleet that looks like a busy morning: most signs up to date, some
// pushes still under way, a few stations away, changed locally or refusing.
std::vector<StationFacts> Fleet(int n) {
    // The seed is fixed and the standard defines this generator's output, so the same N gives the
    // same fleet.
    std::mt19937 random(42);
    std::vector<StationFacts> fleet;
    const char* groups[] = {"nord", "sud", "est", "ouest", "centre", "idf"};
    for (int i = 0; i < n; ++i) {
        StationFacts s;
        char name[32];
        std::snprintf(name, sizeof name, "st-%05d", i);
        s.station = name;
        s.group = groups[i % 6];
        // One roll decides for both displays of the station: 0 to 2 offline, 3 to 12 pending, 13
        // to 15 failed, 16 and 17 changed locally, 18 rejected, the rest up to date.
        const int roll = static_cast<int>(random() % 100);
        s.presence = roll < 3 ? Presence::Offline : Presence::Online;
        s.presenceSince = kNow - std::chrono::minutes(random() % 600);
        for (const char* display : {"route", "boutique"}) {
            WantedSet w{display,
                        {"v42", totem::wire::NameGiven(Prices(i)), std::nullopt, false},
                        kNow - std::chrono::minutes(3)};
            DisplayReport r;
            r.display = display;
            r.said.version = "v42";
            r.said.state = SetProgress::Applied;
            r.said.shown = Prices(i);
            r.said.shownAt = totem::wire::StationTime{kNow - std::chrono::minutes(2), 0};
            r.receivedAt = kNow;
            r.said.shownVersion = "v42";
            totem::wire::Reported& said = r.said;
            if (roll >= 3 && roll < 19) said.shownVersion = "v41";  // not yet ours
            if (roll >= 3 && roll < 13)
                said.state = SetProgress::Pending, said.shown = Prices(i + 1);
            if (roll >= 13 && roll < 16) {
                // Failing for longer than converge_within: "échec".
                said.state = SetProgress::Failed;
                said.shown = Prices(i + 1);
                w.publishedAt = kNow - std::chrono::minutes(10);
            }
            // The state stays Applied: only the prices and the missing version tell the change.
            // This must follow the v41 assignment, which covers these rolls too and would fill the
            // version again.
            if (roll >= 16 && roll < 18) {
                said.shown = Prices(i + 7);  // changed at the station
                said.shownVersion.clear();
            }
            if (roll == 18) said.state = SetProgress::Rejected, said.shown = Prices(i + 1);
            s.wanted.push_back(w);
            s.reports.push_back(r);
        }
        fleet.push_back(std::move(s));
    }
    return fleet;
}

// Needs runs above zero: the percentiles and the final division want at least one sample. The
// results are summed and their mean printed, so the work cannot be optimised away.
void Measure(const char* name, int runs, const std::function<std::size_t()>& work) {
    std::vector<double> ms;
    std::size_t sink = 0;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        sink += work();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    // Takes the sample at rank q of the sorted times: 200 runs give index 100 for the median, and
    // 10 runs give index 9 for p99, the same as the maximum.
    const auto at = [&](double q) {
        return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))];
    };
    std::printf("%-34s median %7.2f ms  p99 %7.2f ms  max %7.2f ms  (%zu)\n", name, at(0.5),
                at(0.99), ms.back(), sink / static_cast<std::size_t>(runs));
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 200;
    if (n <= 0 || runs <= 0) {
        std::fprintf(stderr, "usage : office-board-bench [STATIONS] [RUNS]\n");
        return 2;
    }
    const auto fleet = Fleet(n);
    const BoardSettings settings;
    std::printf("stations %d, displays %d, runs %d\n", n, 2 * n, runs);
    Measure("build lines", runs, [&] { return BuildBoard(fleet, kNow, settings).size(); });
    // Built once outside the timing, so the query measures that use it leave out the cost of
    // building.
    const auto lines = BuildBoard(fleet, kNow, settings);
    const BoardQuery first{};
    BoardQuery state;
    state.states = {SignState::Pending};
    BoardQuery text;
    // Upper case, while Fleet writes its names in lower case. Case aside, it begins the ten names
    // st-09990 to st-09999, which exist in full only from 10000 stations.
    text.text = "ST-0999";
    BoardQuery deep;
    deep.offset = static_cast<std::size_t>(n) - 50;
    Measure("query: first page", runs, [&] { return QueryBoard(lines, first).lines.size(); });
    Measure("query: one state", runs, [&] { return QueryBoard(lines, state).matching; });
    Measure("query: text", runs, [&] { return QueryBoard(lines, text).matching; });
    Measure("query: last page", runs, [&] { return QueryBoard(lines, deep).lines.size(); });
    Measure("build + first page (one request)", runs,
            [&] { return QueryBoard(BuildBoard(fleet, kNow, settings), first).lines.size(); });
    const auto page = QueryBoard(lines, first);
    std::printf("counts:");
    for (std::size_t i = 0; i < kSignStates; ++i)
        std::printf(" %s=%zu", SignStateCode(static_cast<SignState>(i)), page.counts[i]);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes; it is the peak of the whole process, fleet included.
    std::printf("\npeak RSS %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024);
    return 0;
}
