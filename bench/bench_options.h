#pragma once
// What the benchmark runs: its scenarios and its command line.
#include <cstdio>
#include <string>
#include <vector>

#include "sim/display_sim.h"

namespace totem::bench {

struct Scenario {
    const char* name;
    const char* what;
    sim::Script script;
    bool acknowledged;  // how every exchange of it must end
};

std::vector<Scenario> Scenarios();

struct Options {
    int exchanges = 50;
    std::vector<std::string> scenarios;  // all when empty
    std::vector<std::string> pythons;    // tried in turn for the reference sender
    std::string referenceScript = TOTEM_BENCH_REFERENCE;
    bool reference = true;
    bool perExchange = true;
    bool breakdown = false;
};

void Usage(FILE* to);
// False on anything it does not know, an unknown scenario included.
bool Parse(int argc, char** argv, Options& o);
bool Wanted(const Options& o, const Scenario& s);

}  // namespace totem::bench
