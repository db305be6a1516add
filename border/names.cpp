/*
 * Checks names against a fixed ASCII set and a length limit.
 */
#include "border/names.h"

#include <algorithm>

namespace totem::border {

namespace {

// Spelled-out ranges keep the locale from admitting other letters.
bool NameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

}  // namespace

bool IsValidName(std::string_view name) {
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), NameChar);
}

bool IsValidDisplayId(std::string_view id) {
    // An empty id is refused by IsValidName.
    return id.size() <= 32 && id.find('.') == std::string_view::npos && IsValidName(id);
}

}  // namespace totem::border
