#pragma once
// totem-fleet's two commands, over one connection to the broker each.
#include <cstdio>

#include "fleet/fleet_options.h"

namespace totem::fleet {

// Both return an ExitCode; tables go to `out`, reasons to `err`.
int RunPush(const FleetOptions& o, std::FILE* out, std::FILE* err);
int RunStatus(const FleetOptions& o, std::FILE* out, std::FILE* err);

// "20261222T041512.123Z-3fa2c1d9": unique per push, and in time order when
// a person reads them side by side.
std::string NewVersion(agent::Instant now, std::uint32_t random);

}  // namespace totem::fleet
