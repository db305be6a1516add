#pragma once
// Whether a price set may go to a display: every text in the display's
// format (unless forced), and a payload the line can carry (always).
#include <optional>
#include <regex>
#include <string>

#include "link/price_block.h"

namespace totem::agent {

inline constexpr const char* kDefaultPricePattern = "^[0-9],[0-9]{3}$";

struct PriceVerdict {
    enum Kind { Ok, BadFormat, Unsendable };
    Kind kind = Ok;
    std::optional<std::size_t> product;  // which one, in the order of kProducts
    std::string message;                 // French, for the user
};

// Empty texts are not sent and always pass.
PriceVerdict CheckPrices(const PriceTexts& prices, const std::regex& pattern, bool force);

// The pattern compiled, or nullopt with the reason when it is not a regex.
std::optional<std::regex> CompilePattern(const std::string& pattern, std::string* error);

}  // namespace totem::agent
