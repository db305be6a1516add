#include "border/number.h"

#include <charconv>

namespace totem::border {

std::optional<std::uint64_t> ParseNumber(std::string_view text, std::uint64_t max, int base) {
    // from_chars takes neither a sign nor a prefix for an unsigned type,
    // and says when the number does not fit.
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || error != std::errc() || stop != end || value > max) return std::nullopt;
    return value;
}

}  // namespace totem::border
