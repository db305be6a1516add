#pragma once
// Requests that a browser sends on behalf of another web page
// (border/own_page.h): an agent that asks for no token answers only its own
// page and programs, on its loopback address.
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "agent/error.h"

namespace totem::web {

// Whether a request with these Host and Origin headers (empty when absent)
// may go on; a ForeignPage refusal, with the reason, when not.
agent::Result<void> CheckOwnPage(std::string_view host, std::string_view origin);

}  // namespace totem::web
