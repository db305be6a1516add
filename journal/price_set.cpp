/*
 * Maps origins and set states to fixed names and back by array position, and converts price texts
 * to and from a form where a product can be absent.
 */
#include "price_set.h"

#include <array>

namespace totem::agent {

namespace {

// Indexed by the enumerator's numeric value, so the order must follow the enum's: value 3 is
// "refresh", both ways.
constexpr std::array<const char*, 5> kOrigins{"api", "web", "schedule", "refresh", "mqtt"};
constexpr std::array<const char*, 6> kStates{"pending", "sending",    "applied",
                                             "failed",  "superseded", "cancelled"};

template <typename E, std::size_t N>
std::optional<E> Find(const std::array<const char*, N>& names, std::string_view name) {
    // Exact, case-sensitive match; an unknown or empty name gives nullopt.
    for (std::size_t i = 0; i < N; ++i) {
        if (name == names[i]) return static_cast<E>(i);
    }
    return std::nullopt;
}

}  // namespace

const char* OriginName(Origin origin) { return kOrigins[static_cast<std::size_t>(origin)]; }
std::optional<Origin> ParseOrigin(std::string_view name) { return Find<Origin>(kOrigins, name); }
const char* StateName(SetState state) { return kStates[static_cast<std::size_t>(state)]; }
const char* StateWords(SetState state) {
    // Same order as kStates: value 2 is "applied" there and "appliqué" here.
    static constexpr std::array<const char*, 6> kWords{"en attente", "en cours d'envoi", "appliqué",
                                                       "en échec",   "remplacé",         "annulé"};
    return kWords[static_cast<std::size_t>(state)];
}
std::optional<SetState> ParseState(std::string_view name) { return Find<SetState>(kStates, name); }

NamedPrices NameAll(const PriceTexts& prices) {
    NamedPrices named;
    // An empty text still counts as given, so in FillPrices it overrides the base.
    for (std::size_t p = 0; p < prices.size(); ++p) named[p] = prices[p];
    return named;
}

NamedPrices NameGiven(const PriceTexts& prices) {
    NamedPrices named;
    for (std::size_t p = 0; p < prices.size(); ++p) {
        // Empty texts stay absent, so FillPrices takes the base's text for them.
        if (!prices[p].empty()) named[p] = prices[p];
    }
    return named;
}

PriceTexts FillPrices(const NamedPrices& named, const std::optional<PriceTexts>& base) {
    PriceTexts out;
    for (std::size_t p = 0; p < named.size(); ++p) {
        if (named[p]) {
            out[p] = *named[p];
        } else if (base) {
            // With neither a given text nor a base, the entry keeps its default value.
            out[p] = (*base)[p];
        }
    }
    return out;
}

}  // namespace totem::agent
