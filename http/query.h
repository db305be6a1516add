#pragma once
// The parameters of a request's URL, read once at the border: known names
// only, each value decoded as a form's (FormDecode).
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "http/message.h"

namespace totem::http {

using Query = std::map<std::string, std::string>;

// The query's parameters; a name not in `known` is refused (400
// unknown_key), as unknown JSON keys are.
tl::expected<Query, Response> ReadQuery(std::string_view query,
                                        std::initializer_list<std::string_view> known);

}  // namespace totem::http
