#pragma once
// What every table of wire/ is: one row per value of an enum, in the enum's
// order, so that a value is its row's index and a value added to the enum
// without its row does not compile.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace totem::wire {

// `last` is the enum's last value; `value` the row's member naming it.
template <typename Row, std::size_t N, typename E>
constexpr bool OneRowPerValue(const std::array<Row, N>& table, E Row::*value, E last) {
    if (static_cast<std::size_t>(last) + 1 != N) return false;
    for (std::size_t i = 0; i < N; ++i) {
        if (static_cast<std::size_t>(table[i].*value) != i) return false;
    }
    return true;
}

// The value whose row has `text` for its `name`, but `unknown`'s: a name
// this release does not know reads as that, and is never sent as one.
template <typename Row, std::size_t N, typename E>
std::optional<E> FindNamed(const std::array<Row, N>& table, E Row::*value, const char* Row::*name,
                           std::string_view text, std::optional<E> unknown = std::nullopt) {
    for (const Row& row : table) {
        if (row.*value != unknown && text == row.*name) return row.*value;
    }
    return std::nullopt;
}

}  // namespace totem::wire
