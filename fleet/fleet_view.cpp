#include "fleet/fleet_view.h"

#include <algorithm>

namespace totem::fleet {

SignState StateOf(const StationView& s, const DisplayView& d) {
    return AssessSign(d.desiredVersion, d.reported, s.presence);
}

// A display that nothing is asked of counts as in step, and so does a station without displays.
bool StationInStep(const StationView& s) {
    return std::all_of(s.displays.begin(), s.displays.end(), [&s](const DisplayView& d) {
        const SignState state = StateOf(s, d);
        return state == SignState::InStep || state == SignState::NoDesired;
    });
}

void FleetView::Take(std::string_view topic, std::string_view payload) {
    const auto name = wire::ParseTopic(topic);
    if (!name) return;
    Station& station = stations_[name->station];
    if (name->kind == wire::TopicKind::Status) {
        station.presence = wire::ParsePresence(payload);
        return;
    }
    DisplayView& d = station.displays[name->display];
    d.display = name->display;
    if (name->kind == wire::TopicKind::Desired) {
        d.desired.reset();
        d.desiredVersion.clear();
        if (payload.empty()) return;
        if (auto set = wire::ParseDesired(payload)) {
            d.desiredVersion = set->version;
            d.desired = std::move(*set);
        }
    } else {
        d.reported = payload.empty() ? std::nullopt : wire::ParseReported(payload);
    }
}

std::vector<StationView> FleetView::Stations() const {
    struct Ranked {
        int urgency;
        StationView view;
    };
    std::vector<Ranked> ranked;
    for (const auto& [name, s] : stations_) {
        Ranked r{Urgency(SignState::NoDesired), {name, s.presence, {}}};
        for (const auto& [display, d] : s.displays) {
            if (!d.desired && !d.reported) continue;
            r.view.displays.push_back(d);
            r.urgency = std::min(r.urgency, Urgency(StateOf(r.view, d)));
        }
        if (r.view.presence || !r.view.displays.empty()) ranked.push_back(std::move(r));
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const Ranked& a, const Ranked& b) { return a.urgency < b.urgency; });
    std::vector<StationView> out;
    out.reserve(ranked.size());
    for (auto& r : ranked) out.push_back(std::move(r.view));
    return out;
}

std::vector<std::string> FleetView::KnownStations() const {
    std::vector<std::string> out;
    for (const auto& [name, s] : stations_) {
        if (s.presence || !ReportedDisplays(name).empty()) out.push_back(name);
    }
    return out;
}

std::vector<std::string> FleetView::ReportedDisplays(const std::string& station) const {
    std::vector<std::string> out;
    const auto it = stations_.find(station);
    if (it == stations_.end()) return out;
    for (const auto& [display, d] : it->second.displays) {
        if (d.reported) out.push_back(display);
    }
    return out;
}

std::vector<std::string> FleetView::StationsReporting(const std::string& display) const {
    std::vector<std::string> out;
    for (const auto& [name, s] : stations_) {
        const auto it = s.displays.find(display);
        if (it != s.displays.end() && it->second.reported) out.push_back(name);
    }
    return out;
}

std::optional<wire::Presence> FleetView::Presence(const std::string& station) const {
    const auto it = stations_.find(station);
    return it == stations_.end() ? std::nullopt : it->second.presence;
}

PushTracker::PushTracker(const std::vector<std::string>& stations, std::string display,
                         std::string version, bool scheduled)
    : display_(std::move(display)), version_(std::move(version)), scheduled_(scheduled) {
    for (const auto& s : stations) targets_.push_back({s, std::nullopt, {}, {}});
    // Find searches by halves and needs this order. The list does not change size afterwards, so
    // the pointers it returns stay valid.
    std::sort(targets_.begin(), targets_.end(),
              [](const PushTarget& a, const PushTarget& b) { return a.station < b.station; });
}

PushTarget* PushTracker::Find(const std::string& station) {
    const auto it = std::lower_bound(
        targets_.begin(), targets_.end(), station,
        [](const PushTarget& t, const std::string& name) { return t.station < name; });
    return it != targets_.end() && it->station == station ? &*it : nullptr;
}

void PushTracker::Take(std::string_view topic, std::string_view payload) {
    const auto name = wire::ParseTopic(topic);
    if (!name) return;
    PushTarget* t = Find(name->station);
    if (t == nullptr) return;
    if (name->kind == wire::TopicKind::Status) {
        t->presence = wire::ParsePresence(payload);
        return;
    }
    if (name->kind != wire::TopicKind::Reported || name->display != display_) return;
    auto report = wire::ParseReported(payload);
    if (!report || report->version != version_) return;
    // A failed set may still be applied by a later retry; once applied,
    // nothing older (a retained report seen again) takes it back.
    if (!(t->report && t->report->state == wire::SetState::Applied)) t->report = std::move(report);
}

void PushTracker::Refused(const std::string& station, const std::string& reason) {
    // A station outside the push is ignored.
    if (PushTarget* t = Find(station)) t->refusal = reason;
}

SignState PushTracker::StateOf(const PushTarget& t, bool final) const {
    if (!t.refusal.empty()) return SignState::Rejected;
    return AssessPush(t.report, t.presence, scheduled_, final);
}

bool PushTracker::Settled(const PushTarget& t) const {
    // Judged with `final` false, as the wait is still on; a refusal settles the matter at once.
    return !t.refusal.empty() || PushSettled(StateOf(t, false), scheduled_, t.report);
}

bool PushTracker::Done() const {
    return std::all_of(targets_.begin(), targets_.end(),
                       [this](const PushTarget& t) { return Settled(t); });
}

bool PushTracker::Succeeded() const {
    return std::all_of(targets_.begin(), targets_.end(), [this](const PushTarget& t) {
        // Judged with `final` true, as if the wait were over. With no targets, both this and
        // Done() are true.
        return t.refusal.empty() && PushSucceeded(StateOf(t, true), scheduled_, t.report);
    });
}

}  // namespace totem::fleet
