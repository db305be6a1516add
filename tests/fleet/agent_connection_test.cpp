// The agent's connection to a broker that misbehaves or says no: it stops
// within seconds whatever the broker does, and says a refusal once.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/utc_time.h"
#include "station_fixture.h"
#include "tests/silent_listener.h"

namespace totem::testing {
namespace {

using namespace wire;

// A broker that never answers.
class SilentBroker {
public:
    // Port 0 leaves the choice of port to the system, which is why Url() asks the listener for it.
    // A constructor cannot use gtest's ASSERT macros, so a listener that failed is noted with
    // EXPECT and the test goes on.
    explicit SilentBroker(bool full) : listener_(SilentListener::Address::V4, 0, full) {
        EXPECT_TRUE(listener_.Ok());
    }
    std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(listener_.Port()); }

private:
    SilentListener listener_;
};

TEST(AgentOnBroker, TheAgentStopsWithinSecondsWhateverTheBrokerDoes) {
    Broker broker({"st-a"});
    SilentBroker silent(false), full(true);
    // A port just found free, with nothing listening on it: connecting there is refused at once,
    // where the other two leave the agent waiting.
    const std::string refusing = "mqtt://127.0.0.1:" + std::to_string(FreeLoopbackPort());
    for (const auto& url : {silent.Url(), full.Url(), refusing}) {
        AgentStation a(broker, "st-a", {}, url);
        // The HTTP port shows that the agent is up, so TimedStop() below times a running agent
        // rather than one still starting.
        ASSERT_TRUE(WaitUntil([&] { return a.HttpPort() != 0; })) << ReadFile(a.Log());
        // Well into its first connection attempt.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_LT(a.TimedStop(), std::chrono::seconds(5)) << url << "\n" << ReadFile(a.Log());
    }
}

TEST(AgentOnBroker, ARefusalIsLoggedOnceWithItsReasonAndTriedAgainOnlyAMinuteLater) {
    Broker broker({"st-a", "st-b"});
    struct Case {
        const char* name;
        std::string caFile, passwordOf;
        const char* says;
    };
    // Broker gives each user the password "pw-<name>", so st-a logging in with st-b's sends one
    // that exists but is not its own. In the second case the password is not at issue: the
    // broker's certificate is signed by an authority made for this test, which the system's bundle
    // does not hold.
    const Case cases[] = {
        {"wrong password", "", "st-b",
         "le courtier refuse ce nom d'utilisateur ou ce mot de passe"},
        {"untrusted broker", "/etc/ssl/certs/ca-certificates.crt", "",
         "n'est pas signé par une autorité de /etc/ssl/certs/ca-certificates.crt"},
    };
    for (const auto& c : cases) {
        AgentStation a(broker, "st-a", {}, broker.StationUrl(), c.caFile, c.passwordOf);
        ASSERT_TRUE(WaitUntil([&] { return ReadFile(a.Log()).find(c.says) != std::string::npos; }))
            << c.name << "\n"
            << ReadFile(a.Log());
        // Tried again each second, it would have said so four more times.
        std::this_thread::sleep_for(std::chrono::seconds(4));
        const std::string log = ReadFile(a.Log());
        std::size_t n = 0;
        for (auto at = log.find(c.says); at != std::string::npos; at = log.find(c.says, at + 1))
            ++n;
        EXPECT_EQ(n, 1u) << c.name << "\n" << log;
        // The longest wait, spread: 30 to 90 s.
        const auto at = log.find("nouvel essai dans ");
        ASSERT_NE(at, std::string::npos) << log;
        // atoi reads the digits and stops at what follows them: "nouvel essai dans 47 s" gives 47.
        // Without a number there it gives 0, which the range below rejects.
        const int wait = std::atoi(log.c_str() + at + std::strlen("nouvel essai dans "));
        EXPECT_TRUE(wait >= 30 && wait <= 90) << log;
        EXPECT_EQ(log.find("error occurred"), std::string::npos) << log;
    }
}

// The body of a GET to the agent's local API.
std::string Get(const AgentStation& a, const std::string& path) {
    // The body starts after the blank line that ends the headers, four characters past its start.
    // A reply without that line gives an empty body.
    const std::string r = HttpRequest(a.HttpPort(), "GET", path, "");
    const auto at = r.find("\r\n\r\n");
    return at == std::string::npos ? "" : r.substr(at + 4);
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(AgentOnBroker, TheStationSaysWhetherHeadOfficeCanReachIt) {
    Broker broker({"st-a"});
    AgentStation a(broker, "st-a");
    ASSERT_TRUE(WaitUntil([&] { return a.HttpPort() != 0; })) << ReadFile(a.Log());
    const auto mqtt = [&] {
        // With exceptions off, a body that is not JSON gives a discarded value, which is no
        // object. The lambda then returns an empty object, so polling goes on instead of throwing.
        const auto j = nlohmann::json::parse(Get(a, "/healthz"), nullptr, false);
        return j.is_object() && j.contains("mqtt") ? j["mqtt"] : nlohmann::json::object();
    };
    const std::string connectLine = "mqtt : connecté au courtier 127.0.0.1";
    const auto connected = [&] {
        // Health, metrics and log must agree in the same poll. The newlines around the metric tie
        // the match to a whole line, so a HELP or TYPE comment naming it does not count.
        const auto m = mqtt();
        return m.value("state", "") == "connected" &&
               Get(a, "/metrics").find("\ntotem_mqtt_connected 1\n") != std::string::npos &&
               ReadFile(a.Log()).find(connectLine) != std::string::npos;
    };
    ASSERT_TRUE(WaitUntil(connected)) << mqtt().dump() << ReadFile(a.Log());
    const auto first = mqtt();
    EXPECT_TRUE(platform::ParseRfc3339(first.value("since", ""))) << first.dump();
    EXPECT_FALSE(first.contains("error")) << first.dump();
    EXPECT_EQ(Count(ReadFile(a.Log()), connectLine), 1u) << ReadFile(a.Log());
    // An empty TOTEM_PROMTOOL starts with its terminator, and the check is skipped. A shell runs
    // the tool because it reads the metrics from its standard input.
    if (*TOTEM_PROMTOOL) {
        const std::string file = broker.Dir() + "/metrics.txt";
        WriteFile(file, Get(a, "/metrics"), 0644);
        std::string out, err;
        EXPECT_EQ(
            RunProgram({"/bin/sh", "-c", std::string(TOTEM_PROMTOOL) + " check metrics < " + file},
                       &out, &err),
            0)
            << out << err;
        // Nothing may be printed either, so a remark made with exit status 0 still fails the test.
        EXPECT_EQ(out + err, "");
    }

    broker.Kill();
    ASSERT_TRUE(WaitUntil([&] { return mqtt().value("state", "") == "disconnected"; }))
        << ReadFile(a.Log());
    const auto lost = mqtt();
    EXPECT_NE(lost.value("error", ""), "") << lost.dump();
    EXPECT_TRUE(platform::ParseRfc3339(lost.value("since", ""))) << lost.dump();
    EXPECT_NE(Get(a, "/metrics").find("\ntotem_mqtt_connected 0\n"), std::string::npos);
    // Tried again after 1, 2 s...: each attempt would have said so.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const std::string down = ReadFile(a.Log());
    // Only what was logged after the connection counts here. One "mqtt : " line is expected: the
    // loss itself, with the same error text that /healthz gave.
    const std::string afterConnect = down.substr(down.find(connectLine) + connectLine.size());
    EXPECT_EQ(Count(afterConnect, "mqtt : "), 1u) << down;
    EXPECT_NE(afterConnect.find(lost.value("error", "")), std::string::npos) << down;
    // Still down since it went.
    EXPECT_EQ(mqtt().value("since", ""), lost.value("since", "")) << mqtt().dump();

    // Start() keeps the ports of a broker that has already run, so the agent's URL still leads to
    // it.
    broker.Start();
    ASSERT_TRUE(WaitUntil(connected, std::chrono::seconds(30)))
        << mqtt().dump() << ReadFile(a.Log());
    // The log still holds the line of the first connection, so `connected` can be true before the
    // second one is written. That one needs its own wait.
    ASSERT_TRUE(WaitUntil([&] { return Count(ReadFile(a.Log()), connectLine) == 2; }))
        << ReadFile(a.Log());
    EXPECT_FALSE(mqtt().contains("error")) << mqtt().dump();
}

}  // namespace
}  // namespace totem::testing
