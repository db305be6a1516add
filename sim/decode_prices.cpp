/*
 * Splits a payload into labelled prices in one left-to-right pass; the product table's order
 * decides which codes may still come, and one misfit rejects the whole payload.
 */
#include "decode_prices.h"

#include "link/price_block.h"

namespace totem::sim {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::vector<std::pair<std::string, std::string>>> DecodePrices(
    std::string_view payload) {
    std::vector<std::pair<std::string, std::string>> items;
    std::size_t next = 0;  // products come in table order, each at most once
    std::size_t i = 0;
    while (i < payload.size()) {
        std::size_t p = next;
        while (p < kProducts.size() && kProducts[p].code != payload[i]) ++p;
        if (p == kProducts.size()) return std::nullopt;
        const std::size_t start = ++i;
        while (i < payload.size() && IsDigit(payload[i])) ++i;
        if (i == start || i == payload.size() || (payload[i] != ',' && payload[i] != '.'))
            return std::nullopt;
        ++i;
        // Decimals may be missing, so "2," is a price. From "1,8594" this takes "1,859", and the 4
        // is then looked up as a product code.
        for (int d = 0; d < 3 && i < payload.size() && IsDigit(payload[i]); ++d) ++i;
        items.emplace_back(kProducts[p].label, std::string(payload.substr(start, i - start)));
        next = p + 1;
    }
    return items;
}

}  // namespace totem::sim
