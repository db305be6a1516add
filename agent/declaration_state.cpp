/*
 * Derives what a sign shows from its acknowledged sets, and decides which checks deserve a journal
 * row. A SignHistory is first fed backwards through Older until Complete says that going further
 * changes nothing, then forwards through Newer; Shown hands the result over for comparison.
 * CheckChanges turns the comparison's checks into records and holds them against the last ones by
 * CheckKey. Nothing here locks, so one history or map must not be used from two threads at once.
 */
#include "agent/declaration_state.h"

namespace totem::agent {

namespace {

declaration::Instant Seconds(platform::Instant t) {
    return std::chrono::floor<std::chrono::seconds>(t);
}

}  // namespace

void SignHistory::Older(const journal::AppliedSet& applied) {
    for (std::size_t i = 0; i < products_.size(); ++i) {
        if (!any_) {
            products_[i] = {applied.set.prices[i], Seconds(applied.ackAt)};
            // A blank row has no price to date.
            settled_[i] = products_[i].text.empty();
        } else if (!settled_[i]) {
            if (applied.set.prices[i] == products_[i].text) {
                products_[i].since = Seconds(applied.ackAt);
            } else {
                settled_[i] = true;
            }
        }
    }
    any_ = true;
}

// An unchanged text keeps its earlier date. A changed one is settled at once, because its run
// starts with this very set.
void SignHistory::Newer(const journal::AppliedSet& applied) {
    if (!any_) {
        Older(applied);
        return;
    }
    for (std::size_t i = 0; i < products_.size(); ++i) {
        if (applied.set.prices[i] != products_[i].text) {
            products_[i] = {applied.set.prices[i], Seconds(applied.ackAt)};
            settled_[i] = true;
        }
    }
}

bool SignHistory::Complete() const {
    if (!any_) return false;
    for (const bool s : settled_) {
        if (!s) return false;
    }
    return true;
}

declaration::DisplayShown SignHistory::Shown(const std::string& display) const {
    declaration::DisplayShown d;
    d.display = display;
    if (!any_) return d;
    for (std::size_t i = 0; i < products_.size(); ++i) {
        if (!products_[i].text.empty()) d.products[i] = products_[i];
    }
    return d;
}

std::string CheckKey(const declaration::ProductCheck& check) {
    if (check.product) return kProducts[*check.product].key;
    return check.fuel ? declaration::FuelName(*check.fuel) : "";
}

// Must agree with the overload above: the product wins over the fuel, since RecordOf may fill in
// both.
std::string CheckKey(const journal::DeclarationCheckRecord& record) {
    return record.product.empty() ? record.fuel : record.product;
}

journal::DeclarationCheckRecord RecordOf(const std::string& display,
                                         const declaration::ProductCheck& check,
                                         platform::Instant at) {
    journal::DeclarationCheckRecord r;
    r.at = at;
    r.display = display;
    if (check.product) r.product = kProducts[*check.product].key;
    if (check.fuel) r.fuel = declaration::FuelName(*check.fuel);
    r.state = declaration::StateCode(check.state);
    r.shown = check.shown;
    r.declared = check.declared;
    if (check.declaredAt) r.declaredAt = platform::Instant(*check.declaredAt);
    if (check.since) r.since = platform::Instant(*check.since);
    return r;
}

std::vector<journal::DeclarationCheckRecord> CheckChanges(
    const std::vector<declaration::DisplayCheck>& checks, platform::Instant at,
    std::map<std::string, std::map<std::string, journal::DeclarationCheckRecord>>& last) {
    std::vector<journal::DeclarationCheckRecord> out;
    for (const declaration::DisplayCheck& d : checks) {
        auto& known = last[d.display];
        for (const declaration::ProductCheck& c : d.products) {
            journal::DeclarationCheckRecord r = RecordOf(d.display, c, at);
            const auto it = known.find(CheckKey(r));
            // A new `since` or `declaredAt` alone makes no row. A product with no last row counts
            // as changed.
            if (it != known.end() && it->second.state == r.state && it->second.shown == r.shown &&
                it->second.declared == r.declared) {
                continue;
            }
            // Copied into the map first, because the next line moves the record away.
            known[CheckKey(r)] = r;
            out.push_back(std::move(r));
        }
    }
    return out;
}

}  // namespace totem::agent
