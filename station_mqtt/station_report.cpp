#include "station_mqtt/station_report.h"

#include <nlohmann/json.hpp>

namespace totem::fleet {
namespace {

// Whether the sign shows `set`: it is the set the display last acknowledged,
// or a refresh of it.
bool SignShows(const journal::PriceSet& shown, const journal::PriceSet& set) {
    if (shown.id == set.id) return true;
    return shown.origin == wire::Origin::Refresh && !set.version.empty() &&
           shown.version == set.version && shown.prices == set.prices;
}

}  // namespace

std::optional<ShownSince> CarryShown(const std::optional<ShownSince>& before,
                                     const station::DisplayView& view) {
    if (!view.shown) return std::nullopt;
    const journal::PriceSet& s = *view.shown;
    if (before &&
        (before->setId == s.id || (s.origin == wire::Origin::Refresh &&
                                   before->prices == s.prices && before->version == s.version)))
        return ShownSince{s.id, before->prices, before->version, before->origin, before->since};
    return ShownSince{s.id, s.prices, s.version, s.origin, view.shownAt.value_or(s.updatedAt)};
}

wire::Reported ReportFor(const station::DisplayView& view, const DesiredTrack& track,
                         const std::optional<journal::PriceSet>& set,
                         const std::optional<ShownSince>& shown, const TimeFormat& format) {
    wire::Reported r;
    r.version = track.version;
    if (shown) {
        r.shown = shown->prices;
        r.shownVersion = shown->version;
        r.shownOrigin = shown->origin;
        r.shownAt = format(shown->since);
    }
    if (view.last)
        r.last = wire::LastExchange{format(view.last->at), view.last->result, view.last->diagnosis,
                                    view.last->message};
    if (track.rejected) {
        r.state = wire::SetState::Rejected;
        r.message = platform::Said(*track.rejected);
    } else if (set) {
        r.state = set->state;
        // Applied once, but the sign has shown something else since (a local
        // change, a newer set, or this version seen again after a newer one):
        // head office must not read it as shown.
        if (set->state == wire::SetState::Applied && view.shown && !SignShows(*view.shown, *set))
            r.state = wire::SetState::Superseded;
        if (set->state == wire::SetState::Failed) {
            // Why it has not reached the sign yet, in the display's own words,
            // and when it is tried again.
            if (view.last) r.message = view.last->message;
            if (set->retryAt) r.retryAt = format(*set->retryAt);
        }
    } else {
        r.state = wire::SetState::None;
    }
    return r;
}

std::string VersionOfRefused(std::string_view payload) {
    const auto doc = nlohmann::json::parse(payload, nullptr, false);
    if (!doc.is_object()) return {};
    const auto it = doc.find("version");
    if (it == doc.end() || !it->is_string() || !wire::ValidVersion(it->get<std::string>()))
        return {};
    return it->get<std::string>();
}

}  // namespace totem::fleet
