// The API's parts that need no socket: the body check, who may ask, how a
// refusal and the journal's trouble are answered, the waits, the metrics'
// histogram and the log's levels.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "agent/api_guard.h"
#include "agent/api_json.h"
#include "agent/api_reply.h"
#include "agent/http_api.h"
#include "agent/metrics.h"
#include "agent/mqtt_link_view.h"
#include "station/set_waits.h"
#include "station/station.h"
#include "platform/log.h"
#include "tests/agent/sql_peer.h"
#include "tests/ports_home.h"
#include "tests/wait_for.h"

namespace totem::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The fields a set shares with head office's message are tested with it
// (tests/fleet/messages_test.cpp); the origin is the API's own.
TEST(ApiBody, TheOriginIsThePagesOrTheApis) {
    struct Case {
        const char* body;
        std::string code;  // "" when taken
    };
    // The last two rows fail in different ways, one with a string outside the accepted ones and
    // one with a number, yet both must carry the code bad_type.
    const std::vector<Case> cases{
        {R"({"prices":{"go":"1,659"},"origin":"web"})", ""},
        {R"({"prices":{"go":"1,659"},"origin":"api"})", ""},
        {R"({"prices":{"go":"1,659"},"origin":"mqtt"})", "bad_type"},
        {R"({"prices":{"go":"1,659"},"origin":7})", "bad_type"},
    };
    for (const Case& k : cases) {
        // "route" is the display the prices are for; the body itself doesn't name one.
        const auto r = agent::ParseSubmitBody(k.body, "route");
        EXPECT_EQ(r.has_value(), k.code.empty()) << k.body;
        // The error may only be read when there is no value, so a body that was wrongly taken is
        // reported by the check above alone.
        if (!r) {
            EXPECT_EQ(wire::CodeName(r.error().code), k.code) << k.body;
        }
    }
}

// Builds a GET with no query; a test that needs one sets it on the returned request. The headers
// go in as given, so an empty list stands for a client that sends no Host at all.
http::Request Ask(std::string path, std::vector<http::Header> headers) {
    http::Request r;
    r.method = "GET";
    r.path = std::move(path);
    r.headers = std::move(headers);
    return r;
}

TEST(ApiGuard, WhoMayAskWhat) {
    // An empty token in a row means that none is configured. The rows without one turn on Host and
    // Origin, the rows with one on Authorization and on which paths ask for it.
    const std::string token = "0123456789abcdef-token";
    struct Case {
        const char* name;
        std::string token;
        std::string path;
        std::vector<http::Header> headers;
        int status;  // 0: goes on
    };
    // The same path can go either way: /healthz passes without a Host but is refused under another
    // name when no token is set, and with a token set it passes without Authorization. A page file
    // such as /app.js passes under a LAN name once a token is set, while /metrics then needs the
    // exact token: one more character at its end gives 401.
    const std::vector<Case> cases{
        {"local, no token", "", "/api/v1/displays", {{"Host", "127.0.0.1:8421"}}, 0},
        {"a program without Host", "", "/healthz", {}, 0},
        {"another name, page", "", "/", {{"Host", "pirate.example:8421"}}, 403},
        {"another name, metrics", "", "/metrics", {{"Host", "pirate.example"}}, 403},
        {"another name, health", "", "/healthz", {{"Host", "pirate.example"}}, 403},
        {"another page's form",
         "",
         "/api/v1/journal",
         {{"Host", "127.0.0.1:8421"}, {"Origin", "http://pirate.example"}},
         403},
        {"token: API without it", token, "/api/v1/displays", {}, 401},
        {"token: metrics without it", token, "/metrics", {}, 401},
        {"token: wrong one", token, "/metrics", {{"Authorization", "Bearer " + token + "x"}}, 401},
        {"token: given", token, "/metrics", {{"Authorization", "Bearer " + token}}, 0},
        {"token: page on the LAN", token, "/app.js", {{"Host", "station.lan"}}, 0},
        {"token: health", token, "/healthz", {}, 0},
    };
    for (const Case& k : cases) {
        const auto r = agent::GuardRequest(Ask(k.path, k.headers), k.token);
        // The guard returns a response only when it refuses; no response means that the request
        // goes on, which the table writes as 0.
        EXPECT_EQ(r ? r->status : 0, k.status) << k.name;
    }
}

TEST(ApiReply, AJournalThatCannotBeWrittenIsUnavailableNotAnError) {
    // The refusal holds both a kind and a code in text. The checks below want the kind to choose
    // the 503, and the code and message to reach the body unchanged.
    station::StationRefusal r{station::StationRefusal::JournalUnavailable, "journal_unavailable",
                              "le journal ne peut pas être écrit : disque plein", std::nullopt, {}};
    const http::Response a = agent::RefusalAnswer(r);
    EXPECT_EQ(a.status, 503);
    const json body = json::parse(a.body);
    EXPECT_EQ(body["error"], "journal_unavailable");
    EXPECT_EQ(body["message"], r.message);
}

// Stands in for the client's connection: it keeps the response for the test to read. Tests hold it
// by shared_ptr together with the Reply, because an answer can come from another thread after
// Handle has returned.
struct Captured : http::Reply::Sink {
    std::optional<http::Response> response;
    std::atomic<bool> answered{false};
    std::atomic<bool> gone{false};  // the client left
    void Send(http::Response r) override {
        // The response is stored before the flag is raised. A thread that has seen Answered()
        // return true can then read the response without a lock; in the other order it could read
        // one that is half written.
        response = std::move(r);
        answered = true;
    }
    bool Gone() const override { return gone; }
    bool Answered() const { return answered; }
};

TEST(ApiHealth, SaysWhyTheJournalCannotBeWrittenAndWhenItWasAltered) {
    TempDir dir;
    const auto file = dir.Path() / "journal.sqlite";
    auto journal = journal::Journal::Open(file.string());
    ASSERT_TRUE(journal) << platform::Said(journal.error());
    station::ManualClock clock(platform::Instant{});
    std::optional<std::string> problem;
    std::optional<fleet::MqttLink> link;
    // Asks /healthz through a pool and a router made anew for each call. The problem and the link
    // are read through lambdas that hold references, so a test changes what the next call reports
    // just by assigning to the two variables above.
    const auto health = [&](station::Station& station) {
        http::TaskPool pool(1);
        http::Router router(agent::ApiAnswers());
        agent::AddApiRoutes(
            router, station, pool,
            {"", [&] { return problem; }, {}, {}, [&] { return link; }, "", {}, {}});
        auto sink = std::make_shared<Captured>();
        router.Handle(Ask("/healthz", {}), http::Reply(sink));
        // The response is read right after this with no wait of its own, so the pool has to be
        // stopped first.
        pool.Stop();
        return std::make_pair(sink->response->status, json::parse(sink->response->body));
    };
    {
        // This station lives only in this block, so it is gone before the file is changed and the
        // second one below plays the next start. The journal object stays open throughout.
        station::Station station({}, **journal, clock, platform::Millis(0));
        EXPECT_EQ(health(station),
                  std::make_pair(200, json{{"status", "ok"},
                                           {"journal_chain", "intact"},
                                           {"mqtt", {{"state", "not configured"}}}}));
        // With the journal unwritable, the status turns to 503 and the reason is given, but the
        // chain is still said to be intact: the two are reported apart.
        problem = "database or disk is full";
        EXPECT_EQ(health(station),
                  std::make_pair(503, json{{"status", "unavailable"},
                                           {"reason", "journal : database or disk is full"},
                                           {"journal_chain", "intact"},
                                           {"mqtt", {{"state", "not configured"}}}}));
        problem.reset();
        // Head office out of reach is said; the station serves on.
        link = fleet::MqttLink{fleet::MqttLink::State::Disconnected, "courtier injoignable", {}};
        const auto [status, body] = health(station);
        EXPECT_EQ(status, 200);
        EXPECT_EQ(body["mqtt"]["state"], "disconnected");
        link.reset();
        // Gives the journal a row of price_sets for the UPDATE below to alter; without it the
        // statement would change nothing.
        journal::PriceSet s;
        s.display = "route";
        ASSERT_TRUE((*journal)->AddSet(s));
    }
    // A price changed by hand: the next start says so, and serves on.
    {
        // A second connection to the same file changes the price behind the journal's back, so
        // nothing the journal keeps to check its rows is brought up to date.
        testing::SqlPeer sql(file);
        ASSERT_TRUE(sql.Exec("UPDATE price_sets SET sp98 = '0,999'"));
    }
    station::Station station({}, **journal, clock, platform::Millis(0));
    const auto [status, body] = health(station);
    // An altered chain is told in the body only; unlike a journal that can't be written, it leaves
    // the status at 200.
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body["journal_chain"], "journal altéré");
    EXPECT_NE(body["journal_chain_detail"].get<std::string>().find("jeu de prix 1 (place 2)"),
              std::string::npos)
        << body;
}

// The settings' station_name: the page reads it, and the report the page
// downloads carries it at its head.
TEST(ApiStation, TheSettingsNameGoesToThePageAndTheReport) {
    TempDir dir;
    auto journal = journal::Journal::Open((dir.Path() / "journal.sqlite").string());
    ASSERT_TRUE(journal) << platform::Said(journal.error());
    station::ManualClock clock(platform::Instant{});
    station::Station station({}, **journal, clock, platform::Millis(0));
    // One name has accents and a long dash, to show that it passes unharmed through JSON; the
    // other is empty, as when no name is set.
    for (const std::string name : {"Relais des Tilleuls – Saint-Étienne", ""}) {
        // Optional, so that a source that was never called (no value) can't pass for one that was
        // called with the empty name.
        std::optional<std::string> reportedName;
        agent::ApiSettings settings;
        // Runs on the report's thread and writes a local of the test, which is read only after the
        // report has been answered.
        settings.report = [&](const agent::ReportJob& job) {
            reportedName = job.request.station;
            return report::RenderReportCsv(report::ReportData{});
        };
        settings.stationName = name;
        http::TaskPool pool(1);
        http::Router router(agent::ApiAnswers());
        agent::AddApiRoutes(router, station, pool, settings);
        auto page = std::make_shared<Captured>(), report = std::make_shared<Captured>();
        router.Handle(Ask("/api/v1/station", {}), http::Reply(page));
        http::Request ask = Ask("/api/v1/report", {});
        ask.query = "du=2026-12-01&au=2026-12-31&format=csv";
        router.Handle(ask, http::Reply(report));
        // The report is drawn on a thread of its own, after the pool's.
        ASSERT_TRUE(WaitFor([&] { return report->Answered(); }, 10s)) << name;
        // The page's answer has had no wait of its own, so the pool is stopped before either
        // response is looked at.
        pool.Stop();
        ASSERT_TRUE(page->response && report->response) << name;
        EXPECT_EQ(page->response->status, 200);
        // An empty name reaches the page as null, not as "", while the report's request below gets
        // the empty string itself.
        EXPECT_EQ(json::parse(page->response->body),
                  (json{{"name", name.empty() ? json(nullptr) : json(name)}}));
        EXPECT_EQ(report->response->status, 200) << report->response->body;
        EXPECT_EQ(reportedName, name);
    }
}

// Reports drawn by a source held at a gate: what is drawn, what waits, and
// what is turned away.
class HeldReports {
public:
    // Journal() uses dir_ and fills journal_ while station_ is being built. That works because
    // members are built in the order of their declaration, and both of these, like clock_, stand
    // before station_.
    HeldReports() : station_({}, *Journal(), clock_, platform::Millis(0)) {
        agent::ApiSettings settings;
        // The source counts itself as started, then waits at the gate until it is opened or its
        // client has left. The wait releases the mutex, so the test can go on calling Started,
        // Open and Drawn meanwhile.
        settings.report = [this](const agent::ReportJob& job)
            -> agent::Result<std::string> {
            std::unique_lock lock(mutex_);
            ++started_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return open_ || job.abandoned(); });
            // The gate is looked at first: a job that finds it open is drawn even if its client
            // has left. Only one that woke because it was abandoned ends here, and it isn't
            // counted in drawn_.
            if (!open_) return tl::unexpected(agent::Error{agent::Code::Abandoned, "", ""});
            ++drawn_;
            return job.csv ? "csv" : "pdf";
        };
        agent::AddApiRoutes(router_, station_, pool_, settings);
    }
    // Opens the gate so that a source still waiting there can return, as when a failed ASSERT ends
    // a test before its own call to Open.
    ~HeldReports() { Open(); }
    std::shared_ptr<Captured> Ask() {
        auto reply = std::make_shared<Captured>();
        // The full name is needed because this method hides the free function of the same name.
        http::Request ask = totem::testing::Ask("/api/v1/report", {});
        ask.query = "du=2026-12-01&au=2026-12-31&format=csv";
        router_.Handle(ask, http::Reply(reply));
        return reply;
    }
    // Until `n` reports have begun to be drawn.
    bool Started(int n) {
        std::unique_lock lock(mutex_);
        // Gives false after ten seconds instead of hanging the test. The count never goes down, so
        // asking for fewer than have already started returns at once.
        return changed_.wait_for(lock, 10s, [&] { return started_ >= n; });
    }
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Wakes the source to look at its job's abandonment again.
    void Nudge() { changed_.notify_all(); }
    int Drawn() {
        std::lock_guard lock(mutex_);
        return drawn_;
    }

private:
    // Uses EXPECT because gtest's ASSERT macros return without a value and so can't stand in a
    // function that returns one.
    journal::Journal* Journal() {
        auto j = journal::Journal::Open((dir_.Path() / "journal.sqlite").string());
        EXPECT_TRUE(j) << platform::Said(j.error());
        journal_ = std::move(*j);
        return journal_.get();
    }
    // Declared first, so it is destroyed last, after the journal whose file lies in it.
    TempDir dir_;
    std::unique_ptr<journal::Journal> journal_;
    station::ManualClock clock_{platform::Instant{}};
    station::Station station_;
    http::TaskPool pool_{1};
    http::Router router_{agent::ApiAnswers()};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    // Both are guarded by mutex_. started_ counts each entry into the source, drawn_ only those
    // that got past the gate, so an abandoned report raises the first and not the second.
    int started_ = 0, drawn_ = 0;
};

// One drawn and two waiting: the next is told at once to come back, in
// the API's error shape, with when.
TEST(ApiReport, OneDrawnAtATimeTwoWaitingAndPastThemA503) {
    // `before` is how many reports have been asked for already; 3 makes one drawn and two waiting,
    // which is full.
    for (const int before : {0, 1, 2, 3}) {
        HeldReports reports;
        std::vector<std::shared_ptr<Captured>> asked;
        for (int i = 0; i < before; ++i) {
            asked.push_back(reports.Ask());
            // Waits until the first is really being drawn, so that those asked for after it find
            // one under way and take the waiting places.
            if (i == 0) {
                ASSERT_TRUE(reports.Started(1));
            }
        }
        const auto next = reports.Ask();
        if (before == 3) {
            ASSERT_TRUE(next->Answered()) << before;
            EXPECT_EQ(next->response->status, 503);
            EXPECT_EQ(next->response->Get("Retry-After"), "5");
            const json body = json::parse(next->response->body);
            EXPECT_EQ(body["error"], "reports_busy");
            EXPECT_NE(body["message"].get<std::string>().find("réessayez"), std::string::npos);
        } else {
            // The gate is still closed, so a request that was accepted can't have been answered
            // yet; an answer here would be a refusal.
            EXPECT_FALSE(next->Answered()) << before;
            asked.push_back(next);
        }
        reports.Open();
        for (const auto& a : asked) {
            ASSERT_TRUE(WaitFor([&] { return a->Answered(); }, 10s)) << before;
            EXPECT_EQ(a->response->status, 200) << before;
            EXPECT_EQ(a->response->body, "csv");
        }
        // With 0, 1 or 2 before, the next is taken too and 1, 2 or 3 are drawn. With 3 before, it
        // was refused, so the count stays at 3.
        EXPECT_EQ(reports.Drawn(), std::min(before + 1, 3));
    }
}

// A client that leaves stops its report under way, and one that waited is
// never drawn; the next goes on.
TEST(ApiReport, AReportWhoseClientLeftIsStoppedOrNeverDrawn) {
    HeldReports reports;
    const auto drawing = reports.Ask();
    ASSERT_TRUE(reports.Started(1));
    const auto waiting = reports.Ask(), kept = reports.Ask();
    // The waiting client leaves before the one being drawn. Were it the other way round, the first
    // could give up and the waiting report begin while its client still seemed to be there.
    waiting->gone = true;
    drawing->gone = true;
    // Setting `gone` doesn't signal the condition variable, so the source has to be woken to look
    // at its job again.
    reports.Nudge();
    ASSERT_TRUE(reports.Started(2));  // the first gave up: the next is drawn
    reports.Open();
    ASSERT_TRUE(WaitFor([&] { return kept->Answered(); }, 10s));
    EXPECT_EQ(kept->response->status, 200);
    // The one drawn is `kept`: the first had entered the source, but left it as abandoned before
    // being counted.
    EXPECT_EQ(reports.Drawn(), 1);
    EXPECT_FALSE(drawing->Answered());
    EXPECT_FALSE(waiting->Answered());
}

TEST(SetWaits, AnswerOnceTheSetLeavesPendingOrAtTheirTime) {
    std::mutex mutex;
    std::map<std::int64_t, wire::SetState> states{
        {1, wire::SetState::Pending}, {2, wire::SetState::Pending}, {3, wire::SetState::Applied}};
    http::TaskPool pool(2);
    // The lookup that the waits use to read a set's state. It takes the test's mutex, since it can
    // run on a pool thread while the test changes `states`.
    auto waits = std::make_shared<station::SetWaits>(pool, [&](std::int64_t id) {
        std::lock_guard lock(mutex);
        journal::PriceSet s;
        s.id = id;
        s.state = states.at(id);
        return std::optional<journal::PriceSet>(s);
    });
    std::atomic<int> answers{0};
    // For each set, the state it was answered with and when, which tells an answer brought by a
    // change from one brought by the deadline.
    std::map<std::int64_t, std::pair<wire::SetState, std::chrono::steady_clock::time_point>> got;
    const auto start = std::chrono::steady_clock::now();
    const auto note = [&](std::int64_t id) {
        // The id is captured by value because the callback outlives this call; the rest are locals
        // of the test, captured by reference.
        return [&, id](std::optional<journal::PriceSet> s) {
            std::lock_guard lock(mutex);
            got[id] = {s->state, std::chrono::steady_clock::now()};
            ++answers;
        };
    };
    waits->Wait(1, start + 5s, note(1));     // changes to applied below
    waits->Wait(2, start + 300ms, note(2));  // stays pending: answered at its time
    waits->Wait(3, start + 5s, note(3));     // already settled: answered at once
    std::this_thread::sleep_for(100ms);
    {
        std::lock_guard lock(mutex);
        // Sending has left Pending but settles nothing, so the wait must outlast the change
        // announced below.
        states[1] = wire::SetState::Sending;
    }
    // Called with the mutex released: the lookup and the callback both lock it, and a std::mutex
    // can't be locked twice by the same thread.
    waits->Changed(1);  // not settled yet: still waiting
    // Leaves time for a wrong answer to show up before its absence is checked.
    std::this_thread::sleep_for(50ms);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(got.count(1), 0u);
        states[1] = wire::SetState::Failed;  // a failure is an answer too
    }
    waits->Changed(1);
    // Waits at most about 2 s (200 times 10 ms), well past set 2's 300 ms but short of the 5 s
    // deadlines, so an answer that came only at such a deadline would be missed.
    for (int i = 0; i < 200 && answers < 3; ++i) std::this_thread::sleep_for(10ms);
    // Stopped before the mutex is taken below, as a callback still running on the pool would need
    // that mutex to finish.
    pool.Stop();
    std::lock_guard lock(mutex);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].first, wire::SetState::Failed);
    // Far below its 5 s deadline, so it was the change that brought the answer.
    EXPECT_LT(got[1].second - start, 1s);
    EXPECT_EQ(got[2].first, wire::SetState::Pending);
    EXPECT_GE(got[2].second - start, 300ms);
    EXPECT_EQ(got[3].first, wire::SetState::Applied);
    // The bound is loose, to allow for a slow machine, but still far from the 5 s deadline.
    EXPECT_LT(got[3].second - start, 100ms + 200ms);
}

TEST(Metrics, EachExchangeIsCountedOnceInItsBucket) {
    agent::ExchangeDurations durations;
    station::DisplayView v;
    v.id = "route";
    v.last = journal::ExchangeRecord{};
    v.last->durationMs = 40;
    v.counts[{"acknowledged", "acknowledged"}] = 1;
    durations.Saw(v);
    // Neither the last exchange nor the counts have moved since the first call, so this one must
    // add nothing to the histogram.
    durations.Saw(v);  // the same exchange announced again (a set taken, say)
    v.last->durationMs = 1200;
    // The counts now total 2 and the last exchange is another one, so the next call has a new
    // duration to record.
    v.counts[{"not_acknowledged", "no_answer_to_enq"}] = 1;
    durations.Saw(v);
    agent::MetricsInput in;
    in.displays = {v};
    in.durations = durations.Snapshot();
    const std::string m = agent::RenderMetrics(in);
    // Buckets are cumulative. 40 ms is 0.04 s, over 0.025 and within 0.05; 1200 ms is 1.2 s, over
    // 1 and within 2.5. So the counts go 0, 1, 1, 2, and the sum is 0.04 + 1.2 = 1.24. A diagnosis
    // that never occurred is still written, with 0.
    for (const std::string line : {
             "totem_exchange_duration_seconds_bucket{display=\"route\",le=\"0.025\"} 0\n",
             "totem_exchange_duration_seconds_bucket{display=\"route\",le=\"0.05\"} 1\n",
             "totem_exchange_duration_seconds_bucket{display=\"route\",le=\"1\"} 1\n",
             "totem_exchange_duration_seconds_bucket{display=\"route\",le=\"2.5\"} 2\n",
             "totem_exchange_duration_seconds_bucket{display=\"route\",le=\"+Inf\"} 2\n",
             "totem_exchange_duration_seconds_sum{display=\"route\"} 1.24\n",
             "totem_exchange_duration_seconds_count{display=\"route\"} 2\n",
             "totem_exchanges_total{display=\"route\",result=\"not_acknowledged\","
             "diagnosis=\"no_answer_to_enq\"} 1\n",
             "totem_exchanges_total{display=\"route\",result=\"not_acknowledged\","
             "diagnosis=\"nak_to_enq\"} 0\n",
             "totem_journal_writable 1\n",
         })
        EXPECT_NE(m.find(line), std::string::npos) << line << m;
}

// The broker's link as /healthz, /metrics and the service status say it;
// nothing of it in /metrics or the status without a broker.
TEST(MqttLinkView, EachStateInEachPlace) {
    using fleet::MqttLink;
    const platform::Instant at = platform::FromUnixMs(1798761600000);  // 2027-01-01
    struct Case {
        std::optional<MqttLink> link;
        // Compared as dumped text, so the order of keys matters: nlohmann's json sorts them by
        // name, which puts "error" before "since" and "state".
        const char* json;
        const char* status;
        // Empty when the metric must not appear at all.
        const char* metric;
    };
    const Case cases[] = {
        {std::nullopt, R"({"state":"not configured"})", "", ""},
        {MqttLink{MqttLink::State::Connecting, "", at},
         R"({"since":"2027-01-01T00:00:00.000Z","state":"connecting"})",
         "MQTT : connexion en cours", "totem_mqtt_connected 0\n"},
        {MqttLink{MqttLink::State::Connected, "", at},
         R"({"since":"2027-01-01T00:00:00.000Z","state":"connected"})", "MQTT : connecté",
         "totem_mqtt_connected 1\n"},
        {MqttLink{MqttLink::State::Disconnected, "courtier injoignable", at},
         R"({"error":"courtier injoignable","since":"2027-01-01T00:00:00.000Z","state":"disconnected"})",
         "MQTT : déconnecté (courtier injoignable)", "totem_mqtt_connected 0\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(agent::MqttLinkJson(c.link).dump(), c.json);
        EXPECT_EQ(agent::MqttLinkStatus(c.link), c.status);
        agent::MetricsInput in;
        in.mqtt = c.link;
        const std::string m = agent::RenderMetrics(in);
        // The line break put before the metric makes it match only at the start of a line, not
        // inside another. The absence check looks for the bare name anywhere, so even a line
        // describing the metric would fail it.
        if (*c.metric)
            EXPECT_NE(m.find(std::string("\n") + c.metric), std::string::npos) << c.json << m;
        else
            EXPECT_EQ(m.find("totem_mqtt_connected"), std::string::npos) << m;
    }
}

TEST(AgentLog, TheLevelShowsForTheJournalAndOnATerminal) {
    using platform::LogLevel;
    struct Case {
        LogLevel level;
        bool journal;
        std::string line;
    };
    // For the journal, the level is a syslog number in angle brackets (3, 4 or 6) and the program
    // isn't named. On a terminal the program's name comes first, then a word for the level, except
    // for Info, which has none. The "journal :" in the text belongs to the message and has nothing
    // to do with the flag.
    const std::vector<Case> cases{
        {LogLevel::Error, true, "<3>journal : disque plein\n"},
        {LogLevel::Warning, true, "<4>journal : disque plein\n"},
        {LogLevel::Info, true, "<6>journal : disque plein\n"},
        {LogLevel::Error, false, "totem-agent : erreur : journal : disque plein\n"},
        {LogLevel::Warning, false, "totem-agent : attention : journal : disque plein\n"},
        {LogLevel::Info, false, "totem-agent : journal : disque plein\n"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(platform::FormatLogLine(k.level, k.journal, "journal : disque plein"), k.line);
    // A line break would start a line without its level.
    EXPECT_EQ(platform::FormatLogLine(LogLevel::Error, true, "a\nb"), "<3>a b\n");
    // Head office's lines name it.
    EXPECT_EQ(platform::FormatLogLine(LogLevel::Warning, false, "x", "totem-office"),
              "totem-office : attention : x\n");
}

}  // namespace
}  // namespace totem::testing
