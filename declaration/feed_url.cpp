/*
 * Splits an http or https address into scheme, host, port and target, and writes those pieces back
 * as one text. Parsing strips the scheme, checks the characters of all the rest, then cuts off the
 * target before reading host and port, so a colon in the path is never taken for a port.
 */
#include "feed_url.h"

#include <cctype>

#include "border/ascii.h"
#include "border/number.h"

namespace totem::declaration {

namespace {

using border::StartsWithIgnoringCase;

bool IsHostChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
}

}  // namespace

// Looks at the scheme alone: a source that passes may still be refused by ParseFeedUrl.
bool IsUrlSource(std::string_view source) {
    return StartsWithIgnoringCase(source, "http://") || StartsWithIgnoringCase(source, "https://");
}

std::optional<FeedUrl> ParseFeedUrl(std::string_view text) {
    FeedUrl url;
    if (StartsWithIgnoringCase(text, "https://")) {
        url.https = true;
        text.remove_prefix(8);
    } else if (StartsWithIgnoringCase(text, "http://")) {
        text.remove_prefix(7);
    } else {
        return std::nullopt;
    }
    for (const char c : text) {
        // Spaces, control characters and anything outside ASCII are refused here, so none can end
        // up in the host or the target.
        if (c <= ' ' || c > '~' || c == '#' || c == '\\') return std::nullopt;
    }
    const auto slash = text.find_first_of("/?");
    const std::string_view authority = text.substr(0, slash);
    url.target = slash == std::string_view::npos ? "/" : std::string(text.substr(slash));
    // A query straight after the host still needs a path: "?x=1" becomes "/?x=1".
    if (url.target[0] == '?') url.target.insert(0, "/");
    if (authority.find('@') != std::string_view::npos) return std::nullopt;

    std::string_view port;
    if (!authority.empty() && authority[0] == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // The host is stored without its brackets; FormatFeedUrl puts them back.
        url.host = std::string(authority.substr(1, close - 1));
        for (const char c : url.host) {
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') {
                return std::nullopt;
            }
        }
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return std::nullopt;
            port = rest.substr(1);
            // A colon with nothing after it is refused, not read as the default port.
            if (port.empty()) return std::nullopt;
        }
    } else {
        const auto colon = authority.find(':');
        url.host = std::string(authority.substr(0, colon));
        for (const char c : url.host) {
            if (!IsHostChar(c)) return std::nullopt;
        }
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
            if (port.empty()) return std::nullopt;
        }
    }
    if (url.host.empty()) return std::nullopt;
    if (port.empty()) {
        url.port = url.https ? "443" : "80";
    } else {
        const auto value = border::ParseNumber(port, 65535);
        if (!value || *value == 0) return std::nullopt;
        // Written back from the parsed number, so the text kept is plain decimal from 1 to 65535.
        url.port = std::to_string(*value);
    }
    return url;
}

std::string FormatFeedUrl(const FeedUrl& url) {
    // Only the bracketed form can leave a colon in a parsed host. The port is always written, even
    // when it is the scheme's default.
    const bool v6 = url.host.find(':') != std::string::npos;
    return std::string(url.https ? "https://" : "http://") + (v6 ? "[" : "") + url.host +
           (v6 ? "]" : "") + ":" + url.port + url.target;
}

}  // namespace totem::declaration
