#pragma once
// The stations around ours, read from the same feed: which ones (by distance
// or by id), where they are, what they charge; and where our sign stands
// among them for each product. Pure: the feed's reader hands the stations
// over one by one, the figures are computed from values.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "border/price_band.h"
#include "compare.h"
#include "declaration.h"

namespace totem::declaration {

// The feed's `latitude`/`longitude`: degrees × 100000, as published
// ("4620114", "4620114.5", "-152000"). nullopt: not such a number, or
// beyond the globe.
std::optional<double> ParseFeedCoordinate(std::string_view text, double limitDegrees);
std::optional<Position> ParseFeedPosition(const char* latitude, const char* longitude);

// Great-circle distance, km.
double DistanceKm(Position a, Position b);

// [competitors]: the nearest `max` within `radiusKm`, or the stations of
// `pdvIds` whatever their distance.
struct CompetitorSettings {
    double radiusKm = 5;
    int max = 10;
    std::vector<std::string> pdvIds;
    // Not a setting: where our station was at the last reading. With it the
    // stations before ours in the feed are chosen as they pass, so memory
    // stays flat; without it (the first reading) they wait for our position.
    std::optional<Position> lastPosition;
    // The prices that count in the figures: the guard's band, which the
    // agent's settings take from [guard].
    border::PriceBand band = border::kPlausiblePrices;
};

// Keeps the stations the settings select as the feed passes, in memory
// bounded by `max` once our own position is known (or presumed from the last
// reading): before, every station with a position waits.
class CompetitorPicker {
public:
    CompetitorPicker(CompetitorSettings settings, std::string ownId);

    // Whether the station starting now may be kept: when not, its content
    // can be skipped unread.
    bool Wants(std::string_view id, const std::optional<Position>& at) const;
    void Origin(const std::optional<Position>& ours);
    void Offer(Competitor station);
    // Nearest first (stations without a position last), then by id.
    std::vector<Competitor> Take();

private:
    bool Keep(Competitor& station) const;
    void Insert(Competitor station);

    CompetitorSettings settings_;
    std::string ownId_;
    bool originKnown_ = false;
    std::optional<Position> origin_;
    std::vector<Competitor> kept_;     // sorted, within the bounds
    std::vector<Competitor> waiting_;  // before our own station was read
};

// What a competitor's price counts for in the figures.
enum class PriceStatus {
    Counted,      // within the plausible band
    Placeholder,  // under 0,100 €/L: a price nobody charges (0.001)
    Implausible,  // outside the plausible band
    Unreadable,   // not a number
};
PriceStatus StatusOf(const CompetitorPrice& price,
                     border::PriceBand band = border::kPlausiblePrices);
const char* StatusCode(PriceStatus status);   // "counted", "placeholder"...
const char* StatusLabel(PriceStatus status);  // « prix factice »...

// Where our sign stands among the competitors for one of its products.
struct ProductMarket {
    std::size_t product = 0;  // in kProducts
    Fuel fuel{};
    std::string shown;          // our sign's text; empty when none shows it
    std::optional<Milli> ours;  // nullopt: no plausible price shown
    int counted = 0;            // competitor prices in the figures
    int leftOut = 0;            // placeholders, implausible, unreadable
    std::optional<Milli> min, max;
    std::optional<double> median;       // thousandths; half a thousandth between two
    std::optional<double> gapToMedian;  // ours - median, thousandths
    std::optional<int> rank;            // 1: the cheapest of us and the counted
    int rankOf = 0;                     // counted + 1
};

// One row per product of the mapping that has a fuel, in kProducts' order;
// our price is the first sign's that shows the product.
std::vector<ProductMarket> MarketOf(const std::vector<Competitor>& competitors,
                                    const std::vector<DisplayShown>& shown,
                                    const FuelMapping& mapping,
                                    border::PriceBand band = border::kPlausiblePrices);

// For each product of the sign, the local median (thousandths) when known:
// what the guard compares a new price with.
using LocalMedians = std::array<std::optional<double>, kProducts.size()>;
LocalMedians MediansOf(const std::vector<ProductMarket>& market);

}  // namespace totem::declaration
