/*
 * Compares, sign by sign, the prices on display with those the station has declared. Compare
 * passes each product that has a text to CheckShown, which gives it a state and the instant that
 * state dates from, then adds the declared fuels the sign lacks. FuelMapping links the two sides:
 * its index is the product's position on the sign, its value the declared fuel, if any. One call
 * uses the same now and grace throughout, so its results agree in time.
 */
#include "compare.h"

#include <algorithm>

namespace totem::declaration {

namespace {

// The period is half-open: a shortage ending at 12:00 is over at 12:00, and one without an end
// stays active once begun.
bool IsActive(const std::optional<Shortage>& s, Instant now) {
    return s && s->since <= now && (!s->until || *s->until > now);
}

ProductCheck CheckShown(const ShownPrice& shown, std::optional<Fuel> fuel,
                        const Declaration& declared, std::chrono::seconds grace, Instant now) {
    ProductCheck c;
    c.fuel = fuel;
    c.shown = shown.text;
    c.shownSince = shown.since;
    c.since = shown.since;
    if (!fuel) {
        c.state = CheckState::SansEquivalent;
        // No comparison takes place, so there is no start to give.
        c.since.reset();
        return c;
    }
    const auto& price = declared.Price(*fuel);
    const auto& shortage = declared.ShortageOf(*fuel);
    if (price) {
        c.declared = price->value;
        c.declaredAt = price->declaredAt;
    }
    const bool settled = now >= shown.since + grace;
    const auto value = ParseShownPrice(shown.text);

    CheckState disagreement;
    // The shortage is tested first: a price on display for a fuel declared out of stock disagrees
    // even when the amounts are equal.
    if (IsActive(shortage, now)) {
        disagreement = CheckState::RuptureDeclaree;
        c.since = std::max(shortage->since, shown.since);
    } else if (!price) {
        disagreement = CheckState::NonDeclare;
    } else if (value && *value == price->value) {
        // A match returns before the grace test, so agreement never waits; it dates from the later
        // of the two events.
        c.state = CheckState::Conforme;
        c.since = std::max(price->declaredAt, shown.since);
        return c;
    } else if (price->declaredAt + grace < shown.since) {
        // With a grace of 600 s and a price declared at second 1000, a sign changed at 1700 lands
        // here (1600 < 1700), while one changed at 1600 is an Ecart.
        disagreement = CheckState::DeclarationAncienne;
    } else {
        disagreement = CheckState::Ecart;
        c.since = std::max(price->declaredAt, shown.since);
    }
    // A disagreement within the grace is only pending: shown at 12:00 with 30 minutes, it waits
    // until 12:30, when settled turns true.
    if (!settled) {
        c.state = CheckState::EnAttente;
        c.since = shown.since;
        c.until = shown.since + grace;
        return c;
    }
    c.state = disagreement;
    return c;
}

}  // namespace

FuelMapping DefaultMapping() {
    // kProducts: SP98, SP95, SUPER, GO, GPL, GO froid.
    return {Fuel::SP98, Fuel::SP95, std::nullopt, Fuel::Gazole, Fuel::GPLc, std::nullopt};
}

const char* StateCode(CheckState state) {
    switch (state) {
        case CheckState::Conforme: return "conforme";
        case CheckState::Ecart: return "ecart";
        case CheckState::DeclarationAncienne: return "declaration_ancienne";
        case CheckState::NonDeclare: return "non_declare";
        case CheckState::RuptureDeclaree: return "rupture_declaree";
        case CheckState::EnAttente: return "en_attente";
        case CheckState::NonAffiche: return "non_affiche";
        case CheckState::SansEquivalent: return "sans_equivalent";
    }
    return "?";
}

const char* StateLabel(CheckState state) {
    switch (state) {
        case CheckState::Conforme: return "conforme";
        case CheckState::Ecart: return "écart";
        case CheckState::DeclarationAncienne: return "déclaration ancienne";
        case CheckState::NonDeclare: return "non déclaré";
        case CheckState::RuptureDeclaree: return "rupture déclarée";
        case CheckState::EnAttente: return "en attente";
        case CheckState::NonAffiche: return "non affiché";
        case CheckState::SansEquivalent: return "sans équivalent";
    }
    return "?";
}

bool IsFinding(CheckState state) {
    return state == CheckState::Ecart || state == CheckState::DeclarationAncienne ||
           state == CheckState::NonDeclare || state == CheckState::RuptureDeclaree;
}

std::vector<DisplayCheck> Compare(const Declaration& declared,
                                  const std::vector<DisplayShown>& shown,
                                  const FuelMapping& mapping, std::chrono::seconds grace,
                                  Instant now) {
    std::vector<DisplayCheck> out;
    for (const DisplayShown& display : shown) {
        DisplayCheck d{display.display, {}};
        std::array<bool, kFuels.size()> onSign{};
        for (std::size_t i = 0; i < kProducts.size(); ++i) {
            const auto& product = display.products[i];
            // An empty text does not count as shown, so its fuel can still be reported as
            // NonAffiche below.
            if (mapping[i] && product && !product->text.empty()) {
                onSign[FuelIndex(*mapping[i])] = true;
            }
            if (!product || product->text.empty()) continue;
            ProductCheck c = CheckShown(*product, mapping[i], declared, grace, now);
            c.product = i;
            d.products.push_back(std::move(c));
        }
        // What the station declares and this sign does not show.
        for (const Fuel f : kFuels) {
            const auto& price = declared.Price(f);
            // A fuel in active shortage is not expected on the sign, so its absence is not
            // reported.
            if (onSign[FuelIndex(f)] || !price || IsActive(declared.ShortageOf(f), now)) continue;
            ProductCheck c;
            c.fuel = f;
            c.state = CheckState::NonAffiche;
            c.declared = price->value;
            c.declaredAt = price->declaredAt;
            d.products.push_back(std::move(c));
        }
        out.push_back(std::move(d));
    }
    return out;
}

}  // namespace totem::declaration
