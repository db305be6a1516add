#pragma once
// The page's routes on the agent's HTTP server: GET / and the page's own
// files, nothing else.
#include "http/router.h"

namespace totem::web {

// The Content-Security-Policy every page file is served with: the page loads
// and talks to nothing but the agent itself.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; "
    "frame-ancestors 'none'";

void AddWebRoutes(http::Router& router);

}  // namespace totem::web
