#pragma once
// The [declaration] section of the agent's settings: which station of the
// national feed is ours, where the feed comes from, how often and how much
// lag a change on the sign is allowed, and which fuel each product sells.
#include <toml++/toml.h>

#include <chrono>
#include <string>
#include <tl/expected.hpp>

#include "compare.h"
#include "competitors.h"
#include "error.h"

namespace totem::declaration {

struct DeclarationSettings {
    std::string pdvId;   // the station's id in the feed; empty: no check
    std::string source;  // an http(s) URL or an absolute file path
    std::string caFile;  // https: the authorities trusted; empty: the system's
    std::chrono::minutes period{10};
    std::chrono::minutes grace{20};
    FuelMapping mapping = DefaultMapping();
    // [competitors]: read in the same pass; none: the feed is read only
    // as far as our station.
    std::optional<CompetitorSettings> competitors;
};

// The section as a table (`[declaration]`, with `[declaration.mapping]`):
//   pdv_id = "75001001"          (or a whole number)
//   source = "https://…/instantane" or "/var/lib/totem/instantane.zip"
//   ca_file = "/etc/ssl/…"       period_minutes = 10     grace_minutes = 20
//   [declaration.mapping]  super = "E10", go_froid = "Gazole", gpl = ""  (none)
// Unknown keys are refused. The error's words are "FILE:LINE: reason".
Result<DeclarationSettings> ParseDeclarationSettings(const toml::node& section,
                                                     const std::string& fileName);

// The [competitors] section:
//   radius_km = 5      (0.1 to 100; a whole number or with decimals)
//   max = 10           (1 to 50)
//   pdv_ids = ["75001002", "75001003"]   (1 to 50 stations; wins over both)
// Same refusals as above.
Result<CompetitorSettings> ParseCompetitorSettings(const toml::node& section,
                                                   const std::string& fileName);

}  // namespace totem::declaration
