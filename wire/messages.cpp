/*
 * Turns two JSON messages into their structs and back: the prices wanted (DesiredSet) and the
 * station's report (Reported). ParseDesired says why it refuses and accepts no key it does not
 * know; ParseReported answers only nullopt and passes over extra top-level keys. Both check the
 * payload's size before parsing and give a result only once the whole document has been read.
 * ReportedJson writes null where there is nothing to tell, and OptionalText reads null, a missing
 * key and an empty string alike, so empty fields survive the round trip.
 */
#include "wire/messages.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "border/names.h"

namespace totem::wire {
namespace {

using nlohmann::json;

tl::unexpected<Error> Refuse(Code code, std::string message) {
    return tl::unexpected(Error{code, std::move(message), {}});
}

// Empty text goes out as null, and OptionalText turns null back into "": the two must stay a pair.
json TextOrNull(const std::string& s) { return s.empty() ? json(nullptr) : json(s); }
json TimeOrNull(const std::optional<StationTime>& t) {
    return t ? json(FormatStationTime(*t)) : json(nullptr);
}

// A string member, or "" when it is null or absent; nullopt for any other type.
std::optional<std::string> OptionalText(const json& obj, const char* key) {
    // On a value that is not an object, find gives end(), so each member then reads as absent.
    // Callers that must refuse such a value need a check of their own.
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return std::string();
    if (!it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// A time member: nullopt when null or absent; false when it is not an RFC
// 3339 time with its offset.
bool ReadTime(const json& obj, const char* key, std::optional<StationTime>& out) {
    const auto text = OptionalText(obj, key);
    if (!text) return false;
    // Nothing is written to out here, so callers pass one that is still empty. An empty string
    // counts as no time, not as a bad one.
    if (text->empty()) return true;
    out = ParseStationTime(*text);
    return out.has_value();
}

// A price of the sign is under 10 €/L: a median or a gap beyond is no reading.
constexpr double kMaxMarketMilli = 10000;

// Two kinds of nothing: an empty list when the report has no market, nullopt when it has one that
// cannot be accepted, which refuses the whole report.
std::optional<std::vector<MarketReported>> ReadMarket(const json& doc) {
    std::vector<MarketReported> market;
    const auto it = doc.find("market");
    if (it == doc.end() || it->is_null()) return market;
    // With one entry per product at most, a longer array must hold a repeat or an unknown product,
    // so it is refused before any entry is read.
    if (!it->is_array() || it->size() > kProducts.size()) return std::nullopt;
    for (const json& p : *it) {
        // Exactly three members, and the three lookups below must all succeed, so no extra key can
        // slip in.
        if (!p.is_object() || p.size() != 3) return std::nullopt;
        const auto product = p.find("product"), median = p.find("median"), gap = p.find("gap");
        if (product == p.end() || !product->is_string() || median == p.end() ||
            !median->is_number() || gap == p.end() || !gap->is_number())
            return std::nullopt;
        MarketReported m;
        const auto key = product->get<std::string>();
        const auto known = std::find_if(kProducts.begin(), kProducts.end(),
                                        [&](const Product& k) { return key == k.key; });
        if (known == kProducts.end()) return std::nullopt;
        // The list keeps the index in kProducts, not the key. ReportedJson uses that index to find
        // the key again, so it must stay in range.
        m.product = static_cast<std::size_t>(known - kProducts.begin());
        m.median = median->get<double>();
        // The gap may be negative, hence the absolute value below. Amounts are in thousandths of a
        // euro: a median of 1600 is 1,600 €.
        m.gap = gap->get<double>();
        // NaN fails both comparisons.
        if (!(m.median > 0 && m.median < kMaxMarketMilli) || !(std::abs(m.gap) < kMaxMarketMilli))
            return std::nullopt;
        // A product given twice is refused rather than the last one winning. The scan stays short
        // because the array's size is bounded above.
        for (const MarketReported& before : market)
            if (before.product == m.product) return std::nullopt;
        market.push_back(m);
    }
    return market;
}

}  // namespace

bool ValidVersion(std::string_view version) {
    if (version.empty() || version.size() > 64) return false;
    for (char c : version) {
        // Bytes of 0x80 and above are refused whether char is signed or not: signed they are
        // negative and fall below 0x20, unsigned they exceed 0x7E. An "é" in UTF-8 is thus
        // refused.
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

Result<DesiredSet> ParseDesired(std::string_view payload) {
    if (payload.size() > kMaxDesiredBytes)
        return Refuse(Code::TooLarge, "le message dépasse 4 Kio");
    const auto doc = ParseJsonObject(payload, "le message");
    if (!doc) return tl::unexpected(doc.error());

    DesiredSet set;
    // Keys may come in any order, so what is missing can only be told after the loop.
    bool hasVersion = false, hasPrices = false;
    for (const auto& [key, value] : doc->items()) {
        std::optional<Error> refused;
        if (key == "version") {
            // The type is tested first because get<std::string>() throws on a value of another
            // type.
            if (!value.is_string() || !ValidVersion(value.get<std::string>()))
                return Refuse(Code::BadVersion,
                              "« version » doit être un texte ASCII imprimable de 1 à 64 octets");
            set.version = value.get<std::string>();
            hasVersion = true;
        } else if (key == "prices") {
            refused = Into(ReadNamedPrices(value), set.prices);
            hasPrices = true;
        } else if (key == "at") {
            refused = Into(ReadAt(value), set.at);
        } else if (key == "force") {
            refused = Into(ReadForce(value), set.force);
        } else {
            return Refuse(Code::UnknownKey, "clé inconnue « " + key + " »");
        }
        // One exit for the price, time and force readers: the first refusal ends the parse and the
        // partly filled set is dropped.
        if (refused) return tl::unexpected(*refused);
    }
    // When both are missing, the version is the one reported.
    if (!hasVersion) return Refuse(Code::BadVersion, "« version » manque");
    if (!hasPrices) return tl::unexpected(NoPrices());
    return set;
}

std::string DesiredJson(const DesiredSet& set) {
    json out{{"version", set.version}, {"prices", PricesJson(set.prices)}};
    // Optional members are left out rather than written as null, and force appears only when true.
    if (set.at) out["at"] = platform::FormatUtc(*set.at);
    if (set.force) out["force"] = true;
    return out.dump();
}

// Every top-level key is written, with null for no value, so the report has the same shape
// whatever the station knows.
std::string ReportedJson(const Reported& r) {
    json out{{"version", TextOrNull(r.version)},
             {"state", SetStateName(r.state)},
             {"retry_at", TimeOrNull(r.retryAt)},
             {"shown", r.shown ? PricesJson(*r.shown) : json(nullptr)},
             {"shown_version", TextOrNull(r.shownVersion)},
             {"shown_origin", r.shownOrigin ? json(OriginName(*r.shownOrigin)) : json(nullptr)},
             {"shown_at", TimeOrNull(r.shownAt)},
             {"last", nullptr},
             {"message", TextOrNull(r.message)}};
    if (r.last)
        out["last"] = {{"at", TimeOrNull(r.last->at)},
                       {"result", TextOrNull(r.last->result)},
                       {"diagnosis", TextOrNull(r.last->diagnosis)},
                       {"message", TextOrNull(r.last->message)}};
    out["journal"] = nullptr;
    if (r.journal)
        out["journal"] = {{"head", r.journal->head},
                          {"place", r.journal->place},
                          {"key", TextOrNull(r.journal->key)},
                          {"chain", r.journal->intact ? "intact" : "altered"}};
    out["declaration"] = nullptr;
    if (r.declaration) {
        // An explicit array, since a default json is null: a declaration with no products must go
        // out as [], which ParseReported requires, and stay distinct from no declaration.
        json products = json::array();
        for (const DeclarationReported& d : *r.declaration)
            products.push_back({{"product", TextOrNull(d.product)},
                                {"fuel", TextOrNull(d.fuel)},
                                {"state", d.state},
                                {"shown", TextOrNull(d.shown)},
                                {"declared", TextOrNull(d.declared)}});
        // The time of the check travels inside the declaration, so it is not sent when there is no
        // declaration.
        out["declaration"] = {{"checked_at", TimeOrNull(r.declarationCheckedAt)},
                              {"products", products}};
    }
    out["station_name"] = TextOrNull(r.stationName);
    out["market"] = nullptr;
    // An empty market goes out as null and ReadMarket gives back an empty list.
    if (!r.market.empty()) {
        json market = json::array();
        for (const MarketReported& m : r.market)
            market.push_back(
                {{"product", kProducts[m.product].key}, {"median", m.median}, {"gap", m.gap}});
        out["market"] = std::move(market);
    }
    // Replacement characters rather than an exception for a display's bytes
    // that are not UTF-8: the report must always go out.
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<Reported> ParseReported(std::string_view payload) {
    if (payload.size() > kMaxReportedBytes) return std::nullopt;
    // With exceptions off, malformed text yields a discarded value, which is no object and so is
    // refused by the next line.
    const json doc = json::parse(payload, nullptr, false);
    if (!doc.is_object()) return std::nullopt;
    Reported r;
    const auto version = OptionalText(doc, "version"), state = OptionalText(doc, "state"),
               shownVersion = OptionalText(doc, "shown_version"),
               shownOrigin = OptionalText(doc, "shown_origin"),
               message = OptionalText(doc, "message");
    // State is the one text that must not be empty: a missing or null state reads as "" and
    // refuses the report, while the other texts may be absent.
    if (!version || !state || state->empty() || !shownVersion || !shownOrigin || !message ||
        !ReadTime(doc, "retry_at", r.retryAt) || !ReadTime(doc, "shown_at", r.shownAt))
        return std::nullopt;
    r.version = *version;
    r.state = SetStateOrUnknown(*state);
    r.shownVersion = *shownVersion;
    // No origin stays nullopt, whereas a name that is not in the table becomes Origin::Unknown.
    if (!shownOrigin->empty()) r.shownOrigin = OriginOrUnknown(*shownOrigin);
    r.message = *message;
    if (const auto it = doc.find("shown"); it != doc.end() && !it->is_null()) {
        const auto shown = ReadPrices(*it);
        if (!shown) return std::nullopt;
        r.shown = *shown;
    }
    if (const auto it = doc.find("last"); it != doc.end() && !it->is_null()) {
        // Without this test a number or a text here would read as an exchange with every member
        // absent.
        if (!it->is_object()) return std::nullopt;
        const auto result = OptionalText(*it, "result"), diagnosis = OptionalText(*it, "diagnosis"),
                   lastMessage = OptionalText(*it, "message");
        std::optional<StationTime> at;
        if (!ReadTime(*it, "at", at) || !result || !diagnosis || !lastMessage) return std::nullopt;
        r.last = LastExchange{at, *result, *diagnosis, *lastMessage};
    }
    if (const auto it = doc.find("journal"); it != doc.end() && !it->is_null()) {
        const auto head = OptionalText(*it, "head"), key = OptionalText(*it, "key"),
                   chain = OptionalText(*it, "chain");
        const auto place = it->find("place");
        // No is_object test is needed: in a value of another type "place" is not found, which
        // refuses it. The place must be a JSON integer, so 12.0 is refused.
        if (!head || !key || !chain || place == it->end() || !place->is_number_integer())
            return std::nullopt;
        // Only the exact word "intact" counts as intact; any other text, or none, reads as
        // altered.
        r.journal = JournalReported{*head, place->get<std::int64_t>(), *key, *chain == "intact"};
    }
    if (const auto it = doc.find("declaration"); it != doc.end() && !it->is_null()) {
        const auto products = it->find("products");
        if (!ReadTime(*it, "checked_at", r.declarationCheckedAt) || products == it->end() ||
            !products->is_array())
            return std::nullopt;
        // Filled apart and moved in at the end, so an empty array still gives a declaration, with
        // no products in it.
        std::vector<DeclarationReported> list;
        for (const json& p : *products) {
            const auto product = OptionalText(p, "product"), fuel = OptionalText(p, "fuel"),
                       state = OptionalText(p, "state"), shown = OptionalText(p, "shown"),
                       declared = OptionalText(p, "declared");
            if (!product || !fuel || !state || !shown || !declared) return std::nullopt;
            list.push_back({*product, *fuel, *state, *shown, *declared});
        }
        r.declaration = std::move(list);
    }
    const auto stationName = OptionalText(doc, "station_name");
    // An empty name means none was given and skips the label's check; any other must pass it or
    // the whole report is refused.
    if (!stationName || (!stationName->empty() && !border::IsValidStationLabel(*stationName)))
        return std::nullopt;
    r.stationName = *stationName;
    auto market = ReadMarket(doc);
    if (!market) return std::nullopt;
    r.market = std::move(*market);
    return r;
}

}  // namespace totem::wire
