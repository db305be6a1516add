#pragma once
// The board: one line per station, its state and since when it holds, from
// what the station said and what head office wants; then the filters, the
// counts and the page asked for. Each sign is read by the fleet's one rule
// (fleet::AssessSign), so the board and `totem-fleet status` never differ
// on a sign. Pure.
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fleet/sign_state.h"
#include "office/station_facts.h"

namespace totem::office {

// The fleet's states, in the order a person should look at them.
using fleet::kSignStates;
using fleet::SignState;

using wire::ParseSignState;
using wire::SignStateCode;   // URLs, metrics
using wire::SignStateWords;  // people

struct BoardSettings {
    // A set not on the sign this long after it was due is late; a failed
    // one is then "échec" rather than "en cours" (the fleet's `overdue`).
    std::chrono::seconds convergeWithin{std::chrono::minutes(5)};
    // A station whose shown price is further than this share from the local
    // median (either way) is far from it: filtered, and alerted.
    double gapToMedian = 0.05;
    // A local median that moved by more than this share between two of a
    // station's reports: its competitors changed their prices.
    double medianMove = 0.02;
};

// The largest move of a local median between a station's last two reports,
// relative to the earlier one, signed, with its product.
struct MedianMove {
    std::size_t product = 0;  // in kProducts
    double from = 0, to = 0;  // thousandths of a euro
    double Share() const { return (to - from) / from; }
};
std::optional<MedianMove> LargestMove(const std::vector<wire::MarketReported>& before,
                                      const std::vector<wire::MarketReported>& now);

// A station's largest gap to the local median, relative to the median,
// signed (above the median: positive), with its product.
struct MarketGap {
    std::size_t product = 0;  // in kProducts
    double gap = 0;           // thousandths of a euro
    double median = 0;        // thousandths of a euro
    double Share() const { return gap / median; }
};
std::optional<MarketGap> LargestGap(const std::vector<wire::MarketReported>& market);

struct DisplayLine {
    std::string display;
    SignState state = SignState::NoDesired;
    std::optional<Instant> since;  // unknown when the station never said
    bool late = false;
    std::optional<PriceTexts> shown;
    std::optional<WantedSet> wanted;
    // A desired set on the broker that head office did not publish, and
    // when it was seen: marked until head office's set shows again.
    std::optional<WantedSet> foreign;
    std::optional<Instant> retryAt;
    std::string message;
};

struct BoardLine {
    std::string station;
    std::string group;
    SignState state = SignState::NoDesired;  // the worst of its displays'
    std::optional<Instant> since;
    // Apart from its signs: a sign in step stays so while its station is
    // away, and the station's absence is an alert of its own.
    std::optional<Presence> presence;
    std::optional<Instant> presenceSince;
    bool late = false;
    std::vector<DisplayLine> displays;  // by name
    // Its journal's last alarm at head office, and since when.
    std::optional<fleet::HeadVerdict> journal = std::nullopt;
    std::optional<Instant> journalSince = std::nullopt;
    std::string name = {};  // the station's own, for people; may be empty
    std::optional<MarketGap> gap = std::nullopt;
    std::optional<Instant> gapSince = std::nullopt;  // when head office learned it
    bool farFromMedian = false;                      // gap beyond the settings' share
    std::optional<MedianMove> medianMove = std::nullopt;
    bool medianMoved = false;  // beyond the settings' share
};

BoardLine LineFor(const StationFacts& station, Instant now, const BoardSettings& settings);
std::vector<BoardLine> BuildBoard(const std::vector<StationFacts>& stations, Instant now,
                                  const BoardSettings& settings);

struct BoardQuery {
    std::vector<SignState> states;  // empty: every state
    std::string group;              // empty: every group
    std::string text;               // in the station's id, name or group, any case
    bool farFromMedian = false;     // only the stations far from the local median
    // By the largest gap to the local median (absolute, largest first;
    // stations without one last) rather than by need of attention.
    bool byGap = false;
    std::size_t offset = 0;
    std::size_t limit = 50;
};

struct BoardPage {
    std::vector<BoardLine> lines;
    std::size_t matching = 0;  // lines through every filter, over all pages
    // Per state, through the group, text and market filters only: what each
    // state filter would give.
    std::array<std::size_t, kSignStates> counts{};
};

// Stations that need attention first: by state, then stations away, late
// ones, the oldest state, then by name.
bool NeedsAttentionBefore(const BoardLine& a, const BoardLine& b);

BoardPage QueryBoard(const std::vector<BoardLine>& lines, const BoardQuery& query);

}  // namespace totem::office
