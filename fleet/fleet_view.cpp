#include "fleet/fleet_view.h"

#include <algorithm>

namespace totem::fleet {

bool ShowsDesired(const DisplayView& d) {
    if (d.desiredVersion.empty()) return true;
    return d.reported && d.reported->version == d.desiredVersion && d.reported->state == "applied";
}

bool StationInStep(const StationView& s) {
    return std::all_of(s.displays.begin(), s.displays.end(), ShowsDesired);
}

void FleetView::Take(std::string_view topic, std::string_view payload) {
    const auto name = ParseTopic(topic);
    if (!name) return;
    Station& station = stations_[name->station];
    if (name->kind == TopicKind::Status) {
        station.presence = payload == "online" || payload == "offline" ? std::string(payload) : "";
        return;
    }
    DisplayView& d = station.displays[name->display];
    d.display = name->display;
    if (name->kind == TopicKind::Desired) {
        d.desired.reset();
        d.desiredVersion.clear();
        if (payload.empty()) return;
        auto parsed = ParseDesired(payload);
        if (auto* set = std::get_if<DesiredSet>(&parsed)) {
            d.desiredVersion = set->version;
            d.desired = std::move(*set);
        }
    } else {
        d.reported = payload.empty() ? std::nullopt : ParseReported(payload);
    }
}

std::vector<StationView> FleetView::Stations() const {
    std::vector<StationView> out;
    for (const auto& [name, s] : stations_) {
        StationView v{name, s.presence, {}};
        for (const auto& [display, d] : s.displays) {
            if (d.desired || d.reported) v.displays.push_back(d);
        }
        if (!v.presence.empty() || !v.displays.empty()) out.push_back(std::move(v));
    }
    std::stable_partition(out.begin(), out.end(),
                          [](const StationView& s) { return !StationInStep(s); });
    return out;
}

bool FinalState(std::string_view state) {
    return state == "applied" || state == "failed" || state == "rejected" ||
           state == "superseded" || state == "cancelled";
}

PushTracker::PushTracker(const std::vector<std::string>& stations, std::string display,
                         std::string version, bool scheduled)
    : display_(std::move(display)), version_(std::move(version)), scheduled_(scheduled) {
    for (const auto& s : stations) targets_.push_back({s, display_, std::nullopt});
}

void PushTracker::Take(std::string_view topic, std::string_view payload) {
    const auto name = ParseTopic(topic);
    if (!name || name->kind != TopicKind::Reported || name->display != display_) return;
    auto report = ParseReported(payload);
    if (!report || report->version != version_) return;
    for (auto& t : targets_) {
        // A failed set may still be applied by a later retry; once applied,
        // nothing older (a retained report seen again) takes it back.
        if (t.station == name->station && !(t.report && t.report->state == "applied"))
            t.report = report;
    }
}

bool PushTracker::Settled(const PushTarget& t) const {
    if (!t.report) return false;
    return FinalState(t.report->state) || (scheduled_ && t.report->state == "pending");
}

bool PushTracker::Done() const {
    return std::all_of(targets_.begin(), targets_.end(),
                       [this](const PushTarget& t) { return Settled(t); });
}

bool PushTracker::Succeeded() const {
    return std::all_of(targets_.begin(), targets_.end(), [this](const PushTarget& t) {
        return t.report &&
               (t.report->state == "applied" || (scheduled_ && t.report->state == "pending"));
    });
}

}  // namespace totem::fleet
