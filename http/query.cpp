/*
 * Turns a URL's query into a map of decoded parameters, or into a ready 400 answer at the first
 * unknown name.
 */
#include "http/query.h"

#include <algorithm>

#include "http/answer.h"
#include "http/form.h"

namespace totem::http {

tl::expected<Query, Response> ReadQuery(std::string_view rest,
                                        std::initializer_list<std::string_view> known) {
    Query q;
    for (auto& [key, value] : SplitForm(rest)) {
        if (std::find(known.begin(), known.end(), key) == known.end())
            return tl::unexpected(
                ErrorAnswer(400, "unknown_key", "paramètre inconnu « " + key + " »"));
        // A repeated name keeps its last value: "a=1&a=2" leaves "2", where ParseForm would
        // refuse.
        q[key] = std::move(value);
    }
    return q;
}

}  // namespace totem::http
