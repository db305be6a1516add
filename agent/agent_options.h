#pragma once
// totem-agent's command line over its settings file.
#include <optional>
#include <string>
#include <vector>

#include "config.h"

namespace totem::agent {

struct AgentOptions {
    AgentConfig config;
    bool help = false;
    bool version = false;
    std::string readyFile;  // written once the agent serves; empty: none
};

extern const char* const kAgentUsage;

// Reads the options; with --config, the file first, then the other options
// over it (--display, repeated, replaces the file's displays). nullopt with
// the reason (the option or FILE:LINE) in *error.
std::optional<AgentOptions> ReadAgentOptions(const std::vector<std::string>& args,
                                             std::string* error);

}  // namespace totem::agent
