#pragma once
// What a station says about one display, from the agent's view of it and the
// desired set last taken from the broker. Pure.
#include <cstdint>
#include <optional>
#include <string>

#include "agent/worker.h"
#include "fleet/messages.h"

namespace totem::fleet {

// The desired set of one display as the binding last took it.
struct DesiredTrack {
    std::string version;                // empty: head office never set one
    std::optional<std::int64_t> setId;  // its set in the journal
    std::optional<Refusal> rejected;    // why it never became a set
};

// `set` is the journal's record of track.setId, when there is one.
Reported ReportFor(const agent::DisplayView& view, const DesiredTrack& track,
                   const std::optional<agent::PriceSet>& set);

// The version of a desired message that was refused, when one can be read
// from it, so that head office knows which of its sets the refusal answers.
std::string VersionOfRefused(std::string_view payload);

}  // namespace totem::fleet
