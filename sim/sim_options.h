#pragma once
// The command line of totem-sim, read and checked once.
#include <optional>
#include <string>
#include <vector>

#include "display_sim.h"

namespace totem::sim {

struct SimOptions {
    Script script;      // the faults asked for, with the delay on every reply
    std::string alias;  // "comN" to link, or empty
    bool help = false;
    bool version = false;
};

struct ParsedSimOptions {
    std::optional<SimOptions> options;
    std::string error;  // French, for stderr, when options is empty
};

ParsedSimOptions ParseSimOptions(const std::vector<std::string>& args);

extern const char* const kSimUsage;

}  // namespace totem::sim
