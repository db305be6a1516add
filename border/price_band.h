#pragma once
// The prices a litre of fuel can plausibly cost, in thousandths of a euro.
// Outside it is a typing error (7.915 for 1.915) or a placeholder (0.001):
// the guard holds such a price back from the sign, and the market around the
// station leaves it out of its figures. One band for both.
#include <cstdint>

namespace totem::border {

struct PriceBand {
    std::int64_t low = 500;    // 0,500 €/L
    std::int64_t high = 3500;  // 3,500 €/L

    constexpr bool Contains(std::int64_t milli) const { return milli >= low && milli <= high; }
};

inline constexpr PriceBand kPlausiblePrices{};

}  // namespace totem::border
