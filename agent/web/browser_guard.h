#pragma once
// Requests that a browser sends on behalf of another web page. Any page the
// station's computer shows can make its browser send a form or a "simple"
// request to the agent on 127.0.0.1 (no preflight is needed), and a name of
// that page's own that resolves to 127.0.0.1 makes the agent its "origin".
// An agent that asks for no token therefore answers only its own page and
// programs (which send no Origin).
#include <string>
#include <string_view>

namespace totem::web {

// "" when a request with these Host and Origin headers (empty when absent)
// may go on; otherwise the French reason for refusing it.
std::string ForeignPageRefusal(std::string_view host, std::string_view origin);

}  // namespace totem::web
