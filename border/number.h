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

}  // namespace totem::border
