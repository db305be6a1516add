#pragma once
// Head office's reading of one sign, as `totem-fleet status --json` and
// head office's page name it and people read it: one table.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "wire/enum_table.h"

namespace totem::wire {

enum class SignState {
    Drift,      // the sign shows something else (a local change, another set)
    Rejected,   // the station refused the set
    Failed,     // still not shown when a push stopped waiting
    Pending,    // the station holds the set, to send now, at its time, or again
    Offline,    // has not answered the set and is offline
    NoAnswer,   // online, has not answered the set
    InStep,     // the sign shows head office's set
    NoDesired,  // head office asked nothing of this display; keep it last
};

struct SignStateEntry {
    SignState state;
    const char* code;   // "drift", "in_step"...
    const char* words;  // « écart », « à jour »...
};

// Most urgent first: the order of the lists.
inline constexpr auto kSignStateTable = std::to_array<SignStateEntry>({
    {SignState::Drift, "drift", "écart"},
    {SignState::Rejected, "rejected", "refusé"},
    {SignState::Failed, "failed", "échec"},
    {SignState::Pending, "pending", "en cours"},
    {SignState::Offline, "offline", "hors ligne"},
    {SignState::NoAnswer, "no_answer", "sans réponse"},
    {SignState::InStep, "in_step", "à jour"},
    {SignState::NoDesired, "no_desired", "sans consigne"},
});
inline int Urgency(SignState s) { return static_cast<int>(s); }
// One line per state, in the enum's order.
static_assert(OneRowPerValue(kSignStateTable, &SignStateEntry::state, SignState::NoDesired));

inline const SignStateEntry& Entry(SignState state) {
    return kSignStateTable[static_cast<std::size_t>(state)];
}
inline const char* SignStateCode(SignState s) { return Entry(s).code; }
inline const char* SignStateWords(SignState s) { return Entry(s).words; }
std::optional<SignState> ParseSignState(std::string_view code);

}  // namespace totem::wire
