#pragma once
// Our TOML settings files (the agent's, head office's, the declaration's
// section): every refusal names the file, the line and why, in French, and
// a key we do not know is refused rather than ignored.
#include <toml++/toml.h>

#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>

#include "border/error.h"

namespace totem::border {

// Every refusal here means the same to a caller: the settings file refuses
// (exit 2); each caller tells it under its own code.
enum class Code {
    Refused,
};

template <class T>
using Result = tl::expected<T, Error<Code>>;
using TomlResult = Result<void>;

// "FILE:LINE: why".
tl::unexpected<Error<Code>> TomlRefusal(const std::string& file, const toml::source_region& where,
                                        const std::string& why);

// "clé inconnue « k »" followed by `where` (" dans [mqtt]"; "" at the top).
TomlResult KnownKeys(const toml::table& table, const std::set<std::string_view>& known,
                     const std::string& file, std::string_view where);

// A text; `out` is left as it is when the key is absent.
TomlResult ReadText(const toml::table& table, std::string_view key, const std::string& file,
                    std::string& out);

// Each of `keys`, a text, into its place, stopping at the first refusal.
TomlResult ReadTexts(const toml::table& table,
                     std::initializer_list<std::pair<std::string_view, std::string*>> keys,
                     const std::string& file);

// A whole number from `low` to `high` ("… doit être un entier de low à high"
// and `unit`); `out` is left as it is when the key is absent.
TomlResult ReadWhole(const toml::table& table, std::string_view key, std::int64_t low,
                     std::int64_t high, const std::string& file, std::int64_t& out,
                     std::string_view unit = {});

}  // namespace totem::border
