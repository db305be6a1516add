#include "agent/api_query.h"

#include <algorithm>

#include "agent/api_reply.h"

namespace totem::agent {

tl::expected<Query, http::Response> ReadQuery(std::string_view rest,
                                              std::initializer_list<std::string_view> known) {
    Query q;
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view item = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        if (item.empty()) continue;
        const auto eq = item.find('=');
        // "+" stays "+": no value here holds a blank, and a time's offset
        // ("…T06:00:00+01:00") is often typed into a URL as it is.
        const std::string key = http::PercentDecode(item.substr(0, eq));
        if (std::find(known.begin(), known.end(), key) == known.end())
            return tl::unexpected(
                ErrorAnswer(400, "unknown_key", "paramètre inconnu « " + key + " »"));
        q[key] =
            eq == std::string_view::npos ? std::string() : http::PercentDecode(item.substr(eq + 1));
    }
    return q;
}

}  // namespace totem::agent
