#pragma once
// The stations around ours for the API and the page: GET /api/v1/competitors.
#include <nlohmann/json.hpp>
#include <optional>

#include "declaration/view.h"
#include "journal/journal.h"

namespace totem::agent {

// {"configured":false} without [competitors]; otherwise our position, the
// competitors nearest first (each fuel's price as published, its `maj` and
// whether it counts), and for each product of the sign our price with the
// local minimum, median and maximum, our gap to the median and our rank.
// Prices in €/L: texts as published for the competitors, numbers for the
// figures.
// `history`: the journal's points, each {product, day, ours, median}.
nlohmann::json CompetitorsJson(const std::optional<declaration::DeclarationView>& view,
                               const std::vector<journal::MarketPoint>& history);

// How far back the page's chart goes.
inline constexpr std::chrono::days kMarketDays{30};

// 1809.5 thousandths -> 1.8095: a figure in €/L.
double Euros(double milli);

}  // namespace totem::agent
