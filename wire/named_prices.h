#pragma once
// The prices a set names, as every way in gives them: the API's body, the
// station's page, head office's desired set.
#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "link/price_block.h"

namespace totem::wire {

// In the order of kProducts: a product it leaves out (nullopt) keeps what
// the display's newest set gives it; "" blanks it.
using NamedPrices = std::array<std::optional<std::string>, kProducts.size()>;

// Every product named as it stands: an empty text blanks it.
NamedPrices NameAll(const PriceTexts& prices);
// Only the products with a text: an empty one is left out, so it keeps its
// price (head office's form: « vide : inchangé »).
NamedPrices NameGiven(const PriceTexts& prices);
// The six texts of a set: those it names, the others from `base` (the
// display's newest set), or blank when the display has had none.
PriceTexts FillPrices(const NamedPrices& named, const std::optional<PriceTexts>& base);

}  // namespace totem::wire
