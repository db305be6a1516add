/*
 * Looks up and replaces headers by linear search, ignoring case, and decodes percent escapes in
 * one pass.
 */
#include "http/message.h"

#include <algorithm>

#include "border/ascii.h"

namespace totem::http {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// The view points into `headers`, so it lasts only until that entry is changed or removed.
std::string_view FindHeader(const std::vector<Header>& headers, std::string_view name) {
    for (const Header& h : headers) {
        if (border::EqualIgnoringCase(h.name, name)) return h.value;
    }
    return {};
}

Response& Response::Set(std::string name, std::string value) {
    // Drops every duplicate, not just the first; `name` must still be whole here, so it is moved
    // only afterwards.
    std::erase_if(headers,
                  [&](const Header& h) { return border::EqualIgnoringCase(h.name, name); });
    headers.push_back({std::move(name), std::move(value)});
    return *this;
}

std::string PercentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // HexDigit gives -1 for a non-digit, hence >= 0: "%2F" yields 2 * 16 + 15 = 47, '/'.
        if (s[i] == '%' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace totem::http
