#pragma once
// The one place where the fleet's messages become head office's facts: a
// change of the messages' shape touches this file and no other.
#include <optional>
#include <string_view>

#include "fleet/journal_head.h"
#include "office/station_facts.h"
#include "wire/messages.h"

namespace totem::office {

DisplayReport ReportFrom(std::string_view display, const wire::Reported& reported,
                         Instant receivedAt);
WantedSet WantedFrom(std::string_view display, const wire::DesiredSet& desired, Instant receivedAt);

// What one message of the tree says, read at the border.
struct FleetFact {
    // A removed retained message clears what it held: a status becomes
    // no presence, a report or a wanted set goes.
    // Head: the journal's head a report carried was news (head office's
    // verdict in `head`).
    enum Kind { Status, Report, Wanted, ReportCleared, WantedCleared, Head } kind = Status;
    std::string station;
    std::string display;  // empty for Status
    std::optional<Presence> presence;
    Instant at{};  // when head office received it
    std::optional<DisplayReport> report;
    std::optional<WantedSet> wanted;
    std::optional<wire::JournalReported> journal = std::nullopt;  // of a report
    std::string stationName = {};                                 // of a report
    std::vector<wire::MarketReported> market = {};                // of a report
    std::optional<fleet::HeadVerdict> head = std::nullopt;
    bool newAlarm = false;  // the station was not marked yet
};

// nullopt for a topic outside the tree or a payload that does not parse.
std::optional<FleetFact> ReadFleetMessage(std::string_view topic, std::string_view payload,
                                          Instant receivedAt);

}  // namespace totem::office
