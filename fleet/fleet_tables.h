#pragma once
// What totem-fleet prints: French tables for people, JSON for scripts.
#include <string>
#include <vector>

#include "fleet/fleet_view.h"

namespace totem::fleet {

// "appliqué", "refusé"...; "sans réponse" for no report.
std::string StateWords(const std::string& state);
// "SP98 1,899  GO 1,659", or "-" when nothing is shown.
std::string ShownWords(const std::optional<PriceTexts>& shown);

// Columns padded to the widest cell, counted in characters, not bytes.
std::string FormatTable(const std::vector<std::vector<std::string>>& rows);

std::string PushTable(const PushTracker& push);
std::string StatusTable(const std::vector<StationView>& stations);
std::string StatusJson(const std::vector<StationView>& stations);

}  // namespace totem::fleet
