#include "agent/web/web_routes.h"

#include <httplib.h>

#include <string>

#include "agent/web/web_assets.h"

namespace totem::web {

namespace {

// httplib takes route patterns as regular expressions.
std::string ExactPattern(std::string_view path) {
    std::string pattern;
    for (char c : path) {
        if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) pattern += '\\';
        pattern += c;
    }
    return pattern;
}

}  // namespace

void AddWebRoutes(httplib::Server& server) {
    for (const WebAsset& a : AllWebAssets()) {
        const WebAsset* asset = &a;
        server.Get(ExactPattern(asset->path),
                   [asset](const httplib::Request&, httplib::Response& res) {
                       res.set_header("Content-Security-Policy", kContentSecurityPolicy);
                       res.set_header("X-Content-Type-Options", "nosniff");
                       res.set_header("Referrer-Policy", "no-referrer");
                       // A new agent brings a new page: the browser asks again each time.
                       res.set_header("Cache-Control", "no-cache");
                       res.set_content(asset->body.data(), asset->body.size(),
                                       std::string(asset->contentType).c_str());
                   });
    }
}

}  // namespace totem::web
