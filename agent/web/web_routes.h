#pragma once
// The station page's routes on the agent's HTTP server: GET / and the page's
// own files, nothing else.
#include "http/router.h"

namespace totem::web {

void AddWebRoutes(http::Router& router);

}  // namespace totem::web
