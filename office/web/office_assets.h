#pragma once
// Head office's page, built into totem-office as the agent's page is into
// totem-agent; the sign's drawing is the agent page's own file.
#include <span>
#include <string_view>

#include "web/asset.h"

namespace totem::office::web {

using totem::web::WebAsset;

const WebAsset* FindOfficeAsset(std::string_view path);
std::span<const WebAsset> AllOfficeAssets();

}  // namespace totem::office::web
