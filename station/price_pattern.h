#pragma once
// A display's price pattern, compiled once where the setting comes in. The
// language is RE2's: matching takes time linear in the price, and nothing a
// configuration can write recurses, however deeply it nests.
#include <memory>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "station/error.h"

namespace re2 {
class RE2;
}

namespace totem::station {

inline constexpr const char* kDefaultPricePattern = "^[0-9],[0-9]{3}$";
// A price is a few characters: a pattern longer than this is a mistake.
inline constexpr std::size_t kMaxPatternLength = 256;

class PricePattern {
public:
    // The default pattern.
    PricePattern();

    // The pattern compiled, or a BadPattern refusal that says why.
    static Result<PricePattern> Compile(std::string_view text);

    // Searched in the price, as a pattern without anchors would be.
    bool Matches(std::string_view price) const;
    const std::string& Text() const { return text_; }
    // The form a price must have, for a user who got it wrong: "1,859
    // attendu : un chiffre, une virgule, trois chiffres".
    const std::string& Expected() const { return expected_; }

private:
    PricePattern(std::shared_ptr<const re2::RE2> re, std::string text);

    std::shared_ptr<const re2::RE2> re_;  // shared: matching is const and thread-safe
    std::string text_;
    std::string expected_;
};

}  // namespace totem::station
