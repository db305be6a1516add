#pragma once
// The board: one line per station, its state and since when it holds, from
// what the station said and what head office wants; then the filters, the
// counts and the page asked for. Pure.
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "office/station_facts.h"

namespace totem::office {

// In the order a person should look at them.
enum class SignState { HorsLigne, Refuse, Echec, Ecart, EnCours, AJour };
inline constexpr std::size_t kSignStates = 6;

const char* SignStateCode(SignState state);   // "hors_ligne"... for URLs and metrics
const char* SignStateWords(SignState state);  // "hors ligne"... for people
std::optional<SignState> ParseSignState(std::string_view code);

struct BoardSettings {
    // A set not on the sign this long after it was due is late; a failed
    // one is then "échec" rather than "en cours".
    std::chrono::seconds convergeWithin{std::chrono::minutes(5)};
};

struct DisplayLine {
    std::string display;
    SignState state = SignState::AJour;
    std::optional<Instant> since;  // unknown when the station never said
    bool late = false;
    std::optional<PriceTexts> shown;
    std::optional<WantedSet> wanted;
    std::optional<Instant> retryAt;
    std::string message;
};

struct BoardLine {
    std::string station;
    std::string group;
    SignState state = SignState::AJour;  // the worst of its displays'
    std::optional<Instant> since;
    bool late = false;
    std::vector<DisplayLine> displays;  // by name
};

// Whether the sign shows every price of the set (products the set leaves
// out do not count).
bool ShowsPrices(const PriceTexts& shown, const PriceTexts& wanted);

BoardLine LineFor(const StationFacts& station, Instant now, const BoardSettings& settings);
std::vector<BoardLine> BuildBoard(const std::vector<StationFacts>& stations, Instant now,
                                  const BoardSettings& settings);

struct BoardQuery {
    std::vector<SignState> states;  // empty: every state
    std::string group;              // empty: every group
    std::string text;               // in the station's name or group, any case
    std::size_t offset = 0;
    std::size_t limit = 50;
};

struct BoardPage {
    std::vector<BoardLine> lines;
    std::size_t matching = 0;  // lines through every filter, over all pages
    // Per state, through the group and text filters only: what each state
    // filter would give.
    std::array<std::size_t, kSignStates> counts{};
};

// Stations that need attention first: by state, late ones first, the
// oldest state first, then by name.
bool NeedsAttentionBefore(const BoardLine& a, const BoardLine& b);

BoardPage QueryBoard(const std::vector<BoardLine>& lines, const BoardQuery& query);

}  // namespace totem::office
