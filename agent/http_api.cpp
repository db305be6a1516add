/*
 * Serves the station over HTTP: AddApiRoutes binds each path to a method of one shared Api, which
 * checks the query, asks the station or a settings callback, and turns the result or refusal into
 * an answer. Handlers that may touch the journal run on the task pool, while cheap ones stay on
 * the I/O thread. The station's listener ties the rest together: each change raises a counter that
 * ages the rendered display list, and wakes the clients waiting on the set concerned. Reports go
 * to a queue of their own, so drawing one does not hold a pool worker.
 */
#include "agent/http_api.h"

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>

#include "agent/api_guard.h"
#include "agent/api_json.h"
#include "agent/api_reply.h"
#include "agent/competitors_json.h"
#include "agent/declaration_json.h"
#include "agent/mqtt_link_view.h"
#include "journal/journal_csv.h"
#include "agent/report_answer.h"
#include "agent/report_queue.h"
#include "station/set_waits.h"
#include "station/station.h"
#include "border/number.h"
#include "http/answer.h"
#include "http/query.h"
#include "platform/utc_time.h"

namespace totem::agent {

using http::Reply;
using http::Request;
using http::Response;
using nlohmann::json;

namespace {

constexpr const char* kSetsPath = "/api/v1/price-sets/";
// Reports that may wait while one is drawn.
constexpr std::size_t kReportsWaiting = 2;

// A set's id in a path; nullopt for what cannot be one.
std::optional<std::int64_t> SetId(std::string_view text) {
    // The bound is the largest int64, so the cast back cannot overflow. Text that is no such
    // number gives nullopt, which both callers answer with the same 404 as an id nobody has.
    const auto n = border::ParseNumber(text, std::numeric_limits<std::int64_t>::max());
    return n ? std::optional<std::int64_t>(static_cast<std::int64_t>(*n)) : std::nullopt;
}

Response UnknownSet() { return http::ErrorAnswer(404, "unknown_set", "jeu de prix introuvable"); }

// The Location header tells the client where to follow the set: id 42 gives /api/v1/price-sets/42.
Response Created(const journal::PriceSet& set) {
    Response r = http::JsonAnswer(201, SetJson(set));
    r.Set("Location", kSetsPath + std::to_string(set.id));
    return r;
}

class Api {
public:
    Api(station::Station& station, http::TaskPool& pool, ApiSettings settings)
        : station_(station),
          pool_(pool),
          settings_(std::move(settings)),
          waits_(std::make_shared<station::SetWaits>(
              pool, [&station](std::int64_t id) { return station.FindSet(id); })) {
        // The listener outlives this object, so it captures no `this`: the counter is shared, and
        // the waits are held weakly so that they can go with the Api.
        station.AddListener([w = std::weak_ptr<station::SetWaits>(waits_),
                             changes = changes_](const station::Change& c) {
            // Counted before the waiters are woken: a client that gets its answer and asks for the
            // list at once must not be given the old rendering. A setId of 0 names no set, so it
            // moves the counter alone.
            ++*changes;
            if (auto waits = w.lock(); waits && c.setId != 0) waits->Changed(c.setId);
        });
    }

    // On the I/O thread: the list as last rendered, when nothing has
    // changed since (the page and the probes ask for it over and over);
    // otherwise rendered again on the pool.
    void ListDisplays(const Request& req, const Reply& reply) {
        if (auto q = http::ReadQuery(req.query, {}); !q) return reply(q.error());
        {
            std::lock_guard lock(renderedMutex_);
            // The counter starts at 1 and an empty rendering has version 0, so the first request
            // cannot match and is rendered.
            if (rendered_.version == changes_->load()) return reply(JsonText(rendered_.body));
        }
        // The job holds `this` without owning it, so the Api must still exist when the pool runs
        // it.
        pool_.Post([this, reply] { reply(RenderDisplays()); });
    }

    Response ShowDisplay(const Request& req) {
        if (auto q = http::ReadQuery(req.query, {}); !q) return q.error();
        const auto v = station_.Display(req.params[0]);
        if (!v) {
            return http::ErrorAnswer(404, "unknown_display",
                                     "afficheur inconnu « " + req.params[0] + " »");
        }
        return http::JsonAnswer(200, DisplayJson(*v));
    }

    // Everything the client sent is checked before Submit, so a bad `wait` or body leaves no set
    // behind. Without `wait`, or with `wait=0`, the answer is the set as taken; otherwise the
    // answer is held back until the waits call back.
    void SubmitSet(const Request& req, const Reply& reply) {
        const auto query = http::ReadQuery(req.query, {"wait"});
        if (!query) return reply(query.error());
        int wait = 0;
        if (query->count("wait")) {
            const auto n = border::ParseNumber(query->at("wait"), kMaxWaitSeconds);
            if (!n) {
                return reply(http::ErrorAnswer(400, "bad_wait",
                                               "« wait » est un nombre de secondes de 0 à " +
                                                   std::to_string(kMaxWaitSeconds)));
            }
            wait = static_cast<int>(*n);
        }
        const auto request = ParseSubmitBody(req.body, req.params[0]);
        if (!request)
            return reply(http::ErrorAnswer(400, wire::CodeName(request.error().code),
                                           platform::Said(request.error())));
        // From here on the set exists. A refusal by the station, unlike a malformed body, gets its
        // status from RefusalAnswer.
        const auto r = station_.Submit(*request);
        if (!r) return reply(RefusalAnswer(r.error()));
        if (wait == 0) return reply(Created(*r));
        // The deadline is on the steady clock, so setting the time neither shortens nor stretches
        // the wait. The callback answers 201 whatever became of the set, because it was accepted
        // before the wait began; if it gets no set, it sends the copy taken at submission.
        waits_->Wait(r->id, std::chrono::steady_clock::now() + std::chrono::seconds(wait),
                     [reply, taken = *r](const std::optional<journal::PriceSet>& now) {
                         reply(Created(now ? *now : taken));
                     });
    }

    Response ShowSet(const Request& req) {
        if (auto q = http::ReadQuery(req.query, {}); !q) return q.error();
        const auto id = SetId(req.params[0]);
        const auto s = id ? station_.Set(*id) : std::nullopt;
        if (!s) return UnknownSet();
        // The set comes with its exchanges here, unlike in the answers to a submission or a
        // cancellation. The array is created first, so a set without exchanges shows [] and not a
        // missing field.
        json j = SetJson(s->set);
        j["exchanges"] = json::array();
        for (const auto& e : s->exchanges) j["exchanges"].push_back(ExchangeJson(e));
        return http::JsonAnswer(200, j);
    }

    Response CancelSet(const Request& req) {
        if (auto q = http::ReadQuery(req.query, {}); !q) return q.error();
        const auto id = SetId(req.params[0]);
        if (!id) return UnknownSet();
        const auto r = station_.Cancel(*id);
        if (!r) return RefusalAnswer(r.error());
        return http::JsonAnswer(200, SetJson(*r));
    }

    Response ListJournal(const Request& req) {
        const auto query = http::ReadQuery(req.query, {"display", "since", "limit"});
        if (!query) return query.error();
        journal::ExchangeQuery q;
        if (query->count("display")) q.display = query->at("display");
        if (query->count("since")) {
            // A time that does not parse is refused rather than dropped, which would widen the
            // answer to the whole journal up to the limit.
            q.since = platform::ParseRfc3339(query->at("since"));
            if (!q.since) {
                return http::ErrorAnswer(400, "bad_time",
                                         "« since » n'est pas une date RFC 3339 avec son décalage");
            }
        }
        if (query->count("limit")) {
            const auto n = border::ParseNumber(query->at("limit"), 1000);
            // ParseNumber is given the upper bound alone, so 0 is turned away here.
            if (!n || *n < 1)
                return http::ErrorAnswer(400, "bad_limit", "« limit » va de 1 à 1000");
            q.limit = static_cast<int>(*n);
        }
        const auto exchanges = station_.Exchanges(q);
        // Naming text/csv anywhere in Accept is enough: `application/json, text/csv;q=0.1` gets
        // CSV too, as the weights are not read. Both forms come from the same query.
        if (req.Get("Accept").find("text/csv") != std::string_view::npos) {
            Response r;
            r.body = journal::ExchangesCsv(exchanges);
            r.Set("Content-Type", "text/csv; charset=utf-8");
            return r;
        }
        json list = json::array();
        for (const auto& e : exchanges) list.push_back(ExchangeJson(e));
        return http::JsonAnswer(200, list);
    }

    Response Metrics(const Request&) {
        Response r;
        // Without a metrics callback the answer is an empty 200, not an error.
        r.body = settings_.metrics ? settings_.metrics() : std::string();
        r.Set("Content-Type", "text/plain; version=0.0.4; charset=utf-8");
        return r;
    }

    Response Health(const Request&) {
        // Without a callback the journal counts as fine. A problem here is what turns the answer
        // into a 503; the chain and the broker below change the body and leave the status alone.
        const auto problem =
            settings_.journalProblem ? settings_.journalProblem() : std::optional<std::string>();
        json body = problem ? json{{"status", "unavailable"}, {"reason", "journal : " + *problem}}
                            : json{{"status", "ok"}};
        // An altered journal is said, not a reason to stop serving.
        const station::ChainState& chain = station_.JournalChain();
        body["journal_chain"] = chain.intact ? "intact" : "journal altéré";
        if (!chain.intact) body["journal_chain_detail"] = chain.detail;
        // Said, not a reason for a 503: the station serves without head office.
        body["mqtt"] = MqttLinkJson(settings_.mqttLink ? settings_.mqttLink() : std::nullopt);
        return http::JsonAnswer(problem ? 503 : 200, body);
    }

    // Checked here; drawn on the reports' own thread, and not at all once
    // its client has left.
    void Report(const Request& req, const Reply& reply) {
        const auto q = http::ReadQuery(req.query, {"du", "au", "display", "format"});
        if (!q) return reply(q.error());
        auto job = ReportAsked(station_, settings_.declaration, *q, settings_.stationName);
        if (!job) return reply(job.error());
        // Set before the job is moved into the queue. It turns true when the client has gone or
        // the queue is stopping, and it travels with the job, so it can be asked again after the
        // job has left the queue.
        job->abandoned = [reply, reports = &reports_] {
            return reply.Gone() || reports->Stopping();
        };
        // The lambda takes copies of `reply` and moves the job, which leaves `reply` usable below
        // for the busy answer when the queue refuses.
        const bool taken = reports_.Post([this, reply, job = std::move(*job)] {
            if (job.abandoned()) return;  // unanswered: its connection is closed
            // No answer from ReportAnswer means no reply is sent.
            if (auto answer = ReportAnswer(settings_.report, job)) reply(std::move(*answer));
        });
        if (!taken) reply(ReportsBusyAnswer());
    }

    // The station as its people name it; null when the settings do not.
    Response ShowStation(const Request& req) {
        if (auto q = http::ReadQuery(req.query, {}); !q) return q.error();
        return http::JsonAnswer(200, json{{"name", settings_.stationName.empty()
                                                       ? json(nullptr)
                                                       : json(settings_.stationName)}});
    }

    Response ShowDeclaration(const Request& req) {
        if (auto q = http::ReadQuery(req.query, {}); !q) return q.error();
        // Without a declaration callback the JSON is built from nullopt. The time comes from the
        // station's clock, so a clock put in its place governs this answer too.
        return http::JsonAnswer(
            200, DeclarationJson(settings_.declaration ? settings_.declaration() : std::nullopt,
                                 station_.TimeSource().WallNow()));
    }

    Response ShowCompetitors(const Request& req) {
        if (auto q = http::ReadQuery(req.query, {}); !q) return q.error();
        return http::JsonAnswer(
            200, CompetitorsJson(settings_.declaration ? settings_.declaration() : std::nullopt,
                                 settings_.marketHistory ? settings_.marketHistory()
                                                         : std::vector<journal::MarketPoint>{}));
    }

    const std::string& Token() const { return settings_.token; }

private:
    static Response JsonText(std::string body) {
        Response r;
        r.body = std::move(body);
        r.Set("Content-Type", "application/json; charset=utf-8");
        return r;
    }

    Response RenderDisplays() {
        // The count before the views: a change made while we read them
        // leaves this rendering already old.
        const std::uint64_t version = changes_->load();
        json list = json::array();
        for (const station::DisplayView& v : station_.Displays()) list.push_back(DisplayJson(v));
        Response r = http::JsonAnswer(200, list);
        std::lock_guard lock(renderedMutex_);
        // Two renderings may finish out of order. If one begun at version 9 is stored first, one
        // begun at 7 is still sent to its own client but does not replace it.
        if (version > rendered_.version) rendered_ = {version, r.body};
        return r;
    }

    station::Station& station_;
    http::TaskPool& pool_;
    // The callbacks in it may be empty, so those called in this class are tested first.
    ApiSettings settings_;
    std::shared_ptr<station::SetWaits> waits_;
    // The station's changes so far, counted by its listener (which outlives us).
    std::shared_ptr<std::atomic<std::uint64_t>> changes_ =
        std::make_shared<std::atomic<std::uint64_t>>(1);
    struct Rendered {
        std::uint64_t version = 0;  // 0: none yet
        std::string body;
    };
    // Guards rendered_, which the I/O thread reads and the pool writes.
    std::mutex renderedMutex_;
    Rendered rendered_;
    // Last: stopped first, while what its jobs use is still there.
    ReportQueue reports_{kReportsWaiting};
};

}  // namespace

// What the router answers when no route matches, or when the path exists but not for this method;
// `allow` then carries the methods it does take.
http::Router::Answers ApiAnswers() {
    return {[](const Request&) { return http::NotFoundAnswer(); },
            [](const Request& req, const std::string& allow) {
                return http::MethodNotAllowedAnswer(req.method, allow);
            }};
}

void AddApiRoutes(http::Router& router, station::Station& station, http::TaskPool& pool,
                  ApiSettings settings) {
    // The guard and the handlers each hold a share, so the Api lives as long as the router keeps
    // one of them.
    const auto api = std::make_shared<Api>(station, pool, std::move(settings));
    router.SetGuard([api](const Request& req) { return GuardRequest(req, api->Token()); });
    // Turns a method that returns its Response into a handler the router can call, with its own
    // share of the Api. ListDisplays, SubmitSet and Report answer later through a Reply, and so
    // use AddAsync.
    const auto simple = [api](Response (Api::*handler)(const Request&)) {
        return [api, handler](const Request& req) { return (*api.*handler)(req); };
    };
    // A worker holds its lock while it writes the journal, and the journal
    // may wait for the disk: whatever reads either runs on the pool.
    constexpr auto kPool = http::Router::Runs::Offloaded;
    // Left on the I/O thread on purpose: an up-to-date list is answered from memory, and
    // ListDisplays goes to the pool itself when it must render.
    router.AddAsync("/api/v1/displays", "GET",
                    [api](const Request& req, Reply reply) { api->ListDisplays(req, reply); });
    router.Add("/api/v1/displays/{}", "GET", simple(&Api::ShowDisplay), kPool);
    router.AddAsync(
        "/api/v1/displays/{}/price-sets", "POST",
        [api](const Request& req, Reply reply) { api->SubmitSet(req, reply); }, kPool);
    router.Add("/api/v1/price-sets/{}", "GET", simple(&Api::ShowSet), kPool);
    router.Add("/api/v1/price-sets/{}", "DELETE", simple(&Api::CancelSet), kPool);
    router.Add("/api/v1/journal", "GET", simple(&Api::ListJournal), kPool);
    // Reads nothing but the settings, so it needs no pool.
    router.Add("/api/v1/station", "GET", simple(&Api::ShowStation));
    router.Add("/api/v1/declaration", "GET", simple(&Api::ShowDeclaration), kPool);
    router.Add("/api/v1/competitors", "GET", simple(&Api::ShowCompetitors), kPool);
    router.AddAsync(
        "/api/v1/report", "GET",
        [api](const Request& req, Reply reply) { api->Report(req, reply); }, kPool);
    router.Add("/metrics", "GET", simple(&Api::Metrics), kPool);
    // A probe's answer must not queue behind the journal.
    router.Add("/healthz", "GET", simple(&Api::Health));
}

}  // namespace totem::agent
