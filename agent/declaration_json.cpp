/*
 * Writes the result of the declaration check as JSON. DeclarationJson gives the feed's last
 * reading, then each display with its products, built by ProductJson, and the number of them whose
 * state is a finding. Nothing is compared here: states and times come ready in the view, and `now`
 * serves only for the age. Values not known are written as null, so that their keys stay.
 */
#include "declaration_json.h"

#include "platform/utc_time.h"

namespace totem::agent {

namespace {

using nlohmann::json;

json Time(const std::optional<platform::Instant>& t) {
    return t ? json(platform::FormatUtc(*t)) : json(nullptr);
}
// The optional is spelled out with platform's type so that the call goes to the overload above.
json Time(const std::optional<declaration::Instant>& t) {
    return t ? Time(std::optional<platform::Instant>(platform::Instant(*t))) : json(nullptr);
}

json ProductJson(const declaration::ProductCheck& p) {
    json j;
    // Product and fuel are tested apart, as either may be missing; the key and the label both need
    // the product's index.
    j["product"] = p.product ? json(kProducts[*p.product].key) : json(nullptr);
    j["label"] = p.product ? json(kProducts[*p.product].label) : json(nullptr);
    j["fuel"] = p.fuel ? json(declaration::FuelName(*p.fuel)) : json(nullptr);
    j["state"] = declaration::StateCode(p.state);
    j["state_label"] = declaration::StateLabel(p.state);
    j["finding"] = declaration::IsFinding(p.state);
    j["shown"] = p.shown.empty() ? json(nullptr) : json(p.shown);
    j["shown_since"] = Time(p.shownSince);
    j["declared"] = p.declared ? json(declaration::FormatMilli(*p.declared)) : json(nullptr);
    j["declared_at"] = Time(p.declaredAt);
    j["since"] = Time(p.since);
    j["until"] = Time(p.until);
    return j;
}

}  // namespace

json DeclarationJson(const std::optional<declaration::DeclarationView>& view,
                     platform::Instant now) {
    if (!view) return {{"configured", false}};
    json j;
    j["configured"] = true;
    j["pdv_id"] = view->pdvId;
    j["tried_at"] = Time(view->triedAt);
    j["checked_at"] = Time(view->checkedAt);
    // How old the comparison shown is: a feed that fails keeps the last one.
    j["age_seconds"] =
        view->checkedAt
            ? json(std::chrono::duration_cast<std::chrono::seconds>(now - *view->checkedAt).count())
            : json(nullptr);
    if (view->failure) {
        j["failure"] = {{"code", declaration::CodeName(view->failure->code)},
                        {"message", platform::Said(*view->failure)}};
    } else {
        // Written even without a failure, so that a client can test the key's value and not its
        // presence.
        j["failure"] = nullptr;
    }
    j["compared_at"] = Time(view->comparedAt);
    j["displays"] = json::array();
    for (const auto& d : view->displays) {
        json products = json::array();
        int findings = 0;
        for (const auto& p : d.products) {
            products.push_back(ProductJson(p));
            if (declaration::IsFinding(p.state)) ++findings;
        }
        j["displays"].push_back(
            {{"id", d.display}, {"findings", findings}, {"products", products}});
    }
    return j;
}

}  // namespace totem::agent
