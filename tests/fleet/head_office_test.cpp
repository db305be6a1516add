// totem-fleet against a real broker and stations played by the test: a
// station answers a desired set as the test scripts it, or not at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "broker.h"
#include "fleet/messages.h"
#include "fleet/topics.h"

namespace totem::testing {
namespace {

using namespace totem::fleet;

// Answers every desired set with `state`, as an agent would once done; with
// an empty state, only says it is online.
class ScriptedStation {
public:
    ScriptedStation(Broker& broker, const std::string& name, std::string state,
                    std::string message = {})
        : name_(name) {
        BrokerAddress address;
        std::string password, error;
        const MqttSettings s = broker.Settings(name);
        EXPECT_TRUE(CheckMqttSettings(s, address, password, error)) << error;
        MqttClient::Handlers h;
        h.connected = [name](MqttClient& c) {
            c.Subscribe(StationDesiredFilter(name));
            c.Publish(StatusTopic(name), "online", true);
        };
        h.message = [this, state, message](const MqttMessage& m) {
            const auto parsed = ParseDesired(m.payload);
            const auto* set = std::get_if<DesiredSet>(&parsed);
            ++desiredSeen_;
            if (set == nullptr || state.empty()) return;
            const auto name = ParseTopic(m.topic);
            Reported r{set->version, state, {}, "", {}, message};
            if (state == "applied") r.shown = set->prices;
            client_->Publish(ReportedTopic(name_, name->display), ReportedJson(r), true);
        };
        client_ = MqttClient::Create(OptionsFrom(s, address, password, name), std::move(h), error);
        client_->Start();
        EXPECT_TRUE(WaitUntil([this] { return client_->Connected(); }));
    }
    int DesiredSeen() const { return desiredSeen_; }

private:
    std::string name_;
    std::atomic<int> desiredSeen_{0};
    std::unique_ptr<MqttClient> client_;
};

std::vector<std::string> Fleet(const Broker& broker, const std::vector<std::string>& args) {
    return FleetCommand(broker, TOTEM_FLEET, args);
}

TEST(HeadOffice, PushWaitsForEachStationAndSaysWhoDidNotApply) {
    Broker broker({"st-a", "st-b", "st-c"});
    ScriptedStation a(broker, "st-a", "applied");
    ScriptedStation b(broker, "st-b", "rejected",
                      "SP98 : « 1.899 » n'a pas le format de l'afficheur");
    ScriptedStation c(broker, "st-c", "");  // online, never answers

    std::string out, err;
    EXPECT_EQ(
        RunProgram(Fleet(broker, {"push", "--station", "st-a", "--station", "st-b", "--station",
                                  "st-c", "--sp98", "1,899", "--go", "1,659", "--wait", "3"}),
                   &out, &err),
        1)
        << out << err;
    EXPECT_EQ(TableRow(out, "st-a"), "st-a appliqué SP98 1,899 GO 1,659") << out;
    EXPECT_EQ(TableRow(out, "st-b"),
              "st-b refusé - SP98 : « 1.899 » n'a pas le format de l'afficheur")
        << out;
    EXPECT_EQ(TableRow(out, "st-c"), "st-c sans réponse - pas de confirmation dans le délai")
        << out;

    // The sets stay on the broker for a station that comes later, and the
    // status lists first those whose sign does not show them.
    EXPECT_EQ(RunProgram(Fleet(broker, {"status"}), &out, &err), 0) << err;
    EXPECT_LT(out.find("st-b"), out.find("st-a")) << out;
    EXPECT_LT(out.find("st-c"), out.find("st-a")) << out;
    EXPECT_EQ(RunProgram(Fleet(broker, {"status", "--json"}), &out, &err), 0) << err;
    const auto doc = nlohmann::json::parse(out);
    ASSERT_EQ(doc.size(), 3u) << out;
    EXPECT_EQ(doc.back()["station"], "st-a");
    EXPECT_TRUE(doc.back()["in_step"]);
    EXPECT_EQ(doc.back()["presence"], "online");
    EXPECT_EQ(doc.back()["displays"][0]["reported"]["shown"]["sp98"], "1,899");
    EXPECT_FALSE(doc.front()["in_step"]);
    EXPECT_EQ(doc.front()["displays"][0]["desired_version"],
              doc.back()["displays"][0]["desired_version"]);
}

TEST(HeadOffice, PushAllReachesEveryKnownStationWithOneNewVersion) {
    Broker broker({"st-a", "st-b"});
    ScriptedStation a(broker, "st-a", "applied");
    ScriptedStation b(broker, "st-b", "applied");
    std::string out, err;
    ASSERT_EQ(RunProgram(Fleet(broker, {"push", "--all", "--gpl", "0,999"}), &out, &err), 0)
        << out << err;
    EXPECT_EQ(TableRow(out, "st-a"), "st-a appliqué GPL 0,999") << out;
    EXPECT_EQ(TableRow(out, "st-b"), "st-b appliqué GPL 0,999") << out;
    // A second push is a new version: applied again, not taken for the first.
    ASSERT_EQ(RunProgram(Fleet(broker, {"push", "--all", "--gpl", "1,009"}), &out, &err), 0)
        << out << err;
    EXPECT_EQ(TableRow(out, "st-a"), "st-a appliqué GPL 1,009") << out;
    EXPECT_EQ(a.DesiredSeen(), 2);
}

TEST(HeadOffice, RefusesBeforeSendingAnything) {
    Broker broker({"st-a"});
    ScriptedStation a(broker, "st-a", "applied");
    std::string out, err;
    const std::string pw = broker.PasswordFile(kHeadOffice);
    ASSERT_EQ(::chmod(pw.c_str(), 0644), 0);
    EXPECT_EQ(
        RunProgram(Fleet(broker, {"push", "--station", "st-a", "--sp98", "1,899"}), &out, &err), 2);
    EXPECT_NE(err.find("chmod 600"), std::string::npos) << err;
    EXPECT_EQ(err.find("pw-siege"), std::string::npos) << err;
    ASSERT_EQ(::chmod(pw.c_str(), 0600), 0);

    for (const auto& args : std::vector<std::vector<std::string>>{
             {"push", "--station", "st-a"},                           // no price
             {"push", "--sp98", "1,899"},                             // no station
             {"push", "--all", "--station", "st-a", "--sp98", "1"},   // both
             {"push", "--station", "st/a", "--sp98", "1"},            // not a name
             {"push", "--station", "st-a", "--sp98", "1,8\xC3\xA9"},  // not on the line
             {"push", "--station", "st-a", "--sp98", "1", "--at", "demain"},
             {"push", "--station", "st-a", "--sp98", "1", "--wait", "0"},
             {"status", "--sp98", "1"},
             {"envoie"},
             {}}) {
        EXPECT_EQ(RunProgram(Fleet(broker, args), &out, &err), 2) << ::testing::PrintToString(args);
        EXPECT_NE(err.find("usage"), std::string::npos) << err;
    }
    EXPECT_EQ(a.DesiredSeen(), 0);

    // Wrong password: the broker says no, and totem-fleet says so at once.
    std::vector<std::string> wrong = Fleet(broker, {"status"});
    wrong[6] = broker.PasswordFile("st-a");
    EXPECT_EQ(RunProgram(wrong, &out, &err), 3);
    EXPECT_NE(err.find("refuse"), std::string::npos) << err;
}

}  // namespace
}  // namespace totem::testing
