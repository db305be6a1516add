#pragma once
// The parameters of a request's URL, read once at the border: known names
// only, each value percent-decoded.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "http/message.h"

namespace totem::agent {

using Query = std::map<std::string, std::string>;

// The query's parameters; a name not in `known` is refused (400
// unknown_key), as unknown JSON keys are.
tl::expected<Query, http::Response> ReadQuery(std::string_view query,
                                              std::initializer_list<std::string_view> known);

}  // namespace totem::agent
