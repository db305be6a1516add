/*
 * Turns the texts of the feed and of the signs into fuels and whole thousandths of a euro, and
 * back into text. Both price readers end in the same digit-by-digit conversion when there is a
 * decimal separator, so no floating point is involved and equal prices compare equal.
 */
#include "declaration.h"

#include <cctype>

#include "border/ascii.h"

namespace totem::declaration {

namespace {

bool AllDigits(std::string_view s) {
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return !s.empty();
}

// "1" "739" -> 1739; the fraction has at most three digits that count.
std::optional<Milli> FromParts(std::string_view whole, std::string_view fraction) {
    // Both sides need a digit, so ".739" and "1." are refused; six whole digits keep the result
    // far within Milli.
    if (!AllDigits(whole) || !AllDigits(fraction) || whole.size() > 6) return std::nullopt;
    // "1.7390" passes as 1739, while "1.7395" is refused rather than rounded.
    for (std::size_t i = 3; i < fraction.size(); ++i) {
        if (fraction[i] != '0') return std::nullopt;
    }
    Milli value = 0;
    for (const char c : whole) value = value * 10 + (c - '0');
    for (std::size_t i = 0; i < 3; ++i) {
        // Missing decimals count as zeros: "1,74" gives 1740.
        value = value * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    }
    return value;
}

}  // namespace

const char* FuelName(Fuel fuel) {
    switch (fuel) {
        case Fuel::Gazole: return "Gazole";
        case Fuel::SP95: return "SP95";
        case Fuel::E85: return "E85";
        case Fuel::GPLc: return "GPLc";
        case Fuel::E10: return "E10";
        case Fuel::SP98: return "SP98";
    }
    return "?";
}

std::optional<Fuel> ParseFuel(std::string_view idOrName) {
    for (const Fuel f : kFuels) {
        // The length test keeps "10" from matching id 1.
        if (idOrName.size() == 1 && idOrName[0] == static_cast<char>('0' + static_cast<int>(f))) {
            return f;
        }
        if (border::EqualIgnoringCase(FuelName(f), idOrName)) return f;
    }
    return std::nullopt;
}

std::optional<Milli> ParseFeedValue(std::string_view text) {
    const auto point = text.find('.');
    if (point == std::string_view::npos) {
        if (!AllDigits(text) || text.size() > 6) return std::nullopt;
        Milli value = 0;
        for (const char c : text) value = value * 10 + (c - '0');
        return value;
    }
    return FromParts(text.substr(0, point), text.substr(point + 1));
}

std::optional<Milli> ParseShownPrice(std::string_view text) {
    const auto sep = text.find_first_of(",.");
    // Unlike in the feed, a bare "1739" is not a price here.
    if (sep == std::string_view::npos) return std::nullopt;
    return FromParts(text.substr(0, sep), text.substr(sep + 1));
}

// Expects zero or more. The padding keeps inner zeros: 1005 gives "1,005", and 5 gives "0,005".
std::string FormatMilli(Milli value) {
    std::string fraction = std::to_string(value % 1000);
    fraction.insert(0, 3 - fraction.size(), '0');
    return std::to_string(value / 1000) + "," + fraction;
}

}  // namespace totem::declaration
