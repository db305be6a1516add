/*
 * Turns one message of the fleet, a topic with its payload, into a FleetFact, and keeps no state
 * of its own. The topic is parsed first, since its kind decides how the payload is read;
 * ReportFrom and WantedFrom then shape the parsed payload. The fact is stamped with the moment of
 * receipt the caller passes in.
 */
#include "office/report_adapter.h"

#include "wire/topics.h"

namespace totem::office {

DisplayReport ReportFrom(std::string_view display, const wire::Reported& reported,
                         Instant receivedAt) {
    DisplayReport r;
    r.display = std::string(display);
    r.said = reported;
    // The report's own message wins; when it is empty the one under `last` stands in, and without
    // `last` the text stays empty.
    r.message = !reported.message.empty() ? reported.message
                : reported.last           ? reported.last->message
                                          : std::string();
    r.receivedAt = receivedAt;
    return r;
}

WantedSet WantedFrom(std::string_view display, const wire::DesiredSet& desired,
                     Instant receivedAt) {
    return WantedSet{std::string(display), desired, receivedAt};
}

std::optional<FleetFact> ReadFleetMessage(std::string_view topic, std::string_view payload,
                                          Instant receivedAt) {
    const auto name = wire::ParseTopic(topic);
    if (!name) return std::nullopt;
    FleetFact f;
    f.station = name->station;
    f.display = name->display;
    f.at = receivedAt;
    // An empty payload is how MQTT removes a retained message, so it is settled before a parser
    // could reject it. A removed status keeps the kind Status with `presence` unset.
    if (payload.empty()) {
        f.kind = name->kind == wire::TopicKind::Status     ? FleetFact::Status
                 : name->kind == wire::TopicKind::Reported ? FleetFact::ReportCleared
                                                           : FleetFact::WantedCleared;
        return f;
    }
    switch (name->kind) {
        case wire::TopicKind::Status: {
            f.presence = wire::ParsePresence(payload);
            // No fact at all here: a Status without presence would read as a removed one.
            if (!f.presence) return std::nullopt;
            f.kind = FleetFact::Status;
            return f;
        }
        case wire::TopicKind::Reported: {
            const auto r = wire::ParseReported(payload);
            if (!r) return std::nullopt;
            f.kind = FleetFact::Report;
            f.report = ReportFrom(name->display, *r, receivedAt);
            f.journal = r->journal;
            f.stationName = r->stationName;
            f.market = r->market;
            return f;
        }
        case wire::TopicKind::Desired: {
            const auto set = wire::ParseDesired(payload);
            if (!set) return std::nullopt;
            f.kind = FleetFact::Wanted;
            f.wanted = WantedFrom(name->display, *set, receivedAt);
            return f;
        }
    }
    return std::nullopt;
}

}  // namespace totem::office
