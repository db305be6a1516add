/*
 * Turns the declaration view and the journal's market points into the JSON of the competitors
 * answer. CompetitorsJson walks the view once, handing each competitor to CompetitorJson together
 * with the guard's band, and each product to MarketJson. Small helpers write an absent value as
 * null, so that its key stays for the client to read. Amounts kept in thousandths of a euro go
 * through Euros on the way out, while a competitor's price leaves as the feed's own value.
 */
#include "competitors_json.h"

#include "platform/utc_time.h"

namespace totem::agent {

namespace {

using nlohmann::json;

json Number(const std::optional<double>& v) { return v ? json(*v) : json(nullptr); }
json Milli(const std::optional<declaration::Milli>& v) {
    return v ? json(Euros(static_cast<double>(*v))) : json(nullptr);
}
json Figure(const std::optional<double>& milli) {
    return milli ? json(Euros(*milli)) : json(nullptr);
}

json PositionJson(const std::optional<declaration::Position>& p) {
    if (!p) return nullptr;
    return {{"latitude", p->latitude}, {"longitude", p->longitude}};
}

// A fuel without a price is left out of the list, not written as null. A price is listed whatever
// its status: `band` only decides the status given beside it, so a client can show a price that
// does not count.
json CompetitorJson(const declaration::Competitor& c, border::PriceBand band) {
    json fuels = json::array();
    for (const declaration::Fuel f : declaration::kFuels) {
        const auto& price = c.prices[declaration::FuelIndex(f)];
        if (!price) continue;
        const auto status = declaration::StatusOf(*price, band);
        fuels.push_back(
            {{"fuel", declaration::FuelName(f)},
             {"price", price->value},
             {"maj", price->maj ? json(platform::FormatUtc(platform::Instant(*price->maj)))
                                : json(nullptr)},
             {"status", declaration::StatusCode(status)},
             {"status_label", declaration::StatusLabel(status)}});
    }
    return {{"id", c.id},
            {"address", c.address},
            {"town", c.town},
            {"position", PositionJson(c.position)},
            {"distance_km", Number(c.distanceKm)},
            {"fuels", fuels}};
}

json MarketJson(const declaration::ProductMarket& m) {
    return {{"product", kProducts[m.product].key},
            {"label", kProducts[m.product].label},
            {"fuel", declaration::FuelName(m.fuel)},
            {"shown", m.shown.empty() ? json(nullptr) : json(m.shown)},
            {"ours", Milli(m.ours)},
            {"counted", m.counted},
            {"left_out", m.leftOut},
            {"min", Milli(m.min)},
            {"median", Figure(m.median)},
            {"max", Milli(m.max)},
            {"gap_to_median", Figure(m.gapToMedian)},
            {"rank", m.rank ? json(*m.rank) : json(nullptr)},
            {"rank_of", m.rankOf}};
}

}  // namespace

double Euros(double milli) { return milli / 1000.0; }

json CompetitorsJson(const std::optional<declaration::DeclarationView>& view,
                     const std::vector<journal::MarketPoint>& history) {
    // A view whose settings lack the competitors part answers like no view at all; past this line
    // both may be dereferenced.
    if (!view || !view->competitorSettings) return {{"configured", false}};
    const declaration::CompetitorSettings& s = *view->competitorSettings;
    json j;
    j["configured"] = true;
    j["pdv_id"] = view->pdvId;
    // Listed ids take the place of the search by radius: the keys of the way not used are null, so
    // a client can tell which one applies.
    j["selection"] = s.pdvIds.empty()
                         ? json{{"radius_km", s.radiusKm}, {"max", s.max}, {"pdv_ids", nullptr}}
                         : json{{"radius_km", nullptr}, {"max", nullptr}, {"pdv_ids", s.pdvIds}};
    // The prices that count: the guard's plausible band.
    j["band"] = {{"min", Euros(static_cast<double>(s.band.low))},
                 {"max", Euros(static_cast<double>(s.band.high))}};
    j["checked_at"] = view->checkedAt ? json(platform::FormatUtc(*view->checkedAt)) : json(nullptr);
    j["compared_at"] =
        view->comparedAt ? json(platform::FormatUtc(*view->comparedAt)) : json(nullptr);
    j["position"] = PositionJson(view->position);
    j["competitors"] = json::array();
    for (const auto& c : view->competitors) j["competitors"].push_back(CompetitorJson(c, s.band));
    j["products"] = json::array();
    for (const auto& m : view->market) j["products"].push_back(MarketJson(m));
    j["history"] = json::array();
    for (const auto& p : history) {
        // The day is cut from the UTC text, so it changes at midnight UTC, not at the station's
        // own midnight.
        j["history"].push_back({{"product", p.product},
                                {"day", platform::FormatUtc(p.at).substr(0, 10)},
                                {"ours", Milli(p.ours)},
                                {"median", Figure(p.median)}});
    }
    return j;
}

}  // namespace totem::agent
