#pragma once
// Who may ask. Without a token the agent listens on 127.0.0.1 only, and
// answers only requests that a page from elsewhere cannot have sent (Host
// and Origin both the local address), on every path. With a token, the API
// and /metrics want it; the page's files and /healthz carry no secret.
#include <optional>
#include <string>

#include "http/message.h"

namespace totem::agent {

// `token` empty: no token asked for.
std::optional<http::Response> GuardRequest(const http::Request& request, const std::string& token);

// Equal texts, in a time that does not depend on where they differ.
bool SameSecret(const std::string& a, const std::string& b);

}  // namespace totem::agent
