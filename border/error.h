#pragma once
// The one shape of an expected failure in the service code. Each room names
// its own codes and says
//
//     enum class Code { Full, Locked, ... };
//     using Error = platform::Error<Code>;
//     template <class T> using Result = tl::expected<T, Error>;
//
// so a caller tests `error().code`, never the French text; `words` are for
// people (a page, a log line, an exit message); `system` is what the system
// or a library said (errno's text, SQLite's, OpenSSL's), kept apart so a
// page may leave it out and a log can give it. It lives here, below every
// room, so the border's own refusals have the same shape.
#include <string>

namespace totem::border {

template <class Code>
struct Error {
    Code code{};
    std::string words;   // French: "disque plein"
    std::string system;  // "database or disk is full"; "" when the system said nothing
};

// The words followed by the system's, as every message gives them:
// "disque plein (système : database or disk is full)".
inline std::string Said(const std::string& words, const std::string& system) {
    return system.empty() ? words : words + " (système : " + system + ")";
}

template <class Code>
std::string Said(const Error<Code>& e) {
    return Said(e.words, e.system);
}

// Another room's failure told in this room's terms: its words and the
// system's text go along, under this room's code.
template <class To, class From>
Error<To> As(To code, const Error<From>& e) {
    return Error<To>{code, e.words, e.system};
}

}  // namespace totem::border
