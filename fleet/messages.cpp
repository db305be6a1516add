/*
 * Converts the desired set and the station's report between JSON text and typed values, both ways.
 * ParseDesired is strict, refuses unknown keys and gives a code and a sentence for the first fault
 * it meets; ParseReported passes over unknown top-level keys and answers a bad report with nullopt
 * alone. Prices travel as an object keyed by product and live in an array in the order of
 * kProducts, so both directions go through that table. Empty text and null stand for each other in
 * the report.
 */
#include "fleet/messages.h"

#include <nlohmann/json.hpp>

namespace totem::fleet {
namespace {

using nlohmann::json;

Refusal Refuse(const char* code, std::string message) { return {code, std::move(message)}; }

// The index serves for kProducts and PriceTexts alike: position i in one is the same product in
// the other.
std::optional<std::size_t> PriceIndex(const std::string& key) {
    for (std::size_t i = 0; i < kProducts.size(); ++i) {
        if (key == kProducts[i].key) return i;
    }
    return std::nullopt;
}

// Writes each product, an empty price as "", so a report shows the full set; DesiredJson leaves
// empty prices out instead.
json PricesJson(const PriceTexts& prices) {
    json out = json::object();
    for (std::size_t i = 0; i < prices.size(); ++i) out[kProducts[i].key] = prices[i];
    return out;
}

// The counterpart of OptionalText, which reads null back as "".
json TextOrNull(const std::string& s) { return s.empty() ? json(nullptr) : json(s); }

// A string member, or "" when it is null or absent; nullopt for any other type.
std::optional<std::string> OptionalText(const json& obj, const char* key) {
    // On a value that is not an object, find() gives end(), so the answer is "" here and not an
    // exception.
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return std::string();
    if (!it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

bool ValidVersion(std::string_view version) {
    if (version.empty() || version.size() > 64) return false;
    for (char c : version) {
        // Bytes from 0x80 up fail either way: where char is signed they are negative and below
        // 0x20, where it is unsigned they are above 0x7E.
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

std::variant<DesiredSet, Refusal> ParseDesired(std::string_view payload) {
    // Checked before parsing, so an oversized message costs no parse. Exactly 4096 bytes still
    // pass.
    if (payload.size() > kMaxDesiredBytes) return Refuse("too_large", "le message dépasse 4 Kio");
    const json doc = json::parse(payload, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return Refuse("malformed_json", "le message n'est pas du JSON valide");
    if (!doc.is_object()) return Refuse("malformed_json", "le message doit être un objet JSON");

    DesiredSet set;
    bool hasVersion = false, hasPrices = false;
    // The parsed object holds its keys sorted, not in the order sent, so with several faults the
    // one reported follows the alphabet: a bad "at" is named before a bad "version".
    for (const auto& [key, value] : doc.items()) {
        if (key == "version") {
            if (!value.is_string() || !ValidVersion(value.get<std::string>()))
                return Refuse("bad_version",
                              "« version » doit être un texte ASCII imprimable de 1 à 64 octets");
            set.version = value.get<std::string>();
            hasVersion = true;
        } else if (key == "prices") {
            if (!value.is_object()) return Refuse("bad_prices", "« prices » doit être un objet");
            for (const auto& [product, price] : value.items()) {
                const auto i = PriceIndex(product);
                if (!i) return Refuse("unknown_key", "produit inconnu : « " + product + " »");
                if (!price.is_string())
                    return Refuse("bad_price", "le prix de « " + product + " » doit être un texte");
                // The text is stored as it came; its form as a price is not examined here. An
                // empty text leaves the slot as if the product had been left out.
                set.prices[*i] = price.get<std::string>();
            }
            hasPrices = true;
        } else if (key == "at") {
            // A null "at" counts as absent: the set carries no time.
            if (value.is_null()) continue;
            const auto t =
                value.is_string() ? agent::ParseRfc3339(value.get<std::string>()) : std::nullopt;
            if (!t)
                return Refuse("bad_time",
                              "« at » doit être une date RFC 3339 avec son décalage, "
                              "par exemple 2026-12-24T06:00:00+01:00");
            set.at = t;
        } else if (key == "force") {
            if (!value.is_boolean())
                return Refuse("bad_force", "« force » doit être true ou false");
            set.force = value.get<bool>();
        } else {
            return Refuse("unknown_key", "clé inconnue : « " + key + " »");
        }
    }
    // Flags rather than a look at the values, because {"prices":{}} is accepted: the key is there
    // though no price is.
    if (!hasVersion) return Refuse("bad_version", "« version » manque");
    if (!hasPrices) return Refuse("bad_prices", "« prices » manque");
    return set;
}

// Leaves out whatever equals the default (an empty price, no time, force false), which
// ParseDesired reads back as that same default. The time goes out in UTC, whatever offset it was
// given with.
std::string DesiredJson(const DesiredSet& set) {
    json out{{"version", set.version}, {"prices", json::object()}};
    for (std::size_t i = 0; i < set.prices.size(); ++i) {
        if (!set.prices[i].empty()) out["prices"][kProducts[i].key] = set.prices[i];
    }
    if (set.at) out["at"] = agent::FormatUtc(*set.at);
    if (set.force) out["force"] = true;
    return out.dump();
}

std::string ReportedJson(const Reported& r) {
    json out{{"version", TextOrNull(r.version)},
             {"state", r.state},
             {"retry_at", TextOrNull(r.retryAt)},
             {"shown", r.shown ? PricesJson(*r.shown) : json(nullptr)},
             {"shown_version", TextOrNull(r.shownVersion)},
             {"shown_origin", TextOrNull(r.shownOrigin)},
             {"shown_at", TextOrNull(r.shownAt)},
             {"last", nullptr},
             {"message", TextOrNull(r.message)}};
    if (r.last)
        out["last"] = {{"at", TextOrNull(r.last->at)},
                       {"result", TextOrNull(r.last->result)},
                       {"diagnosis", TextOrNull(r.last->diagnosis)},
                       {"message", TextOrNull(r.last->message)}};
    // Set to null first, so the key is present in the report even when the station has no journal
    // to describe; "declaration" below works the same way.
    out["journal"] = nullptr;
    if (r.journal)
        out["journal"] = {{"head", r.journal->head},
                          {"place", r.journal->place},
                          {"key", TextOrNull(r.journal->key)},
                          {"chain", r.journal->intact ? "intact" : "altered"}};
    out["declaration"] = nullptr;
    if (r.declaration) {
        json products = json::array();
        for (const DeclarationReported& d : *r.declaration)
            products.push_back({{"product", TextOrNull(d.product)},
                                {"fuel", TextOrNull(d.fuel)},
                                {"state", d.state},
                                {"shown", TextOrNull(d.shown)},
                                {"declared", TextOrNull(d.declared)}});
        out["declaration"] = {{"checked_at", TextOrNull(r.declarationCheckedAt)},
                              {"products", products}};
    }
    // Replacement characters rather than an exception for a display's bytes
    // that are not UTF-8: the report must always go out.
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<Reported> ParseReported(std::string_view payload) {
    const json doc = json::parse(payload, nullptr, false);
    // Also catches text that is not JSON: the parser then returns a discarded value, which is not
    // an object.
    if (!doc.is_object()) return std::nullopt;
    Reported r;
    const auto version = OptionalText(doc, "version"), state = OptionalText(doc, "state"),
               retryAt = OptionalText(doc, "retry_at"), shownAt = OptionalText(doc, "shown_at"),
               shownVersion = OptionalText(doc, "shown_version"),
               shownOrigin = OptionalText(doc, "shown_origin"),
               message = OptionalText(doc, "message");
    // Two different tests: nullopt means a member of the wrong type, while an absent or null one
    // came back as "". Only the state must have content.
    if (!version || !state || state->empty() || !retryAt || !shownAt || !shownVersion ||
        !shownOrigin || !message)
        return std::nullopt;
    r.version = *version;
    r.state = *state;
    r.retryAt = *retryAt;
    r.shownVersion = *shownVersion;
    r.shownOrigin = *shownOrigin;
    r.shownAt = *shownAt;
    r.message = *message;
    if (const auto it = doc.find("shown"); it != doc.end() && !it->is_null()) {
        if (!it->is_object()) return std::nullopt;
        PriceTexts shown;
        for (const auto& [product, price] : it->items()) {
            const auto i = PriceIndex(product);
            // One unknown product or one price that is not text rejects the whole report, not just
            // that entry.
            if (!i || !price.is_string()) return std::nullopt;
            shown[*i] = price.get<std::string>();
        }
        r.shown = shown;
    }
    if (const auto it = doc.find("last"); it != doc.end() && !it->is_null()) {
        if (!it->is_object()) return std::nullopt;
        const auto at = OptionalText(*it, "at"), result = OptionalText(*it, "result"),
                   diagnosis = OptionalText(*it, "diagnosis"),
                   lastMessage = OptionalText(*it, "message");
        if (!at || !result || !diagnosis || !lastMessage) return std::nullopt;
        r.last = LastExchange{*at, *result, *diagnosis, *lastMessage};
    }
    if (const auto it = doc.find("journal"); it != doc.end() && !it->is_null()) {
        const auto head = OptionalText(*it, "head"), key = OptionalText(*it, "key"),
                   chain = OptionalText(*it, "chain");
        const auto place = it->find("place");
        // A journal that is not an object ends here too, since find() gives end() on it. The place
        // must be written as an integer: 7 passes, 7.0 does not.
        if (!head || !key || !chain || place == it->end() || !place->is_number_integer())
            return std::nullopt;
        // Any chain text other than "intact", a missing one included, counts as not intact, so
        // CheckHead would call it altered.
        r.journal = JournalReported{*head, place->get<std::int64_t>(), *key, *chain == "intact"};
    }
    if (const auto it = doc.find("declaration"); it != doc.end() && !it->is_null()) {
        const auto at = OptionalText(*it, "checked_at");
        const auto products = it->find("products");
        if (!at || products == it->end() || !products->is_array()) return std::nullopt;
        r.declarationCheckedAt = *at;
        std::vector<DeclarationReported> list;
        for (const json& p : *products) {
            const auto product = OptionalText(p, "product"), fuel = OptionalText(p, "fuel"),
                       state = OptionalText(p, "state"), shown = OptionalText(p, "shown"),
                       declared = OptionalText(p, "declared");
            if (!product || !fuel || !state || !shown || !declared) return std::nullopt;
            list.push_back({*product, *fuel, *state, *shown, *declared});
        }
        // An empty products array gives an empty list, which differs from no declaration at all
        // (nullopt).
        r.declaration = std::move(list);
    }
    return r;
}

}  // namespace totem::fleet
