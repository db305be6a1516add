// totem-office serve against a real broker (the documented configuration and
// access list) and a webhook receiver of the test's own: what the stations
// say reaches the store and its audit trail, and the alerts reach the
// webhook, signed, when they start and when they end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "office/store.h"
#include "receiver.h"
#include "tests/fleet/broker.h"
#include "wire/messages.h"
#include "wire/topics.h"

namespace totem::testing {
namespace {

using namespace std::chrono_literals;

// Alert names with their status, in the order the webhook got them.
std::vector<std::string> AlertsReceived(Receiver& receiver, bool* allSigned) {
    // Rebuilt from the first message at each call, so a "firing" entry stays in the list after its
    // "resolved" one has come. The flag is only ever turned off: one bad signature keeps it false
    // through later calls.
    std::vector<std::string> out;
    // Received hands out a copy made under the receiver's lock, so the loop is not disturbed by
    // messages arriving meanwhile.
    for (const auto& g : receiver.Received()) {
        *allSigned = *allSigned && g.signedOk;
        // With exceptions turned off, a body that is not JSON gives a discarded value, which the
        // next test skips; its signature has been counted already.
        const auto body = nlohmann::json::parse(g.body, nullptr, false);
        if (!body.is_object()) continue;
        for (const auto& a : body["alerts"])
            out.push_back(a["status"].get<std::string>() + " " + a["alertname"].get<std::string>() +
                          " " + a["station"].get<std::string>());
    }
    return out;
}

bool Has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// Settings for a head office on `broker` that tells `receiver`, with the
// alerts' delays short, and `more` keys of [office].
std::string WriteConfig(TempDir& dir, Broker& broker, Receiver& receiver, const std::string& state,
                        const std::string& more) {
    const std::string secret = (dir.Path() / "webhook.secret").string();
    WriteFile(secret, std::string(Receiver::kSecret) + "\n");
    const std::string config = (dir.Path() / "office.toml").string();
    WriteFile(config, "[office]\nstate_dir = \"" + state + "\"\nusers_file = \"" +
                          (dir.Path() / "users").string() +
                          "\"\nlisten = \"127.0.0.1:0\"\noffline_after = \"1s\"\n"
                          "converge_within = \"1s\"\nwebhook_url = \"" +
                          receiver.Url() + "\"\nwebhook_secret_file = \"" + secret + "\"\n" + more +
                          "[office.mqtt]\nurl = \"" + broker.Url() +
                          "\"\nusername = \"siege\"\npassword_file = \"" +
                          broker.PasswordFile(kHeadOffice) + "\"\n");
    return config;
}

TEST(OfficeService, FollowsTheStationsAndTellsTheWebhook) {
    Broker broker({"st-1", "st-2"});
    Receiver receiver({200});
    TempDir dir;
    const std::string state = (dir.Path() / "state").string();
    const std::string config = WriteConfig(dir, broker, receiver, state, "");
    const std::string log = (dir.Path() / "office.log").string();
    Child office({TOTEM_OFFICE, "serve", "--config", config}, log);

    // A set on st-1's topic that head office did not publish (v9, sent with
    // its account); st-1 refuses it; st-2 comes and goes.
    RecordingClient siege(broker.Settings(kHeadOffice), "test-siege", {});
    RecordingClient st1(broker.Settings("st-1"), "st-1", {});
    RecordingClient st2(broker.Settings("st-2"), "st-2", {});
    ASSERT_TRUE(siege.WaitConnected() && st1.WaitConnected() && st2.WaitConnected());
    wire::DesiredSet wanted;
    wanted.version = "v9";
    const PriceTexts wantedPrices{"1,9", "", "", "", "", ""};
    wanted.prices = wire::NameGiven(wantedPrices);
    siege.Client().Publish(wire::DesiredTopic("st-1", "totem"), wire::DesiredJson(wanted), true);
    wire::Reported refused;
    refused.version = "v9";
    refused.state = wire::SetState::Rejected;
    refused.shown = PriceTexts{"1,859", "", "", "", "", ""};
    refused.message = "1,9 n'est pas au format de l'afficheur";
    st1.Client().Publish(wire::StatusTopic("st-1"), "online", true);
    st1.Client().Publish(wire::ReportedTopic("st-1", "totem"), wire::ReportedJson(refused), true);
    st2.Client().Publish(wire::StatusTopic("st-2"), "online", true);
    st2.Client().Publish(wire::StatusTopic("st-2"), "offline", true);
    for (auto* c : {&siege, &st1, &st2}) ASSERT_TRUE(c->Client().WaitAcknowledged(5s));

    bool allSigned = true;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto got = AlertsReceived(receiver, &allSigned);
            return Has(got, "firing ConsigneEtrangere st-1") &&
                   Has(got, "firing StationHorsLigne st-2");
        },
        30s))
        << ReadFile(log);
    EXPECT_TRUE(allSigned);

    // st-1 takes it after all, st-2 is back: its alert ends. The foreign set
    // stays marked: head office has no set of its own to put back.
    wire::Reported applied = refused;
    applied.state = wire::SetState::Applied;
    applied.shown = wantedPrices;
    applied.message.clear();
    st1.Client().Publish(wire::ReportedTopic("st-1", "totem"), wire::ReportedJson(applied), true);
    st2.Client().Publish(wire::StatusTopic("st-2"), "online", true);
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto got = AlertsReceived(receiver, &allSigned);
            return Has(got, "resolved StationHorsLigne st-2");
        },
        30s))
        << ReadFile(log);

    // SIGTERM: it stops promptly, and cleanly.
    const auto t0 = std::chrono::steady_clock::now();
    const int status = office.Stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ReadFile(log);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);

    // Every change once in the trail, with the exact prices.
    auto store = office::Store::Open(state + "/office.sqlite", office::Store::Mode::Read);
    ASSERT_TRUE(store) << store.error().words;
    const auto audit = (*store)->Audit(std::nullopt, 1000);
    ASSERT_TRUE(audit);
    std::vector<std::string> seen;
    for (const auto& e : *audit)
        seen.push_back(e.action + " " + e.station + " " + e.detail.substr(0, 8));
    const std::vector<std::string> expected{"foreign st-1 consigne", "status st-1 online",
                                            "report st-1 rejected",  "status st-2 online",
                                            "status st-2 offline",   "report st-1 applied",
                                            "status st-2 online"};
    // Each change once. st-2's first "online" may come before the office
    // subscribed, and then only its retained "offline" is there to see.
    for (const auto& e : expected) {
        const auto n = std::count(seen.begin(), seen.end(), e);
        if (e == "status st-2 online") {
            EXPECT_TRUE(n == 1 || n == 2) << e << " " << n;
        } else {
            EXPECT_EQ(n, 1) << e;
        }
    }
    for (const auto& e : *audit) {
        if (e.action == "foreign") {
            EXPECT_EQ(e.prices, wantedPrices);
        } else if (e.action == "report" && e.detail.rfind("rejected", 0) == 0) {
            EXPECT_EQ(e.prices, refused.shown);
        }
    }
}

// A station account that sends what no station would: reports of 2 MB,
// thousands of displays, then a journal that goes back (20 → 5, a journal
// replaced). Head office takes a bounded part and says what it saw.
TEST(OfficeService, BoundsAHostileStationAndAlertsItsJournalReplaced) {
    Broker broker({"st-1"});
    Receiver receiver({200});
    TempDir dir;
    const std::string state = (dir.Path() / "state").string();
    const std::string config = WriteConfig(dir, broker, receiver, state, "max_displays = 4\n");
    const std::string log = (dir.Path() / "office.log").string();
    Child office({TOTEM_OFFICE, "serve", "--config", config}, log);

    RecordingClient st1(broker.Settings("st-1"), "st-1", {});
    ASSERT_TRUE(st1.WaitConnected());
    wire::Reported r;
    r.state = wire::SetState::None;
    r.shown = PriceTexts{"1,859", "", "", "", "", ""};
    r.journal = wire::JournalReported{std::string(64, 'a'), 20, std::string(64, 'k'), true};
    st1.Client().Publish(wire::StatusTopic("st-1"), "online", true);
    st1.Client().Publish(wire::ReportedTopic("st-1", "totem"), wire::ReportedJson(r), true);
    wire::Reported huge = r;
    huge.message = std::string(2'000'000, 'x');
    for (int i = 0; i < 5; ++i)
        st1.Client().Publish(wire::ReportedTopic("st-1", "totem"), wire::ReportedJson(huge), false);
    for (int i = 0; i < 50; ++i)
        st1.Client().Publish(wire::ReportedTopic("st-1", "d" + std::to_string(i)),
                             wire::ReportedJson(r), false);
    r.journal = wire::JournalReported{std::string(64, 'b'), 5, std::string(64, 'k'), true};
    st1.Client().Publish(wire::ReportedTopic("st-1", "totem"), wire::ReportedJson(r), true);
    ASSERT_TRUE(st1.Client().WaitAcknowledged(30s));

    bool allSigned = true;
    ASSERT_TRUE(WaitUntil(
        [&] { return Has(AlertsReceived(receiver, &allSigned), "firing JournalRemplace st-1"); },
        30s))
        << ReadFile(log);
    EXPECT_NE(ReadFile(log).find("st-1 : plus de 4 afficheurs"), std::string::npos)
        << ReadFile(log);
    const int status = office.Stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ReadFile(log);

    auto store = office::Store::Open(state + "/office.sqlite", office::Store::Mode::Read);
    ASSERT_TRUE(store) << store.error().words;
    const auto facts = (*store)->LoadFacts();
    ASSERT_TRUE(facts);
    ASSERT_EQ(facts->size(), 1u);
    EXPECT_EQ(facts->at(0).reports.size(), 4u);
    EXPECT_EQ(facts->at(0).journalMark, fleet::HeadVerdict::Replaced);
    const auto audit = (*store)->Audit(std::nullopt, 1000);
    ASSERT_TRUE(audit);
    std::size_t longest = 0;
    for (const auto& e : *audit) longest = std::max(longest, e.detail.size());
    EXPECT_LT(longest, wire::kMaxReportedBytes);
    EXPECT_EQ(std::count_if(audit->begin(), audit->end(),
                            [](const auto& e) {
                                return e.action == "journal" &&
                                       e.detail.rfind("journal remplacé", 0) == 0;
                            }),
              1);
}

// Mode 0644 lets group and others read the secret, and that alone must stop the program before it
// serves anything.
TEST(OfficeService, RefusesToStartWithASecretOthersCanRead) {
    Broker broker({});
    TempDir dir;
    const std::string secret = (dir.Path() / "webhook.secret").string();
    WriteFile(secret, "s3cret\n", 0644);
    const std::string config = (dir.Path() / "office.toml").string();
    WriteFile(config, "[office]\nlisten = \"127.0.0.1:0\"\nstate_dir = \"" +
                          (dir.Path() / "state").string() +
                          "\"\nwebhook_url = \"http://127.0.0.1:9/\"\nwebhook_secret_file = \"" +
                          secret + "\"\n[office.mqtt]\nurl = \"" + broker.Url() + "\"\n");
    std::string out, err;
    EXPECT_EQ(RunProgram({TOTEM_OFFICE, "serve", "--config", config}, &out, &err), 2);
    // The message must give the remedy, and the next check makes sure it does not quote the secret
    // itself.
    EXPECT_NE(err.find("chmod 600"), std::string::npos) << err;
    EXPECT_EQ(err.find("s3cret"), std::string::npos);
}

// A first start whose broker password was never written: a settings error
// (2, which the unit does not restart on) that names the file and its step.
TEST(OfficeService, RefusesToStartWithoutItsPasswordAndSaysWhatMakesIt) {
    TempDir dir;
    const std::string config = (dir.Path() / "office.toml").string();
    const std::string users = (dir.Path() / "office-users").string();
    WriteFile(users, "", 0600);
    WriteFile(config,
              "[office]\nlisten = \"127.0.0.1:0\"\nstate_dir = \"" +
                  (dir.Path() / "state").string() + "\"\nusers_file = \"" + users +
                  "\"\n[office.mqtt]\nurl = \"mqtt://127.0.0.1:9\"\nusername = \"siege\"\n"
                  "password_file = \"/run/credentials/totem-office.service/mqtt-password\"\n");
    std::string out, err;
    EXPECT_EQ(RunProgram({TOTEM_OFFICE, "serve", "--config", config}, &out, &err), 2);
    EXPECT_NE(err.find("/run/credentials/totem-office.service/mqtt-password : absent"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("install -m 0600 /dev/stdin /etc/totem/office-mqtt.password"),
              std::string::npos)
        << err;
}

}  // namespace
}  // namespace totem::testing
