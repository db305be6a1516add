#pragma once
// Where the feed comes from: an http(s) URL or a file path.
#include <optional>
#include <string>
#include <string_view>

namespace totem::declaration {

struct FeedUrl {
    bool https = false;
    std::string host;    // a name, an IPv4 address, or an IPv6 one without brackets
    std::string port;    // "80", "443" or as given
    std::string target;  // "/path?query", never empty
};

// "https://host[:port]/path?query". Refused: another scheme, a user or
// password in the address, a fragment, a byte that is not printable ASCII (it
// would change the request line), a port out of range. nullopt: refused.
std::optional<FeedUrl> ParseFeedUrl(std::string_view text);

// "https://host:port/target", for messages.
std::string FormatFeedUrl(const FeedUrl& url);

// Whether the source names a URL (http:// or https://) rather than a file.
bool IsUrlSource(std::string_view source);

}  // namespace totem::declaration
