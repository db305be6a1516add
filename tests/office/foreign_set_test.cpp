// A desired set that head office did not publish (the far-future version of
// a PC whose clock is years ahead, sent with the head-office account) against
// a valideur's approval, with a real agent on the broker: the approved set is
// what stays on the broker and on the sign, even for a station reinstalled
// afresh; the foreign set is in the trail, on the board and at the webhook,
// and head office never sends it.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "journal/journal.h"
#include "office/store.h"
#include "receiver.h"
#include "tests/fleet/station_fixture.h"
#include "tests/office/office_process.h"
#include "wire/messages.h"
#include "wire/topics.h"

namespace totem::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kStale =
    R"({"version":"20301231T000000.000Z-0badc10c","prices":{"sp98":"1,700"}})";
constexpr const char* kStaleVersion = "20301231T000000.000Z-0badc10c";

json Board(WebClient& web) { return json::parse(web.Get("/api/v1/board").body, nullptr, false); }

json Display(WebClient& web) {
    json b = Board(web);
    if (!b.is_object() || b["lines"].size() != 1 || b["lines"][0]["displays"].empty()) return {};
    return b["lines"][0]["displays"][0];
}

std::size_t Count(const std::vector<std::string>& items, const std::string& item) {
    return static_cast<std::size_t>(std::count(items.begin(), items.end(), item));
}

// "firing ConsigneEtrangere st-01"... in the order the webhook got them.
std::vector<std::string> Alerts(Receiver& receiver) {
    std::vector<std::string> out;
    for (const auto& g : receiver.Received()) {
        const auto body = json::parse(g.body, nullptr, false);
        if (!body.is_object()) continue;
        for (const auto& a : body["alerts"])
            out.push_back(a["status"].get<std::string>() + " " + a["alertname"].get<std::string>() +
                          " " + a["station"].get<std::string>());
    }
    return out;
}

std::vector<office::AuditEntry> Trail(const OfficeProcess& office) {
    auto store =
        office::Store::Open(office.StateDir() + "/office.sqlite", office::Store::Mode::Read);
    if (!store) return {};
    return (*store)->Audit(std::nullopt, 1000).value_or(std::vector<office::AuditEntry>{});
}

std::size_t Rows(const OfficeProcess& office, const std::string& action,
                 const std::string& version) {
    std::size_t n = 0;
    for (const auto& e : Trail(office)) n += e.action == action && e.version == version;
    return n;
}

TEST(ForeignSet, NeverOutranksAnApprovedOne) {
    Broker broker({"st-01"});
    AgentStation station(broker, "st-01");
    Receiver receiver({200});
    TempDir dir;
    const std::string secret = (dir.Path() / "webhook.secret").string();
    WriteFile(secret, std::string(Receiver::kSecret) + "\n", 0600);
    OfficeProcess office(broker,
                         {{"paul", office::Role::Auteur}, {"claire", office::Role::Valideur}},
                         "republish_after = \"1s\"\nwebhook_url = \"" + receiver.Url() +
                             "\"\nwebhook_secret_file = \"" + secret + "\"\n");
    WebClient paul(office.Port()), claire(office.Port());
    ASSERT_EQ(paul.LogIn("paul").status, 200);
    ASSERT_EQ(claire.LogIn("claire").status, 200);
    RecordingClient watcher(broker.Settings(kHeadOffice), "watcher", {wire::kAllDesiredFilter});
    RecordingClient pc(broker.Settings(kHeadOffice), "pc-en-avance", {});
    ASSERT_TRUE(watcher.WaitConnected() && pc.WaitConnected());
    ASSERT_TRUE(WaitUntil([&] { return Board(paul)["counts"]["no_desired"] == 1; }, 60s))
        << Board(paul).dump() << ReadFile(office.Log());
    const std::string topic = wire::DesiredTopic("st-01", "totem");
    auto shows = [&](const std::string& sp98) {
        const auto accepted = station.Display().Accepted();
        return !accepted.empty() && accepted.back() == "8" + sp98;
    };

    // The stale set reaches the sign (nothing stops it there), and head
    // office reports it: on the board, at the webhook.
    pc.Client().Publish(topic, kStale, true);
    ASSERT_TRUE(pc.Client().WaitAcknowledged(5s));
    ASSERT_TRUE(WaitUntil([&] { return shows("1,700"); }, 30s)) << ReadFile(station.Log());
    ASSERT_TRUE(WaitUntil(
        [&] {
            json d = Display(paul);
            return d.is_object() && d["foreign"].is_object() &&
                   d["foreign"]["version"] == kStaleVersion;
        },
        30s))
        << Board(paul).dump();
    EXPECT_EQ(Display(paul)["foreign"]["prices"]["sp98"], "1,700");
    EXPECT_TRUE(Display(paul)["wanted"].is_null());
    ASSERT_TRUE(
        WaitUntil([&] { return Count(Alerts(receiver), "firing ConsigneEtrangere st-01"); }, 30s))
        << ReadFile(office.Log());

    // A valideur approves 1,444: it reaches the sign and stays what head
    // office wants.
    const auto p = paul.Post("/api/v1/proposals", {{"targets", "st-01"}, {"sp98", "1,444"}});
    ASSERT_EQ(p.status, 201) << p.body;
    const int id = json::parse(p.body)["id"];
    const auto a = claire.Post("/api/v1/proposals/" + std::to_string(id) + "/approve", {});
    ASSERT_EQ(a.status, 200) << a.body;
    const std::string version = json::parse(a.body)["version"];
    EXPECT_EQ(version.rfind("s000000000001-", 0), 0u) << version;
    ASSERT_TRUE(WaitUntil([&] { return shows("1,444"); }, 30s)) << ReadFile(station.Log());
    ASSERT_TRUE(WaitUntil(
        [&] {
            json d = Display(paul);
            return d.is_object() && d["state"] == "in_step" && d["wanted"]["version"] == version;
        },
        30s))
        << Board(paul).dump();

    // The stale set once more: reported again, and head office's own set put
    // back at once, with its audit row; the sign keeps 1,444.
    pc.Client().Publish(topic, kStale, true);
    ASSERT_TRUE(pc.Client().WaitAcknowledged(5s));
    ASSERT_TRUE(WaitUntil(
        [&] {
            return Rows(office, "foreign", kStaleVersion) == 2 &&
                   Rows(office, "republication", version) >= 1;
        },
        30s))
        << ReadFile(office.Log());
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto on = watcher.PayloadsOn(topic);
            return !on.empty() && wire::ParseDesired(on.back())->version == version;
        },
        30s));
    // Once the broker holds head office's set and the sign shows it, the
    // mark goes and the alert ends.
    ASSERT_TRUE(WaitUntil(
        [&] {
            json d = Display(paul);
            return d.is_object() && d["foreign"].is_null() && d["state"] == "in_step";
        },
        30s))
        << Board(paul).dump();
    ASSERT_TRUE(
        WaitUntil([&] { return Count(Alerts(receiver), "resolved ConsigneEtrangere st-01"); }, 30s))
        << ReadFile(office.Log());
    EXPECT_TRUE(shows("1,444"));
    EXPECT_EQ(Display(paul)["wanted"]["prices"]["sp98"], "1,444");

    // The broker holds the approved set: a station reinstalled with a fresh
    // journal shows 1,444.
    ASSERT_EQ(station.Stop(), 0);
    std::filesystem::remove_all(broker.Dir() + "/st-01/" + journal::kJournalFile);
    const auto before = station.Display().Accepted().size();
    station.Start();
    ASSERT_TRUE(WaitUntil(
        [&] { return station.Display().Accepted().size() > before && shows("1,444"); }, 30s))
        << ReadFile(station.Log());

    // Every publication of head office's has its row; none of its messages
    // carried the stale set: the only two on the broker are the PC's.
    ASSERT_EQ(office.Stop(), 0);
    EXPECT_EQ(Rows(office, "publication", version), 1u);
    for (const auto& e : Trail(office)) {
        if (e.action == "foreign") {
            EXPECT_EQ(e.prices->at(0), "1,700");
        }
        if (e.action == "publication" || e.action == "republication") {
            EXPECT_EQ(e.version, version);
            EXPECT_EQ(e.prices->at(0), "1,444");
        }
    }
    EXPECT_EQ(Count(watcher.PayloadsOn(topic), kStale), 2u);
}

}  // namespace
}  // namespace totem::testing
