#include "office/report_adapter.h"

#include <array>

#include "fleet/topics.h"

namespace totem::office {

namespace {

constexpr std::array<std::pair<std::string_view, SetProgress>, 7> kStates{{
    {"pending", SetProgress::Pending},
    {"sending", SetProgress::Sending},
    {"applied", SetProgress::Applied},
    {"failed", SetProgress::Failed},
    {"superseded", SetProgress::Superseded},
    {"cancelled", SetProgress::Cancelled},
    {"rejected", SetProgress::Rejected},
}};

}  // namespace

SetProgress ProgressFrom(std::string_view state) {
    for (const auto& [name, progress] : kStates) {
        if (state == name) return progress;
    }
    return SetProgress::Unknown;
}

std::optional<Presence> PresenceFrom(std::string_view payload) {
    if (payload == "online") return Presence::Online;
    if (payload == "offline") return Presence::Offline;
    return std::nullopt;
}

DisplayReport ReportFrom(std::string_view display, const fleet::Reported& reported,
                         Instant receivedAt) {
    DisplayReport r;
    r.display = std::string(display);
    r.version = reported.version;
    r.progress = ProgressFrom(reported.state);
    r.shown = reported.shown;
    r.shownVersion = reported.shownVersion;
    if (!reported.shownAt.empty()) r.shownSince = ParseUtc(reported.shownAt);
    r.message = !reported.message.empty() ? reported.message
                : reported.last           ? reported.last->message
                                          : std::string();
    r.receivedAt = receivedAt;
    return r;
}

fleet::Reported ReportedOf(const DisplayReport& report) {
    fleet::Reported r;
    r.version = report.version;
    for (const auto& [name, progress] : kStates) {
        if (progress == report.progress) r.state = std::string(name);
    }
    r.shown = report.shown;
    r.shownVersion = report.shownVersion;
    r.message = report.message;
    return r;
}

WantedSet WantedFrom(std::string_view display, const fleet::DesiredSet& desired,
                     Instant receivedAt) {
    WantedSet w;
    w.display = std::string(display);
    w.version = desired.version;
    w.prices = agent::FillPrices(desired.prices, std::nullopt);
    w.at = desired.at;
    w.publishedAt = receivedAt;
    w.force = desired.force;
    return w;
}

std::optional<FleetFact> ReadFleetMessage(std::string_view topic, std::string_view payload,
                                          Instant receivedAt) {
    const auto name = fleet::ParseTopic(topic);
    if (!name) return std::nullopt;
    FleetFact f;
    f.station = name->station;
    f.display = name->display;
    f.at = receivedAt;
    if (payload.empty()) {
        f.kind = name->kind == fleet::TopicKind::Status     ? FleetFact::Status
                 : name->kind == fleet::TopicKind::Reported ? FleetFact::ReportCleared
                                                            : FleetFact::WantedCleared;
        return f;
    }
    switch (name->kind) {
        case fleet::TopicKind::Status: {
            const auto p = PresenceFrom(payload);
            if (!p) return std::nullopt;
            f.kind = FleetFact::Status;
            f.presence = *p;
            return f;
        }
        case fleet::TopicKind::Reported: {
            const auto r = fleet::ParseReported(payload);
            if (!r) return std::nullopt;
            f.kind = FleetFact::Report;
            f.report = ReportFrom(name->display, *r, receivedAt);
            f.journal = r->journal;
            return f;
        }
        case fleet::TopicKind::Desired: {
            const auto set = fleet::ParseDesired(payload);
            if (!set) return std::nullopt;
            f.kind = FleetFact::Wanted;
            f.wanted = WantedFrom(name->display, *set, receivedAt);
            return f;
        }
    }
    return std::nullopt;
}

}  // namespace totem::office
