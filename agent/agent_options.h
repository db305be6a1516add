#pragma once
// totem-agent's command line over its settings file.
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "config.h"

namespace totem::agent {

// What the command line asks of the Windows service.
enum class ServiceAction {
    None,
    Install,    // --install: register it, then stop
    Uninstall,  // --uninstall: remove it, then stop
    Run,        // --service: run under the service control manager
};

struct AgentOptions {
    AgentConfig config;
    std::string configPath;  // --config as given; empty: none
    ServiceAction service = ServiceAction::None;
    bool help = false;
    bool version = false;
    std::string readyFile;  // written once the agent serves; empty: none
};

extern const char* const kAgentUsage;

// Reads the options; with --config, the file first, then the other options
// over it (--display, repeated, replaces the file's displays); the reason
// (naming the option or FILE:LINE) when they are refused.
Result<AgentOptions> ReadAgentOptions(const std::vector<std::string>& args);

}  // namespace totem::agent
