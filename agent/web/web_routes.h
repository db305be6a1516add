#pragma once
// The page's routes on the agent's HTTP server: GET / and the page's own
// files, nothing else.
#include <span>

#include "agent/web/web_assets.h"
#include "http/router.h"

namespace totem::web {

// The Content-Security-Policy every page file is served with: the page loads
// and talks to nothing but the agent itself.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; "
    "frame-ancestors 'none'";

void AddWebRoutes(http::Router& router);

// GET for each of `assets`, from memory, with `policy` as its
// Content-Security-Policy: the agent's page and head office's alike.
void AddAssetRoutes(http::Router& router, std::span<const WebAsset> assets, const char* policy);

}  // namespace totem::web
