#include "agent/api_reply.h"

#include "agent/api_json.h"
#include "http/answer.h"

namespace totem::agent {

http::Response RefusalAnswer(const station::StationRefusal& r) {
    int status = 500;
    switch (r.kind) {
        case station::StationRefusal::UnknownDisplay:
        case station::StationRefusal::UnknownSet: status = 404; break;
        case station::StationRefusal::BadFormat:
        case station::StationRefusal::Unsendable:
        case station::StationRefusal::HeldBack: status = 422; break;
        case station::StationRefusal::AlreadySent: status = 409; break;
        // Not taken, and nothing else is wrong: the client may come back.
        case station::StationRefusal::JournalUnavailable: status = 503; break;
    }
    nlohmann::json body = ErrorJson(r.code, r.message, r.product);
    if (r.kind == station::StationRefusal::HeldBack) {
        // Each price and the rule it breaks, for a client to show them and
        // ask for the confirmation (`force`).
        nlohmann::json reasons = nlohmann::json::array();
        for (const wire::HeldBack& h : r.heldBack) {
            reasons.push_back({{"product", kProducts[h.product].key},
                               {"price", h.price},
                               {"rule", wire::GuardRuleName(h.rule)},
                               {"words", h.words}});
        }
        body["reasons"] = std::move(reasons);
    }
    return http::JsonAnswer(status, body);
}

}  // namespace totem::agent
