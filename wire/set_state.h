#pragma once
// How far a price set got, as the station's journal keeps it, its report
// carries it to head office and every page and table says it: one table, so
// that a state added here is missing nowhere else (the table test and the
// switches without default of every reader see to it).
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "wire/enum_table.h"

namespace totem::wire {

enum class SetState {
    Pending,     // waiting for its time, or for the worker
    Sending,     // on the line now
    Applied,     // the display acknowledged it
    Failed,      // the last exchange failed; retried until applied or superseded
    Superseded,  // a newer set took effect first
    Cancelled,   // withdrawn before it was sent
    Rejected,    // refused by the station: it never became a set
    None,        // the station holds no set from head office for the display
    Unknown,     // a name this release does not know (a newer station's); keep it last
};

struct SetStateEntry {
    SetState state;
    const char* name;   // on the broker, in the journal, in head office's store
    const char* words;  // for people, in a list or a sentence: « affiché »
    // The station's page, where a person waits on it: « échec, nouvel essai prévu ».
    const char* page;
};

inline constexpr auto kSetStateTable = std::to_array<SetStateEntry>({
    {SetState::Pending, "pending", "en attente", "en attente"},
    {SetState::Sending, "sending", "en cours d’envoi", "en cours d’envoi"},
    {SetState::Applied, "applied", "affiché", "affiché"},
    {SetState::Failed, "failed", "en échec", "échec, nouvel essai prévu"},
    {SetState::Superseded, "superseded", "remplacé", "remplacé par un jeu plus récent"},
    {SetState::Cancelled, "cancelled", "annulé", "annulé"},
    {SetState::Rejected, "rejected", "refusé par la station", "refusé par la station"},
    {SetState::None, "none", "sans consigne", "sans consigne"},
    {SetState::Unknown, "unknown", "état inconnu", "état inconnu"},
});

// One line per state, in the enum's order: a state added to the enum and
// not here does not compile.
static_assert(OneRowPerValue(kSetStateTable, &SetStateEntry::state, SetState::Unknown));

inline const SetStateEntry& Entry(SetState state) {
    return kSetStateTable[static_cast<std::size_t>(state)];
}
inline const char* SetStateName(SetState state) { return Entry(state).name; }
inline const char* SetStateWords(SetState state) { return Entry(state).words; }

// A known state's name; nullopt for any other text, "unknown" included.
std::optional<SetState> ParseSetState(std::string_view name);
// What a message or a stored row says, a name this release does not know
// being Unknown rather than a refusal: a newer station is still heard.
SetState SetStateOrUnknown(std::string_view name);

}  // namespace totem::wire
