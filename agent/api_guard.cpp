#include "agent/api_guard.h"

#include <algorithm>

#include "agent/web/browser_guard.h"
#include "http/answer.h"

namespace totem::agent {

std::optional<http::Response> GuardRequest(const http::Request& req, const std::string& token) {
    if (token.empty()) {
        // A browser attaches no token by itself, so only a token-free agent
        // can be driven or read by another page through it.
        const auto own = web::CheckOwnPage(req.Get("Host"), req.Get("Origin"));
        if (own) return std::nullopt;
        return http::ErrorAnswer(403, "foreign_page", platform::Said(own.error()));
    }
    if (req.path.rfind("/api/", 0) != 0 && req.path != "/metrics") return std::nullopt;
    const std::string given(req.Get("Authorization"));
    const std::string prefix = "Bearer ";
    if (given.rfind(prefix, 0) == 0 && SameSecret(given.substr(prefix.size()), token))
        return std::nullopt;
    http::Response r = http::ErrorAnswer(401, "unauthorized", "jeton d'accès absent ou faux");
    r.Set("WWW-Authenticate", "Bearer");
    return r;
}

bool SameSecret(const std::string& a, const std::string& b) {
    // Every byte of the longer is looked at, whatever the first difference.
    const std::size_t n = std::max(a.size(), b.size());
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= x ^ y;
    }
    return diff == 0;
}

}  // namespace totem::agent
