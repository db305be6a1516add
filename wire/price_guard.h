#pragma once
// The guard against typing errors: a price far outside what fuel costs, far
// from what the sign shows, or far from the local median is held back until
// someone confirms it. One rule for every way in (the station's API and page,
// totem-send, head office's approval screen, a desired set from the broker),
// so that each holds back the same prices in the same words. Pure.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "border/price_band.h"
#include "wire/enum_table.h"
#include "wire/named_prices.h"

namespace totem::wire {

enum class GuardRule {
    Band,    // outside the plausible band
    Move,    // too far from what the sign shows
    Median,  // too far from the local median
};

struct GuardRuleEntry {
    GuardRule rule;
    const char* name;  // in the API's and the pages' JSON
};

inline constexpr auto kGuardRuleTable = std::to_array<GuardRuleEntry>({
    {GuardRule::Band, "band"},
    {GuardRule::Move, "move"},
    {GuardRule::Median, "median"},
});
static_assert(OneRowPerValue(kGuardRuleTable, &GuardRuleEntry::rule, GuardRule::Median));

inline const char* GuardRuleName(GuardRule rule) {
    return kGuardRuleTable[static_cast<std::size_t>(rule)].name;
}

// Prices in millionths of a euro per litre; shares in hundredths of a percent.
struct GuardSettings {
    std::int64_t minMicros = border::kPlausiblePrices.low * 1000;
    std::int64_t maxMicros = border::kPlausiblePrices.high * 1000;
    int maxMoveBasisPoints = 800;
    int maxGapToMedianBasisPoints = 1000;
};

// The local median of each product, in millionths, when the station knows
// the prices around it; nullopt where it does not.
using LocalMedians = std::array<std::optional<std::int64_t>, kProducts.size()>;

struct HeldBack {
    std::size_t product = 0;  // in the order of kProducts
    std::string price;        // as asked
    GuardRule rule = GuardRule::Band;
    // « GO 7,915 € : hors de la plage plausible 0,500–3,500 € »
    std::string words;
};

// Every price `asked` names that the guard holds back, with the rule it
// breaks: the band alone when it is outside it (a move from a shown price
// says nothing more then), else the move from `shown` and the gap to the
// median, each when it is known. A blank or a text that is not a number is
// left to the format check.
std::vector<HeldBack> GuardPrices(const NamedPrices& asked, const std::optional<PriceTexts>& shown,
                                  const LocalMedians& medians, const GuardSettings& settings);

// The reasons in one French sentence, for a log line, a message or a refusal.
std::string HeldBackLine(const std::vector<HeldBack>& held);

}  // namespace totem::wire
