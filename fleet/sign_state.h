#pragma once
// Head office's reading of one sign: what the station reports it shows,
// against what head office wants it to show. Pure.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "fleet/messages.h"

namespace totem::fleet {

enum class SignState {
    Drift,      // écart: the sign shows something else (a local change, another set)
    Rejected,   // refusé: the station refused the set
    Failed,     // échec: still not shown when a push stopped waiting
    Pending,    // en cours: the station holds the set, to send now, at its time, or again
    Offline,    // hors ligne: has not answered the set and is offline
    NoAnswer,   // sans réponse: online, has not answered the set
    InStep,     // à jour: the sign shows head office's set
    NoDesired,  // sans consigne: head office asked nothing of this display
};
inline constexpr std::size_t kSignStates = 8;
// Most urgent first: the order of the lists.
inline int Urgency(SignState s) { return static_cast<int>(s); }

// "écart", "à jour"...; and the stable code --json gives: "drift", "in_step"...
const char* StateWords(SignState s);
const char* StateCode(SignState s);

// For `status` and head office's board, the one reading of a sign:
// `desiredVersion` empty when head office asked nothing; `presence`
// "online", "offline" or ""; `overdue` when the set should have been on the
// sign by now (head office's converge_within), so that a set the station
// still retries is a failure rather than under way.
SignState AssessSign(const std::string& desiredVersion, const std::optional<Reported>& report,
                     std::string_view presence, bool overdue = false);

// For `push`, once it stopped waiting (`final`) or while it waits: the
// report of the pushed version, if any. A failed set is retried by the
// station, so it is only a failure once the push has stopped waiting; a set
// for later that the station holds is all it can do now (`scheduled`).
SignState AssessPush(const std::optional<Reported>& report, std::string_view presence,
                     bool scheduled, bool final);

// The push has nothing more to wait for from this station.
bool PushSettled(SignState s, bool scheduled, const std::optional<Reported>& report);
// ...and it went as head office wanted.
bool PushSucceeded(SignState s, bool scheduled, const std::optional<Reported>& report);

}  // namespace totem::fleet
