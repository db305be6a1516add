#pragma once
// totem-fleet's commands through head office's service.
#include <cstdio>

#include "fleet/fleet_options.h"
#include "fleet/office_client.h"

namespace totem::fleet {

// push: a proposal, published by the office at once when its rule lets the
// author alone publish, else waiting for a valideur.
int RunPushViaOffice(const FleetOptions& o, const OfficeSettings& s, std::FILE* out,
                     std::FILE* err);
int RunProposals(const OfficeSettings& s, std::FILE* out, std::FILE* err);
int RunDecide(const FleetOptions& o, const OfficeSettings& s, std::FILE* out, std::FILE* err);

}  // namespace totem::fleet
