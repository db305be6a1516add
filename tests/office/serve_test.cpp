// totem-office serve against a real broker (the documented configuration and
// access list) and a webhook receiver of the test's own: what the stations
// say reaches the store and its audit trail, and the alerts reach the
// webhook, signed, when they start and when they end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "fleet/messages.h"
#include "fleet/topics.h"
#include "office/store.h"
#include "receiver.h"
#include "tests/fleet/broker.h"

namespace totem::testing {
namespace {

using namespace std::chrono_literals;

// Alert names with their status, in the order the webhook got them.
std::vector<std::string> AlertsReceived(Receiver& receiver, bool* allSigned) {
    std::vector<std::string> out;
    for (const auto& g : receiver.Received()) {
        *allSigned = *allSigned && g.signedOk;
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

TEST(OfficeService, FollowsTheStationsAndTellsTheWebhook) {
    Broker broker({"st-1", "st-2"});
    Receiver receiver({200});
    TempDir dir;
    const std::string state = (dir.Path() / "state").string();
    const std::string secret = (dir.Path() / "webhook.secret").string();
    WriteFile(secret, std::string(Receiver::kSecret) + "\n");
    const std::string config = (dir.Path() / "office.toml").string();
    WriteFile(config,
              "[office]\n"
              "state_dir = \"" +
                  state +
                  "\"\n"
                  "users_file = \"" +
                  (dir.Path() / "users").string() +
                  "\"\n"
                  "listen = \"127.0.0.1:0\"\n"
                  "offline_after = \"1s\"\n"
                  "converge_within = \"1s\"\n"
                  "webhook_url = \"" +
                  receiver.Url() +
                  "\"\n"
                  "webhook_secret_file = \"" +
                  secret +
                  "\"\n"
                  "[office.mqtt]\n"
                  "url = \"" +
                  broker.Url() +
                  "\"\n"
                  "username = \"siege\"\n"
                  "password_file = \"" +
                  broker.PasswordFile(kHeadOffice) + "\"\n");
    const std::string log = (dir.Path() / "office.log").string();
    Child office({TOTEM_OFFICE, "serve", "--config", config}, log);

    // Head office wants v9 on st-1's sign; st-1 refuses it; st-2 comes and goes.
    RecordingClient siege(broker.Settings(kHeadOffice), "test-siege", {});
    RecordingClient st1(broker.Settings("st-1"), "st-1", {});
    RecordingClient st2(broker.Settings("st-2"), "st-2", {});
    ASSERT_TRUE(siege.WaitConnected() && st1.WaitConnected() && st2.WaitConnected());
    fleet::DesiredSet wanted;
    wanted.version = "v9";
    wanted.prices = {"1,9", "", "", "", "", ""};
    siege.Client().Publish(fleet::DesiredTopic("st-1", "totem"), fleet::DesiredJson(wanted), true);
    fleet::Reported refused;
    refused.version = "v9";
    refused.state = "rejected";
    refused.shown = PriceTexts{"1,859", "", "", "", "", ""};
    refused.message = "1,9 n'est pas au format de l'afficheur";
    st1.Client().Publish(fleet::StatusTopic("st-1"), "online", true);
    st1.Client().Publish(fleet::ReportedTopic("st-1", "totem"), fleet::ReportedJson(refused), true);
    st2.Client().Publish(fleet::StatusTopic("st-2"), "online", true);
    st2.Client().Publish(fleet::StatusTopic("st-2"), "offline", true);
    for (auto* c : {&siege, &st1, &st2}) ASSERT_TRUE(c->Client().WaitAcknowledged(5s));

    bool allSigned = true;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto got = AlertsReceived(receiver, &allSigned);
            return Has(got, "firing PrixRefuses st-1") && Has(got, "firing StationHorsLigne st-2");
        },
        30s))
        << ReadFile(log);
    EXPECT_TRUE(allSigned);

    // st-1 takes it after all, st-2 is back: both alerts end.
    fleet::Reported applied = refused;
    applied.state = "applied";
    applied.shown = wanted.prices;
    applied.message.clear();
    st1.Client().Publish(fleet::ReportedTopic("st-1", "totem"), fleet::ReportedJson(applied), true);
    st2.Client().Publish(fleet::StatusTopic("st-2"), "online", true);
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto got = AlertsReceived(receiver, &allSigned);
            return Has(got, "resolved PrixRefuses st-1") &&
                   Has(got, "resolved StationHorsLigne st-2");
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
    ASSERT_TRUE(store) << store.error();
    const auto audit = (*store)->Audit(std::nullopt, 1000);
    ASSERT_TRUE(audit);
    std::vector<std::string> seen;
    for (const auto& e : *audit)
        seen.push_back(e.action + " " + e.station + " " + e.detail.substr(0, 8));
    const std::vector<std::string> expected{
        "wanted st-1 ",        "status st-1 online",  "report st-1 rejected", "status st-2 online",
        "status st-2 offline", "report st-1 applied", "status st-2 online"};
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
        if (e.action == "wanted") {
            EXPECT_EQ(e.prices, wanted.prices);
        } else if (e.action == "report" && e.detail.rfind("rejected", 0) == 0) {
            EXPECT_EQ(e.prices, refused.shown);
        }
    }
}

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
