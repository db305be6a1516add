#pragma once
// Declared against shown: for each display and product, whether the price on
// the sign is the one the station declared. Pure: the clock is passed in.
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "declaration.h"
#include "link/price_block.h"

namespace totem::declaration {

// For each product of the sign (in the order of kProducts), the feed's fuel
// it sells, or none. By default SP98, SP95, GO and GPL are the feed's SP98,
// SP95, Gazole and GPLc; SUPER and GO froid have no fuel of their own in the
// feed (a station that sells E10 under SUPER says so in its settings).
using FuelMapping = std::array<std::optional<Fuel>, kProducts.size()>;
FuelMapping DefaultMapping();

struct ShownPrice {
    std::string text;  // as the display acknowledged it: "1,739"
    Instant since{};   // when the display started showing this text
};

struct DisplayShown {
    std::string display;
    std::array<std::optional<ShownPrice>, kProducts.size()> products;  // none: row left blank
};

enum class CheckState {
    Conforme,             // the sign shows the declared price
    Ecart,                // both stand, and differ
    DeclarationAncienne,  // the sign changed and the declaration has not followed
    NonDeclare,           // the sign shows a price for a fuel the station has not declared
    RuptureDeclaree,      // a shortage is declared while the sign shows a price
    EnAttente,            // the sign changed within the grace: the feed may follow yet
    NonAffiche,           // declared, but not on this sign
    SansEquivalent,       // on the sign, but no fuel of the feed to compare it with
};

// "ecart": for the API, metrics and files. Stable.
const char* StateCode(CheckState state);
// « écart »: for people.
const char* StateLabel(CheckState state);
// Whether the state is a finding an inspector would hold against the station.
bool IsFinding(CheckState state);

struct ProductCheck {
    std::optional<std::size_t> product;  // in kProducts; none for a fuel not on the sign
    std::optional<Fuel> fuel;            // none for a product without a fuel
    CheckState state = CheckState::Conforme;
    std::string shown;  // the sign's text; empty when it shows nothing
    std::optional<Instant> shownSince;
    std::optional<Milli> declared;  // the declared price
    std::optional<Instant> declaredAt;
    std::optional<Instant> since;  // since when this state holds, as far as we can tell
    std::optional<Instant> until;  // en attente: when the price will be compared
};

struct DisplayCheck {
    std::string display;
    std::vector<ProductCheck> products;  // the sign's products first, then fuels not on it
};

// `grace`: how long after a change on the sign the declaration may lag.
std::vector<DisplayCheck> Compare(const Declaration& declared,
                                  const std::vector<DisplayShown>& shown,
                                  const FuelMapping& mapping, std::chrono::seconds grace,
                                  Instant now);

}  // namespace totem::declaration
