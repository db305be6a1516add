#pragma once
// Whole numbers as people and programs write them to us: a count, a port,
// a number of seconds, an id.
#include <cstdint>
#include <optional>
#include <string_view>

namespace totem::border {

// All of `text` in digits of `base` (10 or 16), nothing else: no sign, no
// blank, no "0x". Nullopt for anything else and for a number above `max`.
std::optional<std::uint64_t> ParseNumber(std::string_view text, std::uint64_t max, int base = 10);

// "1,899", "1.899" or " 1,9 ": a price as a sign or a person writes it, in
// millionths of a euro, for comparisons; nullopt for anything that is not a
// plain decimal number below 1000 with at most six decimals.
std::optional<std::int64_t> PriceMicros(std::string_view text);

}  // namespace totem::border
