#pragma once
// The page's files, built into the binary so the agent serves them without
// touching the disk.
#include <span>
#include <string_view>

namespace totem::web {

struct WebAsset {
    std::string_view path;  // as requested: "/", "/app.js", ...
    std::string_view contentType;
    std::string_view body;
};

// The asset served at `path`, or nullptr.
const WebAsset* FindWebAsset(std::string_view path);

// Every asset, for whoever serves them.
std::span<const WebAsset> AllWebAssets();

}  // namespace totem::web
