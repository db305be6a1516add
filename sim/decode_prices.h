#pragma once
// How the display reads a payload back into prices, for the simulator's log.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace totem::sim {

// (label, price) for each item, in order. The payload has no separators, so
// a price is read as digits, a comma or a point, then up to three digits (the
// station prices per litre). nullopt when the payload does not read that way.
std::optional<std::vector<std::pair<std::string, std::string>>> DecodePrices(
    std::string_view payload);

}  // namespace totem::sim
