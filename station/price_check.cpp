/*
 * Judges a set of prices before it goes to a display and returns the first refusal found.
 * CheckPrices tests each text's characters, then the composed payload as a whole, and last hands
 * over to CheckFormats for the display's own pattern. A verdict left at its defaults means Ok.
 */
#include "price_check.h"

namespace totem::station {

namespace {

PriceVerdict Refuse(PriceVerdict::Kind kind, std::optional<std::size_t> product,
                    std::string message) {
    return {kind, product, std::move(message)};
}

}  // namespace

PriceVerdict CheckFormats(const PriceTexts& prices, const PricePattern& pattern) {
    for (std::size_t p = 0; p < prices.size(); ++p) {
        // With the default pattern "1,859" passes and "18,59" is refused, its second character not
        // being a comma.
        if (prices[p].empty() || pattern.Matches(prices[p])) continue;
        return Refuse(PriceVerdict::BadFormat, p,
                      std::string("le prix ") + kProducts[p].label + " « " + prices[p] +
                          " » n'est pas au format de l'afficheur (" + pattern.Expected() + ")");
    }
    return {};
}

PriceVerdict CheckPrices(const PriceTexts& prices, const PricePattern& pattern, bool force) {
    // The line's limits first: they also bound what the pattern is run on.
    for (std::size_t p = 0; p < prices.size(); ++p) {
        if (CheckPayload(prices[p]) == PayloadCheck::BadCharacter) {
            return Refuse(PriceVerdict::Unsendable, p,
                          std::string("le prix ") + kProducts[p].label +
                              " contient un caractère que la ligne ne transmet pas "
                              "(seuls les caractères ASCII imprimables passent)");
        }
    }
    // Size is a matter of the whole set, so the refusals from here on name no product.
    const std::string payload = ComposePayload(prices);
    if (payload.size() > kMaxPayload) {
        return Refuse(PriceVerdict::Unsendable, std::nullopt,
                      "la trame ferait " + std::to_string(payload.size()) +
                          " octets, l'afficheur en reçoit " + std::to_string(kMaxPayload) +
                          " au plus");
    }
    if (payload.empty()) {
        return Refuse(PriceVerdict::Unsendable, std::nullopt, "aucun prix à afficher");
    }
    // Forcing skips the format alone; the refusals above have already been made.
    if (force) return {};
    return CheckFormats(prices, pattern);
}

}  // namespace totem::station
