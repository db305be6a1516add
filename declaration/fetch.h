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

namespace totem::declaration {

enum class FetchErrorCode {
    BadUrl,      // not an address we fetch from
    Resolve,     // the name does not resolve
    Connect,     // no connection
    Tls,         // the handshake failed, or the certificate is not the server's
    Timeout,     // the whole download took longer than allowed
    HttpStatus,  // an answer other than 200
    TooLarge,    // more bytes than allowed
    Redirect,    // too many redirections, or one we do not follow
    Protocol,    // not an HTTP answer
    Write,       // the file cannot be written
};

struct FetchError {
    FetchErrorCode code;
    std::string message;  // French, for the user
};

// "timeout", "http_status"...: stable, for the API and metrics.
const char* FetchErrorName(FetchErrorCode code);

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
tl::expected<Fetched, FetchError> FetchFeed(const std::string& url,
                                            const std::filesystem::path& dest,
                                            const FetchOptions& options = {});

}  // namespace totem::declaration
