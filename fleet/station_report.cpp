/*
 * Builds what a station reports about one display from its view, its desired track and the
 * journal's record, and reads the version out of a refused message.
 */
#include "fleet/station_report.h"

#include <nlohmann/json.hpp>

#include "agent/utc_time.h"

namespace totem::fleet {

Reported ReportFor(const agent::DisplayView& view, const DesiredTrack& track,
                   const std::optional<agent::PriceSet>& set) {
    Reported r;
    r.version = track.version;
    if (view.shown) r.shown = view.shown->prices;
    if (view.shownAt) r.shownAt = agent::FormatUtc(*view.shownAt);
    if (view.last)
        r.last = LastExchange{agent::FormatUtc(view.last->at), view.last->result,
                              view.last->diagnosis, view.last->message};
    // A refusal comes before the journal: a record passed along with it changes neither state nor
    // message.
    if (track.rejected) {
        r.state = "rejected";
        r.message = track.rejected->message;
    } else if (set) {
        r.state = agent::StateName(set->state);
        // Why it has not reached the sign yet, in the display's own words.
        if (set->state == agent::SetState::Failed && view.last) r.message = view.last->message;
    } else {
        r.state = "none";
    }
    return r;
}

std::string VersionOfRefused(std::string_view payload) {
    // Exceptions are off, so malformed text gives a discarded value, which is not an object and
    // ends as an empty version.
    const auto doc = nlohmann::json::parse(payload, nullptr, false);
    if (!doc.is_object()) return {};
    const auto it = doc.find("version");
    if (it == doc.end() || !it->is_string() || !ValidVersion(it->get<std::string>())) return {};
    return it->get<std::string>();
}

}  // namespace totem::fleet
