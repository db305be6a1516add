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
#include "wire/messages.h"
#include "wire/presence.h"

namespace totem::office {

// What a station last said of itself; an empty optional before it said.
using wire::Presence;
// The store's column, the audit's code and the page's field: the status
// payload, "unknown" before any.
inline const char* PresenceName(const std::optional<Presence>& p) {
    return p ? wire::PresenceCode(*p) : "unknown";
}

// How the set the report answers fares at the station (Unknown: a state
// this version of head office does not know).
using SetProgress = wire::SetState;

// A display's last report: the station's own message, with what head office
// adds to it. Of the message, the store keeps the set's version, its state
// and next try, what the sign shows, its version and since when (the
// instants, not the station's offsets); the journal's head goes its own way.
struct DisplayReport {
    std::string display;
    wire::Reported said;
    std::string message;  // French, from the station: its words, else its last exchange's
    Instant receivedAt{};

    std::optional<Instant> ShownSince() const {
        return said.shownAt ? std::optional(said.shownAt->at) : std::nullopt;
    }
    std::optional<Instant> RetryAt() const {
        return said.retryAt ? std::optional(said.retryAt->at) : std::nullopt;
    }
};

// A set's six texts, empty for a product it leaves out.
inline PriceTexts TextsOf(const wire::DesiredSet& set) {
    return wire::FillPrices(set.prices, std::nullopt);
}

// A set for one display as it goes on the broker (its version, the prices
// it names, from when, forced or not): head office's publication, or one
// seen there that head office did not publish.
struct WantedSet {
    std::string display;
    wire::DesiredSet set;
    Instant publishedAt{};  // or seen, for one head office did not publish

    PriceTexts Prices() const { return TextsOf(set); }
};

struct StationFacts {
    std::string station;
    std::string group;  // set at head office; may be empty
    std::optional<Presence> presence;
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
    // Its gaps to the local median as its latest report gives them, and
    // when head office received them first (like the name, not stored).
    std::vector<wire::MarketReported> market = {};
    std::optional<Instant> marketSince = std::nullopt;
    // The figures `market` replaced: how far each local median moved.
    std::vector<wire::MarketReported> marketBefore = {};
};

}  // namespace totem::office
