/*
 * Turns text into integers strictly: the whole text must be a number within bounds, or the caller
 * gets nullopt. ParseNumber leaves the digits to from_chars, while PriceMicros drops outer spaces
 * and walks the characters itself, without floating point or locale.
 */
#include "border/number.h"

#include <charconv>

namespace totem::border {

std::optional<std::uint64_t> ParseNumber(std::string_view text, std::uint64_t max, int base) {
    // from_chars takes neither a sign nor a prefix for an unsigned type,
    // and says when the number does not fit.
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    // Stopping before the end means trailing characters, as in "12x" in base 10.
    if (text.empty() || error != std::errc() || stop != end || value > max) return std::nullopt;
    return value;
}

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<std::int64_t> PriceMicros(std::string_view text) {
    text = Trim(text);
    std::int64_t whole = 0, fraction = 0;
    int wholeDigits = 0, fractionDigits = 0;
    bool separator = false;
    for (char c : text) {
        if ((c == ',' || c == '.') && !separator) {
            separator = true;
        } else if (c >= '0' && c <= '9') {
            if (separator) {
                if (++fractionDigits > 6) return std::nullopt;
                fraction = fraction * 10 + (c - '0');
            } else {
                if (++wholeDigits > 3) return std::nullopt;
                whole = whole * 10 + (c - '0');
            }
        } else {
            return std::nullopt;
        }
    }
    // Refuses an empty text, ",5" and "1,": a separator needs digits on both sides.
    if (wholeDigits == 0 || (separator && fractionDigits == 0)) return std::nullopt;
    // Pads the fraction to six digits: "1,85" has 85 with two digits, becomes 850000, and gives
    // 1850000.
    for (int i = fractionDigits; i < 6; ++i) fraction *= 10;
    return whole * 1'000'000 + fraction;
}

}  // namespace totem::border
