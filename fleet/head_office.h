#pragma once
// totem-fleet's commands, over one connection to the broker each.
#include <cstdio>

#include "fleet/fleet_options.h"

namespace totem::fleet {

// Each returns an ExitCode; tables go to `out`, reasons and progress to `err`.
int RunPush(const FleetOptions& o, std::FILE* out, std::FILE* err);
int RunStatus(const FleetOptions& o, std::FILE* out, std::FILE* err);
int RunForget(const FleetOptions& o, std::FILE* out, std::FILE* err);

// "20261222T041512.123Z-3fa2c1d9": unique per push, and in time order when
// a person reads them side by side.
std::string NewVersion(agent::Instant now, std::uint32_t random);

// "st-0001, st-0002 (et 12 autres)": names for a message, at most `most`.
std::string NameList(const std::vector<std::string>& names, std::size_t most = 10);

}  // namespace totem::fleet
