#pragma once
// Requests that a browser sends on behalf of another web page
// (border/own_page.h): an agent that asks for no token answers only its own
// page and programs, on its loopback address.
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace totem::web {

// Whether a request with these Host and Origin headers (empty when absent)
// may go on; the French reason for refusing it when not.
tl::expected<void, std::string> CheckOwnPage(std::string_view host, std::string_view origin);

}  // namespace totem::web
