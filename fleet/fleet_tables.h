#pragma once
// What totem-fleet prints: French tables for people, JSON (codes, RFC 3339
// times) for scripts.
#include <string>
#include <vector>

#include "fleet/fleet_view.h"

namespace totem::fleet {

// A station's presence in words, "?" when it never said.
std::string PresenceWords(const std::optional<wire::Presence>& presence);
// "SP98 1,899  GO 1,659", or "-" when nothing is shown.
std::string ShownWords(const std::optional<PriceTexts>& shown);
// Who put the prices on the sign: "API de la station", "siège"...
std::string OriginWords(const std::optional<wire::Origin>& origin);

// Columns padded to the widest cell, counted in characters, not bytes.
std::string FormatTable(const std::vector<std::vector<std::string>>& rows);

// ÉTAT and the sentence for one target of a push, `final` once it stopped
// waiting: "en cours (nouvel essai à 10:32:05)".
std::string PushStateWords(const PushTracker& push, const PushTarget& t, bool final, bool utc);
std::string PushMessage(const PushTracker& push, const PushTarget& t, bool final, bool utc);

std::string PushTable(const PushTracker& push, bool utc);
std::string StatusTable(const std::vector<StationView>& stations, bool utc);
std::string StatusJson(const std::vector<StationView>& stations);

}  // namespace totem::fleet
