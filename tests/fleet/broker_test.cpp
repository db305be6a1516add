// The broker's rules as docs/mosquitto sets them, against a real Mosquitto:
// who may read and write what, who may connect, and over TLS.
#include "broker.h"

#include <gtest/gtest.h>

#include "fleet/topics.h"

namespace totem::testing {
namespace {

using fleet::DesiredTopic;
using fleet::ReportedTopic;
using fleet::StatusTopic;

TEST(BrokerAcl, AStationWritesOnlyItsOwnStateAndReadsOnlyItsOwnDesired) {
    Broker broker({"st-a", "st-b"});
    RecordingClient office(broker.Settings(kHeadOffice), "office", {"totem/v1/#", "totem/#"});
    RecordingClient a(broker.Settings("st-a"), "st-a",
                      {"totem/v1/+/+/desired", "totem/v1/st-a/+/desired", "totem/v1/#"});
    ASSERT_TRUE(office.WaitConnected());
    ASSERT_TRUE(a.WaitConnected());

    // Everything st-a may not write, then one thing it may: the broker
    // handles one client's messages in order, so once the last one is in,
    // any of the others that got through would already be there.
    for (const auto& topic :
         {ReportedTopic("st-b", "totem"), StatusTopic("st-b"), DesiredTopic("st-b", "totem"),
          DesiredTopic("st-a", "totem"), std::string("totem/v1/st-a/totem/other"),
          std::string("totem/fleet/sync/x"), std::string("totem/other")})
        EXPECT_TRUE(a.Client().Publish(topic, "intrus", false)) << topic;
    ASSERT_TRUE(a.Client().Publish(ReportedTopic("st-a", "totem"), "fin", false));
    ASSERT_TRUE(a.Client().Publish(StatusTopic("st-a"), "online", false));
    ASSERT_TRUE(office.WaitFor(StatusTopic("st-a"), "online"));
    std::vector<std::string> seen;
    for (const auto& m : office.Messages()) seen.push_back(m.topic + " " + m.payload);
    EXPECT_EQ(seen, (std::vector<std::string>{ReportedTopic("st-a", "totem") + " fin",
                                              StatusTopic("st-a") + " online"}));

    // Head office writes both stations' desired sets; st-a sees only its own
    // and nothing else of the tree, whatever it subscribed to.
    ASSERT_TRUE(office.Client().Publish(DesiredTopic("st-b", "totem"), "pour b", false));
    ASSERT_TRUE(office.Client().Publish(StatusTopic("st-b"), "offline", false));
    ASSERT_TRUE(office.Client().Publish(DesiredTopic("st-a", "totem"), "pour a", false));
    ASSERT_TRUE(a.WaitFor(DesiredTopic("st-a", "totem"), "pour a"));
    for (const auto& m : a.Messages()) EXPECT_EQ(m.topic, DesiredTopic("st-a", "totem"));
}

TEST(BrokerAcl, NobodyConnectsWithoutTheRightPassword) {
    Broker broker({"st-a"});
    fleet::MqttSettings wrong = broker.Settings("st-a");
    wrong.passwordFile = broker.PasswordFile(kHeadOffice);
    fleet::MqttSettings anonymous = broker.Settings("st-a");
    anonymous.username.clear();
    anonymous.passwordFile.clear();
    RecordingClient bad(wrong, "bad", {});
    RecordingClient nobody(anonymous, "nobody", {});
    EXPECT_TRUE(WaitUntil([&] { return bad.Refusals() > 0 && nobody.Refusals() > 0; }));
    EXPECT_FALSE(bad.Client().Connected());
    EXPECT_FALSE(nobody.Client().Connected());
}

TEST(BrokerTls, TheBrokersCertificateIsChecked) {
    Broker broker({"st-a"});
    fleet::MqttSettings s = broker.Settings("st-a");
    s.url = "mqtts://127.0.0.1:" + std::to_string(broker.TlsPort());
    RecordingClient good(s, "good", {fleet::StationDesiredFilter("st-a")});
    ASSERT_TRUE(good.WaitConnected()) << broker.Log();
    RecordingClient office(broker.Settings(kHeadOffice), "office", {});
    ASSERT_TRUE(office.WaitConnected());
    ASSERT_TRUE(office.Client().Publish(DesiredTopic("st-a", "totem"), "chiffré", true));
    EXPECT_TRUE(good.WaitFor(DesiredTopic("st-a", "totem"), "chiffré"));

    // The system's authorities did not sign our test broker: no connection.
    s.caFile = "/etc/ssl/certs/ca-certificates.crt";
    RecordingClient untrusted(s, "untrusted", {});
    ASSERT_TRUE(WaitUntil([&] {
        return broker.Log().find("untrusted") != std::string::npos ||
               broker.Log().find("OpenSSL Error") != std::string::npos;
    })) << broker.Log();
    EXPECT_FALSE(untrusted.Client().Connected());
}

}  // namespace
}  // namespace totem::testing
