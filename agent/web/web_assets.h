#pragma once
// The station page's files, built into the binary so the agent serves them
// without touching the disk.
#include <span>
#include <string_view>

#include "web/asset.h"

namespace totem::web {

// The asset served at `path`, or nullptr.
const WebAsset* FindWebAsset(std::string_view path);

// Every asset, for whoever serves them.
std::span<const WebAsset> AllWebAssets();

}  // namespace totem::web
