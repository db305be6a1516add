// Beyond one broker: two regional brokers bridged to a central one, each
// run from the files of docs/mosquitto (the regional ones as the single
// broker is, plus their bridge; the central one plus the bridges'
// listener). Head office on the central broker, real agents on the regional
// ones: a push approved at head office reaches both regions, their reports
// come back, and a regional broker killed and started again loses nothing.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/fleet/station_fixture.h"
#include "tests/office/office_process.h"

namespace totem::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

void Replace(std::string& text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << "docs/mosquitto lacks: " << from;
    text.replace(at, from.size(), to);
}

std::string Doc(const char* name) {
    return ReadFile(std::string(TOTEM_SOURCE_DIR "/docs/mosquitto/") + name);
}

Broker::Extra Central() {
    return {[](const Broker& b) {
                std::string conf = Doc("pont-central.conf");
                Replace(conf, "listener 8885\n",
                        "listener " + std::to_string(b.SparePort()) + " 127.0.0.1\n");
                for (int i = 0; i < 4; ++i) Replace(conf, "/etc/mosquitto/totem/", b.Dir() + "/");
                return std::vector<std::pair<std::string, std::string>>{
                    {"totem-pont-central.conf", conf}};
            },
            Doc("acl-ponts")};
}

// The regional broker of `bridge` ("pont-nord"), bridged to `central` with
// a certificate its authority signed.
Broker::Extra Regional(const Broker& central, const std::string& bridge) {
    const auto [cert, key] = central.ClientCertificate(bridge);
    return {[&central, bridge, cert, key](const Broker&) {
                std::string conf = Doc("pont-regional.conf");
                Replace(conf, "connection pont-nord", "connection " + bridge);
                Replace(conf, "remote_clientid pont-nord", "remote_clientid " + bridge);
                Replace(conf, "address courtier-central.exemple.fr:8885",
                        "address 127.0.0.1:" + std::to_string(central.SparePort()));
                Replace(conf, "/etc/mosquitto/totem/pont-nord.crt", cert);
                Replace(conf, "/etc/mosquitto/totem/pont-nord.key", key);
                Replace(conf, "/etc/mosquitto/totem/ca.crt", central.CaFile());
                return std::vector<std::pair<std::string, std::string>>{{"totem-pont.conf", conf}};
            },
            {}};
}

json Board(WebClient& web) { return json::parse(web.Get("/api/v1/board").body, nullptr, false); }

// Every line of the board in step with `version` wanted on its sign.
bool AllShow(WebClient& web, const std::string& version, std::size_t stations) {
    const json b = Board(web);
    if (!b.is_object() || b["counts"]["in_step"] != stations) return false;
    for (const auto& line : b["lines"]) {
        const auto& d = line["displays"][0];
        if (d["wanted"].is_null() || d["wanted"]["version"] != version) return false;
    }
    return true;
}

// Paul proposes, Claire approves: the version published.
std::string Push(WebClient& paul, WebClient& claire, const std::string& sp98) {
    const auto p = paul.Post("/api/v1/proposals", {{"targets", "toutes"}, {"sp98", sp98}});
    EXPECT_EQ(p.status, 201) << p.body;
    const int id = json::parse(p.body, nullptr, false).value("id", 0);
    const auto a = claire.Post("/api/v1/proposals/" + std::to_string(id) + "/approve", {});
    EXPECT_EQ(a.status, 200) << a.body;
    return json::parse(a.body, nullptr, false).value("version", "");
}

bool Shows(AgentStation& s, const std::string& sp98) {
    const auto accepted = s.Display().Accepted();
    return !accepted.empty() && accepted.back() == "8" + sp98;
}

TEST(Regions, APushReachesEveryRegionAndARestartLosesNothing) {
    Broker central({}, Central());
    Broker nord({"st-n1", "st-n2"}, Regional(central, "pont-nord"));
    Broker sud({"st-s1"}, Regional(central, "pont-sud"));
    AgentStation n1(nord, "st-n1"), n2(nord, "st-n2"), s1(sud, "st-s1");
    OfficeProcess office(central,
                         {{"paul", office::Role::Auteur}, {"claire", office::Role::Valideur}});
    WebClient paul(office.Port()), claire(office.Port());
    ASSERT_EQ(paul.LogIn("paul").status, 200);
    ASSERT_EQ(claire.LogIn("claire").status, 200);
    // The stations' presence and reports came over the bridges.
    ASSERT_TRUE(WaitUntil([&] { return Board(paul)["counts"]["no_desired"] == 3; }, 60s))
        << Board(paul).dump() << central.Log() << nord.Log();

    const std::string first = Push(paul, claire, "1,899");
    ASSERT_TRUE(WaitUntil(
        [&] { return Shows(n1, "1,899") && Shows(n2, "1,899") && Shows(s1, "1,899"); }, 60s))
        << nord.Log() << sud.Log();
    ASSERT_TRUE(WaitUntil([&] { return AllShow(paul, first, 3); }, 60s)) << Board(paul).dump();

    // The north's broker goes down hard; a new set is published meanwhile.
    nord.Kill();
    const std::string second = Push(paul, claire, "1,909");
    ASSERT_TRUE(WaitUntil([&] { return Shows(s1, "1,909"); }, 60s)) << sud.Log();
    EXPECT_FALSE(Shows(n1, "1,909"));
    nord.Start();
    // Back: the north takes the set it missed, and says so to head office.
    ASSERT_TRUE(WaitUntil([&] { return Shows(n1, "1,909") && Shows(n2, "1,909"); }, 120s))
        << nord.Log();
    ASSERT_TRUE(WaitUntil([&] { return AllShow(paul, second, 3); }, 120s)) << Board(paul).dump();
    // Each display took each set once.
    for (AgentStation* s : {&n1, &n2, &s1}) {
        const auto accepted = s->Display().Accepted();
        EXPECT_EQ(std::count(accepted.begin(), accepted.end(), "81,899"), 1) << s->Name();
        EXPECT_EQ(std::count(accepted.begin(), accepted.end(), "81,909"), 1) << s->Name();
    }
}

}  // namespace
}  // namespace totem::testing
