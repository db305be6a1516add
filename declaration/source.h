#pragma once
// The declaration, from wherever the settings say: a file read where it is,
// or a URL downloaded first. What the poller calls once a period.
#include <filesystem>
#include <optional>
#include <string>
#include <tl/expected.hpp>

#include "declaration.h"
#include "error.h"
#include "feed.h"
#include "fetch.h"
#include "settings.h"

namespace totem::declaration {

// A URL is downloaded into `workDir` as "instantane.new.zip", read, and kept
// as "instantane.zip" only once it has proved a good feed: a server that
// answers 200 with an error page never replaces the last good file.
// `fetch` gives the bounds; its caFile is the settings' when they have one.
Result<Declaration> LoadDeclaration(const DeclarationSettings& settings,
                                    const std::filesystem::path& workDir, FetchOptions fetch = {},
                                    const FeedLimits& limits = {});

struct KeptDeclaration {
    Declaration declaration;
    Instant readAt{};  // when it was downloaded and found good
};

// The last good feed LoadDeclaration kept in `workDir`, read again (an agent
// that starts while the feed fails still has its last comparison); nullopt
// when there is none (a file source keeps no copy) or it no longer reads.
std::optional<KeptDeclaration> LoadKeptDeclaration(const DeclarationSettings& settings,
                                                   const std::filesystem::path& workDir,
                                                   const FeedLimits& limits = {});

}  // namespace totem::declaration
