#pragma once
// Head office's reading of one sign: what the station reports it shows,
// against what head office wants it to show. Pure.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "wire/messages.h"
#include "wire/presence.h"
#include "wire/sign_state.h"

namespace totem::fleet {

using wire::SignState;
using wire::Urgency;
inline constexpr std::size_t kSignStates = wire::kSignStateTable.size();

// For `status` and head office's board, the one reading of a sign:
// `desiredVersion` empty when head office asked nothing; `presence` empty
// when the station never said; `overdue` when the set should have been on the
// sign by now (head office's converge_within), so that a set the station
// still retries is a failure rather than under way.
SignState AssessSign(const std::string& desiredVersion, const std::optional<wire::Reported>& report,
                     std::optional<wire::Presence> presence, bool overdue = false);

// For `push`, once it stopped waiting (`final`) or while it waits: the
// report of the pushed version, if any. A failed set is retried by the
// station, so it is only a failure once the push has stopped waiting; a set
// for later that the station holds is all it can do now (`scheduled`).
SignState AssessPush(const std::optional<wire::Reported>& report,
                     std::optional<wire::Presence> presence, bool scheduled, bool final);

// The push has nothing more to wait for from this station.
bool PushSettled(SignState s, bool scheduled, const std::optional<wire::Reported>& report);
// ...and it went as head office wanted.
bool PushSucceeded(SignState s, bool scheduled, const std::optional<wire::Reported>& report);

}  // namespace totem::fleet
