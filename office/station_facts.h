#pragma once
// What head office knows of one station: what it said (presence, and per
// display what the sign shows and how head office's last set fares), and
// what head office wants on each sign. Filled from the fleet's messages by
// report_adapter.h alone, so a change of the messages touches one file.
#include <optional>
#include <string>
#include <vector>

#include "fleet/journal_head.h"
#include "link/price_block.h"
#include "office/instant.h"
#include "wire/set_state.h"

namespace totem::office {

enum class Presence { Unknown, Online, Offline };

// How the set the report answers fares at the station (Unknown: a state
// this version of head office does not know).
using SetProgress = wire::SetState;

struct DisplayReport {
    std::string display;
    std::string version;  // of the head-office set this report answers; may be empty
    SetProgress progress = SetProgress::Unknown;
    std::optional<PriceTexts> shown;  // the last prices the display acknowledged
    std::optional<Instant> shownSince;
    std::optional<Instant> retryAt;  // a failed set's next try
    std::string message;             // French, from the station
    Instant receivedAt{};
    std::string shownVersion;  // of the head-office set the sign shows; empty for any other
};

// The set head office published for one display.
struct WantedSet {
    std::string display;
    std::string version;
    PriceTexts prices;  // a product left empty is not sent
    std::optional<Instant> at;
    Instant publishedAt{};
    bool force = false;  // prices past the displays' format, sent as they are
};

struct StationFacts {
    std::string station;
    std::string group;  // set at head office; may be empty
    Presence presence = Presence::Unknown;
    std::optional<Instant> presenceSince;
    std::vector<DisplayReport> reports;
    std::vector<WantedSet> wanted;  // head office's own publications only
    // Desired sets seen on the broker that head office did not publish, with
    // when they were seen (publishedAt); kept until the sign shows head
    // office's set again.
    std::vector<WantedSet> foreign;
    // The last head of its journal head office kept, and the last alarm it
    // raised: kept until head office is told otherwise.
    std::optional<wire::JournalReported> journalHead = std::nullopt;
    std::optional<fleet::HeadVerdict> journalMark = std::nullopt;
    std::optional<Instant> journalMarkSince = std::nullopt;
    // Its name for people, from its latest report; empty when it gives none
    // (or is of an earlier release). Not stored: the broker keeps reports.
    std::string name = {};
};

}  // namespace totem::office
