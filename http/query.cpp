#include "http/query.h"

#include <algorithm>

#include "http/answer.h"
#include "http/form.h"

namespace totem::http {

tl::expected<Query, Response> ReadQuery(std::string_view rest,
                                        std::initializer_list<std::string_view> known) {
    Query q;
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view item = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        if (item.empty()) continue;
        const auto eq = item.find('=');
        const std::string key = FormDecode(item.substr(0, eq));
        if (std::find(known.begin(), known.end(), key) == known.end())
            return tl::unexpected(
                ErrorAnswer(400, "unknown_key", "paramètre inconnu « " + key + " »"));
        q[key] = eq == std::string_view::npos ? std::string() : FormDecode(item.substr(eq + 1));
    }
    return q;
}

}  // namespace totem::http
