// Head office's API against a real totem-office, a real broker and stations
// that speak on it: the login and what slows it, the session cookie, the
// CSRF token on every form, and who may propose, approve and publish.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "office/login_throttle.h"
#include "office/store.h"
#include "tests/office/office_process.h"
#include "wire/messages.h"
#include "wire/topics.h"

namespace totem::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using office::Role;

json Json(const WebClient::Answer& a) { return json::parse(a.body, nullptr, false); }

// A station that has said what its sign shows.
void Reports(RecordingClient& station, const std::string& name, const PriceTexts& shown,
             const std::string& stationName = {},
             const std::vector<wire::MarketReported>& market = {}) {
    wire::Reported r;
    r.state = wire::SetState::None;
    r.shown = shown;
    r.stationName = stationName;
    r.market = market;
    station.Client().Publish(wire::StatusTopic(name), "online", true);
    station.Client().Publish(wire::ReportedTopic(name, "totem"), wire::ReportedJson(r), true);
    EXPECT_TRUE(station.Client().WaitAcknowledged(5s));
}

class OfficeWeb : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(st1.WaitConnected() && st2.WaitConnected());
        Reports(st1, "st-1", {"1,859", "", "", "1,659", "", ""});
        Reports(st2, "st-2", {"1,869", "", "", "1,669", "", ""});
        // The office knows both stations once its board lists them.
        WebClient paul(office.Port());
        ASSERT_EQ(paul.LogIn("paul").status, 200);
        ASSERT_TRUE(WaitUntil([&] {
            return Json(paul.Get("/api/v1/board")).value("total", 0) == 2;
        })) << ReadFile(office.Log());
    }

    Broker broker{{"st-1", "st-2"}};
    RecordingClient st1{broker.Settings("st-1"), "st-1", {}};
    RecordingClient st2{broker.Settings("st-2"), "st-2", {}};
    OfficeProcess office{broker,
                         {{"lea", Role::Lecture},
                          {"paul", Role::Auteur},
                          {"claire", Role::Valideur},
                          {"marc", Role::Valideur},
                          {"ana", Role::Admin}}};
};

TEST_F(OfficeWeb, LogsInWithASessionCookieAndSlowsDownGuesses) {
    WebClient web(office.Port());
    // Nothing without a session.
    EXPECT_EQ(web.Get("/api/v1/board").status, 401);
    const auto anonymous = web.Get("/api/v1/session");
    EXPECT_EQ(anonymous.status, 200);
    EXPECT_TRUE(Json(anonymous)["user"].is_null());
    const std::string before = web.Cookie();

    // A login form without the session's token is refused before any check.
    EXPECT_EQ(
        web.Post("/api/v1/login", {{"user", "paul"}, {"password", PasswordOf("paul")}}, "").status,
        403);

    const auto ok = web.Post("/api/v1/login", {{"user", "paul"}, {"password", PasswordOf("paul")}});
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(Json(ok)["role"], "auteur");
    EXPECT_NE(ok.setCookie.find("HttpOnly"), std::string::npos) << ok.setCookie;
    EXPECT_NE(ok.setCookie.find("SameSite=Strict"), std::string::npos);
    EXPECT_EQ(ok.setCookie.find("Secure"), std::string::npos);  // plain HTTP on loopback
    // A new session: the id planted before the login is worth nothing.
    EXPECT_NE(web.Cookie(), before);
    WebClient planted(office.Port());
    planted.SetCookie(before);
    EXPECT_EQ(planted.Get("/api/v1/board").status, 401);
    EXPECT_EQ(web.Get("/api/v1/board").status, 200);

    // Wrong passwords: each answered after a second, then refused outright.
    WebClient guesser(office.Port());
    guesser.Get("/api/v1/session");
    for (int i = 1; i <= 5; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto bad = guesser.Post("/api/v1/login", {{"user", "claire"}, {"password", "x"}});
        EXPECT_EQ(bad.status, 401) << i;
        EXPECT_GE(std::chrono::steady_clock::now() - t0, 900ms) << i;
    }
    const auto locked =
        guesser.Post("/api/v1/login", {{"user", "claire"}, {"password", PasswordOf("claire")}});
    EXPECT_EQ(locked.status, 429);
    EXPECT_FALSE(locked.retryAfter.empty());
    const std::string log = ReadFile(office.Log());
    EXPECT_NE(log.find("échec de connexion pour « claire » depuis 127.0.0.1 (5e échec)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("trop d'échecs"), std::string::npos);
    EXPECT_EQ(log.find(PasswordOf("claire")), std::string::npos);

    // Logged out: the cookie is dropped and the session with it.
    const std::string session = web.Cookie();
    EXPECT_EQ(web.Post("/api/v1/logout", {}).status, 200);
    WebClient replay(office.Port());
    replay.SetCookie(session);
    EXPECT_EQ(replay.Get("/api/v1/board").status, 401);
}

// Tries sent all at once get the checks of tries sent one by one, and the
// rest are refused without a look at the password.
TEST_F(OfficeWeb, ABurstOfGuessesGetsNoMoreChecksThanTriesOneByOne) {
    constexpr int kBurst = 40;
    std::vector<std::unique_ptr<WebClient>> guessers;
    for (int i = 0; i < kBurst; ++i) {
        guessers.push_back(std::make_unique<WebClient>(office.Port()));
        ASSERT_EQ(guessers.back()->Get("/api/v1/session").status, 200);
    }
    std::vector<int> statuses(kBurst);
    std::vector<std::thread> threads;
    for (int i = 0; i < kBurst; ++i)
        threads.emplace_back([&, i] {
            statuses[i] =
                guessers[i]->Post("/api/v1/login", {{"user", "claire"}, {"password", "x"}}).status;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 401), office::kFreeFailures);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429), kBurst - office::kFreeFailures);
    const std::string log = ReadFile(office.Log());
    std::size_t checked = 0;
    for (auto at = log.find("échec de connexion pour « claire »"); at != std::string::npos;
         at = log.find("échec de connexion pour « claire »", at + 1))
        ++checked;
    EXPECT_EQ(checked, static_cast<std::size_t>(office::kFreeFailures)) << log;
}

// Visitors without a password get no session: however many, the users
// logged in stay logged in.
TEST_F(OfficeWeb, VisitorsWithoutAPasswordPushNoUserOut) {
    WebClient paul(office.Port());
    ASSERT_EQ(paul.LogIn("paul").status, 200);
    const auto visit = WebClient(office.Port()).Get("/api/v1/session");
    EXPECT_EQ(visit.setCookie.rfind("totem_office_login=", 0), 0u) << visit.setCookie;
    // More visitors than the sessions head office keeps.
    constexpr int kThreads = 4, kEach = 2'600;
    std::vector<std::thread> visitors;
    std::atomic<int> answered{0};
    for (int t = 0; t < kThreads; ++t)
        visitors.emplace_back([&] {
            WebClient visitor(office.Port());
            visitor.KeepAlive();
            for (int i = 0; i < kEach; ++i) {
                visitor.SetCookie("");  // a new visitor each time
                answered += visitor.Get("/api/v1/session").status == 200;
            }
        });
    for (auto& t : visitors) t.join();
    EXPECT_EQ(answered.load(), kThreads * kEach);
    EXPECT_EQ(paul.Get("/api/v1/board").status, 200);
}

// A name of another site's own made to point at head office (DNS
// rebinding): whatever the route, nothing is answered to it.
TEST_F(OfficeWeb, AnswersOnlyRequestsThatNameIt) {
    WebClient paul(office.Port());
    ASSERT_EQ(paul.LogIn("paul").status, 200);
    const std::string evil = "evil.example:" + std::to_string(office.Port());
    const std::string form =
        "user=paul&password=" + httplib::detail::encode_query_param(PasswordOf("paul")) +
        "&csrf=" + paul.Csrf();
    struct Case {
        const char* method;
        const char* path;
        std::string host, origin;
        int status;
    };
    const std::string own = "127.0.0.1:" + std::to_string(office.Port());
    const Case cases[] = {
        {"GET", "/", evil, "", 403},
        {"GET", "/healthz", evil, "", 403},
        {"GET", "/metrics", evil, "http://" + evil, 403},
        {"GET", "/api/v1/session", evil, "http://" + evil, 403},
        {"GET", "/api/v1/board", evil, "http://" + evil, 403},
        {"POST", "/api/v1/login", evil, "http://" + evil, 403},
        {"POST", "/api/v1/proposals", evil, "", 403},
        {"POST", "/api/v1/login", own, "http://" + evil, 403},
        // Its own address, from its own page or a program.
        {"GET", "/metrics", own, "", 200},
        {"GET", "/api/v1/board", own, "http://" + own, 200},
        {"GET", "/healthz", "localhost:" + std::to_string(office.Port()), "", 200},
    };
    httplib::Client raw("127.0.0.1", office.Port());
    for (const auto& c : cases) {
        httplib::Headers h{{"Host", c.host}, {"Cookie", paul.Cookie()}};
        if (!c.origin.empty()) h.emplace("Origin", c.origin);
        const auto r = std::string(c.method) == "GET"
                           ? raw.Get(c.path, h)
                           : raw.Post(c.path, h, form, "application/x-www-form-urlencoded");
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, c.status)
            << c.method << " " << c.path << " " << c.host << " " << c.origin << "\n"
            << r->body;
    }
}

TEST_F(OfficeWeb, OnlyASecondPersonPublishesAndEveryFormNeedsItsToken) {
    RecordingClient watcher(broker.Settings(kHeadOffice), "watcher", {wire::kAllDesiredFilter});
    ASSERT_TRUE(watcher.WaitConnected());
    WebClient lea(office.Port()), paul(office.Port()), claire(office.Port());
    ASSERT_EQ(lea.LogIn("lea").status, 200);
    ASSERT_EQ(paul.LogIn("paul").status, 200);
    ASSERT_EQ(claire.LogIn("claire").status, 200);
    const std::map<std::string, std::string> set{{"targets", "st-1 st-2"}, {"sp98", "1,899"}};

    // A lecture user cannot propose.
    EXPECT_EQ(lea.Post("/api/v1/proposals", set).status, 403);
    // A form without its token, or with another session's, is refused.
    EXPECT_EQ(paul.Post("/api/v1/proposals", set, "").status, 403);
    EXPECT_EQ(paul.Post("/api/v1/proposals", set, claire.Csrf()).status, 403);
    // ...and so is one sent from another site's page.
    EXPECT_EQ(paul.Post("/api/v1/proposals", set, std::nullopt, "http://ailleurs.example").status,
              403);

    // What it would do, before anything is kept.
    const auto look = Json(paul.Post("/api/v1/impact", set));
    EXPECT_EQ(look["signs_changing"], 2);
    EXPECT_EQ(look["products"][0]["product"], "sp98");
    EXPECT_NEAR(look["products"][0]["min_percent"].get<double>(), 100.0 * 30 / 1869, 1e-9);
    EXPECT_NEAR(look["products"][0]["max_percent"].get<double>(), 100.0 * 40 / 1859, 1e-9);
    EXPECT_TRUE(look["needs_approval"]);

    const auto proposed = paul.Post("/api/v1/proposals", set);
    ASSERT_EQ(proposed.status, 201) << proposed.body;
    const int id = Json(proposed)["id"];
    EXPECT_EQ(Json(proposed)["state"], "pending");
    const std::string act = "/api/v1/proposals/" + std::to_string(id) + "/";
    // The author alone cannot publish it, nor approve it.
    EXPECT_EQ(Json(paul.Post(act + "publish", {}))["error"], "needs_approval");
    EXPECT_EQ(paul.Post(act + "approve", {}).status, 403);
    // A valideur's own proposal waits for another valideur.
    const auto own = claire.Post("/api/v1/proposals", set);
    ASSERT_EQ(own.status, 201);
    const auto ownApproval = claire.Post(
        "/api/v1/proposals/" + std::to_string(Json(own)["id"].get<int>()) + "/approve", {});
    EXPECT_EQ(Json(ownApproval)["error"], "own_proposal");
    // Nothing has gone to the broker so far.
    EXPECT_TRUE(watcher.Messages().empty());

    const auto approved = claire.Post(act + "approve", {{"reason", "vu"}});
    ASSERT_EQ(approved.status, 200) << approved.body;
    EXPECT_EQ(Json(approved)["state"], "published");
    const std::string version = Json(approved)["version"];
    for (const char* station : {"st-1", "st-2"}) {
        const std::string topic = wire::DesiredTopic(station, "totem");
        ASSERT_TRUE(WaitUntil([&] { return !watcher.PayloadsOn(topic).empty(); })) << station;
        const auto d = wire::ParseDesired(watcher.PayloadsOn(topic).back());
        ASSERT_TRUE(d.has_value());
        const auto* desired = &*d;
        EXPECT_EQ(desired->version, version);
        // The boxes left empty are left out: each sign keeps its own price.
        EXPECT_EQ(desired->prices, (wire::NamedPrices{"1,899", {}, {}, {}, {}, {}}));
    }
    // Once published, it is closed.
    EXPECT_EQ(Json(claire.Post(act + "reject", {}))["error"], "not_open");

    // The trail holds each step with its user and the exact prices, also
    // as CSV; it is read, never changed.
    const auto csv = lea.Get("/api/v1/audit.csv");
    ASSERT_EQ(csv.status, 200);
    for (const std::string& row :
         {",paul,proposal," + std::to_string(id) + ",,totem,,\"1,899\",",
          ",claire,approval," + std::to_string(id) + ",,totem,,\"1,899\",",
          ",claire,publication," + std::to_string(id) + ",,totem," + version + ",\"1,899\","})
        EXPECT_NE(csv.body.find(row), std::string::npos) << row << "\n" << csv.body;
}

// A journal replaced (place 20 → 5) stays marked until an admin takes it
// as it now is; what it says next is checked from there.
TEST_F(OfficeWeb, AnAdminAcceptsAJournalAfterLookingAndTheMarkGoes) {
    WebClient ana(office.Port()), paul(office.Port());
    ASSERT_EQ(ana.LogIn("ana").status, 200);
    ASSERT_EQ(paul.LogIn("paul").status, 200);
    auto journal = [&](std::int64_t place, char hash) {
        wire::Reported r;
        r.state = wire::SetState::None;
        r.journal = wire::JournalReported{std::string(64, hash), place, std::string(64, 'k'), true};
        st1.Client().Publish(wire::ReportedTopic("st-1", "totem"), wire::ReportedJson(r), true);
        EXPECT_TRUE(st1.Client().WaitAcknowledged(5s));
    };
    auto mark = [&] { return Json(paul.Get("/api/v1/stations/st-1"))["journal"]; };
    EXPECT_EQ(ana.Post("/api/v1/stations/st-1/journal", {}).status, 409);  // nothing to accept
    journal(20, 'a');
    journal(5, 'b');
    ASSERT_TRUE(WaitUntil([&] { return mark() == "journal remplacé"; })) << ReadFile(office.Log());
    EXPECT_EQ(paul.Post("/api/v1/stations/st-1/journal", {}).status, 403);
    EXPECT_EQ(ana.Post("/api/v1/stations/st-1/journal", {}).status, 200);
    EXPECT_TRUE(mark().is_null());
    journal(6, 'c');
    journal(6, 'd');  // another hash at a known place
    ASSERT_TRUE(WaitUntil([&] { return mark() == "journal altéré"; })) << ReadFile(office.Log());
    const auto audit = Json(paul.Get("/api/v1/audit?par=50"));
    bool accepted = false;
    for (const auto& e : audit["entries"])
        accepted = accepted || (e["user"] == "ana" && e["action"] == "journal");
    EXPECT_TRUE(accepted) << audit.dump();
}

TEST_F(OfficeWeb, AdminsSetGroupsThatProposalsAimAt) {
    WebClient ana(office.Port()), paul(office.Port());
    ASSERT_EQ(ana.LogIn("ana").status, 200);
    ASSERT_EQ(paul.LogIn("paul").status, 200);
    // Only an admin sets a group.
    EXPECT_EQ(paul.Post("/api/v1/stations/st-2/group", {{"group", "nord"}}).status, 403);
    EXPECT_EQ(ana.Post("/api/v1/stations/st-2/group", {{"group", "nord"}}).status, 200);
    EXPECT_EQ(ana.Post("/api/v1/stations/st-2/group", {{"group", "a/b"}}).status, 422);
    // A station the board does not know gets no group, and no line of its own.
    const auto unknown = ana.Post("/api/v1/stations/st-9/group", {{"group", "nord"}});
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(Json(unknown)["message"], "station inconnue : « st-9 »");
    EXPECT_EQ(Json(paul.Get("/api/v1/board"))["total"], 2);
    const auto board = Json(paul.Get("/api/v1/board?groupe=nord"));
    ASSERT_EQ(board["lines"].size(), 1u);
    EXPECT_EQ(board["lines"][0]["station"], "st-2");
    const auto p =
        Json(paul.Post("/api/v1/proposals", {{"targets", "groupe:nord"}, {"go", "1,699"}}));
    EXPECT_EQ(p["stations"], json::array({"st-2"}));
    EXPECT_EQ(Json(paul.Post("/api/v1/proposals",
                             {{"targets", "groupe:sud"}, {"go", "1,699"}}))["message"],
              "pas de groupe « sud »");
}

// The name a station's settings give it, beside its id on the board and its
// page, and found by the board's search; a station that gives none (an
// earlier release) has none.
TEST_F(OfficeWeb, TheBoardShowsTheNameAStationGivesItself) {
    WebClient paul(office.Port());
    ASSERT_EQ(paul.LogIn("paul").status, 200);
    const std::string name = "Relais des Tilleuls – Saint-Étienne";
    Reports(st1, "st-1", {"1,859", "", "", "1,659", "", ""}, name);
    const auto lineOf = [&](const std::string& station) {
        const json board = Json(paul.Get("/api/v1/board"));
        for (const json& l : board["lines"])
            if (l["station"] == station) return l;
        return json::object();
    };
    ASSERT_TRUE(WaitUntil([&] { return lineOf("st-1")["name"] == name; })) << lineOf("st-1");
    EXPECT_TRUE(lineOf("st-2")["name"].is_null()) << lineOf("st-2");
    const auto found = Json(paul.Get("/api/v1/board?q=tilleuls"));
    ASSERT_EQ(found["lines"].size(), 1u) << found;
    EXPECT_EQ(found["lines"][0]["station"], "st-1");
    EXPECT_EQ(Json(paul.Get("/api/v1/stations/st-1"))["name"], name);
    // Its next report without a name: the name goes.
    Reports(st1, "st-1", {"1,859", "", "", "1,659", "", ""});
    EXPECT_TRUE(WaitUntil([&] { return lineOf("st-1")["name"].is_null(); })) << lineOf("st-1");
}

// Each station's largest gap to the local median: on its line, filtered and
// sorted by, and alerted beyond the settings' share (5 % by default).
TEST_F(OfficeWeb, TheBoardShowsHowFarEachStationIsFromTheLocalMedian) {
    WebClient paul(office.Port());
    ASSERT_EQ(paul.LogIn("paul").status, 200);
    Reports(st1, "st-1", {"1,859", "", "", "1,659", "", ""}, {}, {{0, 1849, 10}, {3, 1559, 100}});
    Reports(st2, "st-2", {"1,869", "", "", "1,669", "", ""}, {}, {{3, 1649, 20}});
    const auto lineOf = [&](const json& board, const std::string& station) {
        for (const json& l : board["lines"])
            if (l["station"] == station) return l;
        return json::object();
    };
    json board;
    ASSERT_TRUE(WaitUntil([&] {
        board = Json(paul.Get("/api/v1/board"));
        return lineOf(board, "st-2")["market_gap"].is_object() && !board["alerts"]["items"].empty();
    })) << board;
    const json gap = lineOf(board, "st-1")["market_gap"];
    EXPECT_EQ(gap["product"], "go") << gap;
    EXPECT_DOUBLE_EQ(gap["gap"].get<double>(), 0.1);
    EXPECT_DOUBLE_EQ(gap["median"].get<double>(), 1.559);
    EXPECT_NEAR(gap["percent"].get<double>(), 6.414, 0.001);
    EXPECT_TRUE(gap["far"].get<bool>());
    EXPECT_FALSE(lineOf(board, "st-2")["market_gap"]["far"].get<bool>());
    ASSERT_EQ(board["alerts"]["items"].size(), 1u) << board;
    EXPECT_EQ(board["alerts"]["items"][0]["alertname"], "EcartMoyenneLocale");
    EXPECT_EQ(board["alerts"]["items"][0]["summary"],
              "st-1 : écart à la moyenne locale, GO +6,4\u00a0%");

    const json far = Json(paul.Get("/api/v1/board?loin=1"));
    ASSERT_EQ(far["lines"].size(), 1u) << far;
    EXPECT_EQ(far["lines"][0]["station"], "st-1");
    // By need of attention st-1 and st-2 tie until their names; by gap too,
    // so st-2 goes first once its gap is the larger.
    Reports(st2, "st-2", {"1,869", "", "", "1,669", "", ""}, {}, {{3, 1549, -120}});
    ASSERT_TRUE(WaitUntil([&] {
        board = Json(paul.Get("/api/v1/board?tri=ecart_local"));
        return board["lines"].size() == 2 && board["lines"][0]["station"] == "st-2";
    })) << board;
    EXPECT_EQ(Json(paul.Get("/api/v1/board"))["lines"][0]["station"], "st-1");
    for (const char* bad : {"/api/v1/board?loin=oui", "/api/v1/board?tri=prix"})
        EXPECT_EQ(paul.Get(bad).status, 400) << bad;
    const std::string series =
        R"(totem_office_alert{alertname="EcartMoyenneLocale",station="st-1")";
    EXPECT_NE(paul.Get("/metrics").body.find(series), std::string::npos);
    // Back within 5 %: the alert ends.
    Reports(st1, "st-1", {"1,859", "", "", "1,659", "", ""}, {}, {{3, 1619, 40}});
    EXPECT_TRUE(WaitUntil([&] {
        return paul.Get("/metrics").body.find(series) == std::string::npos;
    })) << paul.Get("/metrics").body;
}

// totem-fleet through the office: push proposes, approve and reject decide,
// each with the rights of the user its settings name.
TEST_F(OfficeWeb, TotemFleetProposesAndDecidesThroughTheOffice) {
    auto settings = [&](const std::string& user) {
        const std::string password = office.Dir() + "/" + user + ".password";
        WriteFile(password, PasswordOf(user) + "\n", 0600);
        const std::string path = office.Dir() + "/fleet-" + user + ".toml";
        WriteFile(path,
                  "[office]\nurl = \"http://127.0.0.1:" + std::to_string(office.Port()) +
                      "\"\nuser = \"" + user + "\"\npassword_file = \"" + password + "\"\n",
                  0644);
        return path;
    };
    const std::string paul = settings("paul"), claire = settings("claire");
    std::string out, err;
    ASSERT_EQ(
        RunProgram({TOTEM_FLEET, "--config", paul, "push", "--station", "st-1", "--sp98", "1,899"},
                   &out, &err),
        0)
        << err;
    EXPECT_NE(out.find("proposition 1 : en attente"), std::string::npos) << out;
    EXPECT_EQ(RunProgram({TOTEM_FLEET, "--config", claire, "proposals"}, &out, &err), 0) << err;
    EXPECT_NE(TableRow(out, "1"), "(absent)") << out;
    // The author cannot approve it, and the refusal is the office's.
    EXPECT_EQ(RunProgram({TOTEM_FLEET, "--config", paul, "approve", "--proposal", "1"}, &out, &err),
              2);
    EXPECT_NE(err.find("votre rôle ne le permet pas"), std::string::npos) << err;
    ASSERT_EQ(
        RunProgram({TOTEM_FLEET, "--config", claire, "approve", "--proposal", "1"}, &out, &err), 0)
        << err;
    EXPECT_NE(out.find("proposition 1 : publiée"), std::string::npos) << out;
    // A password sent in the clear to another machine is refused.
    const std::string far = office.Dir() + "/fleet-far.toml";
    WriteFile(far,
              "[office]\nurl = \"http://siege.exemple.fr:8431\"\nuser = \"paul\"\n"
              "password_file = \"/dev/null\"\n",
              0644);
    EXPECT_EQ(RunProgram({TOTEM_FLEET, "--config", far, "proposals"}, &out, &err), 2);
    EXPECT_NE(err.find("en clair"), std::string::npos) << err;
}

// A certificate of its own, made for `san` ("IP:127.0.0.1").
bool MakeCertificate(const std::string& cert, const std::string& key, const std::string& san) {
    return RunProgram({OPENSSL, "req", "-x509", "-newkey", "ec", "-pkeyopt",
                       "ec_paramgen_curve:P-256", "-nodes", "-days", "2", "-subj", "/CN=totem",
                       "-addext", "subjectAltName=" + san, "-keyout", key, "-out", cert}) == 0;
}

// Over TLS the cookie goes only over TLS, and plain HTTP gets nothing.
TEST(OfficeWebTls, SendsItsCookieOnlyOverTls) {
    Broker broker({});
    TempDir dir;
    const std::string cert = dir.Path().string() + "/office.crt",
                      key = dir.Path().string() + "/office.key";
    ASSERT_TRUE(MakeCertificate(cert, key, "IP:127.0.0.1"));
    OfficeProcess office(broker, {{"paul", Role::Auteur}},
                         "tls_cert_file = \"" + cert + "\"\ntls_key_file = \"" + key +
                             "\"\nhost_names = [\"siege.exemple.fr\"]\n");
    ASSERT_NE(office.Port(), 0) << ReadFile(office.Log());
    // Told to come back over TLS only; reached by its name, not another's.
    httplib::SSLClient raw("127.0.0.1", office.Port());
    raw.enable_server_certificate_verification(false);
    for (const auto& [host, status] :
         {std::pair{"siege.exemple.fr:" + std::to_string(office.Port()), 200},
          std::pair{"evil.example:" + std::to_string(office.Port()), 403}}) {
        const auto health = raw.Get("/healthz", {{"Host", host}});
        ASSERT_TRUE(health) << host;
        EXPECT_EQ(health->status, status) << host;
        EXPECT_EQ(health->get_header_value("Strict-Transport-Security"), "max-age=63072000");
    }
    WebClient web("https://127.0.0.1:" + std::to_string(office.Port()), cert);
    const auto ok = web.LogIn("paul");
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_NE(ok.setCookie.find("; Secure"), std::string::npos) << ok.setCookie;
    EXPECT_EQ(web.Get("/api/v1/board").status, 200);
    WebClient plain(office.Port());
    EXPECT_EQ(plain.Get("/api/v1/session").status, 0);
}

// totem-fleet over TLS trusts the authority its settings name, and only a
// certificate made for the office's address.
TEST(OfficeWebTls, TotemFleetChecksTheOfficesCertificate) {
    Broker broker({});
    TempDir dir;
    const std::string d = dir.Path().string();
    ASSERT_TRUE(MakeCertificate(d + "/office.crt", d + "/office.key", "IP:127.0.0.1"));
    ASSERT_TRUE(MakeCertificate(d + "/other.crt", d + "/other.key", "DNS:autre.example"));
    OfficeProcess office(
        broker, {{"paul", Role::Auteur}},
        "tls_cert_file = \"" + d + "/office.crt\"\ntls_key_file = \"" + d + "/office.key\"\n");
    ASSERT_NE(office.Port(), 0) << ReadFile(office.Log());
    WriteFile(d + "/password", PasswordOf("paul") + "\n", 0600);
    struct Case {
        const char* name;
        std::string caLine;
        int exit;
    };
    const Case cases[] = {
        {"its own authority", "ca_file = \"" + d + "/office.crt\"\n", 0},
        {"another authority", "ca_file = \"" + d + "/other.crt\"\n", 3},
        {"the system's authorities", "", 3},
    };
    for (const auto& c : cases) {
        WriteFile(d + "/fleet.toml",
                  "[office]\nurl = \"https://127.0.0.1:" + std::to_string(office.Port()) +
                      "\"\nuser = \"paul\"\npassword_file = \"" + d + "/password\"\n" + c.caLine,
                  0600);
        std::string out, err;
        EXPECT_EQ(RunProgram({TOTEM_FLEET, "--config", d + "/fleet.toml", "proposals"}, &out, &err),
                  c.exit)
            << c.name << ": " << err;
        if (c.exit != 0) {
            EXPECT_NE(err.find("certificat non reconnu"), std::string::npos)
                << c.name << ": " << err;
        }
    }
}

}  // namespace
}  // namespace totem::testing
