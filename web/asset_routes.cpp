#include "web/asset.h"

#include <string>

namespace totem::web {

void AddAssetRoutes(http::Router& router, std::span<const WebAsset> assets, const char* policy) {
    for (const WebAsset& a : assets) {
        // Built into the binary: served from memory, on the I/O thread.
        router.Add(a.path, "GET", [asset = &a, policy](const http::Request&) {
            http::Response res;
            res.Set("Content-Type", std::string(asset->contentType));
            res.Set("Content-Security-Policy", policy);
            res.Set("X-Content-Type-Options", "nosniff");
            res.Set("Referrer-Policy", "no-referrer");
            // A new program brings a new page: the browser asks again each time.
            res.Set("Cache-Control", "no-cache");
            res.body = std::string(asset->body);
            return res;
        });
    }
}

}  // namespace totem::web
