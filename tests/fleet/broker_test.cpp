// The broker's rules as docs/mosquitto sets them, against a real Mosquitto:
// who may read and write what, who may connect where, and over TLS.
#include "broker.h"

#include <gtest/gtest.h>

#include "wire/topics.h"

namespace totem::testing {
namespace {

using namespace wire;

using wire::DesiredTopic;
using wire::ReportedTopic;
using wire::StatusTopic;

bool RefusedOnce(RecordingClient& c, fleet::Code code, const std::string& says) {
    return WaitUntil([&] {
        for (const auto& f : c.Failures()) {
            if (f.code == code && f.words.find(says) != std::string::npos) return true;
        }
        return false;
    });
}

TEST(BrokerAcl, AStationWritesOnlyItsOwnStateAndReadsOnlyItsOwnDesired) {
    Broker broker({"st-a", "st-b"});
    RecordingClient office(broker.Settings(kHeadOffice), "office", {"totem/#"});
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

TEST(BrokerAcl, EachListenerTakesOnlyItsOwnAccountsWithTheirPassword) {
    Broker broker({"st-a"});
    fleet::MqttSettings wrong = broker.Settings("st-a");
    wrong.passwordFile = broker.PasswordFile(kHeadOffice);
    fleet::MqttSettings anonymous = broker.Settings("st-a");
    anonymous.username.clear();
    anonymous.passwordFile.clear();
    // A station on head office's listener, and head office on the stations'.
    fleet::MqttSettings stationAsOffice = broker.Settings("st-a");
    stationAsOffice.url = broker.Url();
    fleet::MqttSettings officeAsStation = broker.Settings(kHeadOffice);
    officeAsStation.url = broker.StationUrl();
    for (const auto& s : {wrong, anonymous, stationAsOffice, officeAsStation}) {
        RecordingClient c(s, "c", {});
        EXPECT_TRUE(RefusedOnce(c, fleet::Code::Refused, "refuse"))
            << s.username << " on " << s.url;
        EXPECT_EQ(c.Connections(), 0);
        // The broker's no is final: the next try waits the longest delay,
        // spread.
        const auto wait = c.Failures().at(0).retryIn;
        EXPECT_TRUE(wait >= std::chrono::seconds(30) && wait <= std::chrono::seconds(90))
            << wait.count();
    }
}

TEST(BrokerAcl, AStationCannotTakeAnothersPlaceOnTheBroker) {
    Broker broker({"st-a", "st-b"});
    RecordingClient presence(broker.Settings(kHeadOffice), "office", {"totem/v1/+/status"});
    ASSERT_TRUE(presence.WaitConnected());
    RecordingClient a(broker.Settings("st-a"), "totem-agent-st-a", {},
                      fleet::MqttMessage{StatusTopic("st-a"), "offline", true});
    ASSERT_TRUE(a.WaitConnected());
    ASSERT_TRUE(a.Client().Publish(StatusTopic("st-a"), "online", true));
    ASSERT_TRUE(presence.WaitFor(StatusTopic("st-a"), "online"));

    // st-b, with its own password, under st-a's client id, three times.
    for (int i = 0; i < 3; ++i) {
        RecordingClient b(broker.Settings("st-b"), "totem-agent-st-a", {});
        ASSERT_TRUE(b.WaitConnected());
        ASSERT_TRUE(b.Client().Publish(StatusTopic("st-b"), "online", false));
        ASSERT_TRUE(presence.WaitFor(StatusTopic("st-b"), "online"));
    }
    // st-a was never thrown off, and its will never spoke.
    EXPECT_TRUE(a.Client().Connected());
    EXPECT_TRUE(a.Failures().empty());
    EXPECT_EQ(presence.PayloadsOn(StatusTopic("st-a")), std::vector<std::string>{"online"});
}

TEST(BrokerTls, TheBrokersCertificateAndNameAreChecked) {
    Broker broker({"st-a"});
    fleet::MqttSettings s = broker.Settings("st-a");
    RecordingClient good(s, "good", {wire::StationDesiredFilter("st-a")});
    ASSERT_TRUE(good.WaitConnected()) << broker.Log();
    RecordingClient office(broker.Settings(kHeadOffice), "office", {});
    ASSERT_TRUE(office.WaitConnected());
    ASSERT_TRUE(office.Client().Publish(DesiredTopic("st-a", "totem"), "chiffré", true));
    EXPECT_TRUE(good.WaitFor(DesiredTopic("st-a", "totem"), "chiffré"));

    // The system's authorities did not sign our test broker; its certificate
    // is for 127.0.0.1, not for "localhost".
    fleet::MqttSettings untrusted = s;
    untrusted.caFile = "/etc/ssl/certs/ca-certificates.crt";
    fleet::MqttSettings otherName = s;
    otherName.url = "mqtts://localhost:" + std::to_string(broker.StationPort());
    struct Case {
        fleet::MqttSettings settings;
        const char* says;
    };
    for (const auto& c : {Case{untrusted, "n'est pas signé par une autorité de /etc/ssl"},
                          Case{otherName, "n'est pas au nom de « localhost »"}}) {
        RecordingClient bad(c.settings, "bad", {});
        EXPECT_TRUE(RefusedOnce(bad, fleet::Code::Tls, c.says)) << c.says;
        EXPECT_EQ(bad.Connections(), 0);
    }
}

}  // namespace
}  // namespace totem::testing
