/*
 * Matches a status payload against the codes of kPresenceTable, nullopt otherwise.
 */
#include "wire/presence.h"

namespace totem::wire {

std::optional<Presence> ParsePresence(std::string_view payload) {
    return FindNamed(kPresenceTable, &PresenceEntry::presence, &PresenceEntry::code, payload);
}

}  // namespace totem::wire
