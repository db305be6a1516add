/*
 * Decides whether a set of price texts may be sent, and compiles the pattern that decision uses.
 * CheckPrices goes from what the line can carry to what the display's format wants, stops at the
 * first refusal and names the product when a single text is the cause.
 */
#include "price_check.h"

namespace totem::agent {

namespace {

PriceVerdict Refuse(PriceVerdict::Kind kind, std::optional<std::size_t> product,
                    std::string message) {
    return {kind, product, std::move(message)};
}

}  // namespace

PriceVerdict CheckPrices(const PriceTexts& prices, const std::regex& pattern, bool force) {
    // The line's limits first: they also bound what the pattern is run on.
    for (std::size_t p = 0; p < prices.size(); ++p) {
        if (CheckPayload(prices[p]) == PayloadCheck::BadCharacter) {
            return Refuse(PriceVerdict::Unsendable, p,
                          std::string("le prix ") + kProducts[p].label +
                              " contient un caractère que la ligne ne transmet pas "
                              "(seuls les caractères ASCII imprimables passent)");
        }
    }
    const std::string payload = ComposePayload(prices);
    // Measured on the composed payload, since texts that pass one by one can still be too long
    // together.
    if (payload.size() > kMaxPayload) {
        return Refuse(PriceVerdict::Unsendable, std::nullopt,
                      "la trame ferait " + std::to_string(payload.size()) +
                          " octets, l'afficheur en reçoit " + std::to_string(kMaxPayload) +
                          " au plus");
    }
    if (payload.empty()) {
        return Refuse(PriceVerdict::Unsendable, std::nullopt, "aucun prix à afficher");
    }
    // Force waives the format alone: the limits above have already been applied.
    if (force) return {};
    for (std::size_t p = 0; p < prices.size(); ++p) {
        // A search, not a full match, so the pattern must carry its own anchors: the default one
        // takes 1,859 and refuses 11,859, which would pass on its tail without the ^.
        if (prices[p].empty() || std::regex_search(prices[p], pattern)) continue;
        return Refuse(PriceVerdict::BadFormat, p,
                      std::string("le prix ") + kProducts[p].label + " « " + prices[p] +
                          " » n'est pas au format de l'afficheur");
    }
    return {};
}

std::optional<std::regex> CompilePattern(const std::string& pattern, std::string* error) {
    try {
        return std::regex(pattern, std::regex::ECMAScript);
    } catch (const std::regex_error& e) {
        if (error != nullptr) *error = std::string("motif de prix invalide : ") + e.what();
        return std::nullopt;
    }
}

}  // namespace totem::agent
