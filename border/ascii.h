#pragma once
// Text as protocols compare it: header and host names, schemes, encodings,
// where ASCII letters in either case are the same and nothing else is.
#include <string_view>

namespace totem::border {

bool EqualIgnoringCase(std::string_view a, std::string_view b);
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);

}  // namespace totem::border
