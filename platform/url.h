#pragma once
// scheme://host[:port][/path], as the broker's and the webhook's addresses
// are written in the settings. Split here once; each caller then holds its
// own schemes, default ports and what a path may be.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "platform/error.h"

namespace totem::platform {

struct Url {
    std::string scheme;       // before "://", as written
    std::string host;         // an IPv6 address without its brackets
    std::optional<int> port;  // 1 to 65535, when one is written
    std::string path;         // from the first '/' after the host; may be empty
};

enum class UrlFault {
    NoScheme,  // no "://"
    UserInfo,  // a user or a password before the host: it would be logged with it
    Ipv6,      // '[' without its ']', or something else than ":port" after it
    Host,      // no host, or a blank, '?' or '#' in it
    Port,      // not a number from 1 to 65535
};

tl::expected<Url, UrlFault> SplitUrl(std::string_view url);

// The French sentence for a fault of the address named by `whose` ("du
// courtier"), which must be one of `schemes`.
std::string UrlFaultWords(UrlFault fault, std::string_view whose,
                          std::initializer_list<std::string_view> schemes);

// SplitUrl for an address of one of `schemes` ({"mqtt", "mqtts"}), refused
// in French (BadUrl).
Result<Url> ReadUrl(std::string_view url, std::string_view whose,
                    std::initializer_list<std::string_view> schemes);

}  // namespace totem::platform
