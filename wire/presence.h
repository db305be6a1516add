#pragma once
// A station's presence: the retained payload of its status topic, "online"
// once connected and "offline" as it leaves or as the broker's will. No
// status yet, or a payload that is neither, is an empty optional.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "wire/enum_table.h"

namespace totem::wire {

enum class Presence { Online, Offline };

struct PresenceEntry {
    Presence presence;
    const char* code;   // the status topic's payload
    const char* words;  // for people: « en ligne »
};

inline constexpr auto kPresenceTable = std::to_array<PresenceEntry>({
    {Presence::Online, "online", "en ligne"},
    {Presence::Offline, "offline", "hors ligne"},
});
// One line per presence, in the enum's order.
static_assert(OneRowPerValue(kPresenceTable, &PresenceEntry::presence, Presence::Offline));

inline const PresenceEntry& Entry(Presence presence) {
    return kPresenceTable[static_cast<std::size_t>(presence)];
}
inline const char* PresenceCode(Presence p) { return Entry(p).code; }
inline const char* PresenceWords(Presence p) { return Entry(p).words; }
std::optional<Presence> ParsePresence(std::string_view payload);

}  // namespace totem::wire
