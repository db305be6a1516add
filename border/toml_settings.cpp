/*
 * Reads typed values out of a parsed TOML table and turns the first problem met into a refusal
 * that carries its place in the file. The readers write the caller's variable only after the node
 * passes its checks, so a default set beforehand survives a refused value as well as an absent
 * key. KnownKeys is what catches a misspelt key, since the readers take an absent one as success.
 */
#include "border/toml_settings.h"

namespace totem::border {

tl::unexpected<Error<Code>> TomlRefusal(const std::string& file, const toml::source_region& where,
                                        const std::string& why) {
    return tl::unexpected(
        Error<Code>{Code::Refused, file + ":" + std::to_string(where.begin.line) + ": " + why, {}});
}

TomlResult KnownKeys(const toml::table& table, const std::set<std::string_view>& known,
                     const std::string& file, std::string_view where) {
    // Looks at this table's own keys only; a nested table needs its own call.
    for (const auto& [key, node] : table) {
        if (known.count(key.str()) == 0)
            return TomlRefusal(
                file, key.source(),
                "clé inconnue « " + std::string(key.str()) + " »" + std::string(where));
    }
    return {};
}

TomlResult ReadText(const toml::table& table, std::string_view key, const std::string& file,
                    std::string& out) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return {};
    const auto value = node->value<std::string>();
    if (!node->is_string() || !value)
        return TomlRefusal(file, node->source(), "« " + std::string(key) + " » doit être un texte");
    out = *value;
    return {};
}

TomlResult ReadTexts(const toml::table& table,
                     std::initializer_list<std::pair<std::string_view, std::string*>> keys,
                     const std::string& file) {
    for (const auto& [key, out] : keys) {
        // Texts read before the refused one have already been written to their places.
        if (auto r = ReadText(table, key, file, *out); !r) return r;
    }
    return {};
}

TomlResult ReadWhole(const toml::table& table, std::string_view key, std::int64_t low,
                     std::int64_t high, const std::string& file, std::int64_t& out,
                     std::string_view unit) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return {};
    const auto value = node->value<std::int64_t>();
    // value() would also convert a whole float such as 30.0, so is_integer() is needed to refuse
    // it; both bounds are accepted.
    if (!node->is_integer() || !value || *value < low || *value > high)
        return TomlRefusal(file, node->source(),
                           "« " + std::string(key) + " » doit être un entier de " +
                               std::to_string(low) + " à " + std::to_string(high) +
                               std::string(unit));
    out = *value;
    return {};
}

}  // namespace totem::border
