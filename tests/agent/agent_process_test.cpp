// totem-agent as a station runs it: the API over HTTP, refusals, a restart,
// a kill -9 in the middle of an exchange, retries, access by token.
#include "agent_process.h"

#include <gtest/gtest.h>

namespace totem::testing {
namespace {

// The prices most tests here send. With kPayload they give the expected line: each price follows
// one digit, 8 for sp98, 3 for go and 6 for gpl, so 8 1,899 then 3 1,659 then 6 0,999, with no
// space, makes 81,89931,65960,999.
const json kPrices = {{"sp98", "1,899"}, {"go", "1,659"}, {"gpl", "0,999"}};
const std::string kPayload = "81,89931,65960,999";

// Written in UTC with its offset, since the API refuses a time without one (bad_time below).
// Fractions of a second are lost, so a test that needs the exact instant rounds it before the
// call.
std::string Rfc3339(std::chrono::system_clock::time_point t) {
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S+00:00", std::gmtime(&tt));
    return buf;
}

std::string In(std::chrono::seconds s) { return Rfc3339(std::chrono::system_clock::now() + s); }

class AgentTest : public ::testing::Test {
protected:
    // The order matters: the device path exists once the simulator has started, and the agent
    // opens it under the name com3.
    void SetUp() override {
        ASSERT_TRUE(sim_.Started());
        home_.Link("com3", sim_.DevicePath());
    }
    // Options in `more` follow the defaults; a second --listen is meant to replace the first. The
    // state folder is the same at each call, which is how a second agent in a test finds what the
    // first one left.
    std::vector<std::string> Args(std::vector<std::string> more = {}) const {
        std::vector<std::string> a{"--listen",    "127.0.0.1:0",
                                   "--state-dir", (state_.Path() / "state").string(),
                                   "--display",   "route=com3"};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }
    // Uses EXPECT because ASSERT cannot leave a function that returns a value. After a failure the
    // caller still gets some JSON: null when there was no answer, otherwise the body received.
    // `query` brings its own question mark.
    json Post(AgentProcess& agent, const json& body, const std::string& query = "") {
        auto r = agent.Client().Post("/api/v1/displays/route/price-sets" + query, body.dump(),
                                     "application/json");
        EXPECT_TRUE(r && r->status == 201) << (r ? r->body : "no answer");
        return Body(r);
    }
    // Gives "" when there is no answer, no valid JSON or no state in it, so an Eventually() around
    // it tries again instead of throwing.
    std::string StateOf(AgentProcess& agent, std::int64_t id) {
        const json s = Body(agent.Client().Get("/api/v1/price-sets/" + std::to_string(id)));
        return s.is_object() ? s.value("state", "") : "";
    }

    // Members of the fixture, so they outlast each agent made in a test body: the simulator keeps
    // its record of accepted payloads across a restart or a kill.
    PortsHome home_;
    TempDir state_;
    SimulatedDisplay sim_;
};

// Follows one set through each place that reports it: the answer, the line, the stored set, the
// display, the journal as JSON and CSV, and the metrics.
TEST_F(AgentTest, ASetGoesRoundTheApiAndIntoTheJournal) {
    AgentProcess agent(Args());
    ASSERT_TRUE(agent.Listening()) << agent.Err();
    auto c = agent.Client();

    // Thanks to ?wait=10 the answer carries the outcome of the exchange, so the checks below need
    // no polling.
    auto r = c.Post("/api/v1/displays/route/price-sets?wait=10", json{{"prices", kPrices}}.dump(),
                    "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 201) << r->body;
    const json set = Body(r);
    EXPECT_EQ(set["state"], "applied");
    EXPECT_EQ(set["origin"], "api");
    // The address given in Location is the one used to read the set back, so it must work as it
    // stands.
    EXPECT_EQ(r->get_header_value("Location"), "/api/v1/price-sets/" + set["id"].dump());
    EXPECT_EQ(sim_.Accepted(), std::vector<std::string>{kPayload});

    const json stored = Body(c.Get(r->get_header_value("Location")));
    ASSERT_EQ(stored["exchanges"].size(), 1u);
    EXPECT_EQ(stored["exchanges"][0]["diagnosis"], "acknowledged");
    EXPECT_NE(stored["exchanges"][0]["trace"].get<std::string>().find("ENQ"), std::string::npos);

    const json displays = Body(c.Get("/api/v1/displays"));
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0]["id"], "route");
    EXPECT_EQ(displays[0]["port"], "com3");
    EXPECT_EQ(displays[0]["shown"]["sp98"], "1,899");
    // A product that was not priced is listed with an empty text and is not left out.
    EXPECT_EQ(displays[0]["shown"]["sp95"], "");
    EXPECT_EQ(displays[0]["last"]["result"], "acknowledged");
    EXPECT_TRUE(displays[0]["pending"].empty());
    // One display asked for by its id must equal its entry in the list, field for field.
    EXPECT_EQ(Body(c.Get("/api/v1/displays/route")), displays[0]);

    const json journal = Body(c.Get("/api/v1/journal?display=route&limit=5"));
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0]["payload"], kPayload);
    auto csv = c.Get("/api/v1/journal", {{"Accept", "text/csv"}});
    ASSERT_TRUE(csv);
    // rfind from position 0 tests the start of the text, so a charset after the type is accepted.
    EXPECT_EQ(csv->get_header_value("Content-Type").rfind("text/csv", 0), 0u);
    // The payload holds commas of its own, so the CSV must put it in quotes or the columns after
    // it would shift.
    EXPECT_NE(csv->body.find(",\"" + kPayload + "\",acknowledged,acknowledged,"),
              std::string::npos);

    auto metrics = c.Get("/metrics");
    ASSERT_TRUE(metrics);
    // The labels and the value are matched as one line: one acknowledged exchange, counted once.
    EXPECT_NE(metrics->body.find(
                  "totem_exchanges_total{display=\"route\",result=\"acknowledged\",diagnosis="
                  "\"acknowledged\"} 1\n"),
              std::string::npos);
    EXPECT_NE(metrics->body.find("totem_pending_sets{display=\"route\"} 0\n"), std::string::npos);
    EXPECT_NE(metrics->body.find("totem_last_acknowledged_timestamp_seconds{display=\"route\"} "),
              std::string::npos);
    EXPECT_EQ(Body(c.Get("/healthz"))["status"], "ok");

    const ToolRun end = agent.Stop(SIGTERM);
    EXPECT_EQ(end.status, 0) << end.err;
}

// A set that names one price keeps the others on the sign; "" takes one off.
TEST_F(AgentTest, APartialSetKeepsTheOtherPricesOnTheLine) {
    AgentProcess agent(Args());
    ASSERT_TRUE(agent.Listening()) << agent.Err();
    // The first set gives the sign all three prices; the next two each name one product and take
    // the rest from what is shown.
    Post(agent, {{"prices", kPrices}}, "?wait=10");
    const json one = Post(agent, {{"prices", {{"sp98", "1,909"}}}}, "?wait=10");
    EXPECT_EQ(one["state"], "applied");
    EXPECT_EQ(one["prices"]["go"], "1,659");
    const json blank = Post(agent, {{"prices", {{"go", ""}}}}, "?wait=10");
    EXPECT_EQ(blank["state"], "applied");
    // From 8 1,899 3 1,659 6 0,999, the second set changes the part after 8 to 1,909. The third
    // empties go, and its digit 3 goes with its price, which leaves 8 1,909 6 0,999.
    EXPECT_EQ(sim_.Accepted(),
              (std::vector<std::string>{kPayload, "81,90931,65960,999", "81,90960,999"}));
    // Read after go was taken off, the earlier set still has go at 1,659: a set keeps the full
    // list of prices it was sent with, and later ones do not alter it.
    const json stored = Body(agent.Client().Get("/api/v1/price-sets/" + one["id"].dump()));
    EXPECT_EQ(stored["prices"], (json{{"sp98", "1,909"},
                                      {"sp95", ""},
                                      {"super", ""},
                                      {"go", "1,659"},
                                      {"gpl", "0,999"},
                                      {"go_froid", ""}}));
}

TEST_F(AgentTest, EveryRefusalHasItsCodeAndNothingReachesTheLine) {
    AgentProcess agent(Args());
    ASSERT_TRUE(agent.Listening()) << agent.Err();
    auto c = agent.Client();
    // One set is applied first. It gives the DELETE case something already sent, and the checks at
    // the end a known line, journal and pending list to compare with.
    const json sent = Post(agent, {{"prices", kPrices}}, "?wait=10");
    ASSERT_EQ(sent["state"], "applied");
    const std::string sentPath = "/api/v1/price-sets/" + sent["id"].dump();
    const std::string sets = "/api/v1/displays/route/price-sets";
    struct Case {
        const char* name;
        std::string method, path, body;
        int status;
        std::string code;
    };
    // Each body is wrong in one way, so its code shows which check answered. "1,8é9" comes with
    // force, which lets it past the check of prices to be refused as a payload; the 5000 spaces
    // leave the JSON valid and make it too long.
    const std::vector<Case> cases{
        {"malformed json", "POST", sets, "{\"prices\":", 400, "malformed_json"},
        {"unknown key", "POST", sets, R"({"prices":{},"when":"now"})", 400, "unknown_key"},
        {"unknown product", "POST", sets, R"({"prices":{"e85":"0,899"}})", 400, "unknown_key"},
        {"price not a string", "POST", sets, R"({"prices":{"sp98":1.899}})", 400, "bad_type"},
        {"time without offset", "POST", sets,
         R"({"prices":{"sp98":"1,899"},"at":"2026-12-24T06:00:00"})", 400, "bad_time"},
        {"wait too long", "POST", sets + "?wait=11", R"({"prices":{"sp98":"1,899"}})", 400,
         "bad_wait"},
        {"price not in the format", "POST", sets, R"({"prices":{"sp98":"1,899","go":"1.659"}})",
         422, "bad_price"},
        {"price held back", "POST", sets, R"({"prices":{"go":"7,915"}})", 422, "held_back"},
        {"payload the line cannot carry", "POST", sets,
         R"({"prices":{"sp98":"1,8é9"},"force":true})", 422, "unsendable"},
        {"unknown display", "POST", "/api/v1/displays/caisse/price-sets",
         R"({"prices":{"sp98":"1,899"}})", 404, "unknown_display"},
        {"unknown set", "GET", "/api/v1/price-sets/999", "", 404, "unknown_set"},
        {"unknown address", "GET", "/api/v2/displays", "", 404, "not_found"},
        {"method not allowed", "PUT", "/api/v1/displays", "{}", 405, "method_not_allowed"},
        {"cancel after sending", "DELETE", sentPath, "", 409, "already_sent"},
        {"body over 4 KiB", "POST", sets, std::string(5000, ' ') + R"({"prices":{}})", 413,
         "too_large"},
    };
    for (const Case& k : cases) {
        // Any method other than GET, PUT or DELETE in the table is sent as a POST.
        httplib::Result r = k.method == "GET"      ? c.Get(k.path)
                            : k.method == "PUT"    ? c.Put(k.path, k.body, "application/json")
                            : k.method == "DELETE" ? c.Delete(k.path)
                                                   : c.Post(k.path, k.body, "application/json");
        // Stops the test when no answer came, since the lines below read through `r`.
        ASSERT_TRUE(r) << k.name;
        EXPECT_EQ(r->status, k.status) << k.name << ": " << r->body;
        const json e = Body(r);
        EXPECT_EQ(e.value("error", ""), k.code) << k.name;
        EXPECT_FALSE(e.value("message", "").empty()) << k.name;
        // The sp98 in that body is well formed and go has a point for a comma, so the error must
        // name the product at fault and not the first one.
        if (k.code == "bad_price") {
            EXPECT_EQ(e["product"], "go");
        }
        // A 405 has to say which methods the address does take; for the list of displays that is
        // GET.
        if (k.status == 405) {
            EXPECT_EQ(r->get_header_value("Allow"), "GET");
        }
    }
    // After all the refusals the display has accepted one payload, nothing is pending and the
    // journal has one entry, just as after the first set.
    EXPECT_EQ(sim_.Accepted(), std::vector<std::string>{kPayload});
    EXPECT_TRUE(Body(c.Get("/api/v1/displays/route"))["pending"].empty());
    EXPECT_EQ(Body(c.Get("/api/v1/journal")).size(), 1u);
}

// A price that looks like a typing error is held back with each price and
// the rule it breaks, under the settings' [guard]; confirmed, it goes.
TEST_F(AgentTest, ATypingErrorIsHeldBackWithItsReasonsUntilConfirmed) {
    const auto toml = state_.Path() / "agent.toml";
    // The limit on a move is set by the test so that the figures in the expected words do not rest
    // on a default.
    WriteFile(toml, "[guard]\nmax_move = 5\n", 0644);
    AgentProcess agent(Args({"--config", toml.string()}));
    ASSERT_TRUE(agent.Listening()) << agent.Err();
    ASSERT_EQ(Post(agent, {{"prices", kPrices}}, "?wait=10")["state"], "applied");
    // One price for each rule. From 1,899 to 1,999 is 0,100 / 1,899, or 5,27 %, written +5,3 % and
    // over the limit of 5. For go, 7,915 lies above the 3,500 that ends the plausible range.
    const json typo = {{"prices", {{"sp98", "1,999"}, {"go", "7,915"}}}};
    auto r = agent.Client().Post("/api/v1/displays/route/price-sets?wait=10", typo.dump(),
                                 "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 422) << r->body;
    const json e = Body(r);
    // JSON arrays compare in order, so sp98 must come before go. The go price also moves far
    // beyond 5 %, yet it is listed once, under "band".
    EXPECT_EQ(e["error"], "held_back");
    EXPECT_EQ(e["reasons"],
              (json{{{"product", "sp98"},
                     {"price", "1,999"},
                     {"rule", "move"},
                     {"words", "SP98 1,999 € : +5,3 % par rapport au prix affiché 1,899 € "
                               "(au-delà de 5 %)"}},
                    {{"product", "go"},
                     {"price", "7,915"},
                     {"rule", "band"},
                     {"words", "GO 7,915 € : hors de la plage plausible 0,500–3,500 €"}}}));
    // Held back means neither sent nor written in the journal: both stand as the first set left
    // them.
    EXPECT_EQ(sim_.Accepted(), std::vector<std::string>{kPayload});
    EXPECT_EQ(Body(agent.Client().Get("/api/v1/journal")).size(), 1u);

    // The same prices again with nothing but `force` added, so the confirmation alone makes the
    // difference.
    json confirmed = typo;
    confirmed["force"] = true;
    const json sent = Post(agent, confirmed, "?wait=10");
    EXPECT_EQ(sent["state"], "applied");
    EXPECT_EQ(sent["force"], true);
    // Both doubtful prices are on the line, after 8 and 3, and gpl is carried over from the first
    // set.
    EXPECT_EQ(sim_.Accepted().back(), "81,99937,91560,999");
}

TEST_F(AgentTest, APendingSetCanBeCancelledOnce) {
    AgentProcess agent(Args());
    ASSERT_TRUE(agent.Listening()) << agent.Err();
    // Due in an hour, the set cannot be sent while the test runs, so it stays pending until it is
    // cancelled.
    const json later = Post(agent, {{"prices", kPrices}, {"at", In(std::chrono::hours(1))}});
    EXPECT_EQ(later["state"], "pending");
    const std::string path = "/api/v1/price-sets/" + later["id"].dump();
    EXPECT_EQ(Body(agent.Client().Get("/api/v1/displays/route"))["pending"][0]["id"], later["id"]);
    auto r = agent.Client().Delete(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(Body(r)["state"], "cancelled");
    // The set still exists once cancelled: a second DELETE gets a conflict, 409, and not a 404.
    EXPECT_EQ(agent.Client().Delete(path)->status, 409);
    EXPECT_TRUE(Body(agent.Client().Get("/api/v1/displays/route"))["pending"].empty());
}

TEST_F(AgentTest, AfterARestartADueSetGoesAtOnceAndALaterOneWaits) {
    std::int64_t soon = 0, later = 0;
    // Whole seconds, as the time is written.
    const auto due = std::chrono::ceil<std::chrono::seconds>(std::chrono::system_clock::now()) + 3s;
    {
        // The block ends the first agent before the second one opens the same state folder.
        AgentProcess agent(Args());
        ASSERT_TRUE(agent.Listening()) << agent.Err();
        // `due` is the next whole second plus three, so 3 to 4 s away: at 12:00:00.4 it is
        // 12:00:04. Both posts and the stop have to fit in that time, or the first agent would
        // send the set itself.
        soon = Post(agent, {{"prices", kPrices}, {"at", Rfc3339(due)}})["id"];
        later = Post(agent, {{"prices", kPrices}, {"at", In(std::chrono::hours(2))}})["id"];
        // The terminal it ran in closing stops it as cleanly as SIGTERM.
        EXPECT_EQ(agent.Stop(SIGHUP).status, 0);
    }
    // Stopped while the first set fell due.
    std::this_thread::sleep_until(due + 200ms);
    // The due time has passed with no agent running. Had the line received any byte, the first
    // agent would have sent the set too early.
    EXPECT_TRUE(sim_.ReceivedBytes().empty());
    AgentProcess agent(Args());
    ASSERT_TRUE(agent.Listening()) << agent.Err();
    // The set is overdue when this agent starts; it has to go without a new request.
    EXPECT_TRUE(Eventually([&] { return StateOf(agent, soon) == "applied"; }));
    EXPECT_EQ(StateOf(agent, later), "pending");
    // A single payload: the overdue set went once and the one due in two hours did not go.
    EXPECT_EQ(sim_.Accepted(), std::vector<std::string>{kPayload});
}

TEST_F(AgentTest, KilledInTheMiddleOfAnExchangeNothingAcceptedIsLost) {
    // Each reply comes late, so the kill lands while the set is on the line.
    sim_.SetScript({{sim::Reply::Normal, 0, 250}, {{sim::Reply::Normal, 0, 250}}});
    std::int64_t cut = 0, next = 0;
    {
        AgentProcess agent(Args());
        ASSERT_TRUE(agent.Listening()) << agent.Err();
        // Posted without ?wait, so the call returns while the exchange is still to come or under
        // way, and the kill can fall inside it.
        cut = Post(agent, {{"prices", kPrices}})["id"];
        next = Post(agent, {{"prices", kPrices}, {"at", In(std::chrono::hours(1))}})["id"];
        // The first byte on the line is the sign that the exchange has begun; with replies 250 ms
        // late, the agent is still waiting for one when it is killed.
        ASSERT_TRUE(Eventually([&] { return !sim_.ReceivedBytes().empty(); }));
        // SIGKILL cannot be caught, so no stopping code runs: what the next agent knows is what
        // had been written down before.
        agent.Stop(SIGKILL);
    }
    // Takes the delay away, so that the next agent meets a display that answers normally.
    sim_.SetScript({});
    AgentProcess agent(Args());
    ASSERT_TRUE(agent.Listening()) << agent.Err();
    EXPECT_TRUE(Eventually([&] { return StateOf(agent, cut) == "applied"; }));
    EXPECT_EQ(StateOf(agent, next), "pending");
    EXPECT_TRUE(sim_.WaitForEot(5s));
    // Looks at the last payload and not at their number, because the interrupted set is sent again
    // from the start.
    EXPECT_EQ(sim_.Accepted().back(), kPayload);
}

TEST_F(AgentTest, AFailedSetIsRetriedUntilTheDisplayComesBack) {
    // The simulator stays silent when called, which the agent has to report as no_answer_to_enq.
    sim_.SetScript({{sim::Reply::Silence}, {}});
    AgentProcess agent(Args());
    ASSERT_TRUE(agent.Listening()) << agent.Err();
    const json failed = Post(agent, {{"prices", kPrices}}, "?wait=10");
    // "failed" is what the waiting request is told, not the end of the set: the same id becomes
    // "applied" further down.
    EXPECT_EQ(failed["state"], "failed");
    const auto journal = Body(agent.Client().Get("/api/v1/journal"));
    // Checked before the first entry is read. The number of entries is left open, as a retry may
    // already have added one.
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal[0]["diagnosis"], "no_answer_to_enq");
    EXPECT_EQ(Body(agent.Client().Get("/api/v1/displays/route"))["last"]["diagnosis"],
              "no_answer_to_enq");
    sim_.SetScript({});
    // The next try comes 2 s after the failure.
    EXPECT_TRUE(Eventually([&] { return StateOf(agent, failed["id"]) == "applied"; }));
    // The failed tries left nothing on the display, so the payload has been accepted once.
    EXPECT_EQ(sim_.Accepted(), std::vector<std::string>{kPayload});
}

TEST_F(AgentTest, BeyondLoopbackTheApiWantsTheToken) {
    const auto token = state_.Path() / "token";
    const std::string secret = "c2AipcX7NAPbn1XxNIFhsc86HLG7lt";
    // Mode 0644 lets others read the token, which must stop the agent at start with the command
    // that puts it right.
    WriteFile(token, secret + "\n", 0644);
    // 127.0.0.2 stands for an address beyond 127.0.0.1: the test never
    // listens outside loopback.
    ToolRun loose =
        RunTool(TOTEM_AGENT, Args({"--listen", "127.0.0.2:0", "--token-file", token.string()}));
    EXPECT_EQ(loose.status, 2);
    EXPECT_NE(loose.err.find("chmod 600"), std::string::npos) << loose.err;

    ::chmod(token.c_str(), 0600);
    // The same file and options as the refused run: the mode is the one thing that changed.
    AgentProcess agent(Args({"--listen", "127.0.0.2:0", "--token-file", token.string()}));
    ASSERT_TRUE(agent.Listening()) << agent.Err();
    auto c = agent.Client();
    // No header, a wrong token, the right one with a character too many, and the right one without
    // the word Bearer. The third would pass if the start of the token were enough.
    for (const httplib::Headers& h :
         {httplib::Headers{}, httplib::Headers{{"Authorization", "Bearer wrong"}},
          httplib::Headers{{"Authorization", "Bearer " + secret + "x"}},
          httplib::Headers{{"Authorization", secret}}}) {
        auto r = c.Get("/api/v1/displays", h);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 401);
        EXPECT_EQ(Body(r)["error"], "unauthorized");
    }
    auto ok = c.Get("/api/v1/displays", {{"Authorization", "Bearer " + secret}});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    // Asked without a header: the health check stays open when the API does not.
    EXPECT_EQ(c.Get("/healthz")->status, 200);
}

TEST(AgentCommandLine, RefusesBadSettingsWithTheReason) {
    TempDir dir;
    const auto toml = dir.Path() / "agent.toml";
    // The unknown key is on the fifth line of this text, which is where the ":5:" in the expected
    // message comes from.
    WriteFile(
        toml,
        "listen = \"127.0.0.1:0\"\n[[display]]\nid = \"route\"\nport = \"com3\"\nbaud = 9600\n",
        0644);
    const auto state = (dir.Path() / "state").string();
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // `says` is a piece of the message that points to the cause: the option, the port's name, the
    // file with its line, or the word for a token.
    const std::vector<Case> cases{
        {{"--bogus"}, "--bogus"},
        {{"--refresh", "soon"}, "--refresh"},
        {{"--display", "route"}, "--display"},
        {{"--display", "route=tty3"}, "tty3"},
        {{"--listen", "localhost:8421"}, "--listen"},
        {{"--config", toml.string()}, "agent.toml:5: clé inconnue « baud »"},
        {{"--config", (dir.Path() / "absent.toml").string()}, "absent.toml"},
        // Any address but 127.0.0.1 wants a token; refused before it listens.
        {{"--listen", "127.0.0.2:0"}, "jeton"},
    };
    for (const Case& k : cases) {
        // The state folder is a temporary one in each case, so a setting wrongly accepted would
        // not touch the machine's own state.
        std::vector<std::string> args{"--state-dir", state};
        args.insert(args.end(), k.args.begin(), k.args.end());
        const ToolRun r = RunTool(TOTEM_AGENT, args);
        // RunTool comes back when the program has ended, so each setting has to be refused before
        // the agent serves. Status 2 sets this apart from the 1 of a failure at work.
        EXPECT_EQ(r.status, 2) << k.says << ": " << r.err;
        EXPECT_NE(r.err.find(k.says), std::string::npos) << r.err;
    }
    // Neither --help nor --version is given a display or a state folder: both must answer on
    // standard output and end with 0.
    const ToolRun help = RunTool(TOTEM_AGENT, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--display ID=PORT"), std::string::npos);
    const ToolRun version = RunTool(TOTEM_AGENT, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("totem-agent ", 0), 0u);
}

}  // namespace
}  // namespace totem::testing
