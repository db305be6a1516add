#include "agent/web/web_routes.h"

#include <string>

#include "agent/web/web_assets.h"

namespace totem::web {

void AddWebRoutes(http::Router& router) {
    for (const WebAsset& a : AllWebAssets()) {
        // Built into the binary: served from memory, on the I/O thread.
        router.Add(a.path, "GET", [asset = &a](const http::Request&) {
            http::Response res;
            res.Set("Content-Type", std::string(asset->contentType));
            res.Set("Content-Security-Policy", kContentSecurityPolicy);
            res.Set("X-Content-Type-Options", "nosniff");
            res.Set("Referrer-Policy", "no-referrer");
            // A new agent brings a new page: the browser asks again each time.
            res.Set("Cache-Control", "no-cache");
            res.body = std::string(asset->body);
            return res;
        });
    }
}

}  // namespace totem::web
