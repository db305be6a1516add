#include "api_json.h"

#include <set>
#include <vector>

#include "utc_time.h"

namespace totem::agent {

using nlohmann::json;

namespace {

json TimeOrNull(const std::optional<Instant>& t) { return t ? json(FormatUtc(*t)) : json(nullptr); }

bool Refuse(ApiError* error, std::string code, std::string message) {
    *error = {400, std::move(code), std::move(message)};
    return false;
}

bool ReadPrices(const json& prices, PriceTexts& out, ApiError* error) {
    if (!prices.is_object()) {
        return Refuse(error, "bad_type", "« prices » doit être un objet");
    }
    for (const auto& [key, value] : prices.items()) {
        std::size_t p = 0;
        while (p < kProducts.size() && key != kProducts[p].key) ++p;
        if (p == kProducts.size()) {
            return Refuse(error, "unknown_key", "produit inconnu « " + key + " »");
        }
        if (!value.is_string()) {
            return Refuse(error, "bad_type", "le prix « " + key + " » doit être un texte");
        }
        out[p] = value.get<std::string>();
    }
    return true;
}

}  // namespace

json PricesJson(const PriceTexts& prices) {
    json j = json::object();
    for (std::size_t p = 0; p < prices.size(); ++p) j[kProducts[p].key] = prices[p];
    return j;
}

json SetJson(const PriceSet& s) {
    return {
        {"id", s.id},
        {"display", s.display},
        {"prices", PricesJson(s.prices)},
        {"at", TimeOrNull(s.at)},
        {"force", s.force},
        {"origin", OriginName(s.origin)},
        {"version", s.version},
        {"state", StateName(s.state)},
        {"created_at", FormatUtc(s.createdAt)},
        {"updated_at", FormatUtc(s.updatedAt)},
        {"attempts", s.attempts},
        {"retry_at", TimeOrNull(s.retryAt)},
    };
}

json ExchangeJson(const ExchangeRecord& e) {
    return {
        {"id", e.id},
        {"at", FormatUtc(e.at)},
        {"display", e.display},
        {"port", e.port},
        {"payload", e.payload},
        {"result", e.result},
        {"diagnosis", e.diagnosis},
        {"message", e.message},
        {"duration_ms", e.durationMs},
        {"trace", e.trace},
        {"set", e.setId ? json(*e.setId) : json(nullptr)},
        {"source", e.source},
    };
}

json DisplayJson(const DisplayView& v) {
    json pending = json::array();
    for (const PriceSet& s : v.open) pending.push_back(SetJson(s));
    json last = nullptr;
    if (v.last) {
        last = {{"at", FormatUtc(v.last->at)},
                {"result", v.last->result},
                {"diagnosis", v.last->diagnosis},
                {"message", v.last->message}};
    }
    return {
        {"id", v.id},
        {"port", v.port},
        {"price_pattern", v.pricePattern},
        {"shown", v.shown ? PricesJson(v.shown->prices) : json(nullptr)},
        {"shown_at", TimeOrNull(v.shownAt)},
        {"shown_set", v.shown ? json(v.shown->id) : json(nullptr)},
        {"last", last},
        {"pending", pending},
    };
}

std::optional<SubmitRequest> ParseSubmitBody(const std::string& body, const std::string& display,
                                             ApiError* error) {
    // "Last one wins" would let two readers of the same body see two sets:
    // a key given twice, at any depth, is refused.
    std::vector<std::set<std::string>> keys;
    std::optional<std::string> twice;
    const json::parser_callback_t seeKey = [&](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) keys.emplace_back();
        if (event == json::parse_event_t::object_end && !keys.empty()) keys.pop_back();
        if (event == json::parse_event_t::key && !keys.empty() && !twice &&
            !keys.back().insert(parsed.get<std::string>()).second) {
            twice = parsed.get<std::string>();
        }
        return true;
    };
    const json j = json::parse(body, seeKey, /*allow_exceptions=*/false);
    if (!j.is_discarded() && twice) {
        Refuse(error, "duplicate_key", "clé « " + *twice + " » donnée deux fois");
        return std::nullopt;
    }
    if (j.is_discarded()) {
        Refuse(error, "malformed_json", "le corps de la requête n'est pas du JSON valide");
        return std::nullopt;
    }
    if (!j.is_object()) {
        Refuse(error, "bad_type", "le corps de la requête doit être un objet JSON");
        return std::nullopt;
    }
    SubmitRequest r;
    r.display = display;
    bool havePrices = false;
    for (const auto& [key, value] : j.items()) {
        bool ok = true;
        if (key == "prices") {
            ok = ReadPrices(value, r.prices, error);
            havePrices = true;
        } else if (key == "at") {
            if (value.is_null()) continue;
            if (!value.is_string()) {
                ok = Refuse(error, "bad_type", "« at » doit être une date RFC 3339");
            } else if (!(r.at = ParseRfc3339(value.get<std::string>()))) {
                ok = Refuse(error, "bad_time",
                            "« at » n'est pas une date RFC 3339 avec son décalage, par exemple "
                            "2026-12-24T06:00:00+01:00");
            }
        } else if (key == "force") {
            if (!value.is_boolean())
                ok = Refuse(error, "bad_type", "« force » doit valoir true ou false");
            else
                r.force = value.get<bool>();
        } else if (key == "origin") {
            // The page says it is the page; other origins belong to the agent.
            const auto o = value.is_string() ? ParseOrigin(value.get<std::string>()) : std::nullopt;
            if (!o || (*o != Origin::Api && *o != Origin::Web)) {
                ok = Refuse(error, "bad_type", "« origin » vaut \"api\" ou \"web\"");
            } else {
                r.origin = *o;
            }
        } else {
            ok = Refuse(error, "unknown_key", "clé inconnue « " + key + " »");
        }
        if (!ok) return std::nullopt;
    }
    if (!havePrices) {
        Refuse(error, "bad_type", "« prices » manque");
        return std::nullopt;
    }
    return r;
}

json ErrorJson(const ApiError& error, std::optional<std::size_t> product) {
    json j = {{"error", error.code}, {"message", error.message}};
    if (product) j["product"] = kProducts[*product].key;
    return j;
}

}  // namespace totem::agent
