// The proposals in the API: a look at what one would do, proposing, the
// decisions. ProposalDesk decides; these only translate.
#include "border/number.h"
#include "http/query.h"
#include "office/web_common.h"
#include "office/web_json.h"
#include "platform/log.h"

namespace totem::office {

using namespace web_detail;
using nlohmann::json;

namespace {

// Built once, on the first call, and shared by Look and Propose so that both accept the same form.
// The product keys come from kProducts, the same table ReadRequest loops over, so a product added
// there enters the field list and the reading together. The entries are views into that table, not
// copies.
const std::vector<std::string_view>& ProposalFields() {
    static const std::vector<std::string_view> fields = [] {
        std::vector<std::string_view> f{"display", "targets", "at", "force"};
        for (const auto& p : kProducts) f.push_back(p.key);
        return f;
    }();
    return fields;
}

// The form as the page sends it: a price per product (empty: not in the
// set), "at" in RFC 3339 with its offset (the browser knows its zone), or
// empty for now.
tl::expected<ProposalRequest, Response> ReadRequest(const Form& form) {
    // The first bad field ends the reading with a 422 reply that the caller returns as it is. An
    // empty "display" leaves r.display unset instead of setting it to an empty text.
    ProposalRequest r;
    const std::string display = FormField(form, "display");
    if (!display.empty()) r.display = display;
    PriceTexts prices;
    for (std::size_t k = 0; k < kProducts.size(); ++k) {
        std::string text = FormField(form, kProducts[k].key);
        // Blanks around a price are a typing slip, not a price of blanks.
        while (!text.empty() && text.back() == ' ') text.pop_back();
        while (!text.empty() && text.front() == ' ') text.erase(0, 1);
        // Slot k of the prices belongs to kProducts[k]; PricesWords relies on the same pairing. A
        // field of three blanks has become empty by now and so counts as not given, while " 1.799
        // " is kept as "1.799". Only spaces are trimmed; what remains is not checked as a number
        // here.
        prices[k] = text;
    }
    r.set.prices = wire::NameGiven(prices);
    const std::string at = FormField(form, "at");
    // An empty text leaves set.at unset, which stands for now. A text that does not parse must be
    // refused here: ParseUtc then gives no value either, and a mistyped date would pass for an
    // immediate change.
    if (!at.empty()) {
        r.set.at = ParseUtc(at);
        if (!r.set.at)
            return tl::unexpected(ErrorReply(
                422, "invalid", "« à partir du » n'est pas une date RFC 3339 avec son décalage"));
    }
    // "on" is what a browser sends for a ticked checkbox that has no value of its own. Anything
    // else, "0" and "false" included, is refused: the line that sets r.set.force only tests for a
    // non-empty text and would read them as yes.
    const std::string force = FormField(form, "force");
    if (!force.empty() && force != "1" && force != "on")
        return tl::unexpected(ErrorReply(422, "invalid", "« force » vaut 1 ou rien"));
    r.set.force = !force.empty();
    r.targets = FormField(form, "targets");
    return r;
}

// Turns a refusal by the desk into the HTTP reply: AnswerOf picks the status and the short code
// from the error's code, and the words come from the error itself. The handlers pass desk errors
// through here so that one error code gets the same status on each route.
Response FromDesk(const office::Error& e) {
    const DeskAnswer answer = AnswerOf(e.code);
    return ErrorReply(answer.status, answer.code, platform::Said(e));
}

// For the log line of Propose: label and price of each product given, separated by single spaces,
// in the order of kProducts. Products without a price are skipped, and a set with none gives an
// empty text.
std::string PricesWords(const PriceTexts& prices) {
    std::string out;
    for (std::size_t k = 0; k < kProducts.size(); ++k) {
        if (!prices[k].empty())
            out += (out.empty() ? "" : " ") + std::string(kProducts[k].label) + " " + prices[k];
    }
    return out;
}

// Asks for the same right and reads the same form as Propose, so a form can be tried here first
// and then sent unchanged to be proposed. It answers 200 with the impact, where Propose answers
// 201 with a stored proposal.
Response Look(Context& c, const Request& r) {
    auto authorized = c.AuthorizeForm(r, Right::Propose, ProposalFields());
    if (!authorized) return authorized.error();
    const auto request = ReadRequest(authorized->second);
    if (!request) return request.error();
    const auto preview = c.S().desk.Look(authorized->first.actor, *request);
    if (!preview) return FromDesk(preview.error());
    json j = ImpactJson(*preview);
    // Counted on the preview itself, so the number covers all its stations, however many
    // ImpactJson writes out.
    j["station_count"] = preview->stations.size();
    return Json(200, j);
}

// Authorizes, reads the form, then lets the desk decide at the current time. The log line is
// written only once the desk has accepted, since it needs the id and the state the proposal was
// given.
Response Propose(Context& c, const Request& r) {
    auto authorized = c.AuthorizeForm(r, Right::Propose, ProposalFields());
    if (!authorized) return authorized.error();
    // A reference into `authorized`, which has to stay alive until the log line below has used the
    // name.
    const Actor& actor = authorized->first.actor;
    const auto request = ReadRequest(authorized->second);
    if (!request) return request.error();
    const auto done = c.S().desk.Propose(actor, *request, SystemNow());
    if (!done) return FromDesk(done.error());
    const StoredProposal& p = done->proposal;
    platform::LogInfo("proposition " + std::to_string(p.id) + " de « " + actor.name + " » : " +
                      PricesWords(TextsOf(p.set)) + " pour " + std::to_string(p.stations.size()) +
                      " station(s) (" + ProposalStateWords(p.state) + ")");
    Response out = Json(201, ProposalJson(*done));
    // The path of the new proposal, in the form that the GET route with one parameter serves
    // through One.
    out.Set("Location", "/api/v1/proposals/" + std::to_string(p.id));
    return out;
}

// Optional filter "etat": left empty, the store is asked without a state. A word that names no
// state gets a 400 rather than an empty list, which would look like a true answer.
Response List(Context& c, const Request& r) {
    if (auto caller = c.Authorize(r, Right::Read); !caller) return caller.error();
    auto q = http::ReadQuery(r.query, {"etat"});
    if (!q) return Private(q.error());
    std::optional<ProposalState> state;
    if (!(*q)["etat"].empty()) {
        state = ParseProposalState((*q)["etat"]);
        if (!state) return ErrorReply(400, "bad_state", "état de proposition inconnu");
    }
    auto all = c.S().store.Proposals(state);
    if (!all) return ErrorReply(500, "store", platform::Said(all.error()));
    json items = json::array();
    // The latest first; the open ones measured against the signs now.
    for (auto it = all->rbegin(); it != all->rend() && items.size() < 100; ++it) {
        // Each row is read again through the desk. One that the desk cannot read is left out
        // without failing the list, and as the limit of 100 counts the items written, an older
        // proposal takes its place. At most 10 stations are named per row, to keep the list short.
        const auto d = c.S().desk.Read(it->id);
        if (d) items.push_back(ProposalJson(*d, 10));
    }
    return Json(200, {{"proposals", items}});
}

// For routes whose first parameter is the id. Text that is no number, zero, and a number too large
// all get the 404 of a proposal that does not exist. The upper bound INT64_MAX is what makes the
// cast to a signed 64-bit id lossless.
tl::expected<std::int64_t, Response> IdOf(const Request& r) {
    const auto id = border::ParseNumber(r.params[0], INT64_MAX);
    if (!id || *id < 1)
        return tl::unexpected(
            ErrorReply(404, "not_found", "pas de proposition « " + r.params[0] + " »"));
    return static_cast<std::int64_t>(*id);
}

// The detailed view: up to 1000 stations by name, against 10 in the list and 50 by default.
Response One(Context& c, const Request& r) {
    if (auto caller = c.Authorize(r, Right::Read); !caller) return caller.error();
    const auto id = IdOf(r);
    if (!id) return id.error();
    const auto d = c.S().desk.Read(*id);
    if (!d) return FromDesk(d.error());
    return Json(200, ProposalJson(*d, 1000));
}

// Serves the four decisions through one route, with the verb as second path parameter. The checks
// run in a fixed order: verb, caller and form, id, length of the reason, then the desk. An unknown
// verb is therefore a 404 whoever asks.
Response ActOn(Context& c, const Request& r) {
    const std::string& verb = r.params[1];
    const std::pair<const char*, Action> verbs[] = {{"approve", Action::Approve},
                                                    {"reject", Action::Reject},
                                                    {"withdraw", Action::Withdraw},
                                                    {"publish", Action::Publish}};
    std::optional<Action> action;
    for (const auto& [name, a] : verbs)
        if (verb == name) action = a;
    if (!action) return ErrorReply(404, "not_found", "action inconnue « " + verb + " »");
    // The role is checked by the desk, with the proposal's own rules.
    auto authorized = c.AuthorizeForm(r, Right::Read, {"reason"});
    if (!authorized) return authorized.error();
    const auto id = IdOf(r);
    if (!id) return id.error();
    const Actor& actor = authorized->first.actor;
    const std::string reason = FormField(authorized->second, "reason");
    // Bytes, not characters: an accented letter such as "é" takes two in UTF-8, so 500 of them
    // just fit and one more is refused.
    if (reason.size() > 1000)
        return ErrorReply(422, "invalid", "motif trop long (1000 octets au plus)");
    const auto done = c.S().desk.Act(actor, *id, *action, reason, SystemNow());
    // A refused decision is logged too, with who tried what, before the desk's error becomes the
    // reply.
    if (!done) {
        platform::LogWarning("« " + actor.name + " » : " + verb + " de la proposition " +
                             std::to_string(*id) + " refusé : " + platform::Said(done.error()));
        return FromDesk(done.error());
    }
    // Logs the state the proposal ended in, not the verb asked for. The version is added only when
    // the set carries one.
    platform::LogInfo(
        "proposition " + std::to_string(*id) + " : " + ProposalStateWords(done->proposal.state) +
        " par « " + actor.name + " »" +
        (done->proposal.set.version.empty() ? "" : ", version " + done->proposal.set.version));
    return Json(200, ProposalJson(*done));
}

}  // namespace

// Each handler holds its own copy of the shared pointer, so the Context lives as long as the
// router keeps the routes. The placeholders in a path fill r.params from left to right: IdOf reads
// the first and ActOn reads its verb from the second, so changing a pattern means changing them as
// well.
void AddProposalRoutes(http::Router& router, const std::shared_ptr<Context>& c) {
    constexpr auto kPool = http::Router::Runs::Offloaded;
    router.Add(
        "/api/v1/impact", "POST", [c](const Request& r) { return Look(*c, r); }, kPool);
    router.Add(
        "/api/v1/proposals", "GET", [c](const Request& r) { return List(*c, r); }, kPool);
    router.Add(
        "/api/v1/proposals", "POST", [c](const Request& r) { return Propose(*c, r); }, kPool);
    router.Add(
        "/api/v1/proposals/{}", "GET", [c](const Request& r) { return One(*c, r); }, kPool);
    router.Add(
        "/api/v1/proposals/{}/{}", "POST", [c](const Request& r) { return ActOn(*c, r); }, kPool);
}

}  // namespace totem::office
