#pragma once
// What a station says about one display, from the agent's view of it and the
// desired set last taken from the broker. Pure.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "station/worker.h"
#include "wire/messages.h"

namespace totem::fleet {

// The desired set of one display as the binding last took it.
struct DesiredTrack {
    std::string version;                         // empty: head office never set one
    std::optional<std::int64_t> setId;           // its set in the journal
    std::optional<wire::Error> rejected;         // why it never became a set
};

// What the sign shows, as head office should read it. A refresh sends the
// shown prices again under a set of its own: it keeps the origin and the
// time of the set it repeats, or the sign would seem to change every
// refresh period.
struct ShownSince {
    std::int64_t setId = 0;
    PriceTexts prices;
    std::string version;
    wire::Origin origin = wire::Origin::Api;
    platform::Instant since{};
};

// `before` is what the binding last said of this display's sign.
std::optional<ShownSince> CarryShown(const std::optional<ShownSince>& before,
                                     const station::DisplayView& view);

// How a station gives its times (LocalStationTime outside the tests).
using TimeFormat = std::function<wire::StationTime(platform::Instant)>;

// `set` is the journal's record of track.setId, when there is one; `shown`
// what CarryShown gives for the view.
wire::Reported ReportFor(const station::DisplayView& view, const DesiredTrack& track,
                         const std::optional<journal::PriceSet>& set,
                         const std::optional<ShownSince>& shown, const TimeFormat& format);

// The version of a desired message that was refused, when one can be read
// from it, so that head office knows which of its sets the refusal answers.
std::string VersionOfRefused(std::string_view payload);

}  // namespace totem::fleet
