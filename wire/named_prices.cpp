/*
 * Converts, product by product, between plain price texts and optional ones, where nullopt means
 * left out and "" means blank.
 */
#include "wire/named_prices.h"

namespace totem::wire {

NamedPrices NameAll(const PriceTexts& prices) {
    NamedPrices named;
    for (std::size_t p = 0; p < prices.size(); ++p) named[p] = prices[p];
    return named;
}

NamedPrices NameGiven(const PriceTexts& prices) {
    NamedPrices named;
    for (std::size_t p = 0; p < prices.size(); ++p) {
        if (!prices[p].empty()) named[p] = prices[p];
    }
    return named;
}

PriceTexts FillPrices(const NamedPrices& named, const std::optional<PriceTexts>& base) {
    PriceTexts out;
    for (std::size_t p = 0; p < named.size(); ++p) {
        // Tests presence, not emptiness: a named "" wins over the base and blanks the product.
        if (named[p]) {
            out[p] = *named[p];
        } else if (base) {
            out[p] = (*base)[p];
        }
    }
    return out;
}

}  // namespace totem::wire
