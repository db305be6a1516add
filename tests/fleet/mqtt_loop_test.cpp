// Many MQTT clients on one MqttLoop, against a real Mosquitto: each one does
// what a client on its own thread does (connect, subscribe, publish past
// what a socket takes at once, reconnect, refuse, leave cleanly), and none
// of them takes a thread.
#include <gtest/gtest.h>

#include "broker.h"
#include "process_threads.h"
#include "wire/topics.h"

namespace totem::testing {
namespace {

using wire::DesiredTopic;
using wire::ReportedTopic;
using wire::StatusTopic;

std::unique_ptr<fleet::MqttLoop> StartedLoop() {
    auto loop = fleet::MqttLoop::Create();
    EXPECT_TRUE(loop);
    (*loop)->Start();
    return std::move(*loop);
}

TEST(MqttLoop, ManyClientsShareOneThreadAndEachIsAWholeClient) {
    Broker broker({});
    RecordingClient observer(broker.Settings(kHeadOffice), "observer", {"totem/v1/#"});
    ASSERT_TRUE(observer.WaitConnected());
    auto loop = StartedLoop();
    const int threads = ThreadsOfThisProcess();

    constexpr int kClients = 40;
    std::vector<std::unique_ptr<RecordingClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        const std::string station = "st-" + std::to_string(i);
        clients.push_back(std::make_unique<RecordingClient>(
            broker.Settings(kHeadOffice), "loop-" + std::to_string(i),
            std::vector<std::string>{DesiredTopic(station, "totem")}, std::nullopt, loop.get()));
    }
    for (auto& c : clients) ASSERT_TRUE(c->WaitConnected());
    EXPECT_EQ(ThreadsOfThisProcess(), threads);

    for (int i = 0; i < kClients; ++i) {
        const std::string station = "st-" + std::to_string(i);
        ASSERT_TRUE(clients[i]->Client().Publish(ReportedTopic(station, "totem"), station, true));
    }
    for (auto& c : clients) EXPECT_TRUE(c->Client().WaitAcknowledged(std::chrono::seconds(20)));
    for (int i = 0; i < kClients; ++i) {
        const std::string station = "st-" + std::to_string(i);
        EXPECT_TRUE(observer.WaitFor(ReportedTopic(station, "totem"), station));
        ASSERT_TRUE(
            observer.Client().Publish(DesiredTopic(station, "totem"), "pour " + station, false));
    }
    // Each gets its own message, and only that.
    for (int i = 0; i < kClients; ++i) {
        const std::string station = "st-" + std::to_string(i);
        EXPECT_TRUE(clients[i]->WaitFor(DesiredTopic(station, "totem"), "pour " + station));
        EXPECT_EQ(clients[i]->Messages().size(), 1u);
    }

    // More than the socket takes at once: the rest goes as it drains.
    const std::string big(4096, 'x');
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE(clients[0]->Client().Publish("totem/v1/st-0/bulk", big, false));
    EXPECT_TRUE(clients[0]->Client().WaitAcknowledged(std::chrono::seconds(60)));
    EXPECT_TRUE(clients[0]->Client().Unacknowledged().empty());
}

TEST(MqttLoop, ALostBrokerIsTriedAgainAndAStopLeavesItsLastWordNotItsWill) {
    Broker broker({});
    auto loop = StartedLoop();
    const std::string status = StatusTopic("st-x");
    RecordingClient c(broker.Settings(kHeadOffice), "loop-x", {},
                      fleet::MqttMessage{status, "offline", true}, loop.get());
    ASSERT_TRUE(c.WaitConnected());

    broker.Kill();
    ASSERT_TRUE(WaitUntil([&] { return !c.Failures().empty(); }));
    EXPECT_EQ(c.Failures().at(0).code, fleet::Code::Lost);
    broker.Start();
    ASSERT_TRUE(WaitUntil([&] { return c.Connections() == 2; }));

    RecordingClient observer(broker.Settings(kHeadOffice), "observer", {status, "totem/fleet/#"});
    ASSERT_TRUE(observer.WaitConnected());
    c.Client().Stop(fleet::MqttMessage{status, "parti", true});
    EXPECT_FALSE(c.Client().Connected());
    ASSERT_TRUE(observer.WaitFor(status, "parti"));
    // Had the broker seen the connection drop without a word, the will
    // would be there before this marker.
    ASSERT_TRUE(observer.Client().Publish("totem/fleet/marker", "1", false));
    ASSERT_TRUE(observer.WaitFor("totem/fleet/marker", "1"));
    EXPECT_EQ(observer.PayloadsOn(status), std::vector<std::string>{"parti"});
}

TEST(MqttLoop, FailuresAreSaidAsByAClientOnItsOwnThread) {
    Broker broker({"st-a"});
    auto loop = StartedLoop();
    fleet::MqttSettings wrong = broker.Settings(kHeadOffice);
    wrong.passwordFile = broker.PasswordFile("st-a");
    RecordingClient refused(wrong, "refused", {}, std::nullopt, loop.get());
    ASSERT_TRUE(WaitUntil([&] { return !refused.Failures().empty(); }));
    const auto f = refused.Failures().at(0);
    EXPECT_EQ(f.code, fleet::Code::Refused) << f.words;
    EXPECT_GE(f.retryIn, std::chrono::seconds(30));
    EXPECT_EQ(refused.Connections(), 0);

    // Nobody on the port.
    fleet::MqttSettings closed = broker.Settings(kHeadOffice);
    closed.url = "mqtt://127.0.0.1:" + std::to_string(broker.SparePort());
    RecordingClient unreachable(closed, "unreachable", {}, std::nullopt, loop.get());
    ASSERT_TRUE(WaitUntil([&] { return !unreachable.Failures().empty(); }));
    EXPECT_EQ(unreachable.Failures().at(0).code, fleet::Code::Unreachable)
        << unreachable.Failures().at(0).words;

    // libmosquitto makes its TLS handshake only in its own loop.
    const auto login = fleet::CheckMqttSettings(broker.Settings("st-a"));
    ASSERT_TRUE(login);
    const auto tls = fleet::MqttClient::Create(
        fleet::OptionsFrom(broker.Settings("st-a"), *login, "tls"), {}, loop.get());
    ASSERT_FALSE(tls);
    EXPECT_EQ(tls.error().code, fleet::Code::Invalid);
}

}  // namespace
}  // namespace totem::testing
