#pragma once
// Requests that a browser sends on behalf of another web page. Any page the
// station's computer shows can make its browser send a form or a "simple"
// request to the agent on 127.0.0.1 (no preflight is needed), and a name of
// that page's own that resolves to 127.0.0.1 makes the agent its "origin".
// An agent that asks for no token therefore answers only its own page and
// programs (which send no Origin).
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace totem::web {

// Whether a request with these Host and Origin headers (empty when absent)
// may go on; the French reason for refusing it when not.
tl::expected<void, std::string> CheckOwnPage(std::string_view host, std::string_view origin);

}  // namespace totem::web
