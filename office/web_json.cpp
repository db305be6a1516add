/*
 * Turns board lines, alerts, proposals with their previews, and audit entries into JSON values.
 * BoardJson builds its answer from LineJson and AlertJson, ProposalJson nests ImpactJson, and
 * prices go through PricesJson wherever they appear. The functions only read their arguments and
 * keep nothing between calls, so they need no order among themselves. An absent optional value
 * goes out as null with its key still present, and a list that is cut short travels with its full
 * count.
 */
#include "office/web_json.h"

#include "office/audit_csv.h"

namespace totem::office {

using nlohmann::json;

namespace {

// Both branches are wrapped in json because the two sides of a conditional need one common type; a
// bare string and nullptr have none that fits.
json TimeOrNull(const std::optional<Instant>& t) { return t ? json(FormatUtc(*t)) : json(nullptr); }

// Tests whether a value is there, not what it is: a percentage of 0 goes out as 0, and only an
// absent one as null.
json PercentOrNull(const std::optional<double>& p) { return p ? json(*p) : json(nullptr); }

// The largest gap to the local median: euros per litre to the thousandth
// (half a thousandth from a median between two prices), and as a share.
json GapJson(const BoardLine& line) {
    // Null keeps a line without a gap apart from one whose gap is zero.
    if (!line.gap) return nullptr;
    const MarketGap& g = *line.gap;
    // The stored figures are thousandths of a euro and the share is a fraction: a gap of 25.5 goes
    // out as 0.0255, a share of 0.015 as 1.5 percent. The product indexes kProducts directly, so
    // it must be a valid position there.
    return {{"product", kProducts[g.product].key},
            {"label", kProducts[g.product].label},
            {"gap", g.gap / 1000},
            {"median", g.median / 1000},
            {"percent", g.Share() * 100},
            {"far", line.farFromMedian},
            {"since", TimeOrNull(line.gapSince)}};
}

// How far the local median moved between the station's last two reports.
json MoveJson(const BoardLine& line) {
    if (!line.medianMove) return nullptr;
    // Same units as in GapJson: a move from 1700 to 1717 goes out as 1.7 and 1.717. "moved" is the
    // line's own flag, copied as it stands, so a move can be present while the flag is false.
    const MedianMove& m = *line.medianMove;
    return {{"product", kProducts[m.product].key},
            {"label", kProducts[m.product].label},
            {"from", m.from / 1000},
            {"to", m.to / 1000},
            {"percent", m.Share() * 100},
            {"moved", line.medianMoved}};
}

}  // namespace

// The position in `prices` is the product's position in kProducts, so both must keep the same
// order. A product with an empty text gets no key at all, neither null nor "".
json PricesJson(const PriceTexts& prices) {
    // Starts as an object so that a set with no prices gives {}; a default json would go out as
    // null, which callers here use for "no set at all".
    json j = json::object();
    for (std::size_t k = 0; k < kProducts.size(); ++k) {
        if (!prices[k].empty()) j[kProducts[k].key] = prices[k];
    }
    return j;
}

json AlertJson(const Alert& a) {
    return {{"alertname", AlertName(a.kind)}, {"station", a.station},
            {"display", a.display},           {"group", a.group},
            {"since", TimeOrNull(a.since)},   {"summary", a.summary}};
}

// `alerts` may cover the whole fleet; the line picks out its own by station. Its other values are
// copied from the line as they stand, so nothing is judged anew here.
json LineJson(const BoardLine& line, const std::vector<Alert>& alerts) {
    json displays = json::array();
    for (const auto& d : line.displays) {
        // Stays null unless the display has a wanted set. Inside it, "at" can still be null, while
        // "published_at" is always a time.
        json wanted = nullptr;
        if (d.wanted)
            wanted = {{"version", d.wanted->set.version},
                      {"prices", PricesJson(d.wanted->Prices())},
                      {"at", TimeOrNull(d.wanted->set.at)},
                      {"published_at", FormatUtc(d.wanted->publishedAt)}};
        // The same record shape as the wanted set, but its publishedAt goes out as "seen_at", and
        // the set's own time is left out.
        json foreign = nullptr;
        if (d.foreign)
            foreign = {{"version", d.foreign->set.version},
                       {"prices", PricesJson(d.foreign->Prices())},
                       {"seen_at", FormatUtc(d.foreign->publishedAt)}};
        displays.push_back({{"display", d.display},
                            {"state", SignStateCode(d.state)},
                            {"state_words", SignStateWords(d.state)},
                            {"since", TimeOrNull(d.since)},
                            {"late", d.late},
                            {"shown", d.shown ? PricesJson(*d.shown) : json(nullptr)},
                            {"wanted", wanted},
                            {"foreign", foreign},
                            {"retry_at", TimeOrNull(d.retryAt)},
                            {"message", d.message}});
    }
    // Starting from an array makes a station without alerts give [] and not null.
    json names = json::array();
    for (const auto& a : alerts) {
        // Names are not merged: two alerts of one kind at the same station, say for two displays,
        // put the name in the list twice. The whole list is walked for each line, so the work
        // grows with lines times alerts.
        if (a.station == line.station) names.push_back(AlertName(a.kind));
    }
    // An empty name becomes null, so a reader can fall back to the station's id without testing
    // for "".
    return {{"station", line.station},
            {"name", line.name.empty() ? json(nullptr) : json(line.name)},
            {"group", line.group},
            {"state", SignStateCode(line.state)},
            {"state_words", SignStateWords(line.state)},
            {"since", TimeOrNull(line.since)},
            {"late", line.late},
            {"presence", PresenceName(line.presence)},
            {"presence_since", TimeOrNull(line.presenceSince)},
            {"journal", line.journal ? json(fleet::HeadWords(*line.journal)) : json(nullptr)},
            {"journal_since", TimeOrNull(line.journalSince)},
            {"alerts", names},
            {"market_gap", GapJson(line)},
            {"median_move", MoveJson(line)},
            {"displays", displays}};
}

// The lines are written as `page` holds them; filtering and paging are already done, and `query`
// serves only to echo offset and limit.
json BoardJson(const BoardPage& page, const BoardQuery& query,
               const std::vector<std::string>& groups, const std::vector<Alert>& alerts) {
    json counts = json::object();
    std::size_t total = 0;
    // The cast relies on the states being numbered from 0 to kSignStates - 1 without holes. States
    // with a count of zero are written too, so the set of keys stays the same. "total" is the sum
    // of these counts, separate from "matching", which comes from the page.
    for (std::size_t i = 0; i < kSignStates; ++i) {
        counts[SignStateCode(static_cast<SignState>(i))] = page.counts[i];
        total += page.counts[i];
    }
    json lines = json::array();
    // Gets the full alert list, not the shortened one below, so a line still names its alerts when
    // they fall beyond the first 20.
    for (const auto& l : page.lines) lines.push_back(LineJson(l, alerts));
    json shown = json::array();
    // At most 20 alerts go out in full, in the order given, while "count" keeps the real number:
    // 35 alerts give 20 items and a count of 35.
    for (std::size_t i = 0; i < alerts.size() && i < 20; ++i) shown.push_back(AlertJson(alerts[i]));
    return {{"counts", counts},          {"total", total},
            {"matching", page.matching}, {"offset", query.offset},
            {"limit", query.limit},      {"lines", lines},
            {"groups", groups},          {"alerts", {{"count", alerts.size()}, {"items", shown}}}};
}

// Percentages here are passed on as they are, unlike the shares in GapJson, which are multiplied
// by 100 first.
json ImpactJson(const Preview& p) {
    const Impact& i = p.impact;
    json products = json::array();
    for (const auto& m : i.products) {
        products.push_back({{"product", kProducts[m.product].key},
                            {"label", kProducts[m.product].label},
                            {"changing", m.changing},
                            {"unknown", m.unknown},
                            {"min_percent", PercentOrNull(m.minPercent)},
                            {"max_percent", PercentOrNull(m.maxPercent)},
                            {"median_percent", PercentOrNull(m.medianPercent)}});
    }
    json jumps = json::array();
    // Keeps the first 50 in the order the impact holds them, so that order decides which ones a
    // reader sees. With 120 jumps the list has 50 and "jump_count" says 120.
    for (std::size_t k = 0; k < i.jumps.size() && k < 50; ++k) {
        const BigJump& j = i.jumps[k];
        jumps.push_back({{"station", j.station},
                         {"display", j.display},
                         {"product", kProducts[j.product].key},
                         {"label", kProducts[j.product].label},
                         {"from", j.from},
                         {"to", j.to},
                         {"percent", j.percent}});
    }
    json held = json::array();
    // Cut at 50 in the same way, with the full number in "held_back_count".
    for (std::size_t k = 0; k < i.heldBack.size() && k < 50; ++k) {
        const HeldAt& a = i.heldBack[k];
        held.push_back({{"station", a.station},
                        {"display", a.display},
                        {"product", kProducts[a.held.product].key},
                        {"price", a.held.price},
                        {"rule", wire::GuardRuleName(a.held.rule)},
                        {"words", a.held.words}});
    }
    // The counts are taken from the impact's own lists, not from the shortened arrays.
    // "largest_percent" is null when the impact has no largest move, and "needs_approval" comes
    // from the preview, not from the impact.
    return {{"stations", i.stations},
            {"signs", i.signs},
            {"signs_changing", i.signsChanging},
            {"products", products},
            {"jumps", jumps},
            {"jump_count", i.jumps.size()},
            {"held_back", held},
            {"held_back_count", i.heldBack.size()},
            {"unknown_moves", i.unknownMoves},
            {"largest_percent", i.largest ? json(i.largest->Percent()) : json(nullptr)},
            {"needs_approval", p.needsApproval}};
}

// `stationsShown` lets the caller choose how many station names to send; 0 gives an empty list,
// and "station_count" tells the full number either way. "needs_approval" here is the stored
// proposal's, while the one inside "impact" is that of the preview passed along with it.
json ProposalJson(const Decided& d, std::size_t stationsShown) {
    const StoredProposal& p = d.proposal;
    json stations = json::array();
    for (std::size_t k = 0; k < p.stations.size() && k < stationsShown; ++k)
        stations.push_back(p.stations[k]);
    return {{"id", p.id},
            {"author", p.author},
            {"created_at", FormatUtc(p.createdAt)},
            {"updated_at", FormatUtc(p.updatedAt)},
            {"state", ProposalStateName(p.state)},
            {"state_words", ProposalStateWords(p.state)},
            {"display", p.display},
            {"prices", PricesJson(TextsOf(p.set))},
            {"at", TimeOrNull(p.set.at)},
            {"force", p.set.force},
            {"targets", p.targets},
            {"stations", stations},
            {"station_count", p.stations.size()},
            {"needs_approval", p.needsApproval},
            {"version", p.set.version},
            {"impact", ImpactJson(d.preview)}};
}

// Action and detail go out both as stored and in words, so a program can match on the first and a
// page can show the second. DetailWords takes the whole entry, not just the detail. Null prices
// mean the entry has none, whereas {} means a set in which every text is empty.
json AuditJson(const AuditEntry& e) {
    json proposal = e.proposal ? json(*e.proposal) : json(nullptr);
    return {{"id", e.id},
            {"at", FormatUtc(e.at)},
            {"user", e.user},
            {"action", e.action},
            {"action_words", ActionWords(e.action)},
            {"proposal", proposal},
            {"station", e.station},
            {"display", e.display},
            {"version", e.version},
            {"prices", e.prices ? PricesJson(*e.prices) : json(nullptr)},
            {"detail", e.detail},
            {"detail_words", DetailWords(e)}};
}

}  // namespace totem::office
