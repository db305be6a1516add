/*
 * Holds the table of benchmark scenarios and turns the command line into Options. Parse first
 * reads the arguments, then checks the chosen names against Scenarios and fills in the default
 * interpreters; Wanted afterwards answers from that list. On a false return the options may be
 * partly filled.
 */
#include "bench_options.h"

#include <cstdlib>

namespace totem::bench {

using sim::Reply;
using sim::Script;

std::vector<Scenario> Scenarios() {
    // The same delayed reply fills both parts of the slow-display script.
    const Reply slow{Reply::Normal, 0, 250};
    return {
        {"ack-ack", "the display answers at once", {}, true},
        {"slow-display", "every reply comes after 250 ms: the sender mostly waits",
         Script{slow, {slow}}, true},
        {"silence", "no reply to ENQ: the sender waits out its window, then EOT",
         Script{Reply{Reply::Silence}, {}}, false},
    };
}

void Usage(FILE* to) {
    std::fprintf(
        to,
        "usage: totem-bench [-n N] [--scenario NAME]... [--python PATH]\n"
        "                   [--reference-script PATH] [--no-reference] [--breakdown] [--quiet]\n"
        "  -n N              exchanges per scenario and sender (default 50)\n"
        "  --scenario NAME   run only this scenario (again for more):\n");
    // Taken from the same table Parse checks against, so the help and the accepted names agree.
    for (const auto& s : Scenarios())
        std::fprintf(to, "                      %-13s %s\n", s.name, s.what);
    std::fprintf(to,
                 "  --python PATH     interpreter for the reference sender (default: python3,\n"
                 "                    then /usr/bin/python3, the first with pyserial)\n"
                 "  --no-reference    measure our sender only\n"
                 "  --breakdown       split our sender's reaction into its wake-up and its\n"
                 "                    turnaround, from timestamps taken by its trace hook\n"
                 "  --quiet           no line per exchange, only the summary\n");
}

bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that needs a value but stands last matches no branch and ends in the final
        // refusal.
        const bool hasValue = i + 1 < argc;
        if ((a == "-n" || a == "--exchanges") && hasValue) {
            // atoi gives 0 for a word, so "-n abc" is refused with 0 and the negative numbers.
            o.exchanges = std::atoi(argv[++i]);
            if (o.exchanges <= 0) return false;
        } else if (a == "--scenario" && hasValue) {
            o.scenarios.push_back(argv[++i]);
        } else if (a == "--python" && hasValue) {
            o.pythons.push_back(argv[++i]);
        } else if (a == "--reference-script" && hasValue) {
            o.referenceScript = argv[++i];
        } else if (a == "--no-reference") {
            o.reference = false;
        } else if (a == "--breakdown") {
            o.breakdown = true;
        } else if (a == "--quiet") {
            o.perExchange = false;
        } else {
            return false;
        }
    }
    for (const auto& name : o.scenarios) {
        bool known = false;
        // The chosen name is a std::string, so == compares the text, not the pointers.
        for (const auto& s : Scenarios()) known = known || name == s.name;
        if (!known) {
            std::fprintf(stderr, "totem-bench: unknown scenario %s\n", name.c_str());
            return false;
        }
    }
    // Only when no --python was given: one on the command line replaces both defaults instead of
    // going before them.
    if (o.pythons.empty()) o.pythons = {"python3", "/usr/bin/python3"};
    return true;
}

bool Wanted(const Options& o, const Scenario& s) {
    if (o.scenarios.empty()) return true;
    for (const auto& name : o.scenarios)
        if (name == s.name) return true;
    return false;
}

}  // namespace totem::bench
