/*
 * Reads and writes the fields of a price set as JSON, returning a refusal with its code and a
 * French message instead of throwing on malformed text. ParseJsonObject vets the document as a
 * whole, then the Read functions each check the type of one value before extracting it. Products
 * are matched to kProducts by key, and their index there is their place in the price arrays.
 */
#include "wire/set_json.h"

#include <set>
#include <vector>

#include "platform/utc_time.h"

namespace totem::wire {

using nlohmann::json;

namespace {

std::optional<std::size_t> ProductIndex(std::string_view key) {
    for (std::size_t p = 0; p < kProducts.size(); ++p) {
        if (key == kProducts[p].key) return p;
    }
    return std::nullopt;
}

tl::unexpected<Error> Refuse(Code code, std::string message) {
    return tl::unexpected(Error{code, std::move(message), {}});
}

}  // namespace

Result<json> ParseJsonObject(std::string_view text, std::string_view what) {
    // One set of keys per open object, innermost last, so a key may recur in different objects:
    // {"a":{"x":1},"b":{"x":2}} passes, {"a":1,"a":2} does not.
    std::vector<std::set<std::string>> keys;
    std::optional<std::string> twice;
    const json::parser_callback_t seeKey = [&](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) keys.emplace_back();
        if (event == json::parse_event_t::object_end && !keys.empty()) keys.pop_back();
        // insert reports false for a key already seen in this object; only the first repeat is
        // kept for the message.
        if (event == json::parse_event_t::key && !keys.empty() && !twice &&
            !keys.back().insert(parsed.get<std::string>()).second) {
            twice = parsed.get<std::string>();
        }
        // Returning false would make the parser drop the element.
        return true;
    };
    json j = json::parse(text, seeKey, /*allow_exceptions=*/false);
    // Tested first: a syntax error may follow a repeated key, and malformed text is refused as
    // such.
    if (j.is_discarded())
        return Refuse(Code::MalformedJson, std::string(what) + " n'est pas du JSON valide");
    // Comes before the type check, so [{"a":1,"a":2}] is refused for its key, not for being an
    // array.
    if (twice) return Refuse(Code::DuplicateKey, "clé « " + *twice + " » donnée deux fois");
    if (!j.is_object())
        return Refuse(Code::BadType, std::string(what) + " doit être un objet JSON");
    return j;
}

Result<NamedPrices> ReadNamedPrices(const json& value) {
    if (!value.is_object()) return Refuse(Code::BadType, "« prices » doit être un objet");
    NamedPrices prices;
    for (const auto& [key, price] : value.items()) {
        const auto p = ProductIndex(key);
        if (!p) return Refuse(Code::UnknownKey, "produit inconnu « " + key + " »");
        if (!price.is_string())
            return Refuse(Code::BadType, "le prix « " + key + " » doit être un texte");
        prices[*p] = price.get<std::string>();
    }
    return prices;
}

Result<PriceTexts> ReadPrices(const json& value) {
    // A refusal passes through map untouched; without a base, products left out become empty.
    return ReadNamedPrices(value).map(
        [](const NamedPrices& named) { return FillPrices(named, std::nullopt); });
}

Result<std::optional<Instant>> ReadAt(const json& value) {
    // Null succeeds with an empty optional, which callers can tell from a refusal.
    if (value.is_null()) return std::optional<Instant>();
    if (!value.is_string()) return Refuse(Code::BadType, "« at » doit être une date RFC 3339");
    const auto at = platform::ParseRfc3339(value.get<std::string>());
    if (!at)
        return Refuse(Code::BadTime,
                      "« at » n'est pas une date RFC 3339 avec son décalage, par exemple "
                      "2026-12-24T06:00:00+01:00");
    return at;
}

Result<bool> ReadForce(const json& value) {
    if (!value.is_boolean()) return Refuse(Code::BadType, "« force » doit valoir true ou false");
    return value.get<bool>();
}

Error NoPrices() { return {Code::BadType, "« prices » manque", {}}; }

json PricesJson(const PriceTexts& prices) {
    json j = json::object();
    for (std::size_t p = 0; p < prices.size(); ++p) j[kProducts[p].key] = prices[p];
    return j;
}

json PricesJson(const NamedPrices& prices) {
    json j = json::object();
    for (std::size_t p = 0; p < prices.size(); ++p) {
        // A product left out gets no key, so ReadNamedPrices reads the same subset back.
        if (prices[p]) j[kProducts[p].key] = *prices[p];
    }
    return j;
}

}  // namespace totem::wire
