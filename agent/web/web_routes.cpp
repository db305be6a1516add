/*
 * Registers the built-in page assets on the router with their content security policy.
 */
#include "agent/web/web_routes.h"

#include "agent/web/web_assets.h"

namespace totem::web {

void AddWebRoutes(http::Router& router) {
    AddAssetRoutes(router, AllWebAssets(), kContentSecurityPolicy);
}

}  // namespace totem::web
