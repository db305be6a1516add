#pragma once
// Downloads the feed from its http(s) address into a file, within bounds of
// size and time, the server's certificate checked. The one outside call the
// agent makes.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <tl/expected.hpp>

#include "error.h"

namespace totem::declaration {

struct FetchOptions {
    std::string caFile;  // the authorities trusted for https; empty: the system's
    std::uint64_t maxBytes = 50ull << 20;
    std::chrono::milliseconds timeout{60'000};  // the whole download, redirections included
    int maxRedirects = 3;
    // Asked a few times a second; true ends the download at once (the
    // agent stopping): a Timeout error that says so.
    std::function<bool()> interrupted;
};

struct Fetched {
    std::uint64_t bytes = 0;
    std::string url;           // after redirections
    std::string lastModified;  // the server's Last-Modified, when it gives one
};

// GET `url` into `dest`. The body goes to "dest.part" and replaces `dest`
// only once complete, so a failed download leaves the last good file as it
// was. Redirections are followed, never from https to http.
Result<Fetched> FetchFeed(const std::string& url, const std::filesystem::path& dest,
                          const FetchOptions& options = {});

}  // namespace totem::declaration
