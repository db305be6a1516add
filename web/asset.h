#pragma once
// What both services' pages share: a file built into the binary, and its
// routes on the HTTP server (GET, from memory, with the page's headers).
#include <span>
#include <string_view>

#include "http/router.h"

namespace totem::web {

struct WebAsset {
    std::string_view path;  // as requested: "/", "/app.js", ...
    std::string_view contentType;
    std::string_view body;
};

// The Content-Security-Policy every page file is served with: the page loads
// and talks to nothing but the service itself.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; "
    "frame-ancestors 'none'";

// GET for each of `assets`, from memory, with `policy` as its
// Content-Security-Policy: the agent's page and head office's alike.
void AddAssetRoutes(http::Router& router, std::span<const WebAsset> assets, const char* policy);

}  // namespace totem::web
