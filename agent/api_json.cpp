/*
 * Converts between the agent's records and the JSON of its HTTP API. Going out, price sets,
 * exchanges and displays become objects with a fixed set of keys, where an absent value is null.
 * Coming in, a submitted body is read key by key, and the first refusal is returned in place of a
 * request.
 */
#include "api_json.h"

#include "http/answer.h"
#include "platform/utc_time.h"

namespace totem::agent {

using nlohmann::json;

namespace {

json TimeOrNull(const std::optional<platform::Instant>& t) {
    return t ? json(platform::FormatUtc(*t)) : json(nullptr);
}

// "origin": the page says it is the page; other origins belong to the agent.
wire::Result<wire::Origin> ReadOrigin(const json& value) {
    // The type is tested first because get<std::string> throws on a number or an object. A wrong
    // type and an unknown name thus end in the same refusal.
    const auto o = value.is_string() ? wire::ParseOrigin(value.get<std::string>()) : std::nullopt;
    if (!o || (*o != wire::Origin::Api && *o != wire::Origin::Web))
        return tl::unexpected(
            wire::Error{wire::Code::BadType, "« origin » vaut \"api\" ou \"web\"", {}});
    return *o;
}

}  // namespace

json SetJson(const journal::PriceSet& s) {
    return {
        {"id", s.id},
        {"display", s.display},
        {"prices", wire::PricesJson(s.prices)},
        {"at", TimeOrNull(s.at)},
        {"force", s.force},
        {"origin", wire::OriginName(s.origin)},
        {"version", s.version},
        {"state", wire::SetStateName(s.state)},
        {"created_at", platform::FormatUtc(s.createdAt)},
        {"updated_at", platform::FormatUtc(s.updatedAt)},
        {"attempts", s.attempts},
        {"retry_at", TimeOrNull(s.retryAt)},
    };
}

// "set" is null for an exchange that is linked to no price set.
json ExchangeJson(const journal::ExchangeRecord& e) {
    return {
        {"id", e.id},
        {"at", platform::FormatUtc(e.at)},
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

json DisplayJson(const station::DisplayView& v) {
    // Made an array explicitly: a default json is null, and a display with nothing waiting would
    // then give null instead of [].
    json pending = json::array();
    for (const journal::PriceSet& s : v.open) pending.push_back(SetJson(s));
    json last = nullptr;
    if (v.last) {
        last = {{"at", platform::FormatUtc(v.last->at)},
                {"result", v.last->result},
                {"diagnosis", v.last->diagnosis},
                {"message", v.last->message}};
    }
    return {
        {"id", v.id},
        {"port", v.port},
        {"price_pattern", v.pricePattern},
        {"shown", v.shown ? wire::PricesJson(v.shown->prices) : json(nullptr)},
        {"shown_at", TimeOrNull(v.shownAt)},
        {"shown_set", v.shown ? json(v.shown->id) : json(nullptr)},
        {"last", last},
        {"pending", pending},
    };
}

// The display comes from the caller, not from the body: a "display" key in the body is refused as
// unknown.
wire::Result<station::SubmitRequest> ParseSubmitBody(const std::string& body,
                                                     const std::string& display) {
    const auto j = wire::ParseJsonObject(body, "le corps de la requête");
    if (!j) return tl::unexpected(j.error());
    station::SubmitRequest r;
    r.display = display;
    bool havePrices = false;
    for (const auto& [key, value] : j->items()) {
        std::optional<wire::Error> refused;
        if (key == "prices") {
            refused = wire::Into(wire::ReadNamedPrices(value), r.prices);
            havePrices = true;
        } else if (key == "at") {
            refused = wire::Into(wire::ReadAt(value), r.at);
        } else if (key == "force") {
            refused = wire::Into(wire::ReadForce(value), r.force);
        } else if (key == "origin") {
            refused = wire::Into(ReadOrigin(value), r.origin);
        } else {
            // Refused, not skipped, so that a misspelt "force" cannot go unnoticed and send a set
            // without it.
            refused = wire::Error{wire::Code::UnknownKey, "clé inconnue « " + key + " »", {}};
        }
        if (refused) return tl::unexpected(*refused);
    }
    // Prices are the one required key: {"force": true} alone is refused, while the other fields
    // keep the defaults of SubmitRequest.
    if (!havePrices) return tl::unexpected(wire::NoPrices());
    return r;
}

json ErrorJson(const std::string& code, const std::string& message,
               std::optional<std::size_t> product) {
    json j = http::ErrorJson(code, message);
    // Tests whether an index was given, not its value, so product 0 is named too. The index must
    // lie within kProducts.
    if (product) j["product"] = kProducts[*product].key;
    return j;
}

}  // namespace totem::agent
