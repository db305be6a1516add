#pragma once
// Whether a price set may go to a display: every text in the display's
// format (unless forced), and a payload the line can carry (always). The
// agent and totem-send both judge with it, so a price one refuses the other
// refuses too, in the same words.
#include <optional>
#include <string>

#include "link/price_block.h"
#include "price_pattern.h"

namespace totem::station {

struct PriceVerdict {
    enum Kind { Ok, BadFormat, Unsendable };
    Kind kind = Ok;
    std::optional<std::size_t> product;  // which one, in the order of kProducts
    std::string message;                 // French, for the user
};

// The line's limits, then (unless forced) the format: the first text that
// does not match, with the form expected. Empty texts are not sent and pass.
PriceVerdict CheckPrices(const PriceTexts& prices, const PricePattern& pattern, bool force);
// The format alone: the first text that does not match. Empty texts pass.
PriceVerdict CheckFormats(const PriceTexts& prices, const PricePattern& pattern);

}  // namespace totem::station
