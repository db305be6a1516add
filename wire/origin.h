#pragma once
// Where a price set came from, as the journal keeps it, the station's report
// says it of what the sign shows, and people read it.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "wire/enum_table.h"

namespace totem::wire {

enum class Origin {
    Api,       // the station's API
    Web,       // the station's page
    Schedule,  // the station's schedule
    Refresh,   // the worker sending the shown prices again
    Mqtt,      // head office, through the broker
    Unknown,   // a name this release does not know (a newer station's); keep it last
};

struct OriginEntry {
    Origin origin;
    const char* name;   // on the broker and in the journal
    const char* words;  // for people: « page de la station »
};

inline constexpr auto kOriginTable = std::to_array<OriginEntry>({
    {Origin::Api, "api", "API de la station"},
    {Origin::Web, "web", "page de la station"},
    {Origin::Schedule, "schedule", "calendrier de la station"},
    {Origin::Refresh, "refresh", "renvoi des prix affichés"},
    {Origin::Mqtt, "mqtt", "siège"},
    {Origin::Unknown, "unknown", "origine inconnue"},
});

// One line per origin, in the enum's order.
static_assert(OneRowPerValue(kOriginTable, &OriginEntry::origin, Origin::Unknown));

inline const OriginEntry& Entry(Origin origin) {
    return kOriginTable[static_cast<std::size_t>(origin)];
}
inline const char* OriginName(Origin origin) { return Entry(origin).name; }
inline const char* OriginWords(Origin origin) { return Entry(origin).words; }

// A known origin's name; nullopt for any other text, "unknown" included.
std::optional<Origin> ParseOrigin(std::string_view name);
Origin OriginOrUnknown(std::string_view name);

}  // namespace totem::wire
