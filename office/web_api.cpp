/*
 * Answers the HTTP requests made to head office: login, board, stations, alerts, audit trail and
 * metrics. AddOfficeRoutes ties each path to a handler and sets a guard on the router; the
 * handlers share one Context. A handler that reads calls Authorize first, and one that changes a
 * station calls AuthorizeForm, which also checks the form and its token. Both look at the users
 * file again before they judge the session, so a removed user or a new role counts from the next
 * request. Changes go to the store first and to the fleet in memory after.
 */
#include "office/web_api.h"

#include <cstdint>

#include "border/names.h"
#include "border/number.h"
#include "border/own_page.h"
#include "http/listen_address.h"
#include "http/query.h"
#include "office/audit_csv.h"
#include "office/local_time.h"
#include "office/web/office_assets.h"
#include "office/web_common.h"
#include "office/web_json.h"
#include "platform/log.h"
#include "web/asset.h"
#include "wire/topics.h"

namespace totem::office {

using namespace web_detail;
using nlohmann::json;

namespace web_detail {

// Three outcomes: a failure is logged and the old users stay, no change does nothing, and a change
// has the open sessions revised. Refresh has let go of its mutex by then, so RoleOf can take it
// for each name asked.
void Context::RefreshUsers() {
    const auto changed = s_.users.Refresh();
    if (!changed)
        platform::LogError(platform::Said(changed.error()) +
                           " : les utilisateurs lus avant restent");
    else if (*changed)
        s_.sessions.Revise([this](const std::string& name) { return s_.users.RoleOf(name); });
}

// A session found here may have an empty user, so a caller that needs someone logged in must test
// for that as well.
std::optional<SessionView> Context::SessionOf(const Request& r) {
    const std::string id = SessionIdFrom(r.Get("Cookie"));
    if (id.empty()) return std::nullopt;
    return s_.sessions.Find(id, Sessions::Clock::now());
}

// Refreshing comes first, because it may end the session or change the role looked at next. 401
// means nobody is logged in, 403 that the user is known but the role lacks the right.
tl::expected<Caller, Response> Context::Authorize(const Request& r, Right right) {
    RefreshUsers();
    const auto session = SessionOf(r);
    if (!session || session->user.empty())
        return tl::unexpected(ErrorReply(401, "login", "connectez-vous d'abord"));
    if (!Grants(session->role, right))
        return tl::unexpected(ErrorReply(403, "forbidden", "votre rôle ne le permet pas"));
    return Caller{*session, {session->user, session->role}};
}

tl::expected<Form, Response> Context::ReadForm(const Request& r,
                                               std::vector<std::string_view> allowed) {
    const std::string_view type = r.Get("Content-Type");
    // The type named here is 33 characters long, so comparing the first 33 lets a suffix such as
    // "; charset=utf-8" through.
    if (type.substr(0, 33) != "application/x-www-form-urlencoded")
        return tl::unexpected(
            ErrorReply(415, "form_expected", "un formulaire est attendu (x-www-form-urlencoded)"));
    // Added for every form, so that callers list just their own fields.
    allowed.push_back("csrf");
    auto form = ParseForm(r.body, allowed);
    if (!form) return tl::unexpected(ErrorReply(422, "invalid", form.error().words));
    return std::move(*form);
}

tl::expected<std::pair<Caller, Form>, Response> Context::AuthorizeForm(
    const Request& r, Right right, std::vector<std::string_view> allowed) {
    // The form is read before the session is looked at, so a body of the wrong type gets 415 even
    // from someone who is not logged in. The token comes last, since it is compared with the one
    // in the caller's session.
    auto form = ReadForm(r, std::move(allowed));
    if (!form) return tl::unexpected(form.error());
    auto caller = Authorize(r, right);
    if (!caller) return tl::unexpected(caller.error());
    if (!SameToken(FormField(*form, "csrf"), caller->session.csrf))
        return tl::unexpected(
            ErrorReply(403, "csrf", "jeton de formulaire absent ou périmé : rechargez la page"));
    return std::make_pair(std::move(*caller), std::move(*form));
}

}  // namespace web_detail

namespace {

// What the page learns of its session. Without a user it gets a null name and the token, and no
// role, rights or approval rule. The rights are there for the page to show; Authorize judges each
// request by itself.
json SessionJson(const SessionView& s, const ApprovalRule& rule) {
    json user = s.user.empty() ? json(nullptr) : json(s.user);
    json j = {{"user", user}, {"csrf", s.csrf}};
    if (!s.user.empty()) {
        j["role"] = RoleName(s.role);
        j["rights"] = {{"propose", Grants(s.role, Right::Propose)},
                       {"decide", Grants(s.role, Right::Decide)},
                       {"administer", Grants(s.role, Right::Administer)}};
        // Basis points become percent: 250 is sent as 2.5.
        j["approval"] = {{"mode", ApprovalModeName(rule.mode)},
                         {"max_stations", rule.maxStations},
                         {"max_move_percent", rule.maxMoveBasisPoints / 100.0}};
    }
    return j;
}

// "a name" for the log, without what a made-up one could carry.
std::string LoggedName(const std::string& name) {
    return ValidUserName(name) ? "« " + name + " »" : "un nom invalide";
}

bool FromLoopback(const std::string& address) { return address.rfind("127.", 0) == 0; }

// Works in two stages. Form, token and throttle are checked at once, on the calling thread; the
// slow password hash then runs on loginPool, which also sends the answer. Each path calls `reply`
// once and then stops.
void Login(Context& c, const Request& r, Reply reply) {
    WebServices& s = c.S();
    auto form = c.ReadForm(r, {"user", "password"});
    if (!form) return reply(form.error());
    // The login form is a form like the others: its token is the one given
    // with the login cookie, or the session's when one is open.
    const auto before = c.SessionOf(r);
    const std::string csrf = FormField(*form, "csrf");
    // With a session open its own token is expected, otherwise the pair of cookie and form token
    // that SessionAnswer gave out.
    const bool tokenOk =
        before ? SameToken(csrf, before->csrf)
               : s.sessions.CheckLoginToken(CookieValue(r.Get("Cookie"), kLoginCookie), csrf,
                                            Sessions::Clock::now());
    if (!tokenOk)
        return reply(
            ErrorReply(403, "csrf", "jeton de formulaire absent ou périmé : rechargez la page"));
    const std::string name = FormField(*form, "user");
    const std::string password = FormField(*form, "password");
    // Asked before any hashing, so that a refused try costs no Argon2id run. On success it gives
    // the number that the log uses should this try fail; otherwise, the seconds left to wait.
    const auto tried = s.throttle.Try(name, r.remote, Sessions::Clock::now());
    if (!tried) {
        const auto wait = tried.error();
        platform::LogWarning("connexion de " + LoggedName(name) + " depuis " + r.remote +
                             " refusée sans essai : trop d'échecs (reprise dans " +
                             std::to_string(wait.count()) + " s)");
        Response busy = ErrorReply(
            429, "too_many_failures",
            "trop d'essais manqués : réessayez dans " + std::to_string(wait.count()) + " s");
        // The same number of seconds as in the message, in the standard header for programs.
        busy.Set("Retry-After", std::to_string(wait.count()));
        return reply(std::move(busy));
    }
    // Done before the job is queued, so the password is checked against the users file as it now
    // stands.
    c.RefreshUsers();
    // The job runs after this function may have returned, so it copies what it needs from the
    // request. `s` is held by reference and must outlive the pool's jobs.
    s.loginPool.Post([&s, name, password, previous = before ? before->id : std::string(),
                      remote = r.remote, reply, n = *tried] {
        // ParseUsers refuses such names in the file, so an invalid one cannot belong to a user and
        // no hash is spent on it.
        const auto user = ValidUserName(name) ? s.users.Authenticate(name, password) : std::nullopt;
        if (!user) {
            // French ordinals: 1 gives "1er échec", 2 gives "2e échec".
            platform::LogWarning("échec de connexion pour " + LoggedName(name) + " depuis " +
                                 remote + " (" + std::to_string(n) + (n == 1 ? "er" : "e") +
                                 " échec)");
            // Answered later whatever the reason, and without holding a thread.
            s.loginPool.PostAt(Sessions::Clock::now() + kFailureDelay, [reply] {
                reply(ErrorReply(401, "bad_credentials",
                                 "nom d'utilisateur ou mot de passe incorrect"));
            });
            return;
        }
        // Called with the same name and address as Try, so that both speak of the same attempts.
        s.throttle.Succeeded(name, remote);
        // `previous` is the id of the session open before the login, or empty. The cookie below
        // carries the id returned here, not the old one.
        const SessionView session =
            s.sessions.LogIn(previous, user->name, user->role, Sessions::Clock::now());
        platform::LogInfo("connexion de « " + user->name + " » (" + RoleName(user->role) +
                          ") depuis " + remote);
        Response ok = Json(200, SessionJson(session, s.desk.Rule()));
        ok.Set("Set-Cookie", SessionCookie(session.id, s.tls));
        reply(std::move(ok));
    });
}

// Usually the page's first question, and open to anyone: it gives the token that the next form
// must send back, from the session if there is one, else a fresh login token.
Response SessionAnswer(Context& c, const Request& r) {
    c.RefreshUsers();
    const auto session = c.SessionOf(r);
    if (session) return Json(200, SessionJson(*session, c.S().desk.Rule()));
    // No session before a login: the form's token and its cookie.
    const LoginToken token = c.S().sessions.IssueLoginToken(Sessions::Clock::now());
    // The token goes out twice, in the body for the form and in the cookie; Login needs both to
    // come back.
    Response out = Json(200, {{"user", nullptr}, {"csrf", token.csrf}});
    out.Set("Set-Cookie", LoginCookie(token, c.S().tls));
    return out;
}

// A session is ended only when the form's token matches it. With no session or another token the
// answer is the same 200 with an expired cookie, so logging out twice does no harm.
Response Logout(Context& c, const Request& r) {
    auto form = c.ReadForm(r, {});
    if (!form) return form.error();
    const auto session = c.SessionOf(r);
    if (session && SameToken(FormField(*form, "csrf"), session->csrf)) {
        c.S().sessions.LogOut(session->id);
        if (!session->user.empty()) platform::LogInfo("déconnexion de « " + session->user + " »");
    }
    Response out = Json(200, {{"user", nullptr}});
    out.Set("Set-Cookie", ExpiredSessionCookie(c.S().tls));
    return out;
}

// ?etat=ecart,echec&groupe=nord&q=st-00&page=2&par=50&loin=1&tri=ecart_local
tl::expected<BoardQuery, Response> ReadBoardQuery(const Request& r) {
    // Lists the keys a board request may carry; each one left out reads as empty below and takes
    // its default.
    auto q = http::ReadQuery(r.query, {"etat", "groupe", "q", "page", "par", "loin", "tri"});
    if (!q) return tl::unexpected(Private(q.error()));
    BoardQuery b;
    std::string_view states = (*q)["etat"];
    while (!states.empty()) {
        const auto comma = states.find(',');
        const std::string_view code = states.substr(0, comma);
        // Moves on before the code is judged, so skipping an empty one cannot loop: "ecart,,echec"
        // gives two states.
        states = comma == std::string_view::npos ? std::string_view() : states.substr(comma + 1);
        if (code.empty()) continue;
        const auto state = ParseSignState(code);
        if (!state)
            return tl::unexpected(
                ErrorReply(400, "bad_state", "état inconnu « " + std::string(code) + " »"));
        b.states.push_back(*state);
    }
    b.group = (*q)["groupe"];
    b.text = (*q)["q"];
    const std::string_view far = (*q)["loin"], order = (*q)["tri"];
    if (!far.empty() && far != "1" && far != "0")
        return tl::unexpected(ErrorReply(400, "bad_filter", "« loin » vaut 1 ou 0"));
    // Left out and "0" mean the same.
    b.farFromMedian = far == "1";
    if (!order.empty() && order != "ecart_local" && order != "attention")
        return tl::unexpected(
            ErrorReply(400, "bad_order", "« tri » vaut « attention » ou « ecart_local »"));
    // "attention" and no value both leave this false, which is the default order.
    b.byGap = order == "ecart_local";
    std::int64_t page = 1, per = 50;
    if (!(*q)["page"].empty()) {
        // The upper limit also keeps the offset small: page 1,000,000 at 200 lines gives
        // 199,999,800, far inside 64 bits.
        const auto n = border::ParseNumber((*q)["page"], 1'000'000);
        if (!n || *n < 1)
            return tl::unexpected(ErrorReply(400, "bad_page", "numéro de page invalide"));
        page = static_cast<std::int64_t>(*n);
    }
    if (!(*q)["par"].empty()) {
        const auto n = border::ParseNumber((*q)["par"], 200);
        if (!n || *n < 1)
            return tl::unexpected(ErrorReply(400, "bad_page_size", "« par » va de 1 à 200"));
        per = static_cast<std::int64_t>(*n);
    }
    b.limit = static_cast<std::size_t>(per);
    // Pages count from 1: page=2 with par=50 skips 50 lines, and page=1 skips none.
    b.offset = static_cast<std::size_t>((page - 1) * per);
    return b;
}

// The caller is judged before the query is read, so someone who is not logged in learns nothing
// from its errors.
Response Board(Context& c, const Request& r) {
    if (auto caller = c.Authorize(r, Right::Read); !caller) return caller.error();
    const auto query = ReadBoardQuery(r);
    if (!query) return query.error();
    FleetState& fleet = c.S().fleet;
    const BoardPage page = fleet.Query(*query, SystemNow());
    return Json(200, BoardJson(page, *query, fleet.Groups(), fleet.Alerts()));
}

// Joins two sources, the station's line and alerts from the fleet in memory and its last 20 audit
// entries from the store. If the store fails, the whole answer is a 500 rather than a page without
// its audit.
Response StationAnswer(Context& c, const Request& r) {
    if (auto caller = c.Authorize(r, Right::Read); !caller) return caller.error();
    // The part of the path that stands for {} in the route.
    const std::string& name = r.params[0];
    const auto line = c.S().fleet.Line(name, SystemNow());
    if (!line) return ErrorReply(404, "not_found", "pas de station « " + name + " »");
    std::vector<Alert> alerts;
    for (const auto& a : c.S().fleet.Alerts())
        if (a.station == name) alerts.push_back(a);
    json j = LineJson(*line, alerts);
    j["active_alerts"] = json::array();
    for (const auto& a : alerts) j["active_alerts"].push_back(AlertJson(a));
    const auto audit = c.S().store.RecentAudit(std::nullopt, name, 20);
    if (!audit) return ErrorReply(500, "store", platform::Said(audit.error()));
    j["audit"] = json::array();
    for (const auto& e : *audit) j["audit"].push_back(AuditJson(e));
    return Json(200, j);
}

// Letters, digits, '-', '_' and '.', as station names; empty: no group.
bool ValidGroup(const std::string& g) {
    // "groupe:" is the mark ResolveTargets looks for at the head of a word, so a group's own name
    // may not start with it.
    return g.empty() || (g.size() <= 64 && g.rfind("groupe:", 0) != 0 && border::IsValidName(g));
}

// Checks run from the form to the station: names first, with 422, then whether the board knows the
// station, with 404. An empty group is valid and takes the station out of its group.
Response SetGroup(Context& c, const Request& r) {
    auto authorized = c.AuthorizeForm(r, Right::Administer, {"group"});
    if (!authorized) return authorized.error();
    const auto& [caller, form] = *authorized;
    const std::string& station = r.params[0];
    const std::string group = FormField(form, "group");
    if (!border::IsValidName(station))
        return ErrorReply(422, "invalid", "« " + station + " » n'est pas un nom de station");
    if (!ValidGroup(group))
        return ErrorReply(
            422, "invalid",
            "« " + group + " » n'est pas un nom de groupe (lettres, chiffres, - _ .)");
    // A group is given to a station the board knows, never to a name that
    // would make a line of its own.
    if (!c.S().fleet.Station(station))
        return ErrorReply(404, "not_found", "station inconnue : « " + station + " »");
    // The store comes before the memory: if it fails, the board still shows the old group, which
    // is also what the store holds.
    if (auto done = c.S().store.SetGroup(station, group, caller.actor.name, SystemNow()); !done)
        return ErrorReply(500, "store", platform::Said(done.error()));
    c.S().fleet.SetGroup(station, group);
    platform::LogInfo("« " + caller.actor.name + " » met " + station + " dans le groupe « " +
                      group + " »");
    return Json(200, {{"station", station}, {"group", group}});
}

// An admin takes the station's journal as it now is, after looking: a
// journal replaced on purpose, a key renewed.
Response AcceptJournal(Context& c, const Request& r) {
    auto authorized = c.AuthorizeForm(r, Right::Administer, {});
    if (!authorized) return authorized.error();
    const auto& caller = authorized->first;
    const std::string& station = r.params[0];
    const auto facts = c.S().fleet.Station(station);
    if (!facts) return ErrorReply(404, "not_found", "pas de station « " + station + " »");
    // Both are needed: the head is what the store will accept, and the mark is what the log line
    // names. Without either there is nothing to accept.
    if (!facts->journalMark || !facts->journalHead)
        return ErrorReply(409, "conflict", "rien à accepter : le journal de " + station + " suit");
    if (auto done =
            c.S().store.AcceptJournal(station, *facts->journalHead, caller.actor.name, SystemNow());
        !done)
        return ErrorReply(500, "store", platform::Said(done.error()));
    // Passes the time of the mark read above, so the fleet is told which mark was accepted. As
    // with the group, this follows the store's success.
    c.S().fleet.AcceptJournal(station, facts->journalMarkSince);
    platform::LogInfo("« " + caller.actor.name + " » accepte le journal de " + station +
                      " après « " + fleet::HeadWords(*facts->journalMark) + " »");
    return Json(200, {{"station", station}, {"journal", nullptr}});
}

Response Alerts(Context& c, const Request& r) {
    if (auto caller = c.Authorize(r, Right::Read); !caller) return caller.error();
    json items = json::array();
    for (const auto& a : c.S().fleet.Alerts()) items.push_back(AlertJson(a));
    return Json(200, {{"alerts", items}});
}

// ?avant=ID&station=S&par=N: the latest first.
Response Audit(Context& c, const Request& r) {
    if (auto caller = c.Authorize(r, Right::Read); !caller) return caller.error();
    auto q = http::ReadQuery(r.query, {"avant", "station", "par"});
    if (!q) return Private(q.error());
    std::optional<std::int64_t> before;
    if (!(*q)["avant"].empty()) {
        // The limit is the largest signed 64-bit value, so the conversion below cannot overflow.
        const auto n = border::ParseNumber((*q)["avant"], INT64_MAX);
        if (n) before = static_cast<std::int64_t>(*n);
        if (!before) return ErrorReply(400, "bad_before", "« avant » est un numéro d'entrée");
    }
    std::int64_t per = 100;
    if (!(*q)["par"].empty()) {
        const auto n = border::ParseNumber((*q)["par"], 500);
        if (!n || *n < 1) return ErrorReply(400, "bad_page_size", "« par » va de 1 à 500");
        per = static_cast<std::int64_t>(*n);
    }
    // To go further back, a client sends the lowest entry number it has as `avant`; without it,
    // reading starts at the newest entry.
    const auto entries =
        c.S().store.RecentAudit(before, (*q)["station"], static_cast<std::size_t>(per));
    if (!entries) return ErrorReply(500, "store", platform::Said(entries.error()));
    json items = json::array();
    for (const auto& e : *entries) items.push_back(AuditJson(e));
    return Json(200, {{"entries", items}});
}

// ?depuis=2026-12-24: the whole trail from then, as a spreadsheet reads it.
Response AuditCsvAnswer(Context& c, const Request& r) {
    if (auto caller = c.Authorize(r, Right::Read); !caller) return caller.error();
    auto q = http::ReadQuery(r.query, {"depuis"});
    if (!q) return Private(q.error());
    std::optional<Instant> since;
    if (!(*q)["depuis"].empty()) {
        // Left unset when the parameter is empty, and the trail is then read from its beginning.
        since = ParseDateOrTime((*q)["depuis"]);
        if (!since)
            return ErrorReply(400, "bad_since",
                              "« depuis » : une date (2026-12-24) ou un instant RFC 3339");
    }
    // The whole table is built in memory before anything is sent, so a store that fails halfway
    // gives a 500 and not a file cut short. The memory used grows with the length of the trail.
    std::string body = AuditCsvHeader();
    const auto read =
        c.S().store.ForEachAudit(since, [&](const AuditEntry& e) { body += AuditCsvRow(e); });
    if (!read) return ErrorReply(500, "store", platform::Said(read.error()));
    Response out;
    out.body = std::move(body);
    out.Set("Content-Type", "text/csv; charset=utf-8");
    out.Set("Content-Disposition", "attachment; filename=\"audit.csv\"");
    return Private(std::move(out));
}

// Uses no session, since it is meant for a program. With a token configured every caller must send
// it, this machine included; with none, only loopback addresses are answered.
Response Metrics(Context& c, const Request& r) {
    const WebServices& s = c.S();
    const std::string_view auth = r.Get("Authorization");
    // The test for empty comes first, so that a bare "Bearer " cannot match when no token is
    // configured.
    const bool tokenOk =
        !s.metricsToken.empty() && SameToken(auth, std::string("Bearer ") + s.metricsToken);
    if (!tokenOk && !(s.metricsToken.empty() && FromLoopback(r.remote)))
        return ErrorReply(401, "unauthorized",
                          s.metricsToken.empty()
                              ? "/metrics ne répond qu'à cette machine sans metrics_token_file"
                              : "jeton d'accès absent ou faux");
    Response out;
    out.body = s.metrics();
    out.Set("Content-Type", "text/plain; version=0.0.4; charset=utf-8");
    return Private(std::move(out));
}

}  // namespace

// Answers for requests that reach no handler: an unknown path, or a known one with the wrong
// method, where `allow` names those it takes.
http::Router::Answers OfficeAnswers() {
    return {[](const Request&) { return ErrorReply(404, "not_found", "adresse inconnue"); },
            [](const Request& r, const std::string& allow) {
                return Private(http::MethodNotAllowedAnswer(r.method, allow));
            }};
}

http::Response OfficeErrorPage(int status) {
    return Private(http::ServerErrorAnswer(status, kMaxOfficeBody));
}

// Declared outside the unnamed namespace, because a function inside it could not be defined in
// another source file.
void AddProposalRoutes(http::Router& router, const std::shared_ptr<Context>& c);

namespace {

// Every route answers only requests that name head office (its names, the
// address it listens on, loopback) and come from its own page or a program.
std::optional<Response> GuardOwnPage(const Request& r, const std::vector<std::string>& names,
                                     bool tls) {
    const std::string_view host = r.Get("Host");
    // The page's files ask for no referrer, so a browser names its own
    // forms' origin "null": they, like a sandboxed page's, are then judged by
    // their CSRF token.
    const std::string_view origin = r.Get("Origin") == "null" ? "" : r.Get("Origin");
    // No value lets the request go on to its route. An empty origin stands for a missing header as
    // well as for "null".
    switch (border::CheckOwnPage(host, origin, tls ? "https" : "http", names)) {
        case border::ForeignPage::None: return std::nullopt;
        case border::ForeignPage::Host:
            return ErrorReply(403, "foreign_page",
                              "adresse « " + std::string(host) +
                                  " » refusée : le siège ne répond qu'à ses noms (host_names)");
        // Leaves the switch for the refusal below, which also gives the function a return on every
        // path.
        case border::ForeignPage::Origin: break;
    }
    return ErrorReply(403, "foreign_page",
                      "requête envoyée par une autre page (" + std::string(origin) + ") refusée");
}

}  // namespace

void AddOfficeRoutes(http::Router& router, WebServices& services) {
    // Held by the routes: as long as the router.
    const auto c = std::make_shared<Context>(services);
    std::vector<std::string> names = services.settings.hostNames;
    if (const auto listen = http::ParseListen(services.settings.listen);
        listen && listen->host != "0.0.0.0")
        names.push_back(listen->host);
    // `names` and the flag are copied into the guard, which is called long after this function has
    // returned.
    router.SetGuard(
        [names, tls = services.tls](const Request& r) { return GuardOwnPage(r, names, tls); });
    // Given to the routes that read the fleet, the store or the metrics, so that this work is
    // offloaded. The session, logout and health routes do without it.
    constexpr auto kPool = http::Router::Runs::Offloaded;
    totem::web::AddAssetRoutes(router, web::AllOfficeAssets(), kOfficeCsp);
    router.Add("/healthz", "GET", [](const Request&) { return Json(200, {{"status", "ok"}}); });
    router.Add(
        "/metrics", "GET", [c](const Request& r) { return Metrics(*c, r); }, kPool);
    router.Add("/api/v1/session", "GET", [c](const Request& r) { return SessionAnswer(*c, r); });
    // Asynchronous because the answer comes later, from the login pool, after the hash or the
    // delay of a failure.
    router.AddAsync("/api/v1/login", "POST",
                    [c](const Request& r, Reply reply) { Login(*c, r, std::move(reply)); });
    router.Add("/api/v1/logout", "POST", [c](const Request& r) { return Logout(*c, r); });
    router.Add(
        "/api/v1/board", "GET", [c](const Request& r) { return Board(*c, r); }, kPool);
    router.Add(
        "/api/v1/alerts", "GET", [c](const Request& r) { return Alerts(*c, r); }, kPool);
    router.Add(
        "/api/v1/stations/{}", "GET", [c](const Request& r) { return StationAnswer(*c, r); },
        kPool);
    router.Add(
        "/api/v1/stations/{}/group", "POST", [c](const Request& r) { return SetGroup(*c, r); },
        kPool);
    router.Add(
        "/api/v1/stations/{}/journal", "POST",
        [c](const Request& r) { return AcceptJournal(*c, r); }, kPool);
    router.Add(
        "/api/v1/audit", "GET", [c](const Request& r) { return Audit(*c, r); }, kPool);
    router.Add(
        "/api/v1/audit.csv", "GET", [c](const Request& r) { return AuditCsvAnswer(*c, r); }, kPool);
    // Handed the same Context, so the proposal routes share its users and sessions with the routes
    // above.
    AddProposalRoutes(router, c);
}

}  // namespace totem::office
